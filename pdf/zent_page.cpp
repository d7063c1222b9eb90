// Page stamping driver: draws the stamp list onto the pages it belongs on
// and rewrites each stamped page with its new content streams before and
// after the existing content.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "pdf/resources/zent_image.h"
#include "pdf/zent_internal.h"
#include "pdf/zent_load.h"
#include "pdf/zent_reader.h"
#include "pdf/zent_stamp.h"
#include "pdf/zent_text.h"

namespace {

// " %ld 0 R " for each of the page's content streams of one layer class,
// added to out.
void appendStreamReferences(ZentContext* ctx, bool under, std::string& out) {
    // Written a block at a time: room for a few dozen references each.
    char block[1024];
    char* at = block;
    constexpr std::size_t kRoom = 1 + 21 + 5;
    for (int i = 0; i < ctx->streamCount && i < static_cast<int>(ctx->streamIds.size()); ++i) {
        if ((ctx->streamLayers[i] != 0) != under) continue;
        if (static_cast<std::size_t>(block + sizeof block - at) < kRoom) {
            out.append(block, at);
            at = block;
        }
        *at++ = ' ';
        at = zentDecimal(at, static_cast<std::int64_t>(ctx->sourceObjectCount) + ctx->streamIds[i]);
        std::memcpy(at, " 0 R ", 5);
        at += 5;
    }
    out.append(block, at);
}

// Each merge puts a key that the resources lack first in them, so the
// last one merged comes first.
void mergePageResources(ZentContext* ctx, std::string& text, std::size_t from) {
    zentMergeProcSet(ctx, text, from);
    zentMergeFontResources(ctx, text, from);
    zentMergeXObjectResources(ctx, text, from);
}

// The first bytes of an object's value, after "obj" and white space;
// empty when the object has no offset or its row leads to bytes that do not
// begin with its own header.  held keeps the bytes when they were read here.
// Such a row gives the update up unless `quiet`: then the object is only
// not told of.
std::string_view valueHead(ZentContext* ctx, std::int64_t number, std::string& held, bool quiet = false) {
    const auto& rows = ctx->sourceXref.rows;
    if (number < 0 || number >= static_cast<std::int64_t>(rows.size())) return std::string_view();
    const std::int64_t offset = rows[static_cast<std::size_t>(number)].offset;
    if (offset < 0) return std::string_view();
    // The first bytes straight from the read cache when it holds them all.
    std::string_view head = zentCachedSource(ctx, offset, 256);
    if (head.size() < 256) {
        zentReadAt(ctx, offset, 256, held);
        head = held;
    }
    if (quiet) {
        const ZentSourceXrefRow& row = rows[static_cast<std::size_t>(number)];
        if (row.free || !zentHeaderIs(head, number, row.generation)) return std::string_view();
        return head.substr(zentObjectValueStart(head));
    }
    const std::size_t start = zentRowValueStart(ctx, number, head);
    return start == kZentNoPos ? std::string_view() : head.substr(start);
}

// True when the object's value opens a dictionary (a content stream),
// judged from its first bytes alone: such an object is no array of streams,
// and a long stream need not be read to see that.  False when the first
// bytes do not tell.
bool valueOpensDictionary(ZentContext* ctx, std::int64_t number) {
    std::string held;
    const std::string_view value = valueHead(ctx, number, held);
    return !value.empty() && value[0] == '<';
}

// The value of an object, after its "n g obj" header.
std::string_view objectValue(std::string_view object) {
    std::size_t p = zentSkipPdfSpace(object, 0);
    for (int i = 0; i < 3 && p < object.size(); ++i) {
        const std::size_t e = zentTokenEnd(object, p);
        const bool header = object.substr(p, e - p) == "obj";
        p = zentSkipPdfSpace(object, e);
        if (header) break;
    }
    const std::size_t end = zentValueEnd(object, p);
    if (p >= object.size() || end == kZentNoPos) return std::string_view();
    return object.substr(p, end - p);
}

// The value as an array: a reference in one, any other non-array empty.
std::string asContentsArray(std::string_view value) {
    std::string out;
    if (zentValueIsReference(value)) {
        out.reserve(value.size() + 5);
        out.append("[ ").append(value).append(" ] ");
    } else if (value.empty() || value[0] != '[') {
        out = "[ ] ";
    } else {
        out.assign(value);
    }
    return out;
}

// Where the array's first element starts when it is a number, else npos.
std::size_t firstNumberAt(std::string_view array) {
    const std::size_t first = zentSkipSpaces(array, 1);
    return first < array.size() && array[first] >= '0' && array[first] <= '9' ? first : kZentNoPos;
}

// True when an element of a content array surely names no stream: it is no
// reference (null, a number, a direct dictionary), or the object it names
// is missing, free, or holds a value that is neither a dictionary followed
// by stream data nor an array.  Readers that meet such an element may draw
// nothing of the page.  False whenever the first bytes do not tell (an
// object that lies elsewhere than its row says is left to that check).
bool namesNoStream(ZentContext* ctx, std::string_view element) {
    std::int64_t number = 0;
    if (!zentValueIsReference(element, &number)) return true;
    const auto& rows = ctx->sourceXref.rows;
    if (number < 0 || number >= static_cast<std::int64_t>(rows.size())) return true;
    const ZentSourceXrefRow& row = rows[static_cast<std::size_t>(number)];
    if (row.free || row.offset < 0) return true;
    // An element read for this alone gives nothing up: a row that leads
    // elsewhere keeps it, as the page had it.
    std::string held;
    const std::string_view value = valueHead(ctx, number, held, true);
    if (value.empty() || value[0] == '[') return false;
    if (value.substr(0, 2) != "<<") return true;
    const std::size_t end = zentValueEnd(value, 0);
    if (end == kZentNoPos) return false;
    const std::size_t after = zentSkipPdfSpace(value, end);
    return after + 6 <= value.size() && value.substr(after, 6) != "stream";
}

// The elements of a content array without those that name no stream, each
// kept one as written; the elements themselves when all name one.
std::string_view namingStreams(ZentContext* ctx, std::string_view elements, std::string& held) {
    std::size_t kept = 0;   // elements[0, kept) is in held once anything is left out
    bool cut = false;
    for (std::size_t p = zentSkipPdfSpace(elements, 0); p < elements.size();) {
        const std::size_t e = zentValueEnd(elements, p);
        if (e == kZentNoPos || e <= p) break;
        const std::size_t next = zentSkipPdfSpace(elements, e);
        if (namesNoStream(ctx, elements.substr(p, e - p))) {
            held.append(elements.substr(kept, p - kept));
            kept = next;
            cut = true;
        }
        p = next;
    }
    if (!cut) return elements;
    held.append(elements.substr(std::min(kept, elements.size())));
    return held;
}

// head, the under streams, the elements, the over streams, tail: a content
// array with the page's new streams about its own elements.
std::string withStreams(ZentContext* ctx, std::string_view head, std::string_view elements, std::string_view after,
                        std::string_view tail) {
    std::string result;
    result.reserve(head.size() + elements.size() + after.size() + tail.size() +
                   32 * static_cast<std::size_t>(std::max(ctx->streamCount, 0)));
    result.append(head);
    appendStreamReferences(ctx, true, result);
    result.append(elements).append(after);
    appendStreamReferences(ctx, false, result);
    result.append(tail);
    return result;
}

// The new /Contents value for the page's value of that key: a direct array
// that holds the page's own content, the under streams first and the over
// streams last.  A value that is neither an array nor a reference (null, a
// string, a damaged value) names no content: the array starts empty.
// opens: whether the first element names an object that opens a
// dictionary, as zentContentsOpensDictionary found it; -1 when not known.
std::string contentsArray(ZentContext* ctx, std::string_view value, int opens) {
    // The common case, a reference to a content stream, written as the
    // general form below writes it ("[ n g R ] ") without making that form.
    if (opens == 1 && zentValueIsReference(value)) return withStreams(ctx, "[ ", value, " ", "] ");
    std::string out = asContentsArray(value);
    std::size_t arrayEnd = zentValueEnd(out, 0);
    if (arrayEnd == kZentNoPos) return std::string(value);
    // A first element that names an array object is replaced by that
    // array's elements.
    const std::size_t first = firstNumberAt(out);
    if (first != kZentNoPos &&
        !(opens >= 0 ? opens == 1 : valueOpensDictionary(ctx, zentTextNumber(out, first)))) {
        std::string object = zentReadObjectText(ctx, zentTextNumber(out, first));
        const std::string_view body = objectValue(object);
        if (!body.empty() && body[0] == '[') {
            out = out.substr(0, first) + std::string(body.substr(1)) + out.substr(arrayEnd);
            arrayEnd = zentValueEnd(out, 0);
            if (arrayEnd == kZentNoPos) return std::string(value);
        }
    }
    const std::string_view array(out);
    const std::size_t at = zentSkipSpaces(array, 1);
    std::string kept;
    return withStreams(ctx, array.substr(0, at), namingStreams(ctx, array.substr(at, arrayEnd - 1 - at), kept), "",
                       array.substr(arrayEnd - 1));
}

// The place of the page tree that page index lists when it is a place
// after the first of its page object; null otherwise.
ZentPageListing* repeatedListing(ZentContext* ctx, int index) {
    auto& listings = ctx->repeatedListings;
    const auto at = std::lower_bound(listings.begin(), listings.end(), index,
                                     [](const ZentPageListing& l, int i) { return l.page < i; });
    return at != listings.end() && at->page == index ? &*at : nullptr;
}

// Writes the text of page index (its object through "endobj"): under its
// own number, or as the copy that a place after the first is given.
void writePageObject(ZentContext* ctx, int index, int number, const std::string& text) {
    ZentPageListing* listing = repeatedListing(ctx, index);
    if (listing == nullptr) {
        zentWriteChangedObject(ctx, number, text);
        return;
    }
    const std::size_t header = zentFindTokenIn(text, "obj", 0);
    zentBeginObject(ctx, listing->local);
    zentPuts(ctx, std::string_view(text).substr(header == kZentNoPos ? text.size() : header + 3));
    listing->written = true;
}

// The kids array of a page-tree node's text, or of an array object's: the
// value of its /Kids, or the object's own value.
std::string_view kidsArrayOf(std::string_view object) {
    ZentDict dict;
    if (zentScanDict(object, 0, dict)) {
        const ZentDictEntry* kids = dict.find(object, "/Kids");
        return kids != nullptr ? zentEntryValue(object, *kids) : std::string_view();
    }
    return objectValue(object);
}

} // namespace

