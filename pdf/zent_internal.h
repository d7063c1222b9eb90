#pragma once
// The stamping engine's per-document record and the types and internal
// operations that its source files share.  Plain procedural code: every
// operation takes the context first and returns at once for a null context or
// one whose magic number is not ZENT_MAGIC.
//
// Offsets and lengths in the file are 64-bit, so files of 2 GiB and more keep
// correct offsets; object numbers, counts and stamp values are 32-bit.

#include <algorithm>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <zlib.h>

#include "platform/files.h"

#include "pdf/zent.h"
#include "pdf/zent_decimal.h"
#include "pdf/resources/zent_fonts.h"
#include "pdf/zent_reader.h"
#include "platform/memory.h"

struct ZentContext;
struct ZentImageMemory;

// What tells one image file from another, and from itself once changed: its
// path, its place on the disk, its size and its times.
struct ZentImageKey {
    std::string path;
    unsigned long long device = 0, inode = 0;
    long long size = 0, modified = 0, changed = 0;   // times in nanoseconds
};

inline constexpr std::uint32_t ZENT_MAGIC = 0x126960A1u;

// Error codes handed to the context's error handler.
enum ZentErrorCode : int {
    ZENT_ERR_ALLOC = 1,      // the context record cannot be allocated
    ZENT_ERR_FILE = 2,       // a file cannot be opened or written
    ZENT_ERR_RANGE = 9,      // an argument out of range
    ZENT_ERR_INTERNAL = 10,  // deflate step, unknown conversion, missing category
    ZENT_ERR_COLOR = 11,     // a colour component outside 0 to 1
};

// Scopes of a context (the current one is scope[scopeLevel]).
enum ZentScope : int {
    ZENT_SCOPE_OBJECT = 1,
    ZENT_SCOPE_DOCUMENT = 2,
    ZENT_SCOPE_PAGE = 4,
    ZENT_SCOPE_PATH = 32,
};

enum ZentMode : int {
    ZENT_MODE_STAMP = 2,
};

enum ZentStampType : int {
    ZENT_STAMP_FREE = 0,
    ZENT_STAMP_IMAGE = 1,
    ZENT_STAMP_TEXT = 2,
    ZENT_STAMP_LINE = 3,
};

// Content state values of ZentContext::streamOpen.
enum ZentContentState : int {
    ZENT_CONTENT_NONE = 0,
    ZENT_CONTENT_STREAM = 1,
    ZENT_CONTENT_PATH = 2,
    ZENT_CONTENT_TEXT = 3,
};

inline constexpr int ZENT_MAX_HANDLES = 1023;
inline constexpr int ZENT_GSTATE_LEVELS = 10;
inline constexpr int ZENT_SCOPE_STACK = 4;
// Highest object number the source cross-reference accepts (the PDF limit);
// rows for higher numbers are ignored so a hostile table cannot exhaust memory.
inline constexpr int ZENT_MAX_OBJECT_NUMBER = 8388607;

// ---------------------------------------------------------------------------
// Output stream

struct ZentOutputBuffer {
    // Its size is the buffer's capacity; the bytes past `used` are unset.
    std::vector<unsigned char, platform::UnsetAllocator<unsigned char>> buffer;
    std::size_t used = 0;               // bytes in use: the cursor's distance from the start
    std::int64_t flushedBytes = 0;      // bytes of the file before the buffer's first byte
    int compressing = 0;                // 1 between zentBeginDeflate and zentEndDeflate
    int failed = 0;                     // 1 once writing to the file failed; later writes are dropped
    z_stream deflateStream{};
    // 1 once deflateStream is set up: it is kept between streams and reset
    // for each one, as setting it up allocates its tables every time.
    int deflateReady = 0;
    int deflateLevel = 0;               // the level it was set up with
    // The bytes of a compressed stream are first collected: a short stream
    // is compressed in one step at its end, or its compressed bytes are
    // copied from an earlier stream with the same bytes and level (a stamp
    // repeated on every page); a longer one is fed to zlib as it comes.
    // zlib's output does not depend on how its input is divided, so the
    // bytes are the same either way.
    int collecting = 0;
    int streamLevel = 0;                // level of the open compressed stream
    std::string collected;
    struct Deflated {
        int level = 0;
        std::string input;
        std::string output;
        std::uint64_t lastUse = 0;
    };
    // A few short streams, the one used longest ago replaced first: a
    // stream repeated on every page stays while each page adds one of its
    // own.
    std::vector<Deflated> remembered;
    std::uint64_t streamUses = 0;
};

// ---------------------------------------------------------------------------
// Stream data sources (image and palette data pulled in chunks)

