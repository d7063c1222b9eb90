// The document's stamp list and the page filter that decides on which pages
// a stamp is drawn.
#include "pdf/zent_internal.h"

#include <cstring>

// Holds the stamps of a document as entries of one list in the context and decides which of them
// apply to a page. The append functions reject an invalid context, take a free entry, reset it and
// store first what the types share, then their own fields. The page range is no parameter: it is
// copied from the context's current range at that moment, so it has to be set before a stamp is
// appended, and a later change leaves stored entries alone. The page test works on the stored pair
// alone, in which some negative pairs and zeros are codes.
std::int64_t zentBatesCounter = 0;

namespace {

struct StandardFont {
    int code;
    const char* name;
};

// The last digit picks the style and the hundreds pick the family, so 302 gives
// "Helvetica-Oblique". Symbol and ZapfDingbats have one face each.
const StandardFont kStandardFonts[] = {
    {100, "Times-Roman"},     {101, "Times-Bold"},          {102, "Times-Italic"},
    {103, "Times-BoldItalic"}, {200, "Courier"},             {201, "Courier-Bold"},
    {202, "Courier-Oblique"},  {203, "Courier-BoldOblique"}, {300, "Helvetica"},
    {301, "Helvetica-Bold"},   {302, "Helvetica-Oblique"},   {303, "Helvetica-BoldOblique"},
    {400, "Symbol"},           {500, "ZapfDingbats"},
};

// The first free entry of the list, doubling the list when every entry is used.
ZentStampEntry& freeEntry(ZentContext* ctx) {
    for (auto& e : ctx->stamps)
        if (e.type == ZENT_STAMP_FREE)
            return e;
    // No entry is free here, so the old size is also the index of the first new entry. The
    // capacity goes 16, 32, 64. The resize may move the entries, so a reference from an earlier
    // call must not be held across an append.
    const std::size_t used = ctx->stamps.size();
    const std::size_t capacity = used == 0 ? 16 : used * 2;
    ctx->stamps.resize(capacity);
    ctx->stampCapacity = static_cast<int>(capacity);
    return ctx->stamps[used];
}

// Copy of an engine text that keeps its end: a UTF-16BE text keeps the first
// zero byte of its closing pair, so that c_str() ends with the whole pair.
std::string engineText(const char* text) {
    // The size counts the terminator: "abc" has size 4 and keeps 3 bytes. The bytes FE FF 00 41 00
    // 00 have size 6 and keep 5, and the string's own final zero completes the pair. Null has size
    // 0 and gives an empty string.
    const int size = zentTextSize(text);
    if (size <= 1)
        return std::string();
    return std::string(text, static_cast<std::size_t>(size - 1));
}

// Takes the first free entry, clears it and sets what every type stores.
ZentStampEntry& newEntry(ZentContext* ctx, int type, int shiftX, int shiftY, int rotate,
                         int layer) {
    ZentStampEntry& e = freeEntry(ctx);
    // A reused entry still holds the values of its last stamp, and the append functions set only
    // the fields of their type, so the reset has to come first.
    e = ZentStampEntry{};
    e.type = type;
    e.shiftX = shiftX;
    e.shiftY = shiftY;
    e.rotate = rotate;
    e.layer = layer;
    e.rangeFirst = ctx->stampRangeFirst;
    e.rangeCount = ctx->stampRangeCount;
    return e;
}

// Box and link of text and image stamps.
void setBoxAndLink(ZentStampEntry& e, int x, int y, int width, int height, int action,
                   const char* linkText, int linkNumber) {
    e.x = x;
    e.y = y;
    e.width = width;
    e.height = height;
    e.action = action;
    // Without a link text the field stays empty from the reset in newEntry.
    if (linkText)
        e.linkText = engineText(linkText);
    e.linkNumber = linkNumber;
}

}  // namespace

int zentStandardFontName(std::string& out, int code) {
    for (const auto& f : kStandardFonts)
        if (f.code == code) {
            out = f.name;
            return 1;
        }
    // An unknown code leaves the caller's string untouched.
    return 0;
}

