// Document loader: the cross-reference chain, the trailer, the document
// information, the catalog and the page tree of a source file opened for
// stamping.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "platform/files.h"
#include "pdf/zent_internal.h"
#include "pdf/zent_load.h"
#include "pdf/zent_syntax.h"
#include "pdf/zent_reader.h"
#include "pdf/zent_stamp.h"

namespace {

const char* const kSrc = "pdf/zent_5";

// Deepest page tree walked; deeper nodes are skipped (a sound tree of a few
// million pages is a few levels deep).
constexpr int kMaxTreeDepth = 256;

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool startsNoCase(std::string_view text, std::size_t pos, std::string_view token) {
    return zentStartsWithNoCase(text, pos, token);
}

// The loader's view of the source file from one offset on: the bytes are
// read in growing steps, up to the end of the file, only as far as a scan
// needs them.  Every section and object the loader reads gets a span of its
// own, so the loader holds what it parses, never the whole file.  A scan
// that runs on beyond the bytes read (a damaged or unusual file) reads on,
// so each result is the one that the bytes through the end of the file give.
class SourceSpan {
public:
    // Bytes held beyond the furthest position a scan reached: the longest
    // look-ahead of the scans (a token, a few digits) is far shorter.
    static constexpr std::size_t kMargin = 1024;

    SourceSpan(ZentContext* ctx, std::int64_t length, std::int64_t offset, std::size_t first)
        : ctx_(ctx), length_(length), offset_(offset) {
        if (offset < 0 || offset >= length) {
            failed_ = true;
            return;
        }
        readOn(first);
    }

    // Everything read so far; empty when the offset lies outside the file or
    // a read failed.
    std::string_view view() const { return win_.data; }
    // A text window over the bytes read (never refilled); the caller moves
    // its cursor.
    ZentSourceWindow& window() { return win_; }
    // Hands the bytes read over (the span is empty after).
    std::string take() {
        std::string bytes = std::move(win_.data);
        win_.data.clear();
        win_.changed();
        return bytes;
    }

    // True when the bytes read hold position pos with the margin to spare,
    // or reach the end of the file (or nothing more can be read).
    bool holds(std::size_t pos) const {
        if (failed_ || complete()) return true;
        return pos < win_.data.size() && win_.data.size() - pos >= kMargin;
    }

    // True when more bytes can be read.
    bool grows() const { return !failed_ && !complete(); }

    // Reads on, four times as much as held, up to the end of the file.
    // False when nothing more can be read.
    bool grow() {
        if (failed_ || complete()) return false;
        readOn(std::max<std::size_t>(win_.data.size() * 3, 4096));
        return true;
    }

    // Reads on until reach(view()), the furthest position that a scan over
    // the view reaches, is held; returns the view.
    template <class Reach>
    std::string_view until(Reach reach) {
        while (!holds(reach(view())) && grow()) {
        }
        return view();
    }

private:
    bool complete() const {
        return offset_ + static_cast<std::int64_t>(win_.data.size()) >= length_;
    }

    void readOn(std::size_t count) {
        std::int64_t at = offset_ + static_cast<std::int64_t>(win_.data.size());
        std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), length_ - at));
        if (win_.data.empty()) {
            // The first bytes go straight into the window.
            zentReadAt(ctx_, at, want, win_.data);
            if (win_.data.size() != want) {
                win_.data.clear();
                failed_ = true;
            }
            win_.changed();
            return;
        }
        std::string more;
        zentReadAt(ctx_, at, want, more);
        if (more.size() != want) {
            // A failed read gives no bytes at all, as a failed read of the
            // whole tail would.
            win_.data.clear();
            failed_ = true;
        } else {
            win_.data.append(more);
        }
        win_.changed();
    }

    ZentContext* ctx_;
    std::int64_t length_;
    std::int64_t offset_;
    bool failed_ = false;
    ZentSourceWindow win_;
};

// Where an object ends (its "endobj", or where its text certainly stops);
// npos when the bytes held do not tell yet.
std::size_t objectStop(std::string_view view) {
    bool closed = false;
    return zentScanObjectEnd(view, 0, closed);
}

// The object's own bytes out of a view that starts at it: through "endobj"
// when it closes, else to where its text stops, else the whole view.
std::string_view objectBytes(std::string_view view) {
    bool closed = false;
    const std::size_t end = zentScanObjectEnd(view, 0, closed);
    if (end == kZentNoPos) return view;
    return view.substr(0, closed ? std::min(end + 6, view.size()) : end);
}

// The span of an object of the source cross-reference, read through its
// end.
SourceSpan objectSpan(ZentContext* ctx, std::int64_t number) {
    std::int64_t off = -1;
    if (number >= 0 && number < static_cast<std::int64_t>(ctx->sourceXref.rows.size()))
        off = ctx->sourceXref.rows[static_cast<std::size_t>(number)].offset;
    SourceSpan span(ctx, ctx->sourceLength, off, 4096);
    span.until(objectStop);
    return span;
}

void skipCrLfSpaces(ZentSourceWindow& w) {
    while (!w.atEnd() && zentIsWindowSpace(w.cur())) ++w.cursor;
}

int clampInt(std::int64_t v) {
    return static_cast<int>(std::min<std::int64_t>(v, std::numeric_limits<int>::max()));
}

// A reference value of the trailer: the newest trailer's number stays.
void readReferenceKey(ZentContext* ctx, ZentSourceWindow& w, int& target) {
    std::int64_t n = zentReadNumber(ctx, w);
    if (target == 0) target = clampInt(n);
    zentReadNumber(ctx, w);
    zentSkipWhitespace(ctx, w);
    zentSkipToDelimiter(ctx, w);
}

// True when the key at the cursor begins with `key`, letter case ignored.  A
// key written with #xx escapes counts as the name it stands for; the cursor
// is then put after it, so that the digits of its escapes are not read as
// its value.
bool trailerKey(ZentSourceWindow& w, std::string_view key) {
    const std::string_view text(w.data);
    if (startsNoCase(text, w.cursor, key)) return true;
    std::size_t end = w.cursor;
    if (!zentNameStartsWith(text, w.cursor, key, &end)) return false;
    w.cursor = end;
    return true;
}

// Passes over the key at the cursor, when trailerKey left the cursor on it.
void skipKeyName(ZentContext* ctx, ZentSourceWindow& w) {
    if (w.cur() != '/') return;
    zentAdvance(ctx, w);
    zentSkipToDelimiter(ctx, w);
}

