// TIFF reader: one page of a TIFF file becomes one image XObject per strip
// when PDF has a filter for its compression (CCITT fax, LZW, Flate,
// run-length), the strips copied unchanged; otherwise the page is decoded
// through libtiff into one XObject of 8-bit samples.
#include <tiffio.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "pdf/resources/zent_image.h"
#include "pdf/zent_internal.h"
#include "platform/image/tiff_functions.h"

using platform::tiffLib;

namespace {

// Decoded pixels are held whole, 4 bytes each; beyond this the page is
// refused.
constexpr std::uint64_t kMaxDecodedBytes = 1ull << 30;
constexpr tmsize_t kMaxSingleAlloc = 256 << 20;

int silence(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffState {
    TIFF* tif = nullptr;
    bool copied = false;
    std::uint32_t strip = 0;        // the strip the next fill reads (copied data)
    std::uint32_t stripCount = 0;
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    std::vector<unsigned char> stripBuffer;
    // Decoded data: rows top-down, `rowBytes` apart.
    std::vector<unsigned char> pixels;
    std::size_t rowBytes = 0;
    int components = 0;
    bool cmyk = false;
    std::uint32_t row = 0, height = 0, width = 0;
    std::vector<unsigned char> outRow;
    std::vector<unsigned char> palette;
    ~TiffState() {
        if (tif) tiffLib().Close(tif);
    }
};

void stripBegin(ZentContext* ctx, ZentDataSource* source) {
    (void)ctx;
    auto* st = static_cast<TiffState*>(source->owner);
    source->next = nullptr;
    source->available = 0;
    if (st->copied) {
        if (st->stripCount == 1) st->strip = 0;
    } else {
        st->row = 0;
        st->outRow.resize(static_cast<std::size_t>(st->components) * st->width);
    }
}

int stripFill(ZentContext* ctx, ZentDataSource* source) {
    (void)ctx;
    auto* st = static_cast<TiffState*>(source->owner);
    if (st->copied) {
        if (st->strip >= st->stripCount) return 0;
        const tmsize_t size = tiffLib().RawStripSize(st->tif, st->strip);
        if (size <= 0) return 0;
        if (st->stripBuffer.size() < static_cast<std::size_t>(size)) st->stripBuffer.resize(static_cast<std::size_t>(size));
        const tmsize_t got = tiffLib().ReadRawStrip(st->tif, st->strip, st->stripBuffer.data(), size);
        if (got <= 0) return 0;
        if (st->fillOrder == FILLORDER_LSB2MSB) tiffLib().ReverseBits(st->stripBuffer.data(), got);
        source->next = st->stripBuffer.data();
        source->available = static_cast<std::size_t>(got);
        // Each XObject takes exactly one strip.
        st->strip = st->stripCount > 1 ? st->stripCount : st->strip + 1;
        return 1;
    }
    if (st->row >= st->height) return 0;
    const unsigned char* src = st->pixels.data() + static_cast<std::size_t>(st->row) * st->rowBytes;
    if (st->cmyk) {
        source->next = src;
        source->available = static_cast<std::size_t>(st->width) * 4;
    } else {
        unsigned char* out = st->outRow.data();
        for (std::uint32_t x = 0; x < st->width; ++x)
            for (int c = 0; c < st->components; ++c) *out++ = src[x * 4 + static_cast<std::uint32_t>(c)];
        source->next = st->outRow.data();
        source->available = st->outRow.size();
    }
    ++st->row;
    return 1;
}

void stripEnd(ZentContext* ctx, ZentDataSource* source) {
    (void)ctx;
    auto* st = static_cast<TiffState*>(source->owner);
    st->stripBuffer = {};
    st->outRow = {};
}

void setSource(ZentImageSlot& s, TiffState& st) {
    s.source = ZentDataSource{};
    s.source.beginProc = stripBegin;
    s.source.fillProc = stripFill;
    s.source.endProc = stripEnd;
    s.source.owner = &st;
}

// The strips of a copied page lie inside the file and cover its rows.
bool stripsSound(TIFF* tif, const char* path, std::uint32_t count, std::uint32_t rowsPerStrip, std::uint32_t height) {
    struct stat sb;
    if (::stat(path, &sb) != 0) return false;
    const std::uint64_t fileSize = static_cast<std::uint64_t>(sb.st_size);
    const std::uint64_t needed = (static_cast<std::uint64_t>(height) + rowsPerStrip - 1) / rowsPerStrip;
    if (count < needed) return false;
    std::uint64_t* offsets = nullptr;
    std::uint64_t* sizes = nullptr;
    if (!tiffLib().GetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) ||
        !tiffLib().GetField(tif, TIFFTAG_STRIPBYTECOUNTS, &sizes) || !offsets || !sizes)
        return false;
    for (std::uint64_t i = 0; i < needed; ++i)
        if (sizes[i] == 0 || offsets[i] > fileSize || sizes[i] > fileSize - offsets[i]) return false;
    return true;
}

// 16 when any of the first count colour map entries is 256 or more.
int colormapBits(int count, const std::uint16_t* r, const std::uint16_t* g, const std::uint16_t* b) {
    for (int i = 0; i < count; ++i)
        if (r[i] >= 256 || g[i] >= 256 || b[i] >= 256) return 16;
    return 8;
}

} // namespace

