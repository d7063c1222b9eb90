/*
 * Turns rows stored as differences from their neighbours back into plain bytes. The constructor
 * sizes two row buffers, and decodeRow swaps them on each call so that the row decoded last serves
 * as the row above; rows must therefore arrive in order from the first one. A row then goes
 * through the PNG filter named by its leading byte or, for predictor 2, through TIFF differencing;
 * with other predictor values below 10 it is copied unchanged.
 */
#include "toolkit/core/predictor.h"

#include <cstdlib>
#include <cstring>

namespace {

// No row of a predicted stream may need more than this many bytes.
constexpr std::uint64_t kMaxRowBytes = 16u << 20;

// Picks the neighbour closest to left + above - upperLeft. With left 10, above 20 and upperLeft 12
// the estimate is 18, the distances are 8, 2 and 6, and above is returned. The PNG format fixes
// the order of ties (left, above, upperLeft), so the comparisons must stay as they are.
int paeth(int left, int above, int upperLeft)
{
    const int p = left + above - upperLeft;
    const int pa = std::abs(p - left);
    const int pb = std::abs(p - above);
    const int pc = std::abs(p - upperLeft);
    if (pa <= pb && pa <= pc)
        return left;
    if (pb <= pc)
        return above;
    return upperLeft;
}

} // namespace

RowUnpredictor::RowUnpredictor(const PredictorParams& params) : params_(params)
{
    const int bpc = params.bitsPerComponent;
    // These tests come before the casts below, which would turn a negative count into a huge
    // unsigned one.
    if (params.columns < 1 || params.colors < 1 || params.colors > 32)
        return;
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16)
        return;
    // In 64 bits the product cannot wrap: the limits above keep it within 2^40.
    const std::uint64_t bits = std::uint64_t(params.columns) * std::uint64_t(params.colors) * std::uint64_t(bpc);
    const std::uint64_t bytes = (bits + 7) / 8;
    if (bytes > kMaxRowBytes)
        return;
    // A pixel smaller than a byte counts as one byte; 3 colors of 4 bits take 2.
    pixelBytes_ = (std::size_t(params.colors) * std::size_t(bpc) + 7) / 8;
    rowBytes_ = std::size_t(bytes);
    current_.assign(pixelBytes_ + rowBytes_, 0);
    above_.assign(pixelBytes_ + rowBytes_, 0);
    valid_ = true;
}

const std::uint8_t* RowUnpredictor::decodeRow(const std::uint8_t* encoded)
{
    // The old bytes now in current_ do no harm, since every path below writes the whole row and
    // leaves the margin zero.
    std::swap(current_, above_);
    if (pngRows()) {
        undoPng(encoded[0], encoded + 1);
    } else {
        std::memcpy(current_.data() + pixelBytes_, encoded, rowBytes_);
        if (params_.predictor == 2)
            undoTiff();
    }
    return current_.data() + pixelBytes_;
}

void RowUnpredictor::undoPng(int type, const std::uint8_t* in)
{
    // Position i of the row is at i + bpp of the buffers; position i of the
    // buffers is then the left neighbour (the zero margin for the first pixel).
    const std::size_t bpp = pixelBytes_;
    std::uint8_t* cur = current_.data() + bpp;
    const std::uint8_t* left = current_.data();
    const std::uint8_t* up = above_.data() + bpp;
    const std::uint8_t* upLeft = above_.data();
    const std::size_t n = rowBytes_;
    switch (type) {
    case 1:
        // Runs forward because left[i] is cur[i - bpp], which must already be decoded.
        for (std::size_t i = 0; i < n; ++i)
            cur[i] = std::uint8_t(in[i] + left[i]);
        break;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            cur[i] = std::uint8_t(in[i] + up[i]);
        break;
    case 3:
        // The sum is an int, so it can reach 510 without losing its carry before the halving.
        for (std::size_t i = 0; i < n; ++i)
            cur[i] = std::uint8_t(in[i] + ((left[i] + up[i]) >> 1));
        break;
    case 4:
        for (std::size_t i = 0; i < n; ++i)
            cur[i] = std::uint8_t(in[i] + paeth(left[i], up[i], upLeft[i]));
        break;
    default: // 0 and unknown types: the bytes as they are
        std::memcpy(cur, in, n);
        break;
    }
}

// TIFF horizontal differencing: each sample adds the sample Colors positions
// before it, modulo 2^BitsPerComponent.
void RowUnpredictor::undoTiff()
{
    std::uint8_t* row = current_.data() + pixelBytes_;
    const int colors = params_.colors;
    const int bpc = params_.bitsPerComponent;
    const std::size_t samples = std::size_t(params_.columns) * std::size_t(colors);
    if (bpc == 8) {
        for (std::size_t i = std::size_t(colors); i < samples; ++i)
            row[i] = std::uint8_t(row[i] + row[i - colors]);
        return;
    }
    if (bpc == 16) {
        for (std::size_t i = std::size_t(colors); i < samples; ++i) {
            // Samples are big endian and added whole, so a carry crosses the bytes: 0x00FF +
            // 0x0001 gives 0x0100.
            const unsigned prev = unsigned(row[2 * (i - colors)]) << 8 | row[2 * (i - colors) + 1];
            const unsigned v = ((unsigned(row[2 * i]) << 8 | row[2 * i + 1]) + prev) & 0xFFFFu;
            row[2 * i] = std::uint8_t(v >> 8);
            row[2 * i + 1] = std::uint8_t(v);
        }
        return;
    }
    // 1, 2 and 4 bits: samples packed most significant bit first.
    const unsigned mask = (1u << bpc) - 1;
    auto get = [&](std::size_t i) {
        const std::size_t bit = i * std::size_t(bpc);
        return (unsigned(row[bit / 8]) >> (8 - bpc - bit % 8)) & mask;
    };
    // Replaces only the bits of sample i; with 4 bits, 9 + 9 is stored as 2.
    auto put = [&](std::size_t i, unsigned v) {
        const std::size_t bit = i * std::size_t(bpc);
        const unsigned shift = unsigned(8 - bpc - bit % 8);
        row[bit / 8] = std::uint8_t((row[bit / 8] & ~(mask << shift)) | ((v & mask) << shift));
    };
    for (std::size_t i = std::size_t(colors); i < samples; ++i)
        put(i, get(i) + get(i - colors));
}
