// Link annotations of the page being stamped: collected while its stamps
// are drawn, referenced from the page's /Annots when the page is finished,
// and written as new objects after the page object.
#include <algorithm>
#include <string>

#include "pdf/zent_internal.h"
#include "pdf/zent_load.h"
#include "pdf/zent_reader.h"
#include "pdf/zent_syntax.h"
#include "pdf/zent_text.h"

namespace {

// Tells whether the context's current scope is a or b. A b of 0 stands for "no second scope", so a
// scope whose value is 0 can only be asked for through a.
bool inScope(ZentContext* ctx, int a, int b = 0) {
    const int s = zentCurrentScope(ctx);
    return s == a || (b != 0 && s == b);
}

// The border is copied out of ctx->linkBorder at the moment the link is added, so a later
// zentSetLinkBorder affects only links added after it. The annotation is taken by value and moved
// into the list, which keeps the order of the calls.
void append(ZentContext* ctx, ZentAnnotation a, float llx, float lly, float urx, float ury) {
    a.rectangle[0] = llx;
    a.rectangle[1] = lly;
    a.rectangle[2] = urx;
    a.rectangle[3] = ury;
    a.borderStyle = ctx->linkBorder.style;
    a.borderWidth = ctx->linkBorder.width;
    for (int i = 0; i < 3; ++i) a.borderColour[i] = ctx->linkBorder.colour[i];
    a.dash[0] = ctx->linkBorder.dash[0];
    a.dash[1] = ctx->linkBorder.dash[1];
    ctx->annotations.push_back(std::move(a));
}

// New objects are numbered after those of the source: with a sourceObjectCount of 120, local
// number 3 is referenced as 123. Reference text needs this shifted number, while zentBeginObject
// is given the local one.
long globalNumber(ZentContext* ctx, int local) { return static_cast<long>(local) + ctx->sourceObjectCount; }

void writeBorder(ZentContext* ctx, const ZentAnnotation& a) {
    // A solid black border of width 1 with a 3 3 dash is what a PDF viewer draws by default, so
    // nothing is written for it. Width 0, which stamp links set, differs from that and has to be
    // written out to suppress the frame.
    const bool standard = a.borderStyle == 0 && a.borderWidth == 1.0f && a.borderColour[0] == 0 &&
                          a.borderColour[1] == 0 && a.borderColour[2] == 0 && a.dash[0] == 3 && a.dash[1] == 3;
    if (standard) return;
    zentPuts(ctx, "/BS");
    zentPuts(ctx, " <<");
    zentPuts(ctx, "/Type/Border ");
    zentPrintf(ctx, "/W %f ", a.borderWidth);
    zentPuts(ctx, ">>\n");
    zentPrintf(ctx, "/Border[0 0 %f", a.borderWidth);
    zentPuts(ctx, "] ");
    zentPrintf(ctx, "/C[%f %f %f] ", a.borderColour[0], a.borderColour[1], a.borderColour[2]);
}

void writeTarget(ZentContext* ctx, const std::string& s) { zentWriteLiteral(ctx, s.data(), s.size()); }

// The page's object number and generation in the source.
void pageReference(ZentContext* ctx, int page, long& number, int& generation) {
    number = 0;
    generation = 0;
    // Pages count from 1 and sourcePageIds from 0, so page 3 reads index 2. A page outside the
    // list leaves both results at 0.
    if (page < 1 || page > static_cast<int>(ctx->sourcePageIds.size())) return;
    number = ctx->sourcePageIds[static_cast<std::size_t>(page - 1)];
    generation = zentSourceGeneration(ctx, number);
}

}  // namespace

// The setting stays in the context and applies to every link added afterwards until it is changed.
// It is accepted in document or page scope, while the links themselves need page scope.
void zentSetLinkBorder(ZentContext* ctx, const char* style, float width) {
    if (!zentValid(ctx) || !inScope(ctx, ZENT_SCOPE_DOCUMENT, ZENT_SCOPE_PAGE)) return;
    // Null has to be tested first, because a string_view cannot be built from a null pointer.
    if (!style || std::string_view(style) == "solid") ctx->linkBorder.style = 0;
    ctx->linkBorder.width = width;
}

void zentAddPageLink(ZentContext* ctx, float llx, float lly, float urx, float ury, int page, const char* fit) {
    if (!zentValid(ctx) || !inScope(ctx, ZENT_SCOPE_PAGE)) return;
    ZentAnnotation a;
    a.kind = 1;
    a.page = page;
    a.fit = (!fit || std::string_view(fit) == "retain") ? 0 : 1;
    append(ctx, std::move(a), llx, lly, urx, ury);
}

void zentAddRemotePageLink(ZentContext* ctx, float llx, float lly, float urx, float ury, const char* path, int page,
                           const char* fit) {
    (void)fit;
    if (!zentValid(ctx) || !inScope(ctx, ZENT_SCOPE_PAGE) || !path) return;
    ZentAnnotation a;
    a.kind = 2;
    a.target = path;
    a.page = page;
    a.fit = 1;
    append(ctx, std::move(a), llx, lly, urx, ury);
}

