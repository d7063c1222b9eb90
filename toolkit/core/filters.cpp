#include "toolkit/core/filters.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "toolkit/core/fax_decoder.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/predictor.h"

namespace {

std::size_t g_decodedSizeLimit = std::size_t(1) << 30;

// Decoded bytes, gathered in pieces and joined once at the end (unless
// they fit the first): data that grows is never moved while it grows, nor
// cleared before it is written, and takes little more memory than its size.
// Nothing is kept beyond the size limit; put and repeat answer false once
// it is reached.
class Output {
public:
    // `expected`: what the caller guesses the size to be (a first piece of
    // that size, within the limit).
    explicit Output(std::size_t expected) : limit_(DecodedSizeLimit())
    {
        first_.reserve(std::min(expected, limit_));
    }
    bool full() const { return total_ >= limit_; }
    // Writable room for some bytes, at most `wanted` (which is set to how
    // many; null at the limit); the bytes written there count once `used`
    // is told how many, before room is asked for again.
    std::uint8_t* room(std::size_t& wanted)
    {
        wanted = std::min(wanted, limit_ - total_);
        if (wanted == 0)
            return nullptr;
        if (pieces_.empty()) {
            if (const std::size_t free = first_.capacity() - first_.size(); free > 0) {
                wanted = std::min(wanted, free);
                const std::size_t at = first_.size();
                first_.resize(at + wanted);
                firstUsed_ = at;
                return first_.data() + at;
            }
            firstUsed_ = first_.size();
        }
        if (pieces_.empty() || pieceUsed_ == pieces_.back().size) {
            // Each new piece is as large as all before it, up to kLargest.
            std::size_t size = std::clamp(total_, kSmallest, kLargest);
            size = std::min(size, limit_ - total_);
            pieces_.push_back({std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]), size});
            pieceUsed_ = 0;
        }
        wanted = std::min(wanted, pieces_.back().size - pieceUsed_);
        return pieces_.back().bytes.get() + pieceUsed_;
    }
    void used(std::size_t n)
    {
        total_ += n;
        if (pieces_.empty())
            first_.resize(firstUsed_ + n);
        else
            pieceUsed_ += n;
    }
    bool put(std::uint8_t b) { return put(&b, 1); }
    bool put(const std::uint8_t* p, std::size_t n)
    {
        while (n > 0) {
            std::size_t got = n;
            std::uint8_t* to = room(got);
            if (!to)
                return false;
            std::memcpy(to, p, got);
            used(got);
            p += got;
            n -= got;
        }
        return true;
    }
    bool repeat(std::uint8_t b, std::size_t n)
    {
        while (n > 0) {
            std::size_t got = n;
            std::uint8_t* to = room(got);
            if (!to)
                return false;
            std::memset(to, b, got);
            used(got);
            n -= got;
        }
        return true;
    }
    std::size_t size() const { return total_; }
    ByteVector take()
    {
        if (pieces_.empty())
            return std::move(first_);
        ByteVector joined;
        joined.reserve(total_);
        joined.insert(joined.end(), first_.begin(), first_.end());
        ByteVector().swap(first_);
        for (std::size_t i = 0; i < pieces_.size(); ++i) {
            const std::size_t n = i + 1 == pieces_.size() ? pieceUsed_ : pieces_[i].size;
            joined.insert(joined.end(), pieces_[i].bytes.get(), pieces_[i].bytes.get() + n);
            pieces_[i].bytes.reset();   // each piece goes as soon as it is copied
        }
        pieces_.clear();
        total_ = 0;
        return joined;
    }

private:
    static constexpr std::size_t kSmallest = std::size_t(64) << 10;
    static constexpr std::size_t kLargest = std::size_t(8) << 20;
    struct Piece {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size;
    };
    std::size_t limit_;
    std::size_t total_ = 0;
    ByteVector first_;            // the bytes, while they fit its room
    std::size_t firstUsed_ = 0;   // how much of first_ held data before room()
    std::vector<Piece> pieces_;   // the bytes after first_
    std::size_t pieceUsed_ = 0;   // of the last piece
};

// Reads codes of 9 to 12 bits, most significant bit first.
class CodeReader {
public:
    CodeReader(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}
    // -1 when the input ends before a whole code.
    int read(int width)
    {
        while (bitCount_ < width) {
            if (position_ >= length_)
                return -1;
            bits_ = (bits_ << 8) | data_[position_++];
            bitCount_ += 8;
        }
        bitCount_ -= width;
        return int((bits_ >> bitCount_) & ((1u << width) - 1));
    }

private:
    const std::uint8_t* data_;
    std::size_t length_;
    std::size_t position_ = 0;
    std::uint32_t bits_ = 0;
    int bitCount_ = 0;
};

} // namespace

std::size_t DecodedSizeLimit()
{
    return g_decodedSizeLimit;
}

void SetDecodedSizeLimit(std::size_t bytes)
{
    g_decodedSizeLimit = bytes;
}

DecodedSizeLimitScope::DecodedSizeLimitScope(std::size_t bytes) : previous_(g_decodedSizeLimit)
{
    g_decodedSizeLimit = std::min(bytes, previous_);
}

