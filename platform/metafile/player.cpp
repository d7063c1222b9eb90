// The enhanced-metafile player: records drawn on our canvas as the system
// draws them on a memory bitmap.
#include "platform/metafile/player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <set>

#include "platform/canvas/canvas.h"
#include "platform/text.h"

namespace platform::metafile::detail {
namespace {

// The screen the picture is sized for: 96 pixels per inch.
constexpr double kPixelsPerMillimetre = 96.0 / 25.4;
// The header fields read later end at byte 88, with the reference device's millimetres at 80 and
// 84.
constexpr std::size_t kHeaderMinimum = 88;
constexpr std::uint32_t kSignature = 0x464D4520;   // " EMF"
// A save past this depth is dropped, which bounds the memory that a file of nothing but saves can
// take.
constexpr int kMaxStackDepth = 1024;
// Output coordinates are held within this many picture sides around the
// picture, and pens to twice its diagonal: beyond, nothing changes what shows.
constexpr double kCoordinateSides = 16;
// The drawing one picture may cost, in pixels touched per pixel of the
// picture, plus a fixed allowance; a record past it ends the drawing.
constexpr double kWorkPerPixel = 64;
// A picture of 100 by 100 gets 64 * 10,000 + 16,000,000 = 16,640,000 units. Without the fixed part
// a tiny picture would run out after a few figures, since each point alone costs 16 units.
constexpr double kWorkAllowance = 16e6;
constexpr double kPi = std::numbers::pi;

namespace canvas = platform::canvas;
using Matrix = canvas::Matrix;

// The mode is stored as the record gives it, unchecked; whatever is not 2 ends as even-odd here.
canvas::FillRule fillRule(int polyFillMode)
{
    return polyFillMode == 2 ? canvas::FillRule::Winding : canvas::FillRule::EvenOdd;
}

// A transform the player can use: finite, invertible, within range.
bool usableMatrix(const Matrix& m)
{
    // An infinite or NaN element would spread to each point it maps, so such a matrix is refused
    // before the determinant is formed from it.
    for (double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0})
        if (!std::isfinite(v) || std::fabs(v) > 1e9)
            return false;
    // A determinant near zero squashes the plane to a line, as a scale of 0 does: figures would
    // have no area and the matrix no inverse.
    const double det = m.xx * m.yy - m.xy * m.yx;
    return std::isfinite(det) && std::fabs(det) > 1e-12;
}

// Record types of the player.
enum : std::uint32_t {
    // The numbers are those stored in the files. The 16-bit poly records from 85 on run in the
    // same order as the 32-bit ones from 2 on, which playRecord() uses to fold one onto the other.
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
    EMR_SETPIXELV = 15, EMR_SETROP2 = 20, EMR_OFFSETCLIPRGN = 26, EMR_EXCLUDECLIPRECT = 29,
    EMR_SCALEVIEWPORTEXTEX = 31, EMR_SCALEWINDOWEXTEX = 32, EMR_ANGLEARC = 41, EMR_ROUNDRECT = 44, EMR_ARC = 45,
    EMR_CHORD = 46, EMR_PIE = 47, EMR_EXTFLOODFILL = 53, EMR_ARCTO = 55, EMR_POLYDRAW = 56,
    EMR_SETARCDIRECTION = 57, EMR_SETMITERLIMIT = 58, EMR_FLATTENPATH = 65, EMR_WIDENPATH = 66, EMR_FILLRGN = 71,
    EMR_FRAMERGN = 72, EMR_INVERTRGN = 73, EMR_PAINTRGN = 74, EMR_MASKBLT = 78, EMR_PLGBLT = 79,
    EMR_EXTTEXTOUTA = 83, EMR_POLYDRAW16 = 92, EMR_CREATEMONOBRUSH = 93, EMR_POLYTEXTOUTA = 96,
    EMR_POLYTEXTOUTW = 97, EMR_GLSRECORD = 102, EMR_GLSBOUNDEDRECORD = 103, EMR_SMALLTEXTOUT = 108,
    EMR_ALPHABLEND = 114, EMR_SETLAYOUT = 115, EMR_TRANSPARENTBLT = 116, EMR_GRADIENTFILL = 118,
    EMR_SETBRUSHORGEX = 13, EMR_SETSTRETCHBLTMODE = 21, EMR_SETMETARGN = 28, EMR_SELECTPALETTE = 48,
    EMR_CREATEPALETTE = 49, EMR_SETPALETTEENTRIES = 50, EMR_RESIZEPALETTE = 51, EMR_REALIZEPALETTE = 52,
    EMR_SETTEXTJUSTIFICATION = 120,
};

// Names of the records the player may have to leave out, for its message.
const char* recordName(std::uint32_t type)
{
    // A type without a case here gives an empty name, so a new call of skip() for another record
    // needs a case as well.
    switch (type) {
    case EMR_OFFSETCLIPRGN: return "EMR_OFFSETCLIPRGN";
    case EMR_EXTSELECTCLIPRGN: return "EMR_EXTSELECTCLIPRGN";
    case EMR_EXTTEXTOUTA: return "EMR_EXTTEXTOUTA";
    case EMR_EXTTEXTOUTW: return "EMR_EXTTEXTOUTW";
    case EMR_POLYTEXTOUTA: return "EMR_POLYTEXTOUTA";
    case EMR_POLYTEXTOUTW: return "EMR_POLYTEXTOUTW";
    case EMR_SMALLTEXTOUT: return "EMR_SMALLTEXTOUT";
    case EMR_GLSRECORD: return "EMR_GLSRECORD";
    case EMR_GLSBOUNDEDRECORD: return "EMR_GLSBOUNDEDRECORD";
    case EMR_SETLAYOUT: return "EMR_SETLAYOUT";
    default: return "";
    }
}

// Bounded little-endian reads over one record.
struct Bytes {
    // Points into the caller's buffer without a copy, so the buffer has to outlive the view.
    const std::uint8_t* p;
    std::size_t n;
    // Written with a subtraction so that a huge offset or count from the file cannot wrap round:
    // with n = 10, offset 8 and count 4 the test is 4 <= 2, false.
    bool has(std::size_t offset, std::size_t count) const { return offset <= n && count <= n - offset; }
    // A read that would pass the end yields 0 instead of failing. A record cut short therefore
    // reads as zeros in its missing fields, and the record cases need no length check of their own
    // for fixed fields.
    std::uint32_t u32(std::size_t o) const
    {
        return has(o, 4) ? std::uint32_t(p[o]) | std::uint32_t(p[o + 1]) << 8 | std::uint32_t(p[o + 2]) << 16 |
                               std::uint32_t(p[o + 3]) << 24
                         : 0;
    }
    std::int32_t i32(std::size_t o) const { return std::int32_t(u32(o)); }
    std::int16_t i16(std::size_t o) const { return has(o, 2) ? std::int16_t(p[o] | p[o + 1] << 8) : 0; }
    // Goes through the signed read and back, which keeps the bits: 0xFFFF is read as -1 and
    // returned as 65535.
    std::uint16_t u16(std::size_t o) const { return std::uint16_t(i16(o)); }
    float f32(std::size_t o) const
    {
        // The bits are copied because reading them through a float pointer would break the
        // aliasing rules. Infinities and NaN come out as 0, so that none enters a transform or an
        // angle.
        const std::uint32_t bits = u32(o);
        float f;
        std::memcpy(&f, &bits, 4);
        return std::isfinite(f) ? f : 0.0f;
    }
};

// Channels run from 0 to 1, as the canvas takes them; the default is black.
struct Colour {
    double r = 0, g = 0, b = 0;
};

// Red sits in the lowest byte: 0x000080FF gives red 1, green 128 / 255 and blue 0. The top byte is
// ignored here, so palette indices have to go through Player::colour() instead.
Colour colourOf(std::uint32_t ref)
{
    return {double(ref & 0xFF) / 255, double((ref >> 8) & 0xFF) / 255, double((ref >> 16) & 0xFF) / 255};
}

using Surface = std::unique_ptr<canvas::Raster>;

// A style 3 brush without a raster counts as solid in solidBrush(). Copies of a brush share the
// raster through the pointer, so saving a state or selecting an object does not copy pixels.
struct Brush {
    int style = 0;   // 0 solid, 1 null, 2 hatched, 3 pattern
    Colour colour;
    std::shared_ptr<canvas::Raster> pattern;
    int hatch = 0;   // HS_* of a hatched brush
    // A pattern of a monochrome bitmap: black in the text colour, white in
    // the background colour at the time it paints.
    bool mono = false;
};

struct Pen {
    int style = 0;   // PS_* with end cap and join bits
    // In logical units; 0 or less means one output pixel whatever the mapping, see penWidth().
    double width = 0;
    Colour colour;
    // Filled only for style 7, with at most 64 lengths; left empty, the pen is drawn as a solid
    // line.
    std::vector<double> dashes{};   // PS_USERSTYLE: dash and gap lengths
    // Counts only with style 2 or 3; otherwise stroke() paints in the pen's own colour.
    Brush brush{};                  // what a pen of a hatched or pattern brush paints with
};

struct Font {
    // A height of 0 is taken as 12 units when text is drawn.
    double height = 12;   // below 0 the characters' height, above the cell's
    int weight = 400;
    bool italic = false;
    double escapement = 0;   // tenths of a degree, anticlockwise
    std::string face;        // UTF-8
    bool underline = false, strikeOut = false;
};

// One slot of the object table. The kind says which member counts, and the others keep their
// defaults. Selecting copies a pen, brush or font into the state, so deleting or replacing the
// object later leaves what was selected as it is.
struct GdiObject {
    int kind = 0;   // 1 pen, 2 brush, 3 font, 4 palette
    Pen pen;
    Brush brush;
    Font font;
    std::shared_ptr<const std::vector<std::uint32_t>> palette;   // 0x00BBGGRR entries
};

// The device's own palette, before a metafile selects one.
const std::vector<std::uint32_t>& defaultPalette()
{
    // Entries are ordered 0x00BBGGRR like those read from files, so entry 1, 0x000080, is a dark
    // red and not a dark blue.
    static const std::vector<std::uint32_t> colours = {
        0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0, 0xC0DCC0, 0xF0CAA6,
        0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    return colours;
}

// A picture-sized coverage, one byte a pixel (255 inside).
using Mask = std::vector<std::uint8_t>;

// What SAVEDC copies and RESTOREDC brings back. The canvas keeps its own clip on a stack of its
// own, so the two are pushed and popped together: a mask from one level over a canvas clip from
// another would cut the wrong area.
struct DcState {
    int mapMode = 1;
    double winOrgX = 0, winOrgY = 0, winExtX = 1, winExtY = 1;
    double vpOrgX = 0, vpOrgY = 0, vpExtX = 1, vpExtY = 1;
    Matrix world;
    Pen pen;
    Brush brush;
    Font font;
    Colour textColour;
    Colour bkColour{1, 1, 1};
    int bkMode = 2;   // 1 transparent, 2 opaque
    int polyFillMode = 1;
    int textAlign = 0;
    int arcDirection = 1;   // 1 anticlockwise, 2 clockwise
    int rop2 = 13;          // R2_COPYPEN
    double miterLimit = 10;
    // The current position in logical units: when the mapping changes between two records, the
    // place it stands for on the picture moves too.
    double curX = 0, curY = 0;
    double brushOrgX = 0, brushOrgY = 0;   // device pixels
    int stretchMode = 1;                   // BLACKONWHITE
    double breakExtra = 0;                 // SETTEXTJUSTIFICATION
    int breakCount = 0;
    std::shared_ptr<const std::vector<std::uint32_t>> palette;
    // A clip that the canvas's clip cannot hold (a union, a difference ...),
    // laid over the canvas's own; none when that one is the whole clip.
    std::shared_ptr<const Mask> clipMask;
    // The meta region: every clip lies within it.
    std::shared_ptr<const Mask> metaMask;
    // Lets OFFSETCLIPRGN do nothing while the clip is still the whole picture, where a shift would
    // cut a strip off its edge.
    bool clipped = false;   // some clip is in force
};

// How a bitmap's pixels cover what lies under them.
enum class Cover {
    Opaque,
    SourceAlpha,   // the fourth byte of 32-bit pixels, colours multiplied by it
    ColourKey,     // pixels of one colour are left out
    Maskable,      // opaque, on a surface with alpha that a mask can cut
};

// A DIB of the record decoded to a surface (with alpha unless opaque);
// null when the header or the data does not hold together.
// The key that decodes a 1-bit bitmap as black (0) and white (1) bits,
// whatever its colour table says.
constexpr std::uint32_t kMonoBits = 0x1000000;

// With a palette, the colour table holds 16-bit indices into it
// (DIB_PAL_COLORS); with rows, only that many scan lines are given.
Surface decodeDib(const Bytes& r, std::uint32_t offBmi, std::uint32_t cbBmi, std::uint32_t offBits,
                  std::uint32_t cbBits, Cover cover = Cover::Opaque, std::uint32_t key = 0,
                  const std::vector<std::uint32_t>* palette = nullptr, std::uint32_t rows = 0)
{
    // Header and pixel data are checked against the record first, so that the header fields read
    // next are real data and not the zeros of a failed read.
    if (cbBmi < 40 || !r.has(offBmi, cbBmi) || !r.has(offBits, cbBits))
        return nullptr;
    const std::uint32_t headerSize = r.u32(offBmi);
    const std::int32_t width = r.i32(offBmi + 4);
    const std::int32_t rawHeight = r.i32(offBmi + 8);
    const int bits = r.u16(offBmi + 14);
    const std::uint32_t compression = r.u32(offBmi + 16);
    std::uint32_t colours = r.u32(offBmi + 32);
    // INT32_MIN is refused before std::abs is reached, as its absolute value does not fit an int.
    if (headerSize < 40 || headerSize > cbBmi || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN ||
        width > kMaxBitmapSide || std::abs(rawHeight) > kMaxBitmapSide)
        return nullptr;
    // A negative height marks rows stored from the top. The sign is looked at again when the rows
    // are read, so rawHeight is kept.
    int height = std::abs(rawHeight);
    // Fewer scan lines than the header tells of shorten the picture; a larger number is ignored.
    if (rows > 0 && rows < std::uint32_t(height))
        height = int(rows);
    // Multiplied in 64 bits, so the product of two large sides is compared as it is.
    if (std::int64_t(width) * height > kMaxPixels)
        return nullptr;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return nullptr;
    // Only plain pixels and bit-field ones (3) of 16 or 32 bits are decoded. Run-length coded data
    // and embedded JPEG or PNG pictures give null.
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
        return nullptr;
    // Rows are padded to 32 bits: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words, so
    // 32 bytes for 30 of data.
    const std::size_t rowBytes = ((std::size_t(width) * bits + 31) / 32) * 4;
    // This test keeps the pixel reads below inside the record, which is why they index the bytes
    // directly.
    if (rowBytes * std::size_t(height) > cbBits)
        return nullptr;
    // Without masks in the file, a 16-bit pixel has five bits a channel, with red highest and blue
    // lowest.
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
    // With a palette the table holds 2-byte indices, else 4-byte colours. An empty palette counts
    // as none, which also keeps the modulo in the pixel loop from dividing by zero.
    const std::size_t entry = palette && !palette->empty() ? 2 : 4;
    if (bits <= 8) {
        // 0 stands for a full table, 256 entries at 8 bits. A larger count is cut, since no pixel
        // can name an entry past it.
        if (colours == 0 || colours > (1u << bits))
            colours = 1u << bits;
        // A table cut short by the record's end keeps the entries that are there: 100 bytes left
        // give 25 colours. Pixels with a higher index stay black, and the rest of the bitmap is
        // still drawn.
        if (!r.has(paletteAt, colours * entry))
            colours = std::uint32_t((r.n > paletteAt ? r.n - paletteAt : 0) / entry);
    }
    Surface surface = canvas::Raster::create(width, height, cover != Cover::Opaque);
    if (!surface)
        return nullptr;
    // The key arrives as 0x00BBGGRR, while pixels are compared as 0x00RRGGBB, so red and blue
    // change places.
    const std::uint32_t keyRgb = (key & 0xFF) << 16 | (key & 0xFF00) | (key >> 16 & 0xFF);
    // The key value lies above any 24-bit colour, so it cannot be taken for a real one; with more
    // than one bit a pixel it has no effect here.
    const bool monoBits = key == kMonoBits && bits == 1;
    unsigned char* pixels = surface->pixels();
    const int stride = surface->stride();
    // Cuts one field out of the pixel and stretches it to 8 bits. Mask 0x03E0 has shift 5 and a
    // largest value of 31, so a field of 16 gives 16 * 255 / 31 = 131. An empty mask returns at
    // once, as the search for its lowest bit would not end.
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
        // Rows stored from the bottom are taken in reverse: with height 3, the top row y = 0 is
        // read from source row 2.
        const int sourceRow = rawHeight > 0 ? height - 1 - y : y;
        const std::size_t row = offBits + std::size_t(sourceRow) * rowBytes;
        auto* out = reinterpret_cast<std::uint32_t*>(pixels + std::size_t(y) * std::size_t(stride));
        for (int x = 0; x < width; ++x) {
            std::uint32_t rgb = 0;
            if (bits <= 8) {
                const std::size_t bit = std::size_t(x) * bits;
                const unsigned byte = r.p[row + bit / 8];
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 1 has bit 4 and so a
                // shift of 8 - 4 - 4 = 0, which is the low half of the byte.
                const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (monoBits) {
                    rgb = index ? 0xFFFFFF : 0;
                } else if (index < colours && entry == 2) {
                    // An index past the palette's end wraps round by the modulo instead of reading
                    // outside it.
                    const std::uint32_t c = (*palette)[r.u16(paletteAt + index * 2) % palette->size()];
                    rgb = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
                } else if (index < colours) {
                    const std::size_t e = paletteAt + index * 4;
                    rgb = std::uint32_t(r.p[e + 2]) << 16 | std::uint32_t(r.p[e + 1]) << 8 | r.p[e];
                }
            } else if (bits == 24) {
                const std::size_t e = row + std::size_t(x) * 3;
                rgb = std::uint32_t(r.p[e + 2]) << 16 | std::uint32_t(r.p[e + 1]) << 8 | r.p[e];
            } else {
                const std::uint32_t v = bits == 16 ? r.u16(row + std::size_t(x) * 2) : r.u32(row + std::size_t(x) * 4);
                rgb = channel(v, masks[0]) << 16 | channel(v, masks[1]) << 8 | channel(v, masks[2]);
                if (cover == Cover::SourceAlpha && bits == 32) {
                    // Premultiplied as the surface holds it: no colour above the alpha.
                    const std::uint32_t a = v >> 24;
                    const std::uint32_t red = std::min(rgb >> 16, a), green = std::min(rgb >> 8 & 0xFF, a),
                                        blue = std::min(rgb & 0xFF, a);
                    out[x] = a << 24 | red << 16 | green << 8 | blue;
                    continue;
                }
            }
            // A keyed pixel becomes zero in colour and alpha alike. Any other gets full alpha,
            // whatever the fourth byte of 32-bit data holds.
            out[x] = cover == Cover::ColourKey && rgb == keyRgb ? 0 : 0xFF000000u | rgb;
        }
    }
    // Each routine here that writes through pixels() ends with this call, before the raster is
    // drawn or drawn on again.
    surface->changed();
    return surface;
}

// Holds the device state and turns records into canvas calls. A record enters by play(), which
// sets up masking where the clip needs it, and goes on to playRecord(), which reads its fields and
// draws. The drawing helpers map coordinates through point() and keep the box and length of the
// figure, from which its work is charged. Once the allowance is below 0, PlayerRecords plays no
// further record.
class Player {
public:
    // The canvas must draw on this very raster: the raster operations and flood fills read and
    // write its pixels directly between canvas calls. Both have to outlive the player.
    Player(canvas::Canvas& cr, canvas::Raster& raster, const Setup& setup)
        : cr_(cr), raster_(raster), width_(setup.width), height_(setup.height)
    {
        const int width = setup.width, height = setup.height;
        pxPerMmX_ = setup.pxPerMmX;
        pxPerMmY_ = setup.pxPerMmY;
        frameX_ = setup.frameX;
        frameY_ = setup.frameY;
        scaleX_ = setup.scaleX;
        scaleY_ = setup.scaleY;
        // A setup with a window of its own begins in mode 8, the window stretched over the whole
        // picture: an extent of 2000 on a picture 500 wide gives a scale of 0.25.
        if (setup.mappedWindow) {
            state_.mapMode = 8;
            state_.winOrgX = setup.winOrgX, state_.winOrgY = setup.winOrgY;
            state_.winExtX = setup.winExtX, state_.winExtY = setup.winExtY;
            state_.vpExtX = width, state_.vpExtY = height;
        }
        state_.pen.colour = {};
        // White brush and black pen are what a metafile draws with before it selects anything.
        state_.brush.colour = {1, 1, 1};
        // For a picture of 800 by 600 this is 16 * 800 = 12,800 pixels on every side.
        margin_ = kCoordinateSides * std::max(width, height);
        // A pen of this width reaches a full diagonal to each side of its line, so from any point
        // in the picture it already covers everything; a wider one would look the same.
        maxPenWidth_ = 2 * std::hypot(double(width), double(height)) + 2;
        workLeft_ = kWorkPerPixel * double(width) * double(height) + kWorkAllowance;
        // Comes last, since the matrix is built from the scales, the frame and the window set
        // above.
        updateMatrix();
    }

