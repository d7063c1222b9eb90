// getcomment: the annotations of every page to comment XML.  Links are
// written as fixed text lines, the other exported kinds as `annot` elements;
// a caller can follow the file as it grows through one progress line per
// page on a descriptor it left open.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/files.h"
#include "toolkit/annotations/comment_xml.h"
#include "toolkit/annotations/flag_strings.h"
#include "toolkit/annotations/line_endings.h"
#include "toolkit/annotations/note_icons.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/core/content_lexer.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/page_list.h"
#include "toolkit/core/text_convert.h"
#include "toolkit/core/xml_document.h"

namespace {

// An affine matrix [a b c d e f] of PDF.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    void apply(double& x, double& y) const
    {
        const double nx = a * x + c * y + e, ny = b * x + d * y + f;
        x = nx;
        y = ny;
    }
    Affine then(const Affine& o) const   // this first, then o
    {
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d, e * o.a + f * o.c + o.e,
                e * o.b + f * o.d + o.f};
    }
    bool invert(Affine& out) const
    {
        const double det = a * d - b * c;
        if (!std::isfinite(det) || std::fabs(det) < 1e-12)
            return false;
        out = {d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
        return true;
    }
};

struct Box {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double width() const { return x2 - x1; }
    double height() const { return y2 - y1; }
};

Box orderedBox(double x1, double y1, double x2, double y2)
{
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// The box that the matrix makes of a box (its four corners' bounds).
Box transformedBox(const Box& box, const Affine& m)
{
    double xs[4] = {box.x1, box.x2, box.x1, box.x2}, ys[4] = {box.y1, box.y1, box.y2, box.y2};
    for (int i = 0; i < 4; ++i)
        m.apply(xs[i], ys[i]);
    return orderedBox(*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                      *std::max_element(ys, ys + 4));
}

// The matrix that maps one box onto another (scale and move); a box without
// extent keeps the scale 1.
Affine boxToBox(const Box& from, const Box& to)
{
    const double sx = from.width() > 1e-9 ? to.width() / from.width() : 1;
    const double sy = from.height() > 1e-9 ? to.height() / from.height() : 1;
    return {sx, 0, 0, sy, to.x1 - from.x1 * sx, to.y1 - from.y1 * sy};
}

// Content-stream tokens, enough to find operators and their operands.
struct Token {
    enum Kind { Number, Name, Operator, Other } kind;
    std::string_view text;
};

bool parseNumber(std::string_view text, double& v)
{
    if (text.empty())
        return false;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (*first == '+')
        ++first;
    const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::fixed);
    return ec == std::errc() && end == last && std::isfinite(v);
}

// Calls visit(operator, operands) for each operator of the content.
template <typename Visit>
void forEachOperator(std::string_view s, Visit visit)
{
    const auto isNumber = [](const ContentToken& t) {
        double v = 0;
        return parseNumber(t.text, v) || t.IsKeyword("true") || t.IsKeyword("false") || t.IsKeyword("null");
    };
    std::vector<Token> operands;
    ForEachContentOperation(s, isNumber, [&](const ContentToken& op, const std::vector<ContentToken>& tokens) {
        operands.clear();
        for (const ContentToken& t : tokens)
            operands.push_back({t.kind == ContentToken::Name ? Token::Name
                                : (t.kind == ContentToken::Number || t.kind == ContentToken::Keyword) && isNumber(t)
                                    ? Token::Number
                                    : Token::Other,
                                t.text});
        visit(op.text, operands);
    });
}

// The last `count` operands when they are all numbers.
bool numericOperands(const std::vector<Token>& operands, std::size_t count, std::vector<std::string_view>& out)
{
    if (operands.size() < count)
        return false;
    out.assign(count, {});
    for (std::size_t k = 0; k < count; ++k) {
        const Token& t = operands[operands.size() - count + k];
        double v = 0;
        if (t.kind != Token::Number || !parseNumber(t.text, v))
            return false;
        out[k] = t.text;
    }
    return true;
}

std::string joined(const std::vector<std::string_view>& parts)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += ' ';
        out += parts[i];
    }
    return out;
}

// Line breaks of contents, whatever their form (CR LF, CR, LF), as CR LF.
std::string withCrLfBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// "%g" texts of the link block.
std::string g(double v)
{
    return FormatGeneral(v);
}

// One progress line "message start end".
void postProgress(int descriptor, unsigned message, long long start, long long end)
{
    platform::writeToDescriptor(descriptor, FormatInteger(message) + " " + FormatInteger(start) + " " +
                                                FormatInteger(end) + "\n");
}

