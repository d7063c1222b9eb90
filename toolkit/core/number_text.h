#pragma once
// Locale-free number formatting and reading for PDF text.
#include <cstdint>
#include <string>
#include <string_view>

// "%d" of a value.
std::string FormatInteger(long long v);
// "%f": fixed notation with `decimals` digits after the point.
std::string FormatFixed(double v, int decimals = 6);
// Like the C library's atoi/atof over at most `limit` bytes: optional blanks,
// an optional sign and the longest number after them; 0 when none.  Integers
// saturate instead of overflowing.
long long LeadingInteger(std::string_view s, std::size_t limit = 63);
double LeadingReal(std::string_view s, std::size_t limit = 63);
