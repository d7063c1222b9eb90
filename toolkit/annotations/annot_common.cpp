// The pieces every imported annotation starts from: the common annotation
// dictionary, the popup annotation and the empty appearance form.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "platform/system.h"
#include "toolkit/annotations/annot_import.h"
#include "toolkit/annotations/annot_values.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/core/byte_buffer.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/text_convert.h"

namespace {

// Goes into the Name entry as it stands, without EscapeName, and is followed by the object number,
// so that two notes without an icon get different names.
constexpr std::string_view kGeneratedNamePrefix = "#23CTH7_14GedVRERxSse1PMC";

// The contents as the PDF holds them: each line break (CR LF, CR or LF)
// becomes CR LF, a TAB eight blanks; bytes 0xFF are dropped.
std::string contentsText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else if (c == '\t') {
            out.append(8, ' ');
        } else if (c != 0xFF) {
            out.push_back(static_cast<char>(c));
        }
    }
    // Escaping comes after the conversion because bytes of UTF-16 text can equal a parenthesis or
    // a backslash: U+0128 ends in 0x28, which is "(".
    return EscapeLiteralString(LocalToUtf16Be(out));
}

} // namespace

// The buffer is moved into the node, which owns it from then on. The text has to open with the
// node's own object number, as the two builders below write it.
void AttachObjectText(PdfObject* node, std::string_view text)
{
    auto buffer = std::make_unique<ByteBuffer>();
    buffer->AppendStdString(text);
    node->SetPendingText(std::move(buffer));
}

// Reading stops at the first entry that is no number, so "10,20,x,40" gives 10, 20, 0, 0 and the
// 40 is not used.
std::array<float, 4> ReadRectText(std::string_view text)
{
    std::array<float, 4> corners{0, 0, 0, 0};
    const std::vector<double> values = ReadNumberList(text, 4);
    for (std::size_t i = 0; i < values.size(); ++i)
        corners[i] = float(std::clamp(values[i], -kMaxCoordinate, kMaxCoordinate));
    return corners;
}

// Converts the two corners separately, with the page rotation negated. A rect text without numbers
// counts as four zeros and is converted all the same, so the callers below test for an empty text
// first.
std::array<float, 4> ConvertedAnnotRect(const CommandWorkspace& ws, const XmlElement* element)
{
    const int n = CommandWorkspace::AnnotPageNumber(element);
    const float angle = float(-ws.AnnotPageRotation(n));
    std::array<float, 4> r = ReadRectText(element->GetChildText("rect"));
    ws.XmlToPdfPoint(n, &r[0], &r[1], angle);
    ws.XmlToPdfPoint(n, &r[2], &r[3], angle);
    // A turned page can change which corner is lower or further left, so each axis is ordered by
    // itself: (10, 50, 30, 20) becomes (10, 20, 30, 50).
    if (r[0] > r[2])
        std::swap(r[0], r[2]);
    if (r[1] > r[3])
        std::swap(r[1], r[3]);
    return r;
}

// Converts one corner only and keeps width and height as the XML gives them, so a quarter turn
// does not exchange the sides. The converted point becomes the upper left corner: at (100, 200) a
// 20 by 30 note gets (100, 170, 120, 200).
std::array<float, 4> NoteRectOnTurnedPage(const CommandWorkspace& ws, const XmlElement* element)
{
    const int n = CommandWorkspace::AnnotPageNumber(element);
    const float angle = float(-ws.AnnotPageRotation(n));
    const std::array<float, 4> xml = ReadRectText(element->GetChildText("rect"));
    float x = std::min(xml[0], xml[2]), y = std::min(xml[1], xml[3]);
    const float width = std::abs(xml[2] - xml[0]), height = std::abs(xml[3] - xml[1]);
    ws.XmlToPdfPoint(n, &x, &y, angle);
    return {x, y - height, x + width, y};
}

