/*
 * Draws reduced pictures of text, image and line stamps on the preview canvas. Texts are expanded
 * with sample values, measured and rendered into a bitmap, images are loaded into one, and
 * drawTurned rotates and places it; lines skip the bitmap and rotate their two ends directly. Both
 * ways use placeBox, which anchors a box and adds the shifts. Sizes are bounded before they are
 * used for drawing, and a text or image with nothing to show is left out silently.
 */
#include "app/stamp_preview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "pdf/zent.h"
#include "platform/image/image.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/ui/dialog.h"

namespace {
// Scale of texts and shifts, and of images.
constexpr float kTextScale = 0.33333334f;
constexpr double kImageScale = 0.2;
// No preview box grows past this many canvas sizes: a huge size or zoom
// never makes a giant bitmap.
constexpr int kMaxCanvasMultiple = 4;

// Negative sizes become 0, which the text and image previews treat as nothing to draw. A canvas of
// 300 allows up to 1200, and an empty one counts as 1.
int boundedExtent(long long v, int canvas)
{
    const long long cap = static_cast<long long>(std::max(canvas, 1)) * kMaxCanvasMultiple;
    return static_cast<int>(std::clamp<long long>(v, 0, cap));
}

// Where a box of the size placed at the record's anchor lands, with the
// record's shifts at one third.
void placeBox(const StampRecord& r, const ui::Rect& canvas, int w, int h, int& x, int& y)
{
    // The result is relative to the canvas corner, so callers add canvas.left and canvas.top.
    // Shifts are cut toward zero: 10 moves by 3, -10 by -3.
    PlaceByPosition(r.position, canvas.Width(), canvas.Height(), w, h, x, y);
    x += static_cast<int>(static_cast<float>(r.shift_lr) * kTextScale);
    y += static_cast<int>(static_cast<float>(r.shift_tb) * kTextScale);
}

// Draws the image at w x h, turned by the record's rotation, into the box
// its turned corners span, placed at the record's anchor.
void drawTurned(const StampRecord& r, ui::DC& dc, const ui::Rect& canvas, const ui::Bitmap& image, int w, int h)
{
    const int angle = PreviewAngle(r.rotate);
    // Anchoring uses the turned box, so a rotated stamp still meets the canvas edge: 100 x 50 at
    // 90 degrees is placed as 50 x 100.
    const ui::Size box = RotatedBoxSize(w, h, angle);
    int x = 0, y = 0;
    placeBox(r, canvas, box.cx, box.cy, x, y);
    dc.DrawBitmapRotated(image, ui::Rect{canvas.left + x, canvas.top + y, canvas.left + x + box.cx, canvas.top + y + box.cy},
                         angle, double(w) / image.Width(), double(h) / image.Height());
}

// Splits " Bold" and " Italic" (after the first character) off a face name.
std::string splitStyle(std::string face, bool& bold, bool& italic)
{
    auto take = [&face](std::string_view suffix) {
        const auto at = face.find(suffix, 1);
        if (at == std::string::npos || at == 0)
            return false;
        face.erase(at, suffix.size());
        return true;
    };
    bold = take(" Bold");
    italic = take(" Italic");
    return face;
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
// Valid only for characters isHex accepts; setting bit 0x20 turns B into b, which gives 11.
int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
} // namespace

void PlaceByPosition(int p, int W, int H, int w, int h, int& x, int& y)
{
    // a and b are the free space, e and f half of it. With W 300 and w 100, right is x 200 and
    // centre is 100; a box wider than the canvas gives negative offsets.
    const int a = W - w, b = H - h, e = a / 2, f = b / 2;
    switch (p) {
    case 1: x = e; y = 0; break;
    case 2: x = a; y = 0; break;
    case 3: x = a; y = f; break;
    case 4: x = a; y = b; break;
    case 5: x = e; y = b; break;
    case 6: x = 0; y = b; break;
    case 7: x = 0; y = f; break;
    case 8: x = e; y = f; break;
    default: x = 0; y = 0; break;
    }
}

void RotatePoint(float& x, float& y, int angle)
{
    const double t = angle * 0.017453292519444445;
    // Both inputs are copied first, since x is overwritten before y is computed, and they lose
    // their fractions here. As y grows downward, a positive angle turns counterclockwise: (100, 0)
    // at 90 degrees goes to (0, -100).
    const double ix = static_cast<int>(x), iy = static_cast<int>(y);
    x = static_cast<float>(ix * std::cos(t) + iy * std::sin(t));
    y = static_cast<float>(iy * std::cos(t) - ix * std::sin(t));
}

ui::Size RotatedBoxSize(int w, int h, int angle)
{
    float xs[4] = {0, static_cast<float>(w), static_cast<float>(w), 0};
    float ys[4] = {0, 0, static_cast<float>(h), static_cast<float>(h)};
    for (int i = 1; i < 4; ++i)
        RotatePoint(xs[i], ys[i], angle);
    const auto [xmin, xmax] = std::minmax_element(xs, xs + 4);
    const auto [ymin, ymax] = std::minmax_element(ys, ys + 4);
    // Adding 0.5 rounds to the nearest pixel: 100 x 100 at 45 degrees spans 141.4 and gives 141.
    return ui::Size{static_cast<int>(*xmax - *xmin + 0.5f), static_cast<int>(*ymax - *ymin + 0.5f)};
}

int PreviewAngle(int rotate) { return rotate < 0 ? rotate + 360 : rotate; }

// Reads one PDF string, literal in parentheses or hexadecimal in angle brackets, and returns the
// index just past it. Returning pos itself means that no string starts there, which lets the
// caller tell a missing string from an empty one. out is cleared either way.
std::size_t UnescapePdfString(std::string& out, std::string_view text, std::size_t pos)
{
    out.clear();
    std::size_t i = pos;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i >= text.size())
        return pos;
    if (text[i] == '<') {
        ++i;
        int high = -1;
        // Hex digits are paired and other characters skipped, so 48 69 gives Hi. A zero byte is
        // dropped.
        for (; i < text.size() && text[i] != '>'; ++i) {
            if (!isHex(text[i]))
                continue;
            if (high < 0) {
                high = hexValue(text[i]);
            } else {
                const char byte = static_cast<char>(high * 16 + hexValue(text[i]));
                if (byte != 0)
                    out += byte;
                high = -1;
            }
        }
        // A last digit without a partner is the high half, so 5 counts as 50, the letter P; a lone
        // 0 is dropped like other zero bytes.
        if (high > 0)
            out += static_cast<char>(high * 16);
        return i < text.size() ? i + 1 : i;
    }
    if (text[i] != '(')
        return pos;
    ++i;
    // Counts open parentheses, the first one included, so balanced inner pairs stay in the string:
    // (a(b)c) yields a(b)c.
    int depth = 1;
    while (i < text.size()) {
        const char c = text[i++];
        if (c == '\\' && i < text.size()) {
            const char e = text[i++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case '\r':
                if (i < text.size() && text[i] == '\n')
                    ++i;
                break;
            case '\n': break;
            default:
                if (e >= '0' && e <= '7') {
                    // Takes up to three octal digits: \101 is 65, the letter A. The mask keeps the
                    // low byte, so \777 gives 255.
                    int v = e - '0';
                    for (int n = 1; n < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++n)
                        v = v * 8 + (text[i++] - '0');
                    out += static_cast<char>(v & 0xFF);
                } else {
                    out += e;
                }
            }
            continue;
        }
        if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0)
            return i;
        out += c;
    }
    return i;
}