void zentAddWebLink(ZentContext* ctx, float llx, float lly, float urx, float ury, const char* uri) {
    // An empty URI is dropped here as well as a null one; the file and remote page links refuse
    // only null.
    if (!zentValid(ctx) || !inScope(ctx, ZENT_SCOPE_PAGE) || !uri || !*uri) return;
    ZentAnnotation a;
    a.kind = 3;
    a.target = uri;
    append(ctx, std::move(a), llx, lly, urx, ury);
}

void zentAddFileLink(ZentContext* ctx, float llx, float lly, float urx, float ury, const char* path) {
    if (!zentValid(ctx) || !inScope(ctx, ZENT_SCOPE_PAGE) || !path) return;
    ZentAnnotation a;
    a.kind = 4;
    a.target = path;
    append(ctx, std::move(a), llx, lly, urx, ury);
}

// Turns a stamp's action number into one of the link calls above, each of which checks for page
// scope itself. Actions 1, 3 and 4 need a text and return before touching the border when it is
// empty; other action numbers add nothing.
void zentAddStampLink(ZentContext* ctx, float llx, float lly, float urx, float ury, int action, const char* linkText,
                      int linkNumber, bool rotated) {
    if (!zentValid(ctx)) return;
    // The stamps are laid out on the page as displayed; the annotation's
    // rectangle is in the page's own coordinates, turned as the drawing is.
    float rect[4] = {llx, lly, urx, ury};
    zentRotateRectToPage(ctx, rect);
    llx = rect[0];
    lly = rect[1];
    urx = rect[2];
    ury = rect[3];
    const std::string text = linkText ? linkText : "";
    // Keeps the page within 1 to pageCount: of 10 pages, 0 becomes 1 and 25 becomes 10. The inner
    // max keeps the upper bound at 1 or more when pageCount is 0, since std::clamp requires that
    // the bounds are not reversed.
    const int page = std::clamp(linkNumber, 1, std::max(1, ctx->pageCount));
    switch (action) {
    case 1:
        if (text.empty()) return;
        zentSetLinkBorder(ctx, "solid", 0);
        zentAddWebLink(ctx, llx, lly, urx, ury, text.c_str());
        break;
    case 2:
        zentSetLinkBorder(ctx, "solid", 0);
        zentAddPageLink(ctx, llx, lly, urx, ury, page, rotated ? "retain" : nullptr);
        break;
    case 3: {
        if (text.empty()) return;
        zentSetLinkBorder(ctx, "solid", 0);
        std::string path = text;
        // PDF file specifications separate path parts with forward slashes, so "docs\a.pdf"
        // becomes "docs/a.pdf".
        std::replace(path.begin(), path.end(), '\\', '/');
        zentAddFileLink(ctx, llx, lly, urx, ury, path.c_str());
        break;
    }
    case 4:
        if (text.empty()) return;
        zentSetLinkBorder(ctx, "solid", 0);
        zentAddRemotePageLink(ctx, llx, lly, urx, ury, text.c_str(), page, nullptr);
        break;
    default:
        break;
    }
}

// Drops the collected links but leaves the link border as set. It must not run before
// zentWriteAnnotations, or objects already referenced from the page would never be written.
void zentResetAnnotations(ZentContext* ctx) {
    if (!zentValid(ctx)) return;
    ctx->annotations.clear();
}

void zentFreeAnnotations(ZentContext* ctx) {
    if (!zentValid(ctx)) return;
    ctx->annotations.clear();
}

