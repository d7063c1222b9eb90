#pragma once
// The seam between the image layer (image.cpp, linked into every program)
// and its decoder module (magick/, loaded on first use), so that a run that
// never touches a picture never maps the decoder and its libraries.  Both
// sides are built together from this one header; the module's entry point
// refuses a caller built against another revision of it.
//
// Nothing here throws: every failure is a false or an empty result.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/image.h"

namespace platform::image_backend {

// Raised whenever a declaration below changes.
inline constexpr int kRevision = 2;

// The module's file, looked for beside the running program, then in
// ../lib from there.
inline constexpr const char* kModuleFile = "pelorin_image_magick.so";

// One decoded image held by the module.
class Picture {
public:
    virtual ~Picture() = default;

    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int bitsPerPixel() const = 0;  // as stored
    virtual bool isGrey() const = 0;

    virtual bool increaseBpp24() = 0;
    virtual bool rotate(double degrees) = 0;
    virtual bool resample(int width, int height) = 0;
    virtual bool negative() = 0;

    // Encoded as RasterImage::encode() describes.
    virtual bool encode(ImageFormat format, int quality, std::vector<unsigned char>& out) const = 0;
    // A 1-bit CCITT Group 4 TIFF of the image in a single strip.
    virtual bool encodeG4Tiff(std::vector<unsigned char>& out) const = 0;
    // A PNM (PPM, or PGM for grey images) of 8-bit samples.
    virtual bool encodePnm(std::vector<unsigned char>& out) const = 0;
    // Top-down rows of the samples named by map ("RGBA", "BGR", "I" ...),
    // one byte each, of the rectangle at (x, y) from the top left.
    virtual bool exportPixels(int x, int y, int width, int height, const char* map,
                              unsigned char* out) const = 0;
    virtual bool setPixel(int x, int yFromTop, unsigned char red, unsigned char green, unsigned char blue) = 0;
};

class Backend {
public:
    virtual std::unique_ptr<Picture> decode(const void* data, std::size_t size, ImageFormat format,
                                            int frame) const = 0;
    virtual std::unique_ptr<Picture> create(int width, int height, int bitsPerPixel) const = 0;
    virtual std::unique_ptr<Picture> fromRgba(int width, int height, const unsigned char* rows) const = 0;
    // A multi-page TIFF: the `pages` pages of the TIFF `existing` re-encoded,
    // then `added`.  Each page keeps the compression it is encoded with.
    virtual bool tiffWithPage(const void* existing, std::size_t size, int pages, const Picture& added,
                              std::vector<unsigned char>& out) const = 0;
    // Why the last call that failed since the last decode did, when the
    // decoder's resource limits stopped it (a picture too large for the
    // memory it may use); "" when it failed for another reason.
    virtual std::string lastProblem() const = 0;

protected:
    ~Backend() = default;
};

// The module's one exported function: its backend, or nothing when the
// caller was built against another revision.
//   extern "C" const Backend* pelorin_image_backend(int revision);
inline constexpr const char* kEntryPoint = "pelorin_image_backend";

} // namespace platform::image_backend