DecodedSizeLimitScope::~DecodedSizeLimitScope()
{
    g_decodedSizeLimit = previous_;
}

std::optional<ByteVector> DecodeByFilterName(const std::uint8_t* data, std::size_t length,
                                             std::string_view name)
{
    FilterDecode how;
    return DecodeByFilterName(data, length, name, how);
}

std::optional<ByteVector> DecodeByFilterName(const std::uint8_t* data, std::size_t length,
                                             std::string_view name, FilterDecode& how)
{
    if (name == "ASCII85Decode" || name == "A85")
        return DecodeAscii85(data, length, &how.faithful);
    if (name == "RunLengthDecode" || name == "RL")
        return DecodeRunLength(data, length, &how.faithful);
    if (name == "FlateDecode" || name == "Fl")
        return InflateBuffer(data, length, &how.faithful);
    if (name == "LZWDecode" || name == "LZW")
        return DecodeLzw(data, length, how.earlyChange, &how.faithful);
    if ((name == "CCITTFaxDecode" || name == "CCF") && how.fax) {
        const FaxDecodeParams& p = *how.fax;
        FaxDecoder fax(data, length, p.k, p.endOfLine, p.encodedByteAlign, p.columns, p.rows, p.endOfBlock,
                       p.blackIs1);
        fax.Reset();
        return fax.DecodeAll(p.columns, p.rows);
    }
    return std::nullopt;
}

std::optional<ByteVector> DecodeLzw(const std::uint8_t* data, std::size_t length, int earlyChange,
                                    bool* faithful)
{
    if (!data || length == 0)
        return std::nullopt;
    struct Entry {
        std::uint16_t length;
        std::uint16_t head;
        std::uint8_t tail;
    };
    constexpr int kTableSize = 4097;
    std::array<Entry, kTableSize> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = Entry{1, 0, std::uint8_t(i)};
    std::array<std::uint8_t, kTableSize> sequence{};

    Output out(length * 3);
    CodeReader reader(data, length);
    int nextCode = 258;
    int width = 9;
    int previous = -1;
    int previousLength = 0;
    bool first = true;
    auto reset = [&] {
        nextCode = 258;
        width = 9;
        first = true;
        previousLength = 0;
    };
    for (;;) {
        int code = reader.read(width);
        if (code < 0 || code == 257)
            break;
        if (code == 256) {
            reset();
            continue;
        }
        if (nextCode > 4096)
            reset();
        int seqLength;
        std::uint8_t firstByte;
        if (code < 256) {
            sequence[0] = std::uint8_t(code);
            seqLength = 1;
        } else if (code < nextCode) {
            seqLength = table[code].length;
            int c = code;
            for (int i = seqLength - 1; i >= 0; --i) {
                sequence[i] = table[c].tail;
                c = table[c].head;
            }
        } else if (code == nextCode && !first) {
            // The previous sequence followed by its own first byte; the
            // sequence buffer still holds the previous sequence.
            seqLength = previousLength + 1;
            sequence[previousLength] = sequence[0];
        } else {
            if (faithful)
                *faithful = false;
            break;
        }
        firstByte = sequence[0];
        if (!first) {
            table[nextCode] = Entry{std::uint16_t(previousLength + 1), std::uint16_t(previous), firstByte};
            ++nextCode;
            // The codes widen when the next free code reaches 512, 1024 and
            // 2048, or one code before with the early change.
            const int widenAt = nextCode + (earlyChange ? 1 : 0);
            if (widenAt == 512)
                width = 10;
            else if (widenAt == 1024)
                width = 11;
            else if (widenAt == 2048)
                width = 12;
        }
        first = false;
        previous = code;
        previousLength = seqLength;
        if (!out.put(sequence.data(), std::size_t(seqLength)))
            break;
    }
    return out.take();
}

std::optional<ByteVector> DecodeRunLength(const std::uint8_t* data, std::size_t length, bool* faithful)
{
    if (!data || length == 0)
        return std::nullopt;
    Output out(length * 2);
    std::size_t i = 0;
    while (i < length) {
        const unsigned n = data[i++];
        if (n == 128)
            break;
        if (n < 128) {
            const std::size_t count = std::min<std::size_t>(n + 1, length - i);
            if (count < n + 1 && faithful)
                *faithful = false;
            if (!out.put(data + i, count))
                break;
            i += count;
        } else {
            if (i >= length) {
                if (faithful)
                    *faithful = false;
                break;
            }
            if (!out.repeat(data[i++], 257 - n))
                break;
        }
    }
    return out.take();
}