// Reads "%X" from the start of the text; 0 when it holds no hex digit.
unsigned long long leadingHex(std::string_view text)
{
    unsigned long long v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v, 16);
    return v;
}

} // namespace

namespace {

// Helpers that read the document through the workspace's table.
struct Reader {
    CommandWorkspace& ws;
    PdfObjectTable& table;

    PdfObject* resolve(PdfObject* node) const
    {
        if (!node || node->Kind() != KindReference)
            return node;
        const int number = node->ObjectNumber();
        return number >= 1 && number < table.Size() ? table.GetObject(number) : nullptr;
    }
    PdfObject* entry(PdfObject* dictionary, std::string_view key) const
    {
        return dictionary ? resolve(FindEntry(dictionary, key)) : nullptr;
    }
    // A number, string or name held by an indirect object stands for itself.
    PdfObject* scalar(PdfObject* node) const
    {
        node = resolve(node);
        if (node && !node->Parent() && node->Kind() != KindDictionary && node->Kind() != KindArray &&
            node->Kind() != KindStream && node->ChildCount() == 1)
            return node->ChildAt(0);
        return node;
    }
    PdfObject* scalarEntry(PdfObject* dictionary, std::string_view key) const
    {
        return dictionary ? scalar(FindEntry(dictionary, key)) : nullptr;
    }
    double real(PdfObject* node) const
    {
        node = scalar(node);
        if (!node || (node->Kind() != KindInteger && node->Kind() != KindReal))
            return 0;
        const double v = node->GetReal();
        return std::isfinite(v) ? v : 0;
    }
    // The value as written: a number's digits, a name without its slash.
    std::string text(PdfObject* node) const
    {
        node = scalar(node);
        return node ? node->GetText() : std::string();
    }
    // A text string as local text (escapes resolved, hex decoded, UTF-16 converted).
    std::string localText(PdfObject* node) const
    {
        node = scalar(node);
        if (!node)
            return "";
        std::string t = node->GetText();
        if (node->Kind() == KindString || node->Kind() == KindHexString)
            PdfTextToLocal(t, node->Kind());
        return t;
    }
    std::string name(PdfObject* node) const
    {
        node = scalar(node);
        return node && node->Kind() == KindName ? std::string(node->Value()) : std::string();
    }
    Affine matrix(PdfObject* form) const
    {
        Affine m;
        PdfObject* array = entry(form, "Matrix");
        if (!array || array->Kind() != KindArray || array->ChildCount() < 6)
            return m;
        double v[6];
        for (int i = 0; i < 6; ++i)
            v[i] = real(array->ChildAt(i));
        return {v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    bool box(PdfObject* array, Box& out) const
    {
        array = resolve(array);
        if (!array || array->Kind() != KindArray || array->ChildCount() < 4)
            return false;
        out = orderedBox(real(array->ChildAt(0)), real(array->ChildAt(1)), real(array->ChildAt(2)),
                         real(array->ChildAt(3)));
        return true;
    }
    // The text of a rectangle in the page's XML space, ordered; the corners
    // in xy when wanted.
    std::string xmlRect(PdfObject* rect, int page, int rotation, float* xy = nullptr) const
    {
        rect = resolve(rect);
        float v[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
            v[i] = float(rect ? real(rect->ChildAt(i)) : 0);
        ws.PdfToXmlPoint(page, &v[0], &v[1], float(-rotation));
        ws.PdfToXmlPoint(page, &v[2], &v[3], float(-rotation));
        if (v[0] > v[2])
            std::swap(v[0], v[2]);
        if (v[1] > v[3])
            std::swap(v[1], v[3]);
        if (xy)
            std::copy(v, v + 4, xy);
        return FormatRectText(v[0], v[1], v[2], v[3]);
    }
    // The normal appearance form of an annotation (a stream), or null.
    PdfObject* normalAppearance(PdfObject* annot) const
    {
        PdfObject* form = entry(entry(annot, "AP"), "N");
        return form && form->Kind() == KindStream ? form : nullptr;
    }
    std::string content(PdfObject* form) const
    {
        auto decoded = table.GetDecodedStream(form);
        return decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
    }
};

// The BaseFont of the font resource named in a FreeText's DA: first in the
// form resources, else in the normal appearance's resources.
std::string freeTextFontName(const Reader& rd, PdfObject* annot, const std::string& resource)
{
    PdfObject* catalog = rd.table.GetObject(rd.table.rootNumber);
    PdfObject* font = rd.entry(rd.entry(rd.entry(rd.entry(catalog, "AcroForm"), "DR"), "Font"), resource);
    if (!font)
        font = rd.entry(rd.entry(rd.entry(rd.normalAppearance(annot), "Resources"), "Font"), resource);
    if (!font)
        return resource;
    return rd.name(FindEntry(font, "BaseFont"));
}

// "#xx" of a name turned into the byte it stands for.
std::string decodeNameEscapes(std::string_view name)
{
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '#' && i + 2 < name.size() + 0 && hex(name[i + 1]) >= 0 && hex(name[i + 2]) >= 0) {
            out += char(hex(name[i + 1]) * 16 + hex(name[i + 2]));
            i += 2;
        } else {
            out += name[i];
        }
    }
    return out;
}

// The content of a stamp's appearance made to draw in the box of the
// element's rect, the way a hand-made stamp's content is read back (its
// box is the rect's numbers, turned by the page's rotation matrix and moved
// by the rect's first corner); "" when the content needs resources, which a
// hand-made stamp does not carry.
std::string customStampContent(const Reader& rd, PdfObject* form, PdfObject* annot, const float xmlRect[4],
                               int rotation)
{
    if (!form)
        return "";
    const std::string content = rd.content(form);
    bool selfContained = true;
    forEachOperator(content, [&](std::string_view op, const std::vector<Token>& operands) {
        if (op == "BI" || op == "Do" || op == "Tf" || op == "gs" || op == "sh" || op == "BDC" || op == "DP")
            selfContained = false;
        for (const Token& t : operands)
            if (t.kind == Token::Name)
                selfContained = false;
    });
    if (!selfContained || content.empty())
        return "";
    Box bbox;
    if (!rd.box(FindEntry(form, "BBox"), bbox))
        return "";
    const Affine original = rd.matrix(form);
    Affine rotated;   // the turn that a hand-made stamp's form gets
    switch (rotation) {
    case 90: rotated = {0, 1, -1, 0, 0, 0}; break;
    case 180: rotated = {-1, 0, 0, -1, 0, 0}; break;
    case 270: rotated = {0, -1, 1, 0, 0, 0}; break;
    default: break;
    }
    rotated.e = -xmlRect[0];
    rotated.f = -xmlRect[1];
    const Box newBox = orderedBox(xmlRect[0], xmlRect[1], xmlRect[2], xmlRect[3]);
    const Affine fit = boxToBox(transformedBox(bbox, original), transformedBox(newBox, rotated));
    Affine back;
    if (!rotated.invert(back))
        return "";
    const Affine total = original.then(fit).then(back);
    (void)annot;
    std::string out = "q ";
    for (double v : {total.a, total.b, total.c, total.d, total.e, total.f})
        out += FormatFixed(std::fabs(v) < 5e-7 ? 0.0 : v, 6) + " ";
    out += "cm\n" + content + "\nQ\n";
    return out;
}

// The axis a direction on the displayed page mostly runs along: 0 right,
// 1 left, 2 down, 3 up.
int displayAxis(double dx, double dy)
{
    if (std::fabs(dx) >= std::fabs(dy))
        return dx >= 0 ? 0 : 1;
    return dy >= 0 ? 2 : 3;
}

// Moves a text origin on the displayed page (rect ordered, as x1 y1 x2 y2)
// for a text whose lines run along u and whose glyphs rise along v, so that
// an upright text starting there keeps the same distances to the edges.
void uprightTextOrigin(float& x, float& y, const float rect[4], double ux, double uy, double vx, double vy)
{
    const int along = displayAxis(ux, uy), up = displayAxis(vx, vy);
    if (along == 0 && up == 3)
        return;   // upright already
    if (along / 2 == up / 2)
        return;   // no text frame
    const float x1 = rect[0], y1 = rect[1], x2 = rect[2], y2 = rect[3];
    // How far the origin lies from the edge its lines start at, and below
    // the edge its glyphs rise towards.
    const float from[4] = {x - x1, x2 - x, y - y1, y2 - y};
    const float below[4] = {x2 - x, x - x1, y2 - y, y - y1};
    x = std::clamp(x1 + from[along], x1, x2);
    y = std::clamp(y1 + below[up], y1, y2);
}

} // namespace

std::string CommentExportPath(const std::string& argument)
{
    // "M>H>>path": the first ">" within the first 10 characters, the first
    // ">>" within the first 20, the second after the first.
    const std::size_t one = argument.substr(0, 10).find('>');
    const std::size_t two = argument.substr(0, 20).find(">>");
    if (one != std::string::npos && two != std::string::npos && two > one)
        return argument.substr(two + 2);
    return argument;
}

int CommandWorkspace::GetComment(const PdfPageList& pages, const std::string& argument)
{
    const std::string path = CommentExportPath(argument);
    unsigned message = 0;
    int descriptor = -1;
    if (path.size() != argument.size()) {
        message = unsigned(leadingHex(argument));
        const unsigned long long h = leadingHex(std::string_view(argument).substr(argument.find('>') + 1));
        descriptor = h <= 0x7FFFFFFF ? int(h) : -1;
    }
    // Only a descriptor that the caller left open gets the progress lines,
    // never one this process opened for itself (an input, its lock, the log)
    // under the same number.
    const std::FILE* messages = MessageOutput();
    const bool progress = message != 0 && descriptor > 0 && platform::isCallerDescriptor(descriptor) &&
                          !(messages && fileno(const_cast<std::FILE*>(messages)) == descriptor);

    BuildGeometry(pages);
    SetSideFileName(path);
    commentsLeftOut.clear();

    // The file is written as it grows when a caller follows it and no file
    // stands there yet (or to standard output for an empty path); otherwise
    // to a temporary file that replaces an existing one only once it is
    // complete, so that a failed export leaves the old file whole.
    std::FILE* direct = nullptr;
    platform::OutputFile file;
    const bool toStdout = path.empty();
    if (toStdout) {
        direct = stdout;
    } else {
        platform::OutputFile::Options options;
        options.direct = progress;
        if (!file.open(path, options)) {
            std::fprintf(MessageOutput(), "getcomment: cannot write %s: %s.\n", path.c_str(),
                         file.problem().c_str());
            return -1;
        }
    }
    // A follower sees each page as soon as it is written; otherwise the
    // text goes out in large pieces.
    std::string pending;
    long long written = 0;
    bool failed = false;
    auto flush = [&] {
        if (pending.empty() || failed)
            return;
        if (file.fd() >= 0)
            failed = !file.write(pending);
        else
            failed = std::fwrite(pending.data(), 1, pending.size(), direct) != pending.size();
        pending.clear();
    };
    auto emit = [&](const std::string& bytes) {
        pending += bytes;
        written += (long long)bytes.size();
        if (progress || pending.size() >= (std::size_t(1) << 20))
            flush();
    };

    emit(std::string(kCommentFileStart));
    const int count = int(pages.pages.size());
    for (int i = 1; i <= count; ++i) {
        PdfObject* page = objectTable.GetObject(pages.pages[std::size_t(i - 1)]->objectNumber);
        PdfObject* annots = page && page->Kind() == KindDictionary ? FindEntry(page, "Annots") : nullptr;
        if (!annots)
            continue;
        const long long start = written;
        std::string text = CommentPageStartLine(i);
        XmlElement container;
        ExportPageAnnots(annots, text, i, &container);
        for (const auto& child : container.children)
            XmlDocument::Serialize(*child, text);
        text += kCommentPageEnd;
        emit(text);
        // Only bytes that were written are announced.
        if (progress && !failed) {
            postProgress(descriptor, message, start, written);
        }
    }
    emit(std::string(kCommentFileEnd));
    flush();

    // A picture that could not be written fails the export as a whole.
    failed = failed || pictureWriteFailed;
    errno = 0;
    if (toStdout) {
        failed = std::fflush(stdout) != 0 || failed;
        failed = failed || PutExport({}, {}) != 0;
    } else {
        platform::StagedFiles staged;
        failed = failed || !StageSideFile(staged) || !file.commit() || !staged.commit();
        // The partial file is not left behind.
        file.discard();
    }
    if (failed) {
        const int code = errno;
        RemoveSavedPictures();
        std::fprintf(MessageOutput(), "getcomment: cannot write %s%s%s.\n",
                     toStdout ? "to standard output" : path.c_str(), code ? ": " : "", code ? std::strerror(code) : "");
        return -1;
    }
    if (!commentsLeftOut.empty()) {
        int total = 0;
        std::string kinds;
        for (const auto& [kind, n] : commentsLeftOut) {
            total += n;
            kinds += (kinds.empty() ? "" : ", ") + FormatInteger(n) + " " + kind;
        }
        std::fprintf(MessageOutput(), "getcomment: left out %d annotation%s of kinds a comment file does not hold: %s.\n",
                     total, total == 1 ? "" : "s", kinds.c_str());
    }
    return 0;
}

int CommandWorkspace::ExportPageAnnots(PdfObject* entry, std::string& out, int page, XmlElement* container)
{
    if (!entry)
        return 0;
    const Reader rd{*this, objectTable};
    int rotation = 0;
    if (const PageGeometry* geometry = FindPage(page))
        rotation = geometry->rotate;
    auto leaf = [&](PdfObject* node) {
        if (!node || ExportLinkAnnot(node, out, page, rotation))
            return;
        ExportAnnot(node, container, page, rotation);
        if (node->Kind() != KindDictionary)
            return;
        const std::string subtype = rd.name(FindEntry(node, "Subtype"));
        if (!IsCommentExportKind(subtype) && subtype != "Popup")
            ++commentsLeftOut[subtype.empty() ? std::string("(no subtype)") : subtype];
    };
    PdfObject* top = rd.resolve(entry);
    if (!top || top->Kind() != KindArray) {
        leaf(top);
        return 1;
    }
    // Arrays referred to from the array are walked in their place.  Each
    // array object is entered once, so that arrays that hold themselves
    // (directly or further down) end the walk.
    struct Level {
        PdfObject* array;
        int next;
    };
    std::vector<Level> stack;
    stack.reserve(5);
    stack.push_back({top, 0});
    std::unordered_set<int> entered;
    if (entry->Kind() == KindReference)
        entered.insert(entry->ObjectNumber());
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next >= level.array->ChildCount()) {
            stack.pop_back();
            continue;
        }
        PdfObject* element = level.array->ChildAt(level.next++);
        if (!element || element->Kind() != KindReference)
            continue;   // names no object
        PdfObject* target = rd.resolve(element);
        if (!target)
            continue;
        if (target->Kind() == KindArray) {
            if (entered.insert(element->ObjectNumber()).second)
                stack.push_back({target, 0});
            continue;
        }
        leaf(target);
    }
    return 1;
}

