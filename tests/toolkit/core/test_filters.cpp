// Stream codecs: decoders chosen by name, predictors, Flate in both directions.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>

#include "tests/toolkit/core/pdf_fixtures.h"
#include "tests/toolkit/core/tiff_strip.h"
#include "toolkit/core/filters.h"

namespace {

ByteVector bytes(std::string_view s)
{
    return ByteVector(s.begin(), s.end());
}

std::string text(const ByteVector& v)
{
    return std::string(v.begin(), v.end());
}

ByteVector randomBytes(std::size_t n, unsigned seed, int range = 256)
{
    std::mt19937 gen(seed);
    ByteVector v(n);
    for (auto& b : v)
        b = std::uint8_t(gen() % unsigned(range));
    return v;
}

ByteVector zlibCompress(const ByteVector& in, int level = Z_DEFAULT_COMPRESSION)
{
    uLongf n = compressBound(uLong(in.size()));
    ByteVector out(n);
    EXPECT_EQ(compress2(out.data(), &n, in.data(), uLong(in.size()), level), Z_OK);
    out.resize(n);
    return out;
}

// Restores the default size limit when a test that lowers it ends.
struct LimitGuard {
    std::size_t saved = DecodedSizeLimit();
    ~LimitGuard() { SetDecodedSizeLimit(saved); }
};

} // namespace

TEST(DecodeByFilterName, SelectsDecodersByExactName)
{
    const ByteVector rl = {0x02, 'A', 'B', 'C', 0xFE, 'X', 0x80};
    const ByteVector fl = zlibCompress(bytes("ABCXXX"));
    const ByteVector a85 = bytes("9jqo^~>");
    struct Case {
        const char* name;
        const ByteVector* input;
        const char* expected;   // nullptr: not a known name
    } cases[] = {
        {"RunLengthDecode", &rl, "ABCXXX"}, {"RL", &rl, "ABCXXX"},
        {"FlateDecode", &fl, "ABCXXX"},     {"Fl", &fl, "ABCXXX"},
        {"ASCII85Decode", &a85, "Man "},    {"A85", &a85, "Man "},
        {"flatedecode", &fl, nullptr},      {"RUNLENGTHDECODE", &rl, nullptr},
        {"DCTDecode", &fl, nullptr},        {"CCITTFaxDecode", &fl, nullptr},
        {"JBIG2Decode", &fl, nullptr},      {"", &fl, nullptr},
    };
    for (const Case& c : cases) {
        auto out = DecodeByFilterName(c.input->data(), c.input->size(), c.name);
        if (!c.expected) {
            EXPECT_FALSE(out) << c.name;
        } else {
            ASSERT_TRUE(out) << c.name;
            EXPECT_EQ(text(*out), c.expected) << c.name;
        }
    }
}

TEST(DecodeRunLength, RunsLiteralsAndEnds)
{
    struct Case {
        ByteVector in;
        std::string expected;
    } cases[] = {
        {{0x02, 'A', 'B', 'C', 0xFE, 'X', 0x80, 'Z'}, "ABCXXX"},   // data after the end byte is ignored
        {{0x04, 'A', 'B'}, "AB"},                                  // literal cut short by the input
        {{0x81}, ""},                                              // repeat without its byte
        {{0x81, 'Q'}, std::string(128, 'Q')},
        {{0x00, 'A', 0xFF, 'B'}, "ABB"},
    };
    for (const Case& c : cases) {
        auto out = DecodeRunLength(c.in.data(), c.in.size());
        ASSERT_TRUE(out);
        EXPECT_EQ(text(*out), c.expected);
    }
    EXPECT_FALSE(DecodeRunLength(nullptr, 0));
}

