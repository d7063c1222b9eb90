// The image layer's decoder module over Magick++: the only code that touches
// Magick++.  Loaded by image.cpp on first use; see backend.h.
#include <Magick++.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <string>

#include "platform/image/backend.h"

namespace platform::image_backend {

namespace {

// Magick's limits: a hostile header cannot make it allocate without
// bound, and no pixel cache ever spills to a file (a picture of a few
// kilobytes would otherwise write hundreds of megabytes to the temporary
// folder, once for every copy an operation makes): a picture whose caches do
// not fit the memory given is refused.  The system's policy file may lower
// the limits further, never raise them.
constexpr unsigned long long kPixelMemory = 512ull << 20;

// The body runs once per process, whichever thread comes first. decode, create and fromRgba call
// this before they touch Magick, so the limits stand before the first picture is made.
void initMagick() {
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        Magick::ResourceLimits::memory(kPixelMemory);
        Magick::ResourceLimits::map(0);
        Magick::ResourceLimits::disk(0);
        Magick::ResourceLimits::area(256ull << 20);
        Magick::ResourceLimits::width(65535);
        Magick::ResourceLimits::height(65535);
        Magick::ResourceLimits::listLength(4096);
        Magick::ResourceLimits::thread(1);
    });
}

// Why the last operation that failed for the decoder's limits failed; ""
// when the last failure had another cause.
std::string g_problem;

// Reads the limit back instead of quoting kPixelMemory, because the policy file may have lowered
// it. The shift turns bytes into MiB: 512 << 20 bytes print as 512.
std::string limitProblem() {
    const unsigned long long mib = Magick::ResourceLimits::memory() >> 20;
    return "its pixels need more memory than the image library may use (" + std::to_string(mib) + " MiB)";
}

// Whether a failure is the limits': the decoder says so, or that it could
// not have a pixel cache ("cache resources exhausted").
bool overLimit(MagickCore::ExceptionType severity, const char* reason) {
    // A cache error can have other causes, so its text must be checked too. The reason may be
    // null, which strstr must not be given.
    return severity == MagickCore::ResourceLimitError ||
           (severity == MagickCore::CacheError && reason && std::strstr(reason, "exhausted"));
}

// Notes a failure: the limits' reason when they stopped it.
bool failed(const std::exception& e) {
    // The same test as overLimit, for failures that arrive as Magick++ exceptions, where the class
    // stands for the severity.
    const bool limit = dynamic_cast<const Magick::ErrorResourceLimit*>(&e) ||
                       (dynamic_cast<const Magick::ErrorCache*>(&e) && std::strstr(e.what(), "exhausted"));
    // Any other cause empties the text, so an earlier limit message is not reported for a later,
    // unrelated failure.
    g_problem = limit ? limitProblem() : std::string();
    // The result is a constant false, so that a catch block can note the failure and return in one
    // statement.
    return false;
}

// Black and white in two palette entries.  (The decoder's own bilevel type
// normalises and quantises with dithering, which takes seconds.)
void makeBilevel(Magick::Image& im) {
    // Grey comes first, so that the threshold judges brightness. The cut of 32767.5 lies between
    // two sample values: 32767 turns black and 32768 white, with no tie.
    im.colorSpace(MagickCore::GRAYColorspace);
    im.threshold(65535.0 / 2.0);  // the quantum range of 16-bit samples
    im.quantizeColorSpace(MagickCore::GRAYColorspace);
    // These setters only store options; quantize() below builds the palette from them. Just two
    // colours are left by now, so dithering would have nothing to spread.
    im.quantizeColors(2);
    im.quantizeDither(false);
    im.quantize();
}

// Magick's names for the formats, used by decode as a file name prefix and by encodeImage as the
// output format. Null means the format is not handled, and both callers refuse it.
const char* coderName(ImageFormat f) {
    switch (f) {
    case ImageFormat::Bmp: return "BMP3";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Ico: return "ICO";
    case ImageFormat::Tiff: return "TIFF";
    case ImageFormat::Tga: return "TGA";
    case ImageFormat::Pcx: return "PCX";
    case ImageFormat::Wbmp: return "WBMP";
    case ImageFormat::Jp2: return "JP2";
    case ImageFormat::Jpc: return "JPC";
    case ImageFormat::Pgx: return "PGX";
    case ImageFormat::Pnm: return "PNM";
    case ImageFormat::Ras: return "SUN";
    default: return nullptr;
    }
}