ByteVector DecodeAscii85(const std::uint8_t* data, std::size_t length, bool* faithful)
{
    Output out(length);
    std::size_t i = 0;
    auto isWhite = [](std::uint8_t c) {
        return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
    };
    auto nextDigit = [&]() -> int {
        while (i < length && isWhite(data[i]))
            ++i;
        return i < length ? data[i] : -1;
    };
    auto broken = [&] {
        if (faithful)
            *faithful = false;
    };
    for (;;) {
        int c = nextDigit();
        if (c < 0 || c == '~')
            break;
        if (c == 'z') {
            ++i;
            if (!out.repeat(0, 4))
                break;
            continue;
        }
        // Bytes outside '!'..'u' still count as digits (the arithmetic
        // wraps); they, and a group above 2^32 - 1, mark the data broken.
        std::uint32_t value = 0;
        std::uint64_t exact = 0;
        int k = 0;
        while (k < 5) {
            c = nextDigit();
            if (c < 0 || c == '~')
                break;
            if (c < '!' || c > 'u')
                broken();   // "z" inside a group, or no digit at all
            value = value * 85u + std::uint32_t(c - 33);
            exact = exact * 85u + std::uint64_t(c - 33);
            ++i;
            ++k;
        }
        if (k == 0)
            break;
        if (k == 5 && exact > 0xFFFFFFFFu)
            broken();
        const int keep = k == 5 ? 4 : k - 1;
        for (int j = k; j < 5; ++j)
            value = value * 85u + 84u;
        const std::uint8_t bytes[4] = {std::uint8_t(value >> 24), std::uint8_t(value >> 16),
                                       std::uint8_t(value >> 8), std::uint8_t(value)};
        if (!out.put(bytes, std::size_t(keep)) || k < 5)
            break;
    }
    return out.take();
}

ByteVector DecodeAsciiHex(const std::uint8_t* data, std::size_t length, bool* faithful)
{
    Output out(length / 2 + 1);
    int high = -1;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = data[i];
        if (c == '>')
            break;
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0')
            continue;
        const int v = HexDigitValue(c);
        if (v < 0) {
            if (faithful)
                *faithful = false;
            high = -1;   // the digit before the damage is not a byte
            break;
        }
        if (high < 0) {
            high = v;
        } else {
            if (!out.put(std::uint8_t(high << 4 | v)))
                return out.take();
            high = -1;
        }
    }
    // An odd last digit is followed by a 0.
    if (high >= 0)
        out.put(std::uint8_t(high << 4));
    return out.take();
}

std::optional<ByteVector> InflateBuffer(const std::uint8_t* data, std::size_t length, bool* faithful)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    // At first room for about four times the input; what comes out beyond
    // it goes to pieces of growing size, joined once at the end.
    Output out(std::clamp<std::size_t>(length * 4, 4096, std::size_t(256) * 1024));
    std::size_t remaining = data ? length : 0;
    const std::uint8_t* in = data;
    int rc = Z_OK;
    for (;;) {
        if (z.avail_in == 0 && remaining > 0) {
            const std::size_t n = std::min<std::size_t>(remaining, 1u << 30);
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = uInt(n);
            in += n;
            remaining -= n;
        }
        std::size_t offered = std::size_t(1) << 30;
        std::uint8_t* to = out.room(offered);
        if (!to)
            break;   // the size limit
        z.next_out = to;
        z.avail_out = uInt(offered);
        rc = inflate(&z, Z_NO_FLUSH);
        out.used(offered - z.avail_out);
        if (rc != Z_OK)
            break;
        if (z.avail_out != 0 && z.avail_in == 0 && remaining == 0)
            break; // all input used and nothing more comes out
    }
    // The data may end after its last block, where only the check value
    // is missing: 64 in data_type tells the last block, and a mark of -1
    // in the upper half and 0 below that no block is open any more.
    const bool lastBlockEnded = (z.data_type & 64) && inflateMark(&z) == -65536L;
    inflateEnd(&z);
    // The check value may be missing, not wrong.
    const bool whole = rc == Z_STREAM_END || (lastBlockEnded && rc != Z_DATA_ERROR);
    if (faithful && data && length != 0 && !whole)
        *faithful = false;
    return out.take();
}

std::optional<ByteVector> UndoPredictor(const std::uint8_t* data, std::size_t length, int predictor,
                                        int columns, int colors, int bitsPerComponent, bool* faithful)
{
    if (!data || length == 0)
        return std::nullopt;
    RowUnpredictor rows(PredictorParams{predictor, columns, colors, bitsPerComponent});
    if (!rows.valid())
        return std::nullopt;
    const std::size_t encoded = rows.encodedRowBytes();
    Output out(length);
    std::size_t pos = 0;
    for (; length - pos >= encoded; pos += encoded) {
        if (!out.put(rows.decodeRow(data + pos), rows.rowBytes()))
            break;
    }
    if (faithful && length - pos >= 1 && length - pos < encoded)
        *faithful = false;
    return out.take();
}

std::optional<ByteVector> DeflateBuffer(const std::uint8_t* data, std::size_t length)
{
    if (!data || length == 0)
        return std::nullopt;
    ByteVector out(length);
    uLongf outLength = uLongf(length);
    if (compress(out.data(), &outLength, data, uLong(length)) != Z_OK)
        return std::nullopt;
    out.resize(outLength);
    return out;
}

bool DeflateBufferEx(ByteVector& data)
{
    auto compressed = DeflateBuffer(data.data(), data.size());
    if (!compressed)
        return false;
    data = std::move(*compressed);
    return true;
}
