/*
 * Draws paths, text and images into memory rasters by forwarding to cairo through a table of
 * function pointers loaded at run time. Raster::create is the gate: it loads the table and fails
 * without it, so the calls made later through a raster, canvas or saved path use the table
 * unchecked. A Canvas draws into the surface of the Raster given to it, and its source, line
 * settings, transform and clip stay in force until changed or restored. The matrix functions are
 * plain arithmetic and need no cairo.
 */
#include "platform/canvas/canvas.h"

#include "platform/canvas/cairo_api.h"
#include "platform/module.h"

namespace platform::canvas {

namespace {

using cairo_module::Api;

// Resolved once per process, when the first raster is made; nothing when
// the module cannot be used.
const Api* cairoOrNull() {
    // A null result is kept as well, so a load that failed is not tried again.
    static const Api* const api = programModuleTable<Api>(cairo_module::kModuleFile, cairo_module::kEntryPoint,
                                                          cairo_module::kRevision, "nothing can be drawn");
    return api;
}

// For everything reached through a raster, which exists only once cairo is
// there.
const Api& cairo() { return *cairoOrNull(); }

cairo_surface_t* surfaceOf(void* p) { return static_cast<cairo_surface_t*>(p); }

} // namespace

// The same arithmetic as cairo's, without loading it.
Matrix multiply(const Matrix& a, const Matrix& b)
{
    // Example: a scales by 2 (xx = yy = 2) and b moves by 5 (x0 = 5). Then r.xx = 2 and r.x0 = 5,
    // and x = 3 becomes 11. With the arguments swapped r.x0 = 5 * 2 = 10, and x = 3 becomes 16.
    Matrix r;
    r.xx = a.xx * b.xx + a.yx * b.xy;
    r.yx = a.xx * b.yx + a.yx * b.yy;
    r.xy = a.xy * b.xx + a.yy * b.xy;
    r.yy = a.xy * b.yx + a.yy * b.yy;
    r.x0 = a.x0 * b.xx + a.y0 * b.xy + b.x0;
    r.y0 = a.x0 * b.yx + a.y0 * b.yy + b.y0;
    return r;
}

void transformPoint(const Matrix& m, double& x, double& y)
{
    // Both sums are taken before x is overwritten, since ny needs the old x.
    const double nx = m.xx * x + m.xy * y;
    const double ny = m.yx * x + m.yy * y;
    x = nx + m.x0;
    y = ny + m.y0;
}

std::unique_ptr<Raster> Raster::create(int width, int height, bool alpha)
{
    if (!cairoOrNull())
        return nullptr;
    cairo_surface_t* s =
        cairo().cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
    // cairo hands back a surface object even when it fails, so the status tells, not the pointer,
    // and the failed object is destroyed like any other.
    if (cairo().cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo().cairo_surface_destroy(s);
        return nullptr;
    }
    return std::unique_ptr<Raster>(new Raster(s));
}

Raster::Raster(void* surface) : surface_(surface) {}
Raster::~Raster() { cairo().cairo_surface_destroy(surfaceOf(surface_)); }
int Raster::width() const { return cairo().cairo_image_surface_get_width(surfaceOf(surface_)); }
int Raster::height() const { return cairo().cairo_image_surface_get_height(surfaceOf(surface_)); }
// Rows are to be stepped by this and not by width * 4, as cairo may pad them.
int Raster::stride() const { return cairo().cairo_image_surface_get_stride(surfaceOf(surface_)); }

unsigned char* Raster::pixels()
{
    // Drawing that cairo still holds back reaches the memory before the pointer is given out.
    cairo().cairo_surface_flush(surfaceOf(surface_));
    return cairo().cairo_image_surface_get_data(surfaceOf(surface_));
}

void Raster::changed() { cairo().cairo_surface_mark_dirty(surfaceOf(surface_)); }

SavedPath::~SavedPath() { cairo().cairo_path_destroy(static_cast<cairo_path_t*>(path_)); }

#define CR static_cast<cairo_t*>(cr_)

// The context takes its own reference on the surface. A failure here shows only in problem().
Canvas::Canvas(Raster& target) : cr_(cairo().cairo_create(surfaceOf(target.surface_))) {}
Canvas::~Canvas() { cairo().cairo_destroy(CR); }

void Canvas::save() { cairo().cairo_save(CR); }
void Canvas::restore() { cairo().cairo_restore(CR); }
void Canvas::newPath() { cairo().cairo_new_path(CR); }
void Canvas::moveTo(double x, double y) { cairo().cairo_move_to(CR, x, y); }
void Canvas::lineTo(double x, double y) { cairo().cairo_line_to(CR, x, y); }
void Canvas::curveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    cairo().cairo_curve_to(CR, x1, y1, x2, y2, x3, y3);
}
void Canvas::closePath() { cairo().cairo_close_path(CR); }
void Canvas::rectangle(double x, double y, double w, double h) { cairo().cairo_rectangle(CR, x, y, w, h); }
bool Canvas::hasCurrentPoint() const { return cairo().cairo_has_current_point(CR); }

