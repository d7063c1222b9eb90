#pragma once
// PNG and TIFF row predictors of Flate and LZW data, undone one row at a time.
#include <cstddef>
#include <cstdint>
#include <vector>

// The DecodeParms values that shape predicted rows.
struct PredictorParams {
    int predictor = 1;
    int columns = 1;
    int colors = 1;
    int bitsPerComponent = 8;
};

// Undoes the predictor of one row after another.  Each row decodes in place
// against the row above it; the buffers are allocated once.
class RowUnpredictor {
public:
    // Checks the parameters; an unusable set (Columns below 1, Colors outside
    // 1 to 32, BitsPerComponent not 1, 2, 4, 8 or 16, or a row above the row
    // size limit) leaves the object invalid.
    explicit RowUnpredictor(const PredictorParams& params);

    bool valid() const { return valid_; }
    bool pngRows() const { return params_.predictor >= 10; }
    // Bytes of one decoded row, and of one pixel (the left neighbour's distance).
    std::size_t rowBytes() const { return rowBytes_; }
    std::size_t pixelBytes() const { return pixelBytes_; }
    // Bytes one encoded row takes in the input: the row plus the type byte
    // of PNG rows.
    std::size_t encodedRowBytes() const { return rowBytes_ + (pngRows() ? 1 : 0); }

    // Decodes one encoded row of encodedRowBytes() bytes; the result stays
    // valid until the next call and serves as the row above the next one.
    const std::uint8_t* decodeRow(const std::uint8_t* encoded);

private:
    void undoPng(int type, const std::uint8_t* in);
    void undoTiff();

    PredictorParams params_;
    bool valid_ = false;
    std::size_t pixelBytes_ = 0;
    std::size_t rowBytes_ = 0;
    // Both rows are preceded by pixelBytes_ zero bytes, which stand for the
    // pixels left of the first one.
    std::vector<std::uint8_t> current_;
    std::vector<std::uint8_t> above_;
};