    void play(std::uint32_t type, const Bytes& r);
    void playRecord(std::uint32_t type, const Bytes& r);
    // True once the picture's work allowance is spent: nothing more is drawn.
    bool exhausted() const { return workLeft_ < 0; }
    // The record types left out, by name.
    const std::set<std::string>& skipped() const { return skipped_; }
    void leaveOut(const std::string& what) { skipped_.insert(what); }

private:
    canvas::Canvas& cr_;
    canvas::Raster& raster_;
    const int width_, height_;
    DcState state_;
    // Each entry goes with one cr_.save(); the destructor undoes those that the metafile leaves
    // open.
    std::vector<DcState> saved_;
    // Keyed by the number the file gives. Creating an object at a number in use replaces the one
    // there.
    std::map<std::uint32_t, GdiObject> objects_;
    double pxPerMmX_, pxPerMmY_, frameX_, frameY_, scaleX_, scaleY_;
    double margin_, maxPenWidth_, workLeft_;
    // From logical to output coordinates, as of the last mapping that could be drawn with.
    Matrix toOutput_;
    // While true, the line, curve and shape records only add to the canvas's path and are neither
    // filled nor stroked.
    bool inPath_ = false;
    std::unique_ptr<canvas::SavedPath> path_;   // the path built between BEGINPATH and ENDPATH
    bool widened_ = false;                      // that path stands for its outline with the pen
    // The box of the output points of the figure being built.
    double boxX0_ = 0, boxY0_ = 0, boxX1_ = -1, boxY1_ = -1;
    // Their length, one after another: what a stroke walks along.
    double length_ = 0, lastX_ = 0, lastY_ = 0;
    // The box and length that belong to path_, kept apart because figures drawn after ENDPATH
    // reset the live ones before the path is painted.
    double pathBox_[5] = {0, 0, -1, -1, 0};
    // As a set it names a reason once, even when a thousand records share it, and in sorted order.
    std::set<std::string> skipped_;

    void skip(std::uint32_t type, const std::string& why = "")
    {
        skipped_.insert(std::string(recordName(type)) + " records" + why);
    }

    // Work of drawing: every point costs a little, every pixel a fill or
    // stroke may touch costs one.
    void spend(double units) { workLeft_ -= units; }
    // An x1 below x0 marks the box as empty: point() then starts it afresh, and spendBox() and
    // figureBox() treat it as nothing.
    void resetBox() { boxX0_ = boxY0_ = 0, boxX1_ = boxY1_ = -1, length_ = 0; }
    void spendBox(double grow)
    {
        if (boxX1_ < boxX0_)
            return;
        // The dirty box takes the figure's full extent, also where it leaves the picture;
        // endMasked() clamps it.
        dirtyX0_ = std::min(dirtyX0_, boxX0_ - grow), dirtyY0_ = std::min(dirtyY0_, boxY0_ - grow);
        dirtyX1_ = std::max(dirtyX1_, boxX1_ + grow), dirtyY1_ = std::max(dirtyY1_, boxY1_ + grow);
        // Only the part inside the picture is charged, so a figure wholly outside costs no more
        // than its points.
        const double x0 = std::max(0.0, boxX0_ - grow), y0 = std::max(0.0, boxY0_ - grow);
        const double x1 = std::min(double(width_), boxX1_ + grow), y1 = std::min(double(height_), boxY1_ + grow);
        if (x1 > x0 && y1 > y0)
            spend((x1 - x0 + 1) * (y1 - y0 + 1));
    }

    // Negative when the mapping mirrors, as the millimetre and inch modes do with their upward y
    // axis.
    double det() const { return toOutput_.xx * toOutput_.yy - toOutput_.xy * toOutput_.yx; }
    // The square root of the area's scale, one factor for lengths under an uneven mapping: scales
    // of 4 and 1 give 2. Pen widths and text sizes use it.
    double linearScale() const { return std::sqrt(std::fabs(det())); }

