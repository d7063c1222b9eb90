/*
 * Checks conversions between UTF-8 and code page 1252, GBK, UTF-16 and named encodings, and the
 * formatting and parsing of numbers. Many conversions are run both ways on the same pair of
 * strings. Characters without a counterpart must come out as a replacement while the text around
 * them is still converted. Non-ASCII text is written as hex escapes, so the bytes do not depend on
 * the encoding of the source.
 */
#include "platform/text.h"

#include <clocale>
#include <climits>
#include <cmath>

#include <gtest/gtest.h>

using namespace platform;

TEST(Text, Cp1252AndUtf8)
{
    struct Case {
        const char* ansi;
        const char* utf8;
    } both[] = {{"plain ASCII", "plain ASCII"},
                {"\x80", "\xE2\x82\xAC"},         // euro sign
                {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"}, // e acute
                {"\x9F\x85\x99", "\xC5\xB8\xE2\x80\xA6\xE2\x84\xA2"},
                {"\xA0\xFF", "\xC2\xA0\xC3\xBF"}};
    for (const Case& c : both) {
        EXPECT_EQ(c.utf8, cp1252ToUtf8(c.ansi)) << c.utf8;
        EXPECT_EQ(c.ansi, utf8ToCp1252(c.utf8)) << c.utf8;
    }
    // What code page 1252 cannot hold becomes '?', one per character.
    EXPECT_EQ("a?b?", utf8ToCp1252("a\xE4\xB8\xAD" "b\xF0\x9F\x98\x80"));
    EXPECT_EQ("?x", utf8ToCp1252("\xFFx")); // not UTF-8
    // Bytes without a character in code page 1252 become U+FFFD.
    EXPECT_EQ("\xEF\xBF\xBD" "a", cp1252ToUtf8("\x81" "a"));
    // The length is given explicitly, as a NUL inside the text must not end it.
    EXPECT_EQ(std::string("a\0b", 3), utf8ToCp1252(std::string("a\0b", 3)));
}

TEST(Text, GbkAndUtf8)
{
    const std::string gbk = "\xD6\xD0\xCE\xC4"; // two Chinese characters
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";
    EXPECT_EQ(utf8, gbkToUtf8(gbk));
    EXPECT_EQ(gbk, utf8ToGbk(utf8));
    EXPECT_EQ("ab" + gbk, utf8ToGbk("ab" + utf8));
    EXPECT_EQ("x?", utf8ToGbk("x\xF0\x9F\x98\x80")); // emoji: no GBK form
    EXPECT_EQ("\xEF\xBF\xBD", gbkToUtf8("\xD6"));      // cut-off character
}

TEST(Text, Utf8ToANamedEncoding)
{
    // José, a Han character, a Euro sign, an emoji.
    const std::string utf8 = "Jos\xC3\xA9 \xE4\xB8\xAD \xE2\x82\xAC \xF0\x9F\x98\x80";
    EXPECT_EQ(utf8ToEncoding(utf8, "ISO-8859-1"), "Jos\xE9 ? ? ?");
    EXPECT_EQ(utf8ToEncoding(utf8, "ISO-8859-15"), "Jos\xE9 ? \xA4 ?");
    // GB18030 covers all of Unicode, so nothing turns into ? here; the emoji takes four bytes.
    EXPECT_EQ(utf8ToEncoding(utf8, "GB18030").value_or(""), "Jos\xA8\xA6 \xD6\xD0 \xA2\xE3 \x94\x39\xFC\x36");
    EXPECT_EQ(utf8ToEncoding("x\xFFy", "ISO-8859-1"), "x?y");   // not UTF-8
    EXPECT_EQ(utf8ToEncoding(utf8, "NO-SUCH-ENCODING"), std::nullopt);
    // An unknown encoding is no obstacle to plain ASCII, which comes back unchanged.
    EXPECT_EQ(utf8ToEncoding("plain", "NO-SUCH-ENCODING"), "plain");
}

TEST(Text, Utf16)
{
    // 0xD83D, 0xDE00 is the surrogate pair of U+1F600: 0x10000 + 0x3D * 0x400 + 0x200.
    const std::u16string u = {u'A', 0x20AC, 0xD83D, 0xDE00};
    const std::string utf8 = "A\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(u, utf8ToUtf16(utf8));
    EXPECT_EQ(utf8, utf16ToUtf8(u));
    EXPECT_EQ("\xEF\xBF\xBDz", utf16ToUtf8(std::u16string{0xD800, u'z'})); // lone surrogate
    EXPECT_EQ((std::u16string{u'A', 0x20AC}), cp1252ToUtf16("A\x80"));
    EXPECT_EQ("A\x80?", utf16ToCp1252(std::u16string{u'A', 0x20AC, 0x4E2D}));
    EXPECT_EQ(std::string("\x00" "A\x20\xAC", 4), utf16ToBytesBE(std::u16string{u'A', 0x20AC}));
    // The fifth byte is half a unit and is dropped.
    EXPECT_EQ((std::u16string{u'A', 0x20AC}), bytesBEToUtf16(std::string("\x00" "A\x20\xAC\x01", 5)));
    EXPECT_TRUE(utf8ToUtf16("").empty());
}

TEST(Text, FormatsNumbers)
{
    // decimals is an upper limit: after rounding, trailing zeros and a bare point go, so 2.0 with
    // 3 gives 2. A value that rounds to zero loses its minus sign, as -0.00001 with 4 does, and
    // NaN prints as 0.
    struct Case {
        double v;
        int decimals;
        const char* expected;
    } cases[] = {{0, 2, "0"},
                 {-0.0, 2, "0"},
                 {-0.00001, 4, "0"},
                 {1.5, 2, "1.5"},
                 {2.0, 3, "2"},
                 {1234.56789, 4, "1234.5679"},
                 {-1234.56789, 2, "-1234.57"},
                 {0.1 + 0.2, 10, "0.3"},
                 {-0.6, 0, "-1"},
                 {612.0, 0, "612"},
                 {1e15, 2, "1000000000000000"},
                 {9007199254740993.0, 1, "9007199254740992"},
                 {NAN, 2, "0"}};
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, formatReal(c.v, c.decimals)) << c.v << " with " << c.decimals;
    EXPECT_EQ("-9223372036854775808", formatInt(LLONG_MIN));
    EXPECT_EQ("0", formatInt(0));

    // The C locale never leaks in.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        // German uses a decimal comma, so a locale-bound call would give 1,5. Without that locale
        // installed, setlocale returns null and these checks are skipped.
        EXPECT_EQ("1.5", formatReal(1.5, 2));
        EXPECT_EQ(1.5, parseReal("1.5"));
        std::setlocale(LC_NUMERIC, "C");
    }
}

