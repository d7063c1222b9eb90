// The document's font table: the lookup that turns a font name and an
// encoding name into a font index, reusing a font the document already has
// or filling a new record from the standard font table, metrics files, the
// installed fonts or the Chinese font record.
#include <cstring>
#include <string>

#include "pdf/zent_internal.h"

namespace {

// Clamped copy of a standard row into a record.
void copyCoreRow(const ZentCoreFont& row, ZentFont& font) {
    font.name = row.name;
    // Slot 0, the only one zentFindCoreFont accepts for these rows.
    font.encodingIndex = 0;
    font.kind = ZENT_FONT_TYPE1;
    font.flags = row.flags;
    font.familyName.reset();
    font.encodingScheme = "AdobeStandardEncoding";
    // One past the rows of zentCjkOrderings: not a Chinese font.
    font.ordering = 5;
    font.italicAngle = row.italicAngle;
    font.fixedPitch = row.fixedPitch;
    for (int i = 0; i < 4; ++i) font.fontBBox[i] = static_cast<float>(row.fontBBox[i]);
    font.underlinePosition = -100;
    font.underlineThickness = 50;
    font.capHeight = row.capHeight;
    font.xHeight = row.xHeight;
    font.ascender = row.ascender;
    font.descender = row.descender;
    font.stemV = row.stemV;
    font.stemH = row.stemH;
    font.metrics.clear();
    // Copies 256 ints byte for byte, so the row's array must have the same element type and
    // length.
    std::memcpy(font.widths, row.widths, sizeof font.widths);
    font.fontData.clear();
    font.cffOffset = font.cffLength = 0;
}

// Fonts can be looked up only in document or page scope; elsewhere zentFindFont returns -1.
bool validScope(ZentContext* ctx) {
    const int s = zentCurrentScope(ctx);
    return s == ZENT_SCOPE_DOCUMENT || s == ZENT_SCOPE_PAGE;
}

}  // namespace

void zentInitFonts(ZentContext* ctx) {
    if (!zentValid(ctx)) return;
    ZentFontTable& t = ctx->fontTable;
    t.fonts.clear();
    t.fonts.reserve(16);
    t.fontCapacity = 16;
    ctx->fontNameBase = 0;
    // The null slots matter: zentFindFont stops its scan at the first one, so slots have to be
    // filled without gaps.
    for (int i = 0; i < ZENT_ENCODING_SLOTS; ++i) t.encodings[i] = i < 3 ? zentBuiltinEncodings[i] : nullptr;
}

void zentCloseFonts(ZentContext* ctx) {
    if (!zentValid(ctx)) return;
    for (ZentFont& f : ctx->fontTable.fonts) zentFreeFont(ctx, f);
    ctx->fontTable.fonts = {};
    ctx->fontTable.fontCapacity = 0;
}

// Empties the strings and buffers but leaves the record in the table, so the indexes of other
// fonts still hold.
void zentFreeFont(ZentContext* ctx, ZentFont& font) {
    (void)ctx;
    font.fontData = {};
    font.name.clear();
    font.familyName.reset();
    font.encodingScheme.reset();
    font.metrics = {};
}

// Restores the defaults except for embed, objectNumber, widths and requestedEncoding, which keep
// their old values.
void zentClearFont(ZentContext* ctx, ZentFont& font) {
    (void)ctx;
    font.usedOnPage = 0;
    font.kind = 0;
    font.flags = 0;
    font.ascender = 800;
    font.descender = -200;
    font.capHeight = 700;
    font.xHeight = 0;
    font.fixedPitch = 0;
    font.italicAngle = 0;
    font.fontBBox[0] = -50;
    font.fontBBox[1] = -200;
    font.fontBBox[2] = 1000;
    font.fontBBox[3] = 900;
    font.stemV = 0;
    font.stemH = 0;
    font.underlinePosition = -100;
    font.underlineThickness = 50;
    font.name.clear();
    font.familyName.reset();
    font.encodingScheme.reset();
    font.ordering = 5;
    font.encodingIndex = -1;
    font.metrics.clear();
    font.fontData.clear();
    font.cffOffset = font.cffLength = 0;
}

void zentGrowFonts(ZentContext* ctx) {
    if (!zentValid(ctx)) return;
    ZentFontTable& t = ctx->fontTable;
    t.fontCapacity = t.fontCapacity > 0 ? t.fontCapacity * 2 : 16;
    // Reserving may move the records, so a pointer from zentFontAt must not be kept across this
    // call; an index may. Capacity runs 16, 32, 64.
    t.fonts.reserve(static_cast<std::size_t>(t.fontCapacity));
}

int zentFontCount(const ZentContext* ctx) {
    return zentValid(ctx) ? static_cast<int>(ctx->fontTable.fonts.size()) : 0;
}

ZentFont* zentFontAt(ZentContext* ctx, int index) {
    if (!zentValid(ctx) || index < 0 || index >= static_cast<int>(ctx->fontTable.fonts.size())) return nullptr;
    return &ctx->fontTable.fonts[static_cast<std::size_t>(index)];
}