// The bytes belong to the blob and go with it, so they are copied. What out held before is
// replaced, and an empty blob leaves it empty.
void copyOut(const Magick::Blob& blob, std::vector<unsigned char>& out) {
    const auto* p = static_cast<const unsigned char*>(blob.data());
    out.assign(p, p + blob.length());
}

// Bits per pixel of a decoded image as its file stored it.
int storedBits(const Magick::Image& im, ImageFormat format, const unsigned char* d, std::size_t n) {
    // A BMP states its depth itself. The header size at byte 14 tells the layout: a 12-byte header
    // has the bit count at byte 24, the others at byte 28. The highest byte read is 29, hence the
    // minimum of 30. Bytes 24 and 0 there give 24; a count of zero falls through to the estimate
    // below.
    if (format == ImageFormat::Bmp && n >= 30) {
        // The top byte is widened before its shift, since a value of 128 or more shifted by 24
        // does not fit an int.
        std::uint32_t header = d[14] | d[15] << 8 | d[16] << 16 | static_cast<std::uint32_t>(d[17]) << 24;
        std::size_t at = header == 12 ? 24 : 28;
        int bits = d[at] | d[at + 1] << 8;
        if (bits > 0) return bits;
    }
    // A palette's size is rounded up to a usual depth: 2 colours give 1 bit, 5 give 4, and 17 or
    // more give 8.
    if (im.classType() == MagickCore::PseudoClass) {
        std::size_t colours = im.colorMapSize();
        return colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
    }
    // Grey pictures report 1 or 8 bits, so 16-bit grey counts as 8. Others are 32 bits with an
    // alpha channel and 24 without.
    if (im.colorSpace() == MagickCore::GRAYColorspace) return im.depth() == 1 ? 1 : 8;
    return im.matte() ? 32 : 24;
}

// A copy prepared for one encoder.
bool encodeImage(const Magick::Image& source, int bpp, ImageFormat format, int quality, Magick::Blob& blob) {
    // Returns false for a format without a coder or for an empty result. Magick's own errors leave
    // as exceptions, which the calling methods catch.
    const char* coder = coderName(format);
    if (!coder) return false;
    // The changes below are made to this copy, so encoding never alters the picture it was asked
    // to encode.
    Magick::Image c = source;
    // Keeps Magick++ from throwing on mere warnings, which would otherwise end the encoding.
    c.quiet(true);
    c.strip();
    if (format == ImageFormat::Jpeg) {
        // JPEG has no alpha channel, so transparency is flattened before the colour type is set.
        if (c.matte()) c.alphaChannel(MagickCore::RemoveAlphaChannel);
        c.type(MagickCore::TrueColorType);
        c.depth(8);
        // A quality outside 1 to 100, such as -1, selects the default.
        c.quality(static_cast<std::size_t>(quality >= 1 && quality <= 100 ? quality : kDefaultJpegQuality));
    } else if (format == ImageFormat::Jp2 || format == ImageFormat::Jpc) {
        // Here a quality out of range is simply not set, which leaves the choice to the coder.
        if (quality >= 1 && quality <= 100) c.quality(static_cast<std::size_t>(quality));
    } else if (format == ImageFormat::Tiff) {
        // Group 4 can hold only black and white, so the picture is reduced before that compression
        // is chosen. Other depths use LZW, which loses nothing.
        if (bpp == 1) {
            makeBilevel(c);
            c.compressType(MagickCore::Group4Compression);
        } else {
            c.compressType(MagickCore::LZWCompression);
        }
    } else if (format == ImageFormat::Bmp && bpp == 1) {
        // Reduced again even if it was decoded as bilevel, since setPixel, for one, can have added
        // other colours.
        makeBilevel(c);
    } else if (format == ImageFormat::Png && c.matte()) {
        // Every alpha value kept, not reduced to a palette's key.
        c.defineValue("png", "color-type", "6");
    }
    // The format must be set before the write, which takes the coder from it.
    c.magick(coder);
    c.write(&blob);
    return blob.length() > 0;
}