TEST(Text, ParsesNumbers)
{
    // whole needs the entire text to be a number in range; leading skips blanks, stops at the
    // first misfit and clamps. 9223372036854775808 is one above LLONG_MAX, so whole is empty and
    // leading gives LLONG_MAX.
    struct IntCase {
        const char* s;
        std::optional<long long> whole;
        long long leading;
    } ints[] = {{"12", 12, 12},
                {"-7", -7, -7},
                {"+5", 5, 5},
                {"  42abc", std::nullopt, 42},
                {"-3.7", std::nullopt, -3},
                {"", std::nullopt, 0},
                {"abc", std::nullopt, 0},
                {"-", std::nullopt, 0},
                {"+-1", std::nullopt, 0},
                {"9223372036854775807", LLONG_MAX, LLONG_MAX},
                {"9223372036854775808", std::nullopt, LLONG_MAX},
                {"-99999999999999999999", std::nullopt, LLONG_MIN}};
    for (const IntCase& c : ints) {
        EXPECT_EQ(c.whole, parseInt(c.s)) << c.s;
        EXPECT_EQ(c.leading, leadingInt(c.s)) << c.s;
    }

    // An exponent without digits is not taken, so 7e leads with 7. inf, nan and hex are not
    // numbers here, and 0x10 gives 0 because reading stops at the x.
    struct RealCase {
        const char* s;
        std::optional<double> whole;
        double leading;
    } reals[] = {{"1.", 1.0, 1.0},
                 {".5", 0.5, 0.5},
                 {"-.5", -0.5, -0.5},
                 {"+2.25", 2.25, 2.25},
                 {"1e3", 1000.0, 1000.0},
                 {" 3.25xyz", std::nullopt, 3.25},
                 {"7e", std::nullopt, 7.0},
                 {".", std::nullopt, 0},
                 {"", std::nullopt, 0},
                 {"inf", std::nullopt, 0},
                 {"nan", std::nullopt, 0},
                 {"0x10", std::nullopt, 0}};
    for (const RealCase& c : reals) {
        EXPECT_EQ(c.whole, parseReal(c.s)) << c.s;
        EXPECT_EQ(c.leading, leadingReal(c.s)) << c.s;
    }
}