// Reads the keys of one trailer, the cursor on its first "/".  Returns 1, or
// -2 for an encrypted file, or 0 for a /Size beyond what the engine numbers.
// streamRows: set when the trailer names a cross-reference stream as well
// (/XRefStm), whose rows this loader does not read.
int readTrailerKeys(ZentContext* ctx, ZentSourceWindow& w, std::int64_t lastCount, std::int64_t& prev,
                    bool& streamRows) {
    while (!w.atEnd()) {
        std::size_t before = w.cursor;
        std::string_view text(w.data);
        if (trailerKey(w, "/Size")) {
            std::int64_t s = zentReadNumber(ctx, w);
            if (s - 1 > ZENT_MAX_OBJECT_NUMBER) return 0;
            if (ctx->sourceObjectCount == 0)
                ctx->sourceObjectCount = static_cast<int>(s == lastCount - 1 ? lastCount - 1 : std::max<std::int64_t>(s - 1, 0));
        } else if (trailerKey(w, "/Prev")) {
            prev = zentReadNumber(ctx, w);
        } else if (trailerKey(w, "/Root")) {
            readReferenceKey(ctx, w, ctx->rootObject);
        } else if (trailerKey(w, "/Encrypt")) {
            skipKeyName(ctx, w);
            zentSkipWhitespace(ctx, w);
            if (!startsNoCase(text, w.cursor, "nul")) return -2;
        } else if (trailerKey(w, "/Info")) {
            readReferenceKey(ctx, w, ctx->infoObject);
        } else if (trailerKey(w, "/XRefStm")) {
            streamRows = true;
            skipKeyName(ctx, w);
            zentSkipWhitespace(ctx, w);
        } else if (trailerKey(w, "/ID")) {
            if (w.cur() == '/') w.cursor += 3;
            while (!w.atEnd() && (zentIsWindowSpace(w.cur()) || w.cur() == '['))
                ++w.cursor;
            if (zentIsReference(w.rest())) {
                zentSkipToChar(ctx, w, 'R');
                zentAdvance(ctx, w);
                skipCrLfSpaces(w);
            } else {
                zentSkipToChar(ctx, w, w.cur() == '<' ? '<' : '(');
                std::string ignored;
                std::size_t end = w.data.empty() ? 0 : w.data.size() - 1;
                std::size_t p = zentDecodeString(ignored, text, w.cursor, end, 0);
                if (p != kZentNoPos) w.cursor = std::max(p, w.cursor);
                skipCrLfSpaces(w);
                p = zentDecodeString(ignored, text, w.cursor, end, 0);
                if (p != kZentNoPos) w.cursor = std::max(p, w.cursor);
                zentSkipToChar(ctx, w, ']');
                zentAdvance(ctx, w);
            }
        } else {
            zentAdvance(ctx, w);
            zentSkipToDelimiter(ctx, w);
            zentSkipWhitespace(ctx, w);
        }
        zentSkipWhitespace(ctx, w);
        if (startsNoCase(text, w.cursor, ">>")) return 1;
        if (w.cursor == before) zentAdvance(ctx, w);
        zentSkipToChar(ctx, w, '/');
    }
    return 1;
}

// A row in the usual form ("0000012345 00000 n" and a line end), after
// the white space before it: read as the scans read it, in one step.
bool standardRow(ZentSourceWindow& w, std::int64_t& offset, std::int64_t& gen, bool& inUse) {
    std::size_t p = w.cursor;
    const std::string& d = w.data;
    while (p < d.size() && zentIsWindowSpace(static_cast<unsigned char>(d[p]))) ++p;
    if (d.size() - p < 19) return false;
    std::int64_t o = 0, g = 0;
    for (std::size_t i = 0; i < 10; ++i) {
        if (!isDigit(static_cast<unsigned char>(d[p + i]))) return false;
        o = o * 10 + (d[p + i] - '0');
    }
    if (d[p + 10] != ' ') return false;
    for (std::size_t i = 11; i < 16; ++i) {
        if (!isDigit(static_cast<unsigned char>(d[p + i]))) return false;
        g = g * 10 + (d[p + i] - '0');
    }
    const char type = d[p + 17];
    if (d[p + 16] != ' ' || (type != 'n' && type != 'f') || !zentIsTokenEnd(static_cast<unsigned char>(d[p + 18])))
        return false;
    offset = o;
    gen = g;
    inUse = type == 'n';
    w.cursor = p + 18;
    return true;
}

// Makes room, without filling it, for the rows that recording numbers up to
// `last` in turn would grow the table to, so that the table grows in place
// (its size, the capacity the rows go by, still grows as each row comes).
// A subsection longer than the file could hold gets no room in advance.
void reserveRows(ZentLargeVector<ZentSourceXrefRow>& rows, std::int64_t last, std::int64_t fileLength) {
    std::size_t size = rows.empty() ? 10240 : rows.size();
    const std::size_t n = static_cast<std::size_t>(last);
    while (n >= size) size *= 2;
    if (size > rows.capacity() && static_cast<std::int64_t>(size) <= fileLength / 3 + 10240) rows.reserve(size);
}

// The rows that one read of a section filled, as runs of numbers.
struct RecordedRun {
    int first, last;
};
void recordRow(std::vector<RecordedRun>& runs, int number) {
    if (!runs.empty() && runs.back().last + 1 == number)
        runs.back().last = number;
    else
        runs.push_back(RecordedRun{number, number});
}

// True when the text after the keyword "trailer" is a whole dictionary: it
// holds only keys, each a name with its value, where each key that the
// trailer's keys are read by is that key's name exactly (not a longer name,
// nor in other letters, which other readers take for another key).  A
// dictionary that is whole but for its closing ">>" (nothing in it closes)
// counts as whole.
bool wholeTrailer(std::string_view text, bool closed = false) {
    const std::size_t open = std::min(zentSkipPdfSpace(text, 7), text.size());
    ZentDict dict;
    if (text.substr(open, 2) != "<<") return false;
    if (!zentScanDict(text, open, dict)) {
        // Its ">>" lost: nothing in it closes.
        return !closed && text.find(">>", open + 2) == std::string_view::npos &&
               wholeTrailer(std::string(text) + "\n>>", true);
    }
    static constexpr std::string_view kRead[] = {"/Size", "/Prev", "/Root", "/Encrypt", "/Info", "/XRefStm", "/ID"};
    std::size_t p = dict.open + 2;
    for (const ZentDictEntry& e : dict.entries) {
        if (zentSkipPdfSpace(text, p) != e.key) return false;
        const std::string_view key = text.substr(e.key, e.keyEnd - e.key);
        for (const std::string_view name : kRead) {
            if (key.find('#') == std::string_view::npos && startsNoCase(key, 0, name) && key != name) return false;
        }
        p = e.valueEnd;
    }
    return zentSkipPdfSpace(text, p) == dict.close;
}

// What the read of a section saw besides its rows and trailer values.
struct SectionMarks {
    bool streamRows = false;  // a trailer names a cross-reference stream too
    bool looseRows = false;   // a row not in the usual form of 20 bytes
};