void FormatBatesSample(std::string& text)
{
    // Ensures a digit run at the end, so that stoll below has something to read: ABC- becomes
    // ABC-000001.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.back())))
        text += "000001";
    std::size_t start = text.size();
    while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1])))
        --start;
    const std::string digits = text.substr(start);
    // The value printed back at the run's width (a run too long for a number
    // stays as it is).
    if (digits.size() <= 18) {
        // At most 18 digits fit a long long. The width keeps leading zeros: 0042 is read as 42 and
        // printed as 0042.
        const long long v = std::stoll(digits);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%0*lld", static_cast<int>(digits.size()), v);
        text = text.substr(0, start) + buf;
    }
}

std::string ExpandSampleDynamicText(std::string_view text, const std::tm& now)
{
    std::string out;
    out.reserve(text.size() * 3);
    char buf[64];
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char code = text[++i];
        switch (code) {
        case 't':
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
            out += buf;
            break;
        case 'd':
            std::snprintf(buf, sizeof buf, "%4d-%02d-%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
            out += buf;
            break;
        case 'D':
            std::snprintf(buf, sizeof buf, "%02d-%02d-%4d", now.tm_mday, now.tm_mon + 1, now.tm_year + 1900);
            out += buf;
            break;
        case 'p':
        case 'c': out += '1'; break;
        case 'P': {
            // An optional signed offset is added to sample page 1: \P+3 gives 4 and \P alone gives
            // 1.
            std::size_t j = i + 1;
            bool negative = false;
            if (j < text.size() && (text[j] == '+' || text[j] == '-'))
                negative = text[j++] == '-';
            long long v = 0;
            // Stops adding digits once v reaches 1000000000000, so it cannot overflow; the next
            // loop skips the rest of the number.
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && v < 1000000000000LL)
                v = v * 10 + (text[j++] - '0');
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
                ++j;
            out += platform::formatInt(1 + (negative ? -v : v));
            i = j - 1;
            break;
        }
        case 'T': out += "Title"; break;
        case 'A': out += "Author"; break;
        case 'S': out += "Subject"; break;
        case 'n': out += '\n'; break;
        case '\\': out += '\\'; break;
        case 'f': out += "example.pdf"; break;
        case 'F': out += "C:\\example.pdf"; break;
        case 'B': {
            std::string bates;
            const std::size_t after = UnescapePdfString(bates, text, i + 1);
            // Without a string after \B nothing is written and scanning goes on right behind the
            // code. An empty string becomes 000001.
            if (after != i + 1) {
                FormatBatesSample(bates);
                out += bates;
                i = after - 1;
            }
            break;
        }
        default:
            out += '\\';
            out += code;
            break;
        }
    }
    return out;
}

