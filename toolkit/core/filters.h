#pragma once
// Buffer-to-buffer codecs of stream data: the ASCII85, RunLength, Flate,
// LZW and CCITT fax decoders chosen by filter name, the predictor undo and the
// Flate encoder.
// Decoders never fail on damaged data: they return what decoded before the
// damage.  No decoder returns more than DecodedSizeLimit() bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

using ByteVector = std::vector<std::uint8_t>;

// Most bytes that one decoder call produces (a guard against data that
// expands without end); the output is cut there.  1 GiB unless changed.
std::size_t DecodedSizeLimit();
void SetDecodedSizeLimit(std::size_t bytes);

// Lowers the limit while it lives (it never raises it).
class DecodedSizeLimitScope {
public:
    explicit DecodedSizeLimitScope(std::size_t bytes);
    ~DecodedSizeLimitScope();
    DecodedSizeLimitScope(const DecodedSizeLimitScope&) = delete;
    DecodedSizeLimitScope& operator=(const DecodedSizeLimitScope&) = delete;

private:
    std::size_t previous_;
};

// The parameters of CCITT fax data, with the format's defaults.
struct FaxDecodeParams {
    int k = 0;
    bool endOfLine = false;
    bool encodedByteAlign = false;
    int columns = 1728;
    int rows = 0;
    bool endOfBlock = true;
    bool blackIs1 = false;
};

// What a decoder is told besides the data, and what it found in it.
struct FilterDecode {
    // LZWDecode: 1 widens the codes one code early (the default), 0 at the
    // table's size.  The caller passes only these two values.
    int earlyChange = 1;
    // CCITTFaxDecode is decoded only when these are given.
    std::optional<FaxDecodeParams> fax;
    // Set false when the data breaks the filter's rules (a byte outside the
    // ASCII85 digits, an LZW code the table does not hold, Flate data that
    // ends or breaks before its last block, a run cut short), so that the
    // bytes returned are not the data as it was written.
    bool faithful = true;
};

// "ASCII85Decode"/"A85", "RunLengthDecode"/"RL", "FlateDecode"/"Fl",
// "LZWDecode"/"LZW", and "CCITTFaxDecode"/"CCF" when `how` gives the fax
// parameters (exact spelling); nullopt for every other name.
std::optional<ByteVector> DecodeByFilterName(const std::uint8_t* data, std::size_t length,
                                             std::string_view filterName);
std::optional<ByteVector> DecodeByFilterName(const std::uint8_t* data, std::size_t length,
                                             std::string_view filterName, FilterDecode& how);

// LZWDecode, EarlyChange 1 unless told 0; nullopt for empty input.
// `faithful`, when given, is cleared by a code above the next free one.
std::optional<ByteVector> DecodeLzw(const std::uint8_t* data, std::size_t length, int earlyChange = 1,
                                    bool* faithful = nullptr);
// RunLengthDecode; nullopt for empty input.  `faithful`, when given, is
// cleared by a run that the data ends inside.
std::optional<ByteVector> DecodeRunLength(const std::uint8_t* data, std::size_t length, bool* faithful = nullptr);
// ASCII85Decode; white space (NUL, TAB, LF, FF, CR, blank) is skipped
// anywhere.  `faithful`, when given, is cleared by a byte that is no digit
// and by a "z" inside a group (both still decode as digits).
ByteVector DecodeAscii85(const std::uint8_t* data, std::size_t length, bool* faithful = nullptr);
// ASCIIHexDecode up to ">" (not among the filters chosen by name: only
// cross-reference streams are read through it); white space is skipped and
// an odd last digit is followed by a 0.  `faithful`, when given, is cleared by a byte that is
// no hexadecimal digit, where the data ends.
ByteVector DecodeAsciiHex(const std::uint8_t* data, std::size_t length, bool* faithful = nullptr);
// zlib inflate; nullopt only when zlib cannot start.  `faithful`, when given,
// is cleared when the data ends or breaks before the end of its last block,
// or its check value is wrong (a check value missing after the last block
// still counts as whole); empty input is whole.
std::optional<ByteVector> InflateBuffer(const std::uint8_t* data, std::size_t length, bool* faithful = nullptr);

// Undoes a PNG (10 to 15) or TIFF (2) predictor row by row; other predictor
// values copy the complete rows.  A row cut short ends the data (and clears
// `faithful`, when given).  nullopt for empty input and for unusable
// parameters (see RowUnpredictor).
std::optional<ByteVector> UndoPredictor(const std::uint8_t* data, std::size_t length, int predictor,
                                        int columns, int colors, int bitsPerComponent, bool* faithful = nullptr);

// zlib compress at the default level; nullopt when the result would not be
// smaller than the input (or zlib fails).
std::optional<ByteVector> DeflateBuffer(const std::uint8_t* data, std::size_t length);
// The same in place: true and data replaced by its compressed form, or false
// and data unchanged.
bool DeflateBufferEx(ByteVector& data);