// Reads one cross-reference section and its trailer.  1 read, 0 not a
// section this loader reads, -2 encrypted.
int readSection(ZentContext* ctx, ZentSourceWindow& w, std::int64_t& prev, std::int64_t& highestRecorded,
                std::vector<RecordedRun>& recorded, SectionMarks& marks) {
    std::int64_t lastCount = 0;
    while (true) {
        skipCrLfSpaces(w);
        if (w.rest().substr(0, 4) == "xref") w.cursor += 4;
        skipCrLfSpaces(w);
        if (isDigit(w.cur())) {
            std::int64_t first = zentReadNumber(ctx, w);
            std::int64_t count = zentReadSubsectionCount(ctx, w);
            if (first > ZENT_MAX_OBJECT_NUMBER || count > ZENT_MAX_OBJECT_NUMBER + 1 - first) return 0;
            if (count > 0) reserveRows(ctx->sourceXref.rows, first + count - 1, ctx->sourceLength);
            for (std::int64_t i = 0; i < count; ++i) {
                if (w.atEnd()) break;
                std::int64_t offset = 0, gen = 0;
                bool inUse = true;
                if (!standardRow(w, offset, gen, inUse)) {
                    marks.looseRows = true;
                    offset = zentReadNumber(ctx, w);
                    gen = zentReadNumber(ctx, w);
                    zentSkipWhitespace(ctx, w);
                    inUse = w.cur() != 'f';
                    zentSkipToDelimiter(ctx, w);
                }
                const int number = static_cast<int>(first + i);
                const auto& rows = ctx->sourceXref.rows;
                if (static_cast<std::size_t>(number) >= rows.size() || rows[static_cast<std::size_t>(number)].offset == -1)
                    recordRow(recorded, number);
                if (zentRecordSourceObject(ctx, number, offset, clampInt(gen), inUse) != 1) return 0;
                highestRecorded = std::max(highestRecorded, first + i);
            }
            lastCount = count;
            zentSkipWhitespace(ctx, w);
        } else {
            lastCount = 0;
            if (!startsNoCase(w.data, w.cursor, "trailer")) return 0;
        }
        if (!startsNoCase(w.data, w.cursor, "trailer")) continue;
        // The trailer's keys are read no further than its "startxref" (or
        // the end of the file's part): a trailer whose ">>" is missing must
        // not take its keys from what follows it.
        const std::size_t stop = std::min(w.data.find("startxref", w.cursor), w.data.find("%%EOF", w.cursor));
        ZentSourceWindow trailer;
        trailer.data.assign(std::string_view(w.data).substr(w.cursor, stop == std::string::npos ? stop : stop - w.cursor));
        zentSkipToChar(ctx, trailer, '/');
        int r = 1;
        if (!trailer.atEnd()) r = readTrailerKeys(ctx, trailer, lastCount, prev, marks.streamRows);
        // A trailer cut short by the end of the bytes read makes the caller
        // read on.
        w.cursor = stop == std::string::npos ? w.data.size() : w.cursor + trailer.cursor;
        // A trailer that is not a whole dictionary cannot be read whole: the
        // keys read from it may be ones that other readers do not see, and
        // those that follow an update appended after it rebuild the file
        // around it or lose what it leads to.  The repair run reads such a
        // file.
        if (r == 1 && !wholeTrailer(trailer.data)) {
            zentLogMessage("zentLoad_header, a trailer is not a whole dictionary, %s:%d\n", kSrc, __LINE__);
            return 0;
        }
        return r;
    }
}

// Reads the section at offset from a span of its own.  A section longer
// than the bytes read is read again from a longer span, after the rows and
// trailer values that the shorter read recorded are taken back, so each row
// and value comes from the complete bytes.
// The bytes that a classic section's first subsection takes from its start
// ("xref", the subsection's numbers, its rows of 20 bytes, and room for more
// rows and the trailer after them); 0 when the view does not tell.
std::size_t expectedSectionBytes(std::string_view v) {
    std::size_t p = 0;
    while (p < v.size() && zentIsWindowSpace(static_cast<unsigned char>(v[p]))) ++p;
    if (v.substr(p, 4) != "xref") return 0;
    p += 4;
    std::int64_t numbers[2] = {0, 0};
    for (std::int64_t& n : numbers) {
        while (p < v.size() && zentIsWindowSpace(static_cast<unsigned char>(v[p]))) ++p;
        if (p >= v.size() || !isDigit(static_cast<unsigned char>(v[p]))) return 0;
        for (; p < v.size() && isDigit(static_cast<unsigned char>(v[p])); ++p)
            n = std::min<std::int64_t>(n * 10 + (v[p] - '0'), std::int64_t{1} << 40);
    }
    return p + static_cast<std::size_t>(numbers[1]) * 20 + 65536;
}

int readSectionAt(ZentContext* ctx, std::int64_t offset, std::int64_t& prev, std::int64_t& highestRecorded,
                  SectionMarks& marks) {
    SourceSpan span(ctx, ctx->sourceLength, offset, 65536);
    // A long table is read at once, in the length its first subsection
    // gives, instead of growing step by step (and being read again at each
    // step).
    if (const std::size_t expected = expectedSectionBytes(span.view()); expected > span.view().size() && span.grows())
        span = SourceSpan(ctx, ctx->sourceLength, offset, expected);
    auto& rows = ctx->sourceXref.rows;
    const std::size_t rowsBefore = rows.size();
    const int countBefore = ctx->sourceObjectCount;
    const int rootBefore = ctx->rootObject;
    const int infoBefore = ctx->infoObject;
    std::vector<RecordedRun> recorded;
    while (true) {
        ZentSourceWindow& w = span.window();
        w.cursor = 0;
        std::int64_t sectionPrev = 0;
        std::int64_t highest = highestRecorded;
        SectionMarks sectionMarks;
        recorded.clear();
        const int r = readSection(ctx, w, sectionPrev, highest, recorded, sectionMarks);
        if (span.holds(w.cursor) || !span.grow()) {
            prev = sectionPrev;
            highestRecorded = highest;
            marks.streamRows = marks.streamRows || sectionMarks.streamRows;
            marks.looseRows = marks.looseRows || sectionMarks.looseRows;
            return r;
        }
        for (const RecordedRun& run : recorded) {
            for (int number = run.first; number <= run.last; ++number)
                if (static_cast<std::size_t>(number) < rowsBefore) rows[static_cast<std::size_t>(number)] = ZentSourceXrefRow{};
        }
        rows.resize(rowsBefore);
        ctx->sourceObjectCount = countBefore;
        ctx->rootObject = rootBefore;
        ctx->infoObject = infoBefore;
    }
}

std::string format2(float v) {
    char buf[64];
    if (v == 0.0f) v = 0.0f;   // never "-0.00"
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 2);
    std::string s(buf, res.ptr);
    if (s == "-0.00") s = "0.00";
    return s;
}

std::string boxText(const float b[4]) {
    std::string text = "[";
    for (int i = 0; i < 4; ++i) {
        if (i > 0) text.append(" ");
        text.append(format2(b[i]));
    }
    text.append("]");
    return text;
}

// What a page inherits from its ancestors.
struct ZentInherited {
    bool hasMedia = false;
    float media[4] = {0, 0, 0, 0};
    bool hasCrop = false;
    float crop[4] = {0, 0, 0, 0};
    std::string resources;   // value text, empty when no ancestor has one
    bool hasRotate = false;
    int rotate = 0;

    // What a page without boxes of its own, or with only one of the two,
    // gets inserted, and the boxes as the page then reads them: made once
    // per node, for all its pages.
    std::string bothBoxes, cropOnly, mediaOnly;
    bool insertsBoth = false;
    float bothMedia[4] = {0, 0, 0, 0}, bothCrop[4] = {0, 0, 0, 0};
    float writtenMedia[4] = {0, 0, 0, 0}, writtenCrop[4] = {0, 0, 0, 0};
    void prepareInserts();
};

