// Image slots and image XObjects: every image placed on a page is opened
// into a slot, written at once as an XObject between two content streams of
// the page, drawn by name and merged into the page's resources.
#include "pdf/resources/zent_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "pdf/zent_internal.h"
#include "pdf/zent_reader.h"
#include "pdf/zent_stamp.h"
#include "pdf/zent_syntax.h"

namespace {

constexpr int kInitialSlots = 128;
constexpr int kInitialXObjects = 128;

bool validSlot(ZentContext* ctx, int slot) {
    return zentValid(ctx) && slot >= 0 && slot < ctx->imageCapacity &&
           slot < static_cast<int>(ctx->imageSlots.size());
}

const char* filterName(int filter) {
    switch (filter) {
    case 1: return "LZWDecode";
    case 2: return "RunLengthDecode";
    case 3: return "CCITTFaxDecode";
    case 4: return "DCTDecode";
    case 5: return "FlateDecode";
    default: return nullptr;
    }
}

bool equalNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// "/I%d %ld 0 R " for every entry used on the page, in the order of the
// entries, clearing its mark.  A mark on an entry not yet counted stays for
// a later page.
std::string usedEntries(ZentContext* ctx) {
    std::vector<int>& used = ctx->xobjectsUsedOnPage;
    std::sort(used.begin(), used.end());
    std::string entries;
    std::size_t kept = 0;   // the marks left for a later page, at the front of used
    for (const int i : used) {
        if (i >= ctx->xobjectCount || i >= static_cast<int>(ctx->xobjects.size())) {
            used[kept++] = i;
            continue;
        }
        ZentXObjectEntry& e = ctx->xobjects[static_cast<std::size_t>(i)];
        if (!(e.flags & 2)) continue;
        char one[64];
        char* at = one;
        *at++ = '/';
        *at++ = 'I';
        at = zentDecimal(at, static_cast<std::int64_t>(i) + ctx->imageNameBase);
        *at++ = ' ';
        at = zentDecimal(at, static_cast<std::int64_t>(e.objectNumber) + ctx->sourceObjectCount);
        std::memcpy(at, " 0 R ", 5);
        entries.append(one, at + 5);
        e.flags &= ~2;
    }
    used.resize(kept);
    return entries;
}

// The stream data of one object that an image write wrote: taken from the
// output when it is written (recorded), or written again as it was (again).
struct StreamBytes {
    const std::string* again = nullptr;
    std::string* recorded = nullptr;
    bool* complete = nullptr;   // cleared when the bytes could not be taken
};

// Writes the stream data: from the source (copied, or deflated when
// `deflate`), or the bytes written before.
void writeStreamData(ZentContext* ctx, ZentDataSource* source, bool deflate, const StreamBytes& bytes) {
    const std::int64_t start = zentOutputOffset(ctx);
    if (bytes.again != nullptr)
        zentWriteBytes(ctx, bytes.again->data(), bytes.again->size());
    else if (deflate)
        zentCopyStreamDeflated(ctx, source);
    else
        zentCopyStreamData(ctx, source);
    if (bytes.recorded == nullptr) return;
    const std::string_view written = zentWrittenSince(ctx, start);
    if (static_cast<std::int64_t>(written.size()) != zentOutputOffset(ctx) - start) {
        if (bytes.complete != nullptr) *bytes.complete = false;
        return;
    }
    bytes.recorded->assign(written);
}

// Writes object `number` as a stream of the `size` bytes at `data`,
// deflated, with `before` and `after` around its /Length entry and the
// length as an object of its own.  The slot's source becomes a memory
// source over the bytes.
void writeDeflatedObject(ZentContext* ctx, ZentImageSlot& s, int number, std::string_view before,
                         std::string_view after, const unsigned char* data, std::size_t size,
                         const StreamBytes& bytes) {
    const std::int64_t base = ctx->sourceObjectCount;
    zentBeginObject(ctx, number);
    zentPuts(ctx, " <<");
    zentPuts(ctx, before);
    const int lengthId = zentAllocObjectId(ctx);
    zentPrintf(ctx, "/Length %ld 0 R ", static_cast<std::int64_t>(lengthId) + base);
    zentPuts(ctx, after);
    zentPuts(ctx, ">>\n");
    zentPuts(ctx, "stream\n");
    s.source.beginProc = zentMemorySourceNoop;
    s.source.endProc = zentMemorySourceNoop;
    s.source.fillProc = zentMemorySourceFill;
    s.source.data = data;
    s.source.dataSize = data ? size : 0;
    s.source.next = nullptr;
    s.source.available = 0;
    const std::int64_t start = zentOutputOffset(ctx);
    writeStreamData(ctx, &s.source, true, bytes);
    const std::int64_t length = zentOutputOffset(ctx) - start;
    zentPuts(ctx, "endstream\n");
    zentPuts(ctx, "endobj\n");
    zentBeginObject(ctx, lengthId);
    zentPrintf(ctx, "%ld ", length);
    zentPuts(ctx, "endobj\n");
}

} // namespace