// A decoded or newly made picture and the depth it reports. The editing methods change image_ in
// place, while the encoders and exportPixels work on copies. Exceptions derived from
// std::exception are caught in each method that can fail and become a false result, with the
// reason left in g_problem.
class MagickPicture final : public Picture {
public:
    MagickPicture(Magick::Image image, int bpp) : image_(std::move(image)), bpp_(bpp) {}

    const Magick::Image& image() const { return image_; }

    int width() const override { return static_cast<int>(image_.columns()); }
    int height() const override { return static_cast<int>(image_.rows()); }
    int bitsPerPixel() const override { return bpp_; }
    // Judged by the colour space alone: an RGB picture whose pixels all happen to be grey is not
    // reported as grey.
    bool isGrey() const override { return image_.colorSpace() == MagickCore::GRAYColorspace; }

    // bpp_ changes last, so a step that throws leaves the old depth in place.
    bool increaseBpp24() override {
        try {
            if (image_.matte()) image_.alphaChannel(MagickCore::RemoveAlphaChannel);
            image_.type(MagickCore::TrueColorType);
            bpp_ = 24;
            return true;
        } catch (const std::exception& e) {
            return failed(e);
        }
    }

    bool rotate(double degrees) override {
        try {
            // Rotation fills the uncovered corners with the background colour, so it is made
            // transparent first. bpp_ keeps its value.
            image_.backgroundColor(Magick::Color("none"));
            image_.rotate(degrees);
            return true;
        } catch (const std::exception& e) {
            return failed(e);
        }
    }