// A box as the page reads it back after it was written into its text.
void boxAsWritten(const float in[4], float out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = zentBoxNumber(format2(in[i]), 0);
}

void ZentInherited::prepareInserts() {
    bothBoxes.clear();
    cropOnly.clear();
    mediaOnly.clear();
    insertsBoth = false;
    if (hasMedia || hasCrop) {
        const float* m = hasMedia ? media : crop;
        const float* c = hasCrop ? crop : m;
        if (m[2] - m[0] != 0.0f && m[3] - m[1] != 0.0f) {
            bothBoxes = " /MediaBox " + boxText(m) + " /CropBox " + boxText(c) + " ";
            boxAsWritten(m, bothMedia);
            boxAsWritten(c, bothCrop);
            insertsBoth = true;
        }
    }
    if (hasCrop) {
        cropOnly = " /CropBox " + boxText(crop) + " ";
        boxAsWritten(crop, writtenCrop);
    }
    if (hasMedia) {
        mediaOnly = " /MediaBox " + boxText(media) + " ";
        boxAsWritten(media, writtenMedia);
    }
}

struct ZentWalk;
bool namesDictionary(ZentContext* ctx, std::string_view value, ZentWalk& walk);

// Value text of the node's own /Resources: a dictionary, or a reference
// ("7 0 R") to one; empty when the node has none (null and a reference to
// no dictionary count as none).
std::string resourcesValue(ZentContext* ctx, std::string_view node, const ZentDict& dict, ZentWalk& walk) {
    const ZentDictEntry* e = dict.find(node, "/Resources");
    if (e == nullptr) return std::string();
    const std::string_view v = zentEntryValue(node, *e);
    return namesDictionary(ctx, v, walk) ? std::string(v) : std::string();
}

struct ZentWalk {
    std::vector<bool> visited;   // by object number: nodes already walked
    bool visit(std::int64_t n) {
        if (n < 0 || n > ZENT_MAX_OBJECT_NUMBER) return false;
        const std::size_t i = static_cast<std::size_t>(n);
        if (i >= visited.size()) visited.resize(std::max<std::size_t>(i + 1, visited.size() * 2));
        if (visited[i]) return false;
        visited[i] = true;
        return true;
    }
    // By object number: the nodes recorded as pages.  A page listed again
    // is a page again; a node that holds kids is walked once.
    std::vector<bool> pages;
    void markPage(std::int64_t n) {
        const std::size_t i = static_cast<std::size_t>(n);
        if (i >= pages.size()) pages.resize(std::max<std::size_t>(i + 1, pages.size() * 2));
        pages[i] = true;
    }
    bool isPage(std::int64_t n) const {
        return n >= 0 && static_cast<std::size_t>(n) < pages.size() && pages[static_cast<std::size_t>(n)];
    }
    // Set while the walk reads a page at a place after its first: where that
    // place is listed (holder 0 otherwise).
    ZentPageListing listing;
    int depth = 0;
    // A node that cannot be read this way (no object at its row, a
    // dictionary that does not close, an intermediate node without kids):
    // the pages after it would move up, so the load fails instead.
    bool unreadable = false;
    // One scanned dictionary per level of the tree, and one for resources,
    // reused from page to page.
    std::vector<ZentDict> dicts = std::vector<ZentDict>(kMaxTreeDepth + 1);
    ZentDict resources;
    // Resources and font or image dictionaries given as references whose
    // names have been counted: pages that share them count them once.
    std::unordered_set<std::int64_t> counted;
    // Objects named as resources, by number: whether each is a dictionary.
    std::unordered_map<std::int64_t, bool> dictionaries;
    // The text of the node being walked at each level, and what the page's
    // text gets inserted, reused from node to node.
    std::vector<std::string> texts = std::vector<std::string>(kMaxTreeDepth + 1);
    std::string insert;
    // Where the text of the node handed to the next call lies among the
    // source's bytes (offset -1: not taken straight from them).
    ZentSourceBytes nodeBytes;
};

// True when a resources value names a dictionary: one written in place, or
// a reference to an object of the source that is one.
bool namesDictionary(ZentContext* ctx, std::string_view value, ZentWalk& walk) {
    if (value.size() >= 2 && value[0] == '<' && value[1] == '<') return true;
    std::int64_t number = 0;
    if (!zentValueIsReference(value, &number)) return false;
    const auto known = walk.dictionaries.find(number);
    if (known != walk.dictionaries.end()) return known->second;
    const bool is = zentObjectIsDictionary(ctx, number);
    walk.dictionaries.emplace(number, is);
    return is;
}

// True when value is a reference whose object has been counted already;
// records it otherwise.
bool countedBefore(std::string_view value, ZentWalk& walk) {
    std::int64_t number = 0;
    return zentValueIsReference(value, &number) && !walk.counted.insert(number).second;
}

// The largest number that follows prefix (letter case ignored) in text, -1
// when the prefix does not occur.  A name written with #xx escapes counts
// as the name it stands for.
std::int64_t largestNameNumber(std::string_view text, std::string_view prefix) {
    std::int64_t largest = -1;
    const bool escapes = text.find('#') != std::string_view::npos;
    std::string decoded;
    for (std::size_t pos = text.find('/'); pos != std::string_view::npos; pos = text.find('/', pos + 1)) {
        std::string_view name = text.substr(pos);
        if (escapes) {
            const std::size_t end = zentTokenEnd(text, pos);
            if (text.substr(pos, end - pos).find('#') != std::string_view::npos) {
                decoded = zentDecodeName(text.substr(pos, end - pos));
                name = decoded;
            }
        }
        if (!startsNoCase(name, 0, prefix)) continue;
        std::int64_t v = 0;
        for (std::size_t q = prefix.size(); q < name.size() && isDigit(static_cast<unsigned char>(name[q])); ++q)
            v = std::min<std::int64_t>(v * 10 + (name[q] - '0'), 1000000000);
        largest = std::max(largest, v);
    }
    return largest;
}

// Raises the document's font and image name counters above the numbers that
// a page's resources (the value of its /Resources) use, and reads the
// procedure set array they name by reference.
void raiseNameCounters(ZentContext* ctx, std::string_view resourcesValue, ZentWalk& walk) {
    if (resourcesValue.empty() || countedBefore(resourcesValue, walk)) return;
    std::string holder;
    const std::string_view resources = zentResolvedValue(ctx, resourcesValue, holder);
    ZentDict& dict = walk.resources;
    if (!zentScanDict(resources, 0, dict)) return;
    struct Pair {
        const char* key;
        const char* prefix;
        int* counter;
    } pairs[2] = {{"/Font", "/F", &ctx->fontNameBase}, {"/XObject", "/I", &ctx->imageNameBase}};
    for (const Pair& pr : pairs) {
        const ZentDictEntry* e = dict.find(resources, pr.key);
        if (e == nullptr) continue;
        const std::string_view entry = zentEntryValue(resources, *e);
        if (countedBefore(entry, walk)) continue;
        std::string valueHolder;
        const std::int64_t largest = largestNameNumber(zentResolvedValue(ctx, entry, valueHolder), pr.prefix);
        if (largest >= 0) *pr.counter = std::max<int>(*pr.counter, static_cast<int>(largest + 1));
    }
    // A procedure set array given by reference is written back with the
    // names the stamps need: it is read now, so that a row that leads
    // elsewhere sends the file to the repair run rather than failing the
    // close.
    if (const ZentDictEntry* e = dict.find(resources, "/ProcSet")) {
        const std::string_view entry = zentEntryValue(resources, *e);
        std::int64_t number = 0;
        if (zentValueIsReference(entry, &number) && !countedBefore(entry, walk)) zentReadObjectText(ctx, number);
    }
}