std::string PreviewFontName(const StampRecord& r)
{
    if (r.systemFont == 1)
        return r.fontname;
    // Indexed by fontcode: plain, bold, italic and bold italic for three families, then 12 for
    // Symbol. DrawTextStampPreview splits the style words off again.
    static const char* const names[] = {
        "Times New Roman", "Times New Roman Bold", "Times New Roman Italic", "Times New Roman Bold Italic",
        "Courier New",     "Courier New Bold",     "Courier New Italic",     "Courier New Bold Italic",
        "Helvetica",       "Helvetica Bold",       "Helvetica Italic",       "Helvetica Bold Italic",
        "Symbol"};
    return r.fontcode >= 0 && r.fontcode < 13 ? names[r.fontcode] : "Times New Roman";
}

int PreviewFontPoints(const StampRecord& r)
{
    // A size of 0 or below counts as 16, drawn at 5 points; sizes 1 and 2 shrink to 0 and draw
    // nothing.
    const int size = r.fontsize <= 0 ? 16 : r.fontsize;
    return static_cast<int>(static_cast<float>(size) * kTextScale);
}

void DrawTextStampPreview(const StampRecord& r, ui::DC& dc, const ui::Rect& canvas)
{
    std::tm now{};
    const std::time_t t = std::time(nullptr);
    localtime_r(&t, &now);
    const std::string text = ExpandSampleDynamicText(r.string, now);
    std::string face = PreviewFontName(r);
    if (face.empty())
        face = "Arial";
    bool bold = false, italic = false;
    face = splitStyle(face, bold, italic);
    // Converts points to pixels, adding half of 72 to round: 8 points at 96 dpi are 10.67 and
    // become 11.
    const int pixels = boundedExtent((ui::ScreenDpiY() * static_cast<long long>(PreviewFontPoints(r)) + 36) / 72,
                                     canvas.Height());
    if (pixels <= 0 || text.empty())
        return;

    // Measure every line of the text.
    ui::Bitmap probe;
    probe.Create(1, 1);
    int w = 0, lines = 0, lineHeight = 0;
    {
        ui::DC m(probe);
        m.SelectFont(face, pixels, bold, italic);
        std::size_t start = 0;
        // The <= lets a text that ends in a newline count its empty last line; start then passes
        // the size and the loop ends.
        while (start <= text.size()) {
            const std::size_t nl = std::min(text.find('\n', start), text.size());
            const ui::Size s = m.GetTextExtent(std::string_view(text).substr(start, nl - start));
            w = std::max(w, s.cx);
            lineHeight = s.cy;
            ++lines;
            start = nl + 1;
        }
    }
    w = boundedExtent(w, canvas.Width());
    const int h = boundedExtent(static_cast<long long>(lineHeight) * lines, canvas.Height());
    if (w <= 0 || h <= 0)
        return;
    ui::Bitmap image;
    if (!image.Create(w, h))
        return;
    // Has to precede the text, whose transparent mode leaves the pixels around the letters
    // untouched.
    image.Fill(ui::RGB(255, 255, 255));
    {
        ui::DC m(image);
        m.SelectFont(face, pixels, bold, italic);
        m.SetTextColor(static_cast<ui::COLORREF>(r.color));
        m.SetBkMode(ui::TRANSPARENT);
        // Centre and right are each accepted in two codings, the named constant and 1 or 2; other
        // values mean left.
        const unsigned align = (r.alignment == kAlignCenter || r.alignment == 1)  ? ui::DT_CENTER
                               : (r.alignment == kAlignRight || r.alignment == 2) ? ui::DT_RIGHT
                                                                                  : ui::DT_LEFT;
        m.DrawText(text, ui::Rect{0, 0, w, h}, align | ui::DT_NOPREFIX);
    }
    drawTurned(r, dc, canvas, image, w, h);
}