// ---- images read once a run -------------------------------------------------

// An image dictionary's text around the object numbers it names: from "<<"
// to the soft mask, the colour space (unless it names a palette object),
// and from after the length through "stream".
struct ImageDictionaryText {
    std::string head, space, tail;
};

namespace {

ImageDictionaryText imageDictionaryText(const ZentImageSlot& s, int width, int height) {
    const auto number = [](long long v) { return std::to_string(v); };
    ImageDictionaryText t;
    t.head = " <</Width " + number(width) + " /Height " + number(height) + " /BitsPerComponent " +
             number(s.bitsPerComponent) + " /Subtype /Image /Type /XObject ";
    if (s.hasColorKey) {
        const unsigned char* k = s.colorKey;
        const int keys = s.colorSpace == 0 || s.colorSpace == 6 ? 1 : s.colorSpace == 1 ? 3 : s.colorSpace == 2 ? 4 : 0;
        if (keys > 0) {
            t.head += "/Mask[";
            for (int i = 0; i < keys; ++i) t.head += (i ? " " : "") + number(k[i]) + " " + number(k[i]);
            t.head += "] ";
        }
    }
    if (s.colorSpace != 6)
        t.space = std::string("/ColorSpace/") +
                  (s.colorSpace == 1 ? "DeviceRGB" : s.colorSpace == 2 ? "DeviceCMYK" : "DeviceGray") + " ";
    if (const char* name = filterName(s.filter)) t.tail += std::string("/Filter[/") + name + "] ";
    if (s.passThrough) {
        t.tail += "/DecodeParms[<<";
        if (s.decodeParms) t.tail += *s.decodeParms;
        if ((s.filter == 5 || s.filter == 1) && s.predictor != 1) {
            t.tail += "/Predictor " + number(s.predictor) + "/Columns " + number(width);
            if (s.bitsPerComponent != 8) t.tail += "/BitsPerComponent " + number(s.bitsPerComponent);
            if (s.colorSpace == 1) t.tail += "/Colors 3";
            else if (s.colorSpace == 2) t.tail += "/Colors 4";
        }
        if (s.filter == 3) {
            if (width != 1728) t.tail += "/Columns " + number(width);
            t.tail += "/Rows " + number(height);
        }
        t.tail += ">>] ";
    }
    if (s.invert) {
        t.tail += "/Decode[1 0";
        for (int c = 1; c < s.components; ++c) t.tail += " 1 0";
        t.tail += "] ";
    }
    t.tail += ">>\nstream\n";
    return t;
}

} // namespace

// One write of an image's objects, as its reader asked for it.
struct ZentImageWrite {
    ZentImageSlot state;   // the slot when the write began, without the reader's memory
    int first = 0;
    bool softMask = false;   // a soft mask was written
    std::string data, palette, mask;   // the stream data of the image, its palette and its mask
    ImageDictionaryText text;   // the dictionary's text, but for object numbers
};

struct ZentRememberedImage {
    ZentImageKey key;
    ZentImageSlot slot;   // as the reader left it
    std::vector<ZentImageWrite> writes;
    std::size_t bytes = 0;
    std::uint64_t lastUse = 0;
};

struct ZentImageMemory {
    std::vector<ZentRememberedImage> images;
    std::size_t bytes = 0;
    std::uint64_t uses = 0;
    // The writes of the open under way, while one is recorded.
    bool recording = false;
    bool complete = true;
    std::vector<ZentImageWrite> writes;
};

