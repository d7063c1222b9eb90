/*
 * Inflates zlib data a window at a time and hands the bytes out either directly or through a row
 * predictor, which pulls whole encoded rows back out of the same inflater. Reset has to run before
 * the first read, because until then the stream counts as ended. Raw and predicted reads advance
 * the same window, so a raw read between predicted ones shifts where the next row starts. Once
 * inflation stops, bytes still waiting in the window are handed out before the end is reported.
 */
#include "toolkit/core/flate.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "toolkit/core/filters.h"

namespace {
constexpr std::size_t kWindowSize = 32768;
}

struct XrefInflater::ZState {
    z_stream stream{};
    bool open = false;
};

RowPredictor::RowPredictor(XrefInflater& source, const PredictorParams& params)
    : source_(source), rows_(params)
{
    if (rows_.valid()) {
        encoded_.resize(rows_.encodedRowBytes());
        // The position starts at the end of a row not yet decoded, so the first read calls
        // NextRow.
        position_ = rows_.rowBytes();
    } else {
        ended_ = true;
    }
}

bool RowPredictor::NextRow()
{
    if (ended_)
        return false;
    // ReadRaw refills until it has the full count, so a short result means the inflated data has
    // ended.
    if (source_.ReadRaw(encoded_.data(), encoded_.size()) < encoded_.size()) {
        ended_ = true;
        return false;
    }
    row_ = rows_.decodeRow(encoded_.data());
    position_ = 0;
    return true;
}

int RowPredictor::LookByte()
{
    if (position_ >= rows_.rowBytes() && !NextRow())
        return -1;
    return row_[position_];
}

int RowPredictor::GetByte()
{
    const int c = LookByte();
    if (c >= 0)
        ++position_;
    return c;
}

std::size_t RowPredictor::Read(std::uint8_t* out, std::size_t n)
{
    std::size_t got = 0;
    while (got < n && (position_ < rows_.rowBytes() || NextRow())) {
        // With rows of 4 bytes and n = 10, the passes take 4, 4 and 2 bytes, and the third row
        // stays half read for the next call.
        const std::size_t take = std::min(n - got, rows_.rowBytes() - position_);
        std::memcpy(out + got, row_ + position_, take);
        position_ += take;
        got += take;
    }
    return got;
}

XrefInflater::XrefInflater(const std::uint8_t* data, std::size_t size, int predictor, int columns,
                           int colors, int bitsPerComponent)
    : data_(data), size_(data ? size : 0), params_{predictor, columns, colors, bitsPerComponent},
      z_(std::make_unique<ZState>())
{
    if (predictor != 1)
        predictor_ = std::make_unique<RowPredictor>(*this, params_);
}

XrefInflater::~XrefInflater()
{
    endInflation();
}

void XrefInflater::endInflation()
{
    // The open flag lets Reset, refill and the destructor all call this without ending the same
    // zlib state twice.
    if (z_->open) {
        inflateEnd(&z_->stream);
        z_->open = false;
    }
}

int XrefInflater::Reset()
{
    endInflation();
    next_ = waiting_ = produced_ = 0;
    ended_ = true;
    // A new predictor forgets the half-read row and the ended flag of the previous pass.
    if (params_.predictor != 1)
        predictor_ = std::make_unique<RowPredictor>(*this, params_);
    if (size_ < 2)
        return 0;
    const unsigned b0 = data_[0], b1 = data_[1];
    // For the header 78 9C the low four bits of 78 are 8, 120 * 256 + 156 = 30876 is 31 * 996, and
    // bit 0x20 of 9C is clear, so it passes.
    if ((b0 & 0x0F) != 8 || (b0 * 256 + b1) % 31 != 0 || (b1 & 0x20) != 0)
        return 0;
    z_->stream = z_stream{};
    // The header is checked above; the data after it is raw deflate, and the
    // checksum after the last block is not needed.
    if (inflateInit2(&z_->stream, -MAX_WBITS) != Z_OK)
        return 0;
    z_->open = true;
    z_->stream.next_in = const_cast<Bytef*>(data_ + 2);
    z_->stream.avail_in = uInt(size_ - 2 > 0x7FFFFFFF ? 0x7FFFFFFF : size_ - 2);
    window_.resize(kWindowSize);
    // Cleared last, so that each early return above leaves an empty stream.
    ended_ = false;
    return 0;
}

// Called only when no byte is waiting, since it overwrites the window from its start.
bool XrefInflater::refill()
{
    if (ended_)
        return false;
    const std::size_t limit = DecodedSizeLimit();
    if (produced_ >= limit) {
        ended_ = true;
        endInflation();
        return false;
    }
    // With a limit of 40000 bytes the first call may inflate 32768 and the second only the
    // remaining 7232.
    std::size_t room = kWindowSize;
    if (limit - produced_ < room)
        room = limit - produced_;
    z_->stream.next_out = window_.data();
    z_->stream.avail_out = uInt(room);
    const int rc = inflate(&z_->stream, Z_NO_FLUSH);
    const std::size_t got = room - z_->stream.avail_out;
    if (rc != Z_OK || got == 0) {
        // End of data, damage or input that ends inside a block: what was
        // inflated is still handed out, then the data ends.
        ended_ = true;
        endInflation();
    }
    next_ = 0;
    waiting_ = got;
    produced_ += got;
    return got > 0;
}

int XrefInflater::GetRawByte()
{
    if (waiting_ == 0 && !refill())
        return -1;
    --waiting_;
    return window_[next_++];
}

std::size_t XrefInflater::ReadRaw(std::uint8_t* out, std::size_t n)
{
    std::size_t got = 0;
    while (got < n && (waiting_ > 0 || refill())) {
        const std::size_t take = std::min(n - got, waiting_);
        std::memcpy(out + got, window_.data() + next_, take);
        next_ += take;
        waiting_ -= take;
        got += take;
    }
    return got;
}

std::size_t XrefInflater::Read(std::uint8_t* out, std::size_t n)
{
    return predictor_ ? predictor_->Read(out, n) : ReadRaw(out, n);
}

int XrefInflater::GetByte()
{
    if (predictor_)
        return predictor_->GetByte();
    return GetRawByte();
}

int XrefInflater::LookByte()
{
    if (predictor_)
        return predictor_->LookByte();
    // Peeking may refill the window but leaves next_ and waiting_ alone, so GetByte returns the
    // same byte.
    if (waiting_ == 0 && !refill())
        return -1;
    return window_[next_];
}