int zentAppendLineStamp(ZentContext* ctx, int x1, int y1, int x2, int y2, int width, int colour,
                        int shiftX, int shiftY, int rotate, int layer, int widthPercent,
                        int heightPercent) {
    if (!zentValid(ctx))
        return 0;
    ZentStampEntry& e = newEntry(ctx, ZENT_STAMP_LINE, shiftX, shiftY, rotate, layer);
    e.x1 = x1;
    e.y1 = y1;
    e.x2 = x2;
    e.y2 = y2;
    e.width = width;
    e.colour = colour;
    e.widthPercent = widthPercent;
    e.heightPercent = heightPercent;
    return 1;
}

int zentAppendTextStamp(ZentContext* ctx, int x, int y, int width, int height, const char* text,
                        int colour, int textReserved, int alignment, int shiftX, int shiftY,
                        int rotate, int layer, int outline, int fontCode,
                        const std::string& fontName, int fontSize, int action,
                        const char* linkText, int linkNumber) {
    if (!zentValid(ctx))
        return 0;
    ZentStampEntry& e = newEntry(ctx, ZENT_STAMP_TEXT, shiftX, shiftY, rotate, layer);
    setBoxAndLink(e, x, y, width, height, action, linkText, linkNumber);
    e.text = engineText(text);
    e.colour = colour;
    e.textReserved = textReserved;
    e.alignment = alignment;
    e.outline = outline;
    e.fontCode = fontCode;
    e.fontName = fontName;
    e.fontSize = fontSize;
    return 1;
}

int zentAppendImageStamp(ZentContext* ctx, int x, int y, int width, int height,
                         const char* imagePath, int shiftX, int shiftY, int rotate, int layer,
                         int widthPercent, int heightPercent, int action, const char* linkText,
                         int linkNumber) {
    if (!zentValid(ctx))
        return 0;
    ZentStampEntry& e = newEntry(ctx, ZENT_STAMP_IMAGE, shiftX, shiftY, rotate, layer);
    setBoxAndLink(e, x, y, width, height, action, linkText, linkNumber);
    e.imagePath = imagePath ? imagePath : "";
    e.widthPercent = widthPercent;
    e.heightPercent = heightPercent;
    return 1;
}

// The index counts from 0, while the range counts pages from 1. A count of 0, or one that runs
// past the end, reaches to the last page: in 10 pages, first 3 with count 4 covers 3 to 6, and
// first 8 with count 5 covers 8 to 10.
int zentStampOnPage(int index, int pageCount, int first, int count) {
    // 64-bit values keep the index plus one and the sum of first and count from overflowing an
    // int.
    const std::int64_t p = static_cast<std::int64_t>(index) + 1;
    const std::int64_t n = pageCount;
    if (first == 0) {
        if (count == 0)
            return 1;
        // Only the pair 0 and 0 means every page; 0 with count 3 covers pages 1 to 3.
        first = 1;
    } else if (first == -1 && count == -1) {
        return p % 2 == 1 ? 1 : 0;
    } else if (first == -2 && count == -2) {
        return p % 2 == 0 ? 1 : 0;
    } else if (first == -3 && count == -3) {
        return p == n ? 1 : 0;
    }
    // Other negative starts count as page 1, and a start past the end is pulled back to the last
    // page: first 12 in a document of 10 pages still stamps page 10.
    std::int64_t f = first > 0 ? first : 1;
    if (f > n)
        f = n;
    std::int64_t l = n;
    if (count > 0 && f + count - 1 <= n)
        l = f + count - 1;
    return (f <= p && p <= l) ? 1 : 0;
}

int zentAnyStampOnPage(ZentContext* ctx, int index) {
    if (!zentValid(ctx))
        return 0;
    for (const auto& e : ctx->stamps)
        if (e.type != ZENT_STAMP_FREE &&
            zentStampOnPage(index, ctx->pageCount, e.rangeFirst, e.rangeCount))
            return 1;
    return 0;
}
