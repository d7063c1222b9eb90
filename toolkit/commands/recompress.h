#pragma once
// The image passes of compress.ini (colour and 1-bit images re-encoded,
// optionally resized) and the compressstream switch.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class PdfObject;
class PdfObjectTable;

// 1 after a pass, 0 for a compressformat the pass does not know.
int RecompressColorImages(PdfObjectTable& table, int compressFormat, int quality, int imageSize);
int RecompressMonoImages(PdfObjectTable& table, int compressFormat, int quality, int imageSize);
// Flate-compresses every stream without a filter when that makes it smaller.
int CompressStreams(PdfObjectTable& table);

// The image's samples through its filter chain and predictor, or its JPEG or
// JPEG 2000 data still encoded when that is the last filter; damaged data
// gives what decoded before the damage.  nullopt, with the reason in
// `problem`, when a filter or parameter is not followed or the data would
// pass the document's decode budget.
std::optional<std::vector<std::uint8_t>> DecodeImageStream(PdfObjectTable& table, PdfObject* stream,
                                                           std::string* problem = nullptr);
// DecodeParms << /K -1 /Columns columns >>.
int SetCcittParms(PdfObjectTable& table, PdfObject* stream, int columns);
// The component count of a JPEG's first frame header; 0 when none is found.
int JpegComponents(const std::vector<std::uint8_t>& data);
// The colour space's name: a name as it is, else the first value containing
// "Device" inside a direct array or dictionary; "" otherwise.
std::string GetColorSpaceName(PdfObjectTable& table, PdfObject* image);
// A bitmap file image (1 or 24 bits) of top-down samples; nullopt for other
// bit counts or too few samples.
std::optional<std::vector<std::uint8_t>> BuildBmpImage(const std::uint8_t* samples, std::size_t length, int width,
                                                       int height, int bits);
// Bottom-up rows padded to 4 bytes turned into top-down rows of
// (width + 7) / 8 bytes; nullopt for bad arguments or too little data.
std::optional<std::vector<std::uint8_t>> PackMonoRows(const std::uint8_t* rows, std::size_t length, int width,
                                                      int height, int bits);
