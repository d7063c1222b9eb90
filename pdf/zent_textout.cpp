// Text operators of the content streams and string widths.  The text state
// is kept per save level; operators are written only when their value
// changes, and every string shown advances the tracked text position.
#include <cstring>

#include "pdf/zent_internal.h"
#include "pdf/zent_text.h"

namespace {

// Turns calls for fonts, positions and strings into PDF text operators, and measures strings from
// width tables. The record at gstateDepth holds font, size, leading, rendering mode and matrix,
// while streamOpen and spacingWritten on the context tell whether a text object is open and
// whether its leading has gone out. A string passes through zentBeginText, the pending leading and
// the show operator, and then moves the tracked x by its width. Set the font first, then the
// leading and the position, and only then show text.
ZentTextState& current(ZentContext* ctx) { return ctx->textState[ctx->gstateDepth]; }

void checkPageScope(ZentContext* ctx) {
    if (zentCurrentScope(ctx) != ZENT_SCOPE_PAGE) zentError(ctx, ZENT_ERR_RANGE, "text outside a page");
}

std::size_t byteCount(const char* text, int n) {
    // A count of 0 means NUL-terminated, so only a positive count can carry NUL bytes; callers
    // turn negative counts away first.
    return n > 0 ? static_cast<std::size_t>(n) : std::strlen(text);
}

void writeLeadingIfNeeded(ZentContext* ctx) {
    // Leading waits until a string needs it, so several changes in a row cost one TL. A new text
    // object clears the flag and has it written again.
    if (ctx->spacingWritten != 0) return;
    zentWriteOperator(ctx, &current(ctx).leading, 1, "TL ");
    ctx->spacingWritten = 1;
}

void afterString(ZentContext* ctx, const char* text, std::size_t length) {
    ZentTextState& ts = current(ctx);
    // Modes 4 to 7 add the glyphs to the clipping path, which takes effect only at ET, so the text
    // object is closed after each such string.
    if (ts.renderingMode >= 4) zentEndText(ctx);
    ts.textMatrix[4] += zentStringWidth(ctx, text, static_cast<int>(length), ts.font, ts.fontSize);
}

}  // namespace

std::size_t zentGbkCharLength(std::string_view text, std::size_t i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // A lead byte at the very end counts as one, so a walk by these lengths does not step past the
    // text. The index must be below the text's size.
    return b >= 0x81 && b <= 0xFE && i + 1 < text.size() ? 2 : 1;
}

void zentBeginText(ZentContext* ctx, int writeMatrix) {
    if (!zentValid(ctx)) return;
    checkPageScope(ctx);
    if (ctx->streamOpen != ZENT_CONTENT_TEXT) {
        ctx->procSetFlags |= 8;
        ctx->streamOpen = ZENT_CONTENT_TEXT;
        ctx->spacingWritten = 0;
        zentPuts(ctx, "BT ");
    }
    // BT sets the matrix back to identity, so an object opened without Tm starts at the origin
    // until a position is set.
    if (writeMatrix != 0) {
        zentWriteOperator(ctx, current(ctx).textMatrix, 6, "Tm ");
    }
}

void zentSetFont(ZentContext* ctx, int font, float size) {
    if (!zentValid(ctx)) return;
    checkPageScope(ctx);
    ZentFont* f = zentFontAt(ctx, font);
    if (!f) return;
    f->usedOnPage = 1;
    ZentTextState& ts = current(ctx);
    ts.font = font;
    ts.fontSize = size;
    zentBeginText(ctx, 0);
    // "/F%d %f Tf "
    char name[48];
    char* at = name;
    *at++ = '/';
    *at++ = 'F';
    at = zentDecimal(at, static_cast<std::int64_t>(ctx->fontNameBase) + font);
    *at++ = ' ';
    zentWriteBytes(ctx, name, static_cast<std::size_t>(at - name));
    zentWriteOperator(ctx, &size, 1, "Tf ");
    // The leading follows the font size, replacing one set earlier.
    zentSetLeading(ctx, size);
}

void zentSetLeading(ZentContext* ctx, float leading) {
    if (!zentValid(ctx)) return;
    ZentTextState& ts = current(ctx);
    if (ts.leading == leading) return;
    ts.leading = leading;
    ctx->spacingWritten = 0;
}

void zentSetTextRendering(ZentContext* ctx, int mode) {
    if (!zentValid(ctx) || mode < 0 || mode > 7) return;
    checkPageScope(ctx);
    ZentTextState& ts = current(ctx);
    if (ts.renderingMode == mode) return;
    zentBeginText(ctx, 0);
    zentPrintf(ctx, "%d Tr ", mode);
    ts.renderingMode = mode;
}

void zentSetTextPosition(ZentContext* ctx, float x, float y) {
    if (!zentValid(ctx)) return;
    checkPageScope(ctx);
    ZentTextState& ts = current(ctx);
    ts.textMatrix[4] = x;
    ts.textMatrix[5] = y;
    ts.lineStartX = x;
    zentBeginText(ctx, 1);
}