// True when a node's /Type names it an intermediate node.
bool isPagesNode(std::string_view node, const ZentDict& dict) {
    const ZentDictEntry* t = dict.find(node, "/Type");
    if (t == nullptr) return false;
    const std::string_view value = zentEntryValue(node, *t);
    return value == "/Pages" || (value.find('#') != std::string_view::npos && zentDecodeName(value) == "/Pages");
}

void recordPage(ZentContext* ctx, std::string_view node, const ZentDict& dict, int& index,
                const ZentInherited& inh, ZentWalk& walk, const ZentSourceBytes& nodeBytes) {
    std::int64_t number = zentTextNumber(node);
    if (number <= 0 || isPagesNode(node, dict)) {
        zentLogMessage("zentRecursionPageTree, node %lld is no page, %s:%d\n", static_cast<long long>(number),
                       kSrc, __LINE__);
        walk.unreadable = true;
        return;
    }
    // What the page inherits becomes its own, so that the page can be
    // rewritten on its own: the box, the resources, the rotation, and an
    // empty content array when it has none.  The frame that the stamping
    // reads is kept from the same values.
    float media[4], crop[4];
    bool hasMedia = zentDictBox(ctx, node, dict, "/MediaBox", media);
    bool hasCrop = zentDictBox(ctx, node, dict, "/CropBox", crop);
    std::string& insert = walk.insert;
    insert.clear();
    bool insertsMedia = false, insertsCrop = false;
    if (!hasMedia && !hasCrop) {
        if (inh.insertsBoth) {
            insert += inh.bothBoxes;
            std::copy(inh.bothMedia, inh.bothMedia + 4, media);
            std::copy(inh.bothCrop, inh.bothCrop + 4, crop);
            hasMedia = hasCrop = insertsMedia = insertsCrop = true;
        }
    } else if (!hasCrop && inh.hasCrop) {
        insert += inh.cropOnly;
        std::copy(inh.writtenCrop, inh.writtenCrop + 4, crop);
        hasCrop = insertsCrop = true;
    } else if (!hasMedia && inh.hasMedia) {
        insert += inh.mediaOnly;
        std::copy(inh.writtenMedia, inh.writtenMedia + 4, media);
        hasMedia = insertsMedia = true;
    }
    // Where the two values that the page end edits lie in the page text:
    // an entry of its own keeps its place, an inserted one lies in the
    // insertion at the dictionary's end.
    std::size_t contentsAt[2] = {0, 0}, resourcesAt[2] = {0, 0};
    const ZentDictEntry* ownResources = dict.find(node, "/Resources");
    // A /Resources that names no dictionary (null, a reference to an object
    // the file does not hold or to one of another kind) counts as none: its
    // value gives way to what the page inherits, else an empty dictionary.
    const ZentDictEntry* emptyResources = nullptr;
    if (ownResources != nullptr && !namesDictionary(ctx, zentEntryValue(node, *ownResources), walk)) {
        emptyResources = ownResources;
        ownResources = nullptr;
    }
    std::string_view resources;
    if (emptyResources != nullptr) {
        resources = inh.resources;
    } else if (ownResources == nullptr) {
        const std::string_view value = inh.resources.empty() ? std::string_view("<< >>") : std::string_view(inh.resources);
        insert += " /Resources ";
        resourcesAt[0] = dict.close + insert.size();
        resourcesAt[1] = resourcesAt[0] + value.size();
        insert.append(value).append(" ");
        resources = inh.resources;
    } else {
        resources = zentEntryValue(node, *ownResources);
        resourcesAt[0] = ownResources->value;
        resourcesAt[1] = ownResources->valueEnd;
    }
    // A /Rotate that is no number (null, a reference to no object) counts as
    // none: the page turns as its parent says.
    int rotate = zentDictRotate(ctx, node, dict);
    bool insertsRotate = false;
    if (rotate < 0) {
        rotate = 0;
        if (inh.hasRotate && inh.rotate != 0) {
            insert += " /Rotate " + std::to_string(inh.rotate) + " ";
            rotate = inh.rotate;
            insertsRotate = true;
        }
    }
    int contentsOpens = -1;
    if (const ZentDictEntry* contents = dict.find(node, "/Contents")) {
        contentsAt[0] = contents->value;
        contentsAt[1] = contents->valueEnd;
        // Told now, while the read cache most likely holds the content's
        // first bytes, so that stamping need not read them again.
        contentsOpens = zentContentsOpensDictionary(ctx, zentEntryValue(node, *contents));
    } else {
        insert += " /Contents ";
        contentsAt[0] = dict.close + insert.size();
        contentsAt[1] = contentsAt[0] + 3;
        insert += "[ ] ";
    }

    raiseNameCounters(ctx, resources, walk);
    // Changes in the middle of the page's text: a /Resources that names no
    // dictionary takes what the page inherits, and an entry of the page's own
    // that names nothing goes where the page is given the key anew, so that
    // no key stands twice in the page.
    struct Cut {
        std::size_t from = 0, to = 0;
        std::string_view text;
    } cuts[4];
    int cutCount = 0;
    if (emptyResources != nullptr)
        cuts[cutCount++] = {emptyResources->value, emptyResources->valueEnd,
                            inh.resources.empty() ? std::string_view("<< >>") : std::string_view(inh.resources)};
    const std::pair<bool, std::string_view> given[3] = {
        {insertsMedia, "/MediaBox"}, {insertsCrop, "/CropBox"}, {insertsRotate, "/Rotate"}};
    for (const auto& [inserted, key] : given)
        if (const ZentDictEntry* e = inserted ? dict.find(node, key) : nullptr)
            cuts[cutCount++] = {e->key, e->valueEnd, std::string_view()};
    // A text that is the source's own bytes is kept as their place; any
    // other (read in pieces, or the root's) whole.
    if (cutCount > 0) {
        // The page end finds both values that it edits again.
        std::sort(cuts, cuts + cutCount, [](const Cut& a, const Cut& b) { return a.from < b.from; });
        std::string page;
        page.reserve(node.size() + insert.size() + inh.resources.size() + 8);
        std::size_t at = 0;
        for (int i = 0; i < cutCount; ++i) {
            page.append(node.substr(at, cuts[i].from - at)).append(cuts[i].text);
            at = cuts[i].to;
        }
        page.append(node.substr(at, dict.close - at));
        page.append(insert).append(node.substr(dict.close));
        ctx->pageTexts.push_back(std::move(page));
        contentsAt[1] = resourcesAt[1] = std::numeric_limits<std::size_t>::max();
    } else if (ZentPageTexts::fits(nodeBytes, dict.close) && node.size() == nodeBytes.length + 1) {
        ctx->pageTexts.pushSource(nodeBytes, node.substr(0, nodeBytes.length), dict.close, insert);
    } else {
        std::string page;
        page.reserve(node.size() + insert.size());
        page.append(node.substr(0, dict.close));
        page.append(insert);
        page.append(node.substr(dict.close));
        ctx->pageTexts.push_back(std::move(page));
    }
    ZentPageFrame frame = zentPageFrameOf(hasMedia ? media : nullptr, hasCrop ? crop : nullptr, rotate);
    // Places past what the frame holds leave the keys to be found again
    // when the page is stamped.
    constexpr std::size_t kHeld = std::numeric_limits<std::uint32_t>::max();
    frame.keys = std::max({contentsAt[1], resourcesAt[1]}) <= kHeld;
    for (int i = 0; i < 2; ++i) {
        frame.contents[i] = static_cast<std::uint32_t>(std::min(contentsAt[i], kHeld));
        frame.resources[i] = static_cast<std::uint32_t>(std::min(resourcesAt[i], kHeld));
    }
    frame.hasContents = frame.hasResources = true;
    frame.contentsOpens = static_cast<std::int8_t>(contentsOpens);
    ctx->pageFrames.push_back(frame);
    if (walk.listing.holder > 0) {
        ZentPageListing listing = walk.listing;
        listing.page = index;
        listing.local = zentAllocObjectId(ctx);
        ctx->repeatedListings.push_back(listing);
        ctx->sourcePageIds.push_back(ctx->sourceObjectCount + listing.local);
    } else {
        walk.markPage(number);
        ctx->sourcePageIds.push_back(static_cast<int>(number));
    }
    ++index;
}