TEST(DecodeAscii85, GroupsPartialGroupsAndSeparators)
{
    struct Case {
        std::string in;
        std::string expected;
    } cases[] = {
        {"9jqo^Bla~>", "Man is"},
        {"9jqo^Bla", "Man is"},                 // the end of the input ends a group like "~"
        {"BOu!rDZ~>", "hello"},
        {"9j\r\nqo\n^Bl\ra", "Man is"},         // line breaks between digits
        {"9j qo\t^B\fl a", "Man is"},          // blanks, TABs and form feeds too
        {std::string("9jq\0o^Bla", 9), "Man is"}, // and NUL
        {"z~>", std::string(4, '\0')},
        {"zz", std::string(8, '\0')},
        {"9jqo^B", "Man "},                     // a lone final digit gives nothing
        {"~>9jqo^", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string in = c.in;
        ByteVector out = DecodeAscii85(reinterpret_cast<const std::uint8_t*>(in.data()), in.size());
        EXPECT_EQ(text(out), c.expected) << c.in;
    }
    // "z" inside a group is an ordinary digit (value 89): no four zero bytes.
    const std::string inside = "9jzo^";
    EXPECT_EQ(DecodeAscii85(reinterpret_cast<const std::uint8_t*>(inside.data()), inside.size()).size(), 4u);
}

// Data that breaks the ASCII85 rules still decodes as before, and says so.
TEST(DecodeAscii85, TellsDataThatBreaksItsRules)
{
    struct Case {
        std::string in;
        bool faithful;
    } cases[] = {
        {"9jqo^Bla~>", true},
        {"9j qo\t^B\f\r\nla", true},
        {"s8W-!", true},          // 2^32 - 1, the largest group
        {"z9jqo^", true},
        {"9jzo^", false},         // "z" inside a group
        {"9jqo{Bla", false},      // a byte above "u"
        {"9j\x0bqo^", false},     // vertical tab is no white space here
        {"uuuuu", false},         // a group above 2^32 - 1
    };
    for (const Case& c : cases) {
        bool faithful = true;
        DecodeAscii85(reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size(), &faithful);
        EXPECT_EQ(faithful, c.faithful) << c.in;
        FilterDecode how;
        ASSERT_TRUE(DecodeByFilterName(reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size(), "A85", how));
        EXPECT_EQ(how.faithful, c.faithful) << c.in;
    }
}

TEST(DecodeAsciiHex, DigitsToTheEndMark)
{
    struct Case {
        std::string in, out;
        bool faithful;
    } cases[] = {
        {"48656c6C6F>", "Hello", true},
        {"48 65\n6c\t6c\r6f\f>", "Hello", true},   // white space anywhere
        {"486>", std::string("H`", 2), true},        // an odd last digit is followed by 0
        {"4865", "He", true},                        // no end mark
        {"4865>6c6c", "He", true},                   // nothing after the end mark
        {"48z565>", "H", false},                     // a byte that is no digit ends the data
        {"4z>", "", false},
        {">", "", true},
    };
    for (const Case& c : cases) {
        bool faithful = true;
        const ByteVector v = DecodeAsciiHex(reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size(), &faithful);
        EXPECT_EQ(text(v), c.out) << c.in;
        EXPECT_EQ(faithful, c.faithful) << c.in;
    }
}

TEST(DecodeLzw, KnownStreamAndCodeErrors)
{
    // 256 first (a clear code), then 45 45 45 45 45 65 45 45 45 66 and 257.
    const ByteVector in = {0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01};
    auto out = DecodeLzw(in.data(), in.size());
    ASSERT_TRUE(out);
    EXPECT_EQ(text(*out), "-----A---B");

    // 9-bit codes: 65, then 300 (above the next free code 258) ends the data.
    // 001000001 100101100
    const ByteVector bad = {0x20, 0xE5, 0x80};
    out = DecodeLzw(bad.data(), bad.size());
    ASSERT_TRUE(out);
    EXPECT_EQ(text(*out), "A");
    EXPECT_FALSE(DecodeLzw(nullptr, 0));
}

// libtiff's LZW is the same code with the early width change; data long
// enough to fill the table several times checks the width changes and resets.
TEST(DecodeLzw, MatchesLibtiffEncoder)
{
    for (int range : {4, 256}) {
        const ByteVector original = randomBytes(200000, 7u + unsigned(range), range);
        const std::uint32_t width = 1000, height = std::uint32_t(original.size() / 1000);
        const ByteVector raw = TiffRawStrip(width, height, 8, COMPRESSION_LZW, 0, original.data());
        auto out = DecodeLzw(raw.data(), raw.size());
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, original) << "range " << range;
    }
}