int CommandWorkspace::ExportLinkAnnot(PdfObject* annot, std::string& out, int page, int rotation)
{
    if (!annot || annot->Kind() != KindDictionary)
        return 0;
    const Reader rd{*this, objectTable};
    if (rd.name(FindEntry(annot, "Subtype")) != "Link")
        return 0;
    float v[4];
    rd.xmlRect(FindEntry(annot, "Rect"), page, rotation, v);
    out += "\t<annot>\r\n\t\t<type>Link</type>\r\n\t\t<rect>" + g(v[0]) + "," + g(v[1]) + "," + g(v[2]) + "," +
           g(v[3]) + "</rect>\r\n";
    PdfObject* ca = FindEntry(annot, "CA");
    out += "\t\t<ca>" + (ca ? g(rd.real(ca)) : std::string("1")) + "</ca>\r\n";
    // Every text taken from the file is escaped, so that no value can
    // close an element or add one.
    if (PdfObject* bs = rd.entry(annot, "BS")) {
        out += "\t\t<bs>\r\n";
        if (PdfObject* d = rd.entry(bs, "D"))
            out += "\t\t\t<d>" + FormatInteger(DashArrayToIndex(d)) + "</d>\r\n";
        if (PdfObject* w = FindEntry(bs, "W"))
            out += "\t\t\t<W>" + EscapeEntities(rd.text(w)) + "</W>\r\n";
        if (PdfObject* type = FindEntry(bs, "Type"))
            out += "\t\t\t<type>" + EscapeEntities(rd.text(type)) + "</type>\r\n";
        if (PdfObject* s = FindEntry(bs, "S"))
            out += "\t\t\t<s>" + EscapeEntities(rd.text(s)) + "</s>\r\n";
        out += "\t\t</bs>\r\n";
    }
    PdfObject* h = FindEntry(annot, "H");
    out += "\t\t<h>" + (h ? EscapeEntities(rd.text(h)) : std::string("I")) + "</h>\r\n";
    auto triple = [&](PdfObject* array, const char* element) {
        array = rd.resolve(array);
        if (!array || array->Kind() != KindArray || array->ChildCount() < 1)
            return;
        std::string line = std::string("\t\t<") + element + ">";
        for (int i = 0; i < 3; ++i) {
            if (i)
                line += "&spc;";
            PdfObject* item = array->ChildAt(i);
            if (item && item->Kind() != KindArray && item->Kind() != KindDictionary)
                line += EscapeEntities(rd.text(item));
        }
        out += line + "</" + element + ">\r\n";
    };
    triple(FindEntry(annot, "Border"), "border");
    triple(FindEntry(annot, "C"), "color");
    if (PdfObject* action = rd.entry(annot, "A")) {
        XmlElement parent;
        parent.depth = 1;
        ExportAction(action, &parent);
        for (const auto& child : parent.children)
            XmlDocument::Serialize(*child, out);
    } else if (PdfObject* dest = FindEntry(annot, "Dest")) {
        XmlElement parent;
        ExportDestination(dest, &parent, 0);
        if (XmlElement* d = parent.FindChild("Dest"))
            out += "\t\t<dest><Dest>" + EscapeEntities(d->text) + "</Dest></dest>\r\n";
    }
    if (PdfObject* f = FindEntry(annot, "F"); f && !rd.text(f).empty()) {
        const std::string flags = FlagsToBitString(LeadingInteger(rd.text(f)));
        out += std::string("\t\t<locked>") + (FlagBitSet(flags, 8) ? "1" : "0") + "</locked>\r\n";
    }
    out += "\t</annot>\r\n";
    return 1;
}