struct ZentDataSource {
    const unsigned char* next = nullptr;  // bytes delivered by the last fill
    std::size_t available = 0;            // number of bytes at next
    void (*beginProc)(ZentContext*, ZentDataSource*) = nullptr;
    int (*fillProc)(ZentContext*, ZentDataSource*) = nullptr;
    void (*endProc)(ZentContext*, ZentDataSource*) = nullptr;
    const void* data = nullptr;  // chunk buffer, or the whole block of a memory source
    std::size_t dataSize = 0;
    void* owner = nullptr;
};

// ---------------------------------------------------------------------------
// Image slots and the image XObjects written for the document

struct ZentImageSlot {
    std::FILE* file = nullptr;        // the image file while its reader fills the slot
    std::optional<std::string> path;  // copy of the image's path once read
    float width = 0, height = 0;      // height: the strip's rows while a strip is written
    int bitsPerComponent = 0;
    int components = 0;
    int filter = 0;  // 0 none, 1 LZW, 2 RunLength, 3 CCITTFax, 4 DCT, 5 Flate
    int colorSpace = 0;  // 0 DeviceGray, 1 DeviceRGB, 2 DeviceCMYK, 6 Indexed
    int invert = 0;
    int hasColorKey = 0;
    unsigned char colorKey[4] = {0, 0, 0, 0};
    int predictor = 1;
    int paletteSize = 0;
    const unsigned char* palette = nullptr;  // the reader's memory, 3 bytes per entry
    // The reader's memory: one alpha byte per pixel, written as the image's
    // soft mask; none for an image without one.
    const unsigned char* softMask = nullptr;
    float resolutionX = 0, resolutionY = 0;
    int inUse = 0;
    std::optional<std::string> decodeParms;  // extra /DecodeParms entries
    int stripCount = 1;
    int rowsPerStrip = 1;
    int paletteObject = -1;
    int passThrough = 0;  // the source delivers data already encoded with filter
    std::int64_t readerState[6] = {0, 0, 0, 0, 0, 0};
    int xobject = 0;  // entry of the (first strip's) XObject
    ZentDataSource source;
};

struct ZentXObjectEntry {
    int objectNumber = 0;
    int flags = 0;  // 1 in use, 2 used on the current page
    int kind = 0;   // 1 image
};

// ---------------------------------------------------------------------------
// Blocks of the source file's own bytes

// The bytes before the source length never change while a document is open
// (updates are only appended), so the many short object reads of the load
// and of the page stamping are served from a few blocks read once each.
// Blocks of 256 KiB, so that a long file is read in a few thousand calls;
// four of them, so that the block that holds the page-tree nodes stays while
// the pages of one node (a block or two further on) are read.  The blocks
// share one piece of memory, in a huge page for a long file.
struct ZentReadCache {
    static constexpr std::size_t kBlockSize = 262144;
    static constexpr int kBlocks = 4;
    struct Block {
        std::int64_t index = -1;  // block number (offset / kBlockSize), -1 when empty
        std::string_view bytes;   // the bytes read, in the block's part of room
        std::uint64_t lastUse = 0;
    };
    // Memory for every block, made at the first read: kBlocks parts of
    // blockRoom bytes (the block size, or the source's length when shorter).
    struct Room {
        Room() = default;
        Room(const Room&) = delete;
        Room& operator=(const Room&) = delete;
        Room(Room&& o) noexcept : bytes(o.bytes), size(o.size) { o.bytes = nullptr; o.size = 0; }
        Room& operator=(Room&& o) noexcept {
            if (this != &o) {
                platform::freeLarge(bytes, size);
                bytes = o.bytes;
                size = o.size;
                o.bytes = nullptr;
                o.size = 0;
            }
            return *this;
        }
        ~Room() { platform::freeLarge(bytes, size); }
        char* bytes = nullptr;
        std::size_t size = 0;
    };
    Room room;
    std::size_t blockRoom = 0;
    Block blocks[kBlocks];
    std::uint64_t clock = 0;
    std::int64_t limit = -1;  // the source length the blocks were read under
};

// ---------------------------------------------------------------------------
// Source cross-reference and recorded pages

// What the page stamping needs of a recorded page, read once by the loader:
// the area that shows (the crop box within the media box, else the media
// box; x0, y0, width, height), the media box corners (those of a Letter
// page when the page has no media box that encloses anything, as readers
// show such a page) and the rotation (0 to 359).
struct ZentPageFrame {
    float box[4] = {0, 0, 612, 792};
    float media[4] = {0, 0, 612, 792};
    int rotate = 0;
    // Where the page text as the loader made it holds the values of its
    // /Contents and /Resources (first byte, end); keys set false once the
    // text has been rewritten, or when the places lie beyond these fields.
    bool keys = false;
    bool hasContents = false, hasResources = false;
    // What zentContentsOpensDictionary found for the /Contents value at
    // the place above; -1 when not known.
    std::int8_t contentsOpens = -1;
    std::uint32_t contents[2] = {0, 0};
    std::uint32_t resources[2] = {0, 0};
};