    // Needed after each change of mapping mode, extents, origins or world transform, since point()
    // reads only the finished matrix.
    void updateMatrix()
    {
        const DcState& s = state_;
        double sx = 1, sy = 1;
        switch (s.mapMode) {
        // In modes 2 to 6 y grows upward, hence the negative vertical scale.
        case 2: sx = 0.1 * pxPerMmX_, sy = -0.1 * pxPerMmY_; break;       // 0.1 mm
        case 3: sx = 0.01 * pxPerMmX_, sy = -0.01 * pxPerMmY_; break;     // 0.01 mm
        case 4: sx = 0.254 * pxPerMmX_, sy = -0.254 * pxPerMmY_; break;   // 0.01 inch
        case 5: sx = 0.0254 * pxPerMmX_, sy = -0.0254 * pxPerMmY_; break; // 0.001 inch
        // Mode 6 counts in twips, 1440 to the inch.
        case 6: sx = 25.4 / 1440 * pxPerMmX_, sy = -25.4 / 1440 * pxPerMmY_; break;
        case 7:
        case 8:
            // An extent of 0 would divide by zero, so the axis takes scale 1 instead.
            sx = s.winExtX ? s.vpExtX / s.winExtX : 1;
            sy = s.winExtY ? s.vpExtY / s.winExtY : 1;
            if (s.mapMode == 7) {
                // The isotropic mode gives both axes the smaller scale but leaves each its
                // direction: 2 and -0.5 become 0.5 and -0.5.
                const double m = std::min(std::fabs(sx), std::fabs(sy));
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
            break;
        default: break;
        }
        // device = (page - window origin) * scale + viewport origin
        const Matrix page{sx, 0, 0, sy, s.vpOrgX - s.winOrgX * sx, s.vpOrgY - s.winOrgY * sy};
        // The transform applied first stands on the left: world, then page, then the shift and
        // scale from the reference device to the picture. Another order would scale the offsets
        // wrongly.
        const Matrix combined = canvas::multiply(canvas::multiply(s.world, page), deviceToOutput());
        // A mapping that cannot be drawn with keeps the last one that could.
        if (usableMatrix(combined))
            toOutput_ = combined;
    }
    // Takes the frame's top left corner on the reference device to (0, 0): with frameX_ 50 and
    // scaleX_ 2, device x 60 becomes 120 - 100 = 20.
    Matrix deviceToOutput() const { return Matrix{scaleX_, 0, 0, scaleY_, -frameX_ * scaleX_, -frameY_ * scaleY_}; }

    // Logical to output coordinates, kept finite and within a margin of the
    // picture, which the canvas takes without error or undue work.
    void point(double x, double y, double& ox, double& oy)
    {
        // Besides mapping, this grows the figure's box, its length and the dirty box and charges
        // 16 units. A call therefore counts as a drawn point even where the caller only wants the
        // coordinates.
        ox = x;
        oy = y;
        canvas::transformPoint(toOutput_, ox, oy);
        // Infinity and NaN are caught before the clamp, because clamping a NaN leaves it NaN.
        ox = std::isfinite(ox) ? std::clamp(ox, -margin_, width_ + margin_) : 0;
        oy = std::isfinite(oy) ? std::clamp(oy, -margin_, height_ + margin_) : 0;
        dirtyX0_ = std::min(dirtyX0_, ox), dirtyY0_ = std::min(dirtyY0_, oy);
        dirtyX1_ = std::max(dirtyX1_, ox), dirtyY1_ = std::max(dirtyY1_, oy);
        // The first point sets the box to itself and adds no length, as lastX_ and lastY_ still
        // belong to the figure before.
        if (boxX1_ < boxX0_) {
            boxX0_ = boxX1_ = ox;
            boxY0_ = boxY1_ = oy;
        } else {
            // Adds the straight distance from the point before. Along a curve this follows the
            // control points, which is never shorter than the curve itself.
            length_ += std::hypot(ox - lastX_, oy - lastY_);
            boxX0_ = std::min(boxX0_, ox), boxX1_ = std::max(boxX1_, ox);
            boxY0_ = std::min(boxY0_, oy), boxY1_ = std::max(boxY1_, oy);
        }
        lastX_ = ox, lastY_ = oy;
        spend(16);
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
        // The points are mapped in drawing order, since the length is measured from each one to
        // the next.
        point(x1, y1, a, b);
        point(x2, y2, c, d);
        point(x3, y3, e, f);
        cr_.curveTo(a, b, c, d, e, f);
    }
    // A figure that goes on from the current position; inside a path it
    // continues the figure already begun there.
    void fromCurrentPoint()
    {
        // Outside a path begin() has just emptied the canvas's path, so the move is needed there.
        // Inside one, a move would break the figure in two and leave nothing for a close to join
        // up.
        if (!inPath_ || !cr_.hasCurrentPoint())
            moveTo(state_.curX, state_.curY);
    }
    // Before a figure: outside a path each primitive draws on its own.
    void begin()
    {
        // Inside a path the box and length go on growing over all its figures, so that the
        // finished path is charged as a whole when it is painted.
        if (!inPath_) {
            cr_.newPath();
            resetBox();
        }
    }
    void setSource(const Colour& c) { cr_.setColour(c.r, c.g, c.b); }
    // A colour value, PALETTEINDEX ones through the palette selected.
    Colour colour(std::uint32_t ref) const
    {
        // A top byte of 1 marks an index in the low 16 bits: 0x01000003 is entry 3 of the palette.
        // An index past the end takes entry 0, and an empty palette gives black.
        if ((ref >> 24) == 1) {
            const std::vector<std::uint32_t>& palette = state_.palette ? *state_.palette : defaultPalette();
            const std::uint32_t index = ref & 0xFFFF;
            return colourOf(palette.empty() ? 0 : palette[index < palette.size() ? index : 0]);
        }
        return colourOf(ref);
    }
    const std::vector<std::uint32_t>& selectedPalette() const
    {
        return state_.palette ? *state_.palette : defaultPalette();
    }

    // ---- Raster operations over the picture's own pixels -----------------

    // A rectangle of output pixels, x0 and y0 inside, x1 and y1 past it.
    struct Box {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // An inverted box counts as empty, so area() does not turn a negative width into a huge
        // size.
        bool empty() const { return x1 <= x0 || y1 <= y0; }
        std::size_t area() const { return empty() ? 0 : std::size_t(x1 - x0) * std::size_t(y1 - y0); }
    };
    // Rounds outward, so a pixel touched in part is inside: 2.3 to 5.1 becomes 2 to 6, with 6
    // already outside. The clamp comes before the conversion to int, which has no defined result
    // for values out of range.
    Box clampBox(double x0, double y0, double x1, double y1) const
    {
        Box b;
        b.x0 = int(std::clamp(std::floor(x0), 0.0, double(width_)));
        b.y0 = int(std::clamp(std::floor(y0), 0.0, double(height_)));
        b.x1 = int(std::clamp(std::ceil(x1), 0.0, double(width_)));
        b.y1 = int(std::clamp(std::ceil(y1), 0.0, double(height_)));
        return b;
    }
    // The box of the figure's points, grown on every side.
    Box figureBox(double grow) const
    {
        if (boxX1_ < boxX0_)
            return {};
        return clampBox(boxX0_ - grow, boxY0_ - grow, boxX1_ + grow, boxY1_ + grow);
    }
    Box wholeBox() const { return Box{0, 0, width_, height_}; }
    std::uint32_t* pixelRow(int y) const
    {
        // The stride counts bytes, so the step down is made on the byte pointer before the cast to
        // pixels.
        return reinterpret_cast<std::uint32_t*>(raster_.pixels() + std::size_t(y) * std::size_t(raster_.stride()));
    }
    // Copies the box row by row without gaps. putBack(), coverage() and combine() walk in the same
    // order, so one running index serves for the box and all its copies.
    std::vector<std::uint32_t> snapshot(const Box& b) const
    {
        std::vector<std::uint32_t> out;
        out.reserve(b.area());
        for (int y = b.y0; y < b.y1; ++y)
            out.insert(out.end(), pixelRow(y) + b.x0, pixelRow(y) + b.x1);
        return out;
    }
    // The pixels must come from a snapshot of this same box, as no size is checked.
    void putBack(const Box& b, const std::vector<std::uint32_t>& pixels)
    {
        std::size_t i = 0;
        for (int y = b.y0; y < b.y1; ++y, i += std::size_t(b.x1 - b.x0))
            std::copy(pixels.begin() + std::ptrdiff_t(i), pixels.begin() + std::ptrdiff_t(i) + (b.x1 - b.x0),
                      pixelRow(y) + b.x0);
        raster_.changed();
    }
    // In the picture's pixels c = 0 is blue, 1 green and 2 red.
    static int channel(std::uint32_t v, int c) { return int(v >> (8 * c) & 0xFF); }

    // How much of each pixel of the box paint covers, clip included (0 to
    // 255): painted once in white and once in black over what is there,
    // which is then put back.
    std::vector<std::uint8_t> coverage(const Box& b, const std::vector<std::uint32_t>& under,
                                       const std::function<void(const Colour*)>& paint)
    {
        // paint runs twice here and may run again for the operands, so it has to build its path
        // afresh each time. The picture is put back between the runs, since the second must start
        // from the same pixels as the first.
        const Colour white{1, 1, 1}, black{0, 0, 0};
        paint(&white);
        const std::vector<std::uint32_t> w = snapshot(b);
        putBack(b, under);
        paint(&black);
        const std::vector<std::uint32_t> k = snapshot(b);
        putBack(b, under);
        std::vector<std::uint8_t> cover(under.size());
        for (std::size_t i = 0; i < under.size(); ++i) {
            // The channel furthest from the paint tells most.
            int best = -1, value = 0;
            // Say a channel holds 100 and the paint covers half. White leaves about 177, giving
            // (177 - 100) * 255 / 155 = 126; black leaves 50, giving (100 - 50) * 255 / 100 = 127.
            // The larger distance counts because rounding then weighs least.
            for (int c = 0; c < 3; ++c) {
                const int d = channel(under[i], c);
                // With d = 255 white paint shows nothing and best becomes 0 without a division;
                // the black run then takes over.
                if (255 - d > best)
                    best = 255 - d, value = best ? (channel(w[i], c) - d) * 255 / best : 0;
                if (d > best)
                    best = d, value = (d - channel(k[i], c)) * 255 / d;
            }
            cover[i] = std::uint8_t(std::clamp(value, 0, 255));
        }
        return cover;
    }
    // What paint puts where it covers fully (and, where it covers in part,
    // what it mixes in), the box then put back.
    std::vector<std::uint32_t> painted(const Box& b, const std::vector<std::uint32_t>& under,
                                       const std::vector<std::uint8_t>& cover, const std::function<void()>& paint)
    {
        paint();
        std::vector<std::uint32_t> a = snapshot(b);
        putBack(b, under);
        for (std::size_t i = 0; i < a.size(); ++i) {
            const int c = cover[i];
            // Full cover already shows the paint itself, and pixels without cover are passed over
            // by combine().
            if (c == 255 || c == 0)
                continue;
            std::uint32_t v = 0;
            for (int k = 0; k < 3; ++k) {
                // Solves the blend for the paint: with 100 underneath, cover 51 and 120 as the
                // result, (120 * 255 - 100 * 204) / 51 = 200. Rounding can push the quotient a
                // little out of range, hence the clamp.
                const int mixed = (channel(a[i], k) * 255 - channel(under[i], k) * (255 - c)) / c;
                v |= std::uint32_t(std::clamp(mixed, 0, 255)) << (8 * k);
            }
            a[i] = v;
        }
        return a;
    }
    // A ternary raster operation of the pattern, source and destination
    // bits (the truth table of the operation code's second byte).
    static std::uint32_t ternary(std::uint8_t table, std::uint32_t p, std::uint32_t s, std::uint32_t d)
    {
        // Bit i of the table is the result where the pattern bit is i & 4, the source bit i & 2
        // and the destination bit i & 1, worked out for all 24 colour bits at once. Table 0xCC has
        // bits 2, 3, 6 and 7, those with the source bit on, and so gives the source.
        std::uint32_t out = 0;
        for (int i = 0; i < 8; ++i)
            if (table >> i & 1)
                out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        return out & 0xFFFFFF;
    }
    // The ternary table of a binary raster operation (R2_*): the pen as
    // the pattern, no source.
    static std::uint8_t binaryAsTernary(int rop2)
    {
        // The codes count from 1, and the bits of code - 1 are indexed by pen * 2 + destination.
        // Code 13 gives 12, binary 1100, set where the pen bit is on; spread over eight rows this
        // is 0xF0, the pattern alone.
        const int t = (rop2 - 1) & 15;
        std::uint8_t table = 0;
        for (int i = 0; i < 8; ++i)
            if (t >> ((i >> 2 & 1) << 1 | (i & 1)) & 1)
                table = std::uint8_t(table | 1 << i);
        return table;
    }
    static std::uint32_t rgbOf(const Colour& c)
    {
        // Gives 0x00RRGGBB, the order of the picture's pixels and the reverse of a colour
        // reference.
        auto byte = [](double v) { return std::uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
        return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
    }

    // Draws shape over the box with the raster operation: shape(colour)
    // paints the figure in that colour, shape(nullptr) in its own paint
    // (the pattern, when no pattern colour is given); source, when given,
    // paints the source bitmap over the figure.  With a mask, the mask's
    // black pixels take the background table.
    struct Operation {
        // The defaults copy the source (0xCC) and, under a mask's black pixels, keep what is there
        // (0xAA).
        std::uint8_t table = 0xCC;
        // Only borrowed: the colour has to live until combine() returns.
        const Colour* pattern = nullptr;
        std::function<void()> source;
        std::function<void()> mask;
        std::uint8_t background = 0xAA;
    };
    void combine(const Box& b, const std::function<void(const Colour*)>& shape, const Operation& op)
    {
        if (b.empty())
            return;
        // Charged at eight units a pixel, since the box is copied, painted and put back several
        // times over.
        spend(8 * double(b.area()));
        const std::vector<std::uint32_t> under = snapshot(b);
        const std::vector<std::uint8_t> cover = coverage(b, under, shape);
        std::uint8_t all = op.table;
        if (op.mask)
            all |= op.background;
        // Whether the operation's result depends on the operand of that bit.
        const auto uses = [&](int bit) {
            // Flips the operand's bit in each row of the table and looks for a changed result.
            // Table 0xF0 is the same with bit 2 on or off, so its source is not painted at all,
            // which saves a pass over the box.
            for (int i = 0; i < 8; ++i)
                if (((op.table >> i) & 1) != ((op.table >> (i ^ bit)) & 1) ||
                    (op.mask && ((op.background >> i) & 1) != ((op.background >> (i ^ bit)) & 1)))
                    return true;
            return false;
        };
        (void)all;
        std::vector<std::uint32_t> source, pattern, mask;
        // Each operand is painted on the original picture and taken off again, so that the copy in
        // under stays the destination of the operation.
        if (op.source && uses(2))
            source = painted(b, under, cover, op.source);
        if (!op.pattern && uses(4))
            pattern = painted(b, under, cover, [&] { shape(nullptr); });
        if (op.mask)
            mask = painted(b, under, cover, op.mask);
        const std::uint32_t p = op.pattern ? rgbOf(*op.pattern) : 0;
        std::size_t i = 0;
        for (int y = b.y0; y < b.y1; ++y) {
            std::uint32_t* row = pixelRow(y);
            for (int x = b.x0; x < b.x1; ++x, ++i) {
                const int c = cover[i];
                if (c == 0)
                    continue;
                const std::uint32_t d = under[i] & 0xFFFFFF;
                // A mask pixel counts as black when its three channels add up to less than 384 = 3
                // * 128, so one blended by scaling falls to one side or the other.
                const bool back =
                    !mask.empty() && ((mask[i] >> 16 & 0xFF) + (mask[i] >> 8 & 0xFF) + (mask[i] & 0xFF)) < 384;
                const std::uint32_t v = ternary(back ? op.background : op.table, pattern.empty() ? p : pattern[i],
                                                source.empty() ? 0 : source[i], d);
                std::uint32_t out = 0xFF000000u;
                // Mixes the result with the old pixel by the coverage, which keeps the figure's
                // edges smooth; the 127 makes the division by 255 round to the nearest value.
                for (int k = 0; k < 3; ++k)
                    out |= std::uint32_t((channel(v, k) * c + channel(d, k) * (255 - c) + 127) / 255) << (8 * k);
                row[x] = out;
            }
        }
        raster_.changed();
    }
    // The figure of the current path filled or stroked with the binary
    // raster operation of the device state; the path is used up.
    void combinePath(bool stroked, const std::function<void()>& ownPaint, const Colour* colour)
    {
        // The path leaves the canvas because combine() paints the shape up to three times, twice
        // for the coverage and once for its own paint, and each pass lays it down anew.
        const std::unique_ptr<canvas::SavedPath> path = cr_.takePath();
        // A stroke reaches beyond the figure's points by its width, so the box grows with it; two
        // pixels more hold the soft edge.
        const Box b = figureBox(stroked ? penWidth() + 2 : 2);
        Operation op;
        op.table = binaryAsTernary(state_.rop2);
        op.pattern = colour;
        combine(
            b,
            [&](const Colour* c) {
                cr_.newPath();
                cr_.appendPath(*path);
                if (c)
                    setSource(*c);
                else
                    ownPaint();
                if (stroked)
                    cr_.stroke();
                else
                    cr_.fill(false);
            },
            op);
    }

    // ---- Clips the canvas cannot hold -------------------------------------

    // The coverage of a path on a picture of its own, unclipped.
    std::shared_ptr<Mask> pathMask(const canvas::SavedPath& path, canvas::FillRule rule)
    {
        // Painted white on a black picture of the same size, so that any one channel of a pixel is
        // its coverage. Without memory for that picture the mask stays 0 and the region counts as
        // empty.
        auto mask = std::make_shared<Mask>(std::size_t(width_) * std::size_t(height_), 0);
        const Surface scratch = canvas::Raster::create(width_, height_);
        if (!scratch)
            return mask;
        {
            // The canvas goes out of scope with this block, before the scratch pixels are read.
            canvas::Canvas c(*scratch);
            c.setColour(0, 0, 0);
            c.paint();
            c.newPath();
            c.appendPath(path);
            c.setFillRule(rule);
            c.setColour(1, 1, 1);
            c.fill(false);
        }
        for (int y = 0; y < height_; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(scratch->pixels() +
                                                                     std::size_t(y) * std::size_t(scratch->stride()));
            for (int x = 0; x < width_; ++x)
                (*mask)[std::size_t(y) * std::size_t(width_) + std::size_t(x)] = std::uint8_t(row[x] & 0xFF);
        }
        spend(4 * double(width_) * double(height_));
        return mask;
    }
    // The clip in force, as a coverage of the whole picture.
    std::shared_ptr<Mask> currentClip()
    {
        // Paints the whole picture through the canvas's clip and measures what arrives; coverage()
        // puts the picture back. The mask is then multiplied in: 128 under 128 gives 128 * 128 /
        // 255 = 64.
        const Box b = wholeBox();
        const std::vector<std::uint32_t> under = snapshot(b);
        auto mask = std::make_shared<Mask>(coverage(b, under, [&](const Colour* c) {
            setSource(*c);
            cr_.paint();
        }));
        if (state_.clipMask)
            for (std::size_t i = 0; i < mask->size(); ++i)
                (*mask)[i] = std::uint8_t((*mask)[i] * (*state_.clipMask)[i] / 255);
        spend(4 * double(width_) * double(height_));
        return mask;
    }
    // Combines the clip with the region of the path (RGN_AND 1, RGN_OR 2,
    // RGN_XOR 3, RGN_DIFF 4, RGN_COPY 5).
    void combineClip(const canvas::SavedPath& path, canvas::FillRule rule, std::uint32_t mode)
    {
        // Modes outside 1 to 5 change nothing, neither here nor below.
        if (mode >= 1 && mode <= 5)
            state_.clipped = true;
        // The canvas can narrow its clip or drop it altogether, which is enough for an
        // intersection and a replacement. Both leave clipMask in force beside the canvas's clip.
        if (mode == 1 || mode == 5) {
            if (mode == 5) {
                cr_.resetClip();
                // A replaced clip starts from the meta region and not from the whole picture, as
                // no clip may reach outside it.
                state_.clipMask = state_.metaMask;
            }
            cr_.newPath();
            cr_.appendPath(path);
            cr_.setFillRule(rule);
            cr_.clip();
            return;
        }
        if (mode < 2 || mode > 4)
            return;
        // The old clip is measured before the canvas's clip is reset below; afterwards there would
        // be nothing left to measure.
        const std::shared_ptr<Mask> clip = currentClip();
        const std::shared_ptr<Mask> region = pathMask(path, rule);
        for (std::size_t i = 0; i < clip->size(); ++i) {
            const int a = (*clip)[i], b = (*region)[i];
            // Coverages combine as shares of 255. With a = b = 128, the product is 64: the union
            // gives 256 - 64 = 192, exclusive or 256 - 128 = 128, and the difference 128 * 127 /
            // 255 = 63.
            const int v = mode == 2 ? a + b - a * b / 255 : mode == 3 ? a + b - 2 * (a * b / 255) : a * (255 - b) / 255;
            (*clip)[i] = std::uint8_t(std::clamp(v, 0, 255));
        }
        // A union or exclusive or can add area outside the meta region, so the result is cut to it
        // again.
        if (state_.metaMask)
            for (std::size_t i = 0; i < clip->size(); ++i)
                (*clip)[i] = std::uint8_t((*clip)[i] * (*state_.metaMask)[i] / 255);
        // The mask now holds the whole clip. Left in place, the canvas's clip would cut a union
        // back to the old area.
        cr_.resetClip();
        state_.clipMask = clip;
    }
    // SETMETARGN: the clip becomes the meta region, and the clip the whole
    // of it.
    void setMetaRegion()
    {
        const std::shared_ptr<Mask> clip = currentClip();
        cr_.resetClip();
        // Both pointers share one mask. A mask is not edited once it is in the state, only
        // replaced, so a later change of the clip leaves the meta region alone.
        state_.metaMask = clip;
        state_.clipMask = clip;
        state_.clipped = true;
    }
    // A record drawn while a mask clips is blended into the picture
    // through it, over the box it may have touched.  The picture as it
    // stood before the record is kept from one such record to the next.
    std::vector<std::uint32_t> masked_;
    // Starts inverted, so the first point or box sets all four sides.
    double dirtyX0_ = 1e300, dirtyY0_ = 1e300, dirtyX1_ = -1e300, dirtyY1_ = -1e300;
    // Set by floodFill(), which writes pixels away from any point that was mapped.
    bool dirtyEverywhere_ = false;
    void beginMasked()
    {
        // An empty copy means there is none that is current: play() clears it when a record paints
        // unmasked. In a run of masked records the whole picture is copied once, and endMasked()
        // then keeps the copy up to date.
        if (masked_.size() != std::size_t(width_) * std::size_t(height_)) {
            masked_ = snapshot(wholeBox());
            spend(double(width_) * double(height_) / 8);
        }
        dirtyX0_ = dirtyY0_ = 1e300, dirtyX1_ = dirtyY1_ = -1e300;
        dirtyEverywhere_ = false;
    }
    void endMasked()
    {
        // Needs a mask in the state, which play() tests before the call.
        const Mask& m = *state_.clipMask;
        // The pen may reach beyond the points by its width. A box too small would leave paint
        // outside the clip standing.
        const double grow = penWidth() + 4;
        const Box b = dirtyEverywhere_ ? wholeBox()
                                       : clampBox(dirtyX0_ - grow, dirtyY0_ - grow, dirtyX1_ + grow, dirtyY1_ + grow);
        spend(double(b.area()));
        for (int y = b.y0; y < b.y1; ++y) {
            std::uint32_t* row = pixelRow(y);
            for (int x = b.x0; x < b.x1; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(width_) + std::size_t(x);
                const int c = m[i];
                // 255 keeps the new pixel. Less mixes the old one back in: with 0 before, 200
                // after and a mask of 128, (200 * 128 + 127) / 255 = 100.
                if (c != 255) {
                    const std::uint32_t before = masked_[i], after = row[x];
                    std::uint32_t out = 0xFF000000u;
                    for (int k = 0; k < 3; ++k)
                        out |= std::uint32_t((channel(after, k) * c + channel(before, k) * (255 - c) + 127) / 255)
                               << (8 * k);
                    row[x] = out;
                }
                // The copy takes the pixel as it now stands, so that the next masked record starts
                // from this result.
                masked_[i] = row[x];
            }
        }
        raster_.changed();
    }

    // ---- Paints -------------------------------------------------------------

    // The tile shifted to the brush origin; a monochrome one in the text
    // and background colours.
    std::shared_ptr<canvas::Raster> atBrushOrigin(const std::shared_ptr<canvas::Raster>& tile, const Brush& b)
    {
        const int w = tile->width(), h = tile->height();
        if (w <= 0 || h <= 0)
            return tile;
        // The second fmod brings a negative origin into the tile: for -3 and a width of 8 the
        // first gives -3, and -3 + 8 = 5 remains.
        const int ox = int(std::fmod(std::fmod(state_.brushOrgX, w) + w, w));
        const int oy = int(std::fmod(std::fmod(state_.brushOrgY, h) + h, h));
        // With nothing to shift and no colours to put in, the shared tile itself serves and no
        // copy is made.
        if (ox == 0 && oy == 0 && !b.mono)
            return tile;
        std::shared_ptr<canvas::Raster> out(canvas::Raster::create(w, h, true));
        if (!out)
            return tile;
        const std::uint32_t ink = 0xFF000000u | rgbOf(state_.textColour), ground = 0xFF000000u | rgbOf(state_.bkColour);
        for (int y = 0; y < h; ++y) {
            const auto* from = reinterpret_cast<const std::uint32_t*>(tile->pixels() + std::size_t((y - oy + h) % h) *
                                                                                         std::size_t(tile->stride()));
            auto* to = reinterpret_cast<std::uint32_t*>(out->pixels() + std::size_t(y) * std::size_t(out->stride()));
            for (int x = 0; x < w; ++x) {
                // The pixel comes from as far left as the tile is shifted right. Adding the width
                // first keeps the operand of the modulo from going negative.
                const std::uint32_t v = from[(x - ox + w) % w];
                // Done at painting time because the text and background colours may have changed
                // since the brush was made. Only pure black takes the text colour.
                to[x] = b.mono ? ((v & 0xFFFFFF) == 0 ? ink : ground) : v;
            }
        }
        out->changed();
        spend(double(w) * double(h));
        return out;
    }
    // The brush as the paint of what follows.
    void setBrushPaint(const Brush& b)
    {
        // A tile that cannot be made leaves the brush's plain colour as the paint. A hatch is
        // built anew for each use, since it depends on the background colour and mode of the
        // moment.
        std::shared_ptr<canvas::Raster> tile;
        if (b.style == 3 && b.pattern)
            tile = b.pattern;
        else if (b.style == 2)
            tile = hatchTile(b);
        if (tile)
            tile = atBrushOrigin(tile, b);
        if (tile)
            cr_.setPattern(*tile);
        else
            setSource(b.colour);
    }
    // True when one colour describes the paint, so that combine() can take it as the pattern
    // without painting it. A hatched or null brush gives false.
    static bool solidBrush(const Brush& b) { return b.style == 0 || (b.style == 3 && !b.pattern); }

    // An 8 x 8 tile of the hatch in the brush's colour, over the background
    // colour when the background mode is opaque.
    std::shared_ptr<canvas::Raster> hatchTile(const Brush& b)
    {
        std::shared_ptr<canvas::Raster> tile(canvas::Raster::create(8, 8, true));
        if (!tile)
            return nullptr;
        auto argb = [](const Colour& c) {
            return 0xFF000000u | std::uint32_t(std::lround(c.r * 255)) << 16 |
                   std::uint32_t(std::lround(c.g * 255)) << 8 | std::uint32_t(std::lround(c.b * 255));
        };
        // A ground of 0 is fully transparent, so in the transparent mode what lies under the gaps
        // still shows.
        const std::uint32_t ink = argb(b.colour), ground = state_.bkMode == 2 ? argb(state_.bkColour) : 0;
        unsigned char* pixels = tile->pixels();
        for (int y = 0; y < 8; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(pixels + std::size_t(y) * std::size_t(tile->stride()));
            for (int x = 0; x < 8; ++x) {
                // Row 4, column 4 and the two diagonals meet their like in the neighbouring tiles,
                // which makes unbroken lines. Hatch 4 joins the first two, and 5 or more both
                // diagonals.
                const bool h = y == 4, v = x == 4, f = x == y, d = x == 7 - y;
                const bool on = b.hatch == 0 ? h : b.hatch == 1 ? v : b.hatch == 2 ? f : b.hatch == 3 ? d
                                : b.hatch == 4 ? h || v : f || d;
                row[x] = on ? ink : ground;
            }
        }
        tile->changed();
        return tile;
    }

    // With preserve the path stays on the canvas, so that the outline can follow from the same
    // path.
    void fill(bool preserve)
    {
        const Brush& b = state_.brush;
        if (b.style == 1 || state_.rop2 == 11) {   // a null brush, or R2_NOP
            // Nothing is painted, but the path is still used up as a real fill would do, so it
            // does not run into what comes next.
            if (!preserve)
                cr_.newPath();
            return;
        }
        cr_.setFillRule(fillRule(state_.polyFillMode));
        spendBox(1);
        if (state_.rop2 != 13) {   // anything but R2_COPYPEN
            std::unique_ptr<canvas::SavedPath> kept;
            if (preserve) {
                // combinePath() takes the path away. For preserve it is therefore taken, put back
                // at once as a copy to be used up, and appended once more afterwards.
                kept = cr_.takePath();
                cr_.appendPath(*kept);
            }
            combinePath(false, [&] { setBrushPaint(b); }, solidBrush(b) ? &b.colour : nullptr);
            if (kept)
                cr_.appendPath(*kept);
            return;
        }
        // The plain copy needs no reading of the picture, so it is drawn by the canvas directly.
        setBrushPaint(b);
        cr_.fill(preserve);
    }
    // The pen's width on the output, held to what can show in the picture.
    double penWidth() const
    {
        const Pen& p = state_.pen;
        // At least one pixel wide, so that a fine line does not fade: width 3 at a scale of 0.1 is
        // drawn as 1 and not as 0.3.
        return p.width > 0 ? std::clamp(p.width * linearScale(), 1.0, maxPenWidth_) : 1.0;
    }
    // Sets everything the canvas needs for a stroke except the paint, from the selected pen. It
    // has to run after the mapping is final, since the width is in output pixels.
    void setPenGeometry()
    {
        const Pen& p = state_.pen;
        const int style = p.style & 0xF;
        const double width = penWidth();
        cr_.setLineWidth(width);
        // Bits 8 to 11 of the style hold the end cap and bits 12 to 15 the join; 0 in either means
        // round.
        const int cap = p.style & 0xF00, join = p.style & 0xF000;
        cr_.setLineCap(cap == 0x100 ? canvas::LineCap::Square : cap == 0x200 ? canvas::LineCap::Butt
                                                                             : canvas::LineCap::Round);
        cr_.setLineJoin(join == 0x1000 ? canvas::LineJoin::Bevel : join == 0x2000 ? canvas::LineJoin::Miter
                                                                                  : canvas::LineJoin::Round);
        cr_.setMiterLimit(state_.miterLimit);
        const double dash = 3 * width, dot = width, gap = width;
        // Indexed by styles 1 to 4: dash, dot, dash dot and dash dot dot. The lengths follow the
        // width, so a pen 2 wide has dashes of 6 and gaps of 2.
        const double dashes[][6] = {{}, {dash, gap}, {dot, gap}, {dash, gap, dot, gap}, {dash, gap, dot, gap, dot, gap}};
        const int counts[] = {0, 2, 2, 4, 6};
        if (style == 7 && !p.dashes.empty()) {
            // PS_USERSTYLE: lengths in logical units for a geometric pen, in
            // pixels for a cosmetic one.
            std::vector<double> lengths;
            const double unit = (p.style & 0x10000) ? linearScale() : 1;
            double total = 0;
            for (double v : p.dashes) {
                // Lengths are held between 0 and twice the widest pen, so that a wild value from
                // the file cannot reach the canvas.
                lengths.push_back(std::clamp(v * unit, 0.0, 2 * maxPenWidth_));
                total += lengths.back();
            }
            if (lengths.size() % 2)   // an odd list repeats with dashes and gaps swapped
                lengths.insert(lengths.end(), lengths.begin(), lengths.end());
            // Dashes finer than a tenth of a pixel show as a solid line.
            if (total >= 0.1 * double(p.dashes.size()))
                cr_.setDash(lengths.data(), int(lengths.size()));
            else
                cr_.setDash(nullptr, 0);
        } else if (style == 8) {
            const double alternate[2] = {1, 1};   // PS_ALTERNATE: every other pixel
            // Round or square ends would reach into the one-pixel gaps and close them.
            cr_.setLineCap(canvas::LineCap::Butt);
            cr_.setDash(alternate, 2);
        } else {
            // A solid style clears the dashes explicitly, so that none are left over from the
            // stroke before.
            cr_.setDash(style >= 1 && style <= 4 ? dashes[style] : nullptr, style >= 1 && style <= 4 ? counts[style] : 0);
        }
    }
    void stroke()
    {
        const Pen& p = state_.pen;
        if ((p.style & 0xF) == 5 || state_.rop2 == 11) {   // PS_NULL, or R2_NOP
            // A pen that draws nothing still uses up the path, as a stroke would.
            cr_.newPath();
            return;
        }
        setPenGeometry();
        spendBox(penWidth());
        // Each dash is a piece of its own.
        const int style = p.style & 0xF;
        const bool dashed = (style >= 1 && style <= 4) || style == 7 || style == 8;
        // A dashed line costs more because it falls into many pieces: at width 1 the length counts
        // 1 + 8 = 9 times, at width 8 twice.
        spend(length_ * (dashed ? 1 + 8 / penWidth() : 1));
        // The pen's brush decides only for a hatch or a pattern; plain pens keep their colour in
        // the pen itself.
        const bool solid = p.brush.style != 2 && p.brush.style != 3;
        if (state_.rop2 != 13) {
            combinePath(true, [&] { setBrushPaint(p.brush); }, solid ? &p.colour : nullptr);
            return;
        }
        if (solid)
            setSource(p.colour);
        else
            setBrushPaint(p.brush);
        cr_.stroke();
    }
    // A widened path: the area the pen would cover, painted with the brush.
    void fillWidened()
    {
        const Brush& b = state_.brush;
        if (b.style == 1 || (state_.pen.style & 0xF) == 5) {
            cr_.newPath();
            return;
        }
        // The outline is not computed: a stroke with the pen's geometry, in the brush's colour,
        // covers its area. The dashes are cleared so that the area is whole.
        setPenGeometry();
        cr_.setDash(nullptr, 0);
        setSource(b.colour);
        spendBox(penWidth());
        cr_.stroke();
    }
    // A closed figure outside a path is filled and outlined.
    void fillAndStroke()
    {
        // Inside a path the figure is only gathered, and FILLPATH or STROKEPATH paints it later.
        // Outside, the fill comes first so that the outline lies over its edge.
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
        // This is 4 / 3 * (sqrt(2) - 1), the control distance with which one Bézier curve follows
        // a quarter circle closely. Sides given in reverse only make rx or ry negative, which
        // traces the same ellipse.
        const double k = 0.5522847498;
        moveTo(cx + rx, cy);
        curveTo(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
        curveTo(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
        curveTo(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
        curveTo(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
        cr_.closePath();
    }

    // An elliptical arc about (cx, cy) with radii rx and ry, from the angle a0
    // (of the ellipse's parametric form, in logical space) on by sweep
    // radians; joined to the figure by a line, or begun with a move.
    void arcPath(double cx, double cy, double rx, double ry, double a0, double sweep, bool join)
    {
        // Cuts the sweep into pieces of at most a quarter turn: 200 degrees need 3. The small term
        // keeps an exact quarter from becoming two pieces by rounding, and 8 pieces are two full
        // turns, which no ANGLEARC exceeds.
        const int parts = std::clamp(int(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)), 1, 8);
        // The control distance for one piece. A quarter turn gives 4 / 3 * tan(22.5 degrees) =
        // 0.5523, the constant that ellipse() uses.
        const double step = sweep / parts, k = 4.0 / 3.0 * std::tan(step / 4);
        const double x0 = cx + rx * std::cos(a0), y0 = cy + ry * std::sin(a0);
        if (join)
            lineTo(x0, y0);
        else
            moveTo(x0, y0);
        for (int i = 0; i < parts; ++i) {
            const double a = a0 + i * step, b = a + step;
            const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
            // The control points lie on the tangents at both ends, where (-sin, cos) is the
            // direction of travel. A negative sweep makes k negative as well, which turns the
            // tangents round with it.
            curveTo(cx + rx * (ca - k * sa), cy + ry * (sa + k * ca), cx + rx * (cb + k * sb), cy + ry * (sb - k * cb),
                    cx + rx * cb, cy + ry * sb);
        }
    }
    // The sign of an anticlockwise turn (as the picture shows it) in the
    // parametric angle of logical space.
    double anticlockwise() const { return det() > 0 ? -1 : 1; }

    // The arc of a box between the rays through two points, in the arc
    // direction; false when the box is empty.
    struct Arc {
        double cx, cy, rx, ry, a0, sweep;
    };
    bool boxArc(const Bytes& r, Arc& arc)
    {
        // The box is at byte 8, the point that sets the first ray at 24 and the one for the second
        // at 32. The points need not lie on the ellipse.
        const double l = r.i32(8), t = r.i32(12), rr = r.i32(16), b = r.i32(20);
        arc.cx = (l + rr) / 2, arc.cy = (t + b) / 2, arc.rx = std::fabs(rr - l) / 2, arc.ry = std::fabs(b - t) / 2;
        if (arc.rx <= 0 || arc.ry <= 0)
            return false;
        // Dividing by the radii first gives the parametric angle, in which the ellipse is a
        // circle: with radii 2 and 1, the offset (2, 1) is at 45 degrees.
        auto angle = [&](double x, double y) { return std::atan2((y - arc.cy) / arc.ry, (x - arc.cx) / arc.rx); };
        arc.a0 = angle(r.i32(24), r.i32(28));
        const double a1 = angle(r.i32(32), r.i32(36));
        // The turn is defined by what the picture shows, so a mirrored mapping flips its sign in
        // logical space.
        const double sign = state_.arcDirection == 2 ? -anticlockwise() : anticlockwise();
        double d = sign > 0 ? a1 - arc.a0 : arc.a0 - a1;
        // Brings the turn into one circle in the direction of sign. From 170 to -170 degrees with
        // a positive sign the difference is -340, and adding a full turn leaves 20.
        d = std::fmod(d, 2 * kPi);
        if (d <= 1e-12)
            d += 2 * kPi;   // the same ray twice: the whole ellipse
        arc.sweep = sign * d;
        return true;
    }

    void roundRect(double l, double t, double r, double b, double cw, double ch)
    {
        // The corners are put in order because the arcs below assume that left and top are the
        // smaller values.
        if (l > r)
            std::swap(l, r);
        if (t > b)
            std::swap(t, b);
        // Half the corner ellipse, but at most half the side, so that two corners do not overlap:
        // a box of 100 by 20 with corners of 40 by 40 gets radii 20 and 10.
        const double rx = std::min(std::fabs(cw) / 2, (r - l) / 2), ry = std::min(std::fabs(ch) / 2, (b - t) / 2);
        // Corners without a radius leave a plain rectangle.
        if (rx <= 0 || ry <= 0) {
            moveTo(l, t);
            lineTo(r, t);
            lineTo(r, b);
            lineTo(l, b);
            cr_.closePath();
            return;
        }
        // Starts on the top edge and goes right, down, left and up. Each arc is joined, which
        // draws the straight side leading to it, and the close ends the outline.
        moveTo(l + rx, t);
        arcPath(r - rx, t + ry, rx, ry, -kPi / 2, kPi / 2, true);
        arcPath(r - rx, b - ry, rx, ry, 0, kPi / 2, true);
        arcPath(l + rx, b - ry, rx, ry, kPi / 2, kPi / 2, true);
        arcPath(l + rx, t + ry, rx, ry, kPi, kPi / 2, true);
        cr_.closePath();
    }

    // Points of a poly record: 32-bit or 16-bit pairs from `at`.
    bool readPoints(const Bytes& r, std::size_t at, std::uint32_t count, bool small, std::vector<double>& xy)
    {
        const std::size_t size = small ? 4 : 8;
        // The count is tested by a division before anything is sized by it, so a count of billions
        // in a short record fails here and not in the allocation.
        if (count > r.n / size || !r.has(at, std::size_t(count) * size))
            return false;
        xy.resize(std::size_t(count) * 2);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t o = at + i * size;
            // x and y alternate in the list, so point i is at 2 * i and 2 * i + 1.
            xy[2 * i] = small ? r.i16(o) : r.i32(o);
            xy[2 * i + 1] = small ? r.i16(o + 2) : r.i32(o + 4);
        }
        return true;
    }

    // The kind is 'g' for a closed polygon and 'b' for Bézier curves; any other means straight
    // lines. With continues, the figure starts from the current position and moves it on, which
    // the plain records do not do.
    void poly(std::uint32_t kind, const std::vector<double>& xy, bool continues)
    {
        const std::size_t n = xy.size() / 2;
        if (n == 0)
            return;
        std::size_t i = 0;
        begin();
        if (continues) {
            fromCurrentPoint();
        } else {
            moveTo(xy[0], xy[1]);
            i = 1;
        }
        if (kind == 'b') {
            // Takes whole triples only, so one or two points left over at the end add no curve.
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
        // Only a polygon is closed and filled; lines and curves are outlined where they end.
        if (kind == 'g') {
            cr_.closePath();
            fillAndStroke();
        } else {
            strokeOnly();
        }
    }

    // Points with a kind each: moves, lines, Bézier pieces, figures closed.
    void polyDraw(const Bytes& r, bool small)
    {
        const std::uint32_t count = r.u32(24);
        std::vector<double> xy;
        // The kinds follow the points, one byte each: with 3 points of 16-bit pairs they start at
        // 28 + 3 * 4 = 40.
        const std::size_t typesAt = 28 + std::size_t(count) * (small ? 4 : 8);
        if (!readPoints(r, 28, count, small, xy) || !r.has(typesAt, count))
            return;
        begin();
        fromCurrentPoint();
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t kind = r.p[typesAt + i];
            const double x = xy[2 * i], y = xy[2 * i + 1];
            // Bit 0 is left out of the comparison because it closes the figure and can be set
            // beside a line or curve. 6 is a move, 2 a line, and 4 the first of a curve's three
            // points.
            if ((kind & 6) == 6) {
                moveTo(x, y);
            } else if ((kind & 6) == 2) {
                lineTo(x, y);
            } else if ((kind & 6) == 4 && i + 2 < count) {
                curveTo(x, y, xy[2 * i + 2], xy[2 * i + 3], xy[2 * i + 4], xy[2 * i + 5]);
                // The piece uses up three entries. Stepping on here makes the position and the
                // close bit below those of its last point.
                i += 2;
            }
            state_.curX = xy[2 * i], state_.curY = xy[2 * i + 1];
            if (r.p[typesAt + i] & 1)
                cr_.closePath();
        }
        strokeOnly();
    }

    void polyPoly(const Bytes& r, bool small, bool polygon)
    {
        const std::uint32_t polys = r.u32(24), total = r.u32(28);
        // The figures' counts start at byte 32, and the points of all figures follow them in one
        // run.
        if (polys > r.n / 4 || !r.has(32, std::size_t(polys) * 4))
            return;
        std::vector<double> xy;
        if (!readPoints(r, 32 + std::size_t(polys) * 4, total, small, xy))
            return;
        begin();
        std::size_t at = 0;
        for (std::uint32_t k = 0; k < polys; ++k) {
            const std::uint32_t count = r.u32(32 + 4 * std::size_t(k));
            // Counts that add up to more than the points there are end the loop; the figures read
            // so far are still drawn.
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
        // All polygons are painted as one path, so the fill mode decides where they overlap: under
        // even-odd a ring inside another leaves a hole.
        if (polygon)
            fillAndStroke();
        else
            strokeOnly();
    }

    void select(std::uint32_t index)
    {
        // The high bit marks a stock object, which needs no entry in the table: 0 to 4 are brushes
        // from white to black, 5 the null brush, 6 and 7 the white and black pen, 8 the null pen.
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
                // The stock fonts in this range are all drawn as the default one: a cell of 12
                // units, weight 400 and no face name.
                state_.font = Font{};
            }
            return;
        }
        const auto found = objects_.find(index);
        // An index without an object leaves the selection as it was. So does a palette, which
        // SELECTPALETTE selects instead.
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
    // The brush an object index names (stock brushes too); false for none.
    bool brushOf(std::uint32_t index, Brush& brush)
    {
        // Borrows select() for stock brushes and puts the whole state back afterwards, so that
        // their colours are listed in one place only.
        const DcState keep = state_;
        if (index & 0x80000000u) {
            select(index);
        } else {
            const auto found = objects_.find(index);
            if (found == objects_.end() || found->second.kind != 2)
                return false;
            state_.brush = found->second.brush;
        }
        brush = state_.brush;
        state_ = keep;
        return true;
    }

    // The bitmap's pixels from (sx, sy), sw by sh of them, over the
    // destination rectangle, with the ternary raster operation of rop
    // (SRCCOPY by default); with a mask, its black pixels take the
    // background operation of rop's high byte (MAKEROP4), the mask's pixel
    // (mx, my) lying over the source's (sx, sy).
    void drawBitmap(double x, double y, double w, double h, double sx, double sy, double sw, double sh,
                    const canvas::Raster* image, double opacity = 1, std::uint32_t rop = 0x00CC0020,
                    const canvas::Raster* mask = nullptr, double mx = 0, double my = 0)
    {
        double x0, y0, x1, y1;
        resetBox();
        // Two opposite corners are mapped and the picture is stretched between them. A negative
        // size swaps the corners, which mirrors the image through a negative scale further down.
        point(x, y, x0, y0);
        point(x + w, y + h, x1, y1);
        // A bitmap that could not be decoded arrives as null and ends here, so the callers pass on
        // what they got without a test. The size tests keep the scale from being zero or divided
        // by zero.
        if (!image || sw == 0 || sh == 0 || std::fabs(x1 - x0) < 1e-6 || std::fabs(y1 - y0) < 1e-6)
            return;
        spendBox(1);
        // Puts the origin on the destination's first corner and scales by destination over source,
        // so that the source pixel (px, py) lands there: 50 source pixels over 100 of the picture
        // give a scale of 2. The clip keeps the bitmap's other pixels out.
        const auto paintIn = [&](const canvas::Raster& picture, double px, double py, double alpha) {
            cr_.save();
            cr_.newPath();
            cr_.rectangle(std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
            cr_.clip();
            cr_.translate(x0, y0);
            cr_.scale((x1 - x0) / sw, (y1 - y0) / sh);
            // HALFTONE averages the pixels a shrunk bitmap leaves out.
            const bool smooth = state_.stretchMode == 4 && (std::fabs(x1 - x0) < std::fabs(sw) || std::fabs(y1 - y0) < std::fabs(sh));
            cr_.paintRaster(picture, -px, -py, alpha, smooth);
            cr_.restore();
        };
        // Bits 16 to 23 of the code are the truth table, 0xCC in 0x00CC0020, and the highest byte
        // is the table for a mask's black pixels.
        const std::uint8_t table = std::uint8_t(rop >> 16), background = std::uint8_t(rop >> 24);
        // A plain copy goes straight to the canvas without reading the picture. The opacity counts
        // only on this way; the other operations paint the source in full.
        if (table == 0xCC && (!mask || background == 0xAA)) {
            paintIn(*image, sx, sy, opacity);
            return;
        }
        const Brush brush = state_.brush;
        Operation op;
        op.table = table;
        op.pattern = solidBrush(brush) ? &brush.colour : nullptr;
        op.source = [&] { paintIn(*image, sx, sy, 1); };
        if (mask) {
            op.background = background;
            op.mask = [&] { paintIn(*mask, mx, my, 1); };
        }
        combine(
            figureBox(1),
            [&](const Colour* c) {
                // Called without a colour when the operation needs the brush's own pattern. A null
                // brush then counts as black.
                cr_.newPath();
                cr_.rectangle(std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
                if (c)
                    setSource(*c);
                else if (brush.style == 1)
                    setSource({});
                else
                    setBrushPaint(brush);
                cr_.fill(false);
            },
            op);
    }
    // usage 1 (DIB_PAL_COLORS): the colour table indexes the palette.
    Surface dib(const Bytes& r, std::size_t at, Cover cover = Cover::Opaque, std::uint32_t key = 0,
                std::uint32_t usage = 0, std::uint32_t rows = 0)
    {
        // Four fields follow one another at this offset: place and size of the bitmap header, then
        // place and size of its pixels. Null passes through to the caller when they do not hold
        // together.
        Surface s = decodeDib(r, r.u32(at), r.u32(at + 4), r.u32(at + 8), r.u32(at + 12), cover, key,
                              usage == 1 ? &selectedPalette() : nullptr, rows);
        if (s)
            spend(double(s->width()) * double(s->height()));
        return s;
    }
    // A 1-bit mask (a DIB) laid over a bitmap: where it is black, the
    // bitmap is left out.
    static void applyMask(canvas::Raster& image, canvas::Raster& mask, int mx, int my)
    {
        unsigned char* p = image.pixels();
        unsigned char* m = mask.pixels();
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(p + std::size_t(y) * std::size_t(image.stride()));
            const int at = y + my;
            for (int x = 0; x < image.width(); ++x) {
                bool keep = false;
                // Pixels that the mask does not reach are left out as well, since keep stays false
                // for them.
                if (at >= 0 && at < mask.height() && x + mx >= 0 && x + mx < mask.width()) {
                    const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(
                        m + std::size_t(at) * std::size_t(mask.stride()))[x + mx];
                    keep = ((v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF)) >= 384;
                }
                // Clears colour and alpha together, so the image has to be a surface with alpha;
                // on an opaque one these pixels would show as black.
                if (!keep)
                    row[x] = 0;
            }
        }
        image.changed();
    }

    // A bitmap (its DIB fields at `at`) cut by its mask (DIB fields at
    // maskAt, when there is one) laid at (mx, my) of the bitmap.
    Surface maskedDib(const Bytes& r, std::size_t at, std::size_t maskAt, int mx, int my)
    {
        // Maskable yields the alpha that applyMask() needs. Without a mask, or with one that
        // cannot be decoded, the bitmap is drawn whole.
        Surface image = dib(r, at, Cover::Maskable);
        if (image && r.u32(maskAt + 4) != 0)
            if (const Surface mask = dib(r, maskAt))
                applyMask(*image, *mask, mx, my);
        return image;
    }

    // A parallelogram blit: the source rectangle onto the three points.
    void plgBlt(const Bytes& r)
    {
        // The mask's origin belongs to the corner of the source rectangle, so the difference of
        // the two is what leads from a bitmap pixel to its mask pixel.
        const Surface image = maskedDib(r, 96, 124, r.i32(112) - r.i32(48), r.i32(116) - r.i32(52));
        if (!image)
            return;
        const double sx = r.i32(48), sy = r.i32(52), sw = r.i32(56), sh = r.i32(60);
        if (sw == 0 || sh == 0)
            return;
        double o[6];
        resetBox();
        // The three points are where the source's top left, top right and bottom left corners go.
        for (int i = 0; i < 3; ++i)
            point(r.i32(24 + 8 * std::size_t(i)), r.i32(28 + 8 * std::size_t(i)), o[2 * i], o[2 * i + 1]);
        // The first pair is the step on the picture for one source pixel to the right, the second
        // pair for one pixel down.
        Matrix m{(o[2] - o[0]) / sw, (o[3] - o[1]) / sw, (o[4] - o[0]) / sh, (o[5] - o[1]) / sh, 0, 0};
        // The offset makes the source corner (sx, sy) land on the first point.
        m.x0 = o[0] - m.xx * sx - m.xy * sy;
        m.y0 = o[1] - m.yx * sx - m.yy * sy;
        if (!usableMatrix(m))
            return;
        spendBox(1);
        cr_.save();
        cr_.newPath();
        cr_.moveTo(o[0], o[1]);
        cr_.lineTo(o[2], o[3]);
        // The fourth corner is the second plus the third minus the first: (0, 0), (10, 0) and (2,
        // 5) give (12, 5). Clipping to the four keeps the pixels outside the source rectangle
        // away.
        cr_.lineTo(o[2] + o[4] - o[0], o[3] + o[5] - o[1]);
        cr_.lineTo(o[4], o[5]);
        cr_.closePath();
        cr_.clip();
        cr_.transform(m);
        cr_.paintRaster(*image, 0, 0);
        cr_.restore();
    }

    // The rectangles of a region (RGNDATA at `at`, in logical units) as
    // the current path; false when the data does not hold together.
    bool regionPath(const Bytes& r, std::size_t at, std::size_t size, std::vector<double>* rects = nullptr)
    {
        // The region data begins with a header of 32 bytes, which also gives its own length and
        // the number of rectangles.
        if (size < 32 || !r.has(at, size))
            return false;
        const std::uint32_t header = r.u32(at), count = r.u32(at + 8);
        // The count is held against the bytes left after the header, 16 for each rectangle, so the
        // loop stays inside the record.
        if (header < 32 || header > size || count > (size - header) / 16)
            return false;
        begin();
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t o = at + header + 16 * std::size_t(i);
            const double l = r.i32(o), t = r.i32(o + 4), rr = r.i32(o + 8), b = r.i32(o + 12);
            moveTo(l, t);
            lineTo(rr, t);
            lineTo(rr, b);
            lineTo(l, b);
            cr_.closePath();
            // FRAMERGN needs the edges as numbers, in logical units; the mapped path would not
            // give them back.
            if (rects)
                rects->insert(rects->end(), {l, t, rr, b});
        }
        return true;
    }
    void fillRegion(const Brush& brush)
    {
        // Lends the brush and a fill mode to fill(), then gives back the selected ones, so the
        // record leaves the device state as it was.
        const Brush keep = state_.brush;
        const int mode = state_.polyFillMode;
        state_.brush = brush;
        state_.polyFillMode = 2;   // overlapping rectangles are all inside
        fill(false);
        state_.brush = keep;
        state_.polyFillMode = mode;
    }
    // The region's edges: bands of w by h inside it along its outline.
    void frameRegion(const std::vector<double>& rects, double w, double h, const Brush& brush)
    {
        // Every edge of the rectangles cuts the plane into a grid. The cells inside the region are
        // marked, and a band is laid along each side of a marked cell whose neighbour is not.
        // Rectangles that touch or overlap have marked cells on both sides of their common edges
        // and so get no band there.
        std::vector<double> xs, ys;
        for (std::size_t i = 0; i + 3 < rects.size(); i += 4) {
            xs.insert(xs.end(), {rects[i], rects[i + 2]});
            ys.insert(ys.end(), {rects[i + 1], rects[i + 3]});
        }
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
        // Fewer than two different edges enclose no area. The upper limit of about a million grid
        // points bounds the memory and time that many scattered rectangles would take; beyond it
        // no frame is drawn.
        if (xs.size() < 2 || ys.size() < 2 || xs.size() * ys.size() > 1u << 20)
            return;
        const std::size_t nx = xs.size() - 1, ny = ys.size() - 1;
        std::vector<char> inside(nx * ny, 0);
        // Finds an edge by exact comparison, which holds because the lists contain these very
        // values.
        auto index = [](const std::vector<double>& v, double x) {
            return std::size_t(std::lower_bound(v.begin(), v.end(), x) - v.begin());
        };
        for (std::size_t i = 0; i + 3 < rects.size(); i += 4) {
            const std::size_t x0 = index(xs, std::min(rects[i], rects[i + 2])), x1 = index(xs, std::max(rects[i], rects[i + 2]));
            const std::size_t y0 = index(ys, std::min(rects[i + 1], rects[i + 3])), y1 = index(ys, std::max(rects[i + 1], rects[i + 3]));
            for (std::size_t y = y0; y < y1; ++y)
                for (std::size_t x = x0; x < x1; ++x)
                    inside[y * nx + x] = 1;
            spend(double(x1 - x0) * double(y1 - y0));
        }
        // Takes signed positions, so that the neighbour of a cell in the first row or column, at
        // -1, simply counts as outside.
        auto in = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
            return x >= 0 && y >= 0 && std::size_t(x) < nx && std::size_t(y) < ny && inside[std::size_t(y) * nx + std::size_t(x)];
        };
        begin();
        auto band = [&](double l, double t, double r, double b) {
            moveTo(l, t);
            lineTo(r, t);
            lineTo(r, b);
            lineTo(l, b);
            cr_.closePath();
        };
        for (std::size_t y = 0; y < ny; ++y)
            for (std::size_t x = 0; x < nx; ++x) {
                if (!inside[y * nx + x])
                    continue;
                const auto X = std::ptrdiff_t(x), Y = std::ptrdiff_t(y);
                const double l = xs[x], r = xs[x + 1], t = ys[y], b = ys[y + 1];
                // The min and max below keep a band within its cell when the frame is wider than
                // the cell.
                if (!in(X - 1, Y))
                    band(l, t, std::min(r, l + w), b);
                if (!in(X + 1, Y))
                    band(std::max(l, r - w), t, r, b);
                if (!in(X, Y - 1))
                    band(l, t, r, std::min(b, t + h));
                if (!in(X, Y + 1))
                    band(l, std::max(t, b - h), r, b);
            }
        // Bands overlap at the corners. They all run the same way round, and fillRegion() uses the
        // winding rule, so the overlaps stay filled.
        fillRegion(brush);
    }

    // Fills from a point on the picture itself: the area of one colour
    // (mode 1), or everything up to a border of that colour (mode 0).
    void floodFill(double x, double y, std::uint32_t colourRef, int mode)
    {
        const Brush& b = state_.brush;
        if (b.style == 1)
            return;
        double ox, oy;
        point(x, y, ox, oy);
        // The start is a whole pixel of the picture; one outside fills nothing.
        const int px = int(std::floor(ox)), py = int(std::floor(oy));
        if (px < 0 || py < 0 || px >= width_ || py >= height_)
            return;
        spend(double(width_) * double(height_));
        // The pixels are written directly and may lie far from the start, so a clip mask has to go
        // over the whole picture.
        dirtyEverywhere_ = true;
        // Turned from 0x00BBGGRR to the order of the pixels, since the two are compared as
        // numbers.
        const std::uint32_t ref = (colourRef & 0xFF) << 16 | (colourRef & 0xFF00) | (colourRef >> 16 & 0xFF);
        auto byte = [](double v) { return std::uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
        const std::uint32_t paint = 0xFF000000u | byte(b.colour.r) << 16 | byte(b.colour.g) << 8 | byte(b.colour.b);
        unsigned char* pixels = raster_.pixels();
        const int stride = raster_.stride();
        auto at = [&](int cx, int cy) -> std::uint32_t& {
            return reinterpret_cast<std::uint32_t*>(pixels + std::size_t(cy) * std::size_t(stride))[cx];
        };
        // The colour alone cannot tell what is done: in mode 0 a painted pixel may still differ
        // from the border colour and would be wanted again without end.
        std::vector<char> seen(std::size_t(width_) * std::size_t(height_), 0);
        auto wanted = [&](int cx, int cy) {
            if (seen[std::size_t(cy) * std::size_t(width_) + std::size_t(cx)])
                return false;
            const std::uint32_t c = at(cx, cy) & 0xFFFFFF;
            return mode == 1 ? c == ref : c != ref;
        };
        // An explicit stack takes the place of recursion, whose depth would grow with the area.
        std::vector<std::pair<int, int>> todo;
        if (wanted(px, py))
            todo.push_back({px, py});
        while (!todo.empty()) {
            auto [cx, cy] = todo.back();
            todo.pop_back();
            // A run put on the stack earlier may have been filled since from another side.
            if (!wanted(cx, cy))
                continue;
            // Widens the pixel to its whole run in the row, so that the stack holds runs and not
            // single pixels.
            int l = cx, r = cx;
            while (l > 0 && wanted(l - 1, cy))
                --l;
            while (r + 1 < width_ && wanted(r + 1, cy))
                ++r;
            for (int i = l; i <= r; ++i) {
                at(i, cy) = paint;
                seen[std::size_t(cy) * std::size_t(width_) + std::size_t(i)] = 1;
            }
            for (int ny : {cy - 1, cy + 1}) {
                if (ny < 0 || ny >= height_)
                    continue;
                // Of each run of wanted pixels in the rows above and below, only the left end
                // within this span goes on the stack; the rest is found when it is widened.
                for (int i = l; i <= r; ++i)
                    if (wanted(i, ny) && (i == l || !wanted(i - 1, ny)))
                        todo.push_back({i, ny});
            }
        }
        raster_.changed();
    }

    // Rectangles or triangles shaded between the colours of their corners.
    void gradientFill(const Bytes& r)
    {
        // Mode 0 shades a rectangle along x and mode 1 along y, from the colour of its first
        // vertex to that of its second; mode 2 shades triangles between three.
        const std::uint32_t vertices = r.u32(24), parts = r.u32(28), mode = r.u32(32);
        if (vertices > r.n / 16 || !r.has(36, std::size_t(vertices) * 16) || mode > 2)
            return;
        // A rectangle names two vertices in 8 bytes, a triangle three in 12. The list of them
        // begins after the vertices, each of which takes 16 bytes.
        const std::size_t partsAt = 36 + std::size_t(vertices) * 16, partSize = mode == 2 ? 12 : 8;
        if (parts > r.n / partSize || !r.has(partsAt, std::size_t(parts) * partSize))
            return;
        auto vertex = [&](std::uint32_t i, double& x, double& y, double rgb[3]) {
            const std::size_t o = 36 + std::size_t(i) * 16;
            point(r.i32(o), r.i32(o + 4), x, y);
            // A vertex has 16 bits a channel, so 65535 is full colour.
            for (int c = 0; c < 3; ++c)
                rgb[c] = r.u16(o + 8 + 2 * std::size_t(c)) / 65535.0;
        };
        // One record can hold many parts, so the allowance is looked at before each and not only
        // between records.
        for (std::uint32_t k = 0; k < parts && !exhausted(); ++k) {
            const std::size_t o = partsAt + std::size_t(k) * partSize;
            resetBox();
            cr_.newPath();
            if (mode == 2) {
                std::uint32_t idx[3] = {r.u32(o), r.u32(o + 4), r.u32(o + 8)};
                // A part that names a vertex not in the list is passed over, and the others are
                // still drawn.
                if (idx[0] >= vertices || idx[1] >= vertices || idx[2] >= vertices)
                    continue;
                double xy[6], rgb[9];
                for (int i = 0; i < 3; ++i)
                    vertex(idx[i], xy[2 * i], xy[2 * i + 1], rgb + 3 * i);
                cr_.moveTo(xy[0], xy[1]);
                cr_.lineTo(xy[2], xy[3]);
                cr_.lineTo(xy[4], xy[5]);
                cr_.closePath();
                cr_.setTriangleGradient(xy, rgb);
            } else {
                const std::uint32_t a = r.u32(o), b = r.u32(o + 4);
                if (a >= vertices || b >= vertices)
                    continue;
                double x0, y0, x1, y1, c0[3], c1[3];
                vertex(a, x0, y0, c0);
                vertex(b, x1, y1, c1);
                cr_.rectangle(std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
                // The two ends of the shading are placed on the axis that counts; the other
                // coordinate is 0 at both, so the colour does not change along it.
                if (mode == 0)
                    cr_.setLinearGradient(x0, 0, x1, 0, c0, c1);
                else
                    cr_.setLinearGradient(0, y0, 0, y1, c0, c1);
            }
            spendBox(1);
            cr_.fill(false);
        }
    }

    static std::string utf8Of(const std::vector<std::uint32_t>& units)
    {
        std::string utf8;
        for (std::uint32_t c : units) {
            // Each unit is turned into a character by itself, so the two halves of a surrogate
            // pair become replacement characters.
            if (c >= 0xD800 && c <= 0xDFFF)
                c = 0xFFFD;
            // Zero units are dropped and do not end the string.
            if (c == 0)
                continue;
            if (c < 0x80) {
                utf8.push_back(char(c));
            } else if (c < 0x800) {
                // 0xE9 becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
                utf8.push_back(char(0xC0 | c >> 6));
                utf8.push_back(char(0x80 | (c & 0x3F)));
            } else {
                utf8.push_back(char(0xE0 | c >> 12));
                utf8.push_back(char(0x80 | ((c >> 6) & 0x3F)));
                utf8.push_back(char(0x80 | (c & 0x3F)));
            }
        }
        return utf8;
    }
    // Characters of a text record: UTF-16 units, or Windows-1252 bytes.
    static bool readChars(const Bytes& r, std::size_t at, std::uint32_t count, bool wide,
                          std::vector<std::uint32_t>& out)
    {
        const std::size_t size = wide ? 2 : 1;
        // The count is tested by a division before it is multiplied. An empty string gives false
        // too.
        if (count == 0 || count > r.n / size || !r.has(at, std::size_t(count) * size))
            return false;
        out.resize(count);
        if (wide) {
            for (std::uint32_t i = 0; i < count; ++i)
                out[i] = r.u16(at + 2 * std::size_t(i));
        } else {
            const std::u16string units = platform::cp1252ToUtf16(std::string_view(reinterpret_cast<const char*>(r.p + at), count));
            out.assign(units.begin(), units.end());
        }
        return true;
    }

    // One run of text at the reference point, with the spacing of dx (logical
    // units per character, empty for the font's own), the options of the
    // record and its rectangle (l, t, r, b) when it has one.
    void drawText(double x, double y, const std::vector<std::uint32_t>& chars, std::uint32_t options,
                  const double* rect, const std::vector<double>& dx, const std::vector<double>& dy = {})
    {
        const Font& font = state_.font;
        const double scale = linearScale();
        // The text then starts at the current position and not at the record's point, and the
        // position is moved on at the end.
        if (state_.textAlign & 1) {   // TA_UPDATECP
            x = state_.curX;
            y = state_.curY;
        }
        double ox, oy;
        resetBox();
        point(x, y, ox, oy);
        const bool opaque = options & 2, clipped = options & 4;
        double rx0 = 0, ry0 = 0, rx1 = 0, ry1 = 0;
        if (rect) {
            point(rect[0], rect[1], rx0, ry0);
            point(rect[2], rect[3], rx1, ry1);
        }
        // The clip, the shift and the rotation made below all end with the matching restore, so
        // each early return needs one of its own.
        cr_.save();
        if (rect && (opaque || clipped)) {
            cr_.newPath();
            cr_.rectangle(std::min(rx0, rx1), std::min(ry0, ry1), std::fabs(rx1 - rx0), std::fabs(ry1 - ry0));
            if (opaque) {
                setSource(state_.bkColour);
                // Keeps the rectangle on the canvas when the clip needs it next.
                cr_.fill(clipped);
            }
            if (clipped)
                cr_.clip();
        }
        const std::string all = utf8Of(chars);
        double size = std::fabs(font.height) * scale;
        if (size == 0)
            size = 12 * scale;
        // Larger than this, a glyph shows no more of itself in the picture;
        // and no glyph is made at more than the font engine's largest size
        // (asked for one, the drawing library fails and loses memory).
        constexpr double kLargestGlyph = 32767;
        const double largest = std::min(8 * double(width_ + height_), kLargestGlyph);
        // Written as !(size > 0.5) so that a NaN is refused as well. An opaque rectangle has been
        // painted by now, even if no characters follow.
        if (all.empty() || !(size > 0.5) || size > largest) {
            cr_.restore();
            return;
        }
        cr_.selectFont(font.face, font.italic, font.weight >= 600, size);
        // A positive height is that of the cell. The font is first selected at that size to be
        // measured: 20 with ascent and descent adding up to 25 gives characters of 20 * 20 / 25 =
        // 16.
        if (font.height > 0) {
            // A cell height: the characters are smaller by the font's leading.
            const canvas::FontExtents cell = cr_.fontExtents();
            if (cell.ascent + cell.descent > 0) {
                const double characters = size * size / (cell.ascent + cell.descent);
                // A cell that the drawing's scale made all but flat gives
                // a size no glyph can be made at.
                if (!(characters > 0.5) || characters > largest) {
                    cr_.restore();
                    return;
                }
                cr_.selectFont(font.face, font.italic, font.weight >= 600, characters);
            }
        }
        // Measured again, since the font may have been selected anew at a smaller size.
        const canvas::FontExtents extents = cr_.fontExtents();
        // Where each character starts along the baseline, on the output,
        // and how far above or below it (ETO_PDY).
        std::vector<double> starts, rises;
        double advance = 0, rise = 0;
        // Spacing in the record wins over justification, which is then taken as already worked
        // into it.
        const bool justified = dx.empty() && state_.breakCount > 0 && state_.breakExtra != 0;
        // The glyphs are drawn upright even under a mirrored mapping, so the direction of dy
        // follows the determinant's sign instead.
        const double yDown = toOutput_.yy * toOutput_.xx - toOutput_.xy * toOutput_.yx >= 0 ? 1 : -1;
        if (!dx.empty()) {
            for (std::size_t i = 0; i < chars.size(); ++i) {
                // dx[i] leads from character i to the next, so the start is noted before it is
                // added. After the loop advance is the width of the run, which the alignment
                // needs.
                starts.push_back(advance);
                rises.push_back(rise);
                advance += (i < dx.size() ? dx[i] : 0) * scale;
                rise += (i < dy.size() ? dy[i] : 0) * scale * yDown;
            }
        } else if (justified) {
            // SETTEXTJUSTIFICATION: the extra room shared among the breaks.
            const double extra = state_.breakExtra / state_.breakCount * scale;
            for (std::size_t i = 0; i < chars.size(); ++i) {
                starts.push_back(advance);
                rises.push_back(0);
                // Only spaces take the extra room: 12 units over 4 breaks widen each by 3. Each
                // character is measured alone because it is also placed alone.
                advance += cr_.textExtents(utf8Of({chars[i]})).advanceX + (chars[i] == ' ' ? extra : 0);
            }
        } else {
            // Without spacing to keep, starts stays empty, and the string is measured and drawn as
            // one run.
            advance = cr_.textExtents(all).advanceX;
        }
        const int align = state_.textAlign;
        double start = 0, baseline = 0;
        // Centre has both bits and contains the bit of right, so it is tested first. Without
        // either bit the run starts at the reference point.
        if ((align & 6) == 6)
            start = -advance / 2;
        else if (align & 2)
            start = -advance;
        // With neither bit the top of the cell lies on the reference point, so the baseline moves
        // down by the ascent; with 8 alone the bottom lies there, and 24 leaves the baseline on
        // it.
        if ((align & 24) == 0)
            baseline = extents.ascent;   // top
        else if ((align & 24) == 8)
            baseline = -extents.descent;   // bottom
        // From here on coordinates count from the reference point along the baseline, so the
        // rotation turns the run about that point.
        cr_.translate(ox, oy);
        // The angle is in tenths of a degree, so 900 is a quarter turn. It is negated because y
        // grows downward on the picture and the turn is to look anticlockwise.
        cr_.rotate(-font.escapement / 10 * kPi / 180);
        // The opaque background mode paints a box just behind the run. A record that asks for an
        // opaque rectangle does without it.
        if (state_.bkMode == 2 && !opaque) {
            cr_.newPath();
            cr_.rectangle(start, baseline - extents.ascent, advance, extents.ascent + extents.descent);
            setSource(state_.bkColour);
            cr_.fill(false);
        }
        cr_.newPath();
        if (starts.empty()) {
            cr_.moveTo(start, baseline);
            cr_.textPath(all);
        } else {
            for (std::size_t i = 0; i < chars.size(); ++i) {
                // Each character is placed from the run's start and not from where the glyph
                // before ended, so the record's spacing holds whatever font is found.
                cr_.moveTo(start + starts[i], baseline + rises[i]);
                cr_.textPath(utf8Of({chars[i]}));
            }
        }
        // Underline and strike-out: bars along the run, a font's stroke thick.
        const double bar = std::max(1.0, std::round(size / 14));
        if (font.underline)
            cr_.rectangle(start, baseline + std::max(1.0, std::round(extents.descent / 3)), advance, bar);
        if (font.strikeOut)
            cr_.rectangle(start, baseline - std::round(extents.ascent / 3) - bar / 2, advance, bar);
        // The text's cost: the box of its run, turned any way.
        const double reach = std::fabs(advance) + extents.ascent + extents.descent;
        // The run's length and height together, taken to every side of the reference point, hold
        // the run at any angle and alignment. The box replaces the one that point() had gathered.
        boxX0_ = ox - reach, boxX1_ = ox + reach, boxY0_ = oy - reach, boxY1_ = oy + reach;
        spendBox(0);
        spend(16 * double(chars.size()));
        // Text takes no binary raster operation: it is drawn in its colour.
        setSource(state_.textColour);
        cr_.setFillRule(canvas::FillRule::Winding);
        cr_.fill(false);
        cr_.restore();
        // Moves the current position along x by the run's width, turned back into logical units,
        // so that the next text continues there.
        if (align & 1)
            state_.curX = x + (scale > 0 ? advance / scale : 0);
    }

    // A text record's EMRTEXT at `at`: reference, count, string offset,
    // options, rectangle and spacing.
    void emrText(std::uint32_t type, const Bytes& r, std::size_t at, bool wide)
    {
        // The string's offset counts from the start of the record and not from these fields, and
        // so does that of the spacing.
        const std::uint32_t count = r.u32(at + 8), offString = r.u32(at + 12), options = r.u32(at + 16);
        if (options & 0x10) {   // ETO_GLYPH_INDEX: glyphs of a face we do not have
            skip(type, " with glyph indices");
            return;
        }
        std::vector<std::uint32_t> chars;
        if (!readChars(r, offString, count, wide, chars))
            return;
        const bool noRect = options & 0x100;
        double rect[4] = {double(r.i32(at + 20)), double(r.i32(at + 24)), double(r.i32(at + 28)),
                          double(r.i32(at + 32))};
        // Without a rectangle the spacing's offset stands in its place, 16 bytes earlier.
        const std::uint32_t offDx = r.u32(noRect ? at + 20 : at + 36);
        const std::size_t step = options & 0x2000 ? 8 : 4;   // ETO_PDY: x and y per character
        std::vector<double> dx, dy;
        // Spacing that is absent or does not fit the record leaves the list empty, and the font's
        // own widths are used.
        if (offDx && count <= r.n / step && r.has(offDx, std::size_t(count) * step))
            for (std::uint32_t i = 0; i < count; ++i) {
                dx.push_back(r.i32(offDx + step * std::size_t(i)));
                if (step == 8)
                    dy.push_back(r.i32(offDx + step * std::size_t(i) + 4));
            }
        drawText(r.i32(at), r.i32(at + 4), chars, options, noRect ? nullptr : rect, dx, dy);
    }

    void smallText(const Bytes& r)
    {
        const std::uint32_t count = r.u32(16), options = r.u32(20);
        // 0x100 says that the rectangle is left out, 0x200 that the characters are single bytes.
        const bool noRect = options & 0x100, small = options & 0x200;
        double rect[4] = {double(r.i32(36)), double(r.i32(40)), double(r.i32(44)), double(r.i32(48))};
        std::vector<std::uint32_t> chars;
        if (options & 0x10) {
            skip(EMR_SMALLTEXTOUT, " with glyph indices");
            return;
        }
        // The characters follow the fixed fields directly, at 36, or at 52 behind a rectangle of
        // 16 bytes.
        if (!readChars(r, noRect ? 36 : 52, count, !small, chars))
            return;
        drawText(r.i32(8), r.i32(12), chars, options, noRect ? nullptr : rect, {});
    }

    void takePath()
    {
        // Takes the finished path off the canvas, so that figures drawn before it is painted do
        // not disturb it. The box and length go along, and an earlier widening no longer applies.
        path_ = cr_.takePath();
        pathBox_[0] = boxX0_, pathBox_[1] = boxY0_, pathBox_[2] = boxX1_, pathBox_[3] = boxY1_, pathBox_[4] = length_;
        widened_ = false;
    }
    bool restorePath()
    {
        // Works once for each finished path: it is given up below, so a second FILLPATH without a
        // new path draws nothing.
        if (!path_)
            return false;
        cr_.newPath();
        cr_.appendPath(*path_);
        path_.reset();
        // The box and length come back too, since the charge for painting and the box of a raster
        // operation are taken from them.
        boxX0_ = pathBox_[0], boxY0_ = pathBox_[1], boxX1_ = pathBox_[2], boxY1_ = pathBox_[3], length_ = pathBox_[4];
        return true;
    }

public:
    ~Player()
    {
        // Undoes the saves that the metafile left open, because the canvas lives on after the
        // player.
        while (!saved_.empty()) {
            saved_.pop_back();
            cr_.restore();
        }
    }
};

// Whether a record of the type puts paint on the picture.
bool drawsPaint(std::uint32_t type)
{
    // A painting type missing from this list would slip past the clip mask, and would leave the
    // copy kept for masking out of date.
    switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_SETPIXELV: case EMR_ANGLEARC: case EMR_ELLIPSE:
    case EMR_RECTANGLE: case EMR_ROUNDRECT: case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_EXTFLOODFILL:
    case EMR_LINETO: case EMR_ARCTO: case EMR_POLYDRAW: case EMR_FILLPATH: case EMR_STROKEANDFILLPATH:
    case EMR_STROKEPATH: case EMR_FILLRGN: case EMR_FRAMERGN: case EMR_INVERTRGN: case EMR_PAINTRGN:
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_MASKBLT: case EMR_PLGBLT: case EMR_SETDIBITSTODEVICE:
    case EMR_STRETCHDIBITS: case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: case EMR_POLYBEZIER16: case EMR_POLYGON16:
    case EMR_POLYLINE16: case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16: case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16: case EMR_POLYDRAW16: case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW:
    case EMR_SMALLTEXTOUT: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT: case EMR_GRADIENTFILL:
        return true;
    default:
        return false;
    }
}

void Player::play(std::uint32_t type, const Bytes& r)
{
    // Under a clip the canvas cannot hold, the record's paint goes through
    // the clip's mask.
    if (state_.clipMask && drawsPaint(type)) {
        beginMasked();
        playRecord(type, r);
        // Tested once more because endMasked() reads through the pointer.
        if (state_.clipMask)
            endMasked();
        return;
    }
    if (drawsPaint(type))
        masked_.clear();   // drawn unmasked: the copy is out of date
    playRecord(type, r);
}

void Player::playRecord(std::uint32_t type, const Bytes& r)
{
    // Fields are read at byte offsets from the record's start, so 8 is the first after type and
    // size. Cases that change the mapping leave by break and reach updateMatrix() at the end; the
    // others return. A new case has to choose likewise.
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
        // Folds the 16-bit types onto the 32-bit ones: POLYLINE16 gives 87 - 85 + 2 = 4, POLYLINE.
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
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16:
        polyDraw(r, type == EMR_POLYDRAW16);
        return;
    case EMR_SETWINDOWEXTEX:
        // Extents are kept only by the modes that have them.
        if (s.mapMode != 7 && s.mapMode != 8)
            return;
        s.winExtX = r.i32(8), s.winExtY = r.i32(12);
        break;
    case EMR_SETWINDOWORGEX:
        s.winOrgX = r.i32(8), s.winOrgY = r.i32(12);
        break;
    case EMR_SETVIEWPORTEXTEX:
        if (s.mapMode != 7 && s.mapMode != 8)
            return;
        s.vpExtX = r.i32(8), s.vpExtY = r.i32(12);
        break;
    case EMR_SETVIEWPORTORGEX:
        s.vpOrgX = r.i32(8), s.vpOrgY = r.i32(12);
        break;
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
        // Extents times num / denom, for the mappings that have extents.
        const double xNum = r.i32(8), xDenom = r.i32(12), yNum = r.i32(16), yDenom = r.i32(20);
        if ((s.mapMode != 7 && s.mapMode != 8) || xDenom == 0 || yDenom == 0)
            return;
        double& ex = type == EMR_SCALEVIEWPORTEXTEX ? s.vpExtX : s.winExtX;
        double& ey = type == EMR_SCALEVIEWPORTEXTEX ? s.vpExtY : s.winExtY;
        // Extents stay whole numbers: 100 * 1 / 3 gives 33. A result of 0 would leave an axis
        // without a scale, so the record is then refused for both axes.
        const double nx = std::trunc(ex * xNum / xDenom), ny = std::trunc(ey * yNum / yDenom);
        if (nx == 0 || ny == 0 || !std::isfinite(nx) || !std::isfinite(ny) || std::fabs(nx) > 2147483647.0 ||
            std::fabs(ny) > 2147483647.0)
            return;
        ex = nx, ey = ny;
        break;
    }
    case EMR_SETMAPMODE: {
        const int mode = int(r.u32(8));
        if (mode < 1 || mode > 8)
            return;
        s.mapMode = mode;
        // A fixed mode sets the extents, which an isotropic or anisotropic
        // mode chosen next begins with.
        const double unit[] = {0, 0, 0.1, 0.01, 0.254, 0.0254, 25.4 / 1440};   // millimetres
        if (mode == 1) {
            s.winExtX = s.winExtY = s.vpExtX = s.vpExtY = 1;
        } else if (mode <= 6) {
            // 1000 units get the length they have in this mode: at 4 pixels per millimetre, mode 2
            // gives 1000 * 0.1 * 4 = 400. The fixed modes themselves do not read the extents.
            s.winExtX = s.winExtY = 1000;
            s.vpExtX = 1000 * unit[mode] * pxPerMmX_;
            s.vpExtY = -1000 * unit[mode] * pxPerMmY_;
        }
        break;
    }
    case EMR_SETBRUSHORGEX:
        s.brushOrgX = r.i32(8), s.brushOrgY = r.i32(12);
        return;
    case EMR_SETSTRETCHBLTMODE:
        s.stretchMode = int(r.u32(8));
        return;
    case EMR_SETTEXTJUSTIFICATION:
        s.breakExtra = r.i32(8), s.breakCount = r.i32(12);
        return;
    case EMR_SETMETARGN:
        setMetaRegion();
        return;
    case EMR_CREATEPALETTE: {
        GdiObject o;
        o.kind = 4;
        auto entries = std::make_shared<std::vector<std::uint32_t>>();
        const std::uint32_t count = r.u16(14);
        // Stops at the record's end when the count promises more. The mask drops the flag byte
        // above the colour.
        for (std::uint32_t i = 0; i < count && r.has(16 + 4 * std::size_t(i), 4); ++i)
            entries->push_back(r.u32(16 + 4 * std::size_t(i)) & 0xFFFFFF);
        o.palette = entries;
        objects_[r.u32(8)] = o;
        return;
    }
    case EMR_SETPALETTEENTRIES:
    case EMR_RESIZEPALETTE: {
        const auto found = objects_.find(r.u32(8));
        if (found == objects_.end() || found->second.kind != 4)
            return;
        // Selected and saved states may share the entries, so they are copied and exchanged, not
        // edited in place.
        auto entries = std::make_shared<std::vector<std::uint32_t>>(*found->second.palette);
        if (type == EMR_RESIZEPALETTE) {
            // New entries are black, and the limit keeps a size from the file from taking much
            // memory.
            entries->resize(std::min<std::uint32_t>(r.u32(12), 1024), 0);
        } else {
            const std::uint32_t start = r.u32(12), count = r.u32(16);
            // The test of start comes before 1024 - start is formed, which could otherwise wrap
            // round.
            for (std::uint32_t i = 0; i < count && start < 1024 && i < 1024 - start && r.has(20 + 4 * std::size_t(i), 4); ++i) {
                if (start + i >= entries->size())
                    entries->resize(start + i + 1, 0);
                (*entries)[start + i] = r.u32(20 + 4 * std::size_t(i)) & 0xFFFFFF;
            }
        }
        // A palette already selected changes with it.
        if (s.palette == found->second.palette)
            s.palette = entries;
        found->second.palette = entries;
        return;
    }
    case EMR_SELECTPALETTE: {
        const std::uint32_t index = r.u32(8);
        // Without a palette of its own the state falls back to the device's default one.
        if (index == 0x8000000Fu) {   // DEFAULT_PALETTE
            s.palette.reset();
            return;
        }
        const auto found = objects_.find(index);
        if (found != objects_.end() && found->second.kind == 4)
            s.palette = found->second.palette;
        return;
    }
    case EMR_REALIZEPALETTE:
        return;   // the picture holds every colour as it is
    case EMR_SETBKMODE:
        s.bkMode = int(r.u32(8));
        return;
    case EMR_SETBKCOLOR:
        // A palette index is turned into a colour here, so a later change of palette does not
        // reach a colour set before. The text colour works alike.
        s.bkColour = colour(r.u32(8));
        return;
    case EMR_SETPOLYFILLMODE:
        s.polyFillMode = int(r.u32(8));
        return;
    case EMR_SETROP2:
        if (r.u32(8) >= 1 && r.u32(8) <= 16)   // others are refused
            s.rop2 = int(r.u32(8));
        return;
    case EMR_SETTEXTALIGN:
        s.textAlign = int(r.u32(8));
        return;
    case EMR_SETTEXTCOLOR:
        s.textColour = colour(r.u32(8));
        return;
    case EMR_SETARCDIRECTION:
        s.arcDirection = r.u32(8) == 2 ? 2 : 1;
        return;
    case EMR_SETMITERLIMIT: {
        const double limit = r.f32(8);
        // A limit outside 1 to 1000, as from a field that is not there, falls back to 10, the
        // value the state begins with.
        s.miterLimit = limit >= 1 && limit <= 1000 ? limit : 10;
        return;
    }
    case EMR_MOVETOEX:
        s.curX = r.i32(8), s.curY = r.i32(12);
        // Outside a path the move is only noted and fromCurrentPoint() takes it up; inside one it
        // begins a new figure.
        if (inPath_)
            moveTo(s.curX, s.curY);
        return;
    case EMR_LINETO: {
        begin();
        // Has to run before curX and curY take the line's end, since it starts the line from their
        // old values.
        fromCurrentPoint();
        s.curX = r.i32(8), s.curY = r.i32(12);
        lineTo(s.curX, s.curY);
        strokeOnly();
        return;
    }
    case EMR_SETPIXELV: {
        double ox, oy;
        point(r.i32(8), r.i32(12), ox, oy);
        cr_.newPath();
        // Covers one whole pixel of the picture, whatever size a logical unit has there.
        cr_.rectangle(std::floor(ox), std::floor(oy), 1, 1);
        setSource(colour(r.u32(16)));
        cr_.fill(false);
        return;
    }
    case EMR_RECTANGLE:
    case EMR_ELLIPSE:
    case EMR_ROUNDRECT: {
        const double l = r.i32(8), t = r.i32(12), rr = r.i32(16), b = r.i32(20);
        begin();
        if (type == EMR_ELLIPSE) {
            ellipse(l, t, rr, b);
        } else if (type == EMR_ROUNDRECT) {
            roundRect(l, t, rr, b, r.i32(24), r.i32(28));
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
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
    case EMR_ARCTO: {
        Arc arc;
        // A box without width or height has no arc, and the record draws nothing.
        if (!boxArc(r, arc))
            return;
        begin();
        // ARCTO runs a line from the current position to the arc. PIE starts at the centre, so
        // that the join and the close become its two straight sides. Arc and chord begin on the
        // arc itself.
        if (type == EMR_ARCTO)
            fromCurrentPoint();
        else if (type == EMR_PIE)
            moveTo(arc.cx, arc.cy);
        arcPath(arc.cx, arc.cy, arc.rx, arc.ry, arc.a0, arc.sweep, type == EMR_ARCTO || type == EMR_PIE);
        if (type == EMR_ARCTO) {
            // The current position moves to the arc's end and not to the point in the record,
            // which may lie off the ellipse.
            const double end = arc.a0 + arc.sweep;
            s.curX = arc.cx + arc.rx * std::cos(end), s.curY = arc.cy + arc.ry * std::sin(end);
        }
        if (type == EMR_CHORD || type == EMR_PIE) {
            cr_.closePath();
            fillAndStroke();
        } else {
            strokeOnly();
        }
        return;
    }
    case EMR_ANGLEARC: {
        // Anticlockwise as shown for a positive sweep, whatever the arc direction.
        const double cx = r.i32(8), cy = r.i32(12), radius = r.u32(16);
        const double start = double(r.f32(20)) * kPi / 180, sweep = double(r.f32(24)) * kPi / 180;
        // The radius is unsigned in the record; values beyond the signed range are refused.
        if (radius > 2147483647.0)
            return;
        // The sign makes a positive sweep look anticlockwise under a mirrored mapping too. A sweep
        // of 800 degrees is drawn as 360 + 80 = 440, which goes all round and ends where 800
        // would.
        const double sign = anticlockwise();
        // More than a turn ends where the turns left over end.
        const double drawn = std::fabs(sweep) > 2 * kPi ? std::copysign(2 * kPi + std::fmod(std::fabs(sweep), 2 * kPi), sweep)
                                                        : sweep;
        begin();
        fromCurrentPoint();
        arcPath(cx, cy, radius, radius, sign * start, sign * drawn, true);
        const double end = sign * (start + drawn);
        s.curX = cx + radius * std::cos(end), s.curY = cy + radius * std::sin(end);
        strokeOnly();
        return;
    }
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT: {
        s.clipped = true;
        double x0, y0, x1, y1;
        point(r.i32(8), r.i32(12), x0, y0);
        point(r.i32(16), r.i32(20), x1, y1);
        cr_.newPath();
        if (type == EMR_EXCLUDECLIPRECT) {
            // A rectangle far larger than the picture with the excluded one inside it: under
            // even-odd the inner one is counted twice and so lies outside the clip.
            cr_.rectangle(-margin_, -margin_, width_ + 2 * margin_, height_ + 2 * margin_);
            cr_.setFillRule(canvas::FillRule::EvenOdd);
        }
        cr_.rectangle(std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
        // Narrows the canvas's clip. A mask in the state stays in force beside it, so both limits
        // hold.
        cr_.clip();
        return;
    }
    case EMR_EXTSELECTCLIPRGN: {
        // The region is in device units of the reference device.
        const std::uint32_t size = r.u32(8), mode = r.u32(12);
        if (size == 0) {
            // Other modes without a region change nothing.
            if (mode == 5) {   // RGN_COPY without a region: the whole picture (or meta region) again
                cr_.resetClip();
                s.clipMask = s.metaMask;
                s.clipped = s.metaMask != nullptr;
            }
            return;
        }
        // These coordinates have already passed the world and page mapping, so only the step from
        // device to picture is applied. The matrix is put back before the result is tested, so a
        // region that cannot be read leaves the mapping as it was.
        const Matrix keep = toOutput_;
        toOutput_ = deviceToOutput();
        cr_.newPath();
        const bool read = regionPath(r, 16, size);
        toOutput_ = keep;
        if (!read)
            return;
        const std::unique_ptr<canvas::SavedPath> region = cr_.takePath();
        combineClip(*region, canvas::FillRule::Winding, mode);
        return;
    }
    case EMR_OFFSETCLIPRGN: {
        // The clip moved by the offset, in whole pixels of the picture.
        if (!s.clipped)
            return;
        const double lx = r.i32(8), ly = r.i32(12);
        // Only the linear part of the matrix counts, since an offset has no origin to be shifted
        // from.
        const double dx = std::round(toOutput_.xx * lx + toOutput_.xy * ly);
        const double dy = std::round(toOutput_.yx * lx + toOutput_.yy * ly);
        if (dx == 0 && dy == 0)
            return;
        // The whole clip has left the picture, so a mask of zeros takes its place and nothing more
        // shows until the clip is set anew.
        if (std::fabs(dx) >= width_ || std::fabs(dy) >= height_) {   // moved off the picture
            cr_.resetClip();
            s.clipMask = std::make_shared<Mask>(std::size_t(width_) * std::size_t(height_), 0);
            return;
        }
        const std::shared_ptr<Mask> clip = currentClip();
        auto moved = std::make_shared<Mask>(clip->size(), 0);
        const int ox = int(dx), oy = int(dy);
        // Visits only pixels whose source lies in the picture, and the rest stay 0: with ox = 3,
        // columns 0 to 2 are clipped away.
        for (int y = std::max(0, oy); y < std::min(height_, height_ + oy); ++y)
            for (int x = std::max(0, ox); x < std::min(width_, width_ + ox); ++x)
                (*moved)[std::size_t(y) * std::size_t(width_) + std::size_t(x)] =
                    (*clip)[std::size_t(y - oy) * std::size_t(width_) + std::size_t(x - ox)];
        spend(double(width_) * double(height_));
        // The moved mask is the whole clip now; the canvas's own still stands at the old place and
        // would cut it.
        cr_.resetClip();
        s.clipMask = moved;
        return;
    }
    case EMR_FILLRGN:
    case EMR_PAINTRGN:
    case EMR_INVERTRGN:
    case EMR_FRAMERGN: {
        const std::uint32_t size = r.u32(24);
        // Where the rectangles begin: FILLRGN has a brush index before them, FRAMERGN a brush
        // index and the band's width and height, and the other two neither.
        const std::size_t at = type == EMR_FILLRGN ? 32 : type == EMR_FRAMERGN ? 40 : 28;
        Brush brush = s.brush;
        if ((type == EMR_FILLRGN || type == EMR_FRAMERGN) && !brushOf(r.u32(28), brush))
            return;
        std::vector<double> rects;
        if (!regionPath(r, at, size, type == EMR_FRAMERGN ? &rects : nullptr))
            return;
        if (type == EMR_FRAMERGN) {
            // Drops the outlines that regionPath() laid down, as the frame is built from the list
            // of rectangles alone.
            cr_.newPath();
            frameRegion(rects, std::fabs(double(r.i32(32))), std::fabs(double(r.i32(36))), brush);
        } else if (type == EMR_INVERTRGN) {
            cr_.setFillRule(canvas::FillRule::Winding);
            // The difference to white inverts each channel: 200 becomes 55. The blend is put back
            // after the fill, or later figures would invert as well.
            cr_.setBlend(canvas::Blend::Difference);
            cr_.setColour(1, 1, 1);
            spendBox(1);
            cr_.fill(false);
            cr_.setBlend(canvas::Blend::Over);
        } else {
            fillRegion(brush);
        }
        return;
    }
    case EMR_EXTFLOODFILL:
        floodFill(r.i32(8), r.i32(12), r.u32(16), int(r.u32(20)));
        return;
    case EMR_GRADIENTFILL:
        gradientFill(r);
        return;
    case EMR_SAVEDC:
        // State and canvas are saved together or not at all, which keeps the two stacks at the
        // same depth.
        if (saved_.size() < std::size_t(kMaxStackDepth)) {
            saved_.push_back(s);
            cr_.save();
        }
        return;
    case EMR_RESTOREDC: {
        // The number is relative and negative: -1 is the state saved last, and -2 restores twice.
        // States passed on the way are given up, and the loop ends early when no more are left.
        std::int32_t n = r.i32(8);
        if (n >= 0)
            return;
        while (n++ < 0 && !saved_.empty()) {
            state_ = saved_.back();
            saved_.pop_back();
            cr_.restore();
        }
        // The mapping came back with the state, so the matrix has to be formed again.
        break;
    }
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM: {
        // The six numbers stand in the order of the matrix's own fields, with the offsets last.
        const Matrix m{r.f32(8), r.f32(12), r.f32(16), r.f32(20), r.f32(24), r.f32(28)};
        const std::uint32_t mode = type == EMR_SETWORLDTRANSFORM ? 4 : r.u32(32);
        Matrix result = s.world;
        // Mode 1 resets the world transform, 2 applies the new one before it, 3 after it, and 4
        // replaces it.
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
        // The width is the x of a pair, so the colour follows at 24 and not at 20.
        o.pen = Pen{int(r.u32(12)), double(r.i32(16)), colour(r.u32(24)), {}, {}};
        objects_[r.u32(8)] = o;
        return;
    }
    case EMR_EXTCREATEPEN: {
        GdiObject o;
        o.kind = 1;
        o.pen = Pen{int(r.u32(28)), double(r.u32(32)), colour(r.u32(40)), {}, {}};
        // For some pattern styles the field at 40 does not hold a colour but tells how the
        // bitmap's colour table is to be read.
        const std::uint32_t brushStyle = r.u32(36);
        if (brushStyle == 1)
            o.pen.style = 5;   // a null brush draws nothing
        else if (brushStyle == 2)
            o.pen.brush = Brush{2, o.pen.colour, nullptr, int(std::min<std::uint32_t>(r.u32(44), 5))};
        else if (brushStyle == 3 || brushStyle == 5 || brushStyle == 6)
            if (Surface image = dib(r, 12, Cover::Opaque, 0, brushStyle == 3 ? 0 : r.u32(40)))
                o.pen.brush = Brush{3, o.pen.colour, std::shared_ptr<canvas::Raster>(std::move(image))};
        // More than 64 lengths, or lengths that do not fit the record, leave the list empty, which
        // draws the pen solid.
        const std::uint32_t entries = r.u32(48);
        if ((o.pen.style & 0xF) == 7 && entries <= 64 && r.has(52, 4 * std::size_t(entries)))
            for (std::uint32_t i = 0; i < entries; ++i)
                o.pen.dashes.push_back(double(r.u32(52 + 4 * std::size_t(i))));
        objects_[r.u32(8)] = o;
        return;
    }
    case EMR_CREATEBRUSHINDIRECT: {
        GdiObject o;
        o.kind = 2;
        const std::uint32_t style = r.u32(12);
        // A style that is neither null nor hatched becomes solid in the record's colour. Hatch
        // numbers above 5 are held to 5, the crossed diagonals.
        o.brush = Brush{style == 1 ? 1 : style == 2 ? 2 : 0, colour(r.u32(16)), nullptr,
                        int(std::min<std::uint32_t>(r.u32(20), 5))};
        objects_[r.u32(8)] = o;
        return;
    }
    case EMR_CREATEDIBPATTERNBRUSHPT:
    case EMR_CREATEMONOBRUSH: {
        GdiObject o;
        o.kind = 2;
        // A monochrome brush takes the text and background colours where it
        // paints.
        const bool mono = type == EMR_CREATEMONOBRUSH;
        Surface image = dib(r, 16, Cover::Opaque, mono ? kMonoBits : 0, mono ? 0 : r.u32(12));
        // The raster passes from its sole owner to a shared one, as the brush will be copied into
        // states. A pattern that cannot be decoded gives a plain mid grey instead.
        if (image)
            o.brush = Brush{3, {}, std::shared_ptr<canvas::Raster>(std::move(image)), 0, mono};
        else
            o.brush = Brush{0, {0.5, 0.5, 0.5}, nullptr};
        objects_[r.u32(8)] = o;
        return;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
        GdiObject o;
        o.kind = 3;
        // The height is at 12, the escapement at 20 and the weight at 28; the flags are single
        // bytes from 32 on, each tested against the record's end before it is read directly.
        o.font = Font{double(r.i32(12)), r.i32(28), r.has(32, 1) && r.p[32] != 0, double(r.i32(20)), "",
                      r.has(33, 1) && r.p[33] != 0, r.has(34, 1) && r.p[34] != 0};
        std::vector<std::uint32_t> face;
        // A face name has at most 32 units and ends at the first zero or at the record's end.
        for (std::size_t i = 0; i < 32 && r.has(40 + 2 * i, 2) && r.u16(40 + 2 * i); ++i)
            face.push_back(r.u16(40 + 2 * i));
        o.font.face = utf8Of(face);
        objects_[r.u32(8)] = o;
        return;
    }
    case EMR_DELETEOBJECT:
        // A pen, brush or font selected earlier stays in use, since the state has its own copy.
        objects_.erase(r.u32(8));
        return;
    case EMR_BEGINPATH:
        inPath_ = true;
        cr_.newPath();
        resetBox();
        return;
    case EMR_ENDPATH:
        // Without an open path, a path finished before is kept.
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
        // Gives up both the path being built and one already finished.
        path_.reset();
        return;
    case EMR_FLATTENPATH:
        return;   // curves are drawn as finely as lines would be
    case EMR_WIDENPATH:
        // Only marks the path; the area is made when it is painted, with the pen selected by then.
        if (path_)
            widened_ = true;
        return;
    case EMR_FILLPATH:
    case EMR_STROKEANDFILLPATH:
    case EMR_STROKEPATH: {
        const bool widened = widened_;
        if (!restorePath())
            return;
        if (widened)
            fillWidened();
        else if (type == EMR_FILLPATH)
            fill(false);
        else if (type == EMR_STROKEPATH)
            stroke();
        else {
            // The fill leaves the path in place for the outline, which is drawn over its edge.
            fill(true);
            stroke();
        }
        return;
    }
    case EMR_SELECTCLIPPATH:
        if (restorePath()) {
            // restorePath() puts the path on the canvas, and it is taken off again at once because
            // combineClip() works with a saved path.
            const std::unique_ptr<canvas::SavedPath> path = cr_.takePath();
            combineClip(*path, fillRule(s.polyFillMode), r.u32(8));
        }
        return;
    case EMR_BITBLT:
    case EMR_STRETCHBLT: {
        const double x = r.i32(24), y = r.i32(28), w = r.i32(32), h = r.i32(36);
        const std::uint32_t rop = r.u32(40);
        const std::uint32_t cbBmi = r.u32(88);
        // A header size of 0 means that the record carries no bitmap.
        if (cbBmi == 0) {
            // No source: the brush and what lies under it.
            resetBox();
            double x0, y0, x1, y1;
            point(x, y, x0, y0);
            point(x + w, y + h, x1, y1);
            const auto rectangle = [&] {
                cr_.newPath();
                cr_.rectangle(std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
            };
            const std::uint8_t table = std::uint8_t(rop >> 16);
            spendBox(1);
            // This table gives the pattern alone, so the brush can be painted directly, without
            // reading the picture.
            if (table == 0xF0) {   // PATCOPY
                if (s.brush.style != 1) {
                    rectangle();
                    setBrushPaint(s.brush);
                    cr_.fill(false);
                }
                return;
            }
            const Brush brush = s.brush;
            Operation op;
            op.table = table;
            op.pattern = solidBrush(brush) ? &brush.colour : nullptr;
            // Stands as the pattern of a null brush, in black. It is declared here so that it is
            // still there when combine() reads it through the pointer.
            const Colour none{};
            if (brush.style == 1)
                op.pattern = &none;
            combine(
                figureBox(1),
                [&](const Colour* c) {
                    rectangle();
                    if (c)
                        setSource(*c);
                    else
                        setBrushPaint(brush);
                    cr_.fill(false);
                },
                op);
            return;
        }
        // STRETCHBLT gives the source's size; for BITBLT it is the destination's, in the same
        // numbers.
        const double sw = type == EMR_STRETCHBLT ? r.i32(100) : w, sh = type == EMR_STRETCHBLT ? r.i32(104) : h;
        const Surface image = dib(r, 84, Cover::Opaque, 0, r.u32(80));
        drawBitmap(x, y, w, h, r.i32(44), r.i32(48), sw, sh, image.get(), 1, rop);
        return;
    }
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT: {
        // The layout of STRETCHBLT, with the blend function or the
        // transparent colour in place of the raster operation.
        const std::uint32_t op = r.u32(40);
        // For a blend, bit 24 of the field says that the pixels carry alpha and bits 16 to 23 are
        // an opacity for all: 128 gives 0.5. For a transparent copy the field is the colour to
        // leave out.
        const bool alpha = type == EMR_ALPHABLEND;
        const Surface image = alpha ? dib(r, 84, (op >> 24 & 1) ? Cover::SourceAlpha : Cover::Opaque)
                                    : dib(r, 84, Cover::ColourKey, op);
        drawBitmap(r.i32(24), r.i32(28), r.i32(32), r.i32(36), r.i32(44), r.i32(48), r.i32(100), r.i32(104),
                   image.get(), alpha ? (op >> 16 & 0xFF) / 255.0 : 1);
        return;
    }
    case EMR_MASKBLT: {
        const std::uint32_t rop = r.u32(40);
        const double w = r.i32(32), h = r.i32(36);
        // This pair of operations needs no reading of the picture: the mask goes into the bitmap's
        // alpha and the canvas does the rest.
        if ((rop >> 16 & 0xFF) == 0xCC && (rop >> 24 & 0xFF) == 0xAA) {
            // Source where the mask is white; what lies under it where black.
            const Surface image = maskedDib(r, 84, 112, r.i32(100) - r.i32(44), r.i32(104) - r.i32(48));
            drawBitmap(r.i32(24), r.i32(28), w, h, r.i32(44), r.i32(48), w, h, image.get());
            return;
        }
        const Surface image = dib(r, 84, Cover::Opaque, 0, r.u32(80));
        // Without a mask, or with one that cannot be decoded, only the table for white pixels is
        // kept and applied to all.
        const Surface mask = r.u32(116) != 0 ? dib(r, 112) : nullptr;
        drawBitmap(r.i32(24), r.i32(28), w, h, r.i32(44), r.i32(48), w, h, image.get(), 1,
                   mask ? rop : (rop & 0x00FF0000) | 0x20, mask.get(), r.i32(100), r.i32(104));
        return;
    }
    case EMR_PLGBLT:
        plgBlt(r);
        return;
    case EMR_STRETCHDIBITS: {
        const Surface image = dib(r, 48, Cover::Opaque, 0, r.u32(64));
        // The destination's size stands at the end of the fixed fields, at 72, apart from its
        // corner at 24; the source rectangle is at 32 to 44.
        drawBitmap(r.i32(24), r.i32(28), r.i32(72), r.i32(76), r.i32(32), r.i32(36), r.i32(40), r.i32(44),
                   image.get(), 1, r.u32(68));
        return;
    }
    case EMR_SETDIBITSTODEVICE: {
        // The record holds cScans scan lines from iStartScan on; in a
        // bottom-up bitmap the scans and ySrc count from the bottom.
        const double w = r.i32(40), h = r.i32(44);
        const std::uint32_t start = r.u32(68), scans = r.u32(72);
        const Surface image = dib(r, 48, Cover::Opaque, 0, r.u32(64), scans);
        const bool bottomUp = r.i32(r.u32(48) + 8) > 0;
        // Turns a row counted from the bottom into one from the top of the decoded band: with
        // start 0, 10 scans, ySrc 2 and h 5 it is 0 + 10 - 2 - 5 = 3. A bitmap stored from the top
        // keeps its ySrc.
        double sy = r.i32(36);
        if (image && bottomUp)
            sy = double(start) + double(image->height()) - double(r.i32(36)) - h;
        drawBitmap(r.i32(24), r.i32(28), w, h, r.i32(32), sy, w, h, image.get());
        return;
    }
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW:
        emrText(type, r, 36, type == EMR_EXTTEXTOUTW);
        return;
    case EMR_POLYTEXTOUTA:
    case EMR_POLYTEXTOUTW: {
        const std::uint32_t strings = r.u32(36);
        // Each string has 40 bytes of fields from byte 40 on. The test of the record's end stops a
        // count that is too large, and the allowance is looked at before each string.
        for (std::uint32_t i = 0; i < strings && r.has(40 + 40 * std::size_t(i), 40) && !exhausted(); ++i)
            emrText(type, r, 40 + 40 * std::size_t(i), type == EMR_POLYTEXTOUTW);
        return;
    }
    case EMR_SMALLTEXTOUT:
        smallText(r);
        return;
    case EMR_SETLAYOUT:
        // Bit 0 asks for a mirrored layout, which is reported; the drawing goes on from left to
        // right.
        if (r.u32(8) & 1)
            skip(type, " from right to left");
        return;
    case EMR_GLSRECORD:
    case EMR_GLSBOUNDEDRECORD:
        skip(type);
        return;
    default:
        // Records that change nothing that shows (palettes, colour
        // management, escapes, comments, EMF+ among them).
        return;
    }
    updateMatrix();
}

// The player behind the readers' calls.
class PlayerRecords : public Records {
public:
    PlayerRecords(canvas::Canvas& cr, canvas::Raster& raster, const Setup& setup) : player_(cr, raster, setup) {}
    bool play(const std::uint8_t* record, std::size_t size) override
    {
        // Tested before the record and not within it: the one that overruns the allowance is still
        // drawn, and the next is refused. That next one is what the caller reports as the stop.
        if (player_.exhausted())
            return false;
        const Bytes r{record, size};
        player_.play(r.u32(0), r);
        return true;
    }
    void leaveOut(const std::string& what) override { player_.leaveOut(what); }
    const std::set<std::string>& skipped() const { return player_.skipped(); }

private:
    Player player_;
};

} // namespace

bool fitsPicture(double w, double h, std::int64_t maxPixels, std::string& problem)
{
    // Written as a negation so that a NaN is refused too.
    if (!(w >= 1 && h >= 1)) {
        problem = "the metafile's frame is empty";
        return false;
    }
    // The player's own limit holds even when the caller allows more. The sides are tested apart
    // from the area, since a picture one pixel high could be very long.
    if (w > kMaxBitmapSide || h > kMaxBitmapSide || w * h > double(std::min(maxPixels, kMaxPixels))) {
        problem = "the picture would be too large";
        return false;
    }
    return true;
}

bool render(const Setup& setup, const std::function<void(Records&)>& feed, Bitmap& out, std::string& problem,
            Report* report)
{
    const int width = setup.width, height = setup.height;
    Surface surface = canvas::Raster::create(width, height);
    if (!surface) {
        problem = "no memory for the picture";
        return false;
    }
    std::string drawing;
    {
        // The nested blocks set the order of ending: first the player, which undoes its saves on
        // the canvas, then the canvas once its problem has been read, and only after that are the
        // pixels copied.
        canvas::Canvas cr(*surface);
        cr.setColour(1, 1, 1);
        cr.paint();
        {
            PlayerRecords records(cr, *surface, setup);
            feed(records);
            // Copied while the player still exists, as the names live in it.
            if (report)
                report->leftOut.assign(records.skipped().begin(), records.skipped().end());
        }
        drawing = cr.problem();
    }
    if (!drawing.empty()) {
        problem = "drawing failed: " + drawing;
        return false;
    }
    const unsigned char* pixels = surface->pixels();
    const int stride = surface->stride();
    // The result is first touched here, so a drawing that failed leaves it as it was.
    out.width = width;
    out.height = height;
    out.bgr.resize(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + std::size_t(y) * std::size_t(stride));
        std::uint8_t* o = out.bgr.data() + std::size_t(y) * std::size_t(width) * 3;
        for (int x = 0; x < width; ++x) {
            // Pixels are 0xAARRGGBB, so the lowest byte is blue, the first of the three; the alpha
            // is dropped.
            o[3 * x] = std::uint8_t(row[x] & 0xFF);
            o[3 * x + 1] = std::uint8_t((row[x] >> 8) & 0xFF);
            o[3 * x + 2] = std::uint8_t((row[x] >> 16) & 0xFF);
        }
    }
    return true;
}

bool playEnhanced(std::string_view data, Bitmap& out, std::string& problem, Report* report, std::int64_t maxPixels)
{
    const Bytes file{reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
    if (data.size() < kHeaderMinimum || file.u32(0) != EMR_HEADER || file.u32(40) != kSignature) {
        problem = "not an enhanced metafile";
        return false;
    }
    const std::uint32_t headerSize = file.u32(4);
    const std::uint32_t total = file.u32(48);
    // The size in the header may be smaller than the data, and bytes after it are ignored. It may
    // not be larger, since the walk over the records goes up to it.
    if (headerSize < kHeaderMinimum || headerSize % 4 != 0 || total > data.size() || headerSize > total) {
        problem = "the metafile header does not fit the file";
        return false;
    }
    const double pixel = 100.0 / kPixelsPerMillimetre;   // hundredths of a millimetre
    // Subtracted as doubles, so that extreme frame values do not overflow.
    const double frameWidth = double(file.i32(32)) - file.i32(24), frameHeight = double(file.i32(36)) - file.i32(28);
    // A pixel is 26.458 hundredths of a millimetre: a frame of 10,000, ten centimetres, gives
    // 377.95 and is rounded to 378.
    const double w = std::floor(frameWidth / pixel + 0.5), h = std::floor(frameHeight / pixel + 0.5);
    if (!fitsPicture(w, h, maxPixels, problem))
        return false;
    // Every record must lie inside the file before anything is drawn.
    for (std::size_t at = headerSize; at < total;) {
        const std::uint32_t size = file.u32(at + 4);
        // A size below 8 could keep the walk from moving on. The size is held against total - at,
        // which cannot wrap as at + size might.
        if (!file.has(at, 8) || size < 8 || size % 4 != 0 || size > total - at) {
            problem = "a record at byte " + std::to_string(at) + " does not fit the file";
            return false;
        }
        // The walk ends at this record or at the total size, whichever comes first, so its absence
        // is no error.
        if (file.u32(at) == EMR_EOF)
            break;
        at += size;
    }
    Setup setup;
    setup.width = int(w);
    setup.height = int(h);
    // The reference device of the metafile, and where its frame lies on it.
    const double deviceX = file.i32(72), deviceY = file.i32(76);
    const double mmX = file.i32(80), mmY = file.i32(84);
    // A header without a usable device size is read as one of 96 dots per inch.
    setup.pxPerMmX = deviceX > 0 && mmX > 0 ? deviceX / mmX : kPixelsPerMillimetre;
    setup.pxPerMmY = deviceY > 0 && mmY > 0 ? deviceY / mmY : kPixelsPerMillimetre;
    // The frame's edges in pixels of the reference device: 1000 hundredths of a millimetre at 4
    // pixels per millimetre are 40.
    const double left = file.i32(24) / 100.0 * setup.pxPerMmX, top = file.i32(28) / 100.0 * setup.pxPerMmY;
    const double right = file.i32(32) / 100.0 * setup.pxPerMmX, bottom = file.i32(36) / 100.0 * setup.pxPerMmY;
    setup.frameX = left;
    setup.frameY = top;
    // Stretches the frame on the reference device to the picture's whole pixels; a frame without
    // extent there keeps scale 1.
    setup.scaleX = right > left ? w / (right - left) : 1;
    setup.scaleY = bottom > top ? h / (bottom - top) : 1;
    return render(
        setup,
        [&](Records& records) {
            for (std::size_t at = headerSize; at < total;) {
                // The same walk as the one above, whose tests therefore hold for each record
                // passed on here.
                const std::uint32_t type = file.u32(at), size = file.u32(at + 4);
                if (type == EMR_EOF)
                    break;
                // A refusal is no failure: the picture drawn so far is the result, and the report
                // tells where it stopped.
                if (!records.play(file.p + at, size)) {
                    if (report)
                        report->stoppedAt = at;
                    break;
                }
                at += size;
            }
        },
        out, problem, report);
}

} // namespace platform::metafile::detail

namespace platform::metafile {

Kind kindOf(std::string_view data)
{
    const detail::Bytes b{reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
    // The 44 bytes reach to the end of the signature at 40.
    if (b.has(0, 44) && b.u32(0) == detail::EMR_HEADER && b.u32(40) == detail::kSignature)
        return Kind::Enhanced;
    if (b.has(0, 4) && b.u32(0) == 0x9AC6CDD7u)
        return Kind::Windows;   // the placeable header
    // The metafile header: type 1 (memory) or 2 (disk), 9 words, version 1 or 3.
    const std::uint16_t t = b.u16(0), words = b.u16(2), version = b.u16(4);
    // The three fields may be read before this test of the length, as short data reads as zeros.
    if (b.has(0, 18) && (t == 1 || t == 2) && words == 9 && (version == 0x0100 || version == 0x0300))
        return Kind::Windows;
    return Kind::None;
}

bool play(std::string_view data, Bitmap& out, std::string& problem, Report* report, std::int64_t maxPixels)
{
    // Cleared before anything else, so that data refused below does not leave the findings of an
    // earlier play.
    if (report)
        *report = Report{};
    switch (kindOf(data)) {
    case Kind::Enhanced: return detail::playEnhanced(data, out, problem, report, maxPixels);
    case Kind::Windows: return detail::playWindows(data, out, problem, report, maxPixels);
    case Kind::None: break;
    }
    problem = "not a metafile";
    return false;
}

std::vector<unsigned char> rgbaRows(const Bitmap& bitmap)
{
    // Everything starts at 255 and only three bytes of each pixel are written, which leaves the
    // alpha opaque. The pixel data must not be longer than width * height * 3, or the writes would
    // pass the end.
    std::vector<unsigned char> rgba(std::size_t(bitmap.width) * std::size_t(bitmap.height) * 4, 255);
    for (std::size_t i = 0, j = 0; j + 2 < bitmap.bgr.size(); i += 4, j += 3) {
        rgba[i] = bitmap.bgr[j + 2];
        rgba[i + 1] = bitmap.bgr[j + 1];
        rgba[i + 2] = bitmap.bgr[j];
    }
    return rgba;
}

} // namespace platform::metafile
