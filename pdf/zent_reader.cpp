// Source object reader: windows over the source file, scans, token search,
// value extraction, object copies and the PDF string decoders.
#include "pdf/zent_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pdf/zent_internal.h"

namespace {

constexpr std::int64_t kNumberCap = std::numeric_limits<std::int64_t>::max() / 16;

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }


unsigned char byteAt(std::string_view text, std::size_t pos) {
    return pos < text.size() ? static_cast<unsigned char>(text[pos]) : 0;
}

// Refills a file window whose cursor has reached its end.  False at the end
// of the data (a text window, or a refill that reads nothing).
bool refill(ZentContext* ctx, ZentSourceWindow& w) {
    if (!w.fileWindow || ctx == nullptr || w.nextFileOffset < 0) return false;
    std::string next;
    zentReadAt(ctx, w.nextFileOffset, kZentWindowSize, next);
    if (next.empty()) return false;
    w.nextFileOffset += static_cast<std::int64_t>(next.size());
    w.data = std::move(next);
    w.changed();
    w.cursor = 0;
    return true;
}

// Moves the cursor one byte; false when the data has ended.
bool step(ZentContext* ctx, ZentSourceWindow& w) {
    if (w.cursor < w.data.size()) ++w.cursor;
    if (w.cursor >= w.data.size()) return refill(ctx, w);
    return true;
}

// Makes sure the cursor stands on a valid byte (refilling when needed).
bool ready(ZentContext* ctx, ZentSourceWindow& w) {
    if (w.cursor < w.data.size()) return true;
    return refill(ctx, w);
}

std::int64_t accumulate(std::int64_t v, unsigned char digit) {
    if (v >= kNumberCap) return kNumberCap;
    return v * 10 + (digit - '0');
}

} // namespace

// ---- text comparison ----

// True when text at pos begins with token, letter case ignored.  The text
// ends at its size or at a NUL.
bool zentStartsWithNoCase(std::string_view text, std::size_t pos, std::string_view token) {
    if (pos > text.size() || text.size() - pos < token.size()) return false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (lower(static_cast<unsigned char>(text[pos + i])) != lower(static_cast<unsigned char>(token[i])))
            return false;
    }
    return true;
}

// ---- names ----