void zentWriteRepeatedListings(ZentContext* ctx) {
    if (!zentValid(ctx) || ctx->repeatedListings.empty()) return;
    // A place whose page was not stamped gets the page as it is.
    for (ZentPageListing& listing : ctx->repeatedListings) {
        if (listing.written) continue;
        std::string page;
        if (!ctx->pageTexts.text(ctx, static_cast<std::size_t>(listing.page), page, true)) {
            zentFailOutput(ctx, "cannot read a page again");
            return;
        }
        writePageObject(ctx, listing.page, 0, page);
    }
    // Each kids array that lists such places names the copies there.
    std::vector<const ZentPageListing*> byHolder;
    for (const ZentPageListing& listing : ctx->repeatedListings) byHolder.push_back(&listing);
    std::stable_sort(byHolder.begin(), byHolder.end(),
                     [](const ZentPageListing* a, const ZentPageListing* b) { return a->holder < b->holder; });
    for (std::size_t i = 0; i < byHolder.size();) {
        const int holder = byHolder[i]->holder;
        std::size_t end = i;
        while (end < byHolder.size() && byHolder[end]->holder == holder) ++end;
        const std::string text = zentReadObjectText(ctx, holder);
        const std::string_view kids = zentTextNumber(text) == holder ? kidsArrayOf(text) : std::string_view();
        std::string out;
        std::size_t at = 0, next = i;
        if (!kids.empty() && kids[0] == '[') {
            const std::size_t base = static_cast<std::size_t>(kids.data() - text.data());
            std::size_t p = zentSkipPdfSpace(kids, 1);
            for (int ordinal = 0; next < end && p < kids.size() && kids[p] != ']'; ++ordinal) {
                const std::size_t e = zentValueEnd(kids, p);
                if (e == kZentNoPos || e <= p) break;
                if (byHolder[next]->ordinal == ordinal) {
                    out.append(text, at, base + p - at);
                    zentFormatInteger(out, static_cast<long>(ctx->sourceObjectCount) + byHolder[next]->local, 0, ' ', 10);
                    out += " 0 R";
                    at = base + e;
                    ++next;
                }
                p = zentSkipPdfSpace(kids, e);
            }
        }
        if (next != end) {
            // The tree would still show the page object itself at a place
            // that is numbered as a page of its own.
            zentFailOutput(ctx, "cannot give a page listed twice a page object of its own");
            return;
        }
        out.append(text, at, std::string::npos);
        zentWriteChangedObject(ctx, holder, out);
        i = end;
    }
}