const ZentEncoding* zentEncodingAt(const ZentContext* ctx, int index) {
    if (!zentValid(ctx) || index < 0 || index >= ZENT_ENCODING_SLOTS) return nullptr;
    return ctx->fontTable.encodings[index];
}

int zentFindCoreFont(ZentContext* ctx, ZentFont& font, const char* name, int encodingIndex) {
    (void)ctx;
    // The rows are offered for slot 0 only. On a miss font is left unchanged.
    if (!name || encodingIndex != 0) return 0;
    for (const ZentCoreFont& row : zentCoreFonts) {
        if (std::strcmp(row.name, name) != 0) continue;
        copyCoreRow(row, font);
        return 1;
    }
    return 0;
}

// Returns the index of a font, or -1 for bad arguments, a wrong scope or a font that no source
// has. Sources are tried from the table outward, and the first that succeeds fills the record.
int zentFindFont(ZentContext* ctx, const char* name, const char* encoding, int embed) {
    if (!zentValid(ctx) || !validScope(ctx)) return -1;
    if (!name || !*name || !encoding || !*encoding || (embed != 0 && embed != 1)) return -1;
    std::string enc = encoding;
    // A name starting with a byte of 0x80 or above is taken as GBK-coded, and the encoding asked
    // for is overridden.
    if (static_cast<unsigned char>(name[0]) >= 0x80) enc = "GBK-EUC-H";
    if (enc == "host") enc = "winansi";

    ZentFontTable& t = ctx->fontTable;
    int e = -1;
    for (int i = 0; i < ZENT_ENCODING_SLOTS && t.encodings[i]; ++i)
        if (enc == t.encodings[i]->name) {
            e = i;
            break;
        }
    // Any name that is no slot's encoding comes here, but the Chinese loader takes only
    // "GBK-EUC-H", so a misspelt encoding ends in -1.
    if (e < 0) return zentFindCjkFont(ctx, name, enc.c_str());

    // Compares the full name as requested, not the shortened lookup name below.
    for (std::size_t i = 0; i < t.fonts.size(); ++i)
        if (t.fonts[i].name == name && (t.fonts[i].encodingIndex == e || t.fonts[i].requestedEncoding == e))
            return static_cast<int>(i);

    if (static_cast<int>(t.fonts.size()) >= t.fontCapacity) zentGrowFonts(ctx);

    // The lookup name: at most 63 bytes, a multiple master instance cut
    // back to its master's name.
    std::string lookup(name, strnlen(name, 63));
    bool cut = false;
    const std::size_t mm = lookup.find("MM_");
    if (mm != std::string::npos) {
        // Keeps the "MM" and drops the rest: "AbcMM_400" is looked up as "AbcMM".
        lookup.resize(mm + 2);
        cut = true;
    }

    ZentFont font;
    bool found = zentFindCoreFont(ctx, font, lookup.c_str(), e) == 1;
    auto fromResource = [&](const char* category, int load) {
        const char* path = zentFindResource(ctx, category, lookup.c_str(), load);
        if (!path) return false;
        std::string p = path;  // the resource list may move when it is read
        if (std::strcmp(category, "FontAFM") == 0) return zentLoadAfmFont(ctx, font, lookup.c_str(), e, p.c_str()) == 1;
        if (std::strcmp(category, "FontPFM") == 0) return zentLoadPfmFont(ctx, font, lookup.c_str(), e, p.c_str()) == 1;
        return zentLoadTrueTypeFont(ctx, font, lookup.c_str(), e, p.c_str(), embed) == 1;
    };
    // The order decides which source wins. Metrics resources come first, then the TrueType loader
    // without a path, then outline resources; after that the three categories are asked again with
    // load set to 1.
    if (!found) found = fromResource("FontAFM", 0);
    if (!found) found = fromResource("FontPFM", 0);
    if (!found) found = zentLoadTrueTypeFont(ctx, font, lookup.c_str(), e, nullptr, embed) == 1;
    if (!found) found = fromResource("FontOutline", 0);
    if (!found) found = fromResource("FontAFM", 1);
    if (!found) found = fromResource("FontPFM", 1);
    if (!found) found = fromResource("FontOutline", 1);
    if (!found) return -1;

    // The record takes back the full name, so the table search finds it next time and two
    // instances of one master remain separate fonts.
    if (cut) font.name = name;
    // Set after loading and whatever the caller asked, since font programs are not embedded.
    font.embed = 0;
    // A loader may have put another value into encodingIndex, so the requested slot is kept beside
    // it for the table search.
    font.requestedEncoding = e;
    // Taken only once a font is found, so a failed lookup uses up no number here.
    font.objectNumber = zentAllocObjectId(ctx);
    t.fonts.push_back(std::move(font));
    return static_cast<int>(t.fonts.size()) - 1;
}