// A page object that the page tree lists more than once is a page at each
// of its places, as readers count it.  Every place after the first gets a
// page object of its own, a copy written as a new object of the update, so
// that each place can carry its own stamps; the kids array that lists the
// place (holder: a page-tree node, or an array object) is rewritten to
// name the copy.
struct ZentPageListing {
    int page = 0;      // page index from 0
    int local = 0;     // the copy's local number (zentAllocObjectId)
    int holder = 0;    // the object whose kids array lists the place
    int ordinal = 0;   // the place's position among that array's elements
    bool written = false;
};

// Tables that grow with the document (a row or more per object or page).
template <class T>
using ZentLargeVector = platform::LargeVector<T>;

// The texts of the recorded pages.  Most page texts are a source object's
// own bytes with an insertion before the dictionary's closing ">>" (what the
// page inherits); those are kept as where the bytes lie and the insertion,
// which the pages of one node share, and made again when the page is
// stamped.  The bytes themselves are copied into one block while it has
// room (a share of the file's size, set with keepUpTo), so that stamping
// need not read the file again; past that a page's bytes are read again
// from the file.  Any other text is kept whole.  A text handed over for
// stamping is not kept: the page is written with it.
class ZentPageTexts {
public:
    std::size_t size() const { return pages_.size(); }
    bool empty() const { return pages_.empty(); }
    std::size_t capacity() const { return pages_.capacity(); }
    void reserve(std::size_t n) { pages_.reserve(n); }
    void clear() {
        pages_ = {};
        inserts_ = {};
        whole_ = {};
        kept_ = {};
    }
    // Room for this many bytes of page objects copied from the source.
    void keepUpTo(std::size_t bytes) { kept_.reserve(std::min<std::size_t>(bytes, kMaxKept)); }
    // A text kept whole.
    void push_back(std::string text) {
        pages_.push_back(Page{-1, 0, 0, static_cast<std::int32_t>(whole_.size()), 0});
        whole_.push_back(std::move(text));
    }
    // The text of source bytes `bytes`, which read `text`, with insert
    // placed at close.
    void pushSource(const ZentSourceBytes& bytes, std::string_view text, std::size_t close, std::string_view insert) {
        if (inserts_.empty() || inserts_.back() != insert) inserts_.emplace_back(insert);
        std::uint32_t kept = 0;
        if (text.size() == bytes.length && kept_.capacity() - kept_.size() >= text.size()) {
            kept = static_cast<std::uint32_t>(kept_.size() + 1);
            kept_.insert(kept_.end(), text.begin(), text.end());
        }
        pages_.push_back(Page{bytes.offset, static_cast<std::uint32_t>(bytes.length), static_cast<std::uint32_t>(close),
                              static_cast<std::int32_t>(inserts_.size() - 1), kept});
    }
    // True when a source text of this length and insertion point can be kept
    // as its place.
    static bool fits(const ZentSourceBytes& bytes, std::size_t close) {
        return bytes.offset >= 0 && bytes.length < 0xFFFFFFFFu && close <= bytes.length;
    }
    // The text of page i into out; false when it has been handed over already
    // or its bytes cannot be read again.  take hands it over.
    bool text(ZentContext* ctx, std::size_t i, std::string& out, bool take = false);
    std::string text(ZentContext* ctx, std::size_t i) {
        std::string out;
        text(ctx, i, out);
        return out;
    }

private:
    struct Page {
        std::int64_t offset;   // of the source bytes; -1 for a whole text
        std::uint32_t length;  // of the source bytes
        std::uint32_t close;   // where the insertion goes
        std::int32_t index;    // into inserts_, or whole_ for a whole text; -1 once handed over
        std::uint32_t kept;    // where the bytes lie in kept_, plus one; 0 when they are not there
    };
    static constexpr std::size_t kMaxKept = std::size_t{1} << 30;
    ZentLargeVector<Page> pages_;
    std::vector<std::string> inserts_;
    std::vector<std::string> whole_;
    ZentLargeVector<char> kept_;
};

struct ZentSourceXrefRow {
    std::int64_t offset = -1;  // -1: no offset known
    int generation = 0;
    bool free = false;  // a free row ("f"): it names no object
};

struct ZentSourceXref {
    ZentLargeVector<ZentSourceXrefRow> rows;  // indexed by object number; size is the capacity
};

// Texts of the source's information dictionary.
struct ZentDocInfo {
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> subject;
    int objectNumber = 0;
};

// ---------------------------------------------------------------------------
// Stamp list

struct ZentStampEntry {
    int type = 0;
    int x = 0, y = 0;
    int width = 0;
    int height = 0;
    std::string imagePath;
    std::string text;
    int colour = 0;
    int textReserved = 0;
    int alignment = 0;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int rotate = 0;
    int layer = 0;
    int outline = 0;
    int shiftX = 0, shiftY = 0;
    int fontCode = 0;
    std::string fontName;
    int fontSize = 0;
    int heightPercent = 0;
    int widthPercent = 0;
    std::optional<std::string> linkText;
    int action = 0;
    int linkNumber = 0;
    int rangeFirst = 0, rangeCount = 0;
};

