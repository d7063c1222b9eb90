/*
 * Turns CCITT fax data into packed one-bit rows, one row at a time and only when a reader asks for
 * bytes. A row is first decoded into a list of columns where the colour changes, then painted into
 * a byte buffer, and that list serves as the reference line for the next row. After each row the
 * decoder deals with alignment, end-of-line codes and the end of the block, and chooses the coding
 * of the next row. All steps share one bit position and an ended flag. The flag starts out set, so
 * nothing is decoded until Reset has run.
 */
#include "toolkit/core/fax_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// A code word spelled as text of 0 and 1 digits. In kModeCodes the run field carries a Mode value
// instead of a length.
struct Code {
    const char* bits;
    int run;
};

// Run-length codes of ITU-T T.4: terminating codes 0 to 63, make-up codes.
constexpr Code kWhiteCodes[] = {
    {"00110101", 0}, {"000111", 1}, {"0111", 2}, {"1000", 3}, {"1011", 4}, {"1100", 5},
    {"1110", 6}, {"1111", 7}, {"10011", 8}, {"10100", 9}, {"00111", 10}, {"01000", 11},
    {"001000", 12}, {"000011", 13}, {"110100", 14}, {"110101", 15}, {"101010", 16},
    {"101011", 17}, {"0100111", 18}, {"0001100", 19}, {"0001000", 20}, {"0010111", 21},
    {"0000011", 22}, {"0000100", 23}, {"0101000", 24}, {"0101011", 25}, {"0010011", 26},
    {"0100100", 27}, {"0011000", 28}, {"00000010", 29}, {"00000011", 30}, {"00011010", 31},
    {"00011011", 32}, {"00010010", 33}, {"00010011", 34}, {"00010100", 35}, {"00010101", 36},
    {"00010110", 37}, {"00010111", 38}, {"00101000", 39}, {"00101001", 40}, {"00101010", 41},
    {"00101011", 42}, {"00101100", 43}, {"00101101", 44}, {"00000100", 45}, {"00000101", 46},
    {"00001010", 47}, {"00001011", 48}, {"01010010", 49}, {"01010011", 50}, {"01010100", 51},
    {"01010101", 52}, {"00100100", 53}, {"00100101", 54}, {"01011000", 55}, {"01011001", 56},
    {"01011010", 57}, {"01011011", 58}, {"01001010", 59}, {"01001011", 60}, {"00110010", 61},
    {"00110011", 62}, {"00110100", 63},
    {"11011", 64}, {"10010", 128}, {"010111", 192}, {"0110111", 256}, {"00110110", 320},
    {"00110111", 384}, {"01100100", 448}, {"01100101", 512}, {"01101000", 576},
    {"01100111", 640}, {"011001100", 704}, {"011001101", 768}, {"011010010", 832},
    {"011010011", 896}, {"011010100", 960}, {"011010101", 1024}, {"011010110", 1088},
    {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280}, {"011011010", 1344},
    {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600},
    {"011000", 1664}, {"010011011", 1728},
};