namespace {

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string zentDecodeName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const int high = name[i] == '#' && i + 2 < name.size() ? hexValue(static_cast<unsigned char>(name[i + 1])) : -1;
        const int low = high >= 0 ? hexValue(static_cast<unsigned char>(name[i + 2])) : -1;
        if (low >= 0) {
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

bool zentNameStartsWith(std::string_view text, std::size_t pos, std::string_view prefix, std::size_t* end) {
    if (pos >= text.size() || text[pos] != '/') return false;
    const std::size_t e = zentTokenEnd(text, pos);
    if (end != nullptr) *end = e;
    const std::string_view name = text.substr(pos, e - pos);
    // Names are nearly always written without escapes: their bytes first.
    if (zentStartsWithNoCase(name, 0, prefix)) return true;
    if (name.find('#') == std::string_view::npos) return false;
    return zentStartsWithNoCase(zentDecodeName(name), 0, prefix);
}

// ---- file callbacks -------------------------------------------------------

std::size_t zentFileRead(ZentContext* ctx, void* buffer, std::size_t count) {
    if (ctx == nullptr || ctx->sourceFile == nullptr || count == 0) return 0;
    return std::fread(buffer, 1, count, ctx->sourceFile);
}

int zentFileSeek(ZentContext* ctx, std::int64_t offset, int whence) {
    if (ctx == nullptr || ctx->sourceFile == nullptr) return 0;
    int origin = whence == 2 ? SEEK_END : whence == 1 ? SEEK_CUR : SEEK_SET;
    return fseeko(ctx->sourceFile, static_cast<off_t>(offset), origin) == 0 ? 1 : 0;
}

std::int64_t zentFileTell(ZentContext* ctx) {
    if (ctx == nullptr || ctx->sourceFile == nullptr) return 0;
    off_t pos = ftello(ctx->sourceFile);
    return pos < 0 ? 0 : static_cast<std::int64_t>(pos);
}

namespace {

// Reads up to count bytes at offset through the file callbacks, appending
// them to out; the count appended.
std::size_t readDirect(ZentContext* ctx, std::int64_t offset, std::size_t count, std::string& out) {
    if (ctx->seekProc(ctx, offset, 0) != 1) return 0;
    const std::size_t start = out.size();
    // A long read (a cross-reference table) goes into fresh memory: room
    // with a huge page to spare is offered for huge pages, so that the
    // bytes from the first 2 MiB boundary on land in them.
    constexpr std::size_t kHugeRead = std::size_t{2} << 20;
    if (count >= kHugeRead && out.capacity() < start + count && start + count < out.max_size() - kHugeRead) {
        out.reserve(start + count + kHugeRead);
        platform::adviseHugePages(out.data() + start, out.capacity() - start);
    }
    out.resize(start + count);
    std::size_t got = 0;
    while (got < count) {
        std::size_t n = ctx->readProc(ctx, out.data() + start + got, count - got);
        if (n == 0) break;
        got += n;
    }
    out.resize(start + got);
    return got;
}

// The cached block that holds block number index, read when missing; null
// when it cannot be read whole.
const ZentReadCache::Block* cachedBlock(ZentContext* ctx, std::int64_t index) {
    ZentReadCache& cache = ctx->readCache;
    ZentReadCache::Block* victim = &cache.blocks[0];
    for (ZentReadCache::Block& b : cache.blocks) {
        if (b.index == index) {
            b.lastUse = ++cache.clock;
            return &b;
        }
        if (b.index < 0 || b.lastUse < victim->lastUse) victim = &b;
    }
    const std::int64_t start = index * static_cast<std::int64_t>(ZentReadCache::kBlockSize);
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(ZentReadCache::kBlockSize), cache.limit - start));
    victim->index = -1;
    victim->bytes = std::string_view();
    if (cache.room.bytes == nullptr) {
        cache.blockRoom = static_cast<std::size_t>(std::clamp<std::int64_t>(
            cache.limit, 1, static_cast<std::int64_t>(ZentReadCache::kBlockSize)));
        const std::size_t size = cache.blockRoom * ZentReadCache::kBlocks;
        cache.room.bytes = static_cast<char*>(platform::allocateLarge(size));
        if (cache.room.bytes == nullptr) return nullptr;
        cache.room.size = size;
    }
    if (want > cache.blockRoom) return nullptr;
    // Read over the block's earlier bytes.
    char* const into = cache.room.bytes + static_cast<std::size_t>(victim - cache.blocks) * cache.blockRoom;
    std::size_t got = 0;
    if (ctx->readProc == zentFileRead && ctx->seekProc == zentFileSeek && ctx->sourceFile != nullptr) {
        // The source file itself: read at the block's place in one call,
        // without moving the stream.
        const int fd = fileno(ctx->sourceFile);
        while (got < want) {
            const ssize_t n = ::pread(fd, into + got, want - got, static_cast<off_t>(start + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
    } else {
        if (ctx->seekProc(ctx, start, 0) != 1) return nullptr;
        while (got < want) {
            const std::size_t n = ctx->readProc(ctx, into + got, want - got);
            if (n == 0) break;
            got += n;
        }
    }
    if (got != want) return nullptr;
    victim->bytes = std::string_view(into, want);
    victim->index = index;
    victim->lastUse = ++cache.clock;
    return victim;
}

} // namespace

namespace {

// Reads from the file itself: short reads of the source's own bytes come
// from the blocks; long ones and the bytes after the source length are read
// from the file.
void readFile(ZentContext* ctx, std::int64_t offset, std::size_t count, std::string& out) {
    ZentReadCache& cache = ctx->readCache;
    if (cache.limit != ctx->sourceLength) {
        cache = ZentReadCache{};
        cache.limit = ctx->sourceLength;
    }
    constexpr std::size_t kBlock = ZentReadCache::kBlockSize;
    if (count > 2 * kBlock || offset >= cache.limit) {
        readDirect(ctx, offset, count, out);
        return;
    }
    const std::int64_t cachedEnd = std::min(cache.limit, offset + static_cast<std::int64_t>(count));
    out.reserve(count);
    std::int64_t at = offset;
    while (at < cachedEnd) {
        const std::int64_t index = at / static_cast<std::int64_t>(kBlock);
        const ZentReadCache::Block* block = cachedBlock(ctx, index);
        if (block == nullptr) {
            out.clear();
            readDirect(ctx, offset, count, out);
            return;
        }
        const std::size_t from = static_cast<std::size_t>(at - index * static_cast<std::int64_t>(kBlock));
        const std::size_t take = std::min(block->bytes.size() - from, static_cast<std::size_t>(cachedEnd - at));
        out.append(block->bytes, from, take);
        at += static_cast<std::int64_t>(take);
    }
    if (out.size() < count) readDirect(ctx, at, count - out.size(), out);
}

} // namespace

void zentReadAt(ZentContext* ctx, std::int64_t offset, std::size_t count, std::string& out) {
    out.clear();
    if (ctx == nullptr || ctx->seekProc == nullptr || ctx->readProc == nullptr || offset < 0) return;
    const ZentOutputBuffer* output = ctx->output;
    const std::int64_t flushed = output ? output->flushedBytes : 0;
    const std::int64_t held = ctx->finishedPagesEnd;
    if (output == nullptr || held <= flushed || offset + static_cast<std::int64_t>(count) <= flushed) {
        readFile(ctx, offset, count, out);
        return;
    }
    // Finished pages not yet handed to the file: the file holds the bytes
    // before `flushed`, the output buffer those from there to `held`.
    if (offset < flushed) readFile(ctx, offset, static_cast<std::size_t>(flushed - offset), out);
    if (offset < flushed && out.size() < static_cast<std::size_t>(flushed - offset)) return;
    const std::int64_t from = std::max(offset, flushed);
    const std::int64_t to = std::min(offset + static_cast<std::int64_t>(count), held);
    if (from < to && static_cast<std::size_t>(held - flushed) <= output->used)
        out.append(reinterpret_cast<const char*>(output->buffer.data()) + (from - flushed),
                   static_cast<std::size_t>(to - from));
}

// ---- byte classes ---------------------------------------------------------

bool zentIsWindowSpace(unsigned char c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

bool zentIsTextSpace(unsigned char c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

bool zentIsTokenEnd(unsigned char c) {
    return c == 0 || zentIsTextSpace(c) || c == '/' || c == '[' || c == ']' || c == '<' || c == '>';
}

// ---- window scans ---------------------------------------------------------

void zentSkipWhitespace(ZentContext* ctx, ZentSourceWindow& w) {
    if (!ready(ctx, w)) return;
    while (zentIsWindowSpace(w.cur())) {
        if (!step(ctx, w)) return;
    }
}

void zentSkipToDelimiter(ZentContext* ctx, ZentSourceWindow& w) {
    if (!ready(ctx, w)) return;
    while (!zentIsTokenEnd(w.cur())) {
        if (!step(ctx, w)) return;
    }
}

void zentSkipToChar(ZentContext* ctx, ZentSourceWindow& w, char c) {
    if (!ready(ctx, w)) return;
    while (w.cur() != static_cast<unsigned char>(c)) {
        if (!step(ctx, w)) return;
    }
}

void zentAdvance(ZentContext* ctx, ZentSourceWindow& w) {
    if (!ready(ctx, w)) return;
    step(ctx, w);
}

std::int64_t zentReadNumber(ZentContext* ctx, ZentSourceWindow& w) {
    if (!ready(ctx, w)) return 0;
    while (!isDigit(w.cur())) {
        if (!step(ctx, w)) return 0;
    }
    std::int64_t v = 0;
    while (isDigit(w.cur())) {
        v = accumulate(v, w.cur());
        if (!step(ctx, w)) return v;
    }
    while (isDigit(w.cur()) || w.cur() == '.') {
        if (!step(ctx, w)) return v;
    }
    return v;
}

std::int64_t zentReadSubsectionCount(ZentContext* ctx, ZentSourceWindow& w) {
    if (!ready(ctx, w)) return 0;
    while (!isDigit(w.cur())) {
        if (!step(ctx, w)) return 0;
    }
    std::string digits;
    std::size_t runStart = w.cursor;
    bool sameBuffer = true;
    while (isDigit(w.cur())) {
        digits.push_back(static_cast<char>(w.cur()));
        std::size_t before = w.cursor;
        if (!step(ctx, w)) break;
        if (w.cursor <= before) sameBuffer = false;   // refilled
    }
    std::size_t take = digits.size() <= 10 ? digits.size() : digits.size() - 10;
    std::int64_t v = 0;
    for (std::size_t i = 0; i < take; ++i) v = accumulate(v, static_cast<unsigned char>(digits[i]));
    if (digits.size() > 10 && sameBuffer) {
        // The header ran into the first row: its last ten digits are the
        // first row's offset and are read again.
        w.cursor = runStart + take;
    }
    return v;
}

// ---- token search ---------------------------------------------------------

std::size_t zentFindBytes(std::string_view data, std::string_view token) {
    if (token.empty()) return 0;
    return data.find(token);
}

int zentFindTokenInObject(ZentSourceWindow& w, std::string_view token) {
    std::string_view data(w.data);
    ZentSourceWindow::ObjectEnd& oe = w.objectEnd;
    if (!oe.known) {
        oe.end = std::min(zentFindBytes(data, "endobj"), zentFindBytes(data, "%EOF"));
        oe.known = true;
    }
    std::size_t objEnd = oe.end;
    if (objEnd == std::string_view::npos) return 0;
    if (w.cursor >= objEnd) return 0;
    // The next NUL at or after the cursor (cached while the cursor moves on
    // within the same stretch).
    if (oe.nulFrom == std::string_view::npos || w.cursor < oe.nulFrom ||
        (oe.nul != std::string_view::npos && w.cursor > oe.nul)) {
        oe.nulFrom = w.cursor;
        oe.nul = data.find('\0', w.cursor);
    }
    if (oe.nul == std::string_view::npos || oe.nul >= objEnd) return 0;
    std::size_t limit = std::min(data.size(), objEnd + token.size());
    std::size_t found = data.substr(0, limit).find(token, w.cursor);
    if (found == std::string_view::npos || found > objEnd) return 0;
    w.cursor = found;
    return 1;
}

namespace {

// Bytes at which a search has to look closer for a stop: the first bytes of
// NUL, "endobj" and "%EOF".
constexpr std::array<bool, 256> kStopStart = [] {
    std::array<bool, 256> t{};
    t[0] = t['e'] = t['E'] = t['%'] = true;
    return t;
}();

// The first place at or after p that holds a stop's first byte or one of
// a and b (the token's first byte in both letter cases); n when none.
std::size_t nextCandidate(std::string_view text, std::size_t p, unsigned char a, unsigned char b) {
    const auto* d = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
#if defined(__SSE2__)
    // Sixteen bytes compared at a time.
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowE = _mm_set1_epi8('e');
    const __m128i highE = _mm_set1_epi8('E');
    const __m128i percent = _mm_set1_epi8('%');
    const __m128i firstA = _mm_set1_epi8(static_cast<char>(a));
    const __m128i firstB = _mm_set1_epi8(static_cast<char>(b));
    for (; p + 16 <= n; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p));
        const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, percent)),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, lowE), _mm_cmpeq_epi8(v, highE)));
        const __m128i firsts = _mm_or_si128(_mm_cmpeq_epi8(v, firstA), _mm_cmpeq_epi8(v, firstB));
        const int mask = _mm_movemask_epi8(_mm_or_si128(stops, firsts));
        if (mask != 0) return p + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; p < n; ++p) {
        if (kStopStart[d[p]] || d[p] == a || d[p] == b) return p;
    }
    return n;
}

