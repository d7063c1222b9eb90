#pragma once
// Images held in memory re-encoded through the image layer into the data an
// image stream needs: JPEG, JPEG 2000, raw samples (from a PNM encoding) or
// the CCITT Group 4 data of a one-strip TIFF; optionally resized and
// inverted.
#include <cstdint>
#include <optional>
#include <vector>

// Format codes of the image layer.
enum ReencodeFormat : int {
    kFormatBmp = 1,
    kFormatJpeg = 3,
    kFormatTiff = 6,
    kFormatJpeg2000 = 11,
    kFormatPnm = 14,
};

// The data decoded with the source format and encoded in the target format:
// quality (JPEG from 30, JPEG 2000 from 1, else the encoder's default),
// resized when width and height are both above 0, inverted on request.  A
// PNM target gives the samples without the header (one byte per pixel for
// grey images, else three); a TIFF target gives the Group 4 data of its one
// strip.  nullopt when the data cannot be decoded, resized or encoded.
std::optional<std::vector<std::uint8_t>> ReencodeImage(const std::uint8_t* data, std::size_t length,
                                                       int sourceFormat, int targetFormat, int quality, int width,
                                                       int height, bool invert);
// The image decoded, resized (when width and height are above 0) and handed
// back as bottom-up rows, each padded to a multiple of 4 bytes (1 bit per
// pixel for 1-bit images, 1 white); nullopt on failure.
std::optional<std::vector<std::uint8_t>> ResampleImageBits(const std::uint8_t* data, std::size_t length, int width,
                                                           int height, int sourceFormat);
