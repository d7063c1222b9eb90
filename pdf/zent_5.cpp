// Document loader: the cross-reference chain, the trailer, the document
// information, the catalog and the page tree of a source file opened for
// stamping; and the open of a file for stamping that runs it.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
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

    // True when the bytes read hold position pos with the margin to spare,
    // or reach the end of the file (or nothing more can be read).
    bool holds(std::size_t pos) const {
        if (failed_ || complete()) return true;
        return pos < win_.data.size() && win_.data.size() - pos >= kMargin;
    }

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

// Where an object's token searches stop at the latest: its first NUL,
// "endobj" or "%EOF" (letter case ignored); npos when none is held.
std::size_t objectStop(std::string_view view) {
    for (std::size_t p = 0; p < view.size(); ++p) {
        if (view[p] == '\0' || startsNoCase(view, p, "endobj") || startsNoCase(view, p, "%EOF")) return p;
    }
    return kZentNoPos;
}

// Where zentTextNumber(view, pos) stops reading.
std::size_t numberStop(std::string_view view, std::size_t pos) {
    std::size_t p = pos;
    while (p < view.size() && view[p] != '\0' && !isDigit(static_cast<unsigned char>(view[p]))) ++p;
    while (p < view.size() && isDigit(static_cast<unsigned char>(view[p]))) ++p;
    return p;
}

// Where zentIsReference(view.substr(pos)) stops reading.
std::size_t referenceStop(std::string_view view, std::size_t pos) {
    std::size_t p = pos;
    while (p < view.size() && view[p] == ' ') ++p;
    while (p < view.size() && isDigit(static_cast<unsigned char>(view[p]))) ++p;
    while (p < view.size() && view[p] == ' ') ++p;
    return p + 2;
}

// The span of an object of the source cross-reference, read through the
// point where its token searches stop.
SourceSpan objectSpan(ZentContext* ctx, std::int64_t number) {
    std::int64_t off = -1;
    if (number >= 0 && number < static_cast<std::int64_t>(ctx->sourceXref.rows.size()))
        off = ctx->sourceXref.rows[static_cast<std::size_t>(number)].offset;
    SourceSpan span(ctx, ctx->sourceLength, off, 4096);
    span.until(objectStop);
    return span;
}

// The text of one object, from its first byte through "endobj" and a line
// feed, out of a view that starts at the object.
std::string objectTextFromView(std::string_view view) {
    std::size_t end = zentFindTokenIn(view, "endobj", 0);
    std::size_t take = end == kZentNoPos ? view.size() : std::min(view.size(), end + 6);
    // Stop at a NUL as the window copy does.
    ZentSourceWindow w = ZentSourceWindow::text(view.substr(0, take));
    std::string out;
    zentCopyObjectText(w, out);
    return out;
}