// ---------------------------------------------------------------------------
// Graphics, text and colour state, one record of each per save level

struct ZentGraphicsState {
    float lineWidth = 1.0f;
};

struct ZentTextState {
    float leading = 0.0f;
    int font = -1;
    float fontSize = 0.0f;
    float textMatrix[6] = {1, 0, 0, 1, 0, 0};
    int renderingMode = 0;
    float lineStartX = 0.0f;
};

struct ZentColorState {
    int fillSpace = 0;  // 0 gray, 1 RGB
    float fillComponents[4] = {0, 0, 0, 0};
    int strokeSpace = 0;
    float strokeComponents[4] = {0, 0, 0, 0};
};

// One link annotation of the page being stamped.
struct ZentAnnotation {
    int kind = 0;  // 1 page link, 2 remote page link, 3 web link, 4 launch link
    float rectangle[4] = {0, 0, 0, 0};
    int objectNumber = 0;  // local number, given when the page's /Annots is merged
    std::string target;    // kinds 2, 3, 4
    int fit = 0;           // 0 retain the zoom, 1 fit the page
    int page = 0;          // kinds 1, 2
    int borderStyle = 0;
    float borderWidth = 1.0f;
    float borderColour[3] = {0, 0, 0};
    float dash[2] = {3, 3};
};

struct ZentLinkBorder {
    int style = 0;  // 0 solid
    float width = 1.0f;
    float colour[3] = {0, 0, 0};
    float dash[2] = {3, 3};
};

// ---------------------------------------------------------------------------
// Resource configuration file

struct ZentResourceEntry {
    std::string key;
    std::string path;
};

struct ZentResourceCategory {
    std::string name;
    std::vector<ZentResourceEntry> entries;
};

// ---------------------------------------------------------------------------
// Writing side: the file offsets of the new objects

// Entry k is the offset of new object k, -1 until the object is begun.  An
// entry takes four bytes while every offset lies less than 4 GiB past the
// first one recorded, eight from the first one that does not: a document
// with a million new objects then keeps 4 MB of offsets, not 8.
class ZentObjectOffsets {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return wide_ ? wideEntries_.capacity() : narrow_.capacity(); }
    void reserve(std::size_t count) {
        if (wide_)
            wideEntries_.reserve(count);
        else
            narrow_.reserve(count);
    }
    void push_back(std::int64_t offset) {
        if (wide_)
            wideEntries_.push_back(-1);
        else
            narrow_.push_back(0);
        ++size_;
        set(size_ - 1, offset);
    }
    void set(std::size_t k, std::int64_t offset) {
        if (!wide_) {
            if (offset < 0) {
                narrow_[k] = 0;
                return;
            }
            if (base_ < 0)
                base_ = offset;
            if (offset >= base_ && offset - base_ < 0xFFFFFFFF) {
                narrow_[k] = static_cast<std::uint32_t>(offset - base_ + 1);
                return;
            }
            widen();
        }
        wideEntries_[k] = offset < 0 ? -1 : offset;
    }
    std::int64_t operator[](std::size_t k) const {
        if (wide_)
            return wideEntries_[k];
        return narrow_[k] == 0 ? -1 : base_ + (narrow_[k] - 1);
    }

private:
    void widen() {
        wideEntries_.reserve(narrow_.capacity());
        for (std::size_t k = 0; k < size_; ++k)
            wideEntries_.push_back((*this)[k]);
        narrow_ = {};
        wide_ = true;
    }

    ZentLargeVector<std::uint32_t> narrow_;  // offset - base_ + 1; 0 for -1
    ZentLargeVector<std::int64_t> wideEntries_;
    std::int64_t base_ = -1;
    bool wide_ = false;
    std::size_t size_ = 0;
};

// ---------------------------------------------------------------------------
// The per-document record

struct ZentContext {
    // Identity and scope
    std::uint32_t magic = 0;
    int pdfVersion = 0;
    int scope[ZENT_SCOPE_STACK] = {0, 0, 0, 0};
    int scopeLevel = 0;

    // Document information
    ZentDocInfo docInfo;

    // Source file and output
    std::FILE* sourceFile = nullptr;
    std::optional<std::string> sourcePath;
    std::string sourceName;  // option 201
    ZentOutputBuffer* output = nullptr;
    int flushMode = 0;
    std::size_t (*writeProc)(ZentContext*, const void*, std::size_t) = nullptr;
    std::size_t (*readProc)(ZentContext*, void*, std::size_t) = nullptr;
    int (*seekProc)(ZentContext*, std::int64_t offset, int origin) = nullptr;
    std::int64_t (*tellProc)(ZentContext*) = nullptr;
    int realDigits = 0;

