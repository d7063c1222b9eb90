// JPEG reader: walks the markers up to the frame header and embeds the
// file's bytes from its start-of-image marker on, unchanged, as DCT data.
#include <cstring>
#include <string>
#include <vector>

#include "pdf/resources/zent_image.h"
#include "pdf/zent_internal.h"

namespace {

constexpr std::size_t kChunk = 1024;
// Offset of the start-of-image marker's FF byte; 768 itself is still accepted.
constexpr long kMaxLeadingBytes = 768;

// Two bytes as a big-endian number; -1 at the end of the file.
int readWord(std::FILE* f) {
    const int hi = std::fgetc(f);
    const int lo = std::fgetc(f);
    if (hi == EOF || lo == EOF) return -1;
    // The first byte is the high one: 01 2C gives 300. Real values stay within 0 to 65535, so -1
    // cannot be mistaken for one.
    return hi << 8 | lo;
}

// The next marker code; 256 at the end of the file.
int nextMarker(std::FILE* f) {
    // Bytes before an FF are skipped, a run of FF counts as fill before one marker, and FF 00 is a
    // data byte rather than a marker, so the search goes on after it.
    for (;;) {
        int c;
        do {
            c = std::fgetc(f);
            if (c == EOF) return 256;
        } while (c != 0xFF);
        do {
            c = std::fgetc(f);
            if (c == EOF) return 256;
        } while (c == 0xFF);
        if (c != 0) return c;
    }
}

// Reads length - 2 bytes of a segment, keeping the first `keep` of them;
// false when the file ends first or the length is below 2.
bool readSegment(std::FILE* f, int length, std::vector<unsigned char>& kept, std::size_t keep) {
    kept.clear();
    // The length counts its own two bytes. The -1 that readWord gives at the end of the file is
    // caught here too.
    if (length < 2) return false;
    std::size_t left = static_cast<std::size_t>(length - 2);
    unsigned char buf[512];
    // The whole segment is consumed even once `keep` bytes are held, so that the file stands at
    // the next marker.
    while (left > 0) {
        const std::size_t n = std::fread(buf, 1, std::min(left, sizeof buf), f);
        if (n == 0) return false;
        for (std::size_t i = 0; i < n && kept.size() < keep; ++i) kept.push_back(buf[i]);
        left -= n;
    }
    return true;
}

std::uint32_t be32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Resolution from the Photoshop resource blocks of an APP13 segment.
void photoshopResolution(ZentImageSlot& s, const std::vector<unsigned char>& d) {
    if (d.size() < 9 || std::memcmp(d.data(), "Photoshop", 9) != 0) return;
    // The blocks start after the 14-byte signature, of which only the first nine bytes are
    // compared.
    std::size_t p = 14;
    while (p < d.size()) {
        if (p + 6 > d.size() || std::memcmp(&d[p], "8BIM", 4) != 0) return;
        const int id = d[p + 4] << 8 | d[p + 5];
        p += 6;
        if (p >= d.size()) return;
        const std::size_t n = d[p];
        // The name's length byte and text together are padded to an even size: n = 0 takes 2
        // bytes, n = 3 takes 4, n = 4 takes 6.
        const std::size_t name = n % 2 == 0 ? n + 2 : n + 1;
        if (p + name + 4 > d.size()) return;
        p += name;
        const std::uint32_t size = be32(&d[p]);
        p += 4;
        // The check above keeps p within the data, so this subtraction cannot wrap, whereas p +
        // size might where size_t has 32 bits.
        if (size > d.size() - p) return;
        if (id == 0x03ED && size >= 16) {
            // Both resolutions are 16.16 fixed point, the vertical one eight bytes after the
            // horizontal: 01 2C 80 00 gives 300.5.
            s.resolutionX = static_cast<float>((d[p] << 8 | d[p + 1]) + (d[p + 2] << 8 | d[p + 3]) / 65536.0);
            s.resolutionY = static_cast<float>((d[p + 8] << 8 | d[p + 9]) + (d[p + 10] << 8 | d[p + 11]) / 65536.0);
            return;
        }
        // Block data is padded to an even size as well; the odd byte is not counted in size.
        p += size + (size & 1);
    }
}

void jpegBegin(ZentContext* ctx, ZentDataSource* source) {
    auto* s = static_cast<ZentImageSlot*>(source->owner);
    source->data = zentAlloc(ctx, kChunk, "jpeg chunk");
    source->dataSize = source->data ? kChunk : 0;
    source->next = nullptr;
    source->available = 0;
    // The marker walk has moved the file position, so copying must go back to the start-of-image
    // offset kept in readerState[0].
    std::fseek(s->file, static_cast<long>(s->readerState[0]), SEEK_SET);
}

// Each call overwrites the same buffer, so the bytes at next last only until the following call.
// Returns 0 at the end of the file or when jpegBegin got no buffer.
int jpegFill(ZentContext* ctx, ZentDataSource* source) {
    (void)ctx;
    auto* s = static_cast<ZentImageSlot*>(source->owner);
    if (!source->data) return 0;
    auto* buf = static_cast<unsigned char*>(const_cast<void*>(source->data));
    const std::size_t n = std::fread(buf, 1, source->dataSize, s->file);
    source->next = buf;
    source->available = n;
    return n != 0 ? 1 : 0;
}

// Closes the slot's file and clears the handle, then hands the code back so that a refusal can be
// returned in one statement.
int refuse(ZentImageSlot& s, int code = -1) {
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    return code;
}

} // namespace