// The byte-by-byte search of both token searches, from pos: the first place
// where token starts (letter case ignored) with found set, or else the place
// where the search stopped: a NUL, "endobj", "%EOF" or the end of the text.
// Bytes that start neither a stop nor the token are passed over in bulk.
std::size_t scanForToken(std::string_view text, std::string_view token, std::size_t pos, bool& found) {
    found = false;
    const bool any = token.empty();
    const unsigned char lowFirst = any ? 0 : lower(static_cast<unsigned char>(token[0]));
    const unsigned char highFirst =
        lowFirst >= 'a' && lowFirst <= 'z' ? static_cast<unsigned char>(lowFirst - 32) : lowFirst;
    std::size_t p = pos;
    for (; p < text.size(); ++p) {
        if (!any) {
            p = nextCandidate(text, p, lowFirst, highFirst);
            if (p >= text.size()) break;
        }
        const unsigned char c = static_cast<unsigned char>(text[p]);
        const bool first = any || c == lowFirst || c == highFirst;
        if (c == 0) return p;
        if ((c == 'e' || c == 'E') && zentStartsWithNoCase(text, p, "endobj")) return p;
        if (c == '%' && zentStartsWithNoCase(text, p, "%EOF")) return p;
        if (first && zentStartsWithNoCase(text, p, token)) {
            found = true;
            return p;
        }
    }
    return std::max(p, pos);
}

} // namespace

int zentFindToken(ZentSourceWindow& w, std::string_view token, bool withWindow) {
    if (withWindow && zentFindTokenInObject(w, token) == 1) return 1;
    bool found = false;
    w.cursor = scanForToken(w.data, token, w.cursor, found);
    return found ? 1 : 0;
}

std::size_t zentFindTokenIn(std::string_view text, std::string_view token, std::size_t pos, bool* searchedAll) {
    bool found = false;
    const std::size_t p = scanForToken(text, token, pos, found);
    if (searchedAll != nullptr) *searchedAll = !found && p >= text.size();
    return found ? p : kZentNoPos;
}

int zentIsReference(std::string_view text) {
    std::size_t p = 0;
    while (byteAt(text, p) == ' ') ++p;
    while (isDigit(byteAt(text, p))) ++p;
    while (byteAt(text, p) == ' ') ++p;
    unsigned char g = byteAt(text, p);
    if ((g == '0' || g == '1') && byteAt(text, p + 2) == 'R') return 1;
    return 0;
}

int zentFindKeyValue(std::string_view text, std::string_view open, std::string_view close,
                     std::size_t& endPos) {
    long depth = 0;
    for (std::size_t p = 0; p < text.size() && text[p] != '\0'; ++p) {
        if (zentStartsWithNoCase(text, p, open)) {
            ++depth;
            p += open.size() - 1;
        }
        if (zentStartsWithNoCase(text, p, close)) {
            --depth;
            p += close.size() - 1;
            if (depth == 0) {
                endPos = p + 1;
                return 1;
            }
        }
    }
    return 0;
}

int zentCopyKeyValue(ZentContext* ctx, std::string_view text, std::string& out, std::string_view key) {
    std::size_t k = zentFindTokenIn(text, key, 0);
    if (k == kZentNoPos) return 0;
    std::size_t p = k + key.size();
    while (p < text.size() && zentIsWindowSpace(static_cast<unsigned char>(text[p])) && text[p] != '\0') ++p;
    unsigned char c = byteAt(text, p);
    if (c == '<' || c == '[') {
        std::string_view rest = text.substr(p);
        std::size_t nul = rest.find('\0');
        if (nul != std::string_view::npos) rest = rest.substr(0, nul);
        std::size_t end = 0;
        if (zentFindKeyValue(rest, c == '<' ? "<<" : "[", c == '<' ? ">>" : "]", end) == 1)
            out.assign(rest.substr(0, end));
        else
            out.assign(rest);   // an unclosed value: everything up to the text's end
        return 1;
    }
    std::int64_t number = zentTextNumber(text, p);
    out = zentReadObjectText(ctx, number);
    return 1;
}

// ---- objects --------------------------------------------------------------

void zentReadObjectAt(ZentContext* ctx, ZentSourceWindow& w, std::size_t length, std::int64_t objectNumber) {
    w.data.clear();
    w.changed();
    w.cursor = 0;
    w.fileWindow = true;
    w.nextFileOffset = -1;
    if (ctx == nullptr || objectNumber < 0 ||
        objectNumber >= static_cast<std::int64_t>(ctx->sourceXref.rows.size()))
        return;
    std::int64_t offset = ctx->sourceXref.rows[static_cast<std::size_t>(objectNumber)].offset;
    if (offset < 0) return;
    zentReadAt(ctx, offset, length, w.data);
    w.changed();
    w.nextFileOffset = offset + static_cast<std::int64_t>(w.data.size());
}

void zentReadObjectWindow(ZentContext* ctx, ZentSourceWindow& w, std::int64_t objectNumber) {
    zentReadObjectAt(ctx, w, kZentWindowSize, objectNumber);
}

namespace {

// The bytes of the object that starts at start in data, through "endobj"
// when it closes, else through where it certainly stops, else all of data.
std::string_view objectBytes(std::string_view data, std::size_t start) {
    bool closed = false;
    const std::size_t end = zentScanObjectEnd(data, start, closed);
    if (end == kZentNoPos) return data.substr(start);
    return data.substr(start, (closed ? std::min(end + 6, data.size()) : end) - start);
}

} // namespace

void zentCopyObjectText(ZentSourceWindow& w, std::string& out) {
    const std::size_t start = std::min(w.cursor, w.data.size());
    out.assign(objectBytes(w.data, start));
    out.push_back('\n');
    w.cursor = start;
}

std::string_view zentCachedSource(ZentContext* ctx, std::int64_t offset, std::size_t count) {
    if (ctx == nullptr || ctx->readProc == nullptr || offset < 0 || count == 0) return std::string_view();
    ZentReadCache& cache = ctx->readCache;
    if (cache.limit != ctx->sourceLength) {
        cache = ZentReadCache{};
        cache.limit = ctx->sourceLength;
    }
    constexpr std::int64_t kBlock = static_cast<std::int64_t>(ZentReadCache::kBlockSize);
    if (offset >= cache.limit) return std::string_view();
    const ZentReadCache::Block* block = cachedBlock(ctx, offset / kBlock);
    if (block == nullptr) return std::string_view();
    const std::size_t at = static_cast<std::size_t>(offset % kBlock);
    if (at >= block->bytes.size()) return std::string_view();
    return std::string_view(block->bytes).substr(at, count);
}

namespace {

std::size_t headerEnd(std::string_view text, std::int64_t number, std::int64_t generation);

} // namespace

bool zentHeaderIs(std::string_view text, std::int64_t number, int generation) {
    return headerEnd(text, number, generation) != kZentNoPos;
}

