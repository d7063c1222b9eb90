#pragma once
// Text conversions (through iconv) and locale-independent numbers.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Windows-1252 ("ANSI") and GBK to and from UTF-8 and UTF-16.  Characters that
// the target cannot hold become '?' (U+FFFD towards Unicode).
std::string cp1252ToUtf8(std::string_view s);
std::string utf8ToCp1252(std::string_view s);
std::string gbkToUtf8(std::string_view s);
std::string utf8ToGbk(std::string_view s);
// UTF-8 in the named encoding (any name iconv knows that holds ASCII, as
// the encodings of locales do), "?" for a character it lacks; none when
// iconv knows no such encoding.
std::optional<std::string> utf8ToEncoding(std::string_view s, const std::string& encoding);
std::u16string utf8ToUtf16(std::string_view s);
std::string utf16ToUtf8(std::u16string_view s);
std::u16string cp1252ToUtf16(std::string_view s);
std::string utf16ToCp1252(std::u16string_view s);
// Decodes bytes of the named encoding (any name iconv knows) into Unicode
// characters, handed to sink a piece at a time.  Unknown: iconv knows no such
// encoding; Invalid: the bytes from badOffset on begin no character of it
// (what came before was handed on).
enum class DecodeResult { Ok, Unknown, Invalid };
DecodeResult decodeCharacters(std::string_view bytes, const std::string& encoding,
                              const std::function<void(std::u32string_view)>& sink, std::size_t& badOffset);
// UTF-16 big endian bytes (no byte-order mark) and back.
std::string utf16ToBytesBE(std::u16string_view s);
std::u16string bytesBEToUtf16(std::string_view bytes);

// Numbers, never through the C locale.
std::string formatInt(long long v);
// Fixed notation with at most maxDecimals decimals, trailing zeros and a
// trailing point dropped, never "-0".
std::string formatReal(double v, int maxDecimals);
// Whole string must be the number (optional sign; reals accept "1.", ".5").
std::optional<long long> parseInt(std::string_view s);
std::optional<double> parseReal(std::string_view s);
// Like C atoi/atof: the longest leading number after blanks, 0 when none.
long long leadingInt(std::string_view s);
double leadingReal(std::string_view s);

} // namespace platform