int zentRecursionPageTree(ZentContext* ctx, std::string_view node, int& index,
             const ZentInherited& inherited, ZentWalk& walk) {
    const ZentSourceBytes nodeBytes = walk.nodeBytes;
    walk.nodeBytes = ZentSourceBytes{};
    if (index >= ctx->pageCount) return 1;
    zentLogMessage("zentRecursionPageTree, %s:%d\n", kSrc, __LINE__);
    ZentDict& dict = walk.dicts[static_cast<std::size_t>(std::min(walk.depth, kMaxTreeDepth))];
    // Nearly every node is written in plain syntax and is told whole in the
    // same pass that reads its keys; the others are read and checked apart.
    if (!zentScanPlainWholeDict(node, dict)) {
        if (!zentScanDict(node, 0, dict)) {
            zentLogMessage("zentRecursionPageTree, node %lld has no closed dictionary, %s:%d\n",
                           static_cast<long long>(zentTextNumber(node)), kSrc, __LINE__);
            walk.unreadable = true;
            return 1;
        }
        if (!zentReadsWhole(node, dict.open)) {
            zentLogMessage("zentRecursionPageTree, node %lld is damaged inside its dictionary, %s:%d\n",
                           static_cast<long long>(zentTextNumber(node)), kSrc, __LINE__);
            walk.unreadable = true;
            return 1;
        }
    }
    zentLogMessage("zentRecursionPageTree, %s:%d\n", kSrc, __LINE__);

    const ZentDictEntry* kidsEntry = dict.find(node, "/Kids");
    if (kidsEntry == nullptr) {
        recordPage(ctx, node, dict, index, inherited, walk, nodeBytes);
        return 1;
    }
    // An intermediate node's /Count is not looked at: one that is missing or
    // wrong would skip its pages and move the pages after them up.  The
    // kids are walked whatever it says; the visited nodes and the depth end
    // a tree that leads back into itself.

    ZentInherited mine = inherited;
    if (zentDictBox(ctx, node, dict, "/MediaBox", mine.media)) mine.hasMedia = true;
    if (zentDictBox(ctx, node, dict, "/CropBox", mine.crop)) mine.hasCrop = true;
    if (std::string r = resourcesValue(ctx, node, dict, walk); !r.empty()) mine.resources = std::move(r);
    const int rotate = zentDictRotate(ctx, node, dict);
    ctx->pageRotate = std::max(rotate, 0);
    if (rotate >= 0) {
        mine.hasRotate = true;
        mine.rotate = rotate;
    }
    mine.prepareInserts();

    std::string holder;
    std::string_view kids = zentEntryValue(node, *kidsEntry);
    std::int64_t arrayObject = 0;
    if (zentValueIsReference(kids, &arrayObject)) {
        holder = zentReadObjectText(ctx, arrayObject);
        kids = std::string_view(holder);
        // The array after the object's header.
        std::size_t p = zentSkipPdfSpace(kids, 0);
        for (int i = 0; i < 3 && p < kids.size() && kids[p] != '['; ++i) p = zentSkipPdfSpace(kids, zentTokenEnd(kids, p));
        kids = kids.substr(std::min(p, kids.size()));
        const std::size_t end = zentValueEnd(kids, 0);
        if (end != kZentNoPos) kids = kids.substr(0, end);
    }
    if (kids.empty() || kids[0] != '[') return 1;

    ++walk.depth;
    // The object whose text holds the kids array, for a page listed again.
    const std::int64_t kidsHolder = arrayObject != 0 ? arrayObject : zentTextNumber(node);
    std::size_t p = zentSkipPdfSpace(kids, 1);
    for (int ordinal = 0; p < kids.size() && kids[p] != ']'; ++ordinal) {
        const std::size_t e = zentValueEnd(kids, p);
        if (e == kZentNoPos || e <= p) break;
        std::int64_t kid = 0;
        if (zentValueIsReference(kids.substr(p, e - p), &kid) && kid > 0 && walk.depth < kMaxTreeDepth) {
            const bool first = walk.visit(kid);
            if (first || (walk.isPage(kid) && kidsHolder > 0 && kidsHolder <= ZENT_MAX_OBJECT_NUMBER)) {
                std::string& kidText = walk.texts[static_cast<std::size_t>(walk.depth)];
                ZentSourceBytes kidBytes;
                zentReadObjectTextInto(ctx, kid, kidText, &kidBytes);
                if (zentTextNumber(kidText) == kid) {
                    walk.nodeBytes = kidBytes;
                    if (!first) walk.listing = ZentPageListing{0, 0, static_cast<int>(kidsHolder), ordinal, false};
                    zentRecursionPageTree(ctx, kidText, index, mine, walk);
                    walk.listing = ZentPageListing{};
                } else {
                    walk.unreadable = true;   // in an object stream, or a wrong row
                }
            }
        }
        if (index >= ctx->pageCount || walk.unreadable) break;
        p = zentSkipPdfSpace(kids, e);
    }
    --walk.depth;
    zentLogMessage("zentRecursionPageTree, %s:%d\n", kSrc, __LINE__);
    return 1;
}

} // namespace

