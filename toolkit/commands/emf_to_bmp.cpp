#include "toolkit/commands/emf_to_bmp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "platform/canvas/canvas.h"
#include "platform/files.h"
#include "toolkit/core/message_output.h"

namespace {

// The screen the picture is sized for: 96 pixels per inch.
constexpr double kPixelsPerMillimetre = 96.0 / 25.4;
constexpr std::size_t kHeaderMinimum = 88;
constexpr std::uint32_t kSignature = 0x464D4520;   // " EMF"
constexpr int kMaxBitmapSide = 30000;
constexpr int kMaxStackDepth = 1024;
constexpr double kCoordinateLimit = 1e6;

namespace canvas = platform::canvas;
using Matrix = canvas::Matrix;

canvas::FillRule fillRule(int polyFillMode)
{
    return polyFillMode == 2 ? canvas::FillRule::Winding : canvas::FillRule::EvenOdd;
}

// A transform the player can use: finite, invertible, within range.
bool usableMatrix(const Matrix& m)
{
    for (double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0})
        if (!std::isfinite(v) || std::fabs(v) > 1e9)
            return false;
    const double det = m.xx * m.yy - m.xy * m.yx;
    return std::isfinite(det) && std::fabs(det) > 1e-12;
}

// Record types of the player.
enum : std::uint32_t {
    EMR_HEADER = 1, EMR_POLYBEZIER = 2, EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6, EMR_POLYPOLYLINE = 7, EMR_POLYPOLYGON = 8, EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10, EMR_SETVIEWPORTEXTEX = 11, EMR_SETVIEWPORTORGEX = 12, EMR_EOF = 14,
    EMR_SETMAPMODE = 17, EMR_SETBKMODE = 18, EMR_SETPOLYFILLMODE = 19, EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24, EMR_SETBKCOLOR = 25, EMR_MOVETOEX = 27, EMR_INTERSECTCLIPRECT = 30,
    EMR_SAVEDC = 33, EMR_RESTOREDC = 34, EMR_SETWORLDTRANSFORM = 35, EMR_MODIFYWORLDTRANSFORM = 36,
    EMR_SELECTOBJECT = 37, EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42, EMR_RECTANGLE = 43, EMR_LINETO = 54, EMR_BEGINPATH = 59, EMR_ENDPATH = 60,
    EMR_CLOSEFIGURE = 61, EMR_FILLPATH = 62, EMR_STROKEANDFILLPATH = 63, EMR_STROKEPATH = 64,
    EMR_SELECTCLIPPATH = 67, EMR_ABORTPATH = 68, EMR_EXTSELECTCLIPRGN = 75, EMR_BITBLT = 76,
    EMR_STRETCHBLT = 77, EMR_SETDIBITSTODEVICE = 80, EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEFONTINDIRECTW = 82, EMR_EXTTEXTOUTW = 84, EMR_POLYBEZIER16 = 85, EMR_POLYGON16 = 86,
    EMR_POLYLINE16 = 87, EMR_POLYBEZIERTO16 = 88, EMR_POLYLINETO16 = 89, EMR_POLYPOLYLINE16 = 90,
    EMR_POLYPOLYGON16 = 91, EMR_CREATEDIBPATTERNBRUSHPT = 94, EMR_EXTCREATEPEN = 95,
};

// Bounded little-endian reads over one record.
struct Bytes {
    const std::uint8_t* p;
    std::size_t n;
    bool has(std::size_t offset, std::size_t count) const { return offset <= n && count <= n - offset; }
    std::uint32_t u32(std::size_t o) const
    {
        return has(o, 4) ? std::uint32_t(p[o]) | std::uint32_t(p[o + 1]) << 8 | std::uint32_t(p[o + 2]) << 16 |
                               std::uint32_t(p[o + 3]) << 24
                         : 0;
    }
    std::int32_t i32(std::size_t o) const { return std::int32_t(u32(o)); }
    std::int16_t i16(std::size_t o) const { return has(o, 2) ? std::int16_t(p[o] | p[o + 1] << 8) : 0; }
    std::uint16_t u16(std::size_t o) const { return std::uint16_t(i16(o)); }
    float f32(std::size_t o) const
    {
        const std::uint32_t bits = u32(o);
        float f;
        std::memcpy(&f, &bits, 4);
        return std::isfinite(f) ? f : 0.0f;
    }
};

struct Colour {
    double r = 0, g = 0, b = 0;
};

Colour colourOf(std::uint32_t ref)
{
    return {double(ref & 0xFF) / 255, double((ref >> 8) & 0xFF) / 255, double((ref >> 16) & 0xFF) / 255};
}

using Surface = std::unique_ptr<canvas::Raster>;

