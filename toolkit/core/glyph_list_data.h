#pragma once
// Generated tables (glyph_list_data.cpp, written by scripts/gen_font_tables.py).
#include <cstdint>

struct GlyphListEntry {
    const char* name;
    std::uint16_t unicode;
};

// Sorted by name, byte by byte.
extern const GlyphListEntry kGlyphList[];
extern const int kGlyphListSize;
extern const char* const kWinAnsiGlyphNames[256];