std::unique_ptr<SavedPath> Canvas::takePath()
{
    // The copy is in user coordinates: appended under another transform, the path comes out
    // transformed by that one.
    std::unique_ptr<SavedPath> path(new SavedPath(cairo().cairo_copy_path(CR)));
    cairo().cairo_new_path(CR);
    return path;
}

void Canvas::appendPath(const SavedPath& path) { cairo().cairo_append_path(CR, static_cast<cairo_path_t*>(path.path_)); }

void Canvas::setColour(double r, double g, double b) { cairo().cairo_set_source_rgb(CR, r, g, b); }

void Canvas::setPattern(const Raster& tile)
{
    cairo_pattern_t* p = cairo().cairo_pattern_create_for_surface(surfaceOf(tile.surface_));
    // Without this the paint would end at the tile's edges, cairo's default for surfaces.
    cairo().cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo().cairo_set_source(CR, p);
    // The context holds its own reference by now; this drops ours, as in the gradients below.
    cairo().cairo_pattern_destroy(p);
}

void Canvas::setLinearGradient(double x0, double y0, double x1, double y1, const double rgb0[3],
                               const double rgb1[3])
{
    // Before the first point and beyond the second the end colours go on, cairo's default for
    // gradients.
    cairo_pattern_t* p = cairo().cairo_pattern_create_linear(x0, y0, x1, y1);
    cairo().cairo_pattern_add_color_stop_rgb(p, 0, rgb0[0], rgb0[1], rgb0[2]);
    cairo().cairo_pattern_add_color_stop_rgb(p, 1, rgb1[0], rgb1[1], rgb1[2]);
    cairo().cairo_set_source(CR, p);
    cairo().cairo_pattern_destroy(p);
}

