// Link annotations of the comment XML: the common dictionary with border
// style, highlight mode and a destination or a chain of actions.
#include <algorithm>

#include "toolkit/annotations/annot_import.h"
#include "toolkit/annotations/annot_values.h"
#include "toolkit/annotations/line_endings.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/pdf_object.h"
#include "toolkit/core/text_convert.h"

namespace {

// The numbers of a dash text "[a b ] 0 d" between its brackets.
void addDashNumbers(PdfObject* array, std::string_view dash)
{
    const std::size_t open = dash.find('[');
    const std::size_t close = dash.find(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return;
    for (double v : ReadNumberList(dash.substr(open + 1, close - open - 1), 16))
        array->AddInteger("", static_cast<long long>(v));
}

// The destination text of the element: its own `d`, else the form the
// export writes (`dest` holding `Dest`).  found is false when it has neither.
std::string destinationText(const XmlElement* element, bool& found)
{
    found = true;
    if (const XmlElement* d = element->FindChild("d"))
        return TrimWhitespace(d->text);
    if (const XmlElement* dest = element->FindChild("dest")) {
        if (const XmlElement* inner = dest->FindChild("Dest"))
            return TrimWhitespace(inner->text);
        if (!TrimWhitespace(dest->text).empty())
            return TrimWhitespace(dest->text);
    }
    found = false;
    return {};
}

// The width of a border text "h v w" as the Border entry takes it: its
// third number (1 when it is missing), 0 for no text.
long long borderWidth(std::string_view border)
{
    if (border.empty())
        return 0;
    const std::vector<double> values = ReadNumberList(border, 3);
    return values.size() >= 3 ? static_cast<long long>(std::clamp(values[2], 0.0, 1000.0)) : 1;
}

} // namespace

void AddDashEntry(PdfObject* dictionary, int index)
{
    addDashNumbers(dictionary->AddChild("D", "", KindArray), DashIndexToArray(index));
}

int CommandWorkspace::ImportLinkAnnot(const PdfPageList& pages, PdfObject* array, XmlElement* element)
{
    PdfObject* d = SetAnnotDictCommon(element);
    if (!d || !array)
        return 1;
    const int rotation = AnnotPageRotation(AnnotPageNumber(element));
    if (rotation != 0)
        d->AddInteger("Rotate", rotation);
    array->SetKind(KindArray);
    AddReference(array, "", d->ObjectNumber());
    // The border style the export saw; without one, the width of the
    // Border entry (none: no border), so that a viewer draws no border the
    // file did not have.
    PdfObject* bs = d->AddChild("BS", "", KindDictionary);
    if (!element->FindChild("bs"))
        bs->AddChild("W", FormatInteger(borderWidth(element->GetChildText("border"))), KindInteger);
    const std::string h = TrimWhitespace(element->GetChildText("h"));
    if (!h.empty())
        d->AddChild("H", EscapeName(h), KindName);
    if (const XmlElement* style = element->FindChild("bs")) {
        const std::string type = TrimWhitespace(style->GetChildText("type"));
        const std::string width = style->GetChildText("W");
        const std::string dash = style->GetChildText("d");
        const std::string s = TrimWhitespace(style->GetChildText("s"));
        if (!type.empty())
            bs->AddChild("Type", EscapeName(type), KindName);
        if (!width.empty())
            bs->AddChild("W", NumberText(width, 0, 1000).empty() ? "1" : NumberText(width, 0, 1000), KindReal);
        if (!dash.empty())
            AddDashEntry(bs, int(IntegerValue(dash, -1, 7, 0)));
        if (!s.empty())
            bs->AddChild("S", EscapeName(s), KindName);
    }
    bool hasDestination = false;
    const std::string destination = destinationText(element, hasDestination);
    if (hasDestination) {
        // A destination that names no page of the document is left out.
        PdfObject* dest = d->AddChild("Dest", "", KindArray);
        if (!ImportDestination(pages, dest, destination))
            d->RemoveChild(dest);
        return 1;
    }
    PdfObject* previous = nullptr;
    for (auto& child : element->children) {
        if (child->kind != XmlElement::KindElement || child->name != "A")
            continue;
        // An action of this file is always a new object: an object number
        // given in the file would let it write into any object.
        child->attributes.erase(std::remove_if(child->attributes.begin(), child->attributes.end(),
                                               [](const XmlAttribute& a) { return a.name == "REFID"; }),
                                child->attributes.end());
        PdfObject* action = ImportAction(pages, child.get(), previous ? nullptr : d, previous);
        if (action)
            previous = action;
    }
    return 1;
}