void CommandWorkspace::ExportAnnotCommon(PdfObject* annot, XmlElement* element, int page, int rotation)
{
    const Reader rd{*this, objectTable};
    element->AddAttributeInteger("id", annot->ObjectNumber());
    element->AddChild("name", rd.localText(FindEntry(annot, "NM")));
    element->AddChild("type", rd.name(FindEntry(annot, "Subtype")));
    element->AddChild("title", rd.localText(FindEntry(annot, "T")));
    element->AddChild("subject", rd.localText(FindEntry(annot, "Subj")));
    std::string contents;
    if (PdfObject* c = rd.scalarEntry(annot, "Contents"); c && (c->Kind() == KindString || c->Kind() == KindHexString))
        contents = withCrLfBreaks(rd.localText(c));
    element->AddChild("contents", contents);
    // The date as written, with its time zone.
    element->AddChild("creationdate", rd.localText(FindEntry(annot, "CreationDate")));
    if (PdfObject* c = rd.entry(annot, "C")) {
        std::string text = "0 0 0";
        if (c->Kind() == KindArray && c->ChildCount() == 3) {
            text.clear();
            for (int i = 0; i < 3; ++i) {
                PdfObject* item = rd.scalar(c->ChildAt(i));
                const bool number = item && (item->Kind() == KindInteger || item->Kind() == KindReal);
                text += (i ? " " : "") + (number ? item->GetText() : std::string("0"));
            }
        }
        element->AddChild("color", text);
    }
    if (PdfObject* popup = rd.entry(annot, "Popup"); popup && popup->Kind() == KindDictionary) {
        XmlElement* p = element->AddChild("popup", "");
        p->AddChild("open", rd.text(FindEntry(popup, "Open")));
        if (PdfObject* rect = FindEntry(popup, "Rect"))
            p->AddChild("rect", rd.xmlRect(rect, page, rotation));
    }
}