    // Memory and error callbacks
    void (*errorProc)(ZentContext*, int code, const char* text) = nullptr;
    void* (*allocProc)(ZentContext*, std::size_t, const char* tag) = nullptr;
    void* (*allocZeroedProc)(ZentContext*, std::size_t, const char* tag) = nullptr;
    void* (*reallocProc)(ZentContext*, void*, std::size_t, const char* tag) = nullptr;
    void (*freeProc)(ZentContext*, void*) = nullptr;
    int userData = 0;

    // Resource configuration file
    std::vector<ZentResourceCategory> resourceCategories;
    int resourceFileLoaded = 0;
    std::string resourceFilePath;
    std::string resourcePrefix;

    // Object numbering: objectOffsets[k] is the file offset of new object k
    // (entry 0 unused); it holds objectCount + 1 entries, its capacity
    // reserved ahead.
    ZentObjectOffsets objectOffsets;
    int objectCount = 0;
    std::vector<int> pageSlots;  // -1 when unused
    int pagesStarted = 0;

    ZentReadCache readCache;  // blocks of the source bytes
    // Output offset at the end of the last finished page.  The page end
    // hands the output to the file only once enough has gathered; until
    // then reads of the bytes before this offset (objects rewritten for
    // earlier pages) are served from the output buffer, as if each page had
    // been flushed.
    std::int64_t finishedPagesEnd = 0;

    // Source cross-reference and loader values
    ZentSourceXref sourceXref;
    int sourceObjectCount = 0;
    std::int64_t prevXrefOffset = 0;  // the source's startxref value
    int rootObject = 0;               // /Root of the source's trailer, 0 when absent
    int infoObject = 0;               // /Info of the source's trailer, 0 when absent
    std::string pagesRootText;        // text of the page-tree root object
    // The first object whose row leads to bytes that do not begin with its
    // own header "n g obj" (another object's, or none): such a row is
    // damaged, and nothing read through it may be written back.  -1 while
    // every row read led to its own object.
    std::int64_t misplacedObject = -1;

    // Pages
    int pageCount = 0;
    int mode = 0;
    // The object number of each page (for a listing after the first of a
    // page object, the number of its copy).
    std::vector<int> sourcePageIds;
    std::vector<ZentPageListing> repeatedListings;
    ZentPageTexts pageTexts;
    ZentLargeVector<ZentPageFrame> pageFrames;  // beside pageTexts, filled by the loader
    int currentPage = 0;
    int stampRangeFirst = 0;
    int stampRangeCount = 0;
    int pageRotate = 0;
    int fontNameBase = 0;
    int imageNameBase = 0;
    int procSetFlags = 0;  // 1 ImageB, 2 ImageC, 4 ImageI, 8 Text

    // Content streams of the page being stamped
    std::vector<int> streamIds;     // size is the capacity
    std::vector<int> streamLayers;  // 1 under the page content, 0 over it
    int streamCount = 0;
    int streamOpen = 0;  // ZentContentState
    int streamLengthId = 0;
    std::int64_t streamStart = 0;

    // Page state
    float mediaWidth = 0.0f;
    float mediaHeight = 0.0f;

    // Graphics state stack
    int gstateDepth = 0;
    ZentGraphicsState gstate[ZENT_GSTATE_LEVELS];
    ZentTextState textState[ZENT_GSTATE_LEVELS];
    ZentColorState colorState[ZENT_GSTATE_LEVELS];
    int spacingWritten = 0;
    ZentLinkBorder linkBorder;
    int colorSpaceNameCount = 0;
    int patternNameCount = 0;
    int imageNameCount = 0;
    // Image table and image XObjects of the document
    std::vector<ZentImageSlot> imageSlots;
    int imageCapacity = 0;
    std::vector<ZentXObjectEntry> xobjects;
    int xobjectCapacity = 0;
    int xobjectCount = 0;
    // The entries marked as used on the current page (flag 2), so that the
    // page's resources are made without a walk over every entry of the run.
    std::vector<int> xobjectsUsedOnPage;
    // Image files read on an earlier page, with what their reading wrote
    // (zent_image.cpp).
    std::shared_ptr<ZentImageMemory> imageMemory;
    // The image files as this document's stamping first found them: each
    // is looked at once a document, not again on every page.
    std::vector<ZentImageKey> imageKeys;

    // Output settings
    int compressLevel = 0;

    // Document defaults
    std::string textEncoding;
    float pageBox[4] = {0, 0, 0, 0};  // x, y, width, height

    // Fonts and the link annotations of the page being stamped
    ZentFontTable fontTable;
    std::vector<ZentAnnotation> annotations;