constexpr Code kBlackCodes[] = {
    {"0000110111", 0}, {"010", 1}, {"11", 2}, {"10", 3}, {"011", 4}, {"0011", 5},
    {"0010", 6}, {"00011", 7}, {"000101", 8}, {"000100", 9}, {"0000100", 10},
    {"0000101", 11}, {"0000111", 12}, {"00000100", 13}, {"00000111", 14}, {"000011000", 15},
    {"0000010111", 16}, {"0000011000", 17}, {"0000001000", 18}, {"00001100111", 19},
    {"00001101000", 20}, {"00001101100", 21}, {"00000110111", 22}, {"00000101000", 23},
    {"00000010111", 24}, {"00000011000", 25}, {"000011001010", 26}, {"000011001011", 27},
    {"000011001100", 28}, {"000011001101", 29}, {"000001101000", 30}, {"000001101001", 31},
    {"000001101010", 32}, {"000001101011", 33}, {"000011010010", 34}, {"000011010011", 35},
    {"000011010100", 36}, {"000011010101", 37}, {"000011010110", 38}, {"000011010111", 39},
    {"000001101100", 40}, {"000001101101", 41}, {"000011011010", 42}, {"000011011011", 43},
    {"000001010100", 44}, {"000001010101", 45}, {"000001010110", 46}, {"000001010111", 47},
    {"000001100100", 48}, {"000001100101", 49}, {"000001010010", 50}, {"000001010011", 51},
    {"000000100100", 52}, {"000000110111", 53}, {"000000111000", 54}, {"000000100111", 55},
    {"000000101000", 56}, {"000001011000", 57}, {"000001011001", 58}, {"000000101011", 59},
    {"000000101100", 60}, {"000001011010", 61}, {"000001100110", 62}, {"000001100111", 63},
    {"0000001111", 64}, {"000011001000", 128}, {"000011001001", 192}, {"000001011011", 256},
    {"000000110011", 320}, {"000000110100", 384}, {"000000110101", 448},
    {"0000001101100", 512}, {"0000001101101", 576}, {"0000001001010", 640},
    {"0000001001011", 704}, {"0000001001100", 768}, {"0000001001101", 832},
    {"0000001110010", 896}, {"0000001110011", 960}, {"0000001110100", 1024},
    {"0000001110101", 1088}, {"0000001110110", 1152}, {"0000001110111", 1216},
    {"0000001010010", 1280}, {"0000001010011", 1344}, {"0000001010100", 1408},
    {"0000001010101", 1472}, {"0000001011010", 1536}, {"0000001011011", 1600},
    {"0000001100100", 1664}, {"0000001100101", 1728},
};

