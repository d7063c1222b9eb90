// GIF reader: the first image of a GIF file becomes an Indexed image XObject
// without being decoded.  GIF's LZW codes, stored least significant bit
// first, are rewritten most significant bit first for the PDF LZW filter
// with /EarlyChange 0; both widen their codes at the same point.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pdf/resources/zent_image.h"
#include "pdf/zent_internal.h"

namespace {

constexpr std::size_t kOutBuffer = 260;

struct GifState {
    std::FILE* file = nullptr;
    int width = 9;
    int nextCode = 257;
    bool tableFull = false;
    bool ended = false;     // the end code or the block terminator was met
    bool deferred = false;  // codes went on in a full table without a clear
    std::uint32_t inBits = 0;
    int inCount = 0;
    std::uint32_t outBits = 0;
    int outCount = 0;
    std::vector<unsigned char> palette = std::vector<unsigned char>(768, 0);

    void reset() {
        width = 9;
        nextCode = 257;
        tableFull = ended = deferred = false;
        inBits = outBits = 0;
        inCount = outCount = 0;
    }
    ~GifState() {
        if (file) std::fclose(file);
    }
};

void put(GifState& st, unsigned code, std::vector<unsigned char>* out) {
    st.outBits = (st.outBits << st.width) | code;
    st.outCount += st.width;
    while (st.outCount >= 8) {
        if (out) out->push_back(static_cast<unsigned char>((st.outBits >> (st.outCount - 8)) & 0xFF));
        st.outCount -= 8;
    }
    st.outBits &= (1u << st.outCount) - 1;
}

// The last partial byte, padded with zero bits.
void flush(GifState& st, std::vector<unsigned char>* out) {
    if (st.outCount > 0 && out) out->push_back(static_cast<unsigned char>((st.outBits << (8 - st.outCount)) & 0xFF));
    st.outCount = 0;
    st.outBits = 0;
}

// Rewrites the codes of one data sub-block; false once the codes cannot be
// expressed for the PDF filter.
bool rewrite(GifState& st, const unsigned char* data, std::size_t n, std::vector<unsigned char>* out) {
    std::size_t at = 0;
    while (!st.ended) {
        while (st.inCount < st.width) {
            if (at >= n) return true;  // the bits wait for the next sub-block
            st.inBits |= static_cast<std::uint32_t>(data[at++]) << st.inCount;
            st.inCount += 8;
        }
        const unsigned code = st.inBits & ((1u << st.width) - 1);
        st.inBits >>= st.width;
        st.inCount -= st.width;
        if (st.tableFull && code != 256 && code != 257) {
            st.deferred = true;
            return false;
        }
        put(st, code, out);
        ++st.nextCode;
        if (code == 256) {
            st.width = 9;
            st.nextCode = 257;
            st.tableFull = false;
        } else if (code == 257) {
            st.ended = true;
            flush(st, out);
        } else if (st.nextCode >= (1 << st.width)) {
            if (st.width < 12) ++st.width;
            else st.tableFull = true;
        }
    }
    return true;
}

// One data sub-block: its length, or 0 at the terminator or the end of the
// file.
std::size_t readSubBlock(std::FILE* f, unsigned char buffer[256]) {
    const int n = std::fgetc(f);
    if (n == EOF || n == 0) return 0;
    return std::fread(buffer, 1, static_cast<std::size_t>(n), f);
}

void gifBegin(ZentContext* ctx, ZentDataSource* source) {
    auto* st = static_cast<GifState*>(source->owner);
    st->reset();
    source->data = zentAlloc(ctx, kOutBuffer, "gif codes");
    source->dataSize = source->data ? kOutBuffer : 0;
    source->next = nullptr;
    source->available = 0;
}

int gifFill(ZentContext* ctx, ZentDataSource* source) {
    (void)ctx;
    auto* st = static_cast<GifState*>(source->owner);
    if (st->ended || !source->data) return 0;
    unsigned char block[256];
    std::vector<unsigned char> out;
    out.reserve(kOutBuffer);
    const std::size_t n = readSubBlock(st->file, block);
    if (n == 0) {
        st->ended = true;
        flush(*st, &out);
    } else {
        rewrite(*st, block, n, &out);
    }
    auto* buf = static_cast<unsigned char*>(const_cast<void*>(source->data));
    const std::size_t count = std::min(out.size(), source->dataSize);
    std::memcpy(buf, out.data(), count);
    source->next = buf;
    source->available = count;
    return count > 0 || !st->ended ? 1 : 0;
}

// Reads count colour triples into the palette; false on a short read.
bool readColourTable(std::FILE* f, int count, std::vector<unsigned char>& palette) {
    if (count <= 0) return true;
    return std::fread(palette.data(), 3, static_cast<std::size_t>(count), f) == static_cast<std::size_t>(count);
}

void readExtension(ZentImageSlot& s, GifState& st, int label) {
    unsigned char block[256];
    if (label == 0xF9) {
        const std::size_t n = readSubBlock(st.file, block);
        if (n == 0) return;
        // A control block too short for its colour index sets no key.
        if (n >= 4 && (block[0] & 1)) {
            s.hasColorKey = 1;
            s.colorKey[0] = block[3];
        }
    }
    while (readSubBlock(st.file, block) > 0) {
    }
}

} // namespace