// The number is read from the direct parent, so the element must still hang under its page. No
// parent or no readable number gives 0; the clamp keeps the value within int and turns anything
// below -1 into -1.
int CommandWorkspace::AnnotPageNumber(const XmlElement* element)
{
    if (!element || !element->parent)
        return 0;
    return int(IntegerValue(element->parent->GetAttribute("number"), -1, 1 << 30, 0));
}

int CommandWorkspace::AnnotPageRotation(int page) const
{
    const PageGeometry* geometry = FindPage(page);
    return geometry ? geometry->rotate : 0;
}

// Fills a new object entry by entry and leaves out most entries whose text is empty. Null means
// there was no element or no object; callers add their own entries to the result, as
// ImportLinkAnnot does with BS and Dest.
PdfObject* CommandWorkspace::SetAnnotDictCommon(XmlElement* element)
{
    if (!element)
        return nullptr;
    const int number = objectTable.NewObject();
    PdfObject* d = objectTable.GetObject(number);
    if (!d)
        return nullptr;
    const int page = AnnotPageNumber(element);
    const int rotation = AnnotPageRotation(page);

    const std::string type = element->GetChildText("type");
    const std::string subject = element->GetChildText("subject");
    std::string title = element->GetChildText("title");
    const std::string contents = element->GetChildText("contents");
    const std::string creationDate = element->GetChildText("creationdate");
    const std::string icon = element->GetChildText("icon");
    const std::string ca = element->GetChildText("ca");
    const std::string name = element->GetChildText("name");
    const std::string border = element->GetChildText("border");
    const std::string rect = element->GetChildText("rect");
    const std::string color = element->GetChildText("color");
    if (title.empty())
        title = platform::userName();

    d->AddChild("F", "4", KindInteger);
    d->AddChild("Type", "Annot", KindName);
    if (!subject.empty())
        d->AddChild("Subj", LiteralText(subject), KindString);
    if (!contents.empty())
        d->AddChild("Contents", contentsText(contents), KindString);
    if (!border.empty()) {
        // Missing or unreadable numbers take the PDF default [0 0 1].
        std::vector<double> values = ReadNumberList(border, 3);
        const double defaults[3] = {0, 0, 1};
        PdfObject* array = d->AddChild("Border", "", KindArray);
        for (std::size_t i = 0; i < 3; ++i) {
            const double v = i < values.size() ? std::clamp(values[i], 0.0, 1000.0) : defaults[i];
            // The cast cuts fractions, so a width of 2.7 is written as 2, just as borderWidth cuts
            // it for links.
            array->AddInteger("", static_cast<long long>(v));
        }
    }
    if (!rect.empty()) {
        std::array<float, 4> r = ConvertedAnnotRect(*this, element);
        if (type == "Text" && rotation % 360 != 0)
            r = NoteRectOnTurnedPage(*this, element);
        else if (subject == "Note" && rotation == 90) {
            // Moves the box down by its own width: (100, 200, 120, 230) becomes (100, 180, 120,
            // 210).
            const float width = r[2] - r[0];
            r[1] -= width;
            r[3] -= width;
        }
        PdfObject* array = d->AddChild("Rect", "", KindArray);
        for (float v : r)
            array->AddReal("", v);
    }
    if (!creationDate.empty()) {
        d->AddChild("CreationDate", LiteralText(DateWithZone(creationDate)), KindString);
        d->AddChild("M", LiteralText(creationDate), KindString);
    }
    if (!name.empty())
        d->AddChild("NM", LiteralText(name), KindString);
    if (type == "Text") {
        if (!icon.empty())
            d->AddChild("Name", EscapeName(icon), KindName);
        else
            d->AddChild("Name", std::string(kGeneratedNamePrefix) + FormatInteger(number), KindName);
    }
    d->AddChild("Subtype", EscapeName(type), KindName);
    // Missing components come from the defaults: "0.5" gives 0.5 0 0, and a text without a
    // readable number gives 1 0 0.
    if (!color.empty()) {
        std::vector<double> values = ReadNumberList(color, 3);
        const double defaults[3] = {1, 0, 0};
        PdfObject* array = d->AddChild("C", "", KindArray);
        for (std::size_t i = 0; i < 3; ++i)
            array->AddReal("", i < values.size() ? std::clamp(values[i], 0.0, 1.0) : defaults[i]);
    }
    if (!title.empty())
        d->AddChild("T", LiteralText(title), KindString);
    d->AddChild("AP", "", KindDictionary);
    // A value outside 0 to 1 is clamped, so "1.5" is written as 1; an unreadable one gives an
    // empty text and no CA entry.
    const std::string opacity = NumberText(ca, 0, 1);
    if (!opacity.empty())
        d->AddChild("CA", opacity, KindInteger);
    return d;
}