std::size_t zentObjectValueStart(std::string_view text) {
    std::size_t p = zentSkipPdfSpace(text, 0);
    for (int i = 0; i < 3 && p < text.size(); ++i) {
        const std::size_t e = zentTokenEnd(text, p);
        const std::string_view token = text.substr(p, e - p);
        if (i == 2 && token == "obj") return zentSkipPdfSpace(text, e);
        if (token.empty() || !std::all_of(token.begin(), token.end(), [](char c) { return isDigit(static_cast<unsigned char>(c)); }))
            break;
        p = zentSkipPdfSpace(text, e);
    }
    return 0;
}

namespace {

// The end of the header that text, read at the row of object number, begins
// with; npos for a free row or bytes that are not its own (the first such
// number is recorded).
std::size_t rowHeaderEnd(ZentContext* ctx, std::int64_t number, std::string_view text) {
    if (ctx == nullptr || number < 0 || number >= static_cast<std::int64_t>(ctx->sourceXref.rows.size())) return kZentNoPos;
    const ZentSourceXrefRow& row = ctx->sourceXref.rows[static_cast<std::size_t>(number)];
    // A number no row gives names no object of the file, as a free row does:
    // nothing of the file is there to be read wrong.
    if (row.free || row.offset < 0) return kZentNoPos;
    if (const std::size_t end = headerEnd(text, number, row.generation); end != kZentNoPos) return end;
    if (ctx->misplacedObject < 0) {
        ctx->misplacedObject = number;
        zentLogMessage("the cross-reference row of object %lld leads to bytes that are not its own, at %lld\n",
                       static_cast<long long>(number), static_cast<long long>(row.offset));
    }
    return kZentNoPos;
}

} // namespace

std::size_t zentRowValueStart(ZentContext* ctx, std::int64_t number, std::string_view text) {
    const std::size_t end = rowHeaderEnd(ctx, number, text);
    return end == kZentNoPos ? kZentNoPos : zentSkipPdfSpace(text, end);
}

bool zentRowLeadsToObject(ZentContext* ctx, std::int64_t number, std::string_view text) {
    return rowHeaderEnd(ctx, number, text) != kZentNoPos;
}

namespace {

void readObjectTextInto(ZentContext* ctx, std::int64_t objectNumber, std::string& out, ZentSourceBytes* span) {
    if (span != nullptr) *span = ZentSourceBytes{};
    // An object of the source's own bytes that ends within the block that
    // holds its start is copied from the block.
    if (ctx != nullptr && objectNumber >= 0 &&
        objectNumber < static_cast<std::int64_t>(ctx->sourceXref.rows.size())) {
        const std::int64_t offset = ctx->sourceXref.rows[static_cast<std::size_t>(objectNumber)].offset;
        const std::string_view view = zentCachedSource(ctx, offset, ZentReadCache::kBlockSize);
        bool closed = false;
        const std::size_t end = view.empty() ? kZentNoPos : zentScanObjectEnd(view, 0, closed);
        if (end != kZentNoPos) {
            const std::size_t take = closed ? std::min(end + 6, view.size()) : end;
            out.reserve(take + 1);
            out.append(view.substr(0, take));
            out.push_back('\n');
            if (span != nullptr) *span = ZentSourceBytes{offset, take};
            return;
        }
    }
    // Otherwise the bytes are read in growing steps until they hold the
    // object's end, or the end of the file.
    ZentSourceWindow w;
    for (std::size_t size = 1024;; size *= 4) {
        zentReadObjectAt(ctx, w, size, objectNumber);
        if (w.data.size() < size) break;
        bool closed = false;
        if (zentScanObjectEnd(w.data, 0, closed) != kZentNoPos) break;
        if (size > std::numeric_limits<std::size_t>::max() / 8) break;
    }
    if (w.data.empty()) return;
    zentCopyObjectText(w, out);
}

} // namespace

void zentReadObjectTextInto(ZentContext* ctx, std::int64_t objectNumber, std::string& out, ZentSourceBytes* span) {
    out.clear();
    if (span != nullptr) *span = ZentSourceBytes{};
    readObjectTextInto(ctx, objectNumber, out, span);
    if (!out.empty() && !zentRowLeadsToObject(ctx, objectNumber, out)) {
        out.clear();
        if (span != nullptr) *span = ZentSourceBytes{};
    }
}

std::string zentReadObjectText(ZentContext* ctx, std::int64_t objectNumber) {
    std::string out;
    zentReadObjectTextInto(ctx, objectNumber, out, nullptr);
    return out;
}

std::string_view zentSourceBytes(ZentContext* ctx, const ZentSourceBytes& span) {
    if (span.offset < 0) return std::string_view();
    const std::string_view view = zentCachedSource(ctx, span.offset, span.length);
    return view.size() == span.length ? view : std::string_view();
}

// ---- plain-text scans -----------------------------------------------------

std::size_t zentSkipSpaces(std::string_view text, std::size_t pos) {
    while (pos < text.size() && zentIsWindowSpace(static_cast<unsigned char>(text[pos]))) ++pos;
    return pos;
}

std::size_t zentSkipToken(std::string_view text, std::size_t pos) {
    while (pos < text.size() && !zentIsTokenEnd(static_cast<unsigned char>(text[pos]))) ++pos;
    return pos;
}

std::int64_t zentTextNumber(std::string_view text, std::size_t pos) {
    // zentReadNumber over the text as a text window (which ends at a NUL),
    // scanned in place: the text may be a long view over the file.
    std::size_t p = pos;
    while (p < text.size() && text[p] != '\0' && !isDigit(static_cast<unsigned char>(text[p]))) ++p;
    std::int64_t v = 0;
    for (; p < text.size() && isDigit(static_cast<unsigned char>(text[p])); ++p)
        v = accumulate(v, static_cast<unsigned char>(text[p]));
    return v;
}

// ---- strings --------------------------------------------------------------

namespace {

void appendCapped(std::string& out, char c, std::size_t maxOut) {
    if (c != '\0' && out.size() < maxOut) out.push_back(c);
}

} // namespace

std::size_t zentDecodeHexString(std::string_view text, std::size_t cursor, std::string& out, std::size_t maxOut) {
    std::size_t p = cursor;
    if (byteAt(text, p) == '<') ++p;
    if (hexValue(byteAt(text, p)) < 0) return p;
    while (p < text.size() && text[p] != '>' && text[p] != '\0') {
        unsigned char second = byteAt(text, p + 1);
        if (second == '>' || second == 0) {   // a single byte left: dropped
            ++p;
            break;
        }
        // The pair is read as a hexadecimal conversion reads it: leading white
        // space skipped, ending at the first byte that is no hex digit.
        std::size_t q = p;
        unsigned value = 0;
        while (q < p + 2 && std::isspace(byteAt(text, q))) ++q;
        while (q < p + 2 && hexValue(byteAt(text, q)) >= 0) value = value * 16 + hexValue(byteAt(text, q++));
        if (value != 0) appendCapped(out, static_cast<char>(value & 0xFF), maxOut);
        p += 2;
    }
    if (byteAt(text, p) == '>') ++p;
    return p;
}