struct Pen {
    int style = 0;   // PS_* with end cap and join bits
    double width = 0;
    Colour colour;
};

struct Brush {
    int style = 0;   // 0 solid, 1 null, 2 hatched (drawn solid), 3 pattern
    Colour colour;
    std::shared_ptr<canvas::Raster> pattern;
};

struct Font {
    double height = 12;
    int weight = 400;
    bool italic = false;
};

struct GdiObject {
    int kind = 0;   // 1 pen, 2 brush, 3 font
    Pen pen;
    Brush brush;
    Font font;
};

struct DcState {
    int mapMode = 1;
    double winOrgX = 0, winOrgY = 0, winExtX = 1, winExtY = 1;
    double vpOrgX = 0, vpOrgY = 0, vpExtX = 1, vpExtY = 1;
    Matrix world;
    Pen pen;
    Brush brush;
    Font font;
    Colour textColour;
    int polyFillMode = 1;
    int textAlign = 0;
    double curX = 0, curY = 0;
};

// A DIB of the record decoded to an opaque ARGB surface; null when the
// header or the data does not hold together.
Surface decodeDib(const Bytes& r, std::uint32_t offBmi, std::uint32_t cbBmi, std::uint32_t offBits,
                  std::uint32_t cbBits)
{
    if (cbBmi < 40 || !r.has(offBmi, cbBmi) || !r.has(offBits, cbBits))
        return nullptr;
    const std::uint32_t headerSize = r.u32(offBmi);
    const std::int32_t width = r.i32(offBmi + 4);
    const std::int32_t rawHeight = r.i32(offBmi + 8);
    const int bits = r.u16(offBmi + 14);
    const std::uint32_t compression = r.u32(offBmi + 16);
    std::uint32_t colours = r.u32(offBmi + 32);
    if (headerSize < 40 || headerSize > cbBmi || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN ||
        width > kMaxBitmapSide || std::abs(rawHeight) > kMaxBitmapSide)
        return nullptr;
    const int height = std::abs(rawHeight);
    if (std::int64_t(width) * height > kMaxMetafilePixels)
        return nullptr;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return nullptr;
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
        return nullptr;
    const std::size_t rowBytes = ((std::size_t(width) * bits + 31) / 32) * 4;
    if (rowBytes * std::size_t(height) > cbBits)
        return nullptr;
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bits == 32)
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    std::size_t paletteAt = offBmi + headerSize;
    if (compression == 3) {
        const std::size_t at = headerSize == 40 ? offBmi + 40 : offBmi + 40;
        if (!r.has(at, 12))
            return nullptr;
        for (int i = 0; i < 3; ++i)
            masks[i] = r.u32(at + 4 * std::size_t(i));
        if (headerSize == 40)
            paletteAt += 12;
    }
    if (bits <= 8) {
        if (colours == 0 || colours > (1u << bits))
            colours = 1u << bits;
        if (!r.has(paletteAt, colours * 4))
            colours = std::uint32_t((r.n > paletteAt ? r.n - paletteAt : 0) / 4);
    }
    Surface surface = canvas::Raster::create(width, height);
    if (!surface)
        return nullptr;
    unsigned char* pixels = surface->pixels();
    const int stride = surface->stride();
    auto channel = [](std::uint32_t v, std::uint32_t mask) -> std::uint32_t {
        if (!mask)
            return 0;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        const std::uint32_t m = mask >> shift;
        return m ? ((v & mask) >> shift) * 255 / m : 0;
    };
    for (int y = 0; y < height; ++y) {
        const int sourceRow = rawHeight > 0 ? height - 1 - y : y;
        const std::size_t row = offBits + std::size_t(sourceRow) * rowBytes;
        auto* out = reinterpret_cast<std::uint32_t*>(pixels + std::size_t(y) * std::size_t(stride));
        for (int x = 0; x < width; ++x) {
            std::uint32_t rgb = 0;
            if (bits <= 8) {
                const std::size_t bit = std::size_t(x) * bits;
                const unsigned byte = r.p[row + bit / 8];
                const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index < colours) {
                    const std::size_t e = paletteAt + index * 4;
                    rgb = std::uint32_t(r.p[e + 2]) << 16 | std::uint32_t(r.p[e + 1]) << 8 | r.p[e];
                }
            } else if (bits == 24) {
                const std::size_t e = row + std::size_t(x) * 3;
                rgb = std::uint32_t(r.p[e + 2]) << 16 | std::uint32_t(r.p[e + 1]) << 8 | r.p[e];
            } else {
                const std::uint32_t v = bits == 16 ? r.u16(row + std::size_t(x) * 2) : r.u32(row + std::size_t(x) * 4);
                rgb = channel(v, masks[0]) << 16 | channel(v, masks[1]) << 8 | channel(v, masks[2]);
            }
            out[x] = 0xFF000000u | rgb;
        }
    }
    surface->changed();
    return surface;
}