// Ghostscript's LZW encoder, with and without the early change, over data
// long enough to widen the codes to 12 bits and reset the table.
TEST(DecodeLzw, FollowsEitherEarlyChange)
{
    fixtures::TempDir dir;
    for (int range : {4, 256}) {
        const ByteVector original = randomBytes(60000, 11u + unsigned(range), range);
        for (int early : {0, 1}) {
            const std::string encoded =
                fixtures::lzwByGhostscript(dir.path, std::string(original.begin(), original.end()), early);
            ASSERT_FALSE(encoded.empty());
            const auto* data = reinterpret_cast<const std::uint8_t*>(encoded.data());
            bool faithful = true;
            auto decoded = DecodeLzw(data, encoded.size(), early, &faithful);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(*decoded, original) << "range " << range << ", early change " << early;
            EXPECT_TRUE(faithful);
            FilterDecode how;
            how.earlyChange = early;
            EXPECT_EQ(DecodeByFilterName(data, encoded.size(), "LZWDecode", how), original);
            // Read with the other code widths, the codes soon make no sense.
            faithful = true;
            decoded = DecodeLzw(data, encoded.size(), 1 - early, &faithful);
            ASSERT_TRUE(decoded);
            EXPECT_NE(*decoded, original);
            EXPECT_FALSE(faithful);
        }
    }
}

TEST(InflateBuffer, WholeCutAndLimited)
{
    const ByteVector original = randomBytes(300000, 3, 16);
    const ByteVector z = zlibCompress(original);
    auto out = InflateBuffer(z.data(), z.size());
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, original);

    // A stream cut in the middle gives the bytes inflated before the cut.
    out = InflateBuffer(z.data(), z.size() / 2);
    ASSERT_TRUE(out);
    ASSERT_GT(out->size(), 1000u);
    ASSERT_LT(out->size(), original.size());
    EXPECT_TRUE(std::equal(out->begin(), out->end(), original.begin()));

    // Damage after a good beginning keeps the beginning.
    ByteVector damaged = z;
    for (std::size_t i = z.size() / 2; i < z.size(); ++i)
        damaged[i] = 0xFF;
    out = InflateBuffer(damaged.data(), damaged.size());
    ASSERT_TRUE(out);
    ASSERT_GT(out->size(), 1000u);
    EXPECT_TRUE(std::equal(out->begin(), out->begin() + 1000, original.begin()));

    // Not zlib data at all: nothing decodes.
    const ByteVector junk = bytes("plain text");
    out = InflateBuffer(junk.data(), junk.size());
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->empty());
}

TEST(DecodedSizeLimit, CutsEveryDecoder)
{
    LimitGuard guard;
    SetDecodedSizeLimit(100000);
    const ByteVector zeros(50u << 20, 0);
    const ByteVector bomb = zlibCompress(zeros, 9);   // about 50 KB
    auto out = InflateBuffer(bomb.data(), bomb.size());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 100000u);

    ByteVector rl;
    for (int i = 0; i < 2000; ++i) {
        rl.push_back(0x81);
        rl.push_back('x');
    }
    out = DecodeRunLength(rl.data(), rl.size());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 100000u);

    const std::string zs(100000, 'z');
    EXPECT_EQ(DecodeAscii85(reinterpret_cast<const std::uint8_t*>(zs.data()), zs.size()).size(), 100000u);
}

namespace {

// PNG row filters in the encoding direction, written straight from their
// definitions, for round trips through UndoPredictor.
ByteVector pngEncode(const ByteVector& raw, std::size_t rowBytes, std::size_t bpp, unsigned seed)
{
    std::mt19937 gen(seed);
    ByteVector out;
    const std::size_t rows = raw.size() / rowBytes;
    for (std::size_t r = 0; r < rows; ++r) {
        const int type = int(gen() % 5);
        out.push_back(std::uint8_t(type));
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int x = raw[r * rowBytes + i];
            const int a = i >= bpp ? raw[r * rowBytes + i - bpp] : 0;
            const int b = r > 0 ? raw[(r - 1) * rowBytes + i] : 0;
            const int c = (r > 0 && i >= bpp) ? raw[(r - 1) * rowBytes + i - bpp] : 0;
            int pred = 0;
            switch (type) {
            case 1: pred = a; break;
            case 2: pred = b; break;
            case 3: pred = (a + b) / 2; break;
            case 4: {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                break;
            }
            default: break;
            }
            out.push_back(std::uint8_t(x - pred));
        }
    }
    return out;
}

} // namespace

