// PNG reader: a PNG that PDF's Flate filter with PNG predictors can express
// (at most 8 bits per sample, no alpha, not interlaced) has its IDAT data
// copied unchanged; every other PNG is decoded through libpng, which the
// writer compresses.  An alpha channel becomes the image's soft mask; the
// transparency of a palette or a key colour (tRNS) becomes a colour key.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pdf/resources/zent_image.h"
#include "pdf/zent_internal.h"

namespace {

constexpr std::size_t kCopyBuffer = 8192;
// Decoded rows are held whole; beyond this the image is refused.
constexpr std::uint64_t kMaxDecodedBytes = 1ull << 30;

struct PngState {
    ZentContext* ctx = nullptr;
    std::FILE* file = nullptr;  // the file libpng reads
    std::FILE* copy = nullptr;  // the second handle, positioned in the IDAT data
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::jmp_buf jump;
    std::size_t rowBytes = 0;
    std::uint32_t height = 0;
    std::vector<unsigned char> rows;
    std::vector<png_bytep> rowPointers;
    bool alpha = false;                // the decoded rows carry an alpha byte per pixel
    std::vector<unsigned char> mask;   // the alpha bytes, once split off the rows
    std::uint32_t currentRow = 0;
    std::uint32_t idatLeft = 0;
    bool idatEnded = false;
    std::vector<unsigned char> buffer;
};

void pngError(png_structp png, png_const_charp) {
    auto* st = static_cast<PngState*>(png_get_error_ptr(png));
    std::longjmp(st->jump, 1);
}

void pngWarning(png_structp, png_const_charp) {}

png_voidp pngAlloc(png_structp png, png_alloc_size_t size) {
    return zentAlloc(static_cast<ZentContext*>(png_get_mem_ptr(png)), size, "png");
}

void pngFree(png_structp png, png_voidp p) { zentFree(static_cast<ZentContext*>(png_get_mem_ptr(png)), p); }

std::int64_t readBigEndian32(std::FILE* f) {
    unsigned char b[4];
    if (std::fread(b, 1, 4, f) != 4) return -1;
    return static_cast<std::int64_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}

struct PngHeader {
    std::uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0, compression = 0, filter = 0, interlace = 0;
};

// Checks that the IDAT chunks from the current position (the first IDAT's
// header) lie whole inside the file with sound checksums, then positions
// the file at the first IDAT's data.  False for a damaged chain.
bool idatChainSound(std::FILE* f, std::uint32_t& firstLength) {
    const long start = std::ftell(f);
    // The checksum is taken piece by piece: a length the file cannot hold
    // ends the check at the file's end, never in a buffer of that size.
    unsigned char piece[1 << 16];
    bool first = true;
    for (;;) {
        const std::int64_t length = readBigEndian32(f);
        unsigned char type[4];
        if (length < 0) break;  // the file ends after the chain
        if (std::fread(type, 1, 4, f) != 4) return false;
        if (std::memcmp(type, "IDAT", 4) != 0) break;
        if (length > 0x7FFFFFFF) return false;
        uLong want = crc32(0, type, 4);
        for (std::int64_t left = length; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof piece));
            if (std::fread(piece, 1, n, f) != n) return false;
            want = crc32(want, piece, static_cast<uInt>(n));
            left -= static_cast<std::int64_t>(n);
        }
        const std::int64_t crc = readBigEndian32(f);
        if (crc < 0 || static_cast<uLong>(crc) != want) return false;
        if (first) firstLength = static_cast<std::uint32_t>(length);
        first = false;
    }
    if (first) return false;
    return std::fseek(f, start + 8, SEEK_SET) == 0;
}

// Decides on the second handle whether the IDAT data can be copied:
// 0 decided (passThrough tells which), 1 no signature, 2 no header or no
// IDAT chain, 3 a damaged IDAT chain.
int checkPassThrough(PngState& st, ZentImageSlot& s, PngHeader& h) {
    static const unsigned char sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    unsigned char b[8];
    std::FILE* f = st.copy;
    if (std::fread(b, 1, 8, f) != 8 || std::memcmp(b, sig, 8) != 0) return 1;
    unsigned char ihdr[8 + 13 + 4];
    if (std::fread(ihdr, 1, sizeof ihdr, f) != sizeof ihdr) return 2;
    if (!(ihdr[0] == 0 && ihdr[1] == 0 && ihdr[2] == 0 && ihdr[3] == 13) || std::memcmp(ihdr + 4, "IHDR", 4) != 0)
        return 2;
    const unsigned char* d = ihdr + 8;
    h.width = static_cast<std::uint32_t>(d[0]) << 24 | d[1] << 16 | d[2] << 8 | d[3];
    h.height = static_cast<std::uint32_t>(d[4]) << 24 | d[5] << 16 | d[6] << 8 | d[7];
    h.bitDepth = d[8];
    h.colourType = d[9];
    h.compression = d[10];
    h.filter = d[11];
    h.interlace = d[12];
    if (h.bitDepth > 8 || h.colourType > 3 || h.interlace != 0) {
        s.passThrough = 0;
        return 0;
    }
    for (;;) {
        const long at = std::ftell(f);
        const std::int64_t length = readBigEndian32(f);
        unsigned char type[4];
        if (length < 0 || std::fread(type, 1, 4, f) != 4) {
            s.passThrough = 0;  // no IDAT: libpng decides
            return 0;
        }
        if (std::memcmp(type, "IDAT", 4) == 0) {
            if (std::fseek(f, at, SEEK_SET) != 0 || !idatChainSound(f, st.idatLeft)) return 3;
            s.passThrough = 1;
            return 0;
        }
        if (std::fseek(f, static_cast<long>(length) + 4, SEEK_CUR) != 0) return 2;
    }
}

