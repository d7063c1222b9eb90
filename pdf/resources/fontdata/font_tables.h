#pragma once
// Font data shared by the engine and the toolkit: the three built-in
// encoding vectors and the metrics of the 14 standard fonts.  The tables
// (encoding_vectors.cpp, core_font_metrics.cpp) are written by
// scripts/gen_font_tables.py; each program reads them through its own names.
#include <cstdint>

// One encoding vector: the glyph and the Unicode value of each code.
struct FontEncodingVector {
    const char* name;                 // the name a lookup asks for
    const char* pdfName;              // name in a font's /Encoding; null when none
    std::uint16_t unicode[256];       // 0 where the code has no glyph
    const char* glyphNames[256];      // null where the code has no glyph
};

// WinAnsi ("winansi"), MacRoman ("macroman") and EBCDIC ("ebcdic").
extern const FontEncodingVector builtinEncodingVectors[3];

// The metrics of one standard font.  The Latin fonts give their widths by
// WinAnsi code, the codes below 32 taking the blank's width; Symbol and
// ZapfDingbats give them by the fonts' own codes, 0 where a code has no glyph.
struct CoreFontMetrics {
    const char* name;
    int flags;                        // font descriptor flags
    float italicAngle;
    int fixedPitch;
    int capHeight, xHeight, ascender, descender, stemV, stemH;
    int fontBBox[4];
    int widths[256];
};

// The twelve Latin fonts (Courier, Helvetica and Times, in their four
// styles each), then Symbol and ZapfDingbats.
inline constexpr int kCoreLatinFontCount = 12;
inline constexpr int kCoreFontCount = 14;
extern const CoreFontMetrics coreFontMetrics[kCoreFontCount];