void zentFreeSourceBuffer(ZentContext* ctx, ZentDataSource* source) {
    if (!source) return;
    zentFree(ctx, const_cast<void*>(source->data));
    source->data = nullptr;
    source->dataSize = 0;
}

int zentReadJpeg(ZentContext* ctx, int slot, const char* path, const char* option, int value) {
    (void)option;
    (void)value;
    if (!zentValid(ctx) || slot < 0 || slot >= static_cast<int>(ctx->imageSlots.size())) return -1;
    ZentImageSlot& s = ctx->imageSlots[static_cast<std::size_t>(slot)];
    s.file = std::fopen(path, "rb");
    if (!s.file) return -1;
    s.filter = 4;
    s.passThrough = 1;
    s.source = ZentDataSource{};
    s.source.beginProc = jpegBegin;
    s.source.fillProc = jpegFill;
    s.source.endProc = zentFreeSourceBuffer;
    // The source procedures reach the open file and the start offset through this pointer, so the
    // slot must not move while they are in use.
    s.source.owner = &s;
    s.width = s.height = 0;
    s.bitsPerComponent = s.components = 0;

    // The start-of-image marker, within the first bytes of the file.
    long start = -1;
    for (;;) {
        int c = std::fgetc(s.file);
        if (c == EOF) return refuse(s);
        if (c != 0xFF) continue;
        do c = std::fgetc(s.file);
        while (c == 0xFF);
        if (c == EOF) return refuse(s);
        // The position is now just past the marker code, so two back is the FF directly before it:
        // for FF FF D8 at the file's start, 3 - 2 = 1.
        const long at = std::ftell(s.file) - 2;
        if (c == 0xD8) {
            start = at;
            break;
        }
        if (at > kMaxLeadingBytes) return refuse(s);
    }
    if (start > kMaxLeadingBytes) return refuse(s);
    std::fseek(s.file, start, SEEK_SET);
    s.readerState[0] = start;

    bool adobe = false;
    std::vector<unsigned char> seg;
    for (bool walking = true; walking;) {
        const int m = nextMarker(s.file);
        // These markers stand alone without a length; reading one would swallow bytes of whatever
        // follows.
        if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) continue;
        switch (m) {
        case 0xC0: case 0xC1: case 0xC2: case 0xCA: {
            if (readWord(s.file) < 0) return refuse(s);
            const int precision = std::fgetc(s.file);
            // Height comes before width: 04 38 07 80 is an image 1920 wide and 1080 high.
            const int h = readWord(s.file), w = readWord(s.file);
            const int n = std::fgetc(s.file);
            if (precision == EOF || h < 0 || w < 0 || n == EOF) return refuse(s);
            s.bitsPerComponent = precision;
            s.height = static_cast<float>(h);
            s.width = static_cast<float>(w);
            s.components = n;
            // The walk ends at the frame header, so resolution or Adobe segments after it have no
            // effect.
            walking = false;
            break;
        }
        case 0xD9:
            walking = false;
            break;
        case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC9: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
        case 256:
            return refuse(s);
        case 0xE0: {
            const int length = readWord(s.file);
            if (!readSegment(s.file, length, seg, 255)) return refuse(s);
            if (length >= 14 && seg.size() >= 12 && std::memcmp(seg.data(), "JFIF", 4) == 0) {
                float rx = static_cast<float>(seg[8] * 256 + seg[9]);
                float ry = static_cast<float>(seg[10] * 256 + seg[11]);
                if (rx == 0 || ry == 0) {
                    rx = ry = 0;
                } else if (seg[7] == 0) {
                    // Unit 0 gives only a pixel aspect ratio, which is stored as negative values
                    // to tell it from a real resolution.
                    rx = -rx;
                    ry = -ry;
                } else if (seg[7] == 2) {
                    // Unit 2 is dots per centimetre, turned into dots per inch: 118 becomes about
                    // 299.7.
                    rx *= 2.54f;
                    ry *= 2.54f;
                }
                s.resolutionX = rx;
                s.resolutionY = ry;
            }
            break;
        }
        case 0xED: {
            const int length = readWord(s.file);
            // Must come before the cast below, where a negative length - 2 would turn into a huge
            // size.
            if (length < 2) return refuse(s);
            std::vector<unsigned char> all;
            if (!readSegment(s.file, length, all, static_cast<std::size_t>(length - 2))) return refuse(s);
            photoshopResolution(s, all);
            break;
        }
        case 0xEE: {
            const int length = readWord(s.file);
            if (!readSegment(s.file, length, seg, 255)) return refuse(s);
            if (length >= 12 && seg.size() >= 5 && std::memcmp(seg.data(), "Adobe", 5) == 0) adobe = true;
            break;
        }
        default: {
            const int length = readWord(s.file);
            if (length < 2) return refuse(s);
            // Skipping past the end is found by reading the last byte.
            if (length > 2) {
                // For a length of 16, 14 bytes remain: 13 are skipped and the last is read.
                if (std::fseek(s.file, length - 3, SEEK_CUR) != 0 || std::fgetc(s.file) == EOF) return refuse(s);
            }
            break;
        }
        }
    }
    // An end-of-image marker met before any frame header leaves the zeros set at the start, and is
    // refused here.
    if (s.height <= 0 || s.width <= 0 || s.components <= 0) return refuse(s);
    if (s.bitsPerComponent != 8) return refuse(s);
    switch (s.components) {
    case 1: s.colorSpace = 0; break;
    case 3: s.colorSpace = 1; break;
    case 4:
        s.colorSpace = 2;
        // Four-component files with an Adobe segment customarily store their inks inverted.
        if (adobe) s.invert = 1;
        break;
    default: return refuse(s);
    }
    // A nonzero result is passed on unchanged, so callers can tell an oversized image (-2) from
    // other refusals.
    if (const int r = zentCheckImageSize(s.width, s.height)) return refuse(s, r);
    s.inUse = 1;
    s.path = std::string(path);
    // The file must stay open until this returns, since jpegFill reads from it.
    zentWriteImage(ctx, slot, 1);
    std::fclose(s.file);
    s.file = nullptr;
    return slot;
}
