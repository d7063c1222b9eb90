/*
 * Builds the page start line, rectangle text and stamp picture names of the comment XML, and
 * answers which annotation Subtypes take part, with one table behind both tests.
 */
#include "toolkit/annotations/comment_xml.h"

#include <algorithm>

#include "toolkit/core/number_text.h"

namespace {

constexpr std::string_view kExportKinds[] = {"Circle", "Square", "Line", "Ink", "Stamp", "FreeText", "Text"};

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

std::string StampPicturePath(std::string_view folder, long long number, std::string_view extension)
{
    // No separator is put in, so the folder must bring its own: "out/" with number 3 and ".png"
    // gives "out/stamp3.png".
    std::string path(folder);
    path += "stamp";
    path += FormatInteger(number);
    path += extension;
    return path;
}