namespace {

// What a run keeps of the images it read: a few files, of a bounded size
// together; a larger image is read again on every page.
constexpr std::size_t kRememberedImages = 16;
constexpr std::size_t kRememberedBytes = std::size_t{256} << 20;

bool sameKey(const ZentImageKey& a, const ZentImageKey& b) {
    return a.path == b.path && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified == b.modified && a.changed == b.changed;
}

// The slot state of a write, without what points into the reader's memory.
ZentImageSlot detached(const ZentImageSlot& s) {
    ZentImageSlot copy = s;
    copy.file = nullptr;
    copy.palette = nullptr;
    copy.softMask = nullptr;
    copy.source = ZentDataSource{};
    return copy;
}

// The first free slot, the table grown when none is.
int freeSlot(ZentContext* ctx) {
    for (int i = 0; i < ctx->imageCapacity && i < static_cast<int>(ctx->imageSlots.size()); ++i)
        if (!ctx->imageSlots[static_cast<std::size_t>(i)].inUse) return i;
    const int slot = ctx->imageCapacity;
    zentGrowImageSlots(ctx);
    return slot;
}

void writeImage(ZentContext* ctx, int slotIndex, int first, const ZentImageWrite* again);

} // namespace

bool zentImageKeyOf(const char* path, ZentImageKey& key) {
    struct stat st {};
    if (path == nullptr || *path == '\0' || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    key.path = path;
    key.device = static_cast<unsigned long long>(st.st_dev);
    key.inode = static_cast<unsigned long long>(st.st_ino);
    key.size = static_cast<long long>(st.st_size);
    key.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    key.changed = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return true;
}

int zentOpenRememberedImage(ZentContext* ctx, const ZentImageKey& key) {
    if (!zentValid(ctx) || !ctx->imageMemory) return -1;
    ZentImageMemory& memory = *ctx->imageMemory;
    ZentRememberedImage* found = nullptr;
    for (ZentRememberedImage& image : memory.images)
        if (sameKey(image.key, key)) found = &image;
    if (found == nullptr) return -1;
    found->lastUse = ++memory.uses;
    const int slot = freeSlot(ctx);
    int firstXObject = -1;
    for (const ZentImageWrite& w : found->writes) {
        ZentImageSlot& s = ctx->imageSlots[static_cast<std::size_t>(slot)];
        // The numbers of this page's objects stay.
        const int paletteObject = s.paletteObject;
        s = w.state;
        s.paletteObject = paletteObject;
        writeImage(ctx, slot, w.first, &w);
        if (firstXObject < 0) firstXObject = ctx->imageSlots[static_cast<std::size_t>(slot)].xobject;
    }
    ZentImageSlot& s = ctx->imageSlots[static_cast<std::size_t>(slot)];
    const int paletteObject = s.paletteObject;
    s = found->slot;
    s.paletteObject = paletteObject;
    s.xobject = firstXObject;
    return slot;
}

void zentBeginImageRecording(ZentContext* ctx) {
    if (!zentValid(ctx)) return;
    if (!ctx->imageMemory) ctx->imageMemory = std::make_shared<ZentImageMemory>();
    ZentImageMemory& memory = *ctx->imageMemory;
    memory.recording = true;
    memory.complete = true;
    memory.writes.clear();
}

void zentEndImageRecording(ZentContext* ctx, const ZentImageKey& key, int slot) {
    if (!zentValid(ctx) || !ctx->imageMemory) return;
    ZentImageMemory& memory = *ctx->imageMemory;
    std::vector<ZentImageWrite> writes = std::move(memory.writes);
    memory.writes.clear();
    const bool keep = memory.recording && memory.complete && slot >= 0 && !writes.empty() &&
                      slot < static_cast<int>(ctx->imageSlots.size());
    memory.recording = false;
    if (!keep) return;
    ZentRememberedImage image;
    image.key = key;
    image.slot = detached(ctx->imageSlots[static_cast<std::size_t>(slot)]);
    for (const ZentImageWrite& w : writes) image.bytes += w.data.size() + w.palette.size() + w.mask.size();
    if (image.bytes > kRememberedBytes) return;
    image.writes = std::move(writes);
    image.lastUse = ++memory.uses;
    // The same file read again (it changed since) takes its old place.
    for (std::size_t i = 0; i < memory.images.size(); ++i)
        if (memory.images[i].key.path == key.path) {
            memory.bytes -= memory.images[i].bytes;
            memory.images.erase(memory.images.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    while (!memory.images.empty() &&
           (memory.images.size() >= kRememberedImages || memory.bytes + image.bytes > kRememberedBytes)) {
        std::size_t oldest = 0;
        for (std::size_t i = 1; i < memory.images.size(); ++i)
            if (memory.images[i].lastUse < memory.images[oldest].lastUse) oldest = i;
        memory.bytes -= memory.images[oldest].bytes;
        memory.images.erase(memory.images.begin() + static_cast<std::ptrdiff_t>(oldest));
    }
    memory.bytes += image.bytes;
    memory.images.push_back(std::move(image));
}

void zentInitImages(ZentContext* ctx) {
    if (!zentValid(ctx)) return;
    ctx->imageSlots.assign(kInitialSlots, ZentImageSlot{});
    ctx->imageCapacity = kInitialSlots;
}

void zentClearImageSlot(ZentContext* ctx, int slot) {
    if (!validSlot(ctx, slot)) return;
    ZentImageSlot& s = ctx->imageSlots[static_cast<std::size_t>(slot)];
    s.path.reset();
    s.filter = 0;
    s.invert = 0;
    s.hasColorKey = 0;
    std::memset(s.colorKey, 0, sizeof s.colorKey);
    s.predictor = 1;
    s.palette = nullptr;
    s.resolutionX = s.resolutionY = 0;
    s.inUse = 0;
    s.decodeParms.reset();
    s.stripCount = 1;
    s.rowsPerStrip = 1;
    s.paletteObject = -1;
    s.passThrough = 0;
    s.softMask = nullptr;
}

void zentGrowImageSlots(ZentContext* ctx) {
    if (!zentValid(ctx)) return;
    const int capacity = ctx->imageCapacity > 0 ? ctx->imageCapacity * 2 : kInitialSlots;
    ctx->imageSlots.resize(static_cast<std::size_t>(capacity));
    const int old = ctx->imageCapacity;
    ctx->imageCapacity = capacity;
    for (int i = old; i < capacity; ++i) zentClearImageSlot(ctx, i);
}

void zentReleaseImageSlot(ZentContext* ctx, int slot) {
    if (!validSlot(ctx, slot)) return;
    zentClearImageSlot(ctx, slot);
}

void zentCloseAllImages(ZentContext* ctx) {
    if (!zentValid(ctx)) return;
    for (int i = 0; i < ctx->imageCapacity && i < static_cast<int>(ctx->imageSlots.size()); ++i)
        if (ctx->imageSlots[static_cast<std::size_t>(i)].inUse) zentReleaseImageSlot(ctx, i);
    ctx->imageSlots = {};
    ctx->imageCapacity = 0;
    ctx->imageMemory.reset();
}

void zentInitXObjects(ZentContext* ctx) {
    if (!zentValid(ctx)) return;
    ctx->xobjectCount = 0;
    if (ctx->xobjects.empty()) {
        ctx->xobjects.assign(kInitialXObjects, ZentXObjectEntry{});
        ctx->xobjectCapacity = kInitialXObjects;
    }
    for (ZentXObjectEntry& e : ctx->xobjects) e.flags = 0;
    ctx->xobjectsUsedOnPage.clear();
}

int zentAddXObject(ZentContext* ctx, int kind, int objectNumber) {
    if (!zentValid(ctx)) return -1;
    const int index = ctx->xobjectCount++;
    if (index >= ctx->xobjectCapacity || index >= static_cast<int>(ctx->xobjects.size())) {
        const int capacity = ctx->xobjectCapacity > 0 ? ctx->xobjectCapacity * 2 : kInitialXObjects;
        ctx->xobjects.resize(static_cast<std::size_t>(capacity), ZentXObjectEntry{});
        ctx->xobjectCapacity = capacity;
    }
    if (objectNumber == 0) objectNumber = zentBeginObject(ctx, 0);
    ZentXObjectEntry& e = ctx->xobjects[static_cast<std::size_t>(index)];
    e.objectNumber = objectNumber;
    e.flags = 1;
    e.kind = kind;
    return index;
}

void zentMarkXObjectUsed(ZentContext* ctx, int entry) {
    if (!zentValid(ctx) || entry < 0 || entry >= static_cast<int>(ctx->xobjects.size())) return;
    int& flags = ctx->xobjects[static_cast<std::size_t>(entry)].flags;
    if (!(flags & 2)) ctx->xobjectsUsedOnPage.push_back(entry);
    flags |= 2;
}

void zentFreeXObjects(ZentContext* ctx) {
    if (!zentValid(ctx)) return;
    ctx->xobjects = {};
    ctx->xobjectCapacity = 0;
    ctx->xobjectCount = 0;
    ctx->xobjectsUsedOnPage.clear();
}

int zentOpenImageFile(ZentContext* ctx, const char* type, const char* path, const char* option, int value) {
    if (!zentValid(ctx) || !type || !*type || !path || !*path) return -1;
    int (*reader)(ZentContext*, int, const char*, const char*, int) = nullptr;
    if (equalNoCase(type, "png")) reader = zentReadPng;
    else if (equalNoCase(type, "gif")) reader = zentReadGif;
    else if (equalNoCase(type, "tiff")) reader = zentReadTiff;
    else if (equalNoCase(type, "jpeg")) reader = zentReadJpeg;
    else return -1;
    const int slot = freeSlot(ctx);
    const int r = reader(ctx, slot, path, option ? option : "", value);
    if (r < 0) {
        zentClearImageSlot(ctx, slot);
        return r == -2 ? -2 : -1;
    }
    return r;
}

int zentOpenImageByType(ZentContext* ctx, int typeCode, const char* path) {
    static const char* const names[] = {nullptr, "tiff", "jpeg", "gif", "png"};
    if (typeCode < 1 || typeCode > 4) return -1;
    return zentOpenImageFile(ctx, names[typeCode], path, "", 0);
}

int zentOpenImagePage(ZentContext* ctx, int typeCode, const char* path, int page) {
    if (typeCode == 1) return zentOpenImageFile(ctx, "tiff", path, "page", page);
    return zentOpenImageByType(ctx, typeCode, path);
}

int zentCheckImageSize(double width, double height) {
    if (!(width >= 1) || !(height >= 1)) return -1;
    if (width >= kZentImageSizeLimit || height >= kZentImageSizeLimit) return -2;
    return 0;
}

void zentWriteImage(ZentContext* ctx, int slotIndex, int first) { writeImage(ctx, slotIndex, first, nullptr); }

namespace {

// The image's objects, from the reader's source, or (again) as a write
// recorded before wrote them.  While an open is recorded, the write is
// added to the record.
void writeImage(ZentContext* ctx, int slotIndex, int first, const ZentImageWrite* again) {
    if (!validSlot(ctx, slotIndex)) return;
    ZentImageMemory* memory = ctx->imageMemory && ctx->imageMemory->recording && again == nullptr
                                  ? ctx->imageMemory.get() : nullptr;
    ZentImageWrite* record = nullptr;
    if (memory != nullptr) {
        memory->writes.emplace_back();
        record = &memory->writes.back();
        record->state = detached(ctx->imageSlots[static_cast<std::size_t>(slotIndex)]);
        record->first = first;
    }
    auto bytesOf = [&](std::string ZentImageWrite::*member) {
        StreamBytes b;
        if (again != nullptr) b.again = &(again->*member);
        if (record != nullptr) {
            b.recorded = &(record->*member);
            b.complete = &memory->complete;
        }
        return b;
    };
    const bool page = zentCurrentScope(ctx) == ZENT_SCOPE_PAGE;
    if (page) zentEndStream(ctx);
    ctx->imageSlots[static_cast<std::size_t>(slotIndex)].xobject = zentAddXObject(ctx, 1, 0);
    // The XObject table may have grown; the slot table does not change here.
    ZentImageSlot& s = ctx->imageSlots[static_cast<std::size_t>(slotIndex)];
    const int width = static_cast<int>(s.width), height = static_cast<int>(s.height);
    const std::int64_t base = ctx->sourceObjectCount;

    // The dictionary's text but for the numbers of the objects it names is
    // the same on every page: made on the first write and kept with it.
    if (!s.passThrough) s.filter = 5;
    ImageDictionaryText made;
    const ImageDictionaryText& text = again != nullptr ? again->text : made;
    if (again == nullptr) made = imageDictionaryText(s, width, height);
    // The dictionary is put together here and written in one piece: its
    // kept text with the numbers of this write's objects between.
    thread_local std::string dictionary;
    dictionary.assign(text.head);
    char number[2 * 21 + 40];
    const auto appendNumbered = [&](std::string_view before, std::int64_t value, std::string_view after) {
        dictionary.append(before);
        dictionary.append(number, zentDecimal(number, value));
        dictionary.append(after);
    };
    // An alpha channel, as a soft mask of its own: one byte per pixel.
    int softMaskId = -1;
    const bool withMask = again != nullptr ? again->softMask : first == 1 && s.softMask && s.stripCount == 1;
    if (record != nullptr) record->softMask = withMask;
    if (withMask) {
        softMaskId = zentAllocObjectId(ctx);
        appendNumbered("/SMask ", static_cast<std::int64_t>(softMaskId) + base, " 0 R ");
    }
    if (s.colorSpace == 6) {
        if (first == 1) s.paletteObject = zentAllocObjectId(ctx);
        appendNumbered("/ColorSpace[/Indexed/DeviceRGB ", s.paletteSize - 1, " ");
        appendNumbered("", static_cast<std::int64_t>(s.paletteObject) + base, " 0 R] ");
    } else {
        dictionary.append(text.space);
    }
    const int lengthId = zentAllocObjectId(ctx);
    appendNumbered("/Length ", static_cast<std::int64_t>(lengthId) + base, " 0 R ");
    dictionary.append(text.tail);
    zentPuts(ctx, std::string_view(dictionary));
    if (record != nullptr) record->text = std::move(made);
    std::int64_t start = zentOutputOffset(ctx);
    writeStreamData(ctx, &s.source, !s.passThrough, bytesOf(&ZentImageWrite::data));
    std::int64_t length = zentOutputOffset(ctx) - start;
    zentPuts(ctx, "endstream\nendobj\n");
    zentBeginObject(ctx, lengthId);
    char* at = zentDecimal(number, length);
    std::memcpy(at, " endobj\n", 8);
    zentWriteBytes(ctx, number, static_cast<std::size_t>(at + 8 - number));

    if (first == 1 && s.colorSpace == 6)
        writeDeflatedObject(ctx, s, s.paletteObject, "/Filter[/FlateDecode] ", "", s.palette,
                            s.palette ? static_cast<std::size_t>(s.paletteSize) * 3 : 0,
                            bytesOf(&ZentImageWrite::palette));
    if (softMaskId >= 0) {
        const std::string entries = "/Width " + std::to_string(width) + " /Height " + std::to_string(height) +
                                    " /BitsPerComponent 8 /Subtype /Image /Type /XObject /ColorSpace/DeviceGray ";
        writeDeflatedObject(ctx, s, softMaskId, entries, "/Filter[/FlateDecode] ", s.softMask,
                            static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                            bytesOf(&ZentImageWrite::mask));
    }
    if (page) zentBeginStream(ctx);
}

} // namespace

void zentDrawImage(ZentContext* ctx, int slotIndex, float x, float y, float scale) {
    if (!validSlot(ctx, slotIndex)) return;
    ZentImageSlot& s = ctx->imageSlots[static_cast<std::size_t>(slotIndex)];
    if (!s.inUse) return;
    if (s.colorSpace == 0) ctx->procSetFlags |= 1;
    else if (s.colorSpace == 1 || s.colorSpace == 2) ctx->procSetFlags |= 2;
    else if (s.colorSpace == 6) ctx->procSetFlags |= 2 | 4;
    zentEndText(ctx);
    if (ctx->streamOpen == 0) zentBeginStream(ctx);
    const int height = static_cast<int>(s.height);
    if (s.stripCount == 1 || s.rowsPerStrip <= 0) s.rowsPerStrip = height;
    if (height <= 0) return;
    for (int k = 0;; ++k) {
        const std::int64_t o = static_cast<std::int64_t>(k) * s.rowsPerStrip;
        if (o >= height) break;
        const std::int64_t rows = o + s.rowsPerStrip > height ? height - o : s.rowsPerStrip;
        zentSaveState(ctx);
        zentConcatMatrix(ctx, scale * s.width, 0, 0, static_cast<float>(rows) * scale, x,
                         y + scale * (s.height - static_cast<float>(o) - static_cast<float>(rows)));
        // "/I%d Do "
        char name[64];
        std::memcpy(name, "/I", 2);
        char* at = zentDecimal(name + 2, static_cast<std::int64_t>(s.xobject) + k + ctx->imageNameBase);
        std::memcpy(at, " Do ", 4);
        zentWriteBytes(ctx, name, static_cast<std::size_t>(at + 4 - name));
        const int entry = s.xobject + k;
        zentMarkXObjectUsed(ctx, entry);
        zentRestoreState(ctx);
    }
}

void zentPlaceImage(ZentContext* ctx, int slot, float x, float y, float scale) {
    zentDrawImage(ctx, slot, x, y, scale);
}

void zentCloseImageSlot(ZentContext* ctx, int slot) {
    if (!validSlot(ctx, slot) || !ctx->imageSlots[static_cast<std::size_t>(slot)].inUse) return;
    zentReleaseImageSlot(ctx, slot);
}

void zentCloseImage(ZentContext* ctx, int slot) { zentCloseImageSlot(ctx, slot); }

void zentAppendXObjectEntries(ZentContext* ctx, std::string& text) {
    if (!zentValid(ctx)) return;
    const std::size_t close = text.find(">>");
    if (close == std::string::npos) return;
    text.insert(close, usedEntries(ctx));
}

namespace {

// Where the plain search finds "/XObject" in the resources from `from`
// (npos when not), and whether it searched them all.  The answer for the
// bytes searched last is kept: most pages' resources read the same.
std::size_t findXObjectKey(std::string_view text, std::size_t from, bool& searchedAll) {
    struct Last {
        std::string bytes;
        std::size_t found = kZentNoPos;   // from the bytes' start
        bool searchedAll = false;
        bool kept = false;
    };
    thread_local Last last;
    const std::string_view bytes = text.substr(from);
    if (last.kept && last.bytes == bytes) {
        searchedAll = last.searchedAll;
        return last.found == kZentNoPos ? kZentNoPos : from + last.found;
    }
    const std::size_t found = zentFindTokenIn(text, "/XObject", from, &searchedAll);
    last.kept = bytes.size() <= 4096;
    if (last.kept) {
        last.bytes.assign(bytes);
        last.found = found == kZentNoPos ? kZentNoPos : found - from;
        last.searchedAll = searchedAll;
    }
    return found;
}

} // namespace

void zentMergeXObjectResources(ZentContext* ctx, std::string& text, std::size_t from) {
    if (!zentValid(ctx) || ctx->xobjectCount == 0 || from >= text.size()) return;
    bool searchedAll = false;
    std::size_t key = findXObjectKey(text, from, searchedAll);
    std::size_t keyEnd = key + 8;
    if (key == kZentNoPos &&
        (!searchedAll || std::memchr(text.data() + from, '#', text.size() - from) != nullptr)) {
        // The key among the resources' own keys, when the plain search does
        // not reach it (written with #xx escapes, or after a NUL).
        ZentDict dict;
        if (zentScanDict(text, from, dict))
            if (const ZentDictEntry* e = dict.find(text, "/XObject")) {
                key = e->key;
                keyEnd = e->keyEnd;
            }
    }
    if (key != kZentNoPos) {
        const std::size_t p = zentSkipSpaces(text, keyEnd);
        if (p < text.size() && text[p] == '<') {
            const std::size_t close = text.find(">>", p);
            if (close != std::string::npos) text.insert(close, usedEntries(ctx));
            return;
        }
        std::size_t valueEnd = kZentSyntaxEnd;
        if (zentSyntaxIsReference(text, p)) {
            const int number = static_cast<int>(zentTextNumber(text, p));
            std::string object = zentReadObjectText(ctx, number);
            ZentDict dict;
            if (!object.empty() && zentTextNumber(object) == number && number > 0 &&
                number < static_cast<int>(ctx->sourceXref.rows.size()) && zentScanDict(object, 0, dict)) {
                zentAppendXObjectEntries(ctx, object);
                ctx->sourceXref.rows[static_cast<std::size_t>(number)].offset = zentOutputOffset(ctx);
                zentPuts(ctx, std::string_view(object));
                zentMarkObjectChanged(ctx, number);
                return;
            }
        }
        if (!zentSyntaxIsReference(text, p, &valueEnd)) valueEnd = zentSyntaxSkipValue(text, p);
        // A value that is no dictionary (null, a reference to an object the
        // file does not hold or to one of another kind): the page gets a
        // dictionary of its own in its place.
        const std::string entries = usedEntries(ctx);
        if (valueEnd != kZentSyntaxEnd && !entries.empty()) text.replace(p, valueEnd - p, "<< " + entries + " >>");
        return;
    }
    const std::size_t open = text.find("<<", from);
    if (open == std::string::npos) return;
    std::string entries = usedEntries(ctx);
    if (entries.empty()) return;
    entries.insert(0, "/XObject << ").append(" >> ");
    text.insert(open + 2, entries);
}
