// The inflating reader of cross-reference streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "toolkit/core/filters.h"
#include "toolkit/core/flate.h"

namespace {

// Builds zlib streams from known bytes, sometimes damages them, and checks what an XrefInflater
// hands back through GetByte, LookByte and Read. The reader gets a pointer and a size, then
// predictor, columns, colours and bits per component; predictor 1 leaves the inflated bytes as
// they are. Reset comes before the first read, and the compressed vector outlives its reader. The
// two helpers make the round trip: one compresses and trims the buffer to the size zlib reports,
// the other drains a reader until it returns a negative value.
std::vector<std::uint8_t> zlibCompress(const std::vector<std::uint8_t>& in, int level = Z_DEFAULT_COMPRESSION)
{
    uLongf n = compressBound(uLong(in.size()));
    std::vector<std::uint8_t> out(n);
    EXPECT_EQ(compress2(out.data(), &n, in.data(), uLong(in.size()), level), Z_OK);
    out.resize(n);
    return out;
}

std::vector<int> readAll(XrefInflater& z)
{
    std::vector<int> out;
    for (int c; (c = z.GetByte()) >= 0;)
        out.push_back(c);
    return out;
}

} // namespace

TEST(XrefInflater, HeaderChecks)
{
    std::vector<std::uint8_t> good = zlibCompress({1, 2, 3});
    struct Case {
        std::uint8_t b0, b1;
        bool flows;
    } cases[] = {
        {good[0], good[1], true},
        {0x79, 0x9C, false},   // method nibble 9
        {0x78, 0x9D, false},   // check value not a multiple of 31
        {0x78, 0xBB, false},   // preset dictionary (0x78BB = 30907 = 31 * 997)
    };
    for (const Case& c : cases) {
        // Only the two header bytes change and the deflate data behind them stays valid, so a case
        // without output was refused for its header. The unchanged pair is the control.
        std::vector<std::uint8_t> data = good;
        data[0] = c.b0;
        data[1] = c.b1;
        XrefInflater z(data.data(), data.size(), 1, 1, 1, 8);
        z.Reset();
        if (c.flows)
            EXPECT_EQ(readAll(z), (std::vector<int>{1, 2, 3}));
        else
            EXPECT_EQ(z.GetByte(), -1) << int(c.b0) << " " << int(c.b1);
    }
    XrefInflater empty(nullptr, 0, 1, 1, 1, 8);
    empty.Reset();
    EXPECT_EQ(empty.GetByte(), -1);
    EXPECT_EQ(empty.Kind(), 7);
}

TEST(XrefInflater, StoredBlocksAndLookAhead)
{
    // A stored block holds at most 65535 bytes, so 100000 bytes need at least two and the reader
    // has to cross a block border.
    std::vector<std::uint8_t> original(100000);
    std::mt19937 gen(1);
    for (auto& b : original)
        b = std::uint8_t(gen());
    const auto z = zlibCompress(original, 0);   // stored blocks
    XrefInflater in(z.data(), z.size(), 1, 1, 1, 8);
    in.Reset();
    EXPECT_EQ(in.LookByte(), original[0]);
    // Looking twice must give the same byte and consume nothing; the full size checked below shows
    // that the first byte was still there to read.
    EXPECT_EQ(in.LookByte(), original[0]);
    const auto out = readAll(in);
    ASSERT_EQ(out.size(), original.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), original.begin()));
    EXPECT_EQ(in.GetByte(), -1);
    // Reset starts again from the first byte.
    in.Reset();
    EXPECT_EQ(in.GetByte(), original[0]);
}

TEST(XrefInflater, PredictedRows)
{
    // Predictor 12, Columns 4: Up rows; the row above the first one is zero.
    const std::vector<std::uint8_t> rows = {2, 1, 0, 0, 5, 2, 0, 0, 1, 1, 2, 9};
    // Each row is a type byte and four data bytes. The second row adds the one above: 0+1, 0+0,
    // 1+0, 1+5 gives 1, 0, 1, 6.
    const auto z = zlibCompress(rows);
    XrefInflater in(z.data(), z.size(), 12, 4, 1, 8);
    in.Reset();
    // The third row is incomplete and lost.
    EXPECT_EQ(readAll(in), (std::vector<int>{1, 0, 0, 5, 1, 0, 1, 6}));

    // Predictor 2 has no type byte; each byte adds its left neighbour, so 1, 1, 1 becomes 1,
    // 1+1=2, 2+1=3.
    const std::vector<std::uint8_t> tiff = {1, 1, 1};
    const auto zt = zlibCompress(tiff);
    XrefInflater t(zt.data(), zt.size(), 2, 3, 1, 8);
    t.Reset();
    EXPECT_EQ(t.LookByte(), 1);
    EXPECT_EQ(readAll(t), (std::vector<int>{1, 2, 3}));

    // Unusable predictor parameters give no data instead of huge rows.
    XrefInflater bad(z.data(), z.size(), 12, 0x7FFFFFFF, 32, 16);
    // These parameters ask for 0x7FFFFFFF * 32 * 16 bits, some 137 GB for a single row.
    bad.Reset();
    EXPECT_EQ(bad.GetByte(), -1);
}