// libpng's header reading; false after any error it reports.
bool readInfo(PngState& st) {
    if (setjmp(st.jump)) return false;
    png_init_io(st.png, st.file);
    png_set_sig_bytes(st.png, 8);
    png_read_info(st.png, st.info);
    return true;
}

bool updateInfo(PngState& st) {
    if (setjmp(st.jump)) return false;
    png_read_update_info(st.png, st.info);
    st.rowBytes = png_get_rowbytes(st.png, st.info);
    return true;
}

bool readRows(PngState& st) {
    if (setjmp(st.jump)) return false;
    png_read_image(st.png, st.rowPointers.data());
    return true;
}

// Takes the alpha byte of every pixel off the decoded rows (8-bit samples,
// alpha last), leaving rows of the colour samples alone.  The alpha bytes are
// kept as the mask only when some pixel is not opaque.
bool splitAlpha(PngState& st, std::uint32_t width, std::size_t components) {
    const std::size_t pixel = components + 1;
    if (st.rowBytes != static_cast<std::size_t>(width) * pixel) return false;
    const std::size_t colourBytes = static_cast<std::size_t>(width) * components;
    std::vector<unsigned char> mask(static_cast<std::size_t>(width) * st.height);
    bool opaque = true;
    unsigned char* out = st.rows.data();
    unsigned char* alpha = mask.data();
    const unsigned char* in = st.rows.data();
    for (std::size_t n = static_cast<std::size_t>(width) * st.height; n > 0; --n) {
        for (std::size_t c = 0; c < components; ++c) *out++ = *in++;
        opaque = opaque && *in == 0xFF;
        *alpha++ = *in++;
    }
    st.rowBytes = colourBytes;
    if (!opaque) st.mask = std::move(mask);
    return true;
}

void sourceBegin(ZentContext* ctx, ZentDataSource* source) {
    (void)ctx;
    auto* st = static_cast<PngState*>(source->owner);
    st->currentRow = 0;
    if (st->copy) st->buffer.resize(kCopyBuffer);
    source->next = nullptr;
    source->available = 0;
}

int sourceFill(ZentContext* ctx, ZentDataSource* source) {
    (void)ctx;
    auto* st = static_cast<PngState*>(source->owner);
    if (!st->copy) {
        if (st->currentRow >= st->height) return 0;
        source->next = st->rows.data() + static_cast<std::size_t>(st->currentRow) * st->rowBytes;
        source->available = st->rowBytes;
        ++st->currentRow;
        return 1;
    }
    std::size_t used = 0;
    while (used < st->buffer.size() && !st->idatEnded) {
        if (st->idatLeft == 0) {
            unsigned char next[12];  // the chunk's checksum, the next length and type
            if (std::fread(next, 1, 12, st->copy) != 12 || std::memcmp(next + 8, "IDAT", 4) != 0) {
                st->idatEnded = true;
                break;
            }
            st->idatLeft = static_cast<std::uint32_t>(next[4]) << 24 | next[5] << 16 | next[6] << 8 | next[7];
            continue;
        }
        const std::size_t want = std::min<std::size_t>(st->idatLeft, st->buffer.size() - used);
        const std::size_t n = std::fread(st->buffer.data() + used, 1, want, st->copy);
        if (n == 0) {
            st->idatEnded = true;
            break;
        }
        used += n;
        st->idatLeft -= static_cast<std::uint32_t>(n);
    }
    source->next = st->buffer.data();
    source->available = used;
    return used > 0 ? 1 : 0;
}

void sourceEnd(ZentContext* ctx, ZentDataSource* source) {
    (void)ctx;
    auto* st = static_cast<PngState*>(source->owner);
    st->buffer = {};
}

// Releases what the reader holds, on every path.
struct PngCleanup {
    PngState& st;
    ~PngCleanup() {
        if (st.png) png_destroy_read_struct(&st.png, st.info ? &st.info : nullptr, nullptr);
        if (st.file) std::fclose(st.file);
        if (st.copy) std::fclose(st.copy);
    }
};

} // namespace

