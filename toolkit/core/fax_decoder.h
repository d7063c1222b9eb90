#pragma once
// CCITT Group 3 (one- and two-dimensional) and Group 4 decoder with the
// parameters of the CCITTFaxDecode filter.  Rows come out packed, most
// significant bit first, white as 1 unless BlackIs1.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/core/filters.h"

class FaxDecoder {
public:
    // The data is not copied; it must outlive the decoder.  Columns outside
    // 1 to 65535 give a decoder that produces nothing.
    FaxDecoder(const std::uint8_t* data, std::size_t length, int k, bool endOfLine, bool encodedByteAlign,
               int columns, int rows, bool endOfBlock, bool blackIs1);
    virtual ~FaxDecoder() = default;
    FaxDecoder(const FaxDecoder&) = delete;
    FaxDecoder& operator=(const FaxDecoder&) = delete;

    virtual int Kind() const { return 5; }
    // Starts at the first byte of the data; call before the first byte.
    virtual void Reset();
    // Next decoded byte or -1 at the end.
    virtual int GetChar();
    // The same byte without consuming it.
    virtual int LookChar();

    // Collects decoded bytes until the end or until rows × ((columns + 7) / 8)
    // bytes are there (never more than DecodedSizeLimit()).
    ByteVector DecodeAll(int columns, int rows);

private:
    // Bit input, most significant bit first.
    std::uint32_t peekAt(std::uint64_t position, int n) const;
    std::uint32_t peek(int n) const;
    void consume(int n);
    bool inputDone() const { return bitPosition_ >= totalBits_; }

    bool decodeRow();
    bool decode1D();
    bool decode2D();
    int readRun(bool black, bool& error);
    void skipToEndOfLine();
    void afterRow(bool rowError);
    void skipFill();
    bool consumeEndOfLine();
    bool consumeAlignedEndOfLine();
    void addChange(int position);
    void renderRow();

    // Parameters
    int k_;
    bool endOfLine_;
    bool encodedByteAlign_;
    int columns_;
    int rows_;
    bool endOfBlock_;
    bool blackIs1_;

    const std::uint8_t* data_;
    std::size_t length_;
    std::uint64_t totalBits_;
    std::uint64_t bitPosition_ = 0;

    int row_ = 0;
    bool ended_ = true;
    bool next2D_ = false;
    std::uint64_t producedBytes_ = 0;
    // Changing elements of the previous (reference) and the current (coding)
    // row: positions at which the colour changes, starting from white.
    std::vector<int> reference_;
    std::vector<int> coding_;
    std::vector<std::uint8_t> rowBytes_;
    std::size_t rowPosition_ = 0;  // next byte of rowBytes_ to hand out
};
