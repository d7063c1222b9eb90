#pragma once
// The glyph list (glyph_list_data.cpp, written by scripts/gen_font_tables.py)
// and the WinAnsi glyph names.
#include <cstdint>

#include "pdf/resources/fontdata/font_tables.h"

struct GlyphListEntry {
    const char* name;
    std::uint16_t unicode;
};

// Sorted by name, byte by byte.
extern const GlyphListEntry kGlyphList[];
extern const int kGlyphListSize;
// The names of the shared WinAnsi vector.
inline constexpr const char* const (&kWinAnsiGlyphNames)[256] = builtinEncodingVectors[0].glyphNames;