class Player {
public:
    Player(canvas::Canvas& cr, const Bytes& header, int width, int height) : cr_(cr)
    {
        // The reference device of the metafile, and where its frame lies on it.
        const double deviceX = header.i32(72), deviceY = header.i32(76);
        const double mmX = header.i32(80), mmY = header.i32(84);
        pxPerMmX_ = deviceX > 0 && mmX > 0 ? deviceX / mmX : kPixelsPerMillimetre;
        pxPerMmY_ = deviceY > 0 && mmY > 0 ? deviceY / mmY : kPixelsPerMillimetre;
        const double left = header.i32(24) / 100.0 * pxPerMmX_, top = header.i32(28) / 100.0 * pxPerMmY_;
        const double right = header.i32(32) / 100.0 * pxPerMmX_, bottom = header.i32(36) / 100.0 * pxPerMmY_;
        frameX_ = left;
        frameY_ = top;
        scaleX_ = right > left ? width / (right - left) : 1;
        scaleY_ = bottom > top ? height / (bottom - top) : 1;
        state_.pen.colour = {};
        state_.brush.colour = {1, 1, 1};
        updateMatrix();
    }

    void play(std::uint32_t type, const Bytes& r);

private:
    canvas::Canvas& cr_;
    DcState state_;
    std::vector<DcState> saved_;
    std::map<std::uint32_t, GdiObject> objects_;
    double pxPerMmX_, pxPerMmY_, frameX_, frameY_, scaleX_, scaleY_;
    Matrix toOutput_;
    bool inPath_ = false;
    std::unique_ptr<canvas::SavedPath> path_;   // the path built between BEGINPATH and ENDPATH

    void updateMatrix()
    {
        const DcState& s = state_;
        double sx = 1, sy = 1;
        switch (s.mapMode) {
        case 2: sx = 0.1 * pxPerMmX_, sy = -0.1 * pxPerMmY_; break;       // 0.1 mm
        case 3: sx = 0.01 * pxPerMmX_, sy = -0.01 * pxPerMmY_; break;     // 0.01 mm
        case 4: sx = 0.254 * pxPerMmX_, sy = -0.254 * pxPerMmY_; break;   // 0.01 inch
        case 5: sx = 0.0254 * pxPerMmX_, sy = -0.0254 * pxPerMmY_; break; // 0.001 inch
        case 6: sx = 25.4 / 1440 * pxPerMmX_, sy = -25.4 / 1440 * pxPerMmY_; break;
        case 7:
        case 8:
            sx = s.winExtX ? s.vpExtX / s.winExtX : 1;
            sy = s.winExtY ? s.vpExtY / s.winExtY : 1;
            if (s.mapMode == 7) {
                const double m = std::min(std::fabs(sx), std::fabs(sy));
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
            break;
        default: break;
        }
        // device = (page - window origin) * scale + viewport origin
        const Matrix page{sx, 0, 0, sy, s.vpOrgX - s.winOrgX * sx, s.vpOrgY - s.winOrgY * sy};
        const Matrix output{scaleX_, 0, 0, scaleY_, -frameX_ * scaleX_, -frameY_ * scaleY_};
        const Matrix combined = canvas::multiply(canvas::multiply(s.world, page), output);
        // A mapping that cannot be drawn with keeps the last one that could.
        if (usableMatrix(combined))
            toOutput_ = combined;
    }

    // Logical to output coordinates, kept finite and within a range the canvas
    // takes without error.
    void point(double x, double y, double& ox, double& oy) const
    {
        ox = x;
        oy = y;
        canvas::transformPoint(toOutput_, ox, oy);
        ox = std::isfinite(ox) ? std::clamp(ox, -kCoordinateLimit, kCoordinateLimit) : 0;
        oy = std::isfinite(oy) ? std::clamp(oy, -kCoordinateLimit, kCoordinateLimit) : 0;
    }
    void moveTo(double x, double y)
    {
        double ox, oy;
        point(x, y, ox, oy);
        cr_.moveTo(ox, oy);
    }
    void lineTo(double x, double y)
    {
        double ox, oy;
        point(x, y, ox, oy);
        cr_.lineTo(ox, oy);
    }
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3)
    {
        double a, b, c, d, e, f;
        point(x1, y1, a, b);
        point(x2, y2, c, d);
        point(x3, y3, e, f);
        cr_.curveTo(a, b, c, d, e, f);
    }
    // A figure that goes on from the current position; inside a path it
    // continues the figure already begun there.
    void fromCurrentPoint()
    {
        if (!inPath_ || !cr_.hasCurrentPoint())
            moveTo(state_.curX, state_.curY);
    }
    // Before a figure: outside a path each primitive draws on its own.
    void begin()
    {
        if (!inPath_)
            cr_.newPath();
    }
    void setSource(const Colour& c) { cr_.setColour(c.r, c.g, c.b); }
    void fill(bool preserve)
    {
        const Brush& b = state_.brush;
        if (b.style == 1)
            return;
        cr_.setFillRule(fillRule(state_.polyFillMode));
        if (b.style == 3 && b.pattern)
            cr_.setPattern(*b.pattern);
        else
            setSource(b.colour);
        cr_.fill(preserve);
    }
    void stroke()
    {
        const Pen& p = state_.pen;
        const int style = p.style & 0xF;
        if (style == 5) {
            cr_.newPath();
            return;
        }
        const double scale = std::sqrt(std::fabs(toOutput_.xx * toOutput_.yy - toOutput_.xy * toOutput_.yx));
        const double width = p.width > 0 ? std::max(1.0, p.width * scale) : 1.0;
        cr_.setLineWidth(width);
        const int cap = p.style & 0xF00, join = p.style & 0xF000;
        cr_.setLineCap(cap == 0x100 ? canvas::LineCap::Square : cap == 0x200 ? canvas::LineCap::Butt
                                                                             : canvas::LineCap::Round);
        cr_.setLineJoin(join == 0x1000 ? canvas::LineJoin::Bevel : join == 0x2000 ? canvas::LineJoin::Miter
                                                                                  : canvas::LineJoin::Round);
        const double dash = 3 * width, dot = width, gap = width;
        const double dashes[][6] = {{}, {dash, gap}, {dot, gap}, {dash, gap, dot, gap}, {dash, gap, dot, gap, dot, gap}};
        const int counts[] = {0, 2, 2, 4, 6};
        cr_.setDash(style >= 1 && style <= 4 ? dashes[style] : nullptr, style >= 1 && style <= 4 ? counts[style] : 0);
        setSource(p.colour);
        cr_.stroke();
    }
    // A closed figure outside a path is filled and outlined.
    void fillAndStroke()
    {
        if (inPath_)
            return;
        fill(true);
        stroke();
    }
    void strokeOnly()
    {
        if (!inPath_)
            stroke();
    }

