#include "toolkit/annotations/comment_xml.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "toolkit/core/number_text.h"
#include "toolkit/core/xml_document.h"

namespace {

constexpr std::string_view kExportKinds[] = {"Circle", "Square", "Line", "Ink", "Stamp", "FreeText", "Text"};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One number at p (leading blanks skipped); false when none stands there.
bool readNumber(std::string_view text, std::size_t& p, float& value)
{
    while (p < text.size() && isBlank(text[p]))
        ++p;
    const char* first = text.data() + p;
    const char* last = text.data() + text.size();
    if (first < last && *first == '+')
        ++first;
    double v = 0;
    const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::fixed);
    if (ec != std::errc() || !std::isfinite(v))
        return false;
    value = float(std::clamp(v, -3.0e38, 3.0e38));
    p = std::size_t(end - text.data());
    return true;
}

} // namespace

std::string CommentPageStartLine(int pageNumber)
{
    return "<page number=\"" + FormatInteger(pageNumber) + "\">\r\n";
}

bool IsCommentExportKind(std::string_view subtype)
{
    return std::find(std::begin(kExportKinds), std::end(kExportKinds), subtype) != std::end(kExportKinds);
}

bool IsCommentImportKind(std::string_view subtype)
{
    return subtype == "Link" || IsCommentExportKind(subtype);
}

std::string FormatRectText(double x1, double y1, double x2, double y2)
{
    return FormatFixed(x1) + "," + FormatFixed(y1) + "," + FormatFixed(x2) + "," + FormatFixed(y2);
}

int ReadRectText(std::string_view text, float v[4])
{
    std::size_t p = 0;
    int count = 0;
    while (count < 4) {
        if (!readNumber(text, p, v[count]))
            break;
        ++count;
        while (p < text.size() && isBlank(text[p]))
            ++p;
        if (p >= text.size() || text[p] != ',')
            break;
        ++p;
    }
    return count;
}

int ReadColorText(std::string_view text, float rgb[3])
{
    std::size_t p = 0;
    int count = 0;
    for (; count < 3; ++count) {
        float v = 0;
        if (!readNumber(text, p, v))
            break;
        rgb[count] = std::clamp(v, 0.0f, 1.0f);
    }
    return count;
}

std::string FormatColorText(const float rgb[3])
{
    std::string out;
    for (int i = 0; i < 3; ++i) {
        if (i)
            out += ' ';
        out += FormatFixed(std::clamp(rgb[i], 0.0f, 1.0f));
    }
    return out;
}

std::string NormalizeColorText(std::string_view text, std::string_view fallback)
{
    float rgb[3] = {0, 0, 0};
    if (ReadColorText(text, rgb) != 3)
        return std::string(fallback);
    return FormatColorText(rgb);
}

std::string LinkDestinationText(const XmlElement& annot)
{
    if (const XmlElement* d = annot.FindChild("d"))
        return d->text;
    if (const XmlElement* dest = annot.FindChild("dest"))
        if (const XmlElement* inner = dest->FindChild("Dest"))
            return inner->text;
    return "";
}

std::string StampPicturePath(std::string_view folder, long long number, std::string_view extension)
{
    std::string path(folder);
    path += "stamp";
    path += FormatInteger(number);
    path += extension;
    return path;
}
