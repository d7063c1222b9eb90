/*
 * Converts numbers to text and back for PDF syntax, leaving integers and all reading to the
 * platform layer.
 */
#include "toolkit/core/number_text.h"

#include <charconv>
#include <cmath>

#include "platform/text.h"

std::string FormatInteger(long long v)
{
    return platform::formatInt(v);
}

std::string FormatFixed(double v, int decimals)
{
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    // The largest double in fixed notation has 309 digits before the point.
    char buf[400];
    // A sign, 309 digits and the point leave room for 89 decimals; text that does not fit makes
    // to_chars fail, which gives "0".
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc())
        return "0";
    return std::string(buf, r.ptr);
}

long long LeadingInteger(std::string_view s, std::size_t limit)
{
    return platform::leadingInt(s.substr(0, limit));
}

double LeadingReal(std::string_view s, std::size_t limit)
{
    return platform::leadingReal(s.substr(0, limit));
}