    // Update bookkeeping
    std::vector<int> changedObjects;  // -1 when free; used entries first
    std::vector<bool> changedFlags;  // by object number: true once in changedObjects
    std::vector<ZentStampEntry> stamps;  // size is stampCapacity
    int stampCapacity = 0;
    std::int64_t sourceLength = 0;
    int md5Ready = 0;  // the file identifier's digest state was set up
    // 1 when no handle could be given to the document: closing it then
    // releases it without appending anything to the file.
    int discardUpdate = 0;
    // Where a torn update after the document's end begins (the bytes from
    // sourceLength on): they are cut off before the first byte is appended.
    // -1 when the file ends with the document.
    std::int64_t tornTailAt = -1;
    // The length the engine left the source file at: its length at the
    // open, then after each cut and append of its own (-1: not known, and
    // then not checked).  A
    // file of another length was changed by another program meanwhile;
    // `changedByOther` is set once that was seen.
    std::int64_t fileLength = -1;
    bool changedByOther = false;
    // A document opened from the repair run's rewrite: `standIn` is that
    // private file (the one sourceFile reads and appends to), on its way
    // to take the place of `inputPath`, and `inputLock` holds the input's
    // lock from the open to the close.  The close puts the stand-in in the
    // input's place once the update is on the disk; else the stand-in is
    // removed and the input keeps its bytes.
    std::shared_ptr<platform::OutputFile> standIn;
    std::string inputPath;
    std::shared_ptr<platform::ChangeLock> inputLock;
    // File offset from which appended bytes have not yet been handed to the
    // disk's write-back (-1 until the first write).
    std::int64_t writebackFrom = -1;
    // Brings the appended bytes to the disk while the update is written;
    // made once a few megabytes were appended, ended before the final sync
    // and before the file is cut back or closed.
    std::unique_ptr<platform::BackgroundSync> flusher;

    // Writing side: the count of used entries at the front of
    // changedObjects as last seen (the first free entry is at or after it).
    std::size_t changedUsed = 0;
};

// ---------------------------------------------------------------------------
// Context and handles

void zentError(ZentContext* ctx, int code, const char* text = nullptr);
int zentCurrentScope(const ZentContext* ctx);
void zentSetScope(ZentContext* ctx, int scope);  // replaces the current value

ZentContext* zentCreateContext();
void zentDeleteContext(ZentContext* ctx);
void zentInitDocument(ZentContext* ctx);
void zentInitDocumentTables(ZentContext* ctx);
void zentReleaseDocument(ZentContext* ctx);
void zentCloseSourceFile(ZentContext* ctx);
// Waits for the flush under way of the appended bytes and ends it; false
// when a flush failed.  true when there was none.
bool zentEndFlusher(ZentContext* ctx);
void zentCloseDocument(ZentContext* ctx);
void zentCloseAndDeleteContext(ZentContext* ctx);
// 1 when the last zentCloseDocument appended its update to the file and the
// file was synced; 0 when it appended nothing (the file is as it was); -1
// when a stamp could not be drawn (nothing was appended either).
extern int zentLastCloseAppended;
// Gives the document up: nothing more is appended, and what was already
// handed to the file is cut off again, so the close leaves the file as it
// was.
void zentAbandonUpdate(ZentContext* ctx);
// For a document opened from the repair run's rewrite: puts the stamped
// stand-in in the input's place (1), or leaves the input as it was (0)
// when the input is no longer the file locked at the open or the rename
// fails.  1 for any other document.
int zentPutStandInPlace(ZentContext* ctx);
// 1 when the name the document was opened under still leads to the file the
// update was appended to (device, inode, size and modification time), else 0.
int zentSourceStillInPlace(ZentContext* ctx);
// Removes a stand-in that did not take the input's place and releases the
// input's lock.
void zentDropStandIn(ZentContext* ctx);
int SetZentID(ZentContext* ctx);
ZentContext* zentLookupHandle(int handle);
int zentFreeHandle(int handle);
void zentSetDocumentDefaults(ZentContext* ctx, int keepPage);
void zentLogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// While one lives, the debug log's switch is read at the first log call and
// kept: a loop that logs for every object (the page-tree walk) checks the
// configuration once, not thousands of times.
struct ZentLogHold {
    ZentLogHold();
    ~ZentLogHold();
    ZentLogHold(const ZentLogHold&) = delete;
    ZentLogHold& operator=(const ZentLogHold&) = delete;
};

// Allocation through the context's callbacks (C-style blocks).
void* zentAlloc(ZentContext* ctx, std::size_t size, const char* tag);
void* zentAllocZeroed(ZentContext* ctx, std::size_t size, const char* tag);
void* zentRealloc(ZentContext* ctx, void* p, std::size_t size, const char* tag);
void zentFree(ZentContext* ctx, void* p);

// ---------------------------------------------------------------------------
// Output stream

