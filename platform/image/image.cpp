// The image layer: libtiff for the structure of TIFF files, and for the
// pixels the decoder module (backend.h), loaded on first use so that a run
// that never handles a picture never maps the decoder's libraries.
#include "platform/image/image.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/image/backend.h"
#include "platform/image/tiff_functions.h"
#include "platform/metafile/metafile.h"
#include "platform/module.h"

namespace platform {

namespace {

using image_backend::Backend;
using image_backend::Picture;

// Resolved once per process (the first caller loads, any other waits);
// nothing when the module cannot be used.
const Backend* backend() {
    // A null result is kept as well, so after a failed load every later picture operation fails
    // without another attempt.
    static const Backend* const loaded = programModuleTable<Backend>(
        image_backend::kModuleFile, image_backend::kEntryPoint, image_backend::kRevision,
        "pictures cannot be read or written");
    return loaded;
}

// ---- TIFF structure in memory through libtiff ------------------------------

struct MemoryTiff {
    // Borrowed, not copied: the buffer must outlive the TiffHandle that reads it.
    const unsigned char* data;
    toff_t size;
    toff_t pos = 0;
};

// Copies at most what is left: with 100 bytes and pos at 90, a request for 20 yields 10, and the
// next one yields 0. The test of pos against size comes first because memSeek may leave pos past
// the end, where the unsigned subtraction would wrap.
tsize_t memRead(thandle_t h, tdata_t buf, tsize_t n) {
    auto* m = static_cast<MemoryTiff*>(h);
    if (n <= 0 || m->pos >= m->size) return 0;
    toff_t count = std::min<toff_t>(static_cast<toff_t>(n), m->size - m->pos);
    std::memcpy(buf, m->data + m->pos, count);
    m->pos += count;
    return static_cast<tsize_t>(count);
}
// Reports nothing written, so the borrowed bytes stay unchanged.
tsize_t memWrite(thandle_t, tdata_t, tsize_t) { return 0; }
// toff_t is unsigned, so a negative offset arrives wrapped and the addition wraps it back: -8 from
// the end of 100 bytes gives 92. The position is not clamped; memRead deals with one beyond the
// end.
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemoryTiff*>(h);
    toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
    m->pos = base + off;
    return m->pos;
}
// Nothing to release, since the bytes belong to the caller.
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemoryTiff*>(h)->size; }
// Zero tells libtiff that there is no mapping, so it goes through memRead; the "m" in the open
// mode asks for the same.
int memMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memUnmap(thandle_t, tdata_t, toff_t) {}

// Opens a TIFF held in memory for as long as the object lives. tif stays null when libtiff cannot
// be used or cannot open the bytes, so users test it first. libtiff keeps the address of mem, so
// the object must stay where it was built.
struct TiffHandle {
    MemoryTiff mem;
    TIFF* tif = nullptr;
    TiffHandle(const void* data, std::size_t size) : mem{static_cast<const unsigned char*>(data), size} {
        if (tiffFunctions() == nullptr) return;
        // Null handlers keep libtiff from printing messages; failures show only in the results of
        // its calls. The setting holds for the whole process, not just for this handle.
        tiffLib().SetErrorHandler(nullptr);
        tiffLib().SetWarningHandler(nullptr);
        tif = tiffLib().ClientOpen("memory", "rm", &mem, memRead, memWrite, memSeek, memClose, memSize, memMap,
                                memUnmap);
    }
    ~TiffHandle() {
        if (tif) tiffLib().Close(tif);
    }
};

} // namespace

// Compares exactly, so the caller passes the extension in lower case and without its dot, as
// imageFormatOfFile does.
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

