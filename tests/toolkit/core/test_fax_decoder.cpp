// CCITT fax decoding, checked against images that libtiff encodes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/toolkit/core/tiff_strip.h"
#include "toolkit/core/fax_decoder.h"

namespace {

// A 1-bit image, rows packed most significant bit first, 1 = black.
struct Bilevel {
    int width = 0, height = 0;
    ByteVector bits;
    // Rows are padded to whole bytes: a width of 203 takes (203 + 7) / 8 = 26 bytes, of which the
    // last holds 3 pixels and 5 spare bits.
    std::size_t rowBytes() const { return (std::size_t(width) + 7) / 8; }
};

// Rectangles, lines and a band of noise: long runs, short runs and every
// two-dimensional mode.
Bilevel makeImage(int width, int height, unsigned seed)
{
    // The width and height must be at least 2, as the rectangle sizes are taken modulo half of
    // each.
    Bilevel img;
    img.width = width;
    img.height = height;
    img.bits.assign(img.rowBytes() * std::size_t(height), 0);
    std::mt19937 gen(seed);
    // Pixel 10 is mask 0x20 of byte 1. Nothing checks the range, so callers keep x and y inside
    // the image; that also leaves the spare bits 0, which the row comparison counts on.
    auto set = [&](int x, int y) { img.bits[std::size_t(y) * img.rowBytes() + std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8)); };
    // Every third rectangle leaves out the pixels where x + y is a multiple of 5, which breaks its
    // rows into runs of at most four pixels.
    for (int n = 0; n < 12; ++n) {
        const int x0 = int(gen() % unsigned(width)), y0 = int(gen() % unsigned(height));
        const int w = 1 + int(gen() % unsigned(width / 2)), h = 1 + int(gen() % unsigned(height / 2));
        for (int y = y0; y < std::min(height, y0 + h); ++y)
            for (int x = x0; x < std::min(width, x0 + w); ++x)
                if ((n % 3) != 2 || (x + y) % 5 != 0)
                    set(x, y);
    }
    // About one pixel in three is set over six rows. The second condition stops the band at the
    // bottom of a low image.
    for (int y = height / 3; y < height / 3 + 6 && y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (gen() % 3 == 0)
                set(x, y);
    for (int y = 0; y < height; ++y)
        set(std::min(width - 1, y % width), y);   // a diagonal
    return img;
}

ByteVector encodeWithLibtiff(const Bilevel& img, int compression, std::uint32_t group3Options)
{
    return TiffRawStrip(std::uint32_t(img.width), std::uint32_t(img.height), 1, compression, group3Options,
                        img.bits.data());
}

struct FaxParams {
    // Negative is group 4, 0 is one-dimensional rows, positive is mixed rows. The cases give 4 and
    // 2 for the same two-dimensional option of the encoder, so only the sign may matter.
    int k;
    // Without endOfBlock the row count ends the data.
    bool endOfLine, byteAlign, endOfBlock;
};

ByteVector decode(const ByteVector& raw, const FaxParams& p, int columns, int rows, bool blackIs1)
{
    // The constructor takes endOfBlock after the rows, not beside the other flags as in FaxParams;
    // swapped flags would still compile.
    FaxDecoder d(raw.data(), raw.size(), p.k, p.endOfLine, p.byteAlign, columns, rows, p.endOfBlock, blackIs1);
    d.Reset();
    return d.DecodeAll(columns, rows);
}

} // namespace

TEST(FaxDecoder, DecodesWhatLibtiffEncodes)
{
    // Some cases pair the same encoding with different parameters: libtiff writes end-of-line
    // codes in group 3 data, and the decoder must also cope when endOfLine is false.
    struct Case {
        const char* name;
        int compression;
        std::uint32_t g3;
        FaxParams params;
    } cases[] = {
        {"group 4", COMPRESSION_CCITTFAX4, 0, {-1, false, false, true}},
        {"group 4, counted rows", COMPRESSION_CCITTFAX4, 0, {-1, false, false, false}},
        {"group 3 1-D", COMPRESSION_CCITTFAX3, 0, {0, true, false, true}},
        {"group 3 1-D, counted rows", COMPRESSION_CCITTFAX3, 0, {0, false, false, false}},
        {"group 3 1-D, byte-aligned lines", COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, {0, true, true, true}},
        {"group 3 2-D", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, {4, true, false, true}},
        {"group 3 2-D, byte-aligned lines", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS, {2, false, true, false}},
        {"modified Huffman", COMPRESSION_CCITTRLE, 0, {0, false, true, false}},
    };
    // 1728 and 64 fill their last byte, 203 does not. The width is also the seed, so a failure
    // repeats.
    for (int width : {1728, 203, 64}) {
        const Bilevel img = makeImage(width, 97, unsigned(width));
        for (const Case& c : cases) {
            const ByteVector raw = encodeWithLibtiff(img, c.compression, c.g3);
            // BlackIs1: black is 1 as in the image; the last byte's spare bits
            // are then 1 and are masked off.
            ByteVector out = decode(raw, c.params, width, img.height, true);
            // This has to stop the test: the loop below indexes `out` by the image's size.
            ASSERT_EQ(out.size(), img.bits.size()) << c.name << " width " << width;
            // For 203 this gives 8 - 3 = 5 and a mask of 0xE0. The outer % 8 turns the 8 of a full
            // last byte into 0, with a mask of 0xFF.
            const int spare = (8 - width % 8) % 8;
            const std::uint8_t mask = std::uint8_t(0xFF << spare);
            int wrongRows = 0;
            for (int r = 0; r < img.height; ++r) {
                const std::size_t base = std::size_t(r) * img.rowBytes();
                bool same = std::equal(out.begin() + std::ptrdiff_t(base), out.begin() + std::ptrdiff_t(base + img.rowBytes() - 1),
                                       img.bits.begin() + std::ptrdiff_t(base));
                same = same && (out[base + img.rowBytes() - 1] & mask) == img.bits[base + img.rowBytes() - 1];
                wrongRows += same ? 0 : 1;
            }
            EXPECT_EQ(wrongRows, 0) << c.name << " width " << width;

            // Without BlackIs1 white is 1 and the spare bits are 0.
            out = decode(raw, c.params, width, img.height, false);
            ASSERT_EQ(out.size(), img.bits.size());
            // `~` works on an int, so the result is cut back to a byte. In a one-byte row the
            // first byte is also the one with spare bits, hence the mask.
            EXPECT_EQ(out[0], std::uint8_t(~img.bits[0] & (img.rowBytes() == 1 ? mask : 0xFF))) << c.name;
            EXPECT_EQ(out[img.rowBytes() - 1] & ~mask, 0) << c.name;
        }
    }
}

