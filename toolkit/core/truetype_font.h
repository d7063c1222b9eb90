#pragma once
// Metrics of an installed TrueType or OpenType face, read from its sfnt
// tables, for the font objects that PdfObjectTable::AddTrueTypeFont writes
// (the font program itself is never embedded).  Every table is read inside
// its own bounds; a face whose tables do not hold what is needed (no Windows
// format-4 cmap, unitsPerEm 0, no horizontal metrics) fails the read.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The character set a face is read in: GB2312 faces become Type0 fonts.
inline constexpr int kCharsetAnsi = 0;
inline constexpr int kCharsetSymbol = 2;
inline constexpr int kCharsetGb2312 = 134;

// The metrics of one face, in 1/1000 of the em unless said.
struct TrueTypeFontInfo {
    std::string faceName;        // empty until a read succeeds
    int encodingIndex = -1;      // 0 the WinAnsi vector, -1 symbolic
    std::uint32_t flags = 0;     // font descriptor flags
    int fontKind = 0;            // 2 after a read: TrueType
    std::string encodingName;    // "AdobeStandardEncoding" or "FontSpecific"
    float italicAngle = 0;       // degrees
    int fixedPitch = 0;
    std::array<float, 4> bbox{}; // x1, y1, x2, y2 (whole numbers)
    int capHeight = 0, ascent = 0, descent = 0, stemV = 0;
    std::array<int, 256> widths{};
    std::vector<std::uint8_t> fontData;   // the face's sfnt data
    int charset = kCharsetAnsi;
};

// The working state of one read.
struct SfntReader {
    std::string faceName;
    // The Windows cmap subtable (platform 3, format 4).
    bool hasCmap = false;
    int cmapEncodingId = 0;
    int segCount = 0;
    std::vector<std::uint16_t> endCodes, startCodes, idDeltas, idRangeOffsets, glyphIds;
    // head
    int unitsPerEm = 0;
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    // hhea and hmtx
    int numberOfHMetrics = 0;
    std::vector<std::uint16_t> advances;
    // post
    std::int32_t italicAngle = 0;   // 16.16 fixed
    std::uint32_t isFixedPitch = 0;
    // OS/2
    bool hasOs2 = false;
    int os2Version = 0;
    int usWeightClass = 0, usFirstCharIndex = 0;
    int sTypoAscender = 0, sTypoDescender = 0, sCapHeight = 0;
    std::uint32_t codePageRange1 = 0;
};

// Reads the face's tables (cmap, head, hhea, hmtx, post, OS/2) from sfnt
// data; 0 when the data is no TrueType or OpenType face or its directory or
// a table it needs does not fit the data.
int ReadSfntDirectory(SfntReader& reader, const std::vector<std::uint8_t>& data);
// The glyph of a character code in the reader's cmap (0 when none).
int GlyphIndexFromCmap(const SfntReader& reader, unsigned code);
// A glyph's advance width per 1000 units of the em.
int GlyphAdvance(const SfntReader& reader, int glyph);

// The metrics of the installed face of that name (matched by the system's
// font configuration; faces of 32 characters or more fail); 1 or 0.
int FontMetrics(std::string_view face, TrueTypeFontInfo& info);
// The metrics of a face given as sfnt data (a collection's first face, or
// a standalone face); 1 or 0.  The record is cleared first.
int FontMetricsFromData(std::string_view face, std::vector<std::uint8_t> data, TrueTypeFontInfo& info);
// Sets info.flags from a successful read.
void ComputeFontFlags(TrueTypeFontInfo& info);

// The Unicode value of a glyph name in the Adobe Glyph List, 0 for null or
// a name not in the list.
unsigned GlyphNameToCode(const char* name);
// The glyph names of the WinAnsi vector (null where a code has none) and
// their Unicode values (0 where none).
const char* WinAnsiGlyphName(int code);
const std::array<std::uint16_t, 256>& WinAnsiUnicodeValues();
