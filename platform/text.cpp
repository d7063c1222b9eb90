/*
 * Converts text between UTF-8, UTF-16, Windows-1252 and GBK through iconv, and formats and parses
 * numbers independently of the C locale. The fixed conversions go through convert to convertTo,
 * which puts a replacement where a character cannot be carried over and goes on; decodeCharacters
 * runs its own loop and stops at the first bad byte instead. UTF-16 passes through iconv as raw
 * bytes in host order. For numbers, scanInt and scanReal read a leading number and return the
 * bytes used: the parse functions demand that this is the whole string, the leading functions take
 * what is there.
 */
#include "platform/text.h"

#include <iconv.h>

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace platform {

namespace {

// Source encodings are limited to these because badCharLength must know how their characters are
// laid out; a target can be any name iconv takes.
enum class Enc { Utf8, Utf16, Cp1252, Gbk };

const char* iconvName(Enc e)
{
    switch (e) {
    case Enc::Utf8: return "UTF-8";
    // The byte order is spelled out because plain "UTF-16" may make iconv write a byte-order mark,
    // which toU16 would keep as a character.
    case Enc::Utf16: return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
    case Enc::Cp1252: return "WINDOWS-1252";
    case Enc::Gbk: return "GBK";
    }
    return "";
}

// What stands for a character that the target cannot hold, in the target's
// own bytes.
std::string_view replacement(Enc e)
{
    static const char16_t fffd = 0xFFFD;
    switch (e) {
    case Enc::Utf8: return "\xEF\xBF\xBD";
    // The length is given because these two bytes have no terminator; the static keeps them alive
    // after the return.
    case Enc::Utf16: return std::string_view(reinterpret_cast<const char*>(&fffd), 2);
    default: return "?";
    }
}

bool isCont(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the input character at p that iconv would not take: one whole
// character where it is well formed, else one byte (or one UTF-16 unit).
std::size_t badCharLength(Enc e, const unsigned char* p, std::size_t left)
{
    switch (e) {
    case Enc::Utf8: {
        // The lead byte gives the length: 0xC3 0xA9 is skipped as one character and yields one
        // replacement. In 0xE2 0x82 0x41 the third byte is no continuation, so only 0xE2 is
        // skipped and the 0x41 survives.
        std::size_t n = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC0 ? 2 : 1;
        if (n > left)
            return 1;
        for (std::size_t i = 1; i < n; ++i)
            if (!isCont(p[i]))
                return 1;
        return n;
    }
    case Enc::Utf16: {
        if (left < 2)
            return left;
        char16_t u;
        std::memcpy(&u, p, 2);
        // A high surrogate followed by a low one is a single character of four bytes; a lone
        // surrogate counts as one unit.
        if (u >= 0xD800 && u < 0xDC00 && left >= 4) {
            char16_t v;
            std::memcpy(&v, p + 2, 2);
            if (v >= 0xDC00 && v < 0xE000)
                return 4;
        }
        return 2;
    }
    case Enc::Gbk:
        // A lead byte with a trail byte is one (unmapped) character.
        if (p[0] >= 0x81 && p[0] <= 0xFE && left >= 2 && p[1] >= 0x40 && p[1] <= 0xFE && p[1] != 0x7F)
            return 2;
        return 1;
    case Enc::Cp1252:
        return 1;
    }
    return 1;
}

bool isAscii(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The text in the target encoding; a character the target lacks becomes
// repl.  False when iconv knows no such target.
bool convertTo(Enc from, const char* target, std::string_view repl, std::string_view in, std::string& out)
{
    out.clear();
    // Empty input succeeds before the target name is looked up.
    if (in.empty())
        return true;
    iconv_t cd = ::iconv_open(target, iconvName(from));
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.reserve(in.size() * 2);
    std::array<char, 4096> buf;
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = buf.data();
        std::size_t dstLeft = buf.size();
        std::size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        // Saved at once, since the append below may allocate and change errno.
        int err = errno;
        out.append(buf.data(), buf.size() - dstLeft);
        if (r != static_cast<std::size_t>(-1))
            break;
        // Only the output buffer was full: iconv has already moved src past what it converted, so
        // the next round goes on from there with an empty buffer.
        if (err == E2BIG)
            continue;
        if (err == EILSEQ || err == EINVAL) {
            // EINVAL means that the input ends inside a character, so the whole remainder becomes
            // one replacement. EILSEQ skips just the offending character.
            std::size_t skip = err == EINVAL ? srcLeft
                                             : badCharLength(from, reinterpret_cast<unsigned char*>(src), srcLeft);
            src += skip;
            srcLeft -= skip;
            // Appended directly, without iconv, so repl must already be in the target's bytes.
            out.append(repl);
            continue;
        }
        break;
    }
    // Flush any shift state (none for these encodings, but cheap).
    char* dst = buf.data();
    std::size_t dstLeft = buf.size();
    ::iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf.data(), buf.size() - dstLeft);
    ::iconv_close(cd);
    return true;
}

// Gives "" when iconv cannot open the pair, which a caller cannot tell from the result of empty
// input.
std::string convert(Enc from, Enc to, std::string_view in)
{
    std::string out;
    if (!convertTo(from, iconvName(to), replacement(to), in, out))
        out.clear();
    return out;
}

std::string fromU16(std::u16string_view s)
{
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

std::u16string toU16(const std::string& bytes)
{
    // An odd last byte is dropped: 5 bytes give 2 units. The copy relies on the bytes being in
    // host order, as iconvName asks for.
    std::u16string out(bytes.size() / 2, u'\0');
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

} // namespace

std::string cp1252ToUtf8(std::string_view s)
{
    // Windows-1252, GBK and UTF-8 agree below 0x80, so pure ASCII needs no iconv. The UTF-16
    // functions have no such shortcut because their units are wider.
    return isAscii(s) ? std::string(s) : convert(Enc::Cp1252, Enc::Utf8, s);
}

std::string utf8ToCp1252(std::string_view s)
{
    return isAscii(s) ? std::string(s) : convert(Enc::Utf8, Enc::Cp1252, s);
}

std::string gbkToUtf8(std::string_view s)
{
    // A GBK trail byte can be below 0x80, but its lead byte never is, so text with a two-byte
    // character does not pass for ASCII.
    return isAscii(s) ? std::string(s) : convert(Enc::Gbk, Enc::Utf8, s);
}

std::optional<std::string> utf8ToEncoding(std::string_view s, const std::string& encoding)
{
    std::string out;
    // ASCII text returns before the encoding name is looked up, so none can only result for text
    // with a byte of 0x80 or more.
    if (isAscii(s))
        return std::string(s);
    if (!convertTo(Enc::Utf8, encoding.c_str(), "?", s, out))
        return std::nullopt;
    return out;
}

std::string utf8ToGbk(std::string_view s)
{
    return isAscii(s) ? std::string(s) : convert(Enc::Utf8, Enc::Gbk, s);
}

std::u16string utf8ToUtf16(std::string_view s)
{
    return toU16(convert(Enc::Utf8, Enc::Utf16, s));
}

std::string utf16ToUtf8(std::u16string_view s)
{
    return convert(Enc::Utf16, Enc::Utf8, fromU16(s));
}

std::u16string cp1252ToUtf16(std::string_view s)
{
    return toU16(convert(Enc::Cp1252, Enc::Utf16, s));
}

std::string utf16ToCp1252(std::u16string_view s)
{
    return convert(Enc::Utf16, Enc::Cp1252, fromU16(s));
}

// The sink receives characters before the outcome is known, so a caller that needs all or nothing
// must hold them back until Ok. Each view points into a buffer that the next round overwrites, so
// the sink must copy what it keeps. badOffset stays 0 unless the result is Invalid.
DecodeResult decodeCharacters(std::string_view bytes, const std::string& encoding,
                              const std::function<void(std::u32string_view)>& sink, std::size_t& badOffset)
{
    badOffset = 0;
    const char* native = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";
    iconv_t cd = ::iconv_open(native, encoding.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return DecodeResult::Unknown;
    std::array<char32_t, 1024> buf;
    char* src = const_cast<char*>(bytes.data());
    std::size_t srcLeft = bytes.size();
    DecodeResult result = DecodeResult::Ok;
    while (srcLeft > 0) {
        char* dst = reinterpret_cast<char*>(buf.data());
        std::size_t dstLeft = sizeof buf;
        const std::size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        // Saved before the sink runs, which may change errno.
        const int err = errno;
        const std::size_t made = (sizeof buf - dstLeft) / sizeof(char32_t);
        if (made)
            sink(std::u32string_view(buf.data(), made));
        if (r != static_cast<std::size_t>(-1))
            break;
        if (err == E2BIG)
            continue;
        // Covers a character cut off at the end as well as a malformed one. With 10 bytes given
        // and 3 left unread, badOffset is 7.
        result = DecodeResult::Invalid;
        badOffset = bytes.size() - srcLeft;
        break;
    }
    ::iconv_close(cd);
    return result;
}

std::string utf16ToBytesBE(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size() * 2);
    for (char16_t u : s) {
        // Shifts rather than a memory copy make the order independent of the host: 0x20AC gives
        // 0x20, then 0xAC.
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    }
    return out;
}

std::u16string bytesBEToUtf16(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size() / 2);
    // An odd last byte is ignored. The casts to unsigned char keep a byte such as 0xAC from being
    // sign-extended over the high half.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out += static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]));
    return out;
}

std::string formatInt(long long v)
{
    // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out of
    // room here.
    std::array<char, 32> buf;
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return std::string(buf.data(), r.ptr);
}

std::string formatReal(double v, int maxDecimals)
{
    if (!std::isfinite(v))
        return "0";
    if (maxDecimals < 0)
        maxDecimals = 0;
    if (maxDecimals > 40)
        maxDecimals = 40;
    std::array<char, 400> buf; // 309 integer digits, a sign, a point and 40 decimals
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, maxDecimals);
    if (r.ec != std::errc())
        return "0";
    std::string_view s(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
    // Zeros are stripped only behind a point; otherwise "100" would shrink to "1". With three
    // decimals, 2.5 goes from "2.500" to "2.5", and 3 from "3.000" through "3." to "3".
    if (s.find('.') != std::string_view::npos) {
        while (s.back() == '0')
            s.remove_suffix(1);
        if (s.back() == '.')
            s.remove_suffix(1);
    }
    // Small negatives end up here: -0.004 with two decimals is "-0.00", then "-0", then "0".
    if (s == "-0")
        s.remove_prefix(1);
    return std::string(s);
}

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The six characters that isspace accepts in the "C" locale, whatever locale is set.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Parses the leading "[sign]digits" of s; stops at the first other byte.
// Values beyond the range saturate.  Returns the bytes used (0: no number).
std::size_t scanInt(std::string_view s, long long& value)
{
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        neg = s[i++] == '-';
    std::size_t digits = i;
    unsigned long long mag = 0;
    // A negative number may be one larger in magnitude than a positive one.
    const unsigned long long limit = neg ? 0ULL + static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1
                                         : static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    bool over = false;
    while (i < s.size() && isDigit(s[i])) {
        unsigned d = static_cast<unsigned>(s[i] - '0');
        // Tests for overflow before multiplying. With the positive limit 9223372036854775807 and
        // mag 922337203685477580, a 7 still fits but an 8 does not. Once over, the remaining
        // digits are still consumed, so the returned length covers the whole number.
        if (!over && mag <= (limit - d) / 10)
            mag = mag * 10 + d;
        else
            over = true;
        ++i;
    }
    if (i == digits)
        return 0;
    if (over)
        mag = limit;
    // Negating in unsigned arithmetic also works for the lowest long long, whose magnitude has no
    // signed counterpart.
    value = neg ? static_cast<long long>(0ULL - mag) : static_cast<long long>(mag);
    return i;
}

// Parses the leading real of s (sign, digits, point, exponent); the bytes
// used, 0 when s does not start with a number.
std::size_t scanReal(std::string_view s, double& value)
{
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        neg = s[i++] == '-';
    // Only decimal numbers: no "inf", "nan" or hexadecimal forms.
    if (i >= s.size() || !(isDigit(s[i]) || (s[i] == '.' && i + 1 < s.size() && isDigit(s[i + 1]))))
        return 0;
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    double mag = 0;
    auto r = std::from_chars(first, last, mag, std::chars_format::general);
    // from_chars leaves mag unset in this case, so the value is chosen here: "1e999" gives
    // infinity, "1e-999" gives 0.
    if (r.ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow from the exponent's sign.
        std::string_view num(first, static_cast<std::size_t>(r.ptr - first));
        std::size_t e = num.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < num.size() && num[e + 1] == '-';
        mag = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc()) {
        return 0;
    }
    value = neg ? -mag : mag;
    return static_cast<std::size_t>(r.ptr - s.data());
}

} // namespace

std::optional<long long> parseInt(std::string_view s)
{
    long long v = 0;
    std::size_t used = scanInt(s, v);
    if (used == 0 || used != s.size())
        return std::nullopt;
    // Out-of-range values are refused here rather than saturated.
    auto first = s.data() + (s[0] == '+' ? 1 : 0);
    long long check = 0;
    // scanInt has clamped "9223372036854775808" to the maximum without a sign of it, so from_chars
    // reads the digits again just to detect the overflow. It takes no leading plus, hence the
    // adjusted start.
    auto r = std::from_chars(first, s.data() + s.size(), check);
    if (r.ec != std::errc())
        return std::nullopt;
    return v;
}

std::optional<double> parseReal(std::string_view s)
{
    double v = 0;
    std::size_t used = scanReal(s, v);
    // An overflow such as "1e999" arrives as infinity and is refused, while "1e-999" is accepted
    // as 0.
    if (used == 0 || used != s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Text after the number is ignored, so " 42px" gives 42; values out of range saturate instead of
// failing as in parseInt.
long long leadingInt(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    long long v = 0;
    return scanInt(s.substr(i), v) ? v : 0;
}

// Unlike parseReal, this can return infinity, for example for "1e999".
double leadingReal(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    double v = 0;
    return scanReal(s.substr(i), v) ? v : 0.0;
}

} // namespace platform