std::size_t zentDecodeLiteralString(std::string& out, std::string_view text, std::size_t cursor,
                                    std::size_t end, std::size_t maxOut) {
    end = std::min(end, text.size());
    std::size_t p = cursor;
    int depth = 1;
    if (byteAt(text, p) == '(') ++p;
    while (p < end) {
        unsigned char c = byteAt(text, p++);
        if (c == '\\') {
            if (p >= end) break;
            unsigned char e = byteAt(text, p++);
            switch (e) {
            case 'n': appendCapped(out, '\n', maxOut); break;
            case 'r': appendCapped(out, '\r', maxOut); break;
            case 't': appendCapped(out, '\t', maxOut); break;
            case 'b': appendCapped(out, '\b', maxOut); break;
            case 'f': appendCapped(out, '\f', maxOut); break;
            case '\r':
                if (p < end && byteAt(text, p) == '\n') ++p;
                break;
            case '\n': break;
            default:
                if (e >= '0' && e <= '7') {
                    unsigned v = e - '0';
                    for (int i = 0; i < 2 && p < end && byteAt(text, p) >= '0' && byteAt(text, p) <= '7'; ++i)
                        v = v * 8 + (byteAt(text, p++) - '0');
                    appendCapped(out, static_cast<char>(v & 0xFF), maxOut);
                } else {
                    appendCapped(out, static_cast<char>(e), maxOut);
                }
            }
        } else if (c == '(') {
            ++depth;
            appendCapped(out, '(', maxOut);
        } else if (c == ')') {
            if (--depth == 0) return p;
            appendCapped(out, ')', maxOut);
        } else {
            appendCapped(out, static_cast<char>(c), maxOut);
        }
    }
    return p;
}

std::size_t zentDecodeString(std::string& out, std::string_view text, std::size_t cursor, std::size_t end,
                             std::size_t maxOut) {
    if (cursor == kZentNoPos) return kZentNoPos;
    if (byteAt(text, cursor) == ' ') {
        while (cursor > 0 && byteAt(text, cursor) == ' ') --cursor;
    }
    unsigned char c = byteAt(text, cursor);
    if (c != '<' && c != '(' && cursor > 0) {
        unsigned char before = byteAt(text, cursor - 1);
        if (before == '<' || before == '(') --cursor;
    }
    c = byteAt(text, cursor);
    if (c == '<') return zentDecodeHexString(text, cursor, out, maxOut);
    if (c == '(') return zentDecodeLiteralString(out, text, cursor, end, maxOut);
    return cursor;
}

// ---- the tokens of one object ---------------------------------------------

