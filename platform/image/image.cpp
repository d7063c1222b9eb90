// The image layer over Magick++ (and libtiff for reading TIFF structure).
#include "platform/image/image.h"

#include <Magick++.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>

#include "platform/files.h"

namespace platform {

namespace {

// Magick's limits: a hostile header cannot make it allocate or spill
// without bound.
void initMagick() {
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        Magick::ResourceLimits::memory(512ull << 20);
        Magick::ResourceLimits::map(1024ull << 20);
        Magick::ResourceLimits::disk(2048ull << 20);
        Magick::ResourceLimits::area(256ull << 20);
        Magick::ResourceLimits::width(65535);
        Magick::ResourceLimits::height(65535);
        Magick::ResourceLimits::listLength(4096);
        Magick::ResourceLimits::thread(1);
    });
}

// Black and white in two palette entries.  (The decoder's own bilevel type
// normalises and quantises with dithering, which takes seconds.)
void makeBilevel(Magick::Image& im) {
    im.colorSpace(MagickCore::GRAYColorspace);
    im.threshold(65535.0 / 2.0);  // the quantum range of 16-bit samples
    im.quantizeColorSpace(MagickCore::GRAYColorspace);
    im.quantizeColors(2);
    im.quantizeDither(false);
    im.quantize();
}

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

// ---- TIFF structure in memory through libtiff ------------------------------

struct MemoryTiff {
    const unsigned char* data;
    toff_t size;
    toff_t pos = 0;
};

tsize_t memRead(thandle_t h, tdata_t buf, tsize_t n) {
    auto* m = static_cast<MemoryTiff*>(h);
    if (n <= 0 || m->pos >= m->size) return 0;
    toff_t count = std::min<toff_t>(static_cast<toff_t>(n), m->size - m->pos);
    std::memcpy(buf, m->data + m->pos, count);
    m->pos += count;
    return static_cast<tsize_t>(count);
}
tsize_t memWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemoryTiff*>(h);
    toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
    m->pos = base + off;
    return m->pos;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemoryTiff*>(h)->size; }
int memMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memUnmap(thandle_t, tdata_t, toff_t) {}

struct TiffHandle {
    MemoryTiff mem;
    TIFF* tif = nullptr;
    TiffHandle(const void* data, std::size_t size) : mem{static_cast<const unsigned char*>(data), size} {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        tif = TIFFClientOpen("memory", "rm", &mem, memRead, memWrite, memSeek, memClose, memSize, memMap,
                             memUnmap);
    }
    ~TiffHandle() {
        if (tif) TIFFClose(tif);
    }
};

bool writeOut(const std::string& path, const Magick::Blob& blob) {
    return writeFileAtomic(path, std::string_view(static_cast<const char*>(blob.data()), blob.length()));
}

} // namespace

ImageFormat imageFormatFromExtension(std::string_view e) {
    struct Row {
        const char* ext;
        ImageFormat format;
    };
    static const Row rows[] = {
        {"bmp", ImageFormat::Bmp},  {"jpg", ImageFormat::Jpeg}, {"jpeg", ImageFormat::Jpeg},
        {"gif", ImageFormat::Gif},  {"png", ImageFormat::Png},  {"ico", ImageFormat::Ico},
        {"tiff", ImageFormat::Tiff}, {"tif", ImageFormat::Tiff}, {"tga", ImageFormat::Tga},
        {"pcx", ImageFormat::Pcx},  {"wbmp", ImageFormat::Wbmp}, {"wmf", ImageFormat::Wmf},
        {"emf", ImageFormat::Wmf},  {"jp2", ImageFormat::Jp2},  {"j2k", ImageFormat::Jp2},
        {"jpc", ImageFormat::Jpc},  {"j2c", ImageFormat::Jpc},  {"pgx", ImageFormat::Pgx},
        {"ras", ImageFormat::Ras},  {"pnm", ImageFormat::Pnm},  {"pgm", ImageFormat::Pnm},
        {"ppm", ImageFormat::Pnm},
    };
    for (const Row& r : rows)
        if (e == r.ext) return r.format;
    return ImageFormat::None;
}

int imageFrameCount(const std::string& path, ImageFormat format) {
    std::string bytes;
    if (!readWholeFile(path, bytes)) return 0;
    if (format == ImageFormat::Tiff) {
        TiffHandle t(bytes.data(), bytes.size());
        if (!t.tif) return 0;
        return static_cast<int>(TIFFNumberOfDirectories(t.tif));
    }
    RasterImage probe;
    return probe.decode(bytes.data(), bytes.size(), format) ? 1 : 0;
}

struct RasterImage::Impl {
    Magick::Image image;
    int bpp = 0;  // as stored
};

