// Text stamps: the expanded text broken into lines no wider than the page,
// aligned with leading blanks, placed like every stamp (turned about its
// centre when it has a rotation) and shown in the stamp's font and colour,
// optionally as outlines, with the stamp's link.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pdf/resources/zent_image.h"
#include "pdf/zent_internal.h"
#include "pdf/zent_load.h"
#include "pdf/zent_stamp.h"
#include "pdf/zent_text.h"

namespace {

constexpr std::size_t kMaxLines = 1024;

struct Lines {
    std::vector<std::string> text;
    std::vector<int> width;
};

// Widths and sizes are truncated as every placement value is, and kept
// within what the engine's integers hold at any font or page size.
int measure(ZentContext* ctx, const std::string& s, int font, float size) {
    return zentTruncCoord(zentStringWidthChecked(ctx, s.c_str(), font, size));
}

// True when the text is one line as the breaking below finds it: it holds
// no line end and fits whole, and none of its bytes' widths (nor the size,
// nor the horizontal scale) is negative, so that each of its beginnings is
// as wide as the whole or narrower and fits as well.
bool fitsWhole(ZentContext* ctx, const std::string& text, int font, float size, int maxWidth) {
    if (text.empty() || text.find('\n') != std::string::npos || !(size >= 0.0f)) return false;
    const ZentFont* f = zentFontAt(ctx, font);
    if (f == nullptr || f->encodingIndex == ZENT_ENCODING_CMAP ||
        !(ctx->textState[ctx->gstateDepth].textMatrix[0] >= 0.0f))
        return false;
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b == 0) break;
        if (f->widths[b] < 0) return false;
    }
    ZentWidthSum whole;
    return zentTruncCoord(zentGrowingStringWidth(ctx, text, font, size, whole)) <= maxWidth - 2;
}

// Breaks the text into lines of at most maxWidth points.  With word wrap a
// line ends at its last blank; a word or a character wider than a line goes
// on to the next line rather than being lost.  A Chinese font's text is
// walked by whole GBK characters.
Lines breakLines(ZentContext* ctx, const std::string& text, int font, float size, int maxWidth, bool wrap,
                 bool cjk) {
    Lines lines;
    auto store = [&](const std::string& s) {
        lines.text.push_back(s);
        lines.width.push_back(measure(ctx, s, font, size));
    };
    if (!cjk && fitsWhole(ctx, text, font, size, maxWidth)) {
        store(text);
        return lines;
    }
    std::size_t start = 0, i = 0;
    // The line's width is taken on byte by byte as it grows.
    ZentWidthSum growing;
    std::size_t growingFrom = 0;
    while (lines.text.size() < kMaxLines) {
        if (i >= text.size()) {
            if (i > start) store(text.substr(start, i - start));
            break;
        }
        if (text[i] == '\n') {
            store(text.substr(start, i - start));
            start = i = i + 1;
            continue;
        }
        const std::size_t len = cjk ? zentGbkCharLength(text, i) : 1;
        if (growingFrom != start) {
            growing = ZentWidthSum{};
            growingFrom = start;
        }
        const int wpx = zentTruncCoord(
            zentGrowingStringWidth(ctx, std::string_view(text).substr(start, i + len - start), font, size, growing));
        if (wpx <= maxWidth - 2 || i == start) {
            // It fits, or it is the line's only character: it stays.
            i += len;
            continue;
        }
        std::size_t end = i;
        if (wrap) {
            const std::string line = text.substr(start, i - start);
            const std::size_t blank = line.find_last_of(' ');
            if (blank != std::string::npos && blank >= 1) end = start + blank;
        }
        store(text.substr(start, end - start));
        start = end;
        while (start < text.size() && text[start] == ' ') ++start;
        i = start;
    }
    return lines;
}

// The largest number of blanks whose run is still narrower than target.
std::size_t blanksBelow(ZentContext* ctx, int target, int font, float size) {
    const float blank = zentStringWidthChecked(ctx, " ", font, size);
    if (!(blank > 0.0f) || target <= 0) return 0;
    std::size_t k = static_cast<std::size_t>(static_cast<float>(target) / blank);
    k = std::min<std::size_t>(k + 1, 1u << 20);
    while (k > 0 && measure(ctx, std::string(k, ' '), font, size) >= target) --k;
    while (measure(ctx, std::string(k + 1, ' '), font, size) < target) ++k;
    return k;
}

// Runs of a Chinese font's line: whole GBK characters (high) or bytes
// below 0x80 (low).
std::vector<std::pair<std::string, bool>> cjkRuns(const std::string& line) {
    std::vector<std::pair<std::string, bool>> runs;
    for (std::size_t i = 0; i < line.size();) {
        const bool high = static_cast<unsigned char>(line[i]) >= 0x80;
        const std::size_t len = high ? zentGbkCharLength(line, i) : 1;
        if (runs.empty() || runs.back().second != high) runs.emplace_back(std::string(), high);
        runs.back().first.append(line, i, len);
        i += len;
    }
    return runs;
}

}  // namespace

void zentTextRenderingName(char* buffer) { std::memcpy(buffer, "textrendering", 14); }