namespace {

// 0 regular, 1 white space, 2 delimiter.
constexpr std::array<unsigned char, 256> kPdfClass = [] {
    std::array<unsigned char, 256> t{};
    for (unsigned char c : {0, 9, 10, 12, 13, 32}) t[c] = 1;
    for (unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) t[c] = 2;
    return t;
}();

unsigned char pdfClass(std::string_view text, std::size_t pos) {
    return kPdfClass[static_cast<unsigned char>(text[pos])];
}

// The end of the token at pos, or npos when the text ends before the token
// can be told complete (an open string, a name or word running to the end).
std::size_t tokenEndOrOpen(std::string_view text, std::size_t pos) {
    const std::size_t n = text.size();
    if (pos >= n) return kZentNoPos;
    const char c = text[pos];
    if (c == '(') {
        int depth = 0;
        for (std::size_t p = pos; p < n; ++p) {
            const char b = text[p];
            if (b == '\\') {
                ++p;
            } else if (b == '(') {
                ++depth;
            } else if (b == ')' && --depth == 0) {
                return p + 1;
            }
        }
        return kZentNoPos;
    }
    if (c == '<' || c == '>') {
        if (pos + 1 >= n) return kZentNoPos;
        if (text[pos + 1] == c) return pos + 2;
        if (c == '>') return pos + 1;
        const std::size_t close = text.find('>', pos + 1);
        return close == std::string_view::npos ? kZentNoPos : close + 1;
    }
    if (c == '%') {
        const std::size_t eol = text.find_first_of("\r\n", pos);
        return eol == std::string_view::npos ? kZentNoPos : eol;
    }
    std::size_t p = pos + 1;
    if (kPdfClass[static_cast<unsigned char>(c)] != 0 && c != '/') return p;
    while (p < n && pdfClass(text, p) == 0) ++p;
    return p < n ? p : kZentNoPos;
}

bool isInteger(std::string_view token) {
    if (token.empty()) return false;
    for (char c : token)
        if (!isDigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Words that never stand inside a dictionary or an array: a construct that
// reaches one has not closed.
bool isObjectKeyword(std::string_view token) {
    if (token.empty()) return false;
    switch (token[0]) {
    case 'e': case 'E': case 's': case 'o': case 'x': case 't': break;
    default: return false;
    }
    return zentStartsWithNoCase(token, 0, "endobj") || token == "stream" || token == "endstream" ||
           token == "obj" || token == "xref" || token == "trailer" || token == "startxref";
}

} // namespace

bool zentIsPdfDelimiter(unsigned char c) { return kPdfClass[c] == 2; }

namespace {

// The end of the header "number generation obj" that text begins with
// (after white space other than NUL); npos when it begins otherwise.
std::size_t headerEnd(std::string_view text, std::int64_t number, std::int64_t generation) {
    const auto* const first = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const last = first + text.size();
    const auto white = [&](const unsigned char* p) { return p < last && kPdfClass[*p] == 1; };
    // A row may lead to the line end before its header; a NUL there would
    // end the text that the object's number is read from.
    const unsigned char* p = first;
    while (p < last && *p != 0 && kPdfClass[*p] == 1) ++p;
    // Nearly every writer puts the header one space apart, the generation
    // one digit: read so in one pass.
    if (generation >= 0 && generation <= 9 && last - p >= 7) {
        const unsigned char* q = p;
        std::int64_t value = 0;
        for (unsigned d; q < last - 6 && q - p < 18 && (d = static_cast<unsigned>(*q) - '0') <= 9; ++q)
            value = value * 10 + d;
        // q + 6 <= last: " g obj" fits.
        if (q > p && value == number && q[0] == ' ' && q[1] == '0' + generation && q[2] == ' ' && q[3] == 'o' &&
            q[4] == 'b' && q[5] == 'j') {
            q += 6;
            return q == last || kPdfClass[*q] != 0 ? static_cast<std::size_t>(q - first) : kZentNoPos;
        }
    }
    // The two numbers, each followed by white space, then the keyword.
    for (const std::int64_t expected : {number, generation}) {
        const unsigned char* const digits = p;
        std::int64_t value = 0;
        for (unsigned d; p < last && (d = static_cast<unsigned>(*p) - '0') <= 9; ++p)
            value = value >= kNumberCap ? kNumberCap : value * 10 + d;
        if (p == digits || value != expected || !white(p)) return kZentNoPos;
        while (white(p)) ++p;
    }
    if (last - p < 3 || p[0] != 'o' || p[1] != 'b' || p[2] != 'j') return kZentNoPos;
    p += 3;
    return p == last || kPdfClass[*p] != 0 ? static_cast<std::size_t>(p - first) : kZentNoPos;
}

} // namespace

std::size_t zentSkipPdfSpace(std::string_view text, std::size_t pos) {
    const std::size_t n = text.size();
    while (pos < n) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        if (kPdfClass[c] == 1) {
            ++pos;
        } else if (c == '%') {
            const std::size_t eol = text.find_first_of("\r\n", pos);
            pos = eol == std::string_view::npos ? n : eol;
        } else {
            break;
        }
    }
    return pos;
}

std::size_t zentTokenEnd(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return text.size();
    const std::size_t e = tokenEndOrOpen(text, pos);
    return e == kZentNoPos ? text.size() : e;
}

namespace {

// The end of the dictionary or array that opens at pos, token by token:
// nested ones counted, strings, names and words passed over whole; npos when
// it does not close, or a word that never stands inside one comes first.  A
// token that the text cuts short ends the walk there.
std::size_t compositeEnd(std::string_view text, std::size_t pos) {
    const std::size_t n = text.size();
    long depth = 0;
    std::size_t p = pos;
    while (true) {
        while (p < n && kPdfClass[static_cast<unsigned char>(text[p])] == 1) ++p;
        if (p < n && text[p] == '%') p = zentSkipPdfSpace(text, p);
        if (p >= n) return kZentNoPos;
        const char c = text[p];
        switch (c) {
        case '<':
            if (p + 1 >= n) return kZentNoPos;
            if (text[p + 1] == '<') {
                ++depth;
                p += 2;
            } else {
                const std::size_t close = text.find('>', p + 1);
                if (close == std::string_view::npos) return kZentNoPos;
                p = close + 1;
            }
            continue;
        case '>':
            if (p + 1 >= n) return kZentNoPos;
            if (text[p + 1] == '>') {
                if (--depth == 0) return p + 2;
                p += 2;
            } else {
                ++p;
            }
            continue;
        case '[':
            ++depth;
            ++p;
            continue;
        case ']':
            if (--depth == 0) return p + 1;
            ++p;
            continue;
        case '(': {
            const std::size_t e = tokenEndOrOpen(text, p);
            if (e == kZentNoPos) return kZentNoPos;
            p = e;
            continue;
        }
        case '/': {
            ++p;
            while (p < n && kPdfClass[static_cast<unsigned char>(text[p])] == 0) ++p;
            if (p >= n) return kZentNoPos;
            continue;
        }
        default:
            break;
        }
        if (kPdfClass[static_cast<unsigned char>(c)] != 0) {
            ++p;   // ")", "{", "}"
            continue;
        }
        const std::size_t start = p;
        while (p < n && kPdfClass[static_cast<unsigned char>(text[p])] == 0) ++p;
        if (p >= n) return kZentNoPos;
        // (no keyword starts with a digit)
        if (!isDigit(static_cast<unsigned char>(c)) && isObjectKeyword(text.substr(start, p - start))) return kZentNoPos;
    }
}

// The end of the integer or "n g R" reference at pos in one pass, when
// the bytes leave no doubt (digits, and white space between the parts that
// is no comment); npos when they do, for the token walk to decide.
std::size_t plainNumberEnd(std::string_view text, std::size_t pos) {
    const std::size_t n = text.size();
    const auto digitsEnd = [&](std::size_t p) {
        while (p < n && isDigit(static_cast<unsigned char>(text[p]))) ++p;
        return p;
    };
    const auto spacesEnd = [&](std::size_t p) {
        while (p < n && kPdfClass[static_cast<unsigned char>(text[p])] == 1) ++p;
        return p;
    };
    const std::size_t first = digitsEnd(pos);
    if (first == pos || first >= n) return kZentNoPos;
    unsigned char c = static_cast<unsigned char>(text[first]);
    if (c == '%' || kPdfClass[c] == 0) return kZentNoPos;
    if (kPdfClass[c] == 2) return first;
    const std::size_t g = spacesEnd(first);
    if (g >= n || text[g] == '%') return kZentNoPos;
    const std::size_t gEnd = digitsEnd(g);
    if (gEnd == g) return first;
    if (gEnd >= n) return kZentNoPos;
    c = static_cast<unsigned char>(text[gEnd]);
    if (c == '%') return kZentNoPos;
    if (kPdfClass[c] != 1) return first;
    const std::size_t r = spacesEnd(gEnd);
    if (r >= n) return first;
    if (text[r] == '%') return kZentNoPos;
    if (text[r] == 'R' && (r + 1 == n || kPdfClass[static_cast<unsigned char>(text[r + 1])] != 0)) return r + 1;
    return first;
}

} // namespace

std::size_t zentValueEnd(std::string_view text, std::size_t pos) {
    const std::size_t n = text.size();
    if (pos >= n) return pos;
    const char c = text[pos];
    const bool opensDict = c == '<' && pos + 1 < n && text[pos + 1] == '<';
    if (opensDict || c == '[') return compositeEnd(text, pos);
    if (isDigit(static_cast<unsigned char>(c))) {
        if (const std::size_t end = plainNumberEnd(text, pos); end != kZentNoPos) return end;
    }
    const std::size_t first = zentTokenEnd(text, pos);
    if (isInteger(text.substr(pos, first - pos))) {
        // "n g R"
        const std::size_t g = zentSkipPdfSpace(text, first);
        const std::size_t gEnd = zentTokenEnd(text, g);
        if (g > first && isInteger(text.substr(g, gEnd - g))) {
            const std::size_t r = zentSkipPdfSpace(text, gEnd);
            if (r > gEnd && r < n && text[r] == 'R' && zentTokenEnd(text, r) == r + 1) return r + 1;
        }
    }
    return first;
}

std::size_t zentDirectNumberEnd(std::string_view text, std::size_t pos) {
    const std::size_t n = text.size();
    if (pos >= n) return kZentNoPos;
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (isDigit(c)) {
        // Digits alone may open "n g R".
        const std::size_t end = plainNumberEnd(text, pos);
        if (end != kZentNoPos) return text[end - 1] == 'R' ? kZentNoPos : end;
    } else if (c != '+' && c != '-' && c != '.') {
        return kZentNoPos;
    }
    // A token of regular bytes that is no integer ends where it ends.
    bool integer = isDigit(c);
    std::size_t p = pos + 1;
    for (; p < n && kPdfClass[static_cast<unsigned char>(text[p])] == 0; ++p) integer = integer && isDigit(static_cast<unsigned char>(text[p]));
    return integer || p >= n ? kZentNoPos : p;
}

namespace {

// The common case of zentScanObjectEnd without its tokens: the first exact
// "endobj" after pos, when nothing before it could make the token scan stop
// elsewhere or pass over it (no string, comment or stream data, no other
// "endobj" in another letter case, no second "obj", no keyword of a
// cross-reference section), and it starts a word.  npos when it cannot tell.
// One pass looks at the bytes that may start any of these, found sixteen
// at a time.
std::size_t plainObjectEnd(std::string_view text, std::size_t pos) {
    const std::size_t n = text.size();
    const auto word = [&](std::size_t p, std::string_view w) {
        return n - p >= w.size() && text.substr(p, w.size()) == w;
    };
    int headers = 0;
    std::size_t skipTo = pos;  // bytes before this one were looked at with the byte before them
    // What the byte at p tells: 0 nothing yet, 1 the end found, 2 no plain answer.
    const auto look = [&](std::size_t p) -> int {
        if (p < skipTo) return 0;
        switch (text[p]) {
        case '(': case '%': return 2;
        case '<':
            // A dictionary opens; a hexadecimal string is left to the tokens.
            if (p + 1 >= n || text[p + 1] != '<') return 2;
            skipTo = p + 2;
            return 0;
        case 'e': case 'E':
            if (word(p, "endobj")) {
                if (p == pos) return 2;
                const unsigned char before = static_cast<unsigned char>(text[p - 1]);
                return kPdfClass[before] != 1 && before != ']' && before != '>' ? 2 : 1;
            }
            if (p + 1 < n && (text[p + 1] == 'n' || text[p + 1] == 'N') && zentStartsWithNoCase(text, p, "endobj"))
                return 2;
            return 0;
        case 's': return p + 1 < n && text[p + 1] == 't' && word(p, "stream") ? 2 : 0;
        case 'x': return word(p, "xref") ? 2 : 0;
        case 't': return p + 1 < n && text[p + 1] == 'r' && word(p, "trailer") ? 2 : 0;
        case 'o': return p + 1 < n && text[p + 1] == 'b' && word(p, "obj") && ++headers > 1 ? 2 : 0;
        default: return 0;
        }
    };
    static constexpr std::array<bool, 256> kWatch = [] {
        std::array<bool, 256> t{};
        for (unsigned char c : {'(', '%', '<', 'e', 'E', 's', 'x', 't', 'o'}) t[c] = true;
        return t;
    }();
    const auto* d = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t p = pos;
#if defined(__SSE2__)
    const __m128i watched[9] = {_mm_set1_epi8('('), _mm_set1_epi8('%'), _mm_set1_epi8('<'),
                                _mm_set1_epi8('e'), _mm_set1_epi8('E'), _mm_set1_epi8('s'),
                                _mm_set1_epi8('x'), _mm_set1_epi8('t'), _mm_set1_epi8('o')};
    for (; p + 16 <= n; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p));
        __m128i hit = _mm_cmpeq_epi8(v, watched[0]);
        for (int i = 1; i < 9; ++i) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, watched[i]));
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1) {
            const std::size_t at = p + static_cast<std::size_t>(__builtin_ctz(mask));
            if (const int r = look(at); r != 0) return r == 1 ? at : kZentNoPos;
        }
    }