PdfObject* CommandWorkspace::AddPopupAnnot(XmlElement* element)
{
    XmlElement* popup = element ? element->FindChild("popup") : nullptr;
    if (!popup)
        return nullptr;
    const int number = objectTable.NewObject();
    PdfObject* node = objectTable.GetObject(number);
    if (!node)
        return nullptr;
    // The page is looked up from the annotation and not from the popup, whose parent is the
    // annotation instead of the page element.
    const int page = AnnotPageNumber(element);
    const float angle = float(-AnnotPageRotation(page));
    // Only the exact word true, blanks around it aside, opens the popup; "True" or "1" gives
    // false. The file's own wording does not reach the object text built below.
    const std::string open = TrimWhitespace(popup->GetChildText("open")) == "true" ? "true" : "false";
    std::array<float, 4> r = ReadRectText(popup->GetChildText("rect"));
    XmlToPdfPoint(page, &r[0], &r[1], angle);
    XmlToPdfPoint(page, &r[2], &r[3], angle);
    // Lower left, then upper right, whichever corners the file gives first
    // and however the page is turned.
    const float left = std::min(r[0], r[2]), right = std::max(r[0], r[2]);
    const float bottom = std::min(r[1], r[3]), top = std::max(r[1], r[3]);
    std::string text = FormatInteger(number) + " 0 obj<</F 28/Type/Annot/Rect[";
    text += FormatFixed(left) + " " + FormatFixed(bottom) + " " + FormatFixed(right) + " " + FormatFixed(top);
    text += "]/Open " + open + "/Subtype/Popup>>\nendobj";
    AttachObjectText(node, text);
    return node;
}

// Sizes the form with the same rect helpers as SetAnnotDictCommon. An element without a rect keeps
// the four zeros and gets a box of no size.
PdfObject* CommandWorkspace::AddAppearanceForm(XmlElement* element)
{
    if (!element)
        return nullptr;
    const int number = objectTable.NewObject();
    PdfObject* node = objectTable.GetObject(number);
    if (!node)
        return nullptr;
    const int rotation = AnnotPageRotation(AnnotPageNumber(element));
    std::array<float, 4> r{0, 0, 0, 0};
    if (!element->GetChildText("rect").empty())
        r = ConvertedAnnotRect(*this, element);
    // Viewers show a note upright whatever the page rotation: its form is
    // not turned, and its box is the rect as displayed.
    const bool note = element->GetChildText("type") == "Text";
    if (note && !element->GetChildText("rect").empty())
        r = NoteRectOnTurnedPage(*this, element);
    std::string text = FormatInteger(number) + " 0 obj<</Type/XObject/Subtype/Form/FormType 1";
    text += "/Resources<</ProcSet[/PDF]>>";
    text += RotationMatrixText(note ? 0 : rotation);
    // The box starts at the origin, so only the differences count: (100, 170, 120, 200) gives a
    // box 20 wide and 30 high.
    text += "/BBox[0.0 0.0 " + FormatFixed(r[2] - r[0], 1) + " " + FormatFixed(r[3] - r[1], 1) + "]>>\nendobj";
    AttachObjectText(node, text);
    return node;
}
