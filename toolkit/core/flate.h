#pragma once
// Inflating reader of cross-reference streams: zlib data, optionally with a
// PNG or TIFF row predictor, handed out one byte at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/core/predictor.h"

class XrefInflater;

// Undoes a row predictor over the inflated bytes of an XrefInflater.
class RowPredictor {
public:
    RowPredictor(XrefInflater& source, const PredictorParams& params);

    // The next decoded byte (0 to 255), or -1 when no further row decodes.
    int GetByte();
    int LookByte();
    // Up to n decoded bytes into out, as n calls of GetByte would give
    // them; fewer only where the rows end.
    std::size_t Read(std::uint8_t* out, std::size_t n);
    // Decodes the next row; false when the parameters are unusable or the
    // input ends before the row is complete (that row is dropped).
    bool NextRow();

private:
    XrefInflater& source_;
    RowUnpredictor rows_;
    std::vector<std::uint8_t> encoded_;
    const std::uint8_t* row_ = nullptr;
    std::size_t position_ = 0;   // into the decoded row; == rowBytes when used up
    bool ended_ = false;
};

class XrefInflater {
public:
    // data/size: the compressed stream, which the caller keeps alive.  A
    // predictor of 1 (or below 2 that is not a PNG or TIFF one) hands out the
    // inflated bytes unchanged.
    XrefInflater(const std::uint8_t* data, std::size_t size, int predictor, int columns, int colors,
                 int bitsPerComponent);
    virtual ~XrefInflater();
    XrefInflater(const XrefInflater&) = delete;
    XrefInflater& operator=(const XrefInflater&) = delete;

    virtual int Kind() const { return 7; }
    // Starts again from the first byte: checks the two-byte zlib header and
    // prepares the inflation; a bad header (method not 8, check value not a
    // multiple of 31, a preset dictionary) makes the stream empty.
    virtual int Reset();
    // Next decoded byte (0 to 255) or -1 at the end.
    virtual int GetByte();
    virtual int LookByte();
    // Next inflated byte before prediction, or -1.
    virtual int GetRawByte();
    // Up to n bytes into out, as n calls of GetByte (GetRawByte) would give
    // them; fewer only where the data ends.
    std::size_t Read(std::uint8_t* out, std::size_t n);
    std::size_t ReadRaw(std::uint8_t* out, std::size_t n);

private:
    bool refill();
    void endInflation();

    const std::uint8_t* data_;
    std::size_t size_;
    PredictorParams params_;
    std::unique_ptr<RowPredictor> predictor_;
    std::vector<std::uint8_t> window_;
    std::size_t next_ = 0;      // next byte of the window to hand out
    std::size_t waiting_ = 0;   // bytes of the window not handed out yet
    std::size_t produced_ = 0;  // all bytes inflated so far
    struct ZState;
    std::unique_ptr<ZState> z_;
    bool ended_ = true;
};