// Make-up codes shared by both colours.
constexpr Code kExtendedCodes[] = {
    {"00000001000", 1792}, {"00000001100", 1856}, {"00000001101", 1920},
    {"000000010010", 1984}, {"000000010011", 2048}, {"000000010100", 2112},
    {"000000010101", 2176}, {"000000010110", 2240}, {"000000010111", 2304},
    {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

enum Mode { ModeNone, ModePass, ModeHorizontal, ModeV0, ModeVR1, ModeVR2, ModeVR3, ModeVL1, ModeVL2, ModeVL3 };

constexpr Code kModeCodes[] = {
    {"0001", ModePass}, {"001", ModeHorizontal}, {"1", ModeV0}, {"011", ModeVR1},
    {"000011", ModeVR2}, {"0000011", ModeVR3}, {"010", ModeVL1}, {"000010", ModeVL2},
    {"0000010", ModeVL3},
};

// Both widths size the lookup tables: 8192 entries for each colour and 128 for the modes. A longer
// code added above needs a larger width here, or the shift in fill would go negative.
constexpr int kRunBits = 13;   // longest run code
constexpr int kModeBits = 7;   // longest mode code
constexpr std::uint32_t kEndOfLine = 1; // 000000000001 in 12 bits

// One slot of a lookup table. The index is a fixed number of peeked bits, and length tells how
// many of them belong to the code and must be consumed.
struct Entry {
    std::int16_t value = 0;
    std::uint8_t length = 0;   // 0: no code
};

// Expands each code to every index that begins with it, so one lookup decodes it whatever bits
// follow. For black "11" (run 2) in a 13-bit table, v is 3, first is 3 << 11 = 6144 and count is
// 2048, which fills 6144 to 8191. No code is the start of another in the same table, so the ranges
// do not overlap.
template <std::size_t N>
void fill(std::vector<Entry>& table, int bits, const Code (&codes)[N])
{
    for (const Code& c : codes) {
        const int len = int(std::strlen(c.bits));
        unsigned v = 0;
        for (int i = 0; i < len; ++i)
            v = v << 1 | unsigned(c.bits[i] - '0');
        const unsigned first = v << (bits - len);
        const unsigned count = 1u << (bits - len);
        for (unsigned i = 0; i < count; ++i)
            table[first + i] = Entry{std::int16_t(c.run), std::uint8_t(len)};
    }
}

// The extended make-up codes go into both colour tables, so readRun needs just one lookup per
// code.
struct Tables {
    std::vector<Entry> white, black, mode;
    Tables() : white(1u << kRunBits), black(1u << kRunBits), mode(1u << kModeBits)
    {
        fill(white, kRunBits, kWhiteCodes);
        fill(white, kRunBits, kExtendedCodes);
        fill(black, kRunBits, kBlackCodes);
        fill(black, kRunBits, kExtendedCodes);
        fill(mode, kModeBits, kModeCodes);
    }
};

// Built on the first call and shared by all decoders; the language makes the initialisation of a
// local static thread-safe.
const Tables& tables()
{
    static const Tables t;
    return t;
}

// Clears the bits [from, to) of a row whose bits are all set.
void clearBits(std::uint8_t* row, int from, int to)
{
    // An empty range must leave here, since zero-length runs are valid and to - 1 would otherwise
    // name a bit before the range.
    if (from >= to)
        return;
    int firstByte = from >> 3, lastByte = (to - 1) >> 3;
    // The head mask covers from up to the end of its byte, the tail mask the start of the last
    // byte up to to - 1. For 3 to 6 they are 0x1F and 0xFC, and together 0x1C, which is bits 3, 4
    // and 5.
    const std::uint8_t headMask = std::uint8_t(0xFF >> (from & 7));
    const std::uint8_t tailMask = std::uint8_t(0xFF << (7 - ((to - 1) & 7)));
    if (firstByte == lastByte) {
        row[firstByte] &= std::uint8_t(~(headMask & tailMask));
        return;
    }
    row[firstByte] &= std::uint8_t(~headMask);
    if (lastByte > firstByte + 1)
        std::memset(row + firstByte + 1, 0, std::size_t(lastByte - firstByte - 1));
    row[lastByte] &= std::uint8_t(~tailMask);
}

} // namespace

// Null data counts as empty input, and negative rows become 0, which afterRow takes as no row
// limit. With columns out of range rowBytes_ stays empty, and Reset reads that as ended.
FaxDecoder::FaxDecoder(const std::uint8_t* data, std::size_t length, int k, bool endOfLine,
                       bool encodedByteAlign, int columns, int rows, bool endOfBlock, bool blackIs1)
    : k_(k), endOfLine_(endOfLine), encodedByteAlign_(encodedByteAlign), columns_(columns),
      rows_(rows < 0 ? 0 : rows), endOfBlock_(endOfBlock), blackIs1_(blackIs1), data_(data),
      length_(data ? length : 0), totalBits_(std::uint64_t(data ? length : 0) * 8)
{
    if (columns_ >= 1 && columns_ <= 65535) {
        reference_.reserve(std::size_t(columns_) + 3);
        coding_.reserve(std::size_t(columns_) + 3);
        rowBytes_.resize((std::size_t(columns_) + 7) / 8);
    }
    // A position at the end of the buffer means no row is waiting, so the first read decodes one.
    rowPosition_ = rowBytes_.size();
}

// Gathers the bits byte by byte without moving the position. With pos 6 and n 12 it takes 2 bits
// from the first byte, 8 from the second and 2 from the third.
std::uint32_t FaxDecoder::peekAt(std::uint64_t pos, int n) const
{
    // Bits past the end of the data read as 0.
    std::uint32_t v = 0;
    int got = 0;
    while (got < n) {
        const std::uint64_t byte = pos >> 3;
        const int offset = int(pos & 7);
        const int take = std::min(8 - offset, n - got);
        const unsigned b = byte < length_ ? data_[byte] : 0u;
        v = (v << take) | ((b >> (8 - offset - take)) & ((1u << take) - 1));
        got += take;
        pos += std::uint64_t(take);
    }
    return v;
}

std::uint32_t FaxDecoder::peek(int n) const
{
    return peekAt(bitPosition_, n);
}

void FaxDecoder::consume(int n)
{
    // The position may pass the end of the data, which is why inputDone compares with >= and
    // peekAt checks every byte index.
    bitPosition_ += std::uint64_t(n);
}

void FaxDecoder::skipFill()
{
    // Twelve zero bits can only be fill before an end-of-line code.
    while (!inputDone() && peek(12) == 0)
        consume(1);
}

// Works hand in hand with skipFill: after a long zero fill the twelve-bit window stops at eleven
// zeros and a 1, which is exactly this code. Without a match nothing is consumed.
bool FaxDecoder::consumeEndOfLine()
{
    if (!inputDone() && peek(12) == kEndOfLine) {
        consume(12);
        return true;
    }
    return false;
}

void FaxDecoder::Reset()
{
    bitPosition_ = 0;
    row_ = 0;
    producedBytes_ = 0;
    rowPosition_ = rowBytes_.size();
    ended_ = rowBytes_.empty();
    // With K < 0 every row is two-dimensional and with K = 0 none is; only K > 0 changes this flag
    // from row to row.
    next2D_ = k_ < 0;
    reference_.clear();
    // An all-white line: its only change is at Columns. decodeRow swaps it into reference_, so the
    // first two-dimensional row has a line to refer to.
    coding_.assign(1, columns_);
    if (ended_)
        return;
    skipFill();
    consumeEndOfLine();
    // With K > 0 a tag bit precedes each row: 1 for one-dimensional coding, 0 for two-dimensional.
    if (k_ > 0) {
        next2D_ = peek(1) == 0;
        consume(1);
    }
    if (inputDone())
        ended_ = true;
}

// Adds up make-up codes until a terminating code below 64 ends the run: white 200 is "010111"
// (192) and then "10011" (8). The error flag is set but never cleared, so callers can pass one
// flag through several runs.
int FaxDecoder::readRun(bool black, bool& error)
{
    const std::vector<Entry>& table = black ? tables().black : tables().white;
    int total = 0;
    for (;;) {
        if (inputDone()) {
            error = true;
            return total;
        }
        const Entry e = table[peek(kRunBits)];
        if (e.length == 0) {
            // Not a code: one bit is taken as a run of length 1.
            consume(1);
            error = true;
            return total + 1;
        }
        consume(e.length);
        total += e.value;
        if (e.value < 64)
            return total;
        // Ends a chain of make-up codes that already exceeds the row, which keeps the total within
        // Columns + 2560.
        if (total > columns_)
            return total;   // the row check below cuts it
    }
}

void FaxDecoder::addChange(int position)
{
    coding_.push_back(position);
}

// Runs alternate in colour and start with white, so a row that begins black has a white run of 0
// and a change at 0. On an error the changes found so far stay in coding_ and the row is still
// painted.
bool FaxDecoder::decode1D()
{
    bool error = false;
    bool black = false;
    int position = 0;
    while (position < columns_) {
        // No run code starts with eleven zeros, so this window cannot be mistaken for a run.
        if (inputDone() || peek(12) == kEndOfLine) {
            error = true;   // the row ends early
            break;
        }
        const int run = readRun(black, error);
        position += run;
        if (position >= columns_) {
            if (position > columns_)
                error = true;
            break;
        }
        addChange(position);
        black = !black;
    }
    return !error;
}

bool FaxDecoder::decode2D()
{
    const Tables& t = tables();
    // reference_ holds the changing elements of the row above followed by
    // Columns twice; past its end every element counts as Columns.
    auto ref = [&](std::size_t i) { return i < reference_.size() ? reference_[i] : columns_; };
    bool error = false;
    bool black = false;   // colour of a0
    // One place left of the row, so that a change at column 0 of the reference line can still be
    // b1.
    int a0 = -1;
    std::size_t hint = 0;
    while (a0 < columns_) {
        // b1: the first changing element right of a0 whose new colour is the
        // opposite of a0's colour (even positions turn black, odd ones white).
        std::size_t i = hint > 0 ? hint - 1 : 0;
        // The search resumes one element before the last b1, because after a vertical mode to the
        // left that element can still lie right of a0. The parity step then picks the element with
        // the right colour change.
        if ((i & 1) != (black ? 1u : 0u))
            ++i;
        while (ref(i) <= a0 && ref(i) < columns_)
            i += 2;
        const int b1 = ref(i);
        const int b2 = ref(i + 1);
        hint = i;
        if (inputDone()) {
            error = true;
            break;
        }
        const Entry e = t.mode[peek(kModeBits)];
        if (e.length == 0) {
            // Not a mode code: the data ends here.
            ended_ = true;
            error = true;
            break;
        }
        consume(e.length);
        // Lengths are measured from column 0 while a0 is still at its imaginary start.
        const int start = a0 < 0 ? 0 : a0;
        // Pass mode moves a0 below b2 without recording a change, so the current run goes on in
        // the same colour.
        if (e.value == ModePass) {
            a0 = b2;
            continue;
        }
        if (e.value == ModeHorizontal) {
            // Two runs follow, first in the colour of a0 and then in the other, so the colour is
            // the same again afterwards and black is not flipped. The two reads must stay in this
            // order.
            int a1 = start + readRun(black, error);
            int a2 = a1 + readRun(!black, error);
            a1 = std::min(a1, columns_);
            a2 = std::min(a2, columns_);
            addChange(a1);
            addChange(a2);
            a0 = a2;
            if (a0 >= columns_)
                break;
            continue;
        }
        int delta = 0;
        switch (e.value) {
        case ModeVR1: delta = 1; break;
        case ModeVR2: delta = 2; break;
        case ModeVR3: delta = 3; break;
        case ModeVL1: delta = -1; break;
        case ModeVL2: delta = -2; break;
        case ModeVL3: delta = -3; break;
        default: break;
        }
        int a1 = b1 + delta;
        // Keeps the changes in ascending order, which both renderRow and the b1 search on the next
        // row depend on. With b1 at 10, ModeVL3 gives 7; if a0 is already 8, the change is moved
        // to 8.
        if (a1 < start) {
            a1 = start;
            error = true;
        } else if (a1 > columns_) {
            a1 = columns_;
            error = true;
        }
        if (a1 >= columns_)
            break;   // the row is complete; a change at Columns is implied
        addChange(a1);
        a0 = a1;
        black = !black;
    }
    if (a0 > columns_)
        error = true;
    return !error;
}

bool FaxDecoder::decodeRow()
{
    // The coding line of the previous row becomes the reference line.
    std::swap(reference_, coding_);
    reference_.push_back(columns_);
    reference_.push_back(columns_);
    coding_.clear();
    const std::uint64_t before = bitPosition_;
    const bool ok = next2D_ ? decode2D() : decode1D();
    // Changes at or past Columns are dropped; the row ends at Columns.
    while (!coding_.empty() && coding_.back() >= columns_)
        coding_.pop_back();
    // One closing Columns entry gives a last black run its end, and it remains when this list
    // becomes the reference line.
    coding_.push_back(columns_);
    // Tells the end of the data from a damaged row. A bad mode code may also use no bits, but
    // input remains then, so that row is painted and counted, and ended_ makes it the last.
    if (bitPosition_ == before && inputDone())
        return false;   // nothing was left to decode
    renderRow();
    ++row_;
    // Must follow the row count, which afterRow compares with rows_.
    afterRow(!ok);
    return true;
}

// Starts from all white and clears the black runs. With 10 columns and coding_ {3, 6, 10}, bits 3
// to 5 are cleared and the tail mask is 0xC0, giving 0xE3 0xC0.
void FaxDecoder::renderRow()
{
    std::fill(rowBytes_.begin(), rowBytes_.end(), std::uint8_t(0xFF));
    // Changes alternate white-to-black and black-to-white from position 0.
    for (std::size_t i = 0; i + 1 < coding_.size(); i += 2)
        clearBits(rowBytes_.data(), coding_[i], std::min(coding_[i + 1], columns_));
    // Bits after the last column are 0.
    const int tail = columns_ & 7;
    if (tail)
        rowBytes_.back() &= std::uint8_t(0xFF << (8 - tail));
    // Inverts whole bytes, padding included: a last byte of 0xC0 becomes 0x3F.
    if (blackIs1_)
        for (std::uint8_t& b : rowBytes_)
            b = std::uint8_t(~b);
    rowPosition_ = 0;
    producedBytes_ += rowBytes_.size();
    // The row that reaches the limit is still handed out; only further rows are stopped.
    if (producedBytes_ >= DecodedSizeLimit())
        ended_ = true;
}

// Finds a place to resume after a damaged row by moving one bit at a time. Without another
// end-of-line code it runs to the end of the data.
void FaxDecoder::skipToEndOfLine()
{
    while (!inputDone() && peek(12) != kEndOfLine)
        consume(1);
    consumeEndOfLine();
}

// From bit 17, bits 17 to 19 must be 0; the code at bit 20 then ends at 32, a byte boundary, and
// is accepted. On failure the position is unchanged, so the caller can align it itself.
bool FaxDecoder::consumeAlignedEndOfLine()
{
    // Zero fill, then an end-of-line code that ends on a byte boundary.
    for (std::uint64_t p = bitPosition_; p + 12 <= totalBits_ && p - bitPosition_ < 8 + 12; ++p) {
        if ((p + 12) % 8 == 0 && peekAt(p, 12) == kEndOfLine) {
            bitPosition_ = p + 12;
            return true;
        }
        if (peekAt(p, 1) != 0)
            break;
    }
    return false;
}

void FaxDecoder::afterRow(bool rowError)
{
    bool alignedEndOfLine = false;
    if (encodedByteAlign_) {
        // Two-dimensional (K < 0) rows start on a byte boundary.  With K >= 0
        // the end-of-line codes, where present, end on one, and the fill
        // comes before them; rows without them start on a byte boundary.
        alignedEndOfLine = k_ >= 0 && consumeAlignedEndOfLine();
        // Rounds up to the next byte: 17 becomes 24, while 16 stays.
        if (!alignedEndOfLine)
            bitPosition_ = (bitPosition_ + 7) & ~std::uint64_t(7);
    }
    // The row count ends the data only when no end-of-block code is expected.
    if (!endOfBlock_ && rows_ > 0 && row_ >= rows_) {
        ended_ = true;
        return;
    }
    bool sawEndOfLine = alignedEndOfLine;
    if (alignedEndOfLine) {
        // already consumed
    } else if (endOfLine_ && rowError) {
        skipToEndOfLine();
        sawEndOfLine = true;
    } else {
        skipFill();
        sawEndOfLine = consumeEndOfLine();
    }
    if (inputDone()) {
        ended_ = true;
        return;
    }
    // The tag bit comes right after the end-of-line code, so it must be read before the test for a
    // second code below.
    if (k_ > 0) {
        next2D_ = peek(1) == 0;
        consume(1);
    }
    if (endOfBlock_ && sawEndOfLine && peek(12) == kEndOfLine) {
        // Two end-of-line codes in a row: the end of the block.
        if (k_ >= 0) {
            for (int i = 0; i < 4; ++i) {
                consume(12);
                if (k_ > 0)
                    consume(1);
            }
        }
        ended_ = true;
    }
}

// The ended flag matters only once the current row is used up, so the last row is delivered in
// full. Bytes come back as 0 to 255, distinct from -1.
int FaxDecoder::LookChar()
{
    if (rowPosition_ >= rowBytes_.size()) {
        if (ended_ || !decodeRow())
            return -1;
    }
    return rowBytes_[rowPosition_];
}

int FaxDecoder::GetChar()
{
    const int c = LookChar();
    if (c >= 0)
        ++rowPosition_;
    return c;
}

// The arguments only set how many bytes to collect: 1728 columns and 2 rows ask for 432. The width
// of the decoded rows comes from the constructor. Bytes already taken through GetChar are not
// repeated.
ByteVector FaxDecoder::DecodeAll(int columns, int rows)
{
    ByteVector out;
    if (columns < 1 || rows < 1)
        return out;
    const std::uint64_t wanted = std::min<std::uint64_t>(std::uint64_t(rows) * ((std::uint64_t(columns) + 7) / 8),
                                                         DecodedSizeLimit());
    // Bounds the first allocation by the input size, so a huge row count with little data does not
    // reserve memory for rows that never come.
    out.reserve(std::size_t(std::min<std::uint64_t>(wanted, std::uint64_t(length_) * 8 + 1024)));
    while (out.size() < wanted) {
        if (rowPosition_ >= rowBytes_.size() && (ended_ || !decodeRow()))
            break;
        const std::size_t take = std::size_t(std::min<std::uint64_t>(rowBytes_.size() - rowPosition_, wanted - out.size()));
        out.insert(out.end(), rowBytes_.begin() + std::ptrdiff_t(rowPosition_),
                   rowBytes_.begin() + std::ptrdiff_t(rowPosition_ + take));
        rowPosition_ += take;
    }
    return out;
}
