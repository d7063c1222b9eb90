#pragma once
// The engine's fonts: the built-in encoding vectors, the document's font
// table and the font lookup, the standard font metrics, Chinese fonts, AFM
// and PFM metrics, the TrueType and OpenType reader, and the font objects
// written into the stamped file.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/resources/fontdata/font_tables.h"

struct ZentContext;

// One encoding vector: the glyph and the Unicode value of each code.
using ZentEncoding = FontEncodingVector;

// "winansi", "macroman", "ebcdic": slots 0, 1 and 2 of every document.
inline constexpr const ZentEncoding* zentBuiltinEncodings[3] = {
    &builtinEncodingVectors[0], &builtinEncodingVectors[1], &builtinEncodingVectors[2]};
inline constexpr int ZENT_ENCODING_SLOTS = 128;

enum ZentFontKind : int {
    ZENT_FONT_TYPE1 = 0,
    ZENT_FONT_OPENTYPE_CFF = 1,
    ZENT_FONT_TRUETYPE = 2,
    ZENT_FONT_MMTYPE1 = 3,
    ZENT_FONT_CJK = 6,
};

// encodingIndex values besides the slots.
inline constexpr int ZENT_ENCODING_BUILTIN = -1;  // the font's own encoding
inline constexpr int ZENT_ENCODING_CMAP = -2;     // a Chinese font driven by a CMap

struct ZentLigature {
    std::string successor;
    std::string ligature;
};

struct ZentCharMetric {
    int code = 0;
    int width = 0;
    int widthY = 0;
    std::string glyphName;
    float bbox[4] = {0, 0, 0, 0};
    std::vector<ZentLigature> ligatures;
};

struct ZentFont {
    std::string name;
    int encodingIndex = -1;
    int usedOnPage = 0;
    int embed = 0;
    int objectNumber = 0;
    int flags = 0;
    int kind = 0;
    std::optional<std::string> familyName;
    std::optional<std::string> encodingScheme;
    int ordering = 5;
    float italicAngle = 0;
    int fixedPitch = 0;
    float fontBBox[4] = {-50, -200, 1000, 900};
    int underlinePosition = -100, underlineThickness = 50;
    int capHeight = 700, xHeight = 0, ascender = 800, descender = -200;
    int stemV = 0, stemH = 0;
    std::vector<ZentCharMetric> metrics;  // AFM fonts
    int widths[256] = {};
    std::vector<unsigned char> fontData;  // TrueType and OpenType fonts
    std::int64_t cffOffset = 0, cffLength = 0;
    // The encoding slot the font was asked for: a symbolic font keeps its
    // own encoding, and a later request with the same slot finds it again.
    int requestedEncoding = -3;
};

// One row of the standard font table: the twelve Latin standard fonts.
using ZentCoreFont = CoreFontMetrics;
inline constexpr std::span<const ZentCoreFont, kCoreLatinFontCount> zentCoreFonts{coreFontMetrics,
                                                                                 kCoreLatinFontCount};

// The document's font table and encoding slots.
struct ZentFontTable {
    std::vector<ZentFont> fonts;  // size is fontCount
    int fontCapacity = 0;
    const ZentEncoding* encodings[ZENT_ENCODING_SLOTS] = {};
};

// ---- table and lookup -----------------------------------------------------
void zentInitFonts(ZentContext* ctx);
void zentCloseFonts(ZentContext* ctx);
void zentFreeFont(ZentContext* ctx, ZentFont& font);
void zentClearFont(ZentContext* ctx, ZentFont& font);
void zentGrowFonts(ZentContext* ctx);
int zentFontCount(const ZentContext* ctx);
ZentFont* zentFontAt(ZentContext* ctx, int index);  // null outside the table
int zentFindFont(ZentContext* ctx, const char* name, const char* encoding, int embed);
int zentFindCoreFont(ZentContext* ctx, ZentFont& font, const char* name, int encodingIndex);
const ZentEncoding* zentEncodingAt(const ZentContext* ctx, int index);  // null for none

// ---- Chinese fonts --------------------------------------------------------
int zentFindCjkFont(ZentContext* ctx, const char* name, const char* cmapName);
int zentLoadCjkFont(ZentContext* ctx, ZentFont& font, const char* name, const char* cmapName);
struct ZentCjkOrdering {
    const char* ordering;
    int supplement;
};
extern const ZentCjkOrdering zentCjkOrderings[5];

// ---- font objects ---------------------------------------------------------
void zentSetFontFlags(ZentContext* ctx, ZentFont& font);
// The resource entries of the fonts the page selected (clearing their flags).
// An entry whose name the dictionary at dictOpen of text already holds is
// left out.
std::string zentUsedFontEntries(ZentContext* ctx, std::string_view text = {},
                                std::size_t dictOpen = std::string_view::npos);
// Adds the used fonts to a resources text (the text from the opening "<<" of
// an inline dictionary, or a whole resources object).  An indirect font
// dictionary is rewritten as a changed object.
void zentMergeFontResources(ZentContext* ctx, std::string& text, std::size_t from = 0);
void zentAppendFontEntries(ZentContext* ctx, std::string& text);
void zentWriteFonts(ZentContext* ctx);
void zentWriteType1Font(ZentContext* ctx, int index);
void zentWriteCjkFont(ZentContext* ctx, int index);
void zentWriteTrueTypeFont(ZentContext* ctx, int index);
void zentWriteFontDescriptor(ZentContext* ctx, const ZentFont& font, int objectNumber,
                             int fontFileObject);

// ---- AFM and PFM metrics --------------------------------------------------
int zentLoadAfmFont(ZentContext* ctx, ZentFont& font, const char* name, int encodingIndex,
                    const char* path);
int zentLoadPfmFont(ZentContext* ctx, ZentFont& font, const char* name, int encodingIndex,
                    const char* path);
// The parsers over bytes in memory: 1 parsed, 0 refused.
int zentParseAfmText(ZentContext* ctx, const std::string& text, ZentFont& font);
int zentParsePfmBytes(ZentContext* ctx, const std::vector<unsigned char>& bytes, ZentFont& font);

// ---- TrueType and OpenType ------------------------------------------------
int zentLoadTrueTypeFont(ZentContext* ctx, ZentFont& font, const char* name, int encodingIndex,
                         const char* path, int embed);
// The reader over font bytes already in font.fontData: 1 loaded, 0 refused.
int zentReadTrueTypeData(ZentContext* ctx, ZentFont& font, const char* name, int encodingIndex,
                         bool fromFile);
int zentLoadInstalledFont(ZentContext* ctx, const char* name, ZentFont& font);