bool zentObjectIsDictionary(ZentContext* ctx, std::int64_t number) {
    std::string held;
    return valueHead(ctx, number, held).substr(0, 2) == "<<";
}

int zentContentsOpensDictionary(ZentContext* ctx, std::string_view value) {
    std::int64_t number = 0;
    if (zentValueIsReference(value, &number)) return valueOpensDictionary(ctx, number) ? 1 : 0;
    const std::string out = asContentsArray(value);
    if (zentValueEnd(out, 0) == kZentNoPos) return -1;
    const std::size_t first = firstNumberAt(out);
    if (first == kZentNoPos) return -1;
    return valueOpensDictionary(ctx, zentTextNumber(out, first)) ? 1 : 0;
}

void zentWriteChangedObject(ZentContext* ctx, int number, const std::string& text) {
    if (!zentValid(ctx) || number <= 0 || number >= static_cast<int>(ctx->sourceXref.rows.size())) return;
    ctx->sourceXref.rows[static_cast<std::size_t>(number)].offset = zentOutputOffset(ctx);
    zentPuts(ctx, std::string_view(text));
    zentMarkObjectChanged(ctx, number);
}

int zentMarkObjectChanged(ZentContext* ctx, int number) {
    if (!zentValid(ctx) || number < 0) return 0;
    auto& list = ctx->changedObjects;
    auto& flags = ctx->changedFlags;
    const std::size_t n = static_cast<std::size_t>(number);
    if (n < flags.size() && flags[n]) return 1;   // listed already
    // The used entries come first.  The first free one is at or after the
    // count last seen when the entry before that count is used; otherwise
    // (the list was changed another way) it is found by halving.
    std::size_t at = std::min(ctx->changedUsed, list.size());
    if (at > 0 && list[at - 1] == -1) {
        std::size_t lo = 0, hi = at;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (list[mid] != -1) lo = mid + 1;
            else hi = mid;
        }
        at = lo;
    }
    while (at < list.size() && list[at] != -1) ++at;
    if (at == list.size()) {
        // Each source object is listed once at most: the list never needs
        // more entries than the source has objects.
        const std::size_t limit = std::max(ctx->sourceXref.rows.size(), list.size() + 1);
        list.resize(zentGrownCapacity(ctx, list.size(), 128, limit), -1);
    }
    list[at] = number;
    ctx->changedUsed = at + 1;
    // The flags (one bit each) cover every source object at once.
    if (n >= flags.size()) flags.resize(std::max({n + 1, flags.size() * 2, ctx->sourceXref.rows.size()}), false);
    flags[n] = true;
    return 1;
}