RasterImage::RasterImage() = default;
RasterImage::~RasterImage() = default;
RasterImage::RasterImage(RasterImage&&) noexcept = default;
RasterImage& RasterImage::operator=(RasterImage&&) noexcept = default;

namespace {

// Bits per pixel of a decoded image as its file stored it.
int storedBits(const Magick::Image& im, ImageFormat format, const unsigned char* d, std::size_t n) {
    if (format == ImageFormat::Bmp && n >= 30) {
        std::uint32_t header = d[14] | d[15] << 8 | d[16] << 16 | static_cast<std::uint32_t>(d[17]) << 24;
        std::size_t at = header == 12 ? 24 : 28;
        int bits = d[at] | d[at + 1] << 8;
        if (bits > 0) return bits;
    }
    if (im.classType() == MagickCore::PseudoClass) {
        std::size_t colours = im.colorMapSize();
        return colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
    }
    if (im.colorSpace() == MagickCore::GRAYColorspace) return im.depth() == 1 ? 1 : 8;
    return im.matte() ? 32 : 24;
}

} // namespace

bool RasterImage::decode(const void* data, std::size_t size, ImageFormat format, int frame) {
    impl_.reset();
    const char* coder = coderName(format);
    if (!coder || !data || size == 0 || frame < 0) return false;
    initMagick();
    // The decoder's own list reading: it puts empty stand-ins before the
    // frame asked for, so the frame is picked by its scene number.
    MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
    MagickCore::ImageInfo* info = MagickCore::CloneImageInfo(nullptr);
    MagickCore::Image* list = nullptr;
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
    std::snprintf(info->filename, sizeof info->filename, "%s:", coder);
    MagickCore::SetImageInfo(info, 0, ex);
    info->scene = static_cast<std::size_t>(frame);
    info->number_scenes = 1;
    list = MagickCore::BlobToImage(info, data, size, ex);
    if (!list || ex->severity >= MagickCore::ErrorException) return false;
    MagickCore::Image* pick = nullptr;
    for (MagickCore::Image* p = list; p; p = p->next)
        if (p->scene == static_cast<std::size_t>(frame) && p->columns > 0 && p->rows > 0) pick = p;
    if (!pick) return false;
    MagickCore::Image* copy = MagickCore::CloneImage(pick, 0, 0, MagickCore::MagickTrue, ex);
    if (!copy) return false;
    try {
        auto impl = std::make_unique<Impl>();
        impl->image = Magick::Image(copy);
        impl->image.quiet(true);
        impl->bpp = storedBits(impl->image, format, static_cast<const unsigned char*>(data), size);
        impl_ = std::move(impl);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool RasterImage::load(const std::string& path, ImageFormat format, int frame) {
    impl_.reset();
    std::string bytes;
    if (!readWholeFile(path, bytes)) return false;
    return decode(bytes.data(), bytes.size(), format, frame);
}

bool RasterImage::create(int w, int h, int bits) {
    impl_.reset();
    if (w <= 0 || h <= 0 || (bits != 1 && bits != 24)) return false;
    initMagick();
    try {
        auto impl = std::make_unique<Impl>();
        impl->image = Magick::Image(Magick::Geometry(static_cast<std::size_t>(w), static_cast<std::size_t>(h)),
                                    Magick::Color(bits == 1 ? "black" : "white"));
        impl->image.quiet(true);
        if (bits == 1) {
            makeBilevel(impl->image);
        } else {
            impl->image.type(MagickCore::TrueColorType);
        }
        impl->bpp = bits;
        impl_ = std::move(impl);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool RasterImage::fromRgba(int w, int h, const unsigned char* rows) {
    impl_.reset();
    if (w <= 0 || h <= 0 || !rows) return false;
    initMagick();
    try {
        auto impl = std::make_unique<Impl>();
        impl->image.read(static_cast<std::size_t>(w), static_cast<std::size_t>(h), "RGBA",
                         MagickCore::CharPixel, rows);
        impl->bpp = 32;
        impl_ = std::move(impl);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool RasterImage::valid() const { return impl_ != nullptr; }
void RasterImage::clear() { impl_.reset(); }
int RasterImage::width() const { return impl_ ? static_cast<int>(impl_->image.columns()) : 0; }
int RasterImage::height() const { return impl_ ? static_cast<int>(impl_->image.rows()) : 0; }
int RasterImage::bitsPerPixel() const { return impl_ ? impl_->bpp : 0; }

bool RasterImage::increaseBpp24() {
    if (!impl_) return false;
    try {
        if (impl_->image.matte()) impl_->image.alphaChannel(MagickCore::RemoveAlphaChannel);
        impl_->image.type(MagickCore::TrueColorType);
        impl_->bpp = 24;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool RasterImage::rotate(double degrees) {
    if (!impl_) return false;
    try {
        impl_->image.backgroundColor(Magick::Color("none"));
        impl_->image.rotate(degrees);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool RasterImage::resample(int w, int h) {
    if (!impl_ || w <= 0 || h <= 0) return false;
    try {
        Magick::Geometry g(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
        g.aspect(true);
        impl_->image.resize(g);
        if (impl_->bpp == 1) makeBilevel(impl_->image);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool RasterImage::negative() {
    if (!impl_) return false;
    try {
        impl_->image.negate();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// A copy prepared for one encoder.
bool encodeImage(const Magick::Image& source, int bpp, ImageFormat format, int quality, Magick::Blob& blob) {
    const char* coder = coderName(format);
    if (!coder) return false;
    Magick::Image c = source;
    c.quiet(true);
    c.strip();
    if (format == ImageFormat::Jpeg) {
        if (c.matte()) c.alphaChannel(MagickCore::RemoveAlphaChannel);
        c.type(MagickCore::TrueColorType);
        c.depth(8);
        c.quality(static_cast<std::size_t>(quality >= 1 && quality <= 100 ? quality : kDefaultJpegQuality));
    } else if (format == ImageFormat::Jp2 || format == ImageFormat::Jpc) {
        if (quality >= 1 && quality <= 100) c.quality(static_cast<std::size_t>(quality));
    } else if (format == ImageFormat::Tiff) {
        if (bpp == 1) {
            makeBilevel(c);
            c.compressType(MagickCore::Group4Compression);
        } else {
            c.compressType(MagickCore::LZWCompression);
        }
    } else if (format == ImageFormat::Bmp && bpp == 1) {
        makeBilevel(c);
    }
    c.magick(coder);
    c.write(&blob);
    return blob.length() > 0;
}

} // namespace

bool RasterImage::save(const std::string& path, ImageFormat format) const {
    if (!impl_ || path.empty()) return false;
    try {
        Magick::Blob blob;
        return encodeImage(impl_->image, impl_->bpp, format, -1, blob) && writeOut(path, blob);
    } catch (const std::exception&) {
        return false;
    }
}

bool RasterImage::encode(ImageFormat format, std::vector<unsigned char>& out, int quality) const {
    out.clear();
    if (!impl_) return false;
    try {
        Magick::Blob blob;
        if (!encodeImage(impl_->image, impl_->bpp, format, quality, blob)) return false;
        const auto* p = static_cast<const unsigned char*>(blob.data());
        out.assign(p, p + blob.length());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool RasterImage::appendTiffPage(const std::string& path) const {
    if (!impl_ || path.empty()) return false;
    try {
        std::list<Magick::Image> pages;
        std::string existing;
        if (readWholeFile(path, existing) && !existing.empty()) {
            int count = 0;
            {
                TiffHandle t(existing.data(), existing.size());
                if (!t.tif) return false;
                count = static_cast<int>(TIFFNumberOfDirectories(t.tif));
            }
            for (int i = 0; i < count; ++i) {
                RasterImage page;
                if (!page.decode(existing.data(), existing.size(), ImageFormat::Tiff, i)) return false;
                Magick::Blob one;
                if (!encodeImage(page.impl_->image, page.impl_->bpp, ImageFormat::Tiff, -1, one)) return false;
                Magick::Image again;
                again.read(one, Magick::Geometry(), "TIFF");
                pages.push_back(again);
            }
        }
        Magick::Blob one;
        if (!encodeImage(impl_->image, impl_->bpp, ImageFormat::Tiff, -1, one)) return false;
        Magick::Image added;
        added.read(one, Magick::Geometry(), "TIFF");
        pages.push_back(added);
        // Each page keeps the compression it was encoded with.
        for (Magick::Image& p : pages) p.magick("TIFF");
        Magick::Blob all;
        Magick::writeImages(pages.begin(), pages.end(), &all, true);
        return all.length() > 0 && writeOut(path, all);
    } catch (const std::exception&) {
        return false;
    }
}

bool RasterImage::encodePnmSamples(std::vector<unsigned char>& out) const {
    out.clear();
    if (!impl_) return false;
    try {
        Magick::Image c = impl_->image;
        c.quiet(true);
        c.strip();
        if (c.matte()) c.alphaChannel(MagickCore::RemoveAlphaChannel);
        c.depth(8);
        const bool grey = c.colorSpace() == MagickCore::GRAYColorspace;
        c.magick(grey ? "PGM" : "PPM");
        Magick::Blob blob;
        c.write(&blob);
        const auto* p = static_cast<const unsigned char*>(blob.data());
        std::size_t n = blob.length(), at = 0;
        for (int lines = 0; lines < 3; ++lines) {
            const void* lf = at < n ? std::memchr(p + at, '\n', n - at) : nullptr;
            if (!lf) return false;
            at = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p) + 1;
        }
        out.assign(p + at, p + n);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool RasterImage::encodeG4Strip(std::vector<unsigned char>& out) const {
    out.clear();
    if (!impl_) return false;
    try {
        Magick::Image c = impl_->image;
        c.quiet(true);
        c.defineValue("tiff", "rows-per-strip", std::to_string(c.rows()));
        Magick::Blob blob;
        if (!encodeImage(c, 1, ImageFormat::Tiff, -1, blob)) return false;
        TiffHandle t(blob.data(), blob.length());
        if (!t.tif || TIFFNumberOfStrips(t.tif) != 1) return false;
        std::uint16_t compression = 0;
        TIFFGetField(t.tif, TIFFTAG_COMPRESSION, &compression);
        if (compression != COMPRESSION_CCITTFAX4) return false;
        tmsize_t size = TIFFRawStripSize(t.tif, 0);
        if (size <= 0) return false;
        out.resize(static_cast<std::size_t>(size));
        tmsize_t got = TIFFReadRawStrip(t.tif, 0, out.data(), size);
        if (got <= 0) {
            out.clear();
            return false;
        }
        out.resize(static_cast<std::size_t>(got));
        return true;
    } catch (const std::exception&) {
        out.clear();
        return false;
    }
}

std::vector<unsigned char> RasterImage::rgbaRows() const {
    std::vector<unsigned char> rows;
    if (!impl_) return rows;
    try {
        const std::size_t w = impl_->image.columns(), h = impl_->image.rows();
        rows.resize(w * h * 4);
        Magick::Image c = impl_->image;
        c.write(0, 0, w, h, "RGBA", MagickCore::CharPixel, rows.data());
    } catch (const std::exception&) {
        rows.clear();
    }
    return rows;
}

int RasterImage::rowBits() const {
    if (!impl_) return 0;
    if (impl_->bpp == 1) return 1;
    if (impl_->bpp <= 8 && impl_->image.colorSpace() == MagickCore::GRAYColorspace) return 8;
    return impl_->bpp == 32 ? 32 : 24;
}

int RasterImage::rowStride() const {
    const std::size_t bits = static_cast<std::size_t>(rowBits()) * static_cast<std::size_t>(width());
    return static_cast<int>((bits + 31) / 32 * 4);
}

std::vector<unsigned char> RasterImage::bottomUpRows() const {
    std::vector<unsigned char> rows;
    if (!impl_) return rows;
    try {
        const std::size_t w = impl_->image.columns(), h = impl_->image.rows();
        const int bits = rowBits();
        const std::size_t stride = static_cast<std::size_t>(rowStride());
        const char* map = bits == 32 ? "BGRA" : bits == 24 ? "BGR" : "I";
        const std::size_t bytes = bits == 32 ? 4 : bits == 24 ? 3 : 1;
        std::vector<unsigned char> top(w * h * bytes);
        Magick::Image c = impl_->image;
        c.write(0, 0, w, h, map, MagickCore::CharPixel, top.data());
        rows.assign(stride * h, 0);
        for (std::size_t y = 0; y < h; ++y) {
            unsigned char* dst = rows.data() + (h - 1 - y) * stride;
            const unsigned char* src = top.data() + y * w * bytes;
            if (bits == 1) {
                for (std::size_t x = 0; x < w; ++x)
                    if (src[x] >= 128) dst[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            } else {
                std::memcpy(dst, src, w * bytes);
            }
        }
    } catch (const std::exception&) {
        rows.clear();
    }
    return rows;
}

bool RasterImage::pixel(int x, int y, unsigned char bgra[4]) const {
    if (!impl_ || x < 0 || y < 0 || x >= width() || y >= height()) return false;
    try {
        unsigned char rgba[4];
        Magick::Image c = impl_->image;
        c.write(x, height() - 1 - y, 1, 1, "RGBA", MagickCore::CharPixel, rgba);
        bgra[0] = rgba[2];
        bgra[1] = rgba[1];
        bgra[2] = rgba[0];
        bgra[3] = rgba[3];
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool RasterImage::setPixel(int x, int y, unsigned char red, unsigned char green, unsigned char blue) {
    if (!impl_ || x < 0 || y < 0 || x >= width() || y >= height()) return false;
    try {
        const double unit = 1.0 / 255.0;
        impl_->image.pixelColor(x, height() - 1 - y, Magick::ColorRGB(red * unit, green * unit, blue * unit));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace platform