#endif
    for (; p < n; ++p) {
        if (!kWatch[d[p]]) continue;
        if (const int r = look(p); r != 0) return r == 1 ? p : kZentNoPos;
    }
    return kZentNoPos;
}

} // namespace

std::size_t zentScanObjectEnd(std::string_view text, std::size_t pos, bool& closed) {
    if (const std::size_t plain = plainObjectEnd(text, pos); plain != kZentNoPos) {
        closed = true;
        return plain;
    }
    return zentScanObjectEndByTokens(text, pos, closed);
}

std::size_t zentScanObjectEndByTokens(std::string_view text, std::size_t pos, bool& closed) {
    closed = false;
    const std::size_t n = text.size();
    std::size_t p = pos;
    // The last two tokens, to find where the next object's "n g obj" starts.
    std::size_t last = kZentNoPos, beforeLast = kZentNoPos;
    bool lastInteger = false, beforeLastInteger = false;
    bool header = false;
    while (true) {
        while (p < n) {
            const unsigned char c = static_cast<unsigned char>(text[p]);
            if (kPdfClass[c] == 1) {
                ++p;
            } else if (c == '%') {
                if (zentStartsWithNoCase(text, p, "%EOF") || zentStartsWithNoCase(text, p + 1, "%EOF")) return p;
                const std::size_t eol = text.find_first_of("\r\n", p);
                if (eol == std::string_view::npos) return kZentNoPos;
                p = eol;
            } else {
                break;
            }
        }
        if (p >= n) return kZentNoPos;
        const std::size_t e = tokenEndOrOpen(text, p);
        if (e == kZentNoPos) {
            // A word cut by the end of the text may still be "endobj".
            if (pdfClass(text, p) == 0 && zentStartsWithNoCase(text, p, "endobj")) {
                closed = true;
                return p;
            }
            return kZentNoPos;
        }
        const std::string_view tok = text.substr(p, e - p);
        if (pdfClass(text, p) == 0) {
            if (zentStartsWithNoCase(tok, 0, "endobj")) {
                closed = true;
                return p;
            }
            if (tok == "stream") {
                std::size_t data = e;
                if (data < n && text[data] == '\r') ++data;
                if (data < n && text[data] == '\n') ++data;
                const std::size_t end = text.find("endstream", data);
                if (end == std::string_view::npos) return kZentNoPos;
                p = end + 9;
                last = beforeLast = kZentNoPos;
                lastInteger = beforeLastInteger = false;
                continue;
            }
            if (tok == "obj") {
                if (header) return lastInteger && beforeLastInteger ? beforeLast : p;
                header = true;
            } else if (tok == "xref" || tok == "trailer" || tok == "startxref") {
                return p;
            }
        }
        beforeLast = last;
        beforeLastInteger = lastInteger;
        last = p;
        lastInteger = isInteger(tok);
        p = e;
    }
}

namespace {

// False when the bytes from the dictionary's "<<" to its ">>" hold no "#",
// so that no key is written with escapes; told once per scan.
bool dictMayHoldEscapes(const ZentDict& dict, std::string_view text) {
    if (dict.escapes < 0) {
        const bool bounded = dict.open < dict.close && dict.close < text.size();
        dict.escapes = !bounded || std::memchr(text.data() + dict.open, '#', dict.close - dict.open) != nullptr;
    }
    return dict.escapes != 0;
}

} // namespace

const ZentDictEntry* ZentDict::find(std::string_view text, std::string_view key) const {
    // The letter after the "/" first: most keys differ there.
    const unsigned char second = key.size() > 1 ? lower(static_cast<unsigned char>(key[1])) : 0;
    for (const ZentDictEntry& e : entries) {
        if (e.keyEnd - e.key != key.size()) {
            // A key written with #xx escapes is longer than the name it
            // stands for.
            if (e.keyEnd - e.key > key.size() && e.keyEnd <= text.size() && dictMayHoldEscapes(*this, text) &&
                std::memchr(text.data() + e.key, '#', e.keyEnd - e.key) != nullptr) {
                const std::string name = zentDecodeName(text.substr(e.key, e.keyEnd - e.key));
                if (name.size() == key.size() && zentStartsWithNoCase(name, 0, key)) return &e;
            }
            continue;
        }
        if (key.size() > 1 && e.key + 1 < text.size() && lower(static_cast<unsigned char>(text[e.key + 1])) != second)
            continue;
        // Keys are nearly always written as asked for: their bytes first.
        const bool exact = e.key <= text.size() && text.size() - e.key >= key.size() &&
                           std::memcmp(text.data() + e.key, key.data(), key.size()) == 0;
        if (exact || zentStartsWithNoCase(text, e.key, key)) return &e;
    }
    return nullptr;
}

bool zentScanDict(std::string_view text, std::size_t pos, ZentDict& out) {
    out.entries.clear();
    out.escapes = -1;
    out.open = out.close = kZentNoPos;
    const std::size_t n = text.size();
    auto opensDict = [&](std::size_t p) { return p + 1 < n && text[p] == '<' && text[p + 1] == '<'; };
    std::size_t p = zentSkipPdfSpace(text, pos);
    // An object header before the dictionary.
    for (int i = 0; i < 3 && p < n && !opensDict(p); ++i) {
        const std::size_t e = zentTokenEnd(text, p);
        const std::string_view tok = text.substr(p, e - p);
        if (tok == "obj") {
            p = zentSkipPdfSpace(text, e);
            break;
        }
        if (!isInteger(tok)) return false;
        p = zentSkipPdfSpace(text, e);
    }
    if (!opensDict(p)) return false;
    out.open = p;
    p = zentSkipPdfSpace(text, p + 2);
    while (p < n) {
        if (text[p] == '>' && p + 1 < n && text[p + 1] == '>') {
            out.close = p;
            return true;
        }
        if (text[p] != '/') {
            // Not a key (a damaged dictionary): passed over as a value.
            const std::size_t e = zentValueEnd(text, p);
            if (e == kZentNoPos) return false;
            if (pdfClass(text, p) == 0 && isObjectKeyword(text.substr(p, e - p))) return false;
            p = zentSkipPdfSpace(text, e);
            continue;
        }
        ZentDictEntry entry;
        entry.key = p;
        entry.keyEnd = zentTokenEnd(text, p);
        const std::size_t v = zentSkipPdfSpace(text, entry.keyEnd);
        if (v >= n) return false;
        entry.value = entry.valueEnd = v;
        if (!(text[v] == '>' && v + 1 < n && text[v + 1] == '>')) {
            const std::size_t e = zentValueEnd(text, v);
            if (e == kZentNoPos) return false;
            if (pdfClass(text, v) == 0 && isObjectKeyword(text.substr(v, e - v))) return false;
            entry.valueEnd = e;
        }
        out.entries.push_back(entry);
        p = zentSkipPdfSpace(text, entry.valueEnd);
    }
    return false;
}