void zentBeginStampPage(ZentContext* ctx, int index) {
    if (!zentValid(ctx) || index < 0 || index >= static_cast<int>(ctx->pageTexts.size())) return;
    // The frame the loader kept with the page record; a page text put there
    // some other way is read now.
    const ZentPageFrame frame = ctx->pageFrames.size() == ctx->pageTexts.size()
                                    ? ctx->pageFrames[static_cast<std::size_t>(index)]
                                    : zentReadPageFrame(ctx, ctx->pageTexts.text(ctx, static_cast<std::size_t>(index)));
    float x = frame.box[0], y = frame.box[1], w = frame.box[2], h = frame.box[3];
    float media[4] = {frame.media[0], frame.media[1], frame.media[2], frame.media[3]};
    ctx->pageRotate = frame.rotate;
    if (frame.rotate == 90 || frame.rotate == 270) {
        std::swap(x, y);
        std::swap(w, h);
        std::swap(media[0], media[1]);
        std::swap(media[2], media[3]);
    }
    ctx->pageBox[0] = x;
    ctx->pageBox[1] = y;
    ctx->pageBox[2] = w;
    ctx->pageBox[3] = h;
    ctx->mediaWidth = media[2] - media[0];
    ctx->mediaHeight = media[3] - media[1];

    ++ctx->pagesStarted;
    while (ctx->pagesStarted >= static_cast<int>(ctx->pageSlots.size())) zentGrowPageSlots(ctx);

    ctx->streamCount = 0;
    ctx->streamOpen = 0;
    ctx->procSetFlags = 0;
    ctx->gstateDepth = 0;
    zentSetScope(ctx, ZENT_SCOPE_PAGE);
    zentResetAnnotations(ctx);
    zentResetTextState(ctx);
    zentResetGraphicsRecord(ctx);
    zentResetColors(ctx);

    zentBeginStream(ctx);
    ctx->streamLayers[static_cast<std::size_t>(ctx->streamCount - 1)] = 1;
    zentSaveState(ctx);
    zentEndStream(ctx);
    zentBeginStream(ctx);
    ctx->streamLayers[static_cast<std::size_t>(ctx->streamCount - 1)] = 0;
    // The page's own content may end inside a comment, which runs on to
    // the next line end: what follows it starts on a line of its own.
    zentPuts(ctx, "\n");
    zentRestoreState(ctx);
    zentEndStream(ctx);
    zentBeginStream(ctx);
}