    bool resample(int w, int h) override {
        try {
            Magick::Geometry g(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
            // Makes the size exact instead of a box to fit within: 100 by 50 resized to 30 by 30
            // would otherwise come out as 30 by 15.
            g.aspect(true);
            image_.resize(g);
            // Scaling blends neighbouring pixels into greys, so a 1-bit picture has to be cut back
            // to black and white.
            if (bpp_ == 1) makeBilevel(image_);
            return true;
        } catch (const std::exception& e) {
            return failed(e);
        }
    }

    bool negative() override {
        try {
            image_.negate();
            return true;
        } catch (const std::exception& e) {
            return failed(e);
        }
    }

    bool encode(ImageFormat format, int quality, std::vector<unsigned char>& out) const override {
        try {
            Magick::Blob blob;
            // out is written only after the encoding has succeeded, so a failure leaves the
            // caller's buffer as it was.
            if (!encodeImage(image_, bpp_, format, quality, blob)) return false;
            copyOut(blob, out);
            return true;
        } catch (const std::exception& e) {
            return failed(e);
        }
    }

    // Passes a depth of 1 whatever bpp_ says, which makes encodeImage threshold the picture and
    // choose Group 4. The quality of -1 is not looked at for TIFF.
    bool encodeG4Tiff(std::vector<unsigned char>& out) const override {
        try {
            Magick::Image c = image_;
            c.quiet(true);
            // A strip as tall as the picture puts all the rows into a single strip. The setting is
            // made here because encodeImage's copy carries it along.
            c.defineValue("tiff", "rows-per-strip", std::to_string(c.rows()));
            Magick::Blob blob;
            if (!encodeImage(c, 1, ImageFormat::Tiff, -1, blob)) return false;
            copyOut(blob, out);
            return true;
        } catch (const std::exception& e) {
            return failed(e);
        }
    }

    // Grey pictures become PGM and the rest PPM, at 8 bits a sample. Neither format has an alpha
    // channel, so it is removed first.
    bool encodePnm(std::vector<unsigned char>& out) const override {
        try {
            Magick::Image c = image_;
            c.quiet(true);
            c.strip();
            if (c.matte()) c.alphaChannel(MagickCore::RemoveAlphaChannel);
            c.depth(8);
            c.magick(c.colorSpace() == MagickCore::GRAYColorspace ? "PGM" : "PPM");
            Magick::Blob blob;
            c.write(&blob);
            copyOut(blob, out);
            return true;
        } catch (const std::exception& e) {
            return failed(e);
        }
    }

    // map names the channels of a pixel in order, one byte each, and out must have room for w * h
    // * strlen(map) bytes: 10 by 2 pixels as "RGBA" take 80.
    bool exportPixels(int x, int y, int w, int h, const char* map, unsigned char* out) const override {
        try {
            Magick::Image c = image_;
            c.write(x, y, static_cast<std::size_t>(w), static_cast<std::size_t>(h), map, MagickCore::CharPixel,
                    out);
            // An image without an alpha channel is opaque, whatever the
            // decoder left in its opacity samples (a bilevel BMP's matte
            // colour).
            const std::size_t n = std::strlen(map);
            // Steps through out one pixel at a time from the alpha channel's place in the map:
            // with "BGRA", bytes 3, 7, 11 and so on become 255.
            if (!image_.matte())
                for (std::size_t k = 0; k < n; ++k)
                    if (map[k] == 'A' || map[k] == 'a')
                        for (std::size_t i = k, end = n * static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
                             i < end; i += n)
                            out[i] = 0xFF;
            return true;
        } catch (const std::exception& e) {
            return failed(e);
        }
    }

    bool setPixel(int x, int y, unsigned char red, unsigned char green, unsigned char blue) override {
        try {
            // ColorRGB takes fractions from 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2.
            const double unit = 1.0 / 255.0;
            image_.pixelColor(x, y, Magick::ColorRGB(red * unit, green * unit, blue * unit));
            return true;
        } catch (const std::exception& e) {
            return failed(e);
        }
    }

private:
    Magick::Image image_;
    // Steers the work as well as being reported: a value of 1 makes resample and the BMP and TIFF
    // encoding reduce the picture to black and white.
    int bpp_;  // as stored
};

// Makes the pictures and has no data members; the last failure's reason is kept in g_problem. Each
// picture it hands out is a MagickPicture, which tiffWithPage relies on when it casts.
class MagickBackend final : public Backend {
public:
    std::unique_ptr<Picture> decode(const void* data, std::size_t size, ImageFormat format,
                                    int frame) const override {
        const char* coder = coderName(format);
        // Cleared before the arguments are checked, so that a refused call does not show an
        // earlier call's reason.
        g_problem.clear();
        if (!coder || !data || size == 0 || frame < 0) return nullptr;
        initMagick();
        // The decoder's own list reading: it puts empty stand-ins before the
        // frame asked for, so the frame is picked by its scene number.
        MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
        MagickCore::ImageInfo* info = MagickCore::CloneImageInfo(nullptr);
        MagickCore::Image* list = nullptr;
        // Frees the three Magick objects on every way out. It holds references, not copies, so it
        // sees the list that is assigned only later.
        struct Release {
            MagickCore::ExceptionInfo*& ex;
            MagickCore::ImageInfo*& info;
            MagickCore::Image*& list;
            ~Release() {
                if (list) MagickCore::DestroyImageList(list);
                MagickCore::DestroyImageInfo(info);
                MagickCore::DestroyExceptionInfo(ex);
            }
        } release{ex, info, list};
        // The prefix, such as "PNG:", makes SetImageInfo settle on the named coder, so the
        // caller's format decides and not a guess from the data.
        std::snprintf(info->filename, sizeof info->filename, "%s:", coder);
        MagickCore::SetImageInfo(info, 0, ex);
        info->scene = static_cast<std::size_t>(frame);
        info->number_scenes = 1;
        list = MagickCore::BlobToImage(info, data, size, ex);
        // An error refuses the picture even when part of a list came back. Warnings rank below
        // ErrorException and pass.
        if (!list || ex->severity >= MagickCore::ErrorException) {
            g_problem = overLimit(ex->severity, ex->reason) ? limitProblem() : std::string();
            return nullptr;
        }
        MagickCore::Image* pick = nullptr;
        for (MagickCore::Image* p = list; p; p = p->next)
            if (p->scene == static_cast<std::size_t>(frame) && p->columns > 0 && p->rows > 0) pick = p;
        if (!pick) return nullptr;
        // The clone is detached from the list, so it outlives the list's release. Magick::Image
        // then takes ownership of it.
        MagickCore::Image* copy = MagickCore::CloneImage(pick, 0, 0, MagickCore::MagickTrue, ex);
        if (!copy) return nullptr;
        try {
            Magick::Image image(copy);
            image.quiet(true);
            const int bpp = storedBits(image, format, static_cast<const unsigned char*>(data), size);
            return std::make_unique<MagickPicture>(std::move(image), bpp);
        } catch (const std::exception& e) {
            failed(e);
            return nullptr;
        }
    }