bool ZentPageTexts::text(ZentContext* ctx, std::size_t i, std::string& out, bool take) {
    out.clear();
    if (i >= pages_.size() || pages_[i].index < 0) return false;
    Page& page = pages_[i];
    if (page.offset < 0) {
        std::string& whole = whole_[static_cast<std::size_t>(page.index)];
        if (take) {
            out = std::move(whole);
            whole = std::string();
            page.index = -1;
        } else {
            out = whole;
        }
        return true;
    }
    const std::string& insert = inserts_[static_cast<std::size_t>(page.index)];
    const std::string_view bytes = page.kept != 0 ? std::string_view(kept_.data() + (page.kept - 1), page.length)
                                                  : zentSourceBytes(ctx, ZentSourceBytes{page.offset, page.length});
    if (bytes.empty()) return false;
    out.reserve(bytes.size() + insert.size() + 1);
    out.append(bytes.substr(0, page.close)).append(insert).append(bytes.substr(page.close)).push_back('\n');
    if (take) page.index = -1;
    return true;
}

std::int64_t zentNodeCount(ZentContext* ctx, std::string_view nodeText) {
    ZentDict dict;
    if (!zentScanDict(nodeText, 0, dict) || dict.find(nodeText, "/Kids") == nullptr) return 0;
    const ZentDictEntry* count = dict.find(nodeText, "/Count");
    std::string holder;
    return count == nullptr ? 0 : zentTextNumber(zentResolvedValue(ctx, zentEntryValue(nodeText, *count), holder));
}

int zentRecursionAllPage(ZentContext* ctx) {
    if (!zentValid(ctx)) return 0;
    ctx->pageTexts.clear();
    ctx->pageFrames.clear();
    ctx->sourcePageIds.clear();
    ctx->repeatedListings.clear();
    // Every page is an object of its own, of a few bytes at least, so no
    // more pages than objects can be recorded, whatever the tree's /Count
    // says.
    const std::int64_t objectsAtMost =
        std::min<std::int64_t>(std::max(ctx->sourceObjectCount, 0), ctx->sourceLength / 16) + 1;
    const int pagesAtMost = static_cast<int>(std::clamp<std::int64_t>(ctx->pageCount, 0, objectsAtMost));
    ctx->pageTexts.reserve(static_cast<std::size_t>(pagesAtMost));
    // The page objects are copied as the walk reads them, so that stamping
    // need not read the file again (the page objects of a file lie among
    // its content streams: reading them again reads nearly all of it).
    // They are a small part of most files: an eighth of the file holds them
    // all in the common case and bounds what the copies add to memory in
    // any case.
    ctx->pageTexts.keepUpTo(static_cast<std::size_t>(ctx->sourceLength / 8));
    ctx->pageFrames.reserve(ctx->pageTexts.capacity());
    ctx->sourcePageIds.reserve(ctx->pageTexts.capacity());
    const std::string& root = ctx->pagesRootText;
    int index = 0;
    ZentWalk walk;
    ZentLogHold logHold;
    walk.visit(zentTextNumber(root));
    zentLogMessage("zentRecursionPageTree, %s:%d\n", kSrc, __LINE__);
    zentRecursionPageTree(ctx, root, index, ZentInherited{}, walk);
    zentLogMessage("zentRecursionPageTree, %s:%d\n", kSrc, __LINE__);
    if (index < ctx->pageCount) ctx->pageCount = index;
    // A page that cannot be read this way would shift the numbers of the
    // pages after it: the file is left to the repair run instead.
    return walk.unreadable ? 0 : 1;
}

