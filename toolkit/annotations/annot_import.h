#pragma once
// What the importers of the comment XML share besides the workspace methods.
#include <array>
#include <string>
#include <string_view>

class CommandWorkspace;
class PdfObject;
class XmlElement;

// Coordinates beyond this magnitude are taken as this magnitude.
inline constexpr double kMaxCoordinate = 1e6;

// Gives a new object its text ("N 0 obj<<...>>\nendobj"), parsed on first use.
void AttachObjectText(PdfObject* node, std::string_view text);
// The four numbers of a rect text "x1,y1,x2,y2"; those it lacks are 0.
std::array<float, 4> ReadRectText(std::string_view text);
// The element's rect converted into PDF user space and ordered so that
// x1 <= x2 and y1 <= y2.
std::array<float, 4> ConvertedAnnotRect(const CommandWorkspace& workspace, const XmlElement* element);
// Adds to the dictionary the dash array D of a dash style index.
void AddDashEntry(PdfObject* dictionary, int index);
// The element's values rewritten in PDF form before an importer reads them;
// false, with the reason, when the element cannot be imported.
bool NormalizeAnnotElement(XmlElement* element, std::string& reason);
// Appearance content given in the file, kept to path, colour and
// graphics-state operators with numeric operands (nothing that needs a
// resource), with q and Q balanced.
std::string SanitizeContent(std::string_view content);
