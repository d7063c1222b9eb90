// The engine's public entry points.
#include "pdf/zent.h"
#include "pdf/zent_internal.h"
#include "pdf/zent_stamp.h"

#include <cstdio>

namespace {

// The document a handle names, when it is open in stamping mode.
ZentContext* stampingDocument(int handle) {
    ZentContext* ctx = zentLookupHandle(handle);
    if (!zentValid(ctx) || ctx->mode != ZENT_MODE_STAMP)
        return nullptr;
    return ctx;
}

// Adds one full turn to a negative angle, so -90 becomes 270; angles from 0 up, 450 included, pass
// unreduced.
int positiveRotation(int rotate) { return rotate < 0 ? rotate + 360 : rotate; }

// Keeps 0 from reaching the append functions for lines and text: black goes on as the near-black
// 0x010101.
int visibleColour(int colour) { return colour == 0 ? 0x010101 : colour; }

}  // namespace

int ZentSetOption(int handle, int code, int int1, int int2, const char* text1,
                  const char* text2) {
    (void)text2;
    // The Bates counter is global, so this option comes before the handle lookup and works with
    // handle 0. It returns the start value itself, not 1.
    if (code == ZentOptBatesStart) {
        zentBatesCounter = int1;
        return int1;
    }
    ZentContext* ctx = zentLookupHandle(handle);
    if (!zentValid(ctx))
        return 0;
    switch (code) {
    case ZentOptStampPageRange:
        if (ctx->mode != ZENT_MODE_STAMP)
            return 0;
        ctx->stampRangeFirst = int1;
        ctx->stampRangeCount = int2;
        return 1;
    case ZentOptSourceName:
        // A null or empty name goes back to the path the document was opened from, or to an empty
        // string when it has none.
        if (text1 && *text1)
            ctx->sourceName = text1;
        else
            ctx->sourceName = ctx->sourcePath.value_or(std::string());
        return 1;
    default:
        return 0;
    }
}

int ZentAddLineStamp(int handle, int x1, int y1, int x2, int y2, int width, int colour,
                     int shiftX, int shiftY, int rotate, int layer, int widthPercent,
                     int heightPercent) {
    // Only the upper end is tested, so the negative position codes pass.
    if (x1 >= 11400 || y1 >= 11400 || x2 >= 11400 || y2 >= 11400)
        return 0;
    // Forces the width into 1 to 1000: 0 becomes 1 and 5000 becomes 1000.
    if (width <= 0)
        width = 1;
    else if (width > 1000)
        width = 1000;
    ZentContext* ctx = stampingDocument(handle);
    if (!ctx)
        return 0;
    return zentAppendLineStamp(ctx, x1, y1, x2, y2, width, visibleColour(colour), shiftX, shiftY,
                               positiveRotation(rotate), layer, widthPercent, heightPercent);
}

int ZentAddTextStamp(int handle, int x, int y, int width, int height, const char* text,
                     int colour, int alignment, int shiftX, int shiftY, int rotate, int layer,
                     int outline, int fontCode, const char* fontName, int fontSize, int action,
                     const char* linkText, int linkNumber) {
    if (!text || !*text || width < 0 || height < 0)
        return 0;
    ZentContext* ctx = stampingDocument(handle);
    if (!ctx)
        return 0;
    std::string font;
    // A known positive code wins over the name, and the name counts only with code 0. What
    // remains, such as an unknown code or code 0 without a name, falls to Times-Roman.
    if (fontCode > 0 && zentStandardFontName(font, fontCode)) {
        // a standard font
    } else if (fontCode == 0 && fontName && *fontName) {
        font = fontName;
    } else {
        font = "Times-Roman";
    }
    if (fontSize <= 0)
        fontSize = 16;
    return zentAppendTextStamp(ctx, x, y, width, height, text, visibleColour(colour), 0,
                               alignment, shiftX, shiftY, positiveRotation(rotate), layer, outline,
                               fontCode, font, fontSize, action, linkText, linkNumber);
}

int ZentAddImageStamp(int handle, int x, int y, int width, int height, const char* imagePath,
                      int shiftX, int shiftY, int rotate, int layer, int widthPercent,
                      int heightPercent, int action, const char* linkText, int linkNumber) {
    if (!imagePath)
        return 0;
    ZentContext* ctx = zentLookupHandle(handle);
    if (!zentValid(ctx))
        return 0;
    // Tested before the mode, so an oversized image on a valid handle gives -1 even outside
    // stamping mode, where other refusals give 0.
    if (width >= 14400 || height >= 14400)
        return -1;
    if (ctx->mode != ZENT_MODE_STAMP)
        return 0;
    // The bytes read are not used further; the read makes an unreadable image fail here, before a
    // stamp is queued.
    unsigned char head[10];
    if (!zentReadImageHead(imagePath, head))
        return 0;
    return zentAppendImageStamp(ctx, x, y, width, height, imagePath, shiftX, shiftY,
                                positiveRotation(rotate), layer, widthPercent, heightPercent,
                                action, linkText, linkNumber);
}

int ZentOpenStamp(const char* path) { return zentOpenStampWithTool(path, std::string()); }

void ZentCloseStamp(int handle) {
    // Cleared first, so the result of an earlier close cannot be taken for this one.
    zentLastCloseAppended = 0;
    zentStampDocumentAndClose(handle);
}

void ZentDiscardStamp(int handle) {
    zentLastCloseAppended = 0;
    zentDiscardDocument(handle);
    // Cleared again because the discard may itself change the value; a discard always reports 0.
    zentLastCloseAppended = 0;
}

// One value serves all handles, so read it before the next close or discard.
int ZentLastCloseAppended() { return zentLastCloseAppended; }
