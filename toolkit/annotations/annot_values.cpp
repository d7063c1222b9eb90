/*
 * Turns the loose text of XML values into numbers, dates and strings fit for PDF entries. Number
 * reading rests on ReadNumberList, which keeps what it read before the first unreadable entry;
 * NumberText, IntegerValue and ColorText clamp its result, and the two that return text print it
 * through CompactNumber. Without a number they return an empty text or the caller's fallback.
 * Dates get their zone from the system's local time rules.
 */
#include "toolkit/annotations/annot_values.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/system.h"
#include "platform/text.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/text_convert.h"

namespace {

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::vector<double> ReadNumberList(std::string_view text, std::size_t count)
{
    std::vector<double> values;
    std::size_t i = 0;
    bool first = true;
    while (values.size() < count) {
        while (i < text.size() && isSeparator(text[i]))
            ++i;
        // One comma is accepted between numbers but none before the first, so ",5" gives an empty
        // list and "1,,2" gives just 1.
        if (!first && i < text.size() && text[i] == ',') {
            ++i;
            while (i < text.size() && isSeparator(text[i]))
                ++i;
        }
        std::size_t end = i;
        while (end < text.size() && !isSeparator(text[end]) && text[end] != ',')
            ++end;
        if (end == i)
            break;
        const auto value = platform::parseReal(text.substr(i, end - i));
        if (!value)
            break;
        values.push_back(*value);
        i = end;
        first = false;
    }
    return values;
}

std::string CompactNumber(double v)
{
    if (!std::isfinite(v))
        v = 0;
    std::string text = FormatFixed(v, 6);
    // Without the test for a point, "100" would shrink to "1". With it, "0.500000" becomes "0.5"
    // and "2.000000" becomes "2".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    // A tiny negative value such as -0.0000001 is rounded to "-0.000000" and cut down to "-0"
    // above.
    if (text == "-0")
        text = "0";
    return text;
}

std::string ColorText(std::string_view text)
{
    std::vector<double> values = ReadNumberList(text, 3);
    if (values.empty())
        return {};
    // Missing components count as 0, so "0.5 2" gives "0.5 1 0" once the 2 is clamped.
    values.resize(3, 0.0);
    std::string out;
    for (std::size_t i = 0; i < 3; ++i) {
        if (i)
            out.push_back(' ');
        out += CompactNumber(std::clamp(values[i], 0.0, 1.0));
    }
    return out;
}

std::pair<double, double> DefaultTextOrigin(double x1, double y1, double x2, double y2, double fontSize)
{
    // The corners may come in either order: (110, 60) and (10, 20) with font size 12 give (12,
    // 32).
    return {std::min(x1, x2) + 2, std::min(y1, y2) + fontSize};
}

std::string NumberText(std::string_view text, double low, double high)
{
    const std::vector<double> values = ReadNumberList(text, 1);
    if (values.empty())
        return {};
    return CompactNumber(std::clamp(values[0], low, high));
}

long long IntegerValue(std::string_view text, long long low, long long high, long long fallback)
{
    const std::vector<double> values = ReadNumberList(text, 1);
    if (values.empty())
        return fallback;
    // Clamping comes before the cast so that a huge number cannot overflow it; the fraction is
    // then cut towards zero, so 2.9 gives 2 and -0.5 gives 0.
    return static_cast<long long>(std::trunc(std::clamp(values[0], double(low), double(high))));
}

std::vector<std::string> TextLines(std::string_view contents)
{
    auto isBreak = [](char c) { return c == '\r' || c == '\n' || c == '\xFF'; };
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const char c = contents[i];
        if (!isBreak(c)) {
            if (c == '\t')
                line.append(8, ' ');
            else
                line.push_back(c);
            continue;
        }
        lines.push_back(std::move(line));
        line.clear();
        // The second of two adjacent break characters belongs to the same break, so CR LF ends one
        // line and not two.
        if (i + 1 < contents.size() && isBreak(contents[i + 1]))
            ++i;
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

std::string LiteralText(std::string_view local)
{
    std::string text(local);
    LocalToPdfText(text);
    return text;
}

namespace {

std::string zoneOf(long offsetSeconds)
{
    if (offsetSeconds == 0)
        return "Z";
    const char sign = offsetSeconds < 0 ? '-' : '+';
    // The sign is written separately, so the division works on the magnitude: 19800 gives +05'30'
    // and -12600 gives -03'30'.
    const long minutes = std::labs(offsetSeconds) / 60;
    auto two = [](long v) {
        std::string s = FormatInteger(v);
        return s.size() < 2 ? "0" + s : s;
    };
    return std::string(1, sign) + two(minutes / 60) + "'" + two(minutes % 60) + "'";
}

} // namespace

std::string LocalZoneText()
{
    const std::tm now = platform::localTimeNow();
    return zoneOf(now.tm_gmtoff);
}

std::string DateWithZone(std::string_view text)
{
    std::string_view digits = text;
    if (digits.substr(0, 2) == "D:")
        digits.remove_prefix(2);
    // Anything but 4 to 14 plain digits comes back unchanged, so a date that already carries a
    // zone does not get a second one.
    if (digits.size() < 4 || digits.size() > 14 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::string(text);
    // The zone that applied at that local time (summer time included).
    auto field = [&](std::size_t at, std::size_t n, int fallback) {
        // A field that is missing or cut short takes its fallback: "202406" is read as 1 June
        // 2024, 00:00:00.
        return at + n <= digits.size() ? int(LeadingInteger(digits.substr(at, n))) : fallback;
    };
    std::tm when{};
    when.tm_year = field(0, 4, 1970) - 1900;
    when.tm_mon = field(4, 2, 1) - 1;
    when.tm_mday = field(6, 2, 1);
    when.tm_hour = field(8, 2, 0);
    when.tm_min = field(10, 2, 0);
    when.tm_sec = field(12, 2, 0);
    // A negative value makes mktime work out by itself whether summer time applied.
    when.tm_isdst = -1;
    const std::time_t t = std::mktime(&when);
    // If mktime cannot represent the date, the zone in force now is used.
    const std::tm local = t == std::time_t(-1) ? platform::localTimeNow() : platform::localTime(t);
    return std::string(text) + zoneOf(local.tm_gmtoff);
}