// substr shortens itself to the data there is, so a head shorter than a signature simply fails to
// match. The TIFF signatures contain a zero byte and therefore carry an explicit length, without
// which they would end early.
ImageFormat imageFormatFromContent(std::string_view h) {
    auto starts = [h](std::string_view sig) { return h.substr(0, sig.size()) == sig; };
    if (starts("\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
    if (starts("\xFF\xD8\xFF")) return ImageFormat::Jpeg;
    if (starts("GIF87a") || starts("GIF89a")) return ImageFormat::Gif;
    // Classic and big TIFF, in both byte orders.
    for (std::string_view tiff : {std::string_view("II*\0", 4), std::string_view("MM\0*", 4),
                                  std::string_view("II+\0", 4), std::string_view("MM\0+", 4)})
        if (starts(tiff)) return ImageFormat::Tiff;
    // Two letters could also begin a plain text, so a head under 18 bytes is not taken for a BMP.
    if (starts("BM") && h.size() >= 18) return ImageFormat::Bmp;
    return ImageFormat::None;
}

// Reads only the first 32 bytes. A file that cannot be opened leaves head empty, which matches no
// signature, so its extension still decides.
ImageFormat imageFormatOfFile(const std::string& path) {
    std::string head;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[32];
        head.assign(buf, std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
    }
    const ImageFormat byContent = imageFormatFromContent(head);
    if (byContent != ImageFormat::None) return byContent;
    const std::string ext = extension(path);
    return ext.empty() ? ImageFormat::None : imageFormatFromExtension(asciiLower(ext.substr(1)));
}

// Only TIFF pages are counted, from the directories and without decoding pixels. For other formats
// the first frame is decoded as a probe, so the result is 1 or 0, and an animated GIF counts as 1.
int imageFrameCount(const std::string& path, ImageFormat format) {
    std::string bytes;
    if (!readWholeFile(path, bytes)) return 0;
    if (format == ImageFormat::Tiff) {
        TiffHandle t(bytes.data(), bytes.size());
        if (!t.tif) return 0;
        return static_cast<int>(tiffLib().NumberOfDirectories(t.tif));
    }
    RasterImage probe;
    return probe.decode(bytes.data(), bytes.size(), format) ? 1 : 0;
}

std::string imageLimitProblem() {
    const Backend* b = backend();
    return b ? b->lastProblem() : std::string();
}

// Holds the module's picture. RasterImage uses the mere presence of an Impl as its sign of
// validity, so one is created only around a picture that was really made.
struct RasterImage::Impl {
    explicit Impl(std::unique_ptr<Picture> p) : picture(std::move(p)) {}
    std::unique_ptr<Picture> picture;  // never null
};

// Defaulted here and not in the header because unique_ptr needs the complete Impl to destroy it.
RasterImage::RasterImage() = default;
RasterImage::~RasterImage() = default;
RasterImage::RasterImage(RasterImage&&) noexcept = default;
RasterImage& RasterImage::operator=(RasterImage&&) noexcept = default;

namespace {

std::string_view bytesOf(const std::vector<unsigned char>& v) {
    return {reinterpret_cast<const char*>(v.data()), v.size()};
}

} // namespace

// The old image goes first, so every failure leaves the object empty. Metafiles are drawn to a
// bitmap by the player and enter through fromRgba; other formats go straight to the module. Both
// ways need the module in the end, since it holds the pixels.
bool RasterImage::decode(const void* data, std::size_t size, ImageFormat format, int frame) {
    impl_.reset();
    if (!data || size == 0 || frame < 0) return false;
    if (format == ImageFormat::Wmf) {
        // Metafiles of both kinds, drawn by the platform's player.
        metafile::Bitmap drawn;
        std::string problem;
        // A metafile has a single picture, so any frame but 0 fails before it is played.
        if (frame != 0 ||
            !metafile::play(std::string_view(static_cast<const char*>(data), size), drawn, problem))
            return false;
        return fromRgba(drawn.width, drawn.height, metafile::rgbaRows(drawn).data());
    }
    const Backend* b = backend();
    std::unique_ptr<Picture> picture = b ? b->decode(data, size, format, frame) : nullptr;
    if (picture) impl_ = std::make_unique<Impl>(std::move(picture));
    return valid();
}

// Resets here too, because a file that cannot be read returns before decode would do it.
bool RasterImage::load(const std::string& path, ImageFormat format, int frame) {
    impl_.reset();
    std::string bytes;
    if (!readWholeFile(path, bytes)) return false;
    return decode(bytes.data(), bytes.size(), format, frame);
}

bool RasterImage::create(int w, int h, int bits) {
    impl_.reset();
    if (w <= 0 || h <= 0 || (bits != 1 && bits != 24)) return false;
    const Backend* b = backend();
    std::unique_ptr<Picture> picture = b ? b->create(w, h, bits) : nullptr;
    if (picture) impl_ = std::make_unique<Impl>(std::move(picture));
    return valid();
}

// rows must hold width * height * 4 bytes; the length is not passed and so cannot be checked here.
bool RasterImage::fromRgba(int w, int h, const unsigned char* rows) {
    impl_.reset();
    if (w <= 0 || h <= 0 || !rows) return false;
    const Backend* b = backend();
    std::unique_ptr<Picture> picture = b ? b->fromRgba(w, h, rows) : nullptr;
    if (picture) impl_ = std::make_unique<Impl>(std::move(picture));
    return valid();
}

bool RasterImage::valid() const { return impl_ != nullptr; }
void RasterImage::clear() { impl_.reset(); }
int RasterImage::width() const { return impl_ ? impl_->picture->width() : 0; }
int RasterImage::height() const { return impl_ ? impl_->picture->height() : 0; }
int RasterImage::bitsPerPixel() const { return impl_ ? impl_->picture->bitsPerPixel() : 0; }

// Exports the alpha samples alone, one byte per pixel, and looks for one below 255. An empty image
// or a failed export also gives false, so false does not prove that the image is opaque.
bool RasterImage::hasTransparency() const {
    if (!impl_) return false;
    const std::size_t n = static_cast<std::size_t>(width()) * static_cast<std::size_t>(height());
    std::vector<unsigned char> alpha(n);
    if (n == 0 || !impl_->picture->exportPixels(0, 0, width(), height(), "A", alpha.data())) return false;
    return std::any_of(alpha.begin(), alpha.end(), [](unsigned char a) { return a != 0xFF; });
}

bool RasterImage::increaseBpp24() { return impl_ && impl_->picture->increaseBpp24(); }
bool RasterImage::rotate(double degrees) { return impl_ && impl_->picture->rotate(degrees); }
bool RasterImage::resample(int w, int h) { return impl_ && w > 0 && h > 0 && impl_->picture->resample(w, h); }
bool RasterImage::negative() { return impl_ && impl_->picture->negative(); }

// Encodes completely in memory before writing, so a failed or empty encoding leaves a file already
// at path untouched. The quality of -1 selects the encoder's default.
bool RasterImage::save(const std::string& path, ImageFormat format) const {
    if (!impl_ || path.empty()) return false;
    std::vector<unsigned char> bytes;
    return impl_->picture->encode(format, -1, bytes) && !bytes.empty() && writeFileAtomic(path, bytesOf(bytes));
}

// Clears out on failure as well, so a caller never sees a partial encoding.
bool RasterImage::encode(ImageFormat format, std::vector<unsigned char>& out, int quality) const {
    out.clear();
    if (!impl_) return false;
    if (impl_->picture->encode(format, quality, out) && !out.empty()) return true;
    out.clear();
    return false;
}

// Counts the pages through libtiff, then has the module build the whole new file in memory: three
// pages on disk give a file of four. With no existing bytes the count stays 0 and the file gets
// this page alone. Existing content that libtiff cannot open ends the call before anything is
// written.
bool RasterImage::appendTiffPage(const std::string& path) const {
    if (!impl_ || path.empty()) return false;
    std::string existing;
    int count = 0;
    if (readWholeFile(path, existing) && !existing.empty()) {
        TiffHandle t(existing.data(), existing.size());
        if (!t.tif) return false;
        count = static_cast<int>(tiffLib().NumberOfDirectories(t.tif));
    }
    std::vector<unsigned char> all;
    // backend() needs no null test here: impl_ is set, and its picture can only have come from a
    // loaded module.
    return backend()->tiffWithPage(existing.data(), existing.size(), count, *impl_->picture, all) &&
           !all.empty() && writeFileAtomic(path, bytesOf(all));
}

// Skips the header by finding three line feeds. For a colour image of 2 x 1 pixels, "P6", "2 1"
// and "255" with their line feeds take 3 + 4 + 4 = 11 bytes, and the 6 bytes after them are the
// samples. The search must stop at the third, since a sample may itself have the value of a line
// feed.
bool RasterImage::encodePnmSamples(std::vector<unsigned char>& out) const {
    out.clear();
    if (!impl_) return false;
    std::vector<unsigned char> pnm;
    if (!impl_->picture->encodePnm(pnm)) return false;
    const unsigned char* p = pnm.data();
    std::size_t n = pnm.size(), at = 0;
    for (int lines = 0; lines < 3; ++lines) {
        const void* lf = at < n ? std::memchr(p + at, '\n', n - at) : nullptr;
        if (!lf) return false;
        at = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p) + 1;
    }
    out.assign(p + at, p + n);
    return true;
}

// Lets the module write a complete TIFF, then takes the compressed strip out of it undecoded
// through libtiff. The strip count and the compression are checked because the caller receives
// bare data with nothing left in it to tell its layout.
bool RasterImage::encodeG4Strip(std::vector<unsigned char>& out) const {
    out.clear();
    if (!impl_) return false;
    std::vector<unsigned char> encoded;
    if (!impl_->picture->encodeG4Tiff(encoded) || encoded.empty()) return false;
    TiffHandle t(encoded.data(), encoded.size());
    if (!t.tif || tiffLib().NumberOfStrips(t.tif) != 1) return false;
    // GetField takes untyped arguments and stores 16 bits for this tag, so the variable must have
    // exactly this type.
    std::uint16_t compression = 0;
    tiffLib().GetField(t.tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_CCITTFAX4) return false;
    tmsize_t size = tiffLib().RawStripSize(t.tif, 0);
    if (size <= 0) return false;
    out.resize(static_cast<std::size_t>(size));
    tmsize_t got = tiffLib().ReadRawStrip(t.tif, 0, out.data(), size);
    if (got <= 0) {
        out.clear();
        return false;
    }
    // The buffer was sized by the strip's recorded length; it is cut to the bytes actually read.
    out.resize(static_cast<std::size_t>(got));
    return true;
}

// An empty result means no image or a failed export, never a partly filled buffer.
std::vector<unsigned char> RasterImage::rgbaRows() const {
    std::vector<unsigned char> rows;
    if (!impl_) return rows;
    const int w = width(), h = height();
    rows.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    if (!impl_->picture->exportPixels(0, 0, w, h, "RGBA", rows.data())) rows.clear();
    return rows;
}

// Decides the layout that rowStride and bottomUpRows share, so all three must agree. A grey image
// of 4 bits gives 8, while a coloured one of 4 or 8 bits, or any of 16, gives 24.
int RasterImage::rowBits() const {
    if (!impl_) return 0;
    const int bpp = impl_->picture->bitsPerPixel();
    if (bpp == 1) return 1;
    if (bpp <= 8 && impl_->picture->isGrey()) return 8;
    return bpp == 32 ? 32 : 24;
}

// Rounds the row up to whole 32-bit units: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 is 8
// units, so 32 bytes.
int RasterImage::rowStride() const {
    const std::size_t bits = static_cast<std::size_t>(rowBits()) * static_cast<std::size_t>(width());
    return static_cast<int>((bits + 31) / 32 * 4);
}

// Exports tight top-down rows first, then copies each to its mirrored place with padding. Images
// of 1 bit are exported as one grey byte per pixel and packed here.
std::vector<unsigned char> RasterImage::bottomUpRows() const {
    std::vector<unsigned char> rows;
    if (!impl_) return rows;
    const std::size_t w = static_cast<std::size_t>(width()), h = static_cast<std::size_t>(height());
    const int bits = rowBits();
    const std::size_t stride = static_cast<std::size_t>(rowStride());
    const char* map = bits == 32 ? "BGRA" : bits == 24 ? "BGR" : "I";
    const std::size_t bytes = bits == 32 ? 4 : bits == 24 ? 3 : 1;
    std::vector<unsigned char> top(w * h * bytes);
    if (!impl_->picture->exportPixels(0, 0, width(), height(), map, top.data())) return rows;
    // The zero fill matters twice: it sets the padding bytes, and the packing below only turns
    // bits on.
    rows.assign(stride * h, 0);
    for (std::size_t y = 0; y < h; ++y) {
        // With three rows, source row 0 goes to row 2 and source row 2 to row 0.
        unsigned char* dst = rows.data() + (h - 1 - y) * stride;
        const unsigned char* src = top.data() + y * w * bytes;
        if (bits == 1) {
            // The leftmost pixel takes the highest bit: x = 10 falls in byte 1 with the mask 0x80
            // >> 2, which is 0x20.
            for (std::size_t x = 0; x < w; ++x)
                if (src[x] >= 128) dst[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        } else {
            std::memcpy(dst, src, w * bytes);
        }
    }
    return rows;
}

// The module counts rows from the top, so y is mirrored: in an image 10 high, y = 0 reads row 9.
// On failure bgra is left as it was.
bool RasterImage::pixel(int x, int y, unsigned char bgra[4]) const {
    if (!impl_ || x < 0 || y < 0 || x >= width() || y >= height()) return false;
    unsigned char rgba[4];
    if (!impl_->picture->exportPixels(x, height() - 1 - y, 1, 1, "RGBA", rgba)) return false;
    // Red and blue change places, because the export delivers red first.
    bgra[0] = rgba[2];
    bgra[1] = rgba[1];
    bgra[2] = rgba[0];
    bgra[3] = rgba[3];
    return true;
}

// Mirrors y just as pixel() does, so both address the same pixel with the same coordinates.
bool RasterImage::setPixel(int x, int y, unsigned char red, unsigned char green, unsigned char blue) {
    if (!impl_ || x < 0 || y < 0 || x >= width() || y >= height()) return false;
    return impl_->picture->setPixel(x, height() - 1 - y, red, green, blue);
}

} // namespace platform
