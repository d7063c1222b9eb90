// Decimal digits written in place: the integer writer of object headers,
// lengths and cross-reference rows, inline for the callers that write one
// per object.
#pragma once

#include <cstdint>
#include <cstring>

namespace zentdigits {

// "00" to "99": two decimal digits per division.
inline constexpr auto kDigitPairs = [] {
    struct Pairs {
        char text[200];
    } pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs.text[2 * i] = static_cast<char>('0' + i / 10);
        pairs.text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

inline int decimalCount(std::uint64_t v) {
    // The bit length gives the count or one more than it; one comparison
    // with the power of ten tells which.  The first entry is 0, not 1, so
    // that 0 counts one digit like 1 does.
    static constexpr std::uint64_t kPowers[20] = {0,
                                                  10ULL,
                                                  100ULL,
                                                  1000ULL,
                                                  10000ULL,
                                                  100000ULL,
                                                  1000000ULL,
                                                  10000000ULL,
                                                  100000000ULL,
                                                  1000000000ULL,
                                                  10000000000ULL,
                                                  100000000000ULL,
                                                  1000000000000ULL,
                                                  10000000000000ULL,
                                                  100000000000000ULL,
                                                  1000000000000000ULL,
                                                  10000000000000000ULL,
                                                  100000000000000000ULL,
                                                  1000000000000000000ULL,
                                                  10000000000000000000ULL};
    const int bits = 64 - __builtin_clzll(v | 1);
    const int estimate = (bits * 1233) >> 12;
    return estimate + 1 - (v < kPowers[estimate]);
}

// Writes the decimal digits of v so that they end just before end: four
// at a time, the two pairs of each four independent of each other.
template <typename Unsigned>
[[gnu::always_inline]] inline void decimalDigits(char* end, Unsigned v) {
    while (v >= 10000) {
        const auto four = static_cast<unsigned>(v % 10000);
        v /= 10000;
        end -= 4;
        std::memcpy(end, kDigitPairs.text + 2 * (four / 100), 2);
        std::memcpy(end + 2, kDigitPairs.text + 2 * (four % 100), 2);
    }
    auto rest = static_cast<unsigned>(v);
    if (rest >= 100) {
        end -= 2;
        std::memcpy(end, kDigitPairs.text + 2 * (rest % 100), 2);
        rest /= 100;
    }
    if (rest >= 10)
        std::memcpy(end - 2, kDigitPairs.text + 2 * rest, 2);
    else
        end[-1] = static_cast<char>('0' + rest);
}

[[gnu::always_inline]] inline void decimalBackward(char* end, std::uint64_t v) {
    if (v <= 0xFFFFFFFFu)
        decimalDigits(end, static_cast<std::uint32_t>(v));
    else
        decimalDigits(end, v);
}

// The four digits of v (below 10000) at at.
[[gnu::always_inline]] inline void fourDigits(char* at, unsigned v) {
    std::memcpy(at, kDigitPairs.text + 2 * (v / 100), 2);
    std::memcpy(at + 2, kDigitPairs.text + 2 * (v % 100), 2);
}

}  // namespace zentdigits

// What zentDecimal writes for a negative value or a width over 20.
char* zentDecimalFallback(char* at, std::int64_t value, int width);

// Writes value in decimal at at, as zentFormatInteger writes it in base 10
// with the pad "0" (room for max(width, 20) + 1 bytes, width at most 1024);
// returns the end of the text.
inline char* zentDecimal(char* at, std::int64_t value, int width = 0) {
    using namespace zentdigits;
    if (width > 20 || value < 0)
        return zentDecimalFallback(at, value, width);
    const auto magnitude = static_cast<std::uint64_t>(value);
    // The widths of cross-reference rows, when the value fills them: every
    // digit in its place, without counting them first.
    if (width == 10 && magnitude < 10000000000u) {
        const auto low = static_cast<std::uint32_t>(magnitude % 100000000u);
        std::memcpy(at, kDigitPairs.text + 2 * (magnitude / 100000000u), 2);
        fourDigits(at + 2, low / 10000);
        fourDigits(at + 6, low % 10000);
        return at + 10;
    }
    if (width == 5 && magnitude < 100000u) {
        const auto v = static_cast<unsigned>(magnitude);
        at[0] = static_cast<char>('0' + v / 10000);
        fourDigits(at + 1, v % 10000);
        return at + 5;
    }
    const int digits = decimalCount(magnitude);
    if (digits >= width) {
        decimalBackward(at + digits, magnitude);
        return at + digits;
    }
    // The room holds 20 bytes in any case: zeros go wherever the digits do
    // not reach, and the digits are written in place after them.
    std::memset(at, '0', 20);
    decimalBackward(at + width, magnitude);
    return at + width;
}
