#pragma once
// Buffer-to-buffer codecs of stream data: the ASCII85, RunLength, Flate and
// LZW decoders chosen by filter name, the predictor undo and the Flate encoder.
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

// "ASCII85Decode"/"A85", "RunLengthDecode"/"RL", "FlateDecode"/"Fl",
// "LZWDecode"/"LZW" (exact spelling); nullopt for every other name.
std::optional<ByteVector> DecodeByFilterName(const std::uint8_t* data, std::size_t length,
                                             std::string_view filterName);

// LZWDecode with EarlyChange 1; nullopt for empty input.
std::optional<ByteVector> DecodeLzw(const std::uint8_t* data, std::size_t length);
// RunLengthDecode; nullopt for empty input.
std::optional<ByteVector> DecodeRunLength(const std::uint8_t* data, std::size_t length);
// ASCII85Decode; CR and LF are skipped anywhere.
ByteVector DecodeAscii85(const std::uint8_t* data, std::size_t length);
// zlib inflate; nullopt only when zlib cannot start.
std::optional<ByteVector> InflateBuffer(const std::uint8_t* data, std::size_t length);

// Undoes a PNG (10 to 15) or TIFF (2) predictor row by row; other predictor
// values copy the complete rows.  A row cut short ends the data.  nullopt for
// empty input and for unusable parameters (see RowUnpredictor).
std::optional<ByteVector> UndoPredictor(const std::uint8_t* data, std::size_t length, int predictor,
                                        int columns, int colors, int bitsPerComponent);

// zlib compress at the default level; nullopt when the result would not be
// smaller than the input (or zlib fails).
std::optional<ByteVector> DeflateBuffer(const std::uint8_t* data, std::size_t length);
// The same in place: true and data replaced by its compressed form, or false
// and data unchanged.
bool DeflateBufferEx(ByteVector& data);
