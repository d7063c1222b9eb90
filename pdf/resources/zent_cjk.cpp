// Chinese fonts: a GBK-coded face name becomes a Type0 font over the
// predefined CMap "GBK-EUC-H" with a CIDFontType0 descendant of the Adobe-GB1
// collection; no font program, the viewer substitutes one.
#include <cstring>

#include "pdf/zent_internal.h"

// Finds or creates the table records of fonts driven by a CMap. zentFindCjkFont searches the
// document's table for the same name and CMap, and only on a miss has zentLoadCjkFont fill a fresh
// record, which gets an object number and is appended. The index returned is the font's place in
// the table.
const ZentCjkOrdering zentCjkOrderings[5] = {
    {"GB1", 0}, {"CNS1", 0}, {"Japan1", 0}, {"Korea1", 0}, {"Identity", 0}};

int zentLoadCjkFont(ZentContext* ctx, ZentFont& font, const char* name, const char* cmapName) {
    (void)ctx;
    // The refusal comes before the first write, so font is untouched when 0 is returned.
    if (!name || !cmapName || std::strcmp(cmapName, "GBK-EUC-H") != 0) return 0;
    font.name = name;
    font.encodingIndex = ZENT_ENCODING_CMAP;
    font.usedOnPage = 0;
    font.embed = 0;
    font.flags = 4;
    font.kind = ZENT_FONT_CJK;
    font.familyName.reset();
    font.encodingScheme = cmapName;
    // Row 0 of zentCjkOrderings, "GB1", which the font writer puts into the CIDSystemInfo.
    font.ordering = 0;
    font.italicAngle = 0;
    font.fixedPitch = 1;
    font.fontBBox[0] = -250;
    font.fontBBox[1] = -143;
    font.fontBBox[2] = 600;
    font.fontBBox[3] = 857;
    font.underlinePosition = -100;
    font.underlineThickness = 50;
    font.capHeight = 857;
    font.xHeight = 599;
    font.ascender = 857;
    font.descender = -143;
    font.stemV = 91;
    font.stemH = 91;
    font.metrics.clear();
    std::memset(font.widths, 0, sizeof font.widths);
    font.fontData.clear();
    font.cffOffset = font.cffLength = 0;
    return 1;
}

int zentFindCjkFont(ZentContext* ctx, const char* name, const char* cmapName) {
    if (!zentValid(ctx) || !name || !cmapName) return -1;
    ZentFontTable& t = ctx->fontTable;
    for (std::size_t i = 0; i < t.fonts.size(); ++i) {
        const ZentFont& f = t.fonts[i];
        if (f.encodingIndex == ZENT_ENCODING_CMAP && f.name == name && f.encodingScheme && *f.encodingScheme == cmapName)
            return static_cast<int>(i);
    }
    if (static_cast<int>(t.fonts.size()) >= t.fontCapacity) zentGrowFonts(ctx);
    ZentFont font;
    // A refused CMap name ends here, before an object number is taken or a record added.
    if (zentLoadCjkFont(ctx, font, name, cmapName) != 1) return -1;
    font.objectNumber = zentAllocObjectId(ctx);
    t.fonts.push_back(std::move(font));
    return static_cast<int>(t.fonts.size()) - 1;
}