void zentEndStampPage(ZentContext* ctx, int index) {
    if (!zentValid(ctx)) return;
    zentResetTextState(ctx);
    zentResetColors(ctx);
    zentEndStream(ctx);
    if (index < 0 || index >= static_cast<int>(ctx->pageTexts.size())) return;

    // One scan of the page's dictionary gives both values that change: its
    // content array and, when they are its own dictionary, its resources.
    // The loader has found both already; a page text rewritten or put there
    // some other way is scanned now.
    // The page's text is handed over: it is written below and not kept.
    std::string page;
    if (!ctx->pageTexts.text(ctx, static_cast<std::size_t>(index), page, true)) {
        zentSetScope(ctx, ZENT_SCOPE_DOCUMENT);
        zentFailOutput(ctx, "cannot read the page again");
        return;
    }
    const int pageNumber = static_cast<int>(zentTextNumber(page));
    ZentPageFrame* frame = ctx->pageFrames.size() == ctx->pageTexts.size()
                               ? &ctx->pageFrames[static_cast<std::size_t>(index)]
                               : nullptr;
    ZentDictEntry contentsAt, resourcesAt;
    const ZentDictEntry* contents = nullptr;
    const ZentDictEntry* resources = nullptr;
    const int contentsOpens = frame != nullptr && frame->keys ? frame->contentsOpens : -1;
    if (frame != nullptr && frame->keys) {
        contentsAt.value = frame->contents[0];
        contentsAt.valueEnd = frame->contents[1];
        resourcesAt.value = frame->resources[0];
        resourcesAt.valueEnd = frame->resources[1];
        if (frame->hasContents) contents = &contentsAt;
        if (frame->hasResources) resources = &resourcesAt;
    } else {
        ZentDict dict;
        if (zentScanDict(page, 0, dict)) {
            if (const ZentDictEntry* e = dict.find(page, "/Contents")) contents = &(contentsAt = *e);
            if (const ZentDictEntry* e = dict.find(page, "/Resources")) resources = &(resourcesAt = *e);
        }
    }
    if (frame != nullptr) frame->keys = false;
    const std::string_view value = resources ? zentEntryValue(page, *resources) : std::string_view();
    const bool inlineResources = value.size() >= 2 && value[0] == '<' && value[1] == '<';
    struct Edit {
        std::size_t from, to;
        std::string text;
    } edits[2];
    int editCount = 0;
    if (contents != nullptr)
        edits[editCount++] = {contents->value, contents->valueEnd,
                              contentsArray(ctx, zentEntryValue(page, *contents), contentsOpens)};
    if (inlineResources) {
        std::string merged(value);
        mergePageResources(ctx, merged, 0);
        edits[editCount++] = {resources->value, resources->valueEnd, std::move(merged)};
    }
    if (editCount == 2 && edits[1].from < edits[0].from) std::swap(edits[0], edits[1]);
    std::string out;
    std::size_t grown = page.size();
    for (int i = 0; i < editCount; ++i) grown += edits[i].text.size();
    out.reserve(grown);
    std::size_t at = 0;
    for (int i = 0; i < editCount; ++i) {
        out.append(page, at, edits[i].from - at).append(edits[i].text);
        at = edits[i].to;
    }
    out.append(page, at, std::string::npos);
    zentMergePageAnnots(ctx, out);

    std::int64_t referenced = 0;
    writePageObject(ctx, index, pageNumber, out);
    if (!inlineResources && zentValueIsReference(value, &referenced)) {
        const int number = static_cast<int>(std::min<std::int64_t>(referenced, ZENT_MAX_OBJECT_NUMBER + 1));
        std::string text = zentReadObjectText(ctx, number);
        if (!text.empty() && zentTextNumber(text) == number) {
            mergePageResources(ctx, text, 0);
            zentWriteChangedObject(ctx, number, text);
        }
    }
    zentWriteAnnotations(ctx);
    zentFreeAnnotations(ctx);

    zentSetScope(ctx, ZENT_SCOPE_DOCUMENT);
    // What the finished page wrote counts as written to the file from here
    // on; it is handed to the file once enough has gathered, so that a long
    // document is not written in thousands of small pieces.
    if (ctx->flushMode & 1) {
        ctx->finishedPagesEnd = zentOutputOffset(ctx);
        zentFlushWhenFull(ctx);
    }
}