int zentReadTiff(ZentContext* ctx, int slot, const char* path, const char* option, int value) {
    if (!zentValid(ctx) || slot < 0 || slot >= static_cast<int>(ctx->imageSlots.size())) return -1;
    ZentImageSlot& s = ctx->imageSlots[static_cast<std::size_t>(slot)];
    if (platform::tiffFunctions() == nullptr) return -1;
    TiffState st;
    TIFFOpenOptions* opts = tiffLib().OpenOptionsAlloc();
    if (!opts) return -1;
    tiffLib().OpenOptionsSetErrorHandlerExtR(opts, silence, nullptr);
    tiffLib().OpenOptionsSetWarningHandlerExtR(opts, silence, nullptr);
    tiffLib().OpenOptionsSetMaxSingleMemAlloc(opts, kMaxSingleAlloc);
    st.tif = tiffLib().OpenExt(path, "rm", opts);
    tiffLib().OpenOptionsFree(opts);
    if (!st.tif) return -1;
    TIFF* tif = st.tif;
    if (option && std::strcmp(option, "page") == 0) {
        if (value < 1 || !tiffLib().SetDirectory(tif, static_cast<tdir_t>(value - 1))) return -1;
    }
    std::uint16_t photometric = 255;
    tiffLib().GetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    if (photometric == PHOTOMETRIC_MASK || photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_CIELAB)
        return -1;
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, spp = 1, compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG;
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    tiffLib().GetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    tiffLib().GetField(tif, TIFFTAG_IMAGELENGTH, &height);
    tiffLib().GetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    tiffLib().GetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    tiffLib().GetField(tif, TIFFTAG_COMPRESSION, &compression);
    tiffLib().GetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    tiffLib().GetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return -1;
    s.width = static_cast<float>(width);
    s.height = static_cast<float>(height);
    s.bitsPerComponent = bits;
    s.components = spp;
    s.stripCount = 1;
    if (const int r = zentCheckImageSize(width, height)) return r;

    float xres = 0, yres = 0;
    if (tiffLib().GetField(tif, TIFFTAG_XRESOLUTION, &xres) && tiffLib().GetField(tif, TIFFTAG_YRESOLUTION, &yres) &&
        xres > 0 && yres > 0) {
        std::uint16_t unit = RESUNIT_INCH;
        tiffLib().GetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        if (unit == RESUNIT_INCH) {
            s.resolutionX = xres, s.resolutionY = yres;
        } else if (unit == RESUNIT_CENTIMETER) {
            s.resolutionX = xres * 2.54f, s.resolutionY = yres * 2.54f;
        } else if (unit == RESUNIT_NONE) {
            s.resolutionX = -xres, s.resolutionY = -yres;
        }
    }

    const bool tiled = tiffLib().IsTiled(tif) != 0;
    const bool separate = planar == PLANARCONFIG_SEPARATE && spp > 1;
    const bool extraSamples = extraCount != 0;
    const bool minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
    auto predictorOk = [&]() {
        std::uint16_t predictor = 1;
        if (tiffLib().GetField(tif, TIFFTAG_PREDICTOR, &predictor) && predictor != 1 && predictor != 2) return false;
        s.predictor = predictor;
        return true;
    };
    std::string parms;
    bool copy = false;
    switch (compression) {
    case COMPRESSION_NONE:
        if (!tiled && !separate && extraSamples) return -1;
        break;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        if (tiled) break;
        copy = true;
        s.filter = 3;
        if (compression == COMPRESSION_CCITTFAX3) {
            std::uint32_t options = 0;
            tiffLib().GetField(tif, TIFFTAG_GROUP3OPTIONS, &options);
            if (options & 1) parms = "/K 1";
        } else if (compression == COMPRESSION_CCITTFAX4) {
            parms = "/K -1";
        } else {
            parms = "/EndOfBlock false/EncodedByteAlign true";
        }
        // With /BlackIs1 true the filter gives back the bits as the file
        // holds them: right for grey images whose 0 is black, and for
        // palette images, whose bits are indexes.
        if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_PALETTE) parms += "/BlackIs1 true";
        break;
    case COMPRESSION_LZW:
        if (!predictorOk() || tiled || separate || extraSamples) return -1;
        copy = true;
        s.filter = 1;
        break;
    case COMPRESSION_OJPEG:
        break;
    case COMPRESSION_JPEG:
        return -1;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        if (extraSamples || separate || tiled || !predictorOk()) return -1;
        copy = true;
        s.filter = 5;
        break;
    case COMPRESSION_PACKBITS:
        if (extraSamples || separate || tiled) break;
        copy = true;
        s.filter = 2;
        break;
    default:
        break;
    }
    if (copy) {
        s.passThrough = 1;
        if (s.filter == 3) {
            s.bitsPerComponent = 1;
            s.decodeParms = parms;
        } else if (minIsWhite) {
            s.invert = 1;
        }
    } else {
        s.bitsPerComponent = 8;
        s.filter = 0;
        s.predictor = 1;
        std::uint16_t *r, *g, *b;
        if (spp == 1 && tiffLib().GetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) s.components = 3;
    }
    st.cmyk = false;
    switch (s.components) {
    case 1: s.colorSpace = 0; break;
    case 3: s.colorSpace = 1; break;
    case 4:
        if (photometric == PHOTOMETRIC_SEPARATED) {
            std::uint16_t inkset = INKSET_CMYK;
            tiffLib().GetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
            if (inkset != INKSET_CMYK) return -1;
            s.colorSpace = 2;
            st.cmyk = !copy;
        } else {
            // Four samples of another kind are decoded to RGB.
            s.components = 3;
            s.colorSpace = 1;
            copy = false;
            s.passThrough = 0;
            s.invert = 0;
            s.bitsPerComponent = 8;
            s.filter = 0;
            s.predictor = 1;
            s.decodeParms.reset();
        }
        break;
    default:
        return -1;
    }
    setSource(s, st);

    if (copy) {
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (photometric == PHOTOMETRIC_PALETTE) {
            if (!tiffLib().GetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) return -1;
            const int count = 1 << bits;
            const bool wide = colormapBits(count, r, g, b) == 16;
            st.palette.assign(768, 0);
            for (int i = 0; i < count; ++i) {
                const std::uint16_t v[3] = {r[i], g[i], b[i]};
                for (int c = 0; c < 3; ++c)
                    st.palette[static_cast<std::size_t>(i) * 3 + static_cast<std::size_t>(c)] =
                        static_cast<unsigned char>(wide ? v[c] * 255u / 65535u : v[c] & 0xFF);
            }
            s.colorSpace = 6;
            s.components = 1;
            s.paletteSize = count;
            s.palette = st.palette.data();
        }
        std::uint32_t count = tiffLib().NumberOfStrips(tif);
        if (count > height) count = height;
        std::uint32_t rowsPerStrip = height;
        if (!tiffLib().GetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) || rowsPerStrip == 0xFFFFFFFFu ||
            rowsPerStrip == 0 || rowsPerStrip > height)
            rowsPerStrip = height;
        // Damaged strips are found before anything is written.
        if (count == 0 || !stripsSound(tif, path, count, rowsPerStrip, height)) return -1;
        count = static_cast<std::uint32_t>((static_cast<std::uint64_t>(height) + rowsPerStrip - 1) / rowsPerStrip);
        tiffLib().GetFieldDefaulted(tif, TIFFTAG_FILLORDER, &st.fillOrder);
        st.copied = true;
        st.stripCount = count;
        s.stripCount = static_cast<int>(count);
        s.rowsPerStrip = static_cast<int>(rowsPerStrip);
        s.inUse = 1;
        s.path = std::string(path);
        int first = -1;
        std::uint32_t written = 0;
        for (std::uint32_t k = 0; written < height; ++k) {
            const std::uint32_t rows = std::min(rowsPerStrip, height - written);
            s.height = static_cast<float>(rows);
            st.strip = k;
            zentWriteImage(ctx, slot, k == 0 ? 1 : 0);
            if (k == 0) {
                first = s.xobject;
                setSource(s, st);
            }
            written += rows;
        }
        s.palette = nullptr;
        s.height = static_cast<float>(height);
        s.xobject = first;
        return slot;
    }

    // Decoded data.
    st.width = width;
    st.height = height;
    st.components = s.components;
    if (st.cmyk) {
        // Rows of four 8-bit samples: other layouts would not fit the rows.
        if (bits != 8 || planar != PLANARCONFIG_CONTIG ||
            tiffLib().ScanlineSize(tif) != static_cast<tmsize_t>(width) * 4)
            return -1;
    }
    const std::uint64_t total = static_cast<std::uint64_t>(width) * height * 4;
    if (total > kMaxDecodedBytes) return -1;
    st.pixels.resize(static_cast<std::size_t>(total));
    st.rowBytes = static_cast<std::size_t>(width) * 4;
    if (st.cmyk) {
        for (std::uint32_t y = 0; y < height; ++y)
            if (tiffLib().ReadScanline(tif, st.pixels.data() + y * st.rowBytes, y, 0) < 0) return -1;
    } else {
        if (!tiffLib().ReadRGBAImageOriented(tif, width, height, reinterpret_cast<std::uint32_t*>(st.pixels.data()),
                                             ORIENTATION_TOPLEFT, 1))
            return -1;
    }
    s.inUse = 1;
    s.path = std::string(path);
    zentWriteImage(ctx, slot, 1);
    st.pixels = {};
    return slot;
}
