#pragma once
// The image layer: loading, converting, encoding and editing raster images
// held in memory.  Every file is read by the layer itself and handed to the
// decoder as bytes with its coder named explicitly, so neither a file name
// nor a file's content can select another coder; the decoder's resource
// limits are set once.  No operation throws: failures are results.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Format codes of the image layer (also the engine's and the toolkit's).
enum class ImageFormat : int {
    None = 0,
    Bmp = 1,
    Gif = 2,
    Jpeg = 3,
    Png = 4,
    Ico = 5,
    Tiff = 6,
    Tga = 7,
    Pcx = 8,
    Wbmp = 9,
    Wmf = 10,  // Windows metafiles: read, never written
    Jp2 = 11,
    Jpc = 12,
    Pgx = 13,
    Pnm = 14,
    Ras = 15,
};

// The format of a lower-case extension ("jpg", "tif" ...); None for others.
ImageFormat imageFormatFromExtension(std::string_view ext);
// The format that the first bytes of an image file show by their signature
// (PNG, JPEG, GIF, TIFF, BMP); None when they show none of these.
ImageFormat imageFormatFromContent(std::string_view head);
// The format of the image file at path: the one its content shows, else the
// one its extension names (any letter case); None for neither.
ImageFormat imageFormatOfFile(const std::string& path);

// Quality of JPEG encodings that name none.
inline constexpr int kDefaultJpegQuality = 75;

// Frames (pages) of an image file; 0 when it cannot be read.
int imageFrameCount(const std::string& path, ImageFormat format);

// Why the last operation of the layer that failed (since the last decode)
// did, when the decoder's resource limits stopped it: a picture whose
// pixels need more memory than the decoder may use (it never spills them to
// files).  "" when that failure had another cause.
std::string imageLimitProblem();

class RasterImage {
public:
    RasterImage();
    ~RasterImage();
    RasterImage(RasterImage&&) noexcept;
    RasterImage& operator=(RasterImage&&) noexcept;
    RasterImage(const RasterImage&) = delete;
    RasterImage& operator=(const RasterImage&) = delete;

    // Loading replaces the image; false leaves it empty.  frame counts from 0.
    bool load(const std::string& path, ImageFormat format, int frame = 0);
    bool decode(const void* data, std::size_t size, ImageFormat format, int frame = 0);
    // A white image of 24 bits per pixel, or a black 1-bit image whose
    // palette is entry 0 black and entry 1 white.
    bool create(int width, int height, int bitsPerPixel);
    // Image from top-down rows of red, green, blue and alpha bytes.
    bool fromRgba(int width, int height, const unsigned char* rows);

    bool valid() const;
    void clear();
    int width() const;
    int height() const;
    // Bits per pixel of the image as stored: 1, 4, 8, 16, 24 or 32.
    int bitsPerPixel() const;
    // True when some pixel is not fully opaque.
    bool hasTransparency() const;

    // Raises the image to 24 bits per pixel (no alpha).
    bool increaseBpp24();
    bool rotate(double degrees);  // corners outside the image are transparent
    // Resizes to width x height; a 1-bit image stays 1-bit.
    bool resample(int width, int height);
    bool negative();

    // Writes the image to a file through a temporary file and a rename.
    // JPEG: 8 bits, three components.  TIFF: a 1-bit image as CCITT Group 4,
    // others LZW.  BMP keeps 1-bit images 1-bit.  PNG: an image with an
    // alpha channel as red, green, blue and alpha samples.
    bool save(const std::string& path, ImageFormat format) const;
    // Adds the image as a further page of the TIFF file at path (created
    // when missing or empty).
    bool appendTiffPage(const std::string& path) const;
    // Encodes into memory as save() writes files; quality 1..100 for JPEG
    // and JPEG 2000, else the encoder's default.
    bool encode(ImageFormat format, std::vector<unsigned char>& out, int quality = -1) const;
    // The samples of a PNM encoding without its three header lines: three
    // bytes per pixel, one for grey images, top row first.
    bool encodePnmSamples(std::vector<unsigned char>& out) const;
    // The CCITT Group 4 data of the image (made 1-bit) encoded as a TIFF of
    // one strip.
    bool encodeG4Strip(std::vector<unsigned char>& out) const;

    // Top-down rows of red, green, blue and alpha bytes.
    std::vector<unsigned char> rgbaRows() const;
    // Bottom-up rows, each padded to a multiple of 4 bytes: 1 bit per pixel
    // (1 white) for 1-bit images, one grey byte for 4- and 8-bit grey ones,
    // else blue, green, red (and alpha for 32-bit images).
    std::vector<unsigned char> bottomUpRows() const;
    int rowBits() const;    // bits per pixel of bottomUpRows
    int rowStride() const;  // bytes per row of bottomUpRows

    // Pixel colour as blue, green, red, alpha bytes; y counts from the
    // bottom row.  False outside the image.
    bool pixel(int x, int yFromBottom, unsigned char bgra[4]) const;
    bool setPixel(int x, int yFromBottom, unsigned char red, unsigned char green, unsigned char blue);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
