#pragma once
// The 14 standard fonts: the resource names under which page content finds
// them, and their metrics (advance widths per single-byte code, in 1/1000 of
// the font size; WinAnsi codes for the Latin fonts, the fonts' own codes for
// Symbol and ZapfDingbats).
#include <array>
#include <cstdint>
#include <string_view>

// Row i (0..13) of the workspace's standard-font list: the resource name
// ("qmfTimes-Roman", ..., "qmfDingbats", ...) and the standard font name.
std::string_view StandardFontResourceName(int row);
std::string_view StandardFontName(int row);
inline constexpr int kStandardFontCount = 14;

struct StandardFontMetrics {
    std::string_view name;
    int flags;                  // font descriptor flags
    float italicAngle;
    int capHeight, xHeight, ascent, descent, stemV;
    std::array<int, 4> bbox;
    std::array<std::uint16_t, 256> widths;
};

// The metrics of a standard font name ("Helvetica-Bold"), or null.
const StandardFontMetrics* FindStandardFontMetrics(std::string_view name);
// The width of text in that font at a size, in points (codes without a
// glyph count 0); 0 for a name that is not a standard font.
double StandardTextWidth(std::string_view font, std::string_view text, double size);