void Canvas::setTriangleGradient(const double xy[6], const double rgb[9])
{
    cairo_pattern_t* p = cairo().cairo_pattern_create_mesh();
    cairo().cairo_mesh_pattern_begin_patch(p);
    // Two sides are enough: ending the patch closes it with a straight line to the first point,
    // which makes the triangle.
    cairo().cairo_mesh_pattern_move_to(p, xy[0], xy[1]);
    cairo().cairo_mesh_pattern_line_to(p, xy[2], xy[3]);
    cairo().cairo_mesh_pattern_line_to(p, xy[4], xy[5]);
    // Corners count in the order their points were given: corner 1, at xy[2] and xy[3], takes
    // rgb[3] to rgb[5].
    for (unsigned i = 0; i < 3; ++i)
        cairo().cairo_mesh_pattern_set_corner_color_rgb(p, i, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    cairo().cairo_mesh_pattern_end_patch(p);
    cairo().cairo_set_source(CR, p);
    cairo().cairo_pattern_destroy(p);
}

void Canvas::setBlend(Blend blend)
{
    cairo().cairo_set_operator(CR, blend == Blend::Difference ? CAIRO_OPERATOR_DIFFERENCE : CAIRO_OPERATOR_OVER);
}

void Canvas::setFillRule(FillRule rule)
{
    cairo().cairo_set_fill_rule(CR, rule == FillRule::Winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
}

void Canvas::fill(bool keepPath)
{
    if (keepPath)
        cairo().cairo_fill_preserve(CR);
    else
        cairo().cairo_fill(CR);
}

void Canvas::setLineWidth(double width) { cairo().cairo_set_line_width(CR, width); }

void Canvas::setLineCap(LineCap cap)
{
    cairo().cairo_set_line_cap(CR, cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                           : cap == LineCap::Butt ? CAIRO_LINE_CAP_BUTT
                                                  : CAIRO_LINE_CAP_ROUND);
}

void Canvas::setLineJoin(LineJoin join)
{
    cairo().cairo_set_line_join(CR, join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                            : join == LineJoin::Miter ? CAIRO_LINE_JOIN_MITER
                                                      : CAIRO_LINE_JOIN_ROUND);
}

// Matters for Miter joins only: a corner whose miter would be longer than limit times the line
// width is bevelled.
void Canvas::setMiterLimit(double limit) { cairo().cairo_set_miter_limit(CR, limit); }
// A count of 0 turns dashing off; a single length serves for both dash and gap.
void Canvas::setDash(const double* lengths, int count) { cairo().cairo_set_dash(CR, lengths, count, 0); }
void Canvas::stroke() { cairo().cairo_stroke(CR); }
// The new clip is the old one cut by the path, so it only shrinks until restore or resetClip.
void Canvas::clip() { cairo().cairo_clip(CR); }
void Canvas::resetClip() { cairo().cairo_reset_clip(CR); }
void Canvas::paint() { cairo().cairo_paint(CR); }
void Canvas::translate(double x, double y) { cairo().cairo_translate(CR, x, y); }
void Canvas::scale(double sx, double sy) { cairo().cairo_scale(CR, sx, sy); }
void Canvas::rotate(double radians) { cairo().cairo_rotate(CR, radians); }

void Canvas::transform(const Matrix& m)
{
    // cairo's struct goes column by column: yx comes before xy.
    const cairo_matrix_t c{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    cairo().cairo_transform(CR, &c);
}

void Canvas::paintRaster(const Raster& image, double x, double y, double opacity, bool smooth)
{
    cairo().cairo_set_source_surface(CR, surfaceOf(image.surface_), x, y);
    // The filter belongs to the pattern just made for this image, so it can be set only after the
    // source. The image stays the source afterwards: a colour must be set again before the next
    // fill.
    cairo().cairo_pattern_set_filter(cairo().cairo_get_source(CR), smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    if (opacity >= 1)
        cairo().cairo_paint(CR);
    else
        cairo().cairo_paint_with_alpha(CR, opacity);
}

void Canvas::selectFont(const std::string& family, bool italic, bool bold, double size)
{
    cairo().cairo_select_font_face(CR, family.empty() ? "sans-serif" : family.c_str(),
                                   italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo().cairo_set_font_size(CR, size);
}

TextExtents Canvas::textExtents(const std::string& utf8) const
{
    cairo_text_extents_t e;
    cairo().cairo_text_extents(CR, utf8.c_str(), &e);
    // The advance is how far the current point moves, trailing spaces included, not the width of
    // the ink.
    return {e.x_advance};
}

FontExtents Canvas::fontExtents() const
{
    cairo_font_extents_t f;
    cairo().cairo_font_extents(CR, &f);
    return {f.ascent, f.descent};
}

void Canvas::showText(const std::string& utf8) { cairo().cairo_show_text(CR, utf8.c_str()); }
void Canvas::textPath(const std::string& utf8) { cairo().cairo_text_path(CR, utf8.c_str()); }

std::string Canvas::problem() const
{
    // An error sticks to the context and later drawing is ignored, so one check after a whole
    // drawing is enough.
    const cairo_status_t status = cairo().cairo_status(CR);
    return status == CAIRO_STATUS_SUCCESS ? std::string() : cairo().cairo_status_to_string(status);
}

#undef CR

} // namespace platform::canvas