// One argument of the engine's formatter: integers of any width, reals,
// texts.  zentPrintf and zentFormat take them type-safely, so a conversion
// that does not match its argument writes nothing instead of reading garbage.
struct ZentFormatArg {
    enum Kind { Int, Real, Text } kind;
    std::int64_t i = 0;
    double d = 0;
    const char* s = nullptr;
    template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    ZentFormatArg(T v) : kind(Int), i(static_cast<std::int64_t>(v)) {}
    template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    ZentFormatArg(T v) : kind(Int), i(static_cast<std::int64_t>(v)) {}
    ZentFormatArg(double v) : kind(Real), d(v) {}
    ZentFormatArg(float v) : kind(Real), d(v) {}
    ZentFormatArg(const char* v) : kind(Text), s(v) {}
    ZentFormatArg(const std::string& v) : kind(Text), s(v.c_str()) {}
};

void zentCreateOutput(ZentContext* ctx);
void zentResetOutput(ZentContext* ctx);
void zentFreeOutput(ZentContext* ctx);
std::int64_t zentOutputOffset(ZentContext* ctx);
void zentWriteBytes(ZentContext* ctx, const void* bytes, std::size_t length);
void zentPuts(ZentContext* ctx, std::string_view text);
void zentPutc(ZentContext* ctx, int byte);
// Formats into target (replacing its contents); returns the length.
int zentFormat(ZentContext* ctx, std::string& target, const char* format,
               const ZentFormatArg* args, std::size_t argCount);
void zentPrintfArgs(ZentContext* ctx, const char* format, const ZentFormatArg* args,
                    std::size_t argCount);
template <typename... Args>
void zentPrintf(ZentContext* ctx, const char* format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        zentPrintfArgs(ctx, format, nullptr, 0);
    } else {
        const ZentFormatArg list[] = {ZentFormatArg(args)...};
        zentPrintfArgs(ctx, format, list, sizeof...(Args));
    }
}
// Appends one integer (base 10 or 16) or one real to target.
void zentFormatInteger(std::string& target, std::int64_t value, int width, char pad, int base);
void zentFormatReal(ZentContext* ctx, std::string& target, double value);
void zentBeginDeflate(ZentContext* ctx);
void zentEndDeflate(ZentContext* ctx);
void zentReserveOutput(ZentContext* ctx, std::size_t count);
void zentFlushOutput(ZentContext* ctx);
// Gives up the output after a failure: the buffer is dropped, later writes
// are ignored and the file is cut back to the source length.
void zentFailOutput(ZentContext* ctx, const char* reason);
// Flushes the output and syncs the file.  1 when everything written reached
// the file, 0 when the output failed (the file is then cut back, unless
// another program changed it meanwhile).
int zentFinishOutput(ZentContext* ctx);
// True when the source file is as long as the engine left it (or there is
// no file); false once another program appended to it or cut it.
bool zentFileAsLeft(ZentContext* ctx);
// Flushes once the buffer holds kZentFlushPieceBytes or more, so that long
// output reaches the file in pieces of about that size.
inline constexpr std::size_t kZentFlushPieceBytes = 262144;
void zentFlushWhenFull(ZentContext* ctx);
// The bytes written from file offset `from` on, while the buffer still
// holds them all; empty otherwise.
std::string_view zentWrittenSince(ZentContext* ctx, std::int64_t from);
// The write callback over sourceFile: writes and flushes, returns the count
// written (fewer on failure).
std::size_t zentFileWrite(ZentContext* ctx, const void* bytes, std::size_t length);

// ---------------------------------------------------------------------------
// Objects, streams and the incremental update

int zentAllocObjectId(ZentContext* ctx);
int zentBeginObject(ZentContext* ctx, int local);
void zentBeginStream(ZentContext* ctx);
void zentEndStream(ZentContext* ctx);
// 1 when recorded (or already present), 0 for a number the table refuses.
// A free row (inUse false) is recorded too: it hides older rows of the
// number, and names no object.
int zentRecordSourceObject(ZentContext* ctx, int number, std::int64_t offset, int generation, bool inUse = true);
// The generation of a source object as its cross-reference row gives it; 0
// for a number the source does not list.  References to source objects are
// written with it.
int zentSourceGeneration(const ZentContext* ctx, std::int64_t number);
void zentGrowPageSlots(ZentContext* ctx);
void zentWriteIncrementalUpdate(ZentContext* ctx);
void zentClearDocInfo(ZentContext* ctx);
void zentFreeDocInfo(ZentContext* ctx);

// ---------------------------------------------------------------------------
// Engine strings and the resource configuration file

int zentTextSize(const char* text);
int zentUtf16Length(const char* text);
char* zentStrDup(ZentContext* ctx, const char* text);  // release with zentFree
void zentWriteLiteral(ZentContext* ctx, const void* bytes, std::size_t length);
void zentWriteTextString(ZentContext* ctx, const char* text);
void zentWriteNameEscaped(ZentContext* ctx, const void* bytes, std::size_t length);
const char* zentFindResource(ZentContext* ctx, const char* category, const char* key,
                             int loadIfNeeded);