int zentDrawTextStamp(ZentContext* ctx, int x, int y, int width, int height, const std::string& textIn,
                      int colour, int textReserved, int alignment, int shiftX, int shiftY, int rotate,
                      int layer, int outline, int fontCode, const std::string& fontName, int fontSize,
                      int action, const char* linkText, int linkNumber) {
    (void)width;
    (void)height;
    (void)textReserved;
    (void)fontCode;
    if (!zentValid(ctx)) return 0;
    char renderingName[16];
    zentTextRenderingName(renderingName);
    const bool gbkName = !fontName.empty() && static_cast<unsigned char>(fontName[0]) >= 0x80;
    std::string text;
    zentExpandDynamicText(ctx, textIn, text, gbkName);

    const int remembered = ctx->streamCount;
    if (x == 0) x = 1;
    if (y == 0) y = 1;
    const float size = static_cast<float>(fontSize);
    const char* encoding = ctx->textEncoding.empty() ? "host" : ctx->textEncoding.c_str();
    int f = zentFindFont(ctx, fontName.c_str(), encoding, 0);
    // A font that cannot be found is drawn in Times-Roman.
    if (f < 0) f = zentFindFont(ctx, "Times-Roman", encoding, 0);
    const ZentFont* font = zentFontAt(ctx, f);
    const bool cjk = font && font->encodingIndex == ZENT_ENCODING_CMAP;
    zentSetFont(ctx, f, size);

    const float x0 = ctx->pageBox[0], y0 = ctx->pageBox[1];
    const float W = ctx->pageBox[2], H = ctx->pageBox[3];
    Lines lines = breakLines(ctx, text, f, size, zentTruncCoord(W), (alignment & 16) != 0, cjk);

    int w = 0;
    for (int lw : lines.width) w = std::max(w, lw);
    int h = zentTruncCoord((static_cast<double>(fontSize) + 2.0) * static_cast<double>(lines.text.size()));

    const bool centre = (alignment & 1) != 0, right = (alignment & 2) != 0;
    if (centre || right) {
        for (std::size_t i = 0; i < lines.text.size(); ++i) {
            if (lines.width[i] >= w) continue;
            const int target = centre ? static_cast<int>((w - lines.width[i]) * 0.5) : w - lines.width[i];
            const std::size_t k = blanksBelow(ctx, target, f, size);
            if (k > 0) lines.text[i].insert(0, k, ' ');
        }
    }

    const int w0 = w, h0 = h;
    if (rotate != 0) {
        float rw = static_cast<float>(w), rh = static_cast<float>(h);
        zentRotatedBoxSize(rw, rh, rotate);
        w = zentTruncCoord(rw);
        h = zentTruncCoord(rh);
    }
    const ZentPlacement pl = zentPlaceBox(x, y, w, h, W, H);
    int dx = 0, dy = 0;
    zentShiftOffsets(ctx, shiftX, shiftY, dx, dy);
    // Sums of placement values and offsets in 64 bits: neither may wrap.
    auto sum = [](std::int64_t a, std::int64_t b) { return static_cast<float>(a + b); };

    zentSaveState(ctx);
    zentWriteRotationMatrix(ctx);
    zentSetFont(ctx, f, size);
    float red = 0, green = 0, blue = 0;
    const double unit = 0.00392156862745098;
    red = static_cast<float>((colour & 0xFF) * unit);
    green = static_cast<float>(((colour >> 8) & 0xFF) * unit);
    blue = static_cast<float>(((colour >> 16) & 0xFF) * unit);
    zentSetColor(ctx, "both", "rgb", red, green, blue, 0.0f);
    if (outline != 0) zentSetValue(ctx, renderingName, 1.0f);

    float rect[4];
    if (rotate == 0) {
        const float X = x0 + sum(dx, pl.a);
        const float Y = y0 + static_cast<float>(dy) + H - static_cast<float>(pl.b) - size + 2.0f;
        zentSetTextPosition(ctx, X, Y);
        rect[0] = X;
        rect[1] = Y + size - static_cast<float>(h);
        rect[2] = X + static_cast<float>(w);
        rect[3] = Y + size;
    } else {
        const float Xc = x0 + sum(dx, pl.cx);
        const float Yc = y0 + static_cast<float>(dy) + H - static_cast<float>(pl.cy);
        zentTranslate(ctx, Xc, Yc);
        zentRotate(ctx, static_cast<float>(rotate));
        zentSetTextPosition(ctx, static_cast<float>(-(w0 / 2)), static_cast<float>(h0 / 2) - size);
        rect[0] = Xc - static_cast<float>(w / 2);
        rect[1] = Yc - static_cast<float>(h / 2);
        rect[2] = Xc + static_cast<float>(w / 2);
        rect[3] = Yc + static_cast<float>(h / 2);
    }
    zentAddStampLink(ctx, rect[0], rect[1], rect[2], rect[3], action, linkText, linkNumber, rotate != 0);

    for (const std::string& line : lines.text) {
        if (cjk) {
            for (const auto& [run, high] : cjkRuns(line)) {
                const int rf = high ? f : zentFindFont(ctx, "Times-Roman", encoding, 0);
                zentSetFont(ctx, rf, size);
                zentShowTextN(ctx, run.c_str(), static_cast<int>(run.size()));
            }
        } else {
            zentShowText(ctx, line.c_str());
        }
        zentNextLine(ctx, "");
    }
    if (outline != 0) zentSetValue(ctx, renderingName, 0.0f);
    zentRestoreState(ctx);

    zentEndStream(ctx);
    zentBeginStream(ctx);
    for (int i = remembered - 1; i <= ctx->streamCount - 2; ++i)
        if (i >= 0 && i < static_cast<int>(ctx->streamLayers.size())) ctx->streamLayers[static_cast<std::size_t>(i)] = layer;
    return 1;
}