    std::unique_ptr<Picture> create(int w, int h, int bits) const override {
        // Only 1 and 24 bits can be made: a 1-bit picture starts black, a 24-bit one white.
        if (w <= 0 || h <= 0 || (bits != 1 && bits != 24)) return nullptr;
        initMagick();
        try {
            Magick::Image image(Magick::Geometry(static_cast<std::size_t>(w), static_cast<std::size_t>(h)),
                                Magick::Color(bits == 1 ? "black" : "white"));
            image.quiet(true);
            if (bits == 1) {
                makeBilevel(image);
            } else {
                image.type(MagickCore::TrueColorType);
            }
            return std::make_unique<MagickPicture>(std::move(image), bits);
        } catch (const std::exception& e) {
            failed(e);
            return nullptr;
        }
    }

    // rows must hold w * h * 4 bytes without padding between rows; 10 by 2 pixels read 80. The
    // depth is then 32.
    std::unique_ptr<Picture> fromRgba(int w, int h, const unsigned char* rows) const override {
        if (w <= 0 || h <= 0 || !rows) return nullptr;
        initMagick();
        try {
            Magick::Image image;
            image.read(static_cast<std::size_t>(w), static_cast<std::size_t>(h), "RGBA", MagickCore::CharPixel,
                       rows);
            return std::make_unique<MagickPicture>(std::move(image), 32);
        } catch (const std::exception& e) {
            failed(e);
            return nullptr;
        }
    }

    std::string lastProblem() const override { return g_problem; }

    // Builds the whole file anew: the first count pages of existing are decoded in turn, and added
    // goes last. With a count of 0, existing is not read. A page that cannot be decoded ends the
    // call with false and out unchanged.
    bool tiffWithPage(const void* existing, std::size_t size, int count, const Picture& added,
                      std::vector<unsigned char>& out) const override {
        try {
            std::list<Magick::Image> pages;
            // Encodes a page by itself and reads it back, so the image in the list carries the
            // compression chosen for its depth: Group 4 for 1 bit, LZW otherwise.
            auto push = [&pages](const MagickPicture& page) {
                Magick::Blob one;
                if (!encodeImage(page.image(), page.bitsPerPixel(), ImageFormat::Tiff, -1, one)) return false;
                Magick::Image again;
                again.read(one, Magick::Geometry(), "TIFF");
                pages.push_back(again);
                return true;
            };
            for (int i = 0; i < count; ++i) {
                std::unique_ptr<Picture> page = decode(existing, size, ImageFormat::Tiff, i);
                if (!page || !push(static_cast<const MagickPicture&>(*page))) return false;
            }
            if (!push(static_cast<const MagickPicture&>(added))) return false;
            // Each page keeps the compression it was encoded with.
            for (Magick::Image& p : pages) p.magick("TIFF");
            Magick::Blob all;
            // The last argument joins the pages into one file.
            Magick::writeImages(pages.begin(), pages.end(), &all, true);
            if (all.length() == 0) return false;
            copyOut(all, out);
            return true;
        } catch (const std::exception& e) {
            return failed(e);
        }
    }
};

} // namespace

} // namespace platform::image_backend

// C linkage keeps the name plain, so that it can be looked up in the loaded module. The object is
// static and belongs to the module, so callers must not delete it; another revision gets null.
extern "C" __attribute__((visibility("default"))) const platform::image_backend::Backend*
pelorin_image_backend(int revision) {
    static const platform::image_backend::MagickBackend backend;
    return revision == platform::image_backend::kRevision ? &backend : nullptr;
}
