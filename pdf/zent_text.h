#pragma once
// Text in the content streams: the text operators and string widths, the
// dynamic codes of a stamp's text and Bates numbers, text stamps, link
// annotations and the parameters reached by name.
#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

struct ZentContext;

// ---- text output and widths -------------------------------------------------
void zentBeginText(ZentContext* ctx, int writeMatrix);
void zentSetFont(ZentContext* ctx, int font, float size);
void zentSetLeading(ZentContext* ctx, float leading);
void zentSetTextRendering(ZentContext* ctx, int mode);
void zentSetTextPosition(ZentContext* ctx, float x, float y);
void zentShowText(ZentContext* ctx, const char* text);
void zentShowTextN(ZentContext* ctx, const char* text, int n);
void zentNextLine(ZentContext* ctx, const char* text);
void zentNextLineN(ZentContext* ctx, const char* text, int n);
float zentStringWidthChecked(ZentContext* ctx, const char* text, int font, float size);
float zentStringWidth(ZentContext* ctx, const char* text, int n, int font, float size);
// What zentStringWidthChecked gives a text that grows at its end, taken on
// from where the sum stood for the bytes it had before (a new sum for
// each text that does not start as the last one did).
struct ZentWidthSum {
    std::size_t bytes = 0;   // the bytes added up
    double sum = 0;
    bool ended = false;      // a NUL ends what is measured
};
float zentGrowingStringWidth(ZentContext* ctx, std::string_view text, int font, float size, ZentWidthSum& sum);
// Length in bytes of the character at text[i] of a Chinese font's text: two
// for a GBK lead byte (0x81 to 0xFE) with a byte after it, else one.
std::size_t zentGbkCharLength(std::string_view text, std::size_t i);

// ---- dynamic text and Bates numbers -----------------------------------------
// The clock that dates and times are read from; tests replace it.
extern std::function<std::time_t()> zentClock;
// gbk: the stamp's font is a Chinese one, whose texts are in GBK.
void zentExpandDynamicText(ZentContext* ctx, const std::string& source, std::string& result,
                           bool gbk = false);
void zentFormatBates(ZentContext* ctx, std::string& templ);

// ---- text stamps --------------------------------------------------------------
int zentDrawTextStamp(ZentContext* ctx, int x, int y, int width, int height, const std::string& text,
                      int colour, int textReserved, int alignment, int shiftX, int shiftY, int rotate,
                      int layer, int outline, int fontCode, const std::string& fontName, int fontSize,
                      int action, const char* linkText, int linkNumber);
void zentTextRenderingName(char* buffer);
// The link of a text or image stamp over the rectangle (llx, lly, urx, ury)
// of the page as displayed.
void zentAddStampLink(ZentContext* ctx, float llx, float lly, float urx, float ury, int action,
                      const char* linkText, int linkNumber, bool rotated);

// ---- link annotations -----------------------------------------------------
void zentSetLinkBorder(ZentContext* ctx, const char* style, float width);
void zentAddPageLink(ZentContext* ctx, float llx, float lly, float urx, float ury, int page,
                     const char* fit);
void zentAddRemotePageLink(ZentContext* ctx, float llx, float lly, float urx, float ury,
                           const char* path, int page, const char* fit);
void zentAddWebLink(ZentContext* ctx, float llx, float lly, float urx, float ury, const char* uri);
void zentAddFileLink(ZentContext* ctx, float llx, float lly, float urx, float ury, const char* path);
void zentResetAnnotations(ZentContext* ctx);
void zentMergePageAnnots(ZentContext* ctx, std::string& pageText);
void zentWriteAnnotations(ZentContext* ctx);
void zentFreeAnnotations(ZentContext* ctx);