TEST(XrefInflater, CutStreamEndsQuietly)
{
    std::vector<std::uint8_t> original(5000);
    for (std::size_t i = 0; i < original.size(); ++i)
        original[i] = std::uint8_t(i * 7);
    auto z = zlibCompress(original);
    // The cut takes away the end of the deflate data and the checksum, so what comes out can only
    // be a shorter prefix of the original.
    z.resize(z.size() / 2);
    XrefInflater in(z.data(), z.size(), 1, 1, 1, 8);
    in.Reset();
    const auto out = readAll(in);
    EXPECT_LT(out.size(), original.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), original.begin()));
}

TEST(XrefInflater, StopsAtTheDecodedSizeLimit)
{
    const std::size_t saved = DecodedSizeLimit();
    SetDecodedSizeLimit(1000);
    const std::vector<std::uint8_t> zeros(1 << 20, 0);
    const auto z = zlibCompress(zeros, 9);
    XrefInflater in(z.data(), z.size(), 1, 1, 1, 8);
    in.Reset();
    const std::size_t got = readAll(in).size();
    // The limit is not tied to one reader, so it is put back before the result is checked; left at
    // 1000, it would cut later tests short.
    SetDecodedSizeLimit(saved);
    EXPECT_EQ(got, 1000u);
}

// Reading in pieces gives what reading byte by byte gives, piece borders
// falling inside windows and rows, and stops where the data or rows end.
TEST(XrefInflater, PiecesReadAsBytes)
{
    std::vector<std::uint8_t> data(200003);
    std::mt19937 gen(2);
    for (auto& b : data)
        b = std::uint8_t(gen() % 3 == 0 ? gen() : 0);
    // PNG rows of 5 bytes (type byte first; types 0 to 4, some out of range).
    std::vector<std::uint8_t> rows;
    for (std::size_t i = 0; i + 6 <= data.size(); i += 6) {
        // The remainder runs from 0 to 5, and 5 lies beyond the PNG row types.
        rows.push_back(std::uint8_t(data[i] % 6));
        rows.insert(rows.end(), data.begin() + std::ptrdiff_t(i) + 1, data.begin() + std::ptrdiff_t(i) + 6);
    }
    rows.resize(rows.size() - 2);   // the last row is cut short
    const auto raw = zlibCompress(data), predicted = zlibCompress(rows);
    auto cut = raw;
    cut.resize(cut.size() / 3);
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>& z;
        int predictor, columns;
    } cases[] = {
        {"raw", raw, 1, 1}, {"cut", cut, 1, 1}, {"png rows", predicted, 12, 5}, {"tiff rows", raw, 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XrefInflater bytes(c.z.data(), c.z.size(), c.predictor, c.columns, 1, 8);
        bytes.Reset();
        const std::vector<int> expected = readAll(bytes);
        // Two empty results would compare equal and prove nothing.
        ASSERT_FALSE(expected.empty());
        XrefInflater pieces(c.z.data(), c.z.size(), c.predictor, c.columns, 1, 8);
        pieces.Reset();
        std::vector<int> got;
        std::vector<std::uint8_t> piece(40000);
        // The sizes run 1, 4, 13, 40, 121 and so on, wrapping after 29524 to 8595. The remainder
        // keeps n at 39989 or less, within the 40000 bytes of the piece.
        for (std::size_t n = 1;; n = n * 3 % 39989 + 1) {
            const std::size_t read = pieces.Read(piece.data(), n);
            got.insert(got.end(), piece.begin(), piece.begin() + std::ptrdiff_t(read));
            // A short read marks the end; the test stands after the insert so that the last,
            // partly filled piece is kept.
            if (read < n)
                break;
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(pieces.Read(piece.data(), 10), 0u);
        EXPECT_EQ(pieces.GetByte(), -1);
    }
}