void zentLoadResourceFile(ZentContext* ctx);
void zentAddResource(ZentContext* ctx, const char* category, const char* key,
                     const char* value, const char* directory);
std::optional<std::string> zentReadResourceLine(ZentContext* ctx, std::FILE* file);
void zentStripResourceComment(std::string& line);
void zentFreeResources(ZentContext* ctx);

// ---------------------------------------------------------------------------
// Colour

extern const char* const zentColorSpaceNames[9];
void zentSetColor(ZentContext* ctx, const char* which, const char* space, float c1, float c2,
                  float c3, float c4);
void zentSetGrayColor(ZentContext* ctx, const char* which, float gray);
void zentSetRgbColor(ZentContext* ctx, const char* which, float red, float green, float blue);
void zentResetColors(ZentContext* ctx);
// Windows colour value (red in the low byte) to three components 0..1.
void zentColorComponents(int colour, float& red, float& green, float& blue);

// ---------------------------------------------------------------------------
// Stream data sources

int zentMemorySourceFill(ZentContext* ctx, ZentDataSource* source);
void zentMemorySourceNoop(ZentContext* ctx, ZentDataSource* source);
void zentCopyStreamData(ZentContext* ctx, ZentDataSource* source);
void zentCopyStreamDeflated(ZentContext* ctx, ZentDataSource* source);

// ---------------------------------------------------------------------------
// Graphics state, matrix and path operators

void zentSaveState(ZentContext* ctx);
void zentRestoreState(ZentContext* ctx);
int zentIsIdentityMatrix(float a, float b, float c, float d, float e, float f);
void zentConcatMatrix(ZentContext* ctx, float a, float b, float c, float d, float e, float f);
void zentTranslate(ZentContext* ctx, float tx, float ty);
void zentScale(ZentContext* ctx, float sx, float sy);
void zentRotate(ZentContext* ctx, float angle);
void zentSetLineWidth(ZentContext* ctx, float width);
void zentMoveTo(ZentContext* ctx, float x, float y);
void zentEnterPath(ZentContext* ctx);
void zentLineTo(ZentContext* ctx, float x, float y);
void zentStroke(ZentContext* ctx);
void zentEndPath(ZentContext* ctx);
void zentResetGraphicsRecord(ZentContext* ctx);
void zentResetLinkBorder(ZentContext* ctx);

// Text-object state shared with the graphics operators.
void zentResetTextState(ZentContext* ctx);
void zentEndText(ZentContext* ctx);

// ---------------------------------------------------------------------------
// Options and the stamp list

// 64 bits, so that advancing it never overflows.
extern std::int64_t zentBatesCounter;
int zentStandardFontName(std::string& out, int code);
int zentAppendLineStamp(ZentContext* ctx, int x1, int y1, int x2, int y2, int width, int colour,
                        int shiftX, int shiftY, int rotate, int layer, int widthPercent,
                        int heightPercent);
int zentAppendTextStamp(ZentContext* ctx, int x, int y, int width, int height, const char* text,
                        int colour, int textReserved, int alignment, int shiftX, int shiftY,
                        int rotate, int layer, int outline, int fontCode, const std::string& fontName,
                        int fontSize, int action, const char* linkText, int linkNumber);
// The first bytes of an image stamp's file; false when the file is not a
// regular file (never opened for a pipe), is larger than a picture may be
// or is shorter than the ten bytes.
bool zentReadImageHead(const char* path, unsigned char (&head)[10]);
int zentAppendImageStamp(ZentContext* ctx, int x, int y, int width, int height,
                         const char* imagePath, int shiftX, int shiftY, int rotate, int layer,
                         int widthPercent, int heightPercent, int action, const char* linkText,
                         int linkNumber);
int zentStampOnPage(int index, int pageCount, int first, int count);
int zentAnyStampOnPage(ZentContext* ctx, int index);

// ---------------------------------------------------------------------------
// Writing side: checks and writes made for every operator and object, inline
// so that a literal's length is known where it is written

inline bool zentValid(const ZentContext* ctx) {  // non-null and magic matches
    return ctx && ctx->magic == ZENT_MAGIC;
}
inline void zentPuts(ZentContext* ctx, const char* text) {
    if (text)
        zentWriteBytes(ctx, text, std::char_traits<char>::length(text));
}
// The capacity to grow a full table of size entries to: twice its size, or,
// when the pages stamped so far filled it, what the rest of the document
// would need at the same rate, up to limit.  first: the capacity of an empty
// table.
std::size_t zentGrownCapacity(const ZentContext* ctx, std::size_t size, std::size_t first,
                              std::size_t limit);
// Writes count (at most 6) reals as %f writes them, each followed by a
// blank, then op: what zentPrintf of "%f ... %f op" writes.
void zentWriteOperator(ZentContext* ctx, const float* values, int count, std::string_view op);