TEST(UndoPredictor, PngRowsRoundTrip)
{
    struct Case {
        int columns, colors, bits;
    } cases[] = {{3, 1, 8}, {17, 3, 8}, {9, 4, 16}, {21, 1, 1}, {7, 3, 4}};
    for (const Case& c : cases) {
        const std::size_t rowBytes = (std::size_t(c.columns) * c.colors * c.bits + 7) / 8;
        const std::size_t bpp = (std::size_t(c.colors) * c.bits + 7) / 8;
        const ByteVector raw = randomBytes(rowBytes * 12, unsigned(c.columns));
        const ByteVector encoded = pngEncode(raw, rowBytes, bpp, 99);
        for (int predictor : {10, 11, 12, 13, 14, 15}) {
            auto out = UndoPredictor(encoded.data(), encoded.size(), predictor, c.columns, c.colors, c.bits);
            ASSERT_TRUE(out);
            EXPECT_EQ(*out, raw) << c.columns << "x" << c.colors << "x" << c.bits << " predictor " << predictor;
        }
    }
    // The example of two Up rows; a trailing incomplete row is dropped.
    const ByteVector up = {2, 1, 2, 3, 2, 1, 1, 1, 2, 9};
    auto out = UndoPredictor(up.data(), up.size(), 12, 3, 1, 8);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (ByteVector{1, 2, 3, 2, 3, 4}));
}

TEST(UndoPredictor, TiffDifferencing)
{
    struct Case {
        int columns, colors, bits;
        ByteVector in, expected;
    } cases[] = {
        {3, 1, 8, {1, 1, 1}, {1, 2, 3}},
        {2, 3, 8, {10, 20, 30, 1, 2, 3}, {10, 20, 30, 11, 22, 33}},
        {8, 1, 1, {0b11000000}, {0b10000000}},            // each bit xor the one before
        {4, 1, 4, {0x1F, 0x11}, {0x10, 0x12}},            // 1 F 1 1 -> 1 0 1 2 (mod 16)
        {2, 1, 16, {0x00, 0xFF, 0x00, 0x02}, {0x00, 0xFF, 0x01, 0x01}},
        {3, 1, 8, {5, 5, 5, 5}, {5, 10, 15}},              // incomplete last row dropped
    };
    for (const Case& c : cases) {
        auto out = UndoPredictor(c.in.data(), c.in.size(), 2, c.columns, c.colors, c.bits);
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, c.expected) << c.columns << "x" << c.colors << "x" << c.bits;
    }
    // Predictor 1 (and unknown values) copy whole rows.
    const ByteVector in = {4, 5, 6, 7};
    auto out = UndoPredictor(in.data(), in.size(), 1, 3, 1, 8);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (ByteVector{4, 5, 6}));
}

TEST(UndoPredictor, RejectsUnusableParameters)
{
    const ByteVector in(64, 1);
    struct Case {
        int predictor, columns, colors, bits;
    } cases[] = {
        {12, 0, 1, 8}, {12, -5, 1, 8}, {12, 4, 0, 8}, {12, 4, 33, 8}, {12, 4, 1, 3},
        {12, 4, 1, 0}, {2, 4, 1, 32}, {12, 0x7FFFFFFF, 32, 16}, {12, 0x7FFFFFFF, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(UndoPredictor(in.data(), in.size(), c.predictor, c.columns, c.colors, c.bits))
            << c.columns << " " << c.colors << " " << c.bits;
    EXPECT_FALSE(UndoPredictor(in.data(), 0, 12, 4, 1, 8));
}

TEST(DeflateBuffer, CompressesOnlyWhenSmaller)
{
    const ByteVector random16 = randomBytes(16, 5);
    EXPECT_FALSE(DeflateBuffer(random16.data(), random16.size()));
    ByteVector keep = random16;
    EXPECT_FALSE(DeflateBufferEx(keep));
    EXPECT_EQ(keep, random16);

    const ByteVector text(10000, 'a');
    auto z = DeflateBuffer(text.data(), text.size());
    ASSERT_TRUE(z);
    EXPECT_LT(z->size(), text.size());
    auto back = InflateBuffer(z->data(), z->size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, text);
    ByteVector inPlace = text;
    EXPECT_TRUE(DeflateBufferEx(inPlace));
    EXPECT_EQ(inPlace, *z);
}
