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
// The value of a hexadecimal digit (either case); -1 for any other byte.
inline int HexDigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
