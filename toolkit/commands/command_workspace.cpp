/*
 * Keeps a geometry record index for each page and uses it to convert points between the top-down
 * XML page space and PDF user space. BuildGeometry or SetPageGeometry has to run before the
 * conversions, which look pages up through FindPage and return 0 for a page without a record.
 * RotatePointInBox turns points on the way to PDF space, and PdfToXmlPoint applies the reverse
 * turn itself. The rest is font lookup in one fixed table, a work folder check made once, and
 * small helpers for number text and dictionary entries.
 */
#include "toolkit/commands/command_workspace.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/files.h"
#include "platform/paths.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/page_list.h"

namespace {

struct StandardFontRow {
    std::string_view name;
    std::string_view face;
};

// Names are matched whole and case-sensitively, without a leading slash. Each face text keeps its
// comma even when no style follows it.
constexpr StandardFontRow kStandardFontTable[] = {
    {"Times-Roman", "Times New Roman,"},
    {"Helvetica", "Arial,"},
    {"Courier", "Courier New,"},
    {"Symbol", "Symbol,"},
    {"Times-Bold", "Times New Roman, bold"},
    {"Helvetica-Bold", "Arial, bold"},
    {"Courier-Bold", "Courier New, bold"},
    {"ZapfDingbats", "Arial,"},
    {"Times-Italic", "Times New Roman, italic"},
    {"Helvetica-Oblique", "Arial, italic"},
    {"Courier-Oblique", "Courier New, italic"},
    {"Times-BoldItalic", "Times New Roman, bold italic"},
    {"Helvetica-BoldOblique", "Arial, bold italic"},
    {"Courier-BoldOblique", "Courier New, bold italic"},
};

struct PageBox {
    float h, l, b, w;
    int r;
    float W, H;   // the box with width and height traded for quarter turns
};

PageBox readPageBox(const CommandWorkspace::PageGeometry& page, float angle)
{
    PageBox box;
    box.h = page.height;
    box.l = page.left;
    box.b = page.bottom;
    box.w = page.width;
    box.r = int(std::trunc(angle));
    // The remainder keeps the sign of the angle, so -90 gives -90 and swaps the sides, while -180
    // gives 0 and does not.
    if (box.r % 180 != 0) {
        box.W = box.h;
        box.H = box.w;
    } else {
        box.W = box.w;
        box.H = box.h;
    }
    return box;
}

int truncToInt(float v)
{
    return int(std::trunc(v));
}

} // namespace

// Only the path is set here; EnsureWorkFolder creates the folder. The table is held by reference
// and must outlive the workspace.
CommandWorkspace::CommandWorkspace(PdfObjectTable& table)
    : objectTable(table), workFolder(platform::userDirPath() + "/work/")
{
}

CommandWorkspace::~CommandWorkspace() = default;

