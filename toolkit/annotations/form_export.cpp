// The getform command: the widgets of the document's interactive form as
// form XML.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "toolkit/annotations/flag_strings.h"
#include "toolkit/annotations/form_fields.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/commands/doc_info.h"
#include "toolkit/commands/xml_files.h"
#include "toolkit/core/content_lexer.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/page_list.h"
#include "toolkit/core/pdf_document.h"
#include "toolkit/core/text_convert.h"

namespace {

// The longest font resource name, in characters after the slash, that firstFont keeps; a longer
// one is cut, not rejected.
constexpr std::size_t kMaxFontName = 199;

// Reads the entry of this dictionary alone, without climbing to Parent. Callers take an empty
// result as "no such entry".
std::string entryText(PdfObjectTable& table, PdfObject* dictionary, std::string_view key)
{
    return FieldValueText(FormEntry(table, dictionary, key));
}

// The tokens of a default appearance string or content, with the operands
// that each operator takes.
struct Operation {
    std::string op;
    std::vector<std::string> operands;
};

std::vector<Operation> parseOperations(std::string_view text)
{
    // A word that starts like a number is read as one, whatever follows.
    const auto startsNumber = [](const ContentToken& t) {
        const char first = t.text.front();
        return (first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.';
    };
    // The operations own copies of their text, so the result stays usable after the parsed buffer
    // is gone.
    std::vector<Operation> out;
    ForEachContentOperation(text, startsNumber, [&](const ContentToken& op, const std::vector<ContentToken>& tokens) {
        Operation& o = out.emplace_back();
        o.op = op.text;
        // A string operand is reduced to "()": its content is not needed here, but its place must
        // be kept because firstFont and fillColour count operands from the end.
        for (const ContentToken& t : tokens)
            o.operands.emplace_back(t.kind == ContentToken::String ? std::string_view("()") : t.text);
    });
    return out;
}

double operandNumber(const std::string& s)
{
    return LeadingReal(s);
}

// The font of the first Tf: its resource name (without the slash) and size.
bool firstFont(const std::vector<Operation>& ops, std::string& name, double& size, bool* hadTf = nullptr)
{
    // The first Tf decides the result, good or bad; later ones are not looked at. On failure name
    // and size stay as the caller set them, and hadTf tells a malformed Tf from text with no Tf at
    // all.
    for (const Operation& o : ops) {
        if (o.op != "Tf")
            continue;
        if (hadTf)
            *hadTf = true;
        // Operands are taken from the end, so stray ones in front do no harm: "/Helv 12 Tf" gives
        // the name "Helv" and size 12. The size is read without a check of its form.
        if (o.operands.size() < 2 || o.operands[o.operands.size() - 2].empty() ||
            o.operands[o.operands.size() - 2][0] != '/')
            return false;
        name = o.operands[o.operands.size() - 2].substr(1, kMaxFontName);
        size = operandNumber(o.operands.back());
        return true;
    }
    return false;
}

// The fill colour the operations leave set, as RGB from 0 to 1 (black when
// none).
std::vector<double> fillColour(const std::vector<Operation>& ops)
{
    // Each colour operator replaces the result, so the last one with enough operands wins; one
    // with too few leaves the earlier colour in place.
    std::vector<double> rgb{0, 0, 0};
    for (const Operation& o : ops) {
        const std::size_t n = o.operands.size();
        // Gives the k-th operand from the end, clamped to 0..1. It must be called with k no larger
        // than n, which is why each branch tests n first.
        auto at = [&](std::size_t k) { return std::clamp(operandNumber(o.operands[n - k]), 0.0, 1.0); };
        if (o.op == "g" && n >= 1)
            rgb = {at(1), at(1), at(1)};
        else if (o.op == "rg" && n >= 3)
            rgb = {at(3), at(2), at(1)};
        else if (o.op == "k" && n >= 4)
            rgb = {(1 - at(4)) * (1 - at(1)), (1 - at(3)) * (1 - at(1)), (1 - at(2)) * (1 - at(1))};
    }
    return rgb;
}

// Guards a walk against cycles: each object is visited once.
struct Visited {
    std::unordered_set<const PdfObject*> seen;
    // False for null as well as for an object already seen, so a loop can use it as its whole stop
    // condition.
    bool first(const PdfObject* node) { return node && seen.insert(node).second; }
};

} // namespace

// Looks in the node itself first and then up the Parent chain, so the nearest definition wins. The
// entry comes back unresolved and may be a reference; callers pass it through FormObject before
// reading it.
PdfObject* CommandWorkspace::GetInheritedEntry(PdfObject* node, std::string_view key)
{
    Visited visited;
    for (PdfObject* at = node; at && visited.first(at); at = FormEntry(objectTable, at, "Parent"))
        if (PdfObject* found = FindEntry(at, key))
            return found;
    return nullptr;
}

std::string CommandWorkspace::GetInheritedFieldFlags(PdfObject* node)
{
    // Only a null node gives an empty string; a field without Ff gives 32 zeros. FlagBitSet reads
    // both as all bits clear.
    if (!node)
        return {};
    PdfObject* ff = FormObject(objectTable, GetInheritedEntry(node, "Ff"));
    return ff ? FlagsToBitString(LeadingInteger(FieldValueText(ff))) : std::string(32, '0');
}

std::string CommandWorkspace::GetInheritedFieldType(PdfObject* node)
{
    return FieldValueText(FormObject(objectTable, GetInheritedEntry(node, "FT")));
}

long long CommandWorkspace::GetInheritedMaxLen(PdfObject* node)
{
    PdfObject* maxLen = FormObject(objectTable, GetInheritedEntry(node, "MaxLen"));
    // -1 stands for "no limit given" and goes into the XML as such, which keeps it apart from a
    // real MaxLen of 0.
    return maxLen ? LeadingInteger(FieldValueText(maxLen)) : -1;
}

std::string CommandWorkspace::GetOwnFieldValue(PdfObject* node)
{
    // V is searched up the Parent chain as well, so a widget that has no value of its own reports
    // that of its field.
    return FieldValueText(FormObject(objectTable, GetInheritedEntry(node, "V")));
}

// Collects the T texts of the ancestors only; the node's own T is left to the caller. For a widget
// "zip" under "address" under "form" the name becomes "form.address". The name passed in must be
// empty, because ancestors are put in front of whatever it holds. Returns 1 when there is at least
// one parent.
int CommandWorkspace::GetFullFieldName(PdfObject* node, std::string& name)
{
    Visited visited;
    // Marking the start node makes a Parent chain that leads back to it end there.
    visited.first(node);
    bool hasParent = false;
    for (PdfObject* parent = FormEntry(objectTable, node, "Parent"); parent && visited.first(parent);
         parent = FormEntry(objectTable, parent, "Parent")) {
        hasParent = true;
        const std::string t = entryText(objectTable, parent, "T");
        name = name.empty() ? t : t + "." + name;
    }
    return hasParent ? 1 : 0;
}

// The on state of a check box or radio button is the first key other than Off in the normal
// appearance dictionary. A normal appearance that is a single stream has no states and gives an
// empty text.
std::string CommandWorkspace::GetButtonOnState(PdfObject* node)
{
    PdfObject* normal = FormEntry(objectTable, FormEntry(objectTable, node, "AP"), "N");
    if (!normal || normal->Kind() != KindDictionary)
        return {};
    for (int i = 0; i < normal->ChildCount(); ++i) {
        PdfObject* state = normal->ChildAt(i);
        if (state && state->Key() != "Off") {
            std::string decoded;
            // Names may hold #xx escapes, so the key is decoded before it goes out as text:
            // "A#20B" becomes "A B".
            UnescapePdfName(state->GetKey(), decoded);
            return decoded;
        }
    }
    return {};
}

// Writes what every kind of field shares. The field element must already hang below its page
// element, since the page number is read from there.
void CommandWorkspace::ExportFieldCommon(PdfObject* widget, std::string_view kind, XmlElement* field)
{
    PdfObjectTable& table = objectTable;
    std::string full;
    GetFullFieldName(widget, full);
    const std::string t = entryText(table, widget, "T");

    PdfObject* rect = FormEntry(table, widget, "Rect");
    if (rect && rect->Kind() == KindArray) {
        auto at = [&](int i) {
            PdfObject* r = rect->ChildAt(i);
            return r ? float(r->GetReal()) : 0.0f;
        };
        int page = 0;
        // Climbs instead of taking the direct parent, because a kid of a button group sits deeper:
        // page, field, group, field.
        for (const XmlElement* e = field->parent; e; e = e->parent)
            if (e->name == "page") {
                page = int(e->GetAttributeInteger("number"));
                break;
            }
        const PageGeometry* geometry = FindPage(page);
        const float r = geometry ? float(geometry->rotate) : 0.0f;
        float x1 = at(0), y1 = at(1), x2 = at(2), y2 = at(3);
        PdfToXmlPoint(page, &x1, &y1, -r);
        PdfToXmlPoint(page, &x2, &y2, -r);
        // The change of coordinates can exchange the corners, so they are sorted again to keep the
        // smaller x and y first in the rect text.
        if (x1 > x2)
            std::swap(x1, x2);
        if (y1 > y2)
            std::swap(y1, y2);
        field->AddChild("rect", FormatFixed(x1) + "," + FormatFixed(y1) + "," + FormatFixed(x2) + "," + FormatFixed(y2));
    }
    // Joins ancestors and own T with a dot, and leaves the dot out when either side is empty:
    // "form.address" and "zip" give "form.address.zip".
    field->AddChild("name", t.empty() ? full : full.empty() ? t : full + "." + t);
    if (kind == form_kind::Button) {
        const std::string caption = entryText(table, FormEntry(table, widget, "MK"), "CA");
        // A push button without a caption in MK shows its own T instead.
        field->AddChild("caption", caption.empty() ? t : caption);
    }
    field->AddChild("type", std::string(kind));

    // Each element is written only when its bit is set, so a missing element means the ordinary
    // behaviour. The first four bits switch something off and therefore write "0". F = 34 is 32 +
    // 2, bits 6 and 2, and gives visible 0 and view 0.
    const std::string f = FlagsToBitString(LeadingInteger(entryText(table, widget, "F")));
    const struct {
        int bit;
        const char* element;
        const char* text;
    } annotationFlags[] = {{2, "visible", "0"}, {4, "zoom", "0"}, {5, "rotate", "0"},
                           {6, "view", "0"},    {8, "locked", "1"}, {9, "ToggleNoView", "1"}};
    for (const auto& a : annotationFlags)
        if (FlagBitSet(f, a.bit))
            field->AddChild(a.element, a.text);
    // Read-only is a field flag (Ff), which can come from an ancestor, unlike the annotation flags
    // above, which belong to the widget.
    if (FlagBitSet(GetInheritedFieldFlags(widget), 1))
        field->AddChild("readonly", "1");
    const std::string q = entryText(table, widget, "Q");
    if (!q.empty()) {
        const long long alignment = LeadingInteger(q);
        // Centred (1) and right (2) are written; a missing Q, 0 and other values leave the element
        // out.
        if (alignment == 1 || alignment == 2)
            field->AddChildInteger("alignment", alignment);
    }
}

int CommandWorkspace::ExportTextField(int number, XmlElement* field)
{
    PdfObject* node = FormObject(objectTable, number);
    if (!node)
        return 0;
    // Bits are counted from 1 as in the PDF tables for Ff: 2 is required, 13 multiline, 14
    // password and 26 rich text. Bit 13 is thus the value 4096.
    const std::string flags = GetInheritedFieldFlags(node);
    if (FlagBitSet(flags, 14))
        field->AddChild("password", "1");
    field->AddChild("notempty", FlagBitSet(flags, 2) ? "1" : "0");
    field->AddChild("scroll", FlagBitSet(flags, 24) ? "1" : "0");
    ExportFieldCommon(node, FlagBitSet(flags, 26) ? form_kind::RichText : form_kind::Text, field);
    // An absent default leaves its element out, whereas the value element below is written even
    // when there is no V.
    if (PdfObject* dv = GetInheritedEntry(node, "DV"))
        field->AddChild("default", FieldValueText(FormObject(objectTable, dv)));
    field->AddChild("value", GetOwnFieldValue(node));
    field->AddChildInteger("maxlength", GetInheritedMaxLen(node));
    field->AddChild("multiline", FlagBitSet(flags, 13) ? "1" : "0");
    return 1;
}

int CommandWorkspace::ExportButtonField(int number, XmlElement* field)
{
    PdfObjectTable& table = objectTable;
    PdfObject* node = FormObject(table, number);
    if (!node)
        return 0;
    const std::string flags = GetInheritedFieldFlags(node);
    const std::string kind = GetButtonKind(flags);
    const std::string t = entryText(table, node, "T");
    // A titled check box or radio button is a field of its own and takes the plain path at the
    // end, as push buttons do with or without a T.
    if ((kind == form_kind::CheckBox || kind == form_kind::Radio) && t.empty()) {
        // A kid widget of a group: the first one met writes the whole group.
        PdfObject* parentEntry = FindEntry(node, "Parent");
        if (!parentEntry)
            return 0;
        PdfObject* parent = FormObject(table, parentEntry);
        if (!parent)
            return 0;
        // The mark that a group is done lives in the parent's xref entry, so it needs an object
        // number; a Parent held directly in the widget has none and is not marked.
        const int parentNumber = parentEntry->Kind() == KindReference ? parentEntry->ObjectNumber() : -1;
        if (parentNumber > 0) {
            PdfXrefEntry& e = table.xref.At(parentNumber);
            if (e.formExported == 1)
                return 0;
            // Set before the kids are written and kept across pages, so later kids of the same
            // parent stop at the test above.
            e.formExported = 1;
        }
        const bool check = kind == form_kind::CheckBox;
        field->AddChild("type", std::string(check ? form_kind::CheckGroup : form_kind::RadioGroup));
        std::string name;
        // GetFullFieldName leaves out the node's own T, so starting from the kid gives the full
        // name of the parent, which is the group's name.
        GetFullFieldName(node, name);
        field->AddChild("name", name);
        field->AddChild("value", GetOwnFieldValue(parent));
        // For radio buttons bit 26 means that buttons with the same on state switch together.
        // Check box groups get the element whatever their flags say.
        if (FlagBitSet(flags, 26) || check)
            field->AddChild("unison", "1");
        XmlElement* group = field->AddChild("group", "");
        PdfObject* kids = FormEntry(table, parent, "Kids");
        if (!kids || kids->Kind() != KindArray)
            return 1;
        for (int i = 0; i < kids->ChildCount(); ++i) {
            PdfObject* ref = kids->ChildAt(i);
            // Only kids given by reference are exported, since the mark below is kept under their
            // object number.
            if (!ref || ref->Kind() != KindReference)
                continue;
            PdfObject* kid = FormObject(table, ref);
            if (!kid)
                continue;
            XmlElement* child = group->AddChild("field", "");
            PdfXrefEntry& e = table.xref.At(ref->ObjectNumber());
            if (e.formExported == 1)
                continue;
            // Marks the kid as well, so one listed twice in Kids is described once.
            e.formExported = 1;
            // The kid carries the single kind, check box or radio; the group type stands on the
            // outer field. Its page is found by climbing past the group element.
            ExportFieldCommon(kid, kind, child);
            child->AddChild("exportvalue", GetButtonOnState(kid));
            child->AddChild("tip", entryText(table, kid, "TU"));
        }
        return 1;
    }
    ExportFieldCommon(node, kind, field);
    field->AddChild("exportvalue", GetButtonOnState(node));
    field->AddChild("value", GetOwnFieldValue(node));
    field->AddChild("tip", entryText(table, node, "TU"));
    return 1;
}

int CommandWorkspace::ExportChoiceField(int number, XmlElement* field)
{
    PdfObjectTable& table = objectTable;
    PdfObject* node = FormObject(table, number);
    if (!node)
        return 0;
    // For choice fields bit 18 makes a combo box, 19 lets its text be edited, 20 sorts and 22
    // allows several selections. Ff = 131072 is 2^17, so bit 18: a combo box that is not editable.
    // A list box gets no edit element.
    const std::string flags = GetInheritedFieldFlags(node);
    std::string_view kind = form_kind::ListBox;
    if (FlagBitSet(flags, 18)) {
        kind = form_kind::ComboBox;
        field->AddChild("edit", FlagBitSet(flags, 19) ? "1" : "0");
    }
    ExportFieldCommon(node, kind, field);
    if (FlagBitSet(flags, 20))
        field->AddChild("sort", "1");
    field->AddChild("multiselect", FlagBitSet(flags, 22) ? "1" : "0");
    if (PdfObject* dv = GetInheritedEntry(node, "DV"))
        field->AddChild("default", FieldValueText(FormObject(table, dv)));
    // The form of V decides the element: none gives an empty value, an array gives children v0, v1
    // and so on, and a string gives its text. A V of another kind writes no value element.
    PdfObject* v = FormObject(table, GetInheritedEntry(node, "V"));
    if (!v) {
        field->AddChild("value", "");
    } else if (v->Kind() == KindArray) {
        XmlElement* value = field->AddChild("value", "");
        for (int k = 0; k < v->ChildCount(); ++k)
            value->AddChild("v" + FormatInteger(k), FieldValueText(FormObject(table, v->ChildAt(k))));
    } else if (v->Kind() == KindString || v->Kind() == KindHexString) {
        field->AddChild("value", FieldValueText(v));
    }
    PdfObject* indices = FormEntry(table, node, "I");
    // Only the first selected index is written, even when several options are selected.
    if (indices && indices->Kind() == KindArray && indices->ChildCount() > 0 && indices->ChildAt(0))
        field->AddChild("index", FieldValueText(FormObject(table, indices->ChildAt(0))));
    PdfObject* opt = FormObject(table, GetInheritedEntry(node, "Opt"));
    if (opt && opt->Kind() == KindArray) {
        XmlElement* options = field->AddChild("options", "");
        for (int i = 0; i < opt->ChildCount(); ++i) {
            PdfObject* o = FormObject(table, opt->ChildAt(i));
            if (!o)
                continue;
            const PdfObjectKind k = o->Kind();
            // A pair holds the export value first and the shown text second: [(us) (United
            // States)] becomes an option with text "United States" and value "us". A lone string
            // serves as both; entries of other shapes are skipped.
            if (k == KindArray && o->ChildCount() == 2) {
                const std::string exportValue = FieldValueText(FormObject(table, o->ChildAt(0)));
                XmlElement* option = options->AddChild("option", FieldValueText(FormObject(table, o->ChildAt(1))));
                option->AddAttribute("value", exportValue);
            } else if (k == KindString || k == KindHexString) {
                const std::string text = FieldValueText(o);
                options->AddChild("option", text)->AddAttribute("value", text);
            }
        }
    }
    return 1;
}

// Writes one widget: first the part that depends on the field type, then colours, border and font,
// which are added to the same element. Annotations other than widgets and field types other than
// Tx, Btn and Ch, such as signatures, add nothing and return 0.
int CommandWorkspace::ExportField(PdfObject* node, XmlElement* page)
{
    PdfObjectTable& table = objectTable;
    if (!node || node->Kind() != KindDictionary || entryText(table, node, "Subtype") != "Widget")
        return 0;
    // FT often stands on the parent field rather than on the widget, hence the inherited lookup.
    const std::string type = GetInheritedFieldType(node);
    XmlElement* field = nullptr;
    const int number = node->ObjectNumber();
    if (type == "Tx") {
        field = page->AddChild("field", "");
        ExportTextField(number, field);
    } else if (type == "Btn") {
        field = page->AddChild("field", "");
        ExportButtonField(number, field);
    } else if (type == "Ch") {
        field = page->AddChild("field", "");
        ExportChoiceField(number, field);
    } else {
        return 0;
    }

    PdfObject* mk = FormEntry(table, node, "MK");
    PdfObject* bc = FormEntry(table, mk, "BC");
    // Kept beyond the colour output because a border colour also decides whether a default border
    // is written below.
    std::optional<std::vector<double>> border;
    if (auto bg = ColourArrayToRgb(FormEntry(table, mk, "BG")))
        field->AddChild("backcolor", RgbText((*bg)[0], (*bg)[1], (*bg)[2]));
    if ((border = ColourArrayToRgb(bc)))
        field->AddChild("bordercolor", RgbText((*border)[0], (*border)[1], (*border)[2]));

    if (PdfObject* bs = FormEntry(table, node, "BS"); bs && bs->Kind() == KindDictionary) {
        XmlElement* element = field->AddChild("bs", "");
        if (PdfObject* d = FormEntry(table, bs, "D")) {
            // D may be an array or a plain number. One dash length is exported, the first: [3 2]
            // gives 3, and an empty array gives 0.
            PdfObject* first = d->Kind() == KindArray ? FormObject(table, d->ChildAt(0)) : d;
            element->AddChildInteger("d", first ? LeadingInteger(FieldValueText(first)) : 0);
        }
        if (PdfObject* s = FormEntry(table, bs, "S"))
            element->AddChild("s", FieldValueText(s));
        if (PdfObject* w = FormEntry(table, bs, "W"))
            element->AddChild("w", FieldValueText(w));
    } else if (border) {
        // Without a BS entry the PDF default border width is 1; it is written only when a border
        // colour is there to draw it with.
        field->AddChild("bs", "")->AddChildInteger("w", 1);
    }

    // These two stay empty and 0 until a source supplies a font, and the steps below test exactly
    // that state. The appearance stream is asked first, then DA, and last the height of the
    // rectangle.
    std::string name;
    double size = 0;
    if (type == "Tx") {
        // The font of the normal appearance, when it names one.  An AP given
        // by reference is not looked into.
        PdfObject* ap = FindEntry(node, "AP");
        PdfObject* normal = ap && ap->Kind() == KindDictionary ? FormEntry(table, ap, "N") : nullptr;
        if (normal && normal->Kind() == KindStream) {
            if (std::optional<std::vector<std::uint8_t>> data = table.GetDecodedStream(normal)) {
                const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
                // The result can be ignored: a stream without a usable Tf leaves name and size
                // untouched, and DA then gets its turn.
                firstFont(parseOperations(text), name, size);
            }
        }
    }
    if (PdfObject* da = FormEntry(table, node, "DA")) {
        const std::vector<Operation> ops = parseOperations(FieldValueText(da));
        bool hadTf = false;
        std::string daName;
        double daSize = 0;
        const bool named = firstFont(ops, daName, daSize, &hadTf);
        if (hadTf) {
            // A Tf with unusable operands ends the export of this widget: no font elements are
            // written, nor the size estimate at the end. A DA with no Tf at all goes on to that
            // estimate.
            if (!named)
                return 1;
            // DA fills in only when the appearance gave nothing. With "/F1 9 Tf" in the appearance
            // and "/Helv 12 Tf" in DA, F1 and 9 are written, but the colour still comes from DA.
            if (name.empty() && size == 0) {
                name = daName;
                size = daSize;
            }
            field->AddChild("pdffontname", name);
            const std::string base = GetFontBaseName(name);
            const std::string face = GetWindowsFontFace(base);
            // The face is cut at its first comma; without a comma find returns npos and substr
            // keeps the whole text. When no face is known the base name is used.
            field->AddChild("fontname", face.empty() ? base : face.substr(0, face.find(',')));
            field->AddChild("fontsize", FormatFixed(size));
            const std::vector<double> rgb = fillColour(ops);
            field->AddChild("fontcolor", RgbText(rgb[0], rgb[1], rgb[2]));
        }
    }
    PdfObject* rect = FormEntry(table, node, "Rect");
    // With no font found, the size is estimated as three quarters of the rectangle's height: a
    // Rect from y 100 to y 120 gives 15.
    if (name.empty() && size == 0 && rect && rect->Kind() == KindArray) {
        auto at = [&](int i) {
            PdfObject* r = rect->ChildAt(i);
            return r ? r->GetReal() : 0.0;
        };
        field->AddChild("fontsize", FormatFixed((at(3) - at(1)) * 0.75));
    }
    return 1;
}

int CommandWorkspace::ExportPageWidgets(PdfObject* node, XmlElement* page)
{
    // Depth first, in order; an array or annotation met a second time (a
    // cycle through references) is not walked again.
    Visited visited;
    // An explicit stack replaces recursion, so deeply nested arrays cannot exhaust the call stack.
    std::vector<PdfObject*> pending{node};
    int result = 1;
    while (!pending.empty()) {
        PdfObject* at = pending.back();
        pending.pop_back();
        if (!at)
            continue;
        if (at->Kind() == KindReference) {
            PdfObject* object = FormObject(objectTable, at);
            if (!object) {
                // Only an Annots entry that itself cannot be resolved makes the result 0; a broken
                // reference further down is passed over and the rest is still exported.
                if (at == node)
                    result = 0;
                continue;
            }
            at = object;
        }
        // Tested after references are resolved, so that it is the object that counts and not the
        // reference leading to it.
        if (!visited.first(at))
            continue;
        if (at->Kind() == KindArray) {
            // Pushed from last to first, because the stack hands back the last one first; this
            // keeps the fields in the order of Annots.
            for (int i = at->ChildCount() - 1; i >= 0; --i)
                pending.push_back(at->ChildAt(i));
        } else {
            ExportField(at, page);
        }
    }
    return result;
}

// Runs the whole export: checks for a form, walks the pages in order and writes the XML to path.
// It returns 0 when there is no form, otherwise the result of writing the file.
int CommandWorkspace::GetForm(const PdfPageList& pages, const std::string& path)
{
    PdfObjectTable& table = objectTable;
    PdfObject* catalog = FormObject(table, table.rootNumber);
    // AcroForm is only tested for presence; the widgets are reached through the Annots of the
    // pages, not through its Fields array.
    if (!catalog || !FindEntry(catalog, "AcroForm")) {
        std::fprintf(MessageOutput(), "The document has no interactive form; no form file was written.\n");
        return 0;
    }
    // Done before the page loop, because the rectangles of the fields are converted with the
    // page's geometry.
    BuildGeometry(pages);
    XmlDocument doc;
    doc.root->name = "fields";
    for (std::size_t i = 0; i < pages.pages.size(); ++i) {
        // A page that cannot be resolved is passed over but still counts, so later pages keep
        // their numbers.
        PdfObject* page = pages.pages[i] ? FormObject(table, pages.pages[i]->objectNumber) : nullptr;
        PdfObject* annots = FindEntry(page, "Annots");
        if (!annots)
            continue;
        XmlElement* element = doc.root->AddChild("page", "");
        // Must be set before the widgets are exported, since ExportFieldCommon reads the page
        // number back from this attribute. Numbers start at 1.
        element->AddAttributeInteger("number", static_cast<long long>(i + 1));
        ExportPageWidgets(annots, element);
    }
    return WriteXmlOutput(doc, path);
}
