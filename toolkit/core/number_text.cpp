#include "toolkit/core/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

std::string FormatInteger(long long v)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

void AppendInteger(std::string& out, long long v)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

std::string FormatFixed(double v, int decimals)
{
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    // The largest double in fixed notation has 309 digits before the point.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc())
        return "0";
    return std::string(buf, r.ptr);
}

namespace {

std::string_view trimLeading(std::string_view s, std::size_t limit)
{
    if (s.size() > limit)
        s = s.substr(0, limit);
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' ||
                            s[i] == '\v'))
        ++i;
    return s.substr(i);
}

} // namespace

long long LeadingInteger(std::string_view s, std::size_t limit)
{
    s = trimLeading(s, limit);
    bool negative = false;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    long long v = 0;
    constexpr long long kMax = std::numeric_limits<long long>::max();
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        int d = s[i] - '0';
        if (v > (kMax - d) / 10) {
            v = kMax;
            break;
        }
        v = v * 10 + d;
    }
    return negative ? -v : v;
}

double LeadingReal(std::string_view s, std::size_t limit)
{
    s = trimLeading(s, limit);
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // from_chars reads no sign of its own beyond '-' and no leading '+'.
    std::size_t j = i;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == '.' || s[j] == 'e' || s[j] == 'E' ||
                            ((s[j] == '-' || s[j] == '+') && j > i && (s[j - 1] == 'e' || s[j - 1] == 'E'))))
        ++j;
    double v = 0;
    auto r = std::from_chars(s.data() + i, s.data() + j, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        v = std::numeric_limits<double>::max();
    else if (r.ec != std::errc())
        v = 0;
    return negative ? -v : v;
}