void skipCrLfSpaces(ZentSourceWindow& w) {
    while (!w.atEnd() && (w.cur() == '\r' || w.cur() == '\n' || w.cur() == ' ')) ++w.cursor;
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

// Reads the keys of one trailer, the cursor on its first "/".  Returns 1, or
// -2 for an encrypted file, or 0 for a /Size beyond what the engine numbers.
int readTrailerKeys(ZentContext* ctx, ZentSourceWindow& w, std::int64_t lastCount, std::int64_t& prev) {
    while (!w.atEnd()) {
        std::size_t before = w.cursor;
        std::string_view text(w.data);
        if (startsNoCase(text, w.cursor, "/Size")) {
            std::int64_t s = zentReadNumber(ctx, w);
            if (s - 1 > ZENT_MAX_OBJECT_NUMBER) return 0;
            if (ctx->sourceObjectCount == 0)
                ctx->sourceObjectCount = static_cast<int>(s == lastCount - 1 ? lastCount - 1 : std::max<std::int64_t>(s - 1, 0));
        } else if (startsNoCase(text, w.cursor, "/Prev")) {
            prev = zentReadNumber(ctx, w);
        } else if (startsNoCase(text, w.cursor, "/Root")) {
            readReferenceKey(ctx, w, ctx->rootObject);
        } else if (startsNoCase(text, w.cursor, "/Encrypt")) {
            zentAdvance(ctx, w);
            zentSkipToDelimiter(ctx, w);
            zentSkipWhitespace(ctx, w);
            if (!startsNoCase(text, w.cursor, "nul")) return -2;
        } else if (startsNoCase(text, w.cursor, "/Info")) {
            readReferenceKey(ctx, w, ctx->infoObject);
        } else if (startsNoCase(text, w.cursor, "/ID")) {
            w.cursor += 3;
            while (!w.atEnd() && (w.cur() == ' ' || w.cur() == '\r' || w.cur() == '\n' || w.cur() == '['))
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

// Reads one cross-reference section and its trailer.  1 read, 0 not a
// section this loader reads, -2 encrypted.
int readSection(ZentContext* ctx, ZentSourceWindow& w, std::int64_t& prev, std::int64_t& highestRecorded,
                std::vector<int>& recorded) {
    std::int64_t lastCount = 0;
    while (true) {
        skipCrLfSpaces(w);
        if (w.rest().substr(0, 4) == "xref") w.cursor += 4;
        skipCrLfSpaces(w);
        if (isDigit(w.cur())) {
            std::int64_t first = zentReadNumber(ctx, w);
            std::int64_t count = zentReadSubsectionCount(ctx, w);
            if (first > ZENT_MAX_OBJECT_NUMBER || count > ZENT_MAX_OBJECT_NUMBER + 1 - first) return 0;
            for (std::int64_t i = 0; i < count; ++i) {
                if (w.atEnd()) break;
                std::int64_t offset = zentReadNumber(ctx, w);
                std::int64_t gen = zentReadNumber(ctx, w);
                zentSkipWhitespace(ctx, w);
                zentSkipToDelimiter(ctx, w);
                const int number = static_cast<int>(first + i);
                const auto& rows = ctx->sourceXref.rows;
                if (static_cast<std::size_t>(number) >= rows.size() || rows[static_cast<std::size_t>(number)].offset == -1)
                    recorded.push_back(number);
                if (zentRecordSourceObject(ctx, number, offset, clampInt(gen)) != 1) return 0;
                highestRecorded = std::max(highestRecorded, first + i);
            }
            lastCount = count;
            zentSkipWhitespace(ctx, w);
        } else {
            lastCount = 0;
            if (!startsNoCase(w.data, w.cursor, "trailer")) return 0;
        }
        if (!startsNoCase(w.data, w.cursor, "trailer")) continue;
        zentSkipToChar(ctx, w, '/');
        if (w.atEnd()) return 1;
        return readTrailerKeys(ctx, w, lastCount, prev);
    }
}

// Reads the section at offset from a span of its own.  A section longer
// than the bytes read is read again from a longer span, after the rows and
// trailer values that the shorter read recorded are taken back, so each row
// and value comes from the complete bytes.
int readSectionAt(ZentContext* ctx, std::int64_t offset, std::int64_t& prev, std::int64_t& highestRecorded) {
    SourceSpan span(ctx, ctx->sourceLength, offset, 65536);
    auto& rows = ctx->sourceXref.rows;
    const std::size_t rowsBefore = rows.size();
    const int countBefore = ctx->sourceObjectCount;
    const int rootBefore = ctx->rootObject;
    const int infoBefore = ctx->infoObject;
    std::vector<int> recorded;
    while (true) {
        ZentSourceWindow& w = span.window();
        w.cursor = 0;
        std::int64_t sectionPrev = 0;
        std::int64_t highest = highestRecorded;
        recorded.clear();
        const int r = readSection(ctx, w, sectionPrev, highest, recorded);
        if (span.holds(w.cursor) || !span.grow()) {
            prev = sectionPrev;
            highestRecorded = highest;
            return r;
        }
        for (int number : recorded) {
            if (static_cast<std::size_t>(number) < rowsBefore) rows[static_cast<std::size_t>(number)] = ZentSourceXrefRow{};
        }
        rows.resize(rowsBefore);
        ctx->sourceObjectCount = countBefore;
        ctx->rootObject = rootBefore;
        ctx->infoObject = infoBefore;
    }
}

// Value text of the node's own /Resources: a dictionary, or a reference
// ("7 0 R"); empty when the node has none.
std::string resourcesValue(std::string_view node) {
    std::size_t k = zentFindTokenIn(node, "/Resources", 0);
    if (k == kZentNoPos) return std::string();
    std::size_t p = k + 10;
    while (p < node.size() && zentIsTextSpace(static_cast<unsigned char>(node[p]))) ++p;
    std::string_view rest = node.substr(std::min(p, node.size()));
    if (!rest.empty() && rest[0] == '<') {
        std::size_t end = 0;
        if (zentFindKeyValue(rest, "<<", ">>", end) == 1) return std::string(rest.substr(0, end));
        return std::string();
    }
    if (zentIsReference(rest)) {
        std::size_t r = rest.find('R');
        if (r != std::string_view::npos) return std::string(rest.substr(0, r + 1));
    }
    return std::string();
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
};

struct ZentWalk {
    std::unordered_set<std::int64_t> visited;   // nodes already walked
    int depth = 0;
    bool unreadable = false;   // a kid that names no readable object
};

// Raises the document's font and image name counters above the numbers the
// page's resources use.
void raiseNameCounters(ZentContext* ctx, const std::string& pageText) {
    std::string resources;
    if (!zentCopyKeyValue(ctx, pageText, resources, "/Resources")) return;
    struct Pair {
        const char* key;
        const char* prefix;
        int* counter;
    } pairs[2] = {{"/Font", "/F", &ctx->fontNameBase}, {"/XObject", "/I", &ctx->imageNameBase}};
    for (const Pair& pr : pairs) {
        std::string value;
        if (!zentCopyKeyValue(ctx, resources, value, pr.key)) continue;
        std::int64_t largest = -1;
        std::size_t pos = 0;
        while ((pos = zentFindTokenIn(value, pr.prefix, pos)) != kZentNoPos) {
            pos += 2;
            std::int64_t v = 0;
            for (std::size_t q = pos; q < value.size() && isDigit(static_cast<unsigned char>(value[q])); ++q)
                v = std::min<std::int64_t>(v * 10 + (value[q] - '0'), 1000000000);
            largest = std::max(largest, v);
        }
        if (largest >= 0) *pr.counter = std::max<int>(*pr.counter, static_cast<int>(largest + 1));
    }
}

// True when a node without /Kids still names itself an intermediate node.
bool isPagesNode(std::string_view node) {
    std::size_t t = zentFindTokenIn(node, "/Type", 0);
    if (t == kZentNoPos) return false;
    std::size_t p = zentSkipSpaces(node, t + 5);
    return startsNoCase(node, p, "/Pages");
}

void recordPage(ZentContext* ctx, std::string_view node, int& index, const ZentInherited& inh) {
    std::int64_t number = zentTextNumber(node);
    if (number <= 0 || isPagesNode(node)) return;
    std::string page(node);
    std::size_t dictEnd = 0;
    if (zentFindKeyValue(page, "<<", ">>", dictEnd) != 1) {
        zentLogMessage("zentRecursionPageTree, page %lld has no closed dictionary, %s:%d\n",
                       static_cast<long long>(number), kSrc, __LINE__);
        return;
    }
    // What the page inherits becomes its own, so that the page can be
    // rewritten on its own: the box, the resources, the rotation, and an
    // empty content array when it has none.
    float ownMedia[4], ownCrop[4];
    bool hasMedia = zentReadBoxKey(ctx, page, "/MediaBox", ownMedia);
    bool hasCrop = zentReadBoxKey(ctx, page, "/CropBox", ownCrop);
    std::string insert;
    if (!hasMedia && !hasCrop) {
        if (inh.hasMedia || inh.hasCrop) {
            const float* m = inh.hasMedia ? inh.media : inh.crop;
            const float* c = inh.hasCrop ? inh.crop : m;
            if (m[2] - m[0] != 0.0f && m[3] - m[1] != 0.0f)
                insert += " /MediaBox " + boxText(m) + " /CropBox " + boxText(c) + " ";
        }
    } else if (!hasCrop && inh.hasCrop) {
        insert += " /CropBox " + boxText(inh.crop) + " ";
    } else if (!hasMedia && inh.hasMedia) {
        insert += " /MediaBox " + boxText(inh.media) + " ";
    }
    if (zentFindTokenIn(page, "/Resources", 0) == kZentNoPos)
        insert += " /Resources " + (inh.resources.empty() ? std::string("<< >>") : inh.resources) + " ";
    if (zentFindTokenIn(page, "/Rotate", 0) == kZentNoPos && inh.hasRotate && inh.rotate != 0)
        insert += " /Rotate " + std::to_string(inh.rotate) + " ";
    if (zentFindTokenIn(page, "/Contents", 0) == kZentNoPos) insert += " /Contents [ ] ";
    if (!insert.empty()) page.insert(dictEnd - 2, insert);

    raiseNameCounters(ctx, page);
    ctx->pageTexts.push_back(std::move(page));
    ctx->sourcePageIds.push_back(static_cast<int>(number));
    ++index;
}

int zentRecursionPageTree(ZentContext* ctx, std::string_view node, int& index,
             const ZentInherited& inherited, ZentWalk& walk) {
    if (index >= ctx->pageCount) return 1;
    zentLogMessage("zentRecursionPageTree, %s:%d\n", kSrc, __LINE__);
    float x0 = 0, y0 = 0, w = 0, h = 0;
    zentReadPageBox(ctx, node, x0, y0, w, h);
    {
        float a = x0, b = y0, c = w, d = h;   // the handed-down box stays unexchanged
        zentReadRotate(ctx, node, a, b, c, d);
    }
    zentLogMessage("zentRecursionPageTree, %s:%d\n", kSrc, __LINE__);

    ZentInherited mine = inherited;
    if (zentReadBoxKey(ctx, node, "/MediaBox", mine.media)) mine.hasMedia = true;
    if (zentReadBoxKey(ctx, node, "/CropBox", mine.crop)) mine.hasCrop = true;
    if (std::string r = resourcesValue(node); !r.empty()) mine.resources = std::move(r);
    if (std::size_t k = zentFindTokenIn(node, "/Rotate", 0); k != kZentNoPos) {
        float a = 0, b = 0, c = 0, d = 0;
        zentReadRotate(ctx, node, a, b, c, d);
        mine.hasRotate = true;
        mine.rotate = ctx->pageRotate;
    }

    ZentSourceWindow nodeWin = ZentSourceWindow::text(node);
    if (zentFindToken(nodeWin, "/Kids", true) != 1) {
        recordPage(ctx, node, index, mine);
        return 1;
    }
    if (zentNodeCount(ctx, node) <= 0) return 1;

    ZentSourceWindow kidsRef;
    ZentSourceWindow* kids = &nodeWin;
    nodeWin.cursor += 5;
    std::size_t after = zentSkipSpaces(node, nodeWin.cursor);
    if (zentIsReference(node.substr(std::min(after, node.size())))) {
        zentReadObjectWindow(ctx, kidsRef, zentTextNumber(node, after));
        if (zentFindToken(kidsRef, "[", true) != 1) return 1;
        kids = &kidsRef;
    } else {
        ZentSourceWindow probe = nodeWin;
        if (zentFindToken(probe, "[", true) != 1) return 1;
    }

    ++walk.depth;
    zentSkipToDelimiter(ctx, *kids);
    zentSkipWhitespace(ctx, *kids);
    while (!kids->atEnd() && kids->cur() != ']' && kids->cur() != '/' && kids->cur() != '>') {
        std::size_t before = kids->cursor;
        std::int64_t kid = zentReadNumber(ctx, *kids);
        if (kid > 0 && walk.depth < kMaxTreeDepth && walk.visited.insert(kid).second) {
            std::string kidText = zentReadObjectText(ctx, kid);
            if (zentTextNumber(kidText) == kid)
                zentRecursionPageTree(ctx, kidText, index, mine, walk);
            else
                walk.unreadable = true;   // in an object stream, or a wrong row
        }
        if (index >= ctx->pageCount) break;
        zentFindToken(*kids, "R", true);
        zentSkipToDelimiter(ctx, *kids);
        zentSkipWhitespace(ctx, *kids);
        if (kids->cursor == before && !kids->atEnd()) zentAdvance(ctx, *kids);
    }
    --walk.depth;
    zentLogMessage("zentRecursionPageTree, %s:%d\n", kSrc, __LINE__);
    return 1;
}

} // namespace

std::int64_t zentNodeCount(ZentContext* ctx, std::string_view nodeText) {
    (void)ctx;
    if (zentFindTokenIn(nodeText, "/Kids", 0) == kZentNoPos) return 0;
    std::size_t k = zentFindTokenIn(nodeText, "/Count", 0);
    if (k == kZentNoPos) return 0;
    return zentTextNumber(nodeText, k + 6);
}

void zentUnwrapLiteral(ZentContext* ctx, std::string& text) {
    (void)ctx;
    std::size_t open = text.find('(');
    if (open == std::string::npos) return;
    std::size_t close = text.rfind(')');
    if (close == std::string::npos || close < open)
        text = text.substr(open + 1);
    else
        text = text.substr(open + 1, close - open - 1);
}

int zentRecursionAllPage(ZentContext* ctx) {
    if (!zentValid(ctx)) return 0;
    ctx->pageTexts.clear();
    ctx->sourcePageIds.clear();
    ctx->pageTexts.reserve(static_cast<std::size_t>(std::clamp(ctx->pageCount, 0, 65536)));
    std::string root = ctx->pagesRootText;
    int index = 0;
    ZentWalk walk;
    ZentLogHold logHold;
    walk.visited.insert(zentTextNumber(root));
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
    std::size_t at = kZentNoPos;
    for (std::size_t i = tail.size() >= 9 ? tail.size() - 9 + 1 : 0; i-- > 0;) {
        if (startsNoCase(tail, i, "startxref")) {
            at = i;
            break;
        }
    }
    if (at == kZentNoPos) return 0;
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
            while (q < v.size() && (v[q] == ' ' || v[q] == '\r' || v[q] == '\n')) ++q;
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
    while (true) {
        std::int64_t prev = 0;
        int r = readSectionAt(ctx, section, prev, highestRecorded);
        if (r != 1) return r;
        if (prev == 0 || !visited.insert(prev).second) break;
        if (prev < 0 || prev >= length) return 0;
        section = prev;
    }
    // New objects must never take a number that the source uses, whatever
    // its /Size says.
    ctx->sourceObjectCount = static_cast<int>(std::max<std::int64_t>(ctx->sourceObjectCount, highestRecorded));

    // 4. After the chain.
    zentLogMessage("zentLoad_header, Read XRef table OK, %s:%d\n", kSrc, __LINE__);
    ctx->prevXrefOffset = startOffset;

    // 5. Document information.
    if (ctx->infoObject != 0) {
        ctx->docInfo.objectNumber = ctx->infoObject;
        SourceSpan infoSpan = objectSpan(ctx, ctx->infoObject);
        std::string_view info = infoSpan.view();
        std::size_t objEnd = zentFindTokenIn(info, "endobj", 0);
        if (objEnd != kZentNoPos) {
            info = info.substr(0, objEnd);
        } else {
            // Without "endobj" a value may run on to the end of the file.
            info = infoSpan.until([](std::string_view) { return kZentNoPos; });
        }
        struct Field {
            const char* key;
            std::optional<std::string>* target;
        } fields[3] = {{"/Title", &ctx->docInfo.title},
                       {"/Author", &ctx->docInfo.author},
                       {"/Subject", &ctx->docInfo.subject}};
        // Each value is the whole PDF string of the entry, decoded to UTF-8.
        const std::size_t open = info.find("<<");
        for (const Field& f : fields) {
            std::size_t k = open == std::string_view::npos ? kZentNoPos : zentSyntaxFindKey(info, open, f.key);
            if (k == kZentNoPos) continue;
            std::size_t start = zentSyntaxSkipSpace(info, k + std::strlen(f.key));
            std::size_t end = zentSyntaxSkipValue(info, start);
            if (end == kZentSyntaxEnd) continue;
            *f.target = zentDecodeInfoText(ctx, info.substr(start, end - start));
        }
    }
    zentLogMessage("zentLoad_header, Copy info dict OK, %s:%d\n", kSrc, __LINE__);

    // 6. Catalog and page count.
    if (ctx->rootObject == 0) return 0;
    SourceSpan catalogSpan = objectSpan(ctx, ctx->rootObject);
    std::string_view catalog = catalogSpan.until([](std::string_view v) { return numberStop(v, 0); });
    if (zentTextNumber(catalog) != ctx->rootObject) return 0;
    zentLogMessage("zentLoad_header, Copy /Root dict OK, %s:%d\n", kSrc, __LINE__);
    std::size_t pagesKey = zentFindTokenIn(catalog, "/Pages", 0);
    if (pagesKey != kZentNoPos) {
        catalog = catalogSpan.until([&](std::string_view v) { return numberStop(v, pagesKey + 6); });
        std::int64_t pagesNumber = zentTextNumber(catalog, pagesKey + 6);
        SourceSpan pagesSpan = objectSpan(ctx, pagesNumber);
        std::string_view pages = pagesSpan.view();
        ctx->pagesRootText = objectTextFromView(pages);
        std::size_t countKey = zentFindTokenIn(pages, "/Count", 0);
        if (countKey != kZentNoPos) {
            pages = pagesSpan.until([&](std::string_view v) {
                return std::max(referenceStop(v, countKey + 6), numberStop(v, countKey + 6));
            });
            std::string_view value = pages.substr(countKey + 6);
            std::int64_t count = 0;
            if (zentIsReference(value)) {
                std::string obj = zentReadObjectText(ctx, zentTextNumber(value));
                std::size_t e = zentFindTokenIn(obj, "endobj", 0);
                if (e != kZentNoPos) obj.resize(e);
                std::size_t o = obj.find(" 0 obj");
                if (o != std::string::npos) count = zentTextNumber(obj, o + 6);
            } else {
                count = zentTextNumber(value);
            }
            ctx->pageCount = clampInt(count);
        }
    }
    zentLogMessage("zentLoad_header, Read page count OK, %s:%d\n", kSrc, __LINE__);
    zentLogMessage("zentLoad_header, prepare enter the zentRecursionAllPage(), %s:%d\n", kSrc, __LINE__);
    if (ctx->pageCount > 0 && !ctx->pagesRootText.empty()) {
        if (zentRecursionAllPage(ctx) != 1) return 0;
    } else {
        ctx->pageCount = 0;
    }
    zentLogMessage("zentLoad_header, Read page count OK, %s:%d\n", kSrc, __LINE__);
    return 1;
}

// ---- opening a file for stamping ------------------------------------------

namespace {

bool supportedVersionLine(const char* head, std::size_t n) {
    if (n < 8) return false;
    std::string_view line(head, 8);
    if (!startsNoCase(line, 0, "%PDF-1.")) return false;
    return line[7] >= '0' && line[7] <= '6';
}

} // namespace

int zentOpenPdf3(ZentContext* ctx, const char* path) {
    if (!zentValid(ctx) || path == nullptr) return -1;
    // Clear a read-only attribute, whatever happens next.
    platform::setArchiveOnly(path);
    std::FILE* probe = std::fopen(path, "rb");
    if (probe == nullptr) {
        zentLogMessage("zentOpenPdf3, open file fail: %s, %s:%d\n", path, kSrc, __LINE__);
        return -1;
    }
    char head[9] = {0};
    std::size_t n = std::fread(head, 1, 8, probe);
    std::fclose(probe);
    if (!supportedVersionLine(head, n)) {
        zentLogMessage("zentOpenPdf3, Check PDF version number error: %s, %s:%d\n", head, kSrc, __LINE__);
        return -3;
    }
    ctx->mode = ZENT_MODE_STAMP;
    zentInitDocument(ctx);
    zentLogMessage("zentOpenPdf3, %s:%d\n", kSrc, __LINE__);
    ctx->sourceFile = std::fopen(path, "a+b");
    if (ctx->sourceFile == nullptr) return -1;
    zentLogMessage("zentOpenPdf3, %s:%d\n", kSrc, __LINE__);
    ctx->writeProc = zentFileWrite;
    ctx->readProc = zentFileRead;
    ctx->seekProc = zentFileSeek;
    ctx->tellProc = zentFileTell;
    ctx->sourcePath = std::string(path);
    zentLogMessage("zentOpenPdf3, %s:%d\n", kSrc, __LINE__);
    if (zentFileSeek(ctx, 0, 2) != 1) {
        zentCloseSourceFile(ctx);
        return -1;
    }
    ctx->sourceLength = zentFileTell(ctx);
    int r = zentLoad_header(ctx);
    if (r != 1) {
        zentCloseSourceFile(ctx);
        return r == -2 ? -2 : -1;
    }
    zentFileSeek(ctx, 0, 2);
    ctx->sourceLength = zentFileTell(ctx);
    ctx->output->flushedBytes = ctx->sourceLength;
    zentLogMessage("zentOpenPdf3, %s:%d\n", kSrc, __LINE__);
    return 1;
}

ZentOpenResult zentOpenPdf_Stamp(const char* path) {
    ZentOpenResult result;
    ZentContext* ctx = zentCreateContext();
    if (ctx == nullptr) return result;
    int r = zentOpenPdf3(ctx, path);
    zentLogMessage("zentOpenPdf_Stamp: %s:%d\n", kSrc, __LINE__);
    if (r == 1) {
        result.ctx = ctx;
        result.code = 1;
        return result;
    }
    zentDeleteContext(ctx);
    result.code = r;
    return result;
}