void zentStampDocumentAndClose(int handle) {
    ZentContext* ctx = zentLookupHandle(handle);
    if (!zentValid(ctx)) return;
    // A stamp that cannot be drawn fails the whole close: nothing is
    // appended, rather than an update that lacks it.
    bool drawn = true;
    if (ctx->mode == ZENT_MODE_STAMP && ctx->pageCount > 0) {
        for (int d = 0; d < ctx->pageCount && drawn; ++d) {
            if (zentAnyStampOnPage(ctx, d) == 0) continue;
            ctx->currentPage = d + 1;
            zentBeginStampPage(ctx, d);
            for (std::size_t i = 0; i < ctx->stamps.size() && drawn; ++i) {
                const ZentStampEntry& s = ctx->stamps[i];
                if (s.type == ZENT_STAMP_FREE) continue;
                if (zentStampOnPage(d, ctx->pageCount, s.rangeFirst, s.rangeCount) != 1) continue;
                int r = 1;
                if (s.type == ZENT_STAMP_LINE)
                    r = zentDrawLineStamp(ctx, s.x1, s.y1, s.x2, s.y2, s.width, s.colour, s.shiftX, s.shiftY,
                                          s.rotate, s.layer, s.widthPercent, s.heightPercent);
                else if (s.type == ZENT_STAMP_TEXT)
                    r = zentDrawTextStamp(ctx, s.x, s.y, s.width, s.height, s.text, s.colour, s.textReserved,
                                          s.alignment, s.shiftX, s.shiftY, s.rotate, s.layer, s.outline,
                                          s.fontCode, s.fontName, s.fontSize, s.action,
                                          s.linkText ? s.linkText->c_str() : nullptr, s.linkNumber);
                else if (s.type == ZENT_STAMP_IMAGE)
                    r = zentDrawImageStamp(ctx, s.x, s.y, s.width, s.height, s.imagePath.c_str(), s.shiftX,
                                           s.shiftY, s.rotate, s.layer, s.widthPercent, s.heightPercent,
                                           s.action, s.linkText ? s.linkText->c_str() : nullptr, s.linkNumber);
                drawn = r == 1;
            }
            if (drawn) zentEndStampPage(ctx, d);
            // An object read for the page through a damaged row: the update
            // is given up, the file stays as it was.
            if (ctx->misplacedObject >= 0) break;
        }
    }
    if (drawn && ctx->misplacedObject < 0) zentWriteRepeatedListings(ctx);
    if (!drawn || ctx->misplacedObject >= 0) zentAbandonUpdate(ctx);
    zentSetDocumentDefaults(ctx, 0);
    zentCloseAndDeleteContext(ctx);
    zentFreeHandle(handle);
    if (!drawn) zentLastCloseAppended = -1;
}

void zentDiscardDocument(int handle) {
    ZentContext* ctx = zentLookupHandle(handle);
    if (!zentValid(ctx)) return;
    zentAbandonUpdate(ctx);
    zentCloseAndDeleteContext(ctx);
    zentFreeHandle(handle);
}