void zentShowText(ZentContext* ctx, const char* text) { zentShowTextN(ctx, text, 0); }

void zentShowTextN(ZentContext* ctx, const char* text, int n) {
    if (!zentValid(ctx) || !text || n < 0) return;
    checkPageScope(ctx);
    if (n == 0 && *text == '\0') return;
    if (!zentFontAt(ctx, current(ctx).font)) return;
    const std::size_t length = byteCount(text, n);
    // Inside an open object Tj has already moved the viewer's position; only a fresh BT needs the
    // tracked matrix.
    zentBeginText(ctx, ctx->streamOpen != ZENT_CONTENT_TEXT ? 1 : 0);
    writeLeadingIfNeeded(ctx);
    zentWriteLiteral(ctx, text, length);
    zentPuts(ctx, "Tj ");
    afterString(ctx, text, length);
}

void zentNextLine(ZentContext* ctx, const char* text) { zentNextLineN(ctx, text, 0); }

void zentNextLineN(ZentContext* ctx, const char* text, int n) {
    if (!zentValid(ctx) || n < 0) return;
    checkPageScope(ctx);
    if (!text) text = "";
    if (!zentFontAt(ctx, current(ctx).font)) return;
    ZentTextState& ts = current(ctx);
    // The new line starts under the last x set, not where the string ended: from x 100, y 700 with
    // leading 12 it goes to 100, 688.
    ts.textMatrix[4] = ts.lineStartX;
    ts.textMatrix[5] -= ts.leading;
    const std::size_t length = byteCount(text, n);
    if (ctx->streamOpen == ZENT_CONTENT_TEXT) {
        // The ' operator moves down by the TL value, so a pending leading must go out before it.
        writeLeadingIfNeeded(ctx);
        zentWriteLiteral(ctx, text, length);
        zentPuts(ctx, "'\n");
    } else {
        // The matrix written here is already one line lower, so Tj shows the string; ' would move
        // down a second time.
        zentBeginText(ctx, 1);
        writeLeadingIfNeeded(ctx);
        zentWriteLiteral(ctx, text, length);
        zentPuts(ctx, "Tj ");
    }
    afterString(ctx, text, length);
}

float zentStringWidthChecked(ZentContext* ctx, const char* text, int font, float size) {
    if (!zentValid(ctx) || !text || !*text || !zentFontAt(ctx, font)) return 0;
    return zentStringWidth(ctx, text, 0, font, size);
}

float zentGrowingStringWidth(ZentContext* ctx, std::string_view text, int font, float size, ZentWidthSum& sum) {
    if (!zentValid(ctx) || text.empty() || text[0] == '\0') return 0;
    const ZentFont* f = zentFontAt(ctx, font);
    if (!f) return 0;
    // A Chinese font's characters may span the bytes added: measured whole.
    if (f->encodingIndex == ZENT_ENCODING_CMAP) return zentStringWidthChecked(ctx, std::string(text).c_str(), font, size);
    const double em = static_cast<double>(size);
    const double milli = static_cast<double>(0.001f);
    // Resumes at the first byte not yet added. The terms and their order match zentStringWidth, so
    // both round alike. The caller starts a new sum when the font or size changes.
    for (; !sum.ended && sum.bytes < text.size(); ++sum.bytes) {
        const unsigned char b = static_cast<unsigned char>(text[sum.bytes]);
        if (b == 0) {
            sum.ended = true;
            break;
        }
        sum.sum += f->widths[b] * em * milli;
    }
    // The horizontal scale is applied to the result only, so the kept sum stays unscaled.
    return static_cast<float>(sum.sum * static_cast<double>(current(ctx).textMatrix[0]));
}

float zentStringWidth(ZentContext* ctx, const char* text, int n, int font, float size) {
    if (!zentValid(ctx) || !text) return 0;
    const ZentFont* f = zentFontAt(ctx, font);
    if (!f) return 0;
    const std::size_t length = n == 0 ? std::strlen(text) : (n < 0 ? 0 : static_cast<std::size_t>(n));
    if (length == 0) return 0;
    const std::string_view s(text, length);
    const double em = static_cast<double>(size);
    const double half = static_cast<double>(0.5f), milli = static_cast<double>(0.001f);
    double sum = 0;
    if (f->encodingIndex == ZENT_ENCODING_CMAP) {
        // Single-byte codes take the Times-Roman widths; a GBK character is
        // one em wide, a lone high byte half of one.
        const int* single = zentCoreFonts[8].widths;
        for (std::size_t i = 0; i < s.size();) {
            const unsigned char b = static_cast<unsigned char>(s[i]);
            const std::size_t len = zentGbkCharLength(s, i);
            // At size 12 a two-byte character adds 12 * 0.5 * 2 = 12, and a lone high byte adds 6.
            if (b >= 0x80)
                sum += em * half * static_cast<double>(len);
            else
                sum += single[b] * em * milli;
            i += len;
        }
    } else {
        for (unsigned char b : s) sum += f->widths[b] * em * milli;
    }
    return static_cast<float>(sum * static_cast<double>(current(ctx).textMatrix[0]));
}
