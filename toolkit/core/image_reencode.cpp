/*
 * Decodes an image from memory, optionally resizes it, and encodes it again or returns its rows.
 * JPEG and JPEG 2000 targets take a path of their own, with a quality setting and a lenient
 * resize. The other targets and the row output share decodeResized, where a failed resize fails
 * the whole call.
 */
#include "toolkit/core/image_reencode.h"

#include "platform/image/image.h"

namespace {

bool decodeResized(platform::RasterImage& image, const std::uint8_t* data, std::size_t length, int sourceFormat,
                   int width, int height)
{
    if (!data || length == 0 || !image.decode(data, length, platform::ImageFormat(sourceFormat)))
        return false;
    // Resizing needs both sizes above 0: 200 by 0 keeps the decoded size and still succeeds.
    return !(width > 0 && height > 0) || image.resample(width, height);
}

} // namespace

std::optional<std::vector<std::uint8_t>> ReencodeImage(const std::uint8_t* data, std::size_t length,
                                                       int sourceFormat, int targetFormat, int quality, int width,
                                                       int height, bool invert)
{
    platform::RasterImage image;
    std::vector<std::uint8_t> out;
    if (targetFormat == kFormatJpeg || targetFormat == kFormatJpeg2000) {
        if (!data || length == 0 || !image.decode(data, length, platform::ImageFormat(sourceFormat)))
            return std::nullopt;
        if (width > 0 && height > 0)
            image.resample(width, height);   // a failed resize keeps the size
        const int minimum = targetFormat == kFormatJpeg ? 30 : 1;
        // A quality of 20 becomes -1 for JPEG, whose minimum is 30, but stays 20 for JPEG 2000.
        const int q = quality >= minimum && quality <= 100 ? quality : -1;
        if (!image.encode(platform::ImageFormat(targetFormat), out, q))
            return std::nullopt;
        return out;
    }
    if (!decodeResized(image, data, length, sourceFormat, width, height) || !image.valid())
        return std::nullopt;
    // The inversion works on the resized pixels and has to come before the encoding below.
    if (invert && !image.negative())
        return std::nullopt;
    bool encoded = false;
    // TIFF and PNM have their own calls because the caller needs the bare strip or samples, not a
    // complete image file.
    if (targetFormat == kFormatTiff)
        encoded = image.encodeG4Strip(out);
    else if (targetFormat == kFormatPnm)
        encoded = image.encodePnmSamples(out);
    else
        encoded = image.encode(platform::ImageFormat(targetFormat), out);
    // An encoder that reports success but writes nothing counts as a failure too.
    if (!encoded || out.empty())
        return std::nullopt;
    return out;
}

std::optional<std::vector<std::uint8_t>> ResampleImageBits(const std::uint8_t* data, std::size_t length, int width,
                                                           int height, int sourceFormat)
{
    platform::RasterImage image;
    if (!decodeResized(image, data, length, sourceFormat, width, height) || !image.valid())
        return std::nullopt;
    std::vector<std::uint8_t> rows = image.bottomUpRows();
    if (rows.empty())
        return std::nullopt;
    return rows;
}