// Edits the text of the page object in place and gives each annotation its object number, so it
// has to run before zentWriteAnnotations. With no links collected, or a dictionary that cannot be
// parsed, the text stays as it was.
void zentMergePageAnnots(ZentContext* ctx, std::string& text) {
    if (!zentValid(ctx) || ctx->annotations.empty()) return;
    std::size_t open = text.find("<<", zentObjectValueStart(text));
    if (open == std::string::npos) return;
    const std::size_t close = zentSyntaxClose(text, open);
    if (close == kZentSyntaxEnd) return;
    // Building the text also allocates an object number for each annotation, so this must run only
    // once per merge, and only after a place for the references has been found.
    auto references = [&] {
        std::string refs;
        for (ZentAnnotation& a : ctx->annotations) {
            a.objectNumber = zentAllocObjectId(ctx);
            zentFormatInteger(refs, globalNumber(ctx, a.objectNumber), 0, ' ', 10);
            refs += " 0 R ";
        }
        return refs;
    };
    std::size_t keyEnd = 0;
    const std::size_t key = zentSyntaxFindKey(text, open, "/Annots", &keyEnd);
    if (key == kZentSyntaxEnd) {
        text.insert(close, " /Annots [" + references() + "] ");
        return;
    }
    const std::size_t v = zentSyntaxSkipSpace(text, keyEnd);
    std::size_t refEnd = 0;
    if (zentSyntaxIsReference(text, v, &refEnd)) {
        // An indirect array becomes an inline one with the same entries: the
        // reference is put in brackets ("[ ", the reference, " ] "), and
        // then its place up to that "]" is taken by the array's entries
        // through its own "]".
        const std::string object = zentReadObjectText(ctx, zentTextNumber(text, v));
        const std::string_view body = std::string_view(object).substr(zentObjectValueStart(object));
        std::string value;
        // The position of "]" also serves as the length, because the copy starts at 1: in "[5 0
        // R]" it is 6, and six characters from index 1 give "5 0 R]". The result is "[ 5 0 R] ",
        // with the bracket included.
        if (!body.empty() && body[0] == '[' && zentSyntaxClose(body, 0) != kZentSyntaxEnd)
            value = "[ " + std::string(body.substr(1, zentSyntaxClose(body, 0))) + " ";
        else
            value = "[ " + text.substr(v, refEnd - v) + " ] ";
        text.replace(v, refEnd - v, value);
    } else if (v < text.size() && text[v] != '[') {
        // null or any other value: the page gets an array of its own.
        const std::size_t end = zentSyntaxSkipValue(text, v);
        if (end == kZentSyntaxEnd) return;
        text.replace(v, end - v, "[ ]");
    }
    // The value still starts at v after either replacement, but its end may have moved, so the
    // closing bracket is searched for afresh.
    const std::size_t arrayClose = zentSyntaxClose(text, v);
    if (arrayClose == kZentSyntaxEnd) return;
    std::string insert = references();
    // Keeps the last existing entry apart from the first new one: "[ 5 0 R]" becomes "[ 5 0 R 123
    // 0 R ]", while "[ ]" already has its space.
    if (arrayClose > 0 && text[arrayClose - 1] != ' ') insert.insert(0, " ");
    text.insert(arrayClose, insert);
}

void zentWriteAnnotations(ZentContext* ctx) {
    if (!zentValid(ctx)) return;
    for (const ZentAnnotation& a : ctx->annotations) {
        // Numbers are given out in zentMergePageAnnots; an entry without a positive one has no
        // object to be written as.
        if (a.objectNumber <= 0) continue;
        zentBeginObject(ctx, a.objectNumber);
        zentPuts(ctx, " <<");
        const float* r = a.rectangle;
        switch (a.kind) {
        case 1: {
            long number = 0;
            int generation = 0;
            pageReference(ctx, a.page, number, generation);
            zentPuts(ctx, "/Subtype/Link ");
            zentPrintf(ctx, "/Rect[%f %f %f %f] ", r[0], r[1], r[2], r[3]);
            writeBorder(ctx, a);
            // The target is a page of the source, so its number is used without the shift for new
            // objects. In /XYZ, null and a zoom of 0 tell the viewer to keep its current position
            // and magnification.
            zentPrintf(ctx, "/Dest[%ld %d R /XYZ null null 0] ", number, generation);
            break;
        }
        case 2:
            zentPrintf(ctx, "/Rect[%f %f %f %f] ", r[0], r[1], r[2], r[3]);
            writeBorder(ctx, a);
            zentPuts(ctx, "/A");
            zentPuts(ctx, " <<");
            zentPuts(ctx, "/Type/Action/S/GoToR ");
            // A page in another file cannot be named by an object reference, so /GoToR takes a
            // page index counted from 0: page 5 is written as 4.
            zentPrintf(ctx, "/D[%d/Fit] ", a.page - 1);
            zentPuts(ctx, "/F");
            zentPuts(ctx, " <<");
            zentPuts(ctx, "/Type/FileSpec ");
            zentPuts(ctx, "/F");
            writeTarget(ctx, a.target);
            zentPuts(ctx, " ");
            zentPuts(ctx, ">>\n");
            zentPuts(ctx, ">>\n");
            zentPuts(ctx, "/Subtype/Link ");
            break;
        case 3:
            zentPrintf(ctx, "/Rect[%f %f %f %f] ", r[0], r[1], r[2], r[3]);
            writeBorder(ctx, a);
            zentPuts(ctx, "/A<</S/URI/URI");
            writeTarget(ctx, a.target);
            zentPuts(ctx, ">> ");
            zentPuts(ctx, "/Subtype /Link ");
            break;
        case 4:
            zentPrintf(ctx, "/Rect[%f %f %f %f] ", r[0], r[1], r[2], r[3]);
            writeBorder(ctx, a);
            zentPuts(ctx, "/A");
            zentPuts(ctx, " <<");
            zentPuts(ctx, "/Type /Action /S /Launch ");
            zentPuts(ctx, "/F");
            zentPuts(ctx, " <<");
            zentPuts(ctx, "/Type /FileSpec ");
            zentPuts(ctx, "/F");
            writeTarget(ctx, a.target);
            zentPuts(ctx, " ");
            zentPuts(ctx, ">>\n");
            zentPuts(ctx, ">>\n");
            zentPuts(ctx, "/Subtype /Link ");
            break;
        default:
            break;
        }
        // Shared by all kinds: completes and closes the dictionary opened before the switch, so
        // each case must leave its own inner dictionaries closed.
        zentPuts(ctx, "/Type /Annot ");
        zentPuts(ctx, ">>\n");
        zentPuts(ctx, "endobj\n");
    }
}