int zentLoad_header(ZentContext* ctx) {
    if (!zentValid(ctx)) return 0;
    const std::int64_t length = ctx->sourceLength;
    if (length <= 0) return 0;
    zentLogMessage("zentLoad_header, %s:%d\n", kSrc, __LINE__);

    // 1. The last "startxref" in the file's last 1,024 bytes.
    std::int64_t tailStart = length > 1024 ? length - 1024 : 0;
    std::string tail;
    zentReadAt(ctx, tailStart, static_cast<std::size_t>(length - tailStart), tail);
    auto lastKeyword = [](std::string_view bytes) {
        for (std::size_t i = bytes.size() >= 9 ? bytes.size() - 9 + 1 : 0; i-- > 0;)
            if (startsNoCase(bytes, i, "startxref")) return i;
        return kZentNoPos;
    };
    std::size_t at = lastKeyword(tail);
    // Bytes that follow the document's own end (a signature, padding) can
    // put it further back: the bytes before are searched a block at a time,
    // each block reaching into the one after it by the keyword's length.
    // The update then follows those bytes, which stay as they are.
    for (std::int64_t blockStart = tailStart; at == kZentNoPos && blockStart > 0;) {
        const std::int64_t blockEnd = std::min(blockStart + 8, length);
        blockStart = std::max<std::int64_t>(0, blockStart - (std::int64_t{1} << 16));
        std::string block;
        zentReadAt(ctx, blockStart, static_cast<std::size_t>(blockEnd - blockStart), block);
        if (block.size() != static_cast<std::size_t>(blockEnd - blockStart)) return 0;
        if (const std::size_t i = lastKeyword(block); i != kZentNoPos) {
            // The offset is read from the bytes that follow the keyword,
            // as far as they would have been read in the tail.
            tailStart = blockStart + static_cast<std::int64_t>(i);
            zentReadAt(ctx, tailStart, static_cast<std::size_t>(std::min<std::int64_t>(1024, length - tailStart)), tail);
            at = 0;
        }
    }
    if (at == kZentNoPos || at >= tail.size()) return 0;
    std::size_t p = at + 9;
    while (p < tail.size() && !isDigit(static_cast<unsigned char>(tail[p]))) ++p;
    if (p >= tail.size()) return 0;
    std::int64_t startOffset = 0;
    for (; p < tail.size() && isDigit(static_cast<unsigned char>(tail[p])); ++p)
        startOffset = std::min<std::int64_t>(startOffset * 10 + (tail[p] - '0'), length);
    zentLogMessage("zentLoad_header, %s:%d\n", kSrc, __LINE__);

    {
        SourceSpan head(ctx, length, startOffset, 4096);
        auto skipBlanks = [](std::string_view v) {
            std::size_t q = 0;
            while (q < v.size() && zentIsWindowSpace(static_cast<unsigned char>(v[q]))) ++q;
            return q;
        };
        std::string_view v = head.until([&](std::string_view t) { return skipBlanks(t) + 4; });
        if (v.substr(skipBlanks(v), 4) != "xref") return 0;
    }
    zentLogMessage("zentLoad_header, %s:%d\n", kSrc, __LINE__);

    // 2./3. The chain of sections, newest first.  A /Prev that comes back to
    // a section already read ends the chain.
    std::unordered_set<std::int64_t> visited{startOffset};
    std::int64_t section = startOffset;
    std::int64_t highestRecorded = 0;
    SectionMarks marks;
    // Whether a section above the oldest holds a row not in the usual form.
    bool looseAboveOldest = false;
    while (true) {
        std::int64_t prev = 0;
        marks.looseRows = false;
        int r = readSectionAt(ctx, section, prev, highestRecorded, marks);
        if (r != 1) return r;
        if (prev == 0 || !visited.insert(prev).second) break;
        if (prev < 0 || prev >= length) return 0;
        looseAboveOldest = looseAboveOldest || marks.looseRows;
        section = prev;
    }
    // A row that places an object at or past the document's end is damaged:
    // the bytes there are a torn update that is cut off, or nothing, and
    // once an update is appended they are the update's own, read under the
    // row's number.  The repair run finds the object where it really is.
    for (std::size_t n = 0; n < ctx->sourceXref.rows.size(); ++n) {
        const ZentSourceXrefRow& row = ctx->sourceXref.rows[n];
        if (!row.free && row.offset >= length) {
            zentLogMessage("zentLoad_header, the cross-reference row of object %lld leads past the document's end, "
                           "%s:%d\n", static_cast<long long>(n), kSrc, __LINE__);
            return 0;
        }
    }
    // A table whose trailer also names a cross-reference stream leaves the
    // objects that only the stream lists (those in object streams) to it:
    // without them the pages would be read wrong, so the file is left to the
    // repair run, as a file with only cross-reference streams is.  The whole
    // chain is read first, so that an encrypted file still says so.
    if (marks.streamRows) {
        zentLogMessage("zentLoad_header, a trailer names a cross-reference stream, %s:%d\n", kSrc, __LINE__);
        return 0;
    }
    // A row that is not in the usual form is damaged (a digit lost or one
    // too many); in a section with an older one below it, the offset read
    // from it may lead to an older definition of its object, whose header
    // is the object's own, so the newest one would be lost.  The repair run
    // reads such a file.  The oldest section has no older definition to
    // lead to: its rows are read as they are in a file of one section, so
    // that a file the engine stamped once opens again.
    if (looseAboveOldest) {
        zentLogMessage("zentLoad_header, a row of an updated file is not in the usual form, %s:%d\n", kSrc,
                       __LINE__);
        return 0;
    }
    // New objects must never take a number that the source uses, whatever
    // its /Size says.
    ctx->sourceObjectCount = static_cast<int>(std::max<std::int64_t>(ctx->sourceObjectCount, highestRecorded));

    // 4. After the chain.
    zentLogMessage("zentLoad_header, Read XRef table OK, %s:%d\n", kSrc, __LINE__);
    ctx->prevXrefOffset = startOffset;

    // 5. Document information.  A trailer /Info that names no object of the
    // file (no row, or a free one) names nothing: the update's trailer does
    // not carry it on.
    if (ctx->infoObject != 0) {
        const auto& rows = ctx->sourceXref.rows;
        const std::size_t n = static_cast<std::size_t>(ctx->infoObject);
        if (ctx->infoObject < 0 || n >= rows.size() || rows[n].free || rows[n].offset < 0) ctx->infoObject = 0;
    }
    if (ctx->infoObject != 0) {
        ctx->docInfo.objectNumber = ctx->infoObject;
        SourceSpan infoSpan = objectSpan(ctx, ctx->infoObject);
        // Every search stays inside the object.
        const std::string_view info = objectBytes(infoSpan.view());
        ZentDict dict;
        const bool isDict = zentRowLeadsToObject(ctx, ctx->infoObject, info) && zentScanDict(info, 0, dict);
        struct Field {
            const char* key;
            std::optional<std::string>* target;
        } fields[3] = {{"/Title", &ctx->docInfo.title},
                       {"/Author", &ctx->docInfo.author},
                       {"/Subject", &ctx->docInfo.subject}};
        // Each value is the whole PDF string of the entry, decoded to UTF-8.
        for (const Field& f : fields) {
            const ZentDictEntry* e = isDict ? dict.find(info, f.key) : nullptr;
            if (e == nullptr) continue;
            *f.target = zentDecodeInfoText(ctx, zentEntryValue(info, *e));
        }
    }
    zentLogMessage("zentLoad_header, Copy info dict OK, %s:%d\n", kSrc, __LINE__);

    // 6. Catalog and page count.
    if (ctx->rootObject == 0) return 0;
    SourceSpan catalogSpan = objectSpan(ctx, ctx->rootObject);
    std::string_view catalog = objectBytes(catalogSpan.view());
    if (!zentRowLeadsToObject(ctx, ctx->rootObject, catalog)) return 0;
    // A catalog that is no dictionary holds no document.
    ZentDict catalogDict;
    if (!zentScanDict(catalog, 0, catalogDict)) {
        zentLogMessage("zentLoad_header, the catalog is no dictionary, %s:%d\n", kSrc, __LINE__);
        return 0;
    }
    zentLogMessage("zentLoad_header, Copy /Root dict OK, %s:%d\n", kSrc, __LINE__);
    if (const ZentDictEntry* pagesKey = catalogDict.find(catalog, "/Pages")) {
        std::int64_t pagesNumber = zentTextNumber(zentEntryValue(catalog, *pagesKey));
        SourceSpan pagesSpan = objectSpan(ctx, pagesNumber);
        std::string_view pages = objectBytes(pagesSpan.view());
        // An object whose header names another number is not the page tree:
        // taken as it is, its pages would be rewritten under that number.
        if (!zentRowLeadsToObject(ctx, pagesNumber, pages)) return 0;
        // The root's text is the span's own bytes through its end (a flat
        // tree's root lists every page: it is not copied).
        const std::size_t pagesLength = pages.size();
        ctx->pagesRootText = pagesSpan.take();
        ctx->pagesRootText.resize(pagesLength);
        ctx->pagesRootText.push_back('\n');
        pages = std::string_view(ctx->pagesRootText).substr(0, pagesLength);
        ZentDict pagesDict;
        const ZentDictEntry* countKey =
            zentScanDict(pages, 0, pagesDict) ? pagesDict.find(pages, "/Count") : nullptr;
        if (countKey != nullptr) {
            const std::string_view value = zentEntryValue(pages, *countKey);
            std::string holder;
            ctx->pageCount = clampInt(zentTextNumber(zentResolvedValue(ctx, value, holder)));
        }
    }
    zentLogMessage("zentLoad_header, Read page count OK, %s:%d\n", kSrc, __LINE__);
    zentLogMessage("zentLoad_header, prepare enter the zentRecursionAllPage(), %s:%d\n", kSrc, __LINE__);
    if (ctx->pageCount > 0 && !ctx->pagesRootText.empty()) {
        if (zentRecursionAllPage(ctx) != 1) return 0;
    } else {
        ctx->pageCount = 0;
    }
    // A row that led to bytes other than its object's is damaged: what the
    // loader read through it cannot be written back under its number.
    if (ctx->misplacedObject >= 0) return 0;
    // A document whose page tree yields no page cannot be stamped; it is
    // left to the repair run.
    if (ctx->pageCount <= 0) {
        zentLogMessage("zentLoad_header, no page found, %s:%d\n", kSrc, __LINE__);
        return 0;
    }
    zentLogMessage("zentLoad_header, Read page count OK, %s:%d\n", kSrc, __LINE__);
    return 1;
}