int zentReadPng(ZentContext* ctx, int slot, const char* path, const char* option, int value) {
    (void)option;
    (void)value;
    if (!zentValid(ctx) || slot < 0 || slot >= static_cast<int>(ctx->imageSlots.size())) return -1;
    ZentImageSlot& s = ctx->imageSlots[static_cast<std::size_t>(slot)];
    PngState st;
    st.ctx = ctx;
    PngCleanup cleanup{st};
    st.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &st, pngError, pngWarning, ctx, pngAlloc, pngFree);
    if (!st.png) return -1;
    st.info = png_create_info_struct(st.png);
    if (!st.info) return -1;
    st.file = std::fopen(path, "rb");
    if (!st.file) return -1;
    unsigned char sig[8];
    if (std::fread(sig, 1, 8, st.file) != 8 || png_sig_cmp(sig, 0, 8) != 0) return -1;
    if (!readInfo(st)) return -1;

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    png_get_IHDR(st.png, st.info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    s.width = static_cast<float>(width);
    s.height = static_cast<float>(height);
    st.height = height;
    if (const int r = zentCheckImageSize(width, height)) return r;
    if (bitDepth == 16) png_set_strip_16(st.png);
    s.bitsPerComponent = bitDepth == 16 ? 8 : bitDepth;
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        st.alpha = true;
        [[fallthrough]];
    case PNG_COLOR_TYPE_GRAY:
        s.colorSpace = 0;
        s.components = 1;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        st.alpha = true;
        [[fallthrough]];
    case PNG_COLOR_TYPE_RGB:
        s.colorSpace = 1;
        s.components = 3;
        break;
    case PNG_COLOR_TYPE_PALETTE: {
        png_colorp palette = nullptr;
        int count = 0;
        if (!png_get_PLTE(st.png, st.info, &palette, &count) || count <= 0) return -1;
        s.colorSpace = 6;
        s.components = 1;
        s.paletteSize = count;
        s.palette = reinterpret_cast<const unsigned char*>(palette);
        break;
    }
    default:
        return -1;
    }
    png_set_interlace_handling(st.png);

    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    if (png_get_pHYs(st.png, st.info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER) {
        s.resolutionX = static_cast<float>(rx * 0.0254);
        s.resolutionY = static_cast<float>(ry * 0.0254);
    } else {
        const float aspect = png_get_pHYs(st.png, st.info, &rx, &ry, &unit) && rx != 0
                                 ? static_cast<float>(ry) / static_cast<float>(rx) : 0.0f;
        s.resolutionY = -aspect;
        s.resolutionX = aspect == 0.0f ? 0.0f : -1.0f;
    }

    png_bytep alphas = nullptr;
    int transCount = 0;
    png_color_16p key = nullptr;
    if (png_get_tRNS(st.png, st.info, &alphas, &transCount, &key) && transCount > 0) {
        // Sixteen-bit samples are cut to their high bytes, and so is the key.
        const int shift = bitDepth == 16 ? 8 : 0;
        if (colourType == PNG_COLOR_TYPE_GRAY && key) {
            s.hasColorKey = 1;
            s.colorKey[0] = static_cast<unsigned char>(key->gray >> shift);
        } else if (colourType == PNG_COLOR_TYPE_RGB && key) {
            s.hasColorKey = 1;
            s.colorKey[0] = static_cast<unsigned char>(key->red >> shift);
            s.colorKey[1] = static_cast<unsigned char>(key->green >> shift);
            s.colorKey[2] = static_cast<unsigned char>(key->blue >> shift);
        } else if (colourType == PNG_COLOR_TYPE_PALETTE && alphas) {
            for (int i = 0; i < transCount; ++i)
                if (alphas[i] < 128) {
                    s.hasColorKey = 1;
                    s.colorKey[0] = static_cast<unsigned char>(i);
                    break;
                }
        }
    }
    if (!updateInfo(st)) return -1;

    s.source = ZentDataSource{};
    s.source.beginProc = sourceBegin;
    s.source.fillProc = sourceFill;
    s.source.endProc = sourceEnd;
    s.source.owner = &st;

    st.copy = std::fopen(path, "rb");
    PngHeader header;
    const int decided = st.copy ? checkPassThrough(st, s, header) : 2;
    if (decided == 3) return -1;  // damaged data is not embedded
    if (decided == 0 && s.passThrough) {
        std::fclose(st.file);
        st.file = nullptr;
        s.filter = 5;
        s.predictor = 15;
    } else {
        if (st.copy) std::fclose(st.copy);
        st.copy = nullptr;
        s.passThrough = 0;
        const std::uint64_t total = static_cast<std::uint64_t>(st.rowBytes) * height;
        if (st.rowBytes == 0 || total > kMaxDecodedBytes) return -1;
        st.rows.resize(static_cast<std::size_t>(total));
        st.rowPointers.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) st.rowPointers[y] = st.rows.data() + static_cast<std::size_t>(y) * st.rowBytes;
        if (!readRows(st)) return -1;
        if (st.alpha && !splitAlpha(st, width, static_cast<std::size_t>(s.components))) return -1;
        if (!st.mask.empty()) s.softMask = st.mask.data();
    }
    s.inUse = 1;
    s.path = std::string(path);
    zentWriteImage(ctx, slot, 1);
    s.palette = nullptr;  // libpng's memory goes with its structures
    s.softMask = nullptr;
    return slot;
}
