#include "platform/canvas/canvas.h"

#include <cairo.h>

namespace platform::canvas {

namespace {

cairo_matrix_t toCairo(const Matrix& m)
{
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
    return c;
}

cairo_surface_t* surfaceOf(void* p) { return static_cast<cairo_surface_t*>(p); }

} // namespace

Matrix multiply(const Matrix& a, const Matrix& b)
{
    const cairo_matrix_t ca = toCairo(a), cb = toCairo(b);
    cairo_matrix_t r;
    cairo_matrix_multiply(&r, &ca, &cb);
    return {r.xx, r.yx, r.xy, r.yy, r.x0, r.y0};
}

void transformPoint(const Matrix& m, double& x, double& y)
{
    const cairo_matrix_t c = toCairo(m);
    cairo_matrix_transform_point(&c, &x, &y);
}

std::unique_ptr<Raster> Raster::create(int width, int height)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return std::unique_ptr<Raster>(new Raster(s));
}

Raster::Raster(void* surface) : surface_(surface) {}
Raster::~Raster() { cairo_surface_destroy(surfaceOf(surface_)); }
int Raster::width() const { return cairo_image_surface_get_width(surfaceOf(surface_)); }
int Raster::height() const { return cairo_image_surface_get_height(surfaceOf(surface_)); }
int Raster::stride() const { return cairo_image_surface_get_stride(surfaceOf(surface_)); }

unsigned char* Raster::pixels()
{
    cairo_surface_flush(surfaceOf(surface_));
    return cairo_image_surface_get_data(surfaceOf(surface_));
}

void Raster::changed() { cairo_surface_mark_dirty(surfaceOf(surface_)); }

SavedPath::~SavedPath() { cairo_path_destroy(static_cast<cairo_path_t*>(path_)); }

#define CR static_cast<cairo_t*>(cr_)

Canvas::Canvas(Raster& target) : cr_(cairo_create(surfaceOf(target.surface_))) {}
Canvas::~Canvas() { cairo_destroy(CR); }

void Canvas::save() { cairo_save(CR); }
void Canvas::restore() { cairo_restore(CR); }
void Canvas::newPath() { cairo_new_path(CR); }
void Canvas::moveTo(double x, double y) { cairo_move_to(CR, x, y); }
void Canvas::lineTo(double x, double y) { cairo_line_to(CR, x, y); }
void Canvas::curveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    cairo_curve_to(CR, x1, y1, x2, y2, x3, y3);
}
void Canvas::closePath() { cairo_close_path(CR); }
void Canvas::rectangle(double x, double y, double w, double h) { cairo_rectangle(CR, x, y, w, h); }
bool Canvas::hasCurrentPoint() const { return cairo_has_current_point(CR); }

std::unique_ptr<SavedPath> Canvas::takePath()
{
    std::unique_ptr<SavedPath> path(new SavedPath(cairo_copy_path(CR)));
    cairo_new_path(CR);
    return path;
}

void Canvas::appendPath(const SavedPath& path) { cairo_append_path(CR, static_cast<cairo_path_t*>(path.path_)); }

void Canvas::setColour(double r, double g, double b) { cairo_set_source_rgb(CR, r, g, b); }

void Canvas::setPattern(const Raster& tile)
{
    cairo_pattern_t* p = cairo_pattern_create_for_surface(surfaceOf(tile.surface_));
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_set_source(CR, p);
    cairo_pattern_destroy(p);
}

void Canvas::setFillRule(FillRule rule)
{
    cairo_set_fill_rule(CR, rule == FillRule::Winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
}

void Canvas::fill(bool keepPath)
{
    if (keepPath)
        cairo_fill_preserve(CR);
    else
        cairo_fill(CR);
}

void Canvas::setLineWidth(double width) { cairo_set_line_width(CR, width); }

void Canvas::setLineCap(LineCap cap)
{
    cairo_set_line_cap(CR, cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                           : cap == LineCap::Butt ? CAIRO_LINE_CAP_BUTT
                                                  : CAIRO_LINE_CAP_ROUND);
}

void Canvas::setLineJoin(LineJoin join)
{
    cairo_set_line_join(CR, join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                            : join == LineJoin::Miter ? CAIRO_LINE_JOIN_MITER
                                                      : CAIRO_LINE_JOIN_ROUND);
}

void Canvas::setDash(const double* lengths, int count) { cairo_set_dash(CR, lengths, count, 0); }
void Canvas::stroke() { cairo_stroke(CR); }
void Canvas::clip() { cairo_clip(CR); }
void Canvas::resetClip() { cairo_reset_clip(CR); }
void Canvas::paint() { cairo_paint(CR); }
void Canvas::translate(double x, double y) { cairo_translate(CR, x, y); }
void Canvas::scale(double sx, double sy) { cairo_scale(CR, sx, sy); }

void Canvas::paintRaster(const Raster& image, double x, double y)
{
    cairo_set_source_surface(CR, surfaceOf(image.surface_), x, y);
    cairo_pattern_set_filter(cairo_get_source(CR), CAIRO_FILTER_NEAREST);
    cairo_paint(CR);
}

void Canvas::selectFont(bool italic, bool bold, double size)
{
    cairo_select_font_face(CR, "sans-serif", italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(CR, size);
}

TextExtents Canvas::textExtents(const std::string& utf8) const
{
    cairo_text_extents_t e;
    cairo_text_extents(CR, utf8.c_str(), &e);
    return {e.x_advance};
}

FontExtents Canvas::fontExtents() const
{
    cairo_font_extents_t f;
    cairo_font_extents(CR, &f);
    return {f.ascent, f.descent};
}

void Canvas::showText(const std::string& utf8) { cairo_show_text(CR, utf8.c_str()); }

std::string Canvas::problem() const
{
    const cairo_status_t status = cairo_status(CR);
    return status == CAIRO_STATUS_SUCCESS ? std::string() : cairo_status_to_string(status);
}

#undef CR

} // namespace platform::canvas