void CommandWorkspace::BuildGeometry(const PdfPageList& pages)
{
    if (pages.pages.empty())
        return;
    geometryRecords_.clear();
    pageRecords_.clear();
    pageRecords_.reserve(pages.pages.size());
    // The record of each page object met, by object number, with the
    // geometry it was made from: a page again takes that record when its
    // geometry is the same.
    struct Made {
        PdfPageGeometry from;
        std::uint32_t record;
    };
    std::unordered_map<int, Made> byObject;
    // Compares bytes, not values: 0.0 and -0.0 count as different, which costs an extra record but
    // never merges unequal pages.
    auto same = [](const PdfPageGeometry& a, const PdfPageGeometry& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    for (std::size_t i = 0; i < pages.pages.size(); ++i) {
        const PdfPageGeometry g = pages.Geometry(i);
        const int object = pages.pages[i]->objectNumber;
        // Object numbers of 0 or less identify no page object, so such pages always get a record
        // of their own.
        if (auto it = byObject.find(object); object > 0 && it != byObject.end() && same(it->second.from, g)) {
            pageRecords_.push_back(it->second.record);
            continue;
        }
        // Each value as its text in the page-size XML reads back.
        auto throughText = [](float v) { return float(LeadingReal(FormatFixed(double(v)), std::string_view::npos)); };
        // Taken before the push_back, so it is the index the new record will have.
        const auto record = static_cast<std::uint32_t>(geometryRecords_.size());
        geometryRecords_.push_back(
            {throughText(g.left), throughText(g.bottom), throughText(g.width), throughText(g.height), g.rotation});
        pageRecords_.push_back(record);
        if (object > 0)
            byObject.insert_or_assign(object, Made{g, record});
    }
}

// The pointer goes into geometryRecords_, so it holds only until the next BuildGeometry or
// SetPageGeometry call.
const CommandWorkspace::PageGeometry* CommandWorkspace::FindPage(int n) const
{
    if (n < 1 || static_cast<std::size_t>(n) > pageRecords_.size())
        return nullptr;
    const std::uint32_t record = pageRecords_[std::size_t(n - 1)];
    return record == kNoGeometry ? nullptr : &geometryRecords_[record];
}

void CommandWorkspace::SetPageGeometry(int n, const PageGeometry& geometry)
{
    if (n < 1)
        return;
    if (static_cast<std::size_t>(n) > pageRecords_.size())
        pageRecords_.resize(std::size_t(n), kNoGeometry);
    // A new record is appended rather than the old one edited, because other pages may share the
    // old one. The replaced record stays in the vector and is still counted by
    // GeometryRecordCount.
    pageRecords_[std::size_t(n - 1)] = static_cast<std::uint32_t>(geometryRecords_.size());
    geometryRecords_.push_back(geometry);
}

// For a 612 by 792 page at origin 0,0 and angle -90, the displayed box is 792 by 612. XML point
// (100, 50) is flipped to (100, 562), then turned by 270 to (612 - 562, 100) = (50, 100).
int CommandWorkspace::XmlToPdfPoint(int n, float* x, float* y, float angle) const
{
    const PageGeometry* page = FindPage(n);
    if (!page)
        return 0;
    const PageBox box = readPageBox(*page, angle);
    // The point is turned within the box as displayed, measured from the
    // box's lower left corner, and only then moved by the box's origin: an
    // origin added first would be turned onto the other axis.
    *y = box.H - *y;
    if (angle != 0.0f)
        RotatePointInBox(truncToInt(box.l), truncToInt(box.b - box.H), truncToInt(box.W + box.l), truncToInt(box.b),
                         x, y, box.r);
    *x += float(truncToInt(box.l));
    *y += float(truncToInt(box.b));
    return 1;
}

// Undoes XmlToPdfPoint step by step in reverse order: origin off, turn back, flip y. With the same
// 612 by 792 page and angle -90, (50, 100) becomes (100, 562) and then (100, 50).
int CommandWorkspace::PdfToXmlPoint(int n, float* x, float* y, float angle) const
{
    const PageGeometry* page = FindPage(n);
    if (!page)
        return 0;
    const PageBox box = readPageBox(*page, angle);
    *x -= float(truncToInt(box.l));
    *y -= float(truncToInt(box.b));
    if (angle != 0.0f) {
        // The sides are differences of truncated edges, as RotatePointInBox gets them, so both
        // directions agree. With left 0.5 and width 612.7 the result is 613, not 612.
        const float bw = float(truncToInt(box.W + box.l) - truncToInt(box.l));
        const float bh = float(truncToInt(box.b) - truncToInt(box.b - box.H));
        int r = box.r;
        if (r > 360 || r < -360)
            r %= 360;
        if (r < 0)
            r += 360;
        // Both inputs are copied first, since *x is overwritten before *y is computed from it.
        const float ox = *x, oy = *y;
        if (r == 90) {
            *x = bw - oy;
            *y = ox;
        } else if (r == 180) {
            *x = bw - ox;
            *y = bh - oy;
        } else if (r == 270) {
            *x = oy;
            *y = bh - ox;
        }
    }
    *y = box.H - *y;
    return 1;
}

int CommandWorkspace::IsStandardFont(std::string_view name)
{
    for (const StandardFontRow& row : kStandardFontTable)
        if (row.name == name)
            return 1;
    return 0;
}

std::string CommandWorkspace::GetWindowsFontFace(std::string_view name)
{
    for (const StandardFontRow& row : kStandardFontTable)
        if (row.name == name)
            return std::string(row.face);
    return {};
}

bool CommandWorkspace::EnsureWorkFolder()
{
    // The first outcome is kept, failure included, so the message appears once and a folder
    // removed later is not noticed.
    if (workFolderChecked_)
        return workFolderReady_;
    workFolderChecked_ = true;
    workFolderReady_ = platform::isDirectory(workFolder) || platform::makeDirectories(workFolder);
    if (!workFolderReady_)
        std::fprintf(MessageOutput(), "cannot create the work folder %s.\n", workFolder.c_str());
    return workFolderReady_;
}

std::string TrimWhitespace(std::string_view text)
{
    std::size_t n = text.size();
    while (n > 0) {
        const char c = text[n - 1];
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t' && c != '\0')
            break;
        --n;
    }
    return std::string(text.substr(0, n));
}

std::string RotationMatrixText(int rotation)
{
    switch (rotation) {
    case 0:
        return "/Matrix[1.0 0.0 0.0 1.0 0.0 0.0]";
    case 90:
        return "/Matrix[0.0 1.0 -1.0 0.0 0.0 0.0]";
    case 180:
        return "/Matrix[-1.0 0.0 0.0 -1.0 0.0 0.0]";
    case 270:
        return "/Matrix[0.0 -1.0 1.0 0.0 0.0 0.0]";
    default:
        return {};
    }
}

// The text ends with a blank, so further operands can follow directly. An angle of 0.5236 gives
// "0.866 -0.500 0.500 0.866 ".
std::string RotationText(float radians)
{
    const double c = std::cos(radians), s = std::sin(radians);
    auto three = [](double v) { return FormatFixed(v, 3) + " "; };
    return three(c) + three(-s) + three(s) + three(c);
}

// Expects the point relative to the box's lower left corner; the edges serve only to give the
// width and height. Rotations other than 90, 180 and 270 after normalising leave the point as it
// is, and the result is 1 in every case.
int RotatePointInBox(int left, int bottom, int right, int top, float* x, float* y, int rotation)
{
    if (rotation == 0)
        return 1;
    const float bw = float(right - left), bh = float(top - bottom);
    // -450 becomes -90 here and 270 below. Exactly 360 is not reduced, but it matches no branch
    // and so acts like 0.
    if (rotation > 360 || rotation < -360)
        rotation %= 360;
    if (rotation < 0)
        rotation += 360;
    const float ox = *x, oy = *y;
    if (rotation == 90) {
        *x = oy;
        *y = bw - ox;
    } else if (rotation == 180) {
        *x = bw - ox;
        *y = bh - oy;
    } else if (rotation == 270) {
        *x = bh - oy;
        *y = ox;
    }
    return 1;
}

std::string FormatGeneral(double v)
{
    char buffer[64];
    // Six significant digits: 1234567 gives "1.23457e+06". Even with sign and exponent the text is
    // far shorter than the buffer, so the error code is not examined.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

PdfObject* ResolvedEntry(PdfObjectTable& table, PdfObject* dictionary, std::string_view key)
{
    return dictionary ? table.Resolve(FindEntry(dictionary, key)) : nullptr;
}

long long ResolvedInteger(PdfObjectTable& table, PdfObject* dictionary, std::string_view key, long long otherwise)
{
    PdfObject* v = ResolvedEntry(table, dictionary, key);
    if (!v)
        return otherwise;
    if (v->Kind() == KindInteger || v->Kind() == KindReal)
        return v->GetInteger();
    // Reached when the resolved entry is not itself a number; only its first child is tried, and a
    // missing or non-numeric child gives the fallback.
    PdfObject* first = v->ChildAt(0);   // an indirect number
    return first && (first->Kind() == KindInteger || first->Kind() == KindReal) ? first->GetInteger() : otherwise;
}

PdfObject* AddReference(PdfObject* parent, std::string_view key, int n)
{
    // The number is passed twice, as text such as "12 0 R" and as the numeric reference, and the
    // two must agree.
    return parent->AddChild(key, FormatInteger(n) + " 0 R", KindReference, n, 0);
}