void DrawImageStampPreview(const StampRecord& r, ui::DC& dc, const ui::Rect& canvas)
{
    const platform::ImageFormat format = platform::imageFormatOfFile(r.string);
    platform::RasterImage picture;
    if (format == platform::ImageFormat::None || !picture.load(r.string, format))
        return;   // an image that cannot be loaded draws nothing
    const int w = boundedExtent(static_cast<long long>(r.zoomW * 0.01 * (picture.width() * kImageScale)),
                                canvas.Width());
    const int h = boundedExtent(static_cast<long long>(r.zoomH * 0.01 * (picture.height() * kImageScale)),
                                canvas.Height());
    if (w <= 0 || h <= 0)
        return;
    const std::vector<unsigned char> rows = picture.rgbaRows();
    ui::Bitmap image;
    if (rows.empty() || !image.FromRgba(picture.width(), picture.height(), rows.data()))
        return;
    drawTurned(r, dc, canvas, image, w, h);
}

void DrawLineStampPreview(const StampRecord& r, ui::DC& dc, const ui::Rect& canvas)
{
    const int width = std::clamp(r.lineWidth, 1, 1000);
    const int W = canvas.Width(), H = canvas.Height();
    // lengthByHeight picks both the zoom field and the canvas side it is a percentage of: 50 on a
    // side of 300 gives 150.
    const long long percent = r.lengthByHeight == 1 ? r.zoomH : r.zoomW;
    const int L = boundedExtent(static_cast<long long>((r.lengthByHeight == 1 ? double(percent) * H : double(percent) * W) * 0.01),
                                r.lengthByHeight == 1 ? H : W);
    int x = 0, y = 0;
    // Unlike texts and images, a line is anchored by its unturned box and then turned about its
    // middle.
    placeBox(r, canvas, L, width, x, y);
    const int cx = x + L / 2, cy = y;
    // The ends lie evenly around the origin, so turning keeps the middle in place. With L 150 at
    // 90 degrees they become (0, 75) and (0, -75).
    float x1 = static_cast<float>(-(L / 2)), y1 = 0, x2 = static_cast<float>(L / 2), y2 = 0;
    const int angle = PreviewAngle(r.rotate);
    RotatePoint(x1, y1, angle);
    RotatePoint(x2, y2, angle);
    dc.SelectPen(width, static_cast<ui::COLORREF>(r.color));
    dc.MoveTo(canvas.left + cx + static_cast<int>(x1), canvas.top + cy + static_cast<int>(y1));
    dc.LineTo(canvas.left + cx + static_cast<int>(x2), canvas.top + cy + static_cast<int>(y2));
}