    void ellipse(double l, double t, double r, double b)
    {
        const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
        const double k = 0.5522847498;
        moveTo(cx + rx, cy);
        curveTo(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
        curveTo(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
        curveTo(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
        curveTo(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
        cr_.closePath();
    }

    // Points of a poly record: 32-bit or 16-bit pairs from `at`.
    bool readPoints(const Bytes& r, std::size_t at, std::uint32_t count, bool small, std::vector<double>& xy)
    {
        const std::size_t size = small ? 4 : 8;
        if (count > r.n / size || !r.has(at, std::size_t(count) * size))
            return false;
        xy.resize(std::size_t(count) * 2);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t o = at + i * size;
            xy[2 * i] = small ? r.i16(o) : r.i32(o);
            xy[2 * i + 1] = small ? r.i16(o + 2) : r.i32(o + 4);
        }
        return true;
    }

    void poly(std::uint32_t kind, const std::vector<double>& xy, bool continues)
    {
        const std::size_t n = xy.size() / 2;
        if (n == 0)
            return;
        std::size_t i = 0;
        if (continues) {
            begin();
            fromCurrentPoint();
        } else {
            begin();
            moveTo(xy[0], xy[1]);
            i = 1;
        }
        if (kind == 'b') {
            for (; i + 2 < n; i += 3)
                curveTo(xy[2 * i], xy[2 * i + 1], xy[2 * i + 2], xy[2 * i + 3], xy[2 * i + 4], xy[2 * i + 5]);
        } else {
            for (; i < n; ++i)
                lineTo(xy[2 * i], xy[2 * i + 1]);
        }
        if (continues) {
            state_.curX = xy[2 * (n - 1)];
            state_.curY = xy[2 * (n - 1) + 1];
        }
        if (kind == 'g') {
            cr_.closePath();
            fillAndStroke();
        } else {
            strokeOnly();
        }
    }

    void polyPoly(const Bytes& r, bool small, bool polygon)
    {
        const std::uint32_t polys = r.u32(24), total = r.u32(28);
        if (polys > r.n / 4 || !r.has(32, std::size_t(polys) * 4))
            return;
        std::vector<double> xy;
        if (!readPoints(r, 32 + std::size_t(polys) * 4, total, small, xy))
            return;
        begin();
        std::size_t at = 0;
        for (std::uint32_t k = 0; k < polys; ++k) {
            const std::uint32_t count = r.u32(32 + 4 * std::size_t(k));
            if (count > total || at + count > total)
                break;
            for (std::uint32_t i = 0; i < count; ++i) {
                const double x = xy[2 * (at + i)], y = xy[2 * (at + i) + 1];
                if (i == 0)
                    moveTo(x, y);
                else
                    lineTo(x, y);
            }
            if (polygon && count)
                cr_.closePath();
            at += count;
        }
        if (polygon)
            fillAndStroke();
        else
            strokeOnly();
    }

    void select(std::uint32_t index)
    {
        if (index & 0x80000000u) {
            const std::uint32_t stock = index & 0x7FFFFFFFu;
            const double greys[] = {1, 0xC0 / 255.0, 0x80 / 255.0, 0x40 / 255.0, 0};
            if (stock <= 4) {
                state_.brush = Brush{0, {greys[stock], greys[stock], greys[stock]}, nullptr};
            } else if (stock == 5) {
                state_.brush.style = 1;
            } else if (stock == 6 || stock == 7) {
                const double v = stock == 6 ? 1 : 0;
                state_.pen = Pen{0, 0, {v, v, v}};
            } else if (stock == 8) {
                state_.pen.style = 5;
            } else if (stock == 18) {
                state_.brush = Brush{0, {1, 1, 1}, nullptr};
            } else if (stock == 19) {
                state_.pen = Pen{};
            } else if (stock >= 10 && stock <= 17) {
                state_.font = Font{};
            }
            return;
        }
        const auto found = objects_.find(index);
        if (found == objects_.end())
            return;
        const GdiObject& o = found->second;
        if (o.kind == 1)
            state_.pen = o.pen;
        else if (o.kind == 2)
            state_.brush = o.brush;
        else if (o.kind == 3)
            state_.font = o.font;
    }

    void drawBitmap(const Bytes& r, double x, double y, double w, double h, double sx, double sy, double sw, double sh,
                    std::uint32_t offBmi, std::uint32_t cbBmi, std::uint32_t offBits, std::uint32_t cbBits)
    {
        double x0, y0, x1, y1;
        point(x, y, x0, y0);
        point(x + w, y + h, x1, y1);
        if (sw == 0 || sh == 0 || std::fabs(x1 - x0) < 1e-6 || std::fabs(y1 - y0) < 1e-6)
            return;
        Surface image = decodeDib(r, offBmi, cbBmi, offBits, cbBits);
        if (!image)
            return;
        cr_.save();
        cr_.newPath();
        cr_.rectangle(std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
        cr_.clip();
        cr_.translate(x0, y0);
        cr_.scale((x1 - x0) / sw, (y1 - y0) / sh);
        cr_.paintRaster(*image, -sx, -sy);
        cr_.restore();
    }

    void text(const Bytes& r)
    {
        const double x = r.i32(36), y = r.i32(40);
        const std::uint32_t chars = r.u32(44), offString = r.u32(48);
        if (chars == 0 || chars > r.n / 2 || !r.has(offString, std::size_t(chars) * 2))
            return;
        std::string utf8;
        for (std::uint32_t i = 0; i < chars; ++i) {
            std::uint32_t c = r.u16(offString + 2 * std::size_t(i));
            if (c >= 0xD800 && c <= 0xDFFF)
                c = 0xFFFD;
            if (c < 0x80) {
                utf8.push_back(char(c));
            } else if (c < 0x800) {
                utf8.push_back(char(0xC0 | c >> 6));
                utf8.push_back(char(0x80 | (c & 0x3F)));
            } else {
                utf8.push_back(char(0xE0 | c >> 12));
                utf8.push_back(char(0x80 | ((c >> 6) & 0x3F)));
                utf8.push_back(char(0x80 | (c & 0x3F)));
            }
        }
        const double scale = std::sqrt(std::fabs(toOutput_.xx * toOutput_.yy - toOutput_.xy * toOutput_.yx));
        const double size = std::fabs(state_.font.height) * scale;
        if (!(size > 0.5) || size > 10000)
            return;
        double ox, oy;
        point(x, y, ox, oy);
        cr_.save();
        cr_.selectFont(state_.font.italic, state_.font.weight >= 600, size);
        const canvas::TextExtents extents = cr_.textExtents(utf8);
        const canvas::FontExtents font = cr_.fontExtents();
        const int align = state_.textAlign;
        if ((align & 6) == 6)
            ox -= extents.advanceX / 2;
        else if (align & 2)
            ox -= extents.advanceX;
        if ((align & 24) == 0)
            oy += font.ascent;   // top
        else if ((align & 24) == 8)
            oy -= font.descent;   // bottom
        setSource(state_.textColour);
        cr_.moveTo(ox, oy);
        cr_.showText(utf8);
        cr_.restore();
    }

    void takePath()
    {
        path_ = cr_.takePath();
    }
    bool restorePath()
    {
        if (!path_)
            return false;
        cr_.newPath();
        cr_.appendPath(*path_);
        path_.reset();
        return true;
    }

public:
    ~Player()
    {
        while (!saved_.empty()) {
            saved_.pop_back();
            cr_.restore();
        }
    }
};

void Player::play(std::uint32_t type, const Bytes& r)
{
    std::vector<double> xy;
    DcState& s = state_;
    switch (type) {
    case EMR_POLYBEZIER:
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO:
    case EMR_POLYBEZIER16:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16: {
        const bool small = type >= EMR_POLYBEZIER16;
        const std::uint32_t base = small ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type;
        if (!readPoints(r, 28, r.u32(24), small, xy))
            return;
        const char kind = base == EMR_POLYGON ? 'g' : (base == EMR_POLYBEZIER || base == EMR_POLYBEZIERTO) ? 'b' : 'l';
        poly(kind, xy, base == EMR_POLYBEZIERTO || base == EMR_POLYLINETO);
        return;
    }
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYGON:
        polyPoly(r, false, type == EMR_POLYPOLYGON);
        return;
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16:
        polyPoly(r, true, type == EMR_POLYPOLYGON16);
        return;
    case EMR_SETWINDOWEXTEX:
        s.winExtX = r.i32(8), s.winExtY = r.i32(12);
        break;
    case EMR_SETWINDOWORGEX:
        s.winOrgX = r.i32(8), s.winOrgY = r.i32(12);
        break;
    case EMR_SETVIEWPORTEXTEX:
        s.vpExtX = r.i32(8), s.vpExtY = r.i32(12);
        break;
    case EMR_SETVIEWPORTORGEX:
        s.vpOrgX = r.i32(8), s.vpOrgY = r.i32(12);
        break;
    case EMR_SETMAPMODE:
        s.mapMode = int(r.u32(8));
        break;
    case EMR_SETPOLYFILLMODE:
        s.polyFillMode = int(r.u32(8));
        return;
    case EMR_SETTEXTALIGN:
        s.textAlign = int(r.u32(8));
        return;
    case EMR_SETTEXTCOLOR:
        s.textColour = colourOf(r.u32(8));
        return;
    case EMR_MOVETOEX:
        s.curX = r.i32(8), s.curY = r.i32(12);
        if (inPath_)
            moveTo(s.curX, s.curY);
        return;
    case EMR_LINETO: {
        begin();
        fromCurrentPoint();
        s.curX = r.i32(8), s.curY = r.i32(12);
        lineTo(s.curX, s.curY);
        strokeOnly();
        return;
    }
    case EMR_RECTANGLE:
    case EMR_ELLIPSE: {
        const double l = r.i32(8), t = r.i32(12), rr = r.i32(16), b = r.i32(20);
        begin();
        if (type == EMR_ELLIPSE) {
            ellipse(l, t, rr, b);
        } else {
            moveTo(l, t);
            lineTo(rr, t);
            lineTo(rr, b);
            lineTo(l, b);
            cr_.closePath();
        }
        fillAndStroke();
        return;
    }
    case EMR_INTERSECTCLIPRECT: {
        double x0, y0, x1, y1;
        point(r.i32(8), r.i32(12), x0, y0);
        point(r.i32(16), r.i32(20), x1, y1);
        cr_.newPath();
        cr_.rectangle(std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
        cr_.clip();
        return;
    }
    case EMR_EXTSELECTCLIPRGN:
        // RGN_COPY without a region: the whole picture again.
        if (r.u32(8) == 0 && r.u32(12) == 5)
            cr_.resetClip();
        return;
    case EMR_SAVEDC:
        if (saved_.size() < std::size_t(kMaxStackDepth)) {
            saved_.push_back(s);
            cr_.save();
        }
        return;
    case EMR_RESTOREDC: {
        std::int32_t n = r.i32(8);
        if (n >= 0)
            return;
        while (n++ < 0 && !saved_.empty()) {
            state_ = saved_.back();
            saved_.pop_back();
            cr_.restore();
        }
        break;
    }
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM: {
        const Matrix m{r.f32(8), r.f32(12), r.f32(16), r.f32(20), r.f32(24), r.f32(28)};
        const std::uint32_t mode = type == EMR_SETWORLDTRANSFORM ? 4 : r.u32(32);
        Matrix result = s.world;
        if (mode == 1)
            result = Matrix{};
        else if (mode == 2)
            result = canvas::multiply(m, s.world);
        else if (mode == 3)
            result = canvas::multiply(s.world, m);
        else if (mode == 4)
            result = m;
        // A transform that cannot be undone draws nothing sensible: kept out.
        if (usableMatrix(result))
            s.world = result;
        break;
    }
    case EMR_SELECTOBJECT:
        select(r.u32(8));
        return;
    case EMR_CREATEPEN: {
        GdiObject o;
        o.kind = 1;
        o.pen = Pen{int(r.u32(12)), double(r.i32(16)), colourOf(r.u32(24))};
        objects_[r.u32(8)] = o;
        return;
    }
    case EMR_EXTCREATEPEN: {
        GdiObject o;
        o.kind = 1;
        o.pen = Pen{int(r.u32(28)), double(r.u32(32)), colourOf(r.u32(40))};
        if (r.u32(36) == 1)
            o.pen.style = 5;   // a null brush draws nothing
        objects_[r.u32(8)] = o;
        return;
    }
    case EMR_CREATEBRUSHINDIRECT: {
        GdiObject o;
        o.kind = 2;
        const std::uint32_t style = r.u32(12);
        o.brush = Brush{style == 1 ? 1 : 0, colourOf(r.u32(16)), nullptr};
        objects_[r.u32(8)] = o;
        return;
    }
    case EMR_CREATEDIBPATTERNBRUSHPT: {
        GdiObject o;
        o.kind = 2;
        Surface image = decodeDib(r, r.u32(16), r.u32(20), r.u32(24), r.u32(28));
        if (image)
            o.brush = Brush{3, {}, std::shared_ptr<canvas::Raster>(std::move(image))};
        else
            o.brush = Brush{0, {0.5, 0.5, 0.5}, nullptr};
        objects_[r.u32(8)] = o;
        return;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
        GdiObject o;
        o.kind = 3;
        o.font = Font{double(r.i32(12)), r.i32(28), r.has(32, 1) && r.p[32] != 0};
        objects_[r.u32(8)] = o;
        return;
    }
    case EMR_DELETEOBJECT:
        objects_.erase(r.u32(8));
        return;
    case EMR_BEGINPATH:
        inPath_ = true;
        cr_.newPath();
        return;
    case EMR_ENDPATH:
        if (inPath_)
            takePath();
        inPath_ = false;
        return;
    case EMR_CLOSEFIGURE:
        if (inPath_)
            cr_.closePath();
        return;
    case EMR_ABORTPATH:
        inPath_ = false;
        cr_.newPath();
        path_.reset();
        return;
    case EMR_FILLPATH:
        if (restorePath())
            fill(false);
        return;
    case EMR_STROKEPATH:
        if (restorePath())
            stroke();
        return;
    case EMR_STROKEANDFILLPATH:
        if (restorePath()) {
            fill(true);
            stroke();
        }
        return;
    case EMR_SELECTCLIPPATH:
        if (restorePath()) {
            if (r.u32(8) == 5)
                cr_.resetClip();
            cr_.setFillRule(fillRule(s.polyFillMode));
            cr_.clip();
        }
        return;
    case EMR_BITBLT:
    case EMR_STRETCHBLT: {
        const double x = r.i32(24), y = r.i32(28), w = r.i32(32), h = r.i32(36);
        const std::uint32_t rop = r.u32(40);
        const std::uint32_t cbBmi = r.u32(88);
        if (cbBmi == 0) {
            // No source: the brush, black or white over the rectangle.
            const Brush keep = s.brush;
            if (rop == 0x00000042)
                s.brush = Brush{0, {0, 0, 0}, nullptr};
            else if (rop == 0x00FF0062)
                s.brush = Brush{0, {1, 1, 1}, nullptr};
            cr_.newPath();
            moveTo(x, y);
            lineTo(x + w, y);
            lineTo(x + w, y + h);
            lineTo(x, y + h);
            cr_.closePath();
            fill(false);
            s.brush = keep;
            return;
        }
        const double sw = type == EMR_STRETCHBLT ? r.i32(100) : w, sh = type == EMR_STRETCHBLT ? r.i32(104) : h;
        drawBitmap(r, x, y, w, h, r.i32(44), r.i32(48), sw, sh, r.u32(84), cbBmi, r.u32(92), r.u32(96));
        return;
    }
    case EMR_STRETCHDIBITS:
        drawBitmap(r, r.i32(24), r.i32(28), r.i32(72), r.i32(76), r.i32(32), r.i32(36), r.i32(40), r.i32(44),
                   r.u32(48), r.u32(52), r.u32(56), r.u32(60));
        return;
    case EMR_SETDIBITSTODEVICE: {
        const double w = r.i32(40), h = r.i32(44);
        drawBitmap(r, r.i32(24), r.i32(28), w, h, r.i32(32), r.i32(36), w, h, r.u32(48), r.u32(52), r.u32(56),
                   r.u32(60));
        return;
    }
    case EMR_EXTTEXTOUTW:
        text(r);
        return;
    default:
        return;   // records the player does not draw, EMF+ comments among them
    }
    updateMatrix();
}

} // namespace

bool RenderEnhancedMetafile(std::string_view data, RenderedBitmap& out, std::string& problem)
{
    const Bytes file{reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
    if (data.size() < kHeaderMinimum || file.u32(0) != EMR_HEADER || file.u32(40) != kSignature) {
        problem = "not an enhanced metafile";
        return false;
    }
    const std::uint32_t headerSize = file.u32(4);
    const std::uint32_t total = file.u32(48);
    if (headerSize < kHeaderMinimum || headerSize % 4 != 0 || total > data.size() || headerSize > total) {
        problem = "the metafile header does not fit the file";
        return false;
    }
    const double pixel = 100.0 / kPixelsPerMillimetre;   // hundredths of a millimetre
    const double frameWidth = double(file.i32(32)) - file.i32(24), frameHeight = double(file.i32(36)) - file.i32(28);
    const double w = std::floor(frameWidth / pixel + 0.5), h = std::floor(frameHeight / pixel + 0.5);
    if (!(w >= 1 && h >= 1)) {
        problem = "the metafile's frame is empty";
        return false;
    }
    if (w > kMaxBitmapSide || h > kMaxBitmapSide || w * h > double(kMaxMetafilePixels)) {
        problem = "the picture would be too large";
        return false;
    }
    const int width = int(w), height = int(h);
    // Every record must lie inside the file before anything is drawn.
    for (std::size_t at = headerSize; at < total;) {
        const std::uint32_t size = file.u32(at + 4);
        if (!file.has(at, 8) || size < 8 || size % 4 != 0 || size > total - at) {
            problem = "a record at byte " + std::to_string(at) + " does not fit the file";
            return false;
        }
        if (file.u32(at) == EMR_EOF)
            break;
        at += size;
    }
    Surface surface = canvas::Raster::create(width, height);
    if (!surface) {
        problem = "no memory for the picture";
        return false;
    }
    std::string drawing;
    {
        canvas::Canvas cr(*surface);
        cr.setColour(1, 1, 1);
        cr.paint();
        {
            Player player(cr, Bytes{file.p, headerSize}, width, height);
            for (std::size_t at = headerSize; at < total;) {
                const std::uint32_t type = file.u32(at), size = file.u32(at + 4);
                if (type == EMR_EOF)
                    break;
                player.play(type, Bytes{file.p + at, size});
                at += size;
            }
        }
        drawing = cr.problem();
    }
    if (!drawing.empty()) {
        problem = "drawing failed: " + drawing;
        return false;
    }
    const unsigned char* pixels = surface->pixels();
    const int stride = surface->stride();
    out.width = width;
    out.height = height;
    out.bgr.resize(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + std::size_t(y) * std::size_t(stride));
        std::uint8_t* o = out.bgr.data() + std::size_t(y) * std::size_t(width) * 3;
        for (int x = 0; x < width; ++x) {
            o[3 * x] = std::uint8_t(row[x] & 0xFF);
            o[3 * x + 1] = std::uint8_t((row[x] >> 8) & 0xFF);
            o[3 * x + 2] = std::uint8_t((row[x] >> 16) & 0xFF);
        }
    }
    return true;
}

int SaveBitmapFile(const RenderedBitmap& bitmap, const std::string& path)
{
    const std::size_t rowSize = ((24 * std::size_t(bitmap.width) + 31) / 32) * 4;
    const std::size_t dataSize = rowSize * std::size_t(bitmap.height);
    std::string bytes(54 + dataSize, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, std::uint32_t(54 + dataSize));
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(bitmap.width));
    put32(22, std::uint32_t(bitmap.height));
    bytes[26] = 1;    // planes
    bytes[28] = 24;   // bits per pixel
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(bytes.data() + 54 + std::size_t(bitmap.height - 1 - y) * rowSize,
                    bitmap.bgr.data() + std::size_t(y) * std::size_t(bitmap.width) * 3, std::size_t(bitmap.width) * 3);
    return platform::writeFileAtomic(path, bytes) ? 1 : 0;
}

int EmfToBmp(const std::string& emfPath, const std::string& bmpPath)
{
    if (emfPath.empty() || bmpPath.empty())
        return 0;
    std::string data;
    std::string problem;
    RenderedBitmap bitmap;
    if (!platform::readWholeFile(emfPath, data))
        problem = "cannot be read";
    else if (RenderEnhancedMetafile(data, bitmap, problem) && SaveBitmapFile(bitmap, bmpPath))
        return 1;
    else if (problem.empty())
        problem = "the bitmap " + bmpPath + " cannot be written";
    std::fprintf(MessageOutput(), "cannot convert the metafile %s: %s.\n", emfPath.c_str(), problem.c_str());
    return 0;
}