int CommandWorkspace::ExportAnnot(PdfObject* annot, XmlElement* container, int page, int rotation)
{
    if (!annot || !container || annot->Kind() != KindDictionary)
        return 0;
    const Reader rd{*this, objectTable};
    const std::string subtype = rd.name(FindEntry(annot, "Subtype"));
    if (!IsCommentExportKind(subtype))
        return 0;
    XmlElement* element = container->AddChild("annot", "");
    element->AddChild("type", subtype);
    std::string rectText;
    float xy[4] = {0, 0, 0, 0};
    if (PdfObject* rect = FindEntry(annot, "Rect")) {
        rd.xmlRect(rect, page, rotation, xy);
        if (subtype == "Text" && rotation % 360 != 0) {
            // A note stays upright with its top-left corner in place.
            float v[4] = {0, 0, 0, 0};
            PdfObject* corners = rd.resolve(rect);
            for (int i = 0; i < 4; ++i)
                v[i] = float(corners ? rd.real(corners->ChildAt(i)) : 0);
            float x = std::min(v[0], v[2]), y = std::max(v[1], v[3]);
            PdfToXmlPoint(page, &x, &y, float(-rotation));
            xy[2] = x + std::abs(v[2] - v[0]);
            xy[3] = y + std::abs(v[3] - v[1]);
            xy[0] = x;
            xy[1] = y;
        } else if (rd.localText(FindEntry(annot, "Subj")) == "Note" && rotation == 90) {
            const float d = xy[3] - xy[1];
            xy[0] += d;
            xy[2] += d;
        }
        rectText = FormatRectText(xy[0], xy[1], xy[2], xy[3]);
        element->AddChild("rect", rectText);
    }
    PdfObject* ca = FindEntry(annot, "CA");
    element->AddChild("ca", ca ? FormatFixed(float(rd.real(ca))) : std::string("1"));
    std::string width = "1", dash = "0";
    if (PdfObject* bs = rd.entry(annot, "BS")) {
        width = FindEntry(bs, "W") ? rd.text(FindEntry(bs, "W")) : std::string();
        if (PdfObject* d = rd.entry(bs, "D"))
            dash = FormatInteger(DashArrayToIndex(d));
    }
    auto addStyle = [&](XmlElement* stream) {
        stream->AddAttribute("lines", dash);
        stream->AddAttribute("linew", width);
    };
    auto addFill = [&](XmlElement* stream, PdfObject* colour, bool exactlyThree) {
        colour = rd.resolve(colour);
        if (!colour || colour->Kind() != KindArray)
            return;
        const int n = colour->ChildCount();
        if (exactlyThree ? n != 3 : n < 3)
            return;
        stream->AddAttribute("fill", "1");
        stream->AddAttribute("fillcolor", FormatFixed(rd.real(colour->ChildAt(0))) + " " +
                                              FormatFixed(rd.real(colour->ChildAt(1))) + " " +
                                              FormatFixed(rd.real(colour->ChildAt(2))));
    };

    ExportAnnotCommon(annot, element, page, rotation);
    if (subtype == "Text") {
        const std::string icon = rd.name(FindEntry(annot, "Name"));
        element->AddChild("icon", FindNoteIcon(icon) && !icon.empty() ? icon : std::string());
    } else if (subtype == "Stamp") {
        PdfObject* form = rd.normalAppearance(annot);
        if (!form || ExportStampImages(form, element) == 0) {
            // Without a picture the stamp goes as a hand-made one, its
            // appearance content (when it draws without resources) in the
            // box of its rect.
            for (const auto& child : element->children)
                if (child->name == "type")
                    child->text = std::string(kCustomStampType);
            const std::string content = customStampContent(rd, form, annot, xy, rotation);
            // A drawing that cannot travel leaves the stamp's name, from
            // which a viewer draws the stamp itself.
            const std::string stampName = decodeNameEscapes(rd.name(FindEntry(annot, "Name")));
            if (content.empty() && !stampName.empty())
                element->AddChild("icon", stampName);
            element->AddChild("stream", content);
        }
    } else if (subtype == "FreeText") {
        std::string colour = "0 0 0";
        if (PdfObject* da = rd.scalarEntry(annot, "DA")) {
            const std::string text = rd.localText(da);
            bool first = true;
            std::string resource;
            forEachOperator(text, [&](std::string_view op, const std::vector<Token>& operands) {
                std::vector<std::string_view> numbers;
                if (op == "rg" && first && numericOperands(operands, 3, numbers)) {
                    colour = joined(numbers);
                    first = false;
                }
                for (const Token& t : operands)
                    if (t.kind == Token::Name)
                        resource = std::string(t.text.substr(1));
            });
            if (text.find('/') != std::string::npos) {
                std::string font = freeTextFontName(rd, annot, resource);
                element->AddChild("fontname", decodeNameEscapes(font));
            }
        }
        if (PdfObject* ds = rd.scalarEntry(annot, "DS")) {
            const std::string text = rd.localText(ds);
            const std::size_t pt = text.rfind("pt");
            if (pt != std::string::npos) {
                const std::size_t blank = text.rfind(' ', pt == 0 ? 0 : pt - 1);
                const std::size_t from = blank == std::string::npos ? 0 : blank;
                element->AddChild("fontsize", FormatInteger(LeadingInteger(std::string_view(text).substr(from))));
            }
        }
        if (PdfObject* n = FindEntry(rd.entry(annot, "AP"), "N")) {
            PdfObject* form = rd.resolve(n);
            if (!form || n->Kind() != KindReference)
                return 0;
            if (form->Kind() == KindStream) {
                const std::string content = rd.content(form);
                // The text origin: where the first text is shown, after the
                // text matrix and the line moves before it, in the form's
                // space through the graphics state's matrix (q, Q and cm
                // before the text).
                bool haveMatrix = false, shown = false, inText = false;
                Affine line, ctm;
                std::vector<Affine> saved;
                std::string fontColour;
                double e = 0, f = 0;
                forEachOperator(content, [&](std::string_view op, const std::vector<Token>& operands) {
                    std::vector<std::string_view> numbers;
                    double v[6] = {0, 0, 0, 0, 0, 0};
                    if (op == "rg" && numericOperands(operands, 3, numbers))
                        fontColour = joined(numbers);
                    if (shown)
                        return;
                    if (!inText && op == "q") {
                        saved.push_back(ctm);
                    } else if (!inText && op == "Q") {
                        if (!saved.empty()) {
                            ctm = saved.back();
                            saved.pop_back();
                        }
                    } else if (!inText && op == "cm" && numericOperands(operands, 6, numbers)) {
                        for (int k = 0; k < 6; ++k)
                            parseNumber(numbers[std::size_t(k)], v[k]);
                        ctm = Affine{v[0], v[1], v[2], v[3], v[4], v[5]}.then(ctm);
                    } else if (op == "BT") {
                        inText = true;
                        line = Affine();
                    } else if (op == "ET") {
                        inText = false;
                    } else if (inText && op == "Tm" && numericOperands(operands, 6, numbers)) {
                        for (int k = 0; k < 6; ++k)
                            parseNumber(numbers[std::size_t(k)], v[k]);
                        line = {v[0], v[1], v[2], v[3], v[4], v[5]};
                        haveMatrix = true;
                    } else if (inText && (op == "Td" || op == "TD") && numericOperands(operands, 2, numbers)) {
                        parseNumber(numbers[0], v[0]);
                        parseNumber(numbers[1], v[1]);
                        line = Affine{1, 0, 0, 1, v[0], v[1]}.then(line);
                        haveMatrix = true;
                    } else if (inText && haveMatrix && (op == "Tj" || op == "TJ" || op == "'" || op == "\"")) {
                        shown = true;
                    }
                    const Affine origin = line.then(ctm);
                    e = origin.e;
                    f = origin.f;
                });
                if (haveMatrix) {
                    // Where the text origin shows on the page: through the
                    // form's matrix and the fit of its box onto Rect.
                    Box bbox, rect;
                    Affine toPage = rd.matrix(form);
                    if (rd.box(FindEntry(form, "BBox"), bbox) && rd.box(FindEntry(annot, "Rect"), rect))
                        toPage = toPage.then(boxToBox(transformedBox(bbox, toPage), rect));
                    toPage.apply(e, f);
                    float x = float(e), y = float(f);
                    PdfToXmlPoint(page, &x, &y, float(-rotation));
                    // The import writes the text upright on the displayed
                    // page; a text that runs another way there (one along the
                    // page's own axis on a turned page) gets the origin that
                    // keeps its place in the rect along its own lines.
                    if (rotation % 360 != 0 && !rectText.empty()) {
                        const Affine text = line.then(ctm).then(toPage);
                        auto shown = [&](double dx, double dy) {
                            float x1 = float(e), y1 = float(f), x2 = float(e + dx), y2 = float(f + dy);
                            PdfToXmlPoint(page, &x1, &y1, float(-rotation));
                            PdfToXmlPoint(page, &x2, &y2, float(-rotation));
                            return std::pair<double, double>(x2 - x1, y2 - y1);
                        };
                        const auto [ux, uy] = shown(text.a, text.b);
                        const auto [vx, vy] = shown(text.c, text.d);
                        uprightTextOrigin(x, y, xy, ux, uy, vx, vy);
                    }
                    element->AddChild("tx", FormatFixed(x));
                    element->AddChild("ty", FormatFixed(y));
                }
                if (!fontColour.empty())
                    element->AddChild("fontcolor", fontColour);
            }
        }
        if (XmlElement* c = element->FindChild("color"))
            c->text = colour;
        else
            element->AddChild("color", colour);
        XmlElement* stream = element->AddChild("stream", rectText);
        addFill(stream, FindEntry(annot, "C"), true);
        addStyle(stream);
    } else if (subtype == "Line") {
        PdfObject* l = rd.entry(annot, "L");
        if (l && l->Kind() == KindArray) {
            float v[4];
            for (int i = 0; i < 4; ++i)
                v[i] = float(rd.real(l->ChildAt(i)));
            PdfToXmlPoint(page, &v[0], &v[1], float(-rotation));
            PdfToXmlPoint(page, &v[2], &v[3], float(-rotation));
            XmlElement* stream = element->AddChild("stream", FormatRectText(v[0], v[1], v[2], v[3]));
            addStyle(stream);
            PdfObject* le = rd.entry(annot, "LE");
            if (le && le->Kind() == KindArray && le->ChildCount() >= 2) {
                stream->AddAttribute("lb", rd.text(le->ChildAt(0)));
                stream->AddAttribute("le", rd.text(le->ChildAt(1)));
            }
        }
    } else if (subtype == "Square" || subtype == "Circle") {
        XmlElement* stream = element->AddChild("stream", rectText);
        addFill(stream, FindEntry(annot, "IC"), false);
        addStyle(stream);
    } else if (subtype == "Ink") {
        PdfObject* list = rd.entry(annot, "InkList");
        for (int p = 0; list && list->Kind() == KindArray && p < list->ChildCount(); ++p) {
            PdfObject* path = rd.resolve(list->ChildAt(p));
            if (!path || path->Kind() != KindArray)
                continue;
            std::string text;
            for (int i = 0; i + 1 < path->ChildCount(); i += 2) {
                float x = float(rd.real(path->ChildAt(i))), y = float(rd.real(path->ChildAt(i + 1)));
                PdfToXmlPoint(page, &x, &y, float(-rotation));
                if (!text.empty())
                    text += ',';
                text += FormatFixed(x) + "," + FormatFixed(y);
            }
            addStyle(element->AddChild("stream", text));
        }
    }
    return 1;
}