namespace {

// True when a value other than a dictionary or an array is whole: a name,
// a number or reference, a keyword value, a closed string, or a
// hexadecimal string of hexadecimal digits and white space.
bool scalarIsWhole(std::string_view token) {
    const char c = token[0];
    if (c == '/' || c == '+' || c == '-' || c == '.' || isDigit(static_cast<unsigned char>(c))) return true;
    if (c == '(') return token.size() >= 2 && token.back() == ')';
    if (c == '<') {
        if (token.size() < 2 || token.back() != '>') return false;
        for (const char h : token.substr(1, token.size() - 2))
            if (!std::isxdigit(static_cast<unsigned char>(h)) && zentSkipPdfSpace(std::string_view(&h, 1), 0) == 0)
                return false;
        return true;
    }
    return token == "true" || token == "false" || token == "null";
}

} // namespace

bool zentReadsWhole(std::string_view text, std::size_t from) {
    std::string open;       // '<' a dictionary, '[' an array, innermost last
    bool wantKey = false;   // a key comes next in the innermost dictionary
    for (std::size_t p = zentSkipPdfSpace(text, from); p < text.size(); p = zentSkipPdfSpace(text, p)) {
        const char c = text[p];
        const bool twice = p + 1 < text.size() && text[p + 1] == c;
        if (c == ']' || (c == '>' && twice)) {
            const char opener = c == ']' ? '[' : '<';
            if (open.empty() || open.back() != opener || (opener == '<' && !wantKey)) return false;
            open.pop_back();
            p += c == ']' ? 1 : 2;
            if (open.empty()) {
                p = zentSkipPdfSpace(text, p);
                return p == text.size() || zentStartsWithNoCase(text, p, "endobj");
            }
            wantKey = open.back() == '<';
            continue;
        }
        const bool inDictionary = !open.empty() && open.back() == '<';
        if (inDictionary && wantKey) {
            if (c != '/') return false;
            p = zentTokenEnd(text, p);
            wantKey = false;
            continue;
        }
        if (c == '[' || (c == '<' && twice)) {
            open.push_back(c);
            p += c == '[' ? 1 : 2;
            wantKey = c == '<';
            continue;
        }
        const std::size_t e = zentValueEnd(text, p);
        if (e == kZentNoPos || e <= p || !scalarIsWhole(text.substr(p, e - p))) return false;
        p = e;
        wantKey = inDictionary;
    }
    return false;
}

bool zentScanPlainWholeDict(std::string_view text, ZentDict& out) {
    const auto* const s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t p = 0;
    const auto white = [&] {
        while (p < n && kPdfClass[s[p]] == 1) ++p;
    };
    const auto digitsEnd = [&](std::size_t q) {
        while (q < n && isDigit(s[q])) ++q;
        return q;
    };
    white();
    // "n g obj" before the dictionary.
    if (p < n && isDigit(s[p])) {
        for (int i = 0; i < 2; ++i) {
            const std::size_t e = digitsEnd(p);
            if (e >= n || kPdfClass[s[e]] != 1) return false;
            p = e;
            white();
        }
        if (n - p < 3 || s[p] != 'o' || s[p + 1] != 'b' || s[p + 2] != 'j') return false;
        p += 3;
        if (p < n && kPdfClass[s[p]] == 0) return false;
        white();
    }
    if (p + 1 >= n || s[p] != '<' || s[p + 1] != '<') return false;
    out.entries.clear();
    out.escapes = -1;
    out.open = p;
    out.close = kZentNoPos;
    p += 2;
    constexpr int kDeepest = 64;
    unsigned char open[kDeepest];   // '<' a dictionary, '[' an array, innermost last
    int depth = 1;
    open[0] = '<';
    bool wantKey = true;            // a key comes next in the innermost dictionary
    ZentDictEntry entry;            // the outer dictionary's entry being read
    while (true) {
        white();
        if (p >= n) return false;
        const unsigned char c = s[p];
        const std::size_t start = p;
        if (c == ']' || c == '>') {
            const unsigned char opener = c == ']' ? '[' : '<';
            if (c == '>' && (p + 1 >= n || s[p + 1] != '>')) return false;
            if (open[depth - 1] != opener || (opener == '<' && !wantKey)) return false;
            p += c == ']' ? 1 : 2;
            if (--depth == 0) {
                out.close = start;
                white();
                return p == n || zentStartsWithNoCase(text, p, "endobj");
            }
            wantKey = open[depth - 1] == '<';
            if (depth == 1) {
                entry.valueEnd = p;
                out.entries.push_back(entry);
            }
            continue;
        }
        const bool inDictionary = open[depth - 1] == '<';
        if (inDictionary && wantKey) {
            if (c != '/') return false;
            ++p;
            while (p < n && kPdfClass[s[p]] == 0) ++p;
            if (depth == 1) {
                entry.key = start;
                entry.keyEnd = p;
                white();
                entry.value = p;
            }
            wantKey = false;
            continue;
        }
        if (c == '[' || c == '<') {
            if (c == '<' && (p + 1 >= n || s[p + 1] != '<')) return false;
            if (depth == kDeepest) return false;
            open[depth++] = c;
            p += c == '[' ? 1 : 2;
            wantKey = c == '<';
            continue;
        }
        if (c == '/') {
            ++p;
            while (p < n && kPdfClass[s[p]] == 0) ++p;
        } else if (kPdfClass[c] != 0) {
            return false;   // a string, a comment, a lone bracket
        } else {
            while (p < n && kPdfClass[s[p]] == 0) ++p;
            if (isDigit(c)) {
                // "n g R" is one value.
                std::size_t q = p;
                if (digitsEnd(start) == q && q < n && kPdfClass[s[q]] == 1) {
                    while (q < n && kPdfClass[s[q]] == 1) ++q;
                    const std::size_t g = q;
                    q = digitsEnd(q);
                    if (q > g && q < n && kPdfClass[s[q]] == 1) {
                        while (q < n && kPdfClass[s[q]] == 1) ++q;
                        if (q < n && s[q] == 'R' && (q + 1 == n || kPdfClass[s[q + 1]] != 0)) p = q + 1;
                    }
                }
            } else if (c != '+' && c != '-' && c != '.') {
                const std::string_view word = text.substr(start, p - start);
                if (word != "true" && word != "false" && word != "null") return false;
            }
        }
        if (p >= n) return false;
        if (depth == 1) {
            entry.valueEnd = p;
            out.entries.push_back(entry);
        }
        wantKey = inDictionary;
    }
}

bool zentValueIsReference(std::string_view value, std::int64_t* number) {
    // "n g R" ends in its R.
    if (value.empty() || value.back() != 'R') return false;
    if (isDigit(static_cast<unsigned char>(value[0]))) {
        if (const std::size_t end = plainNumberEnd(value, 0); end != kZentNoPos) {
            if (end != value.size()) return false;
            if (number != nullptr) *number = zentTextNumber(value, 0);
            return true;
        }
    }
    const std::size_t first = zentTokenEnd(value, 0);
    if (first == 0 || !isInteger(value.substr(0, first))) return false;
    if (zentValueEnd(value, 0) != value.size()) return false;
    if (number != nullptr) *number = zentTextNumber(value, 0);
    return true;
}