TEST(FaxDecoder, RowCountAndByteInterface)
{
    const Bilevel img = makeImage(100, 20, 3);
    const ByteVector raw = encodeWithLibtiff(img, COMPRESSION_CCITTFAX4, 0);
    // Rows 2 without EndOfBlock: exactly two rows, whatever DecodeAll asks for.
    FaxDecoder d(raw.data(), raw.size(), -1, false, false, 100, 2, false, true);
    EXPECT_EQ(d.Kind(), 5);
    d.Reset();
    const ByteVector two = d.DecodeAll(100, 1000);
    // 100 columns take 13 bytes with 4 spare bits; the loop compares the 12 full bytes of each
    // row.
    EXPECT_EQ(two.size(), 2u * 13u);
    for (std::size_t r = 0; r < 2; ++r)
        EXPECT_TRUE(std::equal(two.begin() + std::ptrdiff_t(r * 13), two.begin() + std::ptrdiff_t(r * 13 + 12),
                               img.bits.begin() + std::ptrdiff_t(r * 13)));

    FaxDecoder bytes(raw.data(), raw.size(), -1, false, false, 100, 20, true, true);
    bytes.Reset();
    // LookChar must not consume the byte: the GetChar after it returns the same one.
    EXPECT_EQ(bytes.LookChar(), img.bits[0]);
    EXPECT_EQ(bytes.GetChar(), img.bits[0]);
    EXPECT_EQ(bytes.GetChar(), img.bits[1]);
    // Two bytes were already taken above, so the total is the whole image, 20 rows of 13 bytes.
    int count = 2;
    while (bytes.GetChar() >= 0)
        ++count;
    EXPECT_EQ(count, 20 * 13);
    EXPECT_EQ(bytes.DecodeAll(100, 0).size(), 0u);
}

TEST(FaxDecoder, HostileParametersAndData)
{
    std::mt19937 gen(11);
    ByteVector noise(4000);
    for (auto& b : noise)
        b = std::uint8_t(gen());
    // Columns out of range give nothing.
    for (int columns : {0, -8, 70000, 0x7FFFFFFF}) {
        // 0x7FFFFFFF would overflow an int if it were rounded up to bytes by adding 7.
        FaxDecoder d(noise.data(), noise.size(), -1, false, false, columns, 10, true, false);
        d.Reset();
        EXPECT_EQ(d.GetChar(), -1) << columns;
    }
    // Noise never overruns and ends: at most one row per input bit.
    for (int k : {-1, 0, 3}) {
        for (bool eol : {false, true}) {
            // Rows is 0, so no row count ends the data.
            FaxDecoder d(noise.data(), noise.size(), k, eol, false, 1728, 0, true, false);
            d.Reset();
            const ByteVector out = d.DecodeAll(1728, 1 << 20);
            // 4000 bytes are 32000 bits, so at most 32000 rows of 216 bytes, far below the 1 << 20
            // rows asked for: the data has to end the decoding.
            EXPECT_LE(out.size(), noise.size() * 8 * 216) << k;
            EXPECT_EQ(out.size() % 216, 0u);
        }
    }
    // Zero bytes and empty input.
    const ByteVector zeros(100, 0);
    // An end-of-line code is a run of zeros closed by a 1, and no run code is all zeros, so zeros
    // alone never make a row.
    FaxDecoder z(zeros.data(), zeros.size(), 0, false, false, 1728, 0, true, false);
    z.Reset();
    EXPECT_EQ(z.GetChar(), -1);
    // Five declared rows must not produce output when there is no data to read.
    FaxDecoder e(nullptr, 0, -1, false, false, 1728, 5, true, false);
    e.Reset();
    EXPECT_EQ(e.GetChar(), -1);
}