int zentReadGif(ZentContext* ctx, int slot, const char* path, const char* option, int value) {
    (void)option;
    (void)value;
    if (!zentValid(ctx) || slot < 0 || slot >= static_cast<int>(ctx->imageSlots.size())) return -1;
    ZentImageSlot& s = ctx->imageSlots[static_cast<std::size_t>(slot)];
    GifState st;
    st.file = std::fopen(path, "rb");
    if (!st.file) return -1;
    unsigned char header[6], screen[7];
    if (std::fread(header, 1, 6, st.file) != 6 || std::memcmp(header, "GIF", 3) != 0 ||
        (std::memcmp(header + 3, "87a", 3) != 0 && std::memcmp(header + 3, "89a", 3) != 0))
        return -1;
    if (std::fread(screen, 1, 7, st.file) != 7) return -1;
    s.paletteSize = 2 << (screen[4] & 7);
    if ((screen[4] & 0x80) && !readColourTable(st.file, s.paletteSize, st.palette)) return -1;
    if (screen[6] != 0) {
        s.resolutionX = -(screen[6] + 15) / 64.0f;
        s.resolutionY = -1;
    }
    for (;;) {
        const int c = std::fgetc(st.file);
        if (c == EOF || c == ';') return -1;
        if (c == '!') {
            const int label = std::fgetc(st.file);
            if (label == EOF) return -1;
            readExtension(s, st, label);
            continue;
        }
        if (c != ',') continue;
        unsigned char d[9];
        if (std::fread(d, 1, 9, st.file) != 9) return -1;
        s.colorSpace = 6;
        s.components = 1;
        s.bitsPerComponent = 8;
        s.width = static_cast<float>(d[4] | d[5] << 8);
        s.height = static_cast<float>(d[6] | d[7] << 8);
        if (d[8] & 0x40) return -1;  // interlaced
        if (d[8] & 0x80) {
            s.paletteSize = 2 << (d[8] & 7);
            if (!readColourTable(st.file, s.paletteSize, st.palette)) return -1;
        }
        if (std::fgetc(st.file) != 8) return -1;
        break;
    }
    if (const int r = zentCheckImageSize(s.width, s.height)) return r;
    // Codes that the PDF filter cannot follow are found before anything is
    // written: the data is walked once without output.
    const long start = std::ftell(st.file);
    {
        unsigned char block[256];
        std::size_t n;
        while (!st.ended && (n = readSubBlock(st.file, block)) > 0)
            if (!rewrite(st, block, n, nullptr)) return -1;
    }
    if (start < 0 || std::fseek(st.file, start, SEEK_SET) != 0) return -1;
    st.reset();

    s.source = ZentDataSource{};
    s.source.beginProc = gifBegin;
    s.source.fillProc = gifFill;
    s.source.endProc = zentFreeSourceBuffer;
    s.source.owner = &st;
    s.palette = st.palette.data();
    s.inUse = 1;
    s.path = std::string(path);
    s.filter = 1;
    s.passThrough = 1;
    s.decodeParms = std::string("/EarlyChange 0");
    zentWriteImage(ctx, slot, 1);
    s.palette = nullptr;
    return slot;
}
