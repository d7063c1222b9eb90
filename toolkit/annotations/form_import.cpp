// The writeform command: field values from form XML into the document's
// interactive form, with new appearances for text fields.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "toolkit/annotations/flag_strings.h"
#include "toolkit/annotations/form_fields.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/commands/doc_info.h"
#include "toolkit/commands/font_resources.h"
#include "toolkit/commands/xml_files.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/page_list.h"
#include "toolkit/core/text_convert.h"

namespace {

// Coordinates, widths and sizes beyond this are not taken from a form file.
constexpr double kNumberLimit = 1e6;
// Field trees deeper than this are not searched further.
constexpr int kMaxFieldDepth = 256;
// A TAB of a value is drawn as eight blanks.
constexpr std::string_view kTabBlanks = "        ";

// Replaces the dictionary's own entry of the key (a reference to a value
// object included) by a direct value.
void setEntry(PdfObject* dictionary, std::string_view key, std::string_view value, PdfObjectKind kind)
{
    // The old entry is removed before the new one is added, so that a later FindEntry cannot meet
    // the old value.
    if (PdfObject* old = FindEntry(dictionary, key))
        dictionary->RemoveChild(old);
    dictionary->AddChild(key, value, kind);
}

// The value a text stands for in the document: a name for the states of
// check boxes and radio buttons, else a text string.
struct PdfValue {
    std::string bytes;
    PdfObjectKind kind;
};

// Both results are the bytes as AddChild and setEntry take them, with the kind that must go along:
// the same text "Yes" is a name for a check box and a string for a text field.
PdfValue valueFor(std::string_view text, bool state)
{
    if (state)
        return {EscapeName(text), KindName};
    std::string s(text);
    LocalToPdfText(s);
    return {s, KindString};
}

// Tells whether the widget can show the state, by looking for it among the keys of the normal (N)
// and down (D) appearances. An entry that is not a dictionary, such as a single appearance stream,
// has no states and is passed over.
bool hasAppearanceState(PdfObjectTable& table, PdfObject* widget, std::string_view state)
{
    PdfObject* ap = FormEntry(table, widget, "AP");
    for (const char* which : {"N", "D"}) {
        PdfObject* states = FormEntry(table, ap, which);
        if (!states || states->Kind() != KindDictionary)
            continue;
        for (int i = 0; i < states->ChildCount(); ++i) {
            PdfObject* s = states->ChildAt(i);
            std::string decoded;
            // Keys are stored escaped, so they are decoded before the comparison: the key
            // "My#20State" matches the state "My State".
            if (s && UnescapePdfName(s->GetKey(), decoded) && decoded == state)
                return true;
        }
    }
    return false;
}

// AS selects which of the widget's appearances is shown. The state comes in as plain text and is
// escaped here, so callers must not escape it first.
void setAppearanceState(PdfObject* widget, std::string_view state)
{
    setEntry(widget, "AS", EscapeName(state), KindName);
}

// The lines of a text value: cut at CR, LF and 0xFF; a second break byte
// right after a break belongs to it (CR LF is one break), and the byte that
// begins a line is never a break.
std::vector<std::string> valueLines(const std::string& text)
{
    // The cast is needed where char is signed: 0xFF would then be -1 and the comparison would
    // fail.
    const auto isBreak = [](char c) { return c == '\r' || c == '\n' || static_cast<unsigned char>(c) == 0xFF; };
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        // Starting one past begin gives each line at least one byte and keeps the loop moving. For
        // "a", CR, LF, "b" the first line is "a", begin goes from 0 to 2, the LF there is skipped,
        // and "b" follows. Empty text gives no lines at all.
        std::size_t p = begin + 1;
        while (p < text.size() && !isBreak(text[p]))
            ++p;
        lines.push_back(text.substr(begin, p - begin));
        begin = p + 1;
        if (begin < text.size() && isBreak(text[begin]))
            ++begin;
    }
    return lines;
}

// Builds the fill colour operator from the number of components: 1 is gray, 3 is RGB, and whatever
// else is written as CMYK, so the caller must have refused other counts. Components are clamped,
// so 255 0 0 becomes "1 0 0 rg".
std::string colourOperator(const std::vector<double>& c)
{
    std::string out;
    for (double v : c)
        out += FormatContentNumber(std::clamp(v, 0.0, 1.0)) + " ";
    return out + (c.size() == 1 ? "g" : c.size() == 3 ? "rg" : "k");
}

// One search by name through a tree of fields. The visited set holds the nodes already tried, so a
// Kids list that leads back to an ancestor cannot loop; because of it, a Search object serves a
// single lookup.
struct Search {
    PdfObjectTable& table;
    std::unordered_set<const PdfObject*> visited;

    std::string nameOf(PdfObject* node) { return FieldValueText(FormEntry(table, node, "T")); }

    // The elements of a list of fields, tried in order against the name.
    PdfObject* inList(PdfObject* list, std::string_view name, int depth)
    {
        if (!list || list->Kind() != KindArray || depth > kMaxFieldDepth)
            return nullptr;
        // Without a dot, substr gets npos and the first part is the whole name.
        const std::size_t dot = name.find('.');
        const std::string_view first = name.substr(0, dot);
        for (int i = 0; i < list->ChildCount(); ++i) {
            PdfObject* node = FormObject(table, list->ChildAt(i));
            // A failed insert means the node was tried before in this search.
            if (!node || node->Kind() != KindDictionary || !visited.insert(node).second)
                continue;
            const std::string t = nameOf(node);
            // The whole name is compared before it is split, so a field whose own T contains a dot
            // can match too.
            if (t == name)
                return node;
            PdfObject* found = nullptr;
            // A matching first part is used up on the way down: for "address.city", the node
            // "address" is searched for "city".
            if (dot != std::string_view::npos && t == first)
                found = below(node, name.substr(dot + 1), depth + 1);
            // The unshortened name is tried below as well, which reaches fields under nodes that
            // have no name or one that is not part of the path.
            if (!found)
                found = below(node, name, depth + 1);
            if (found)
                return found;
        }
        return nullptr;
    }

    // The interactive form dictionary lists its fields under Fields and a field lists its children
    // under Kids, so one function walks both. Kids is read only when there is no Fields entry.
    PdfObject* below(PdfObject* node, std::string_view name, int depth)
    {
        PdfObject* list = FormEntry(table, node, "Fields");
        if (!list)
            list = FormEntry(table, node, "Kids");
        return inList(list, name, depth);
    }
};

} // namespace

// Tests the node itself, then searches below it. The node is marked as visited first, so that a
// descendant referring back to it does not start the walk again.
PdfObject* CommandWorkspace::FindFieldByName(PdfObject* node, std::string_view name)
{
    node = FormObject(objectTable, node);
    if (!node)
        return nullptr;
    Search search{objectTable, {}};
    search.visited.insert(node);
    if (search.nameOf(node) == name)
        return node;
    return search.below(node, name, 0);
}

// Searches the page's annotations in their order, and the children below them; the first match
// wins. Widgets without a T of their own do not match a name here, which is why FillField also
// searches the form's field tree.
PdfObject* CommandWorkspace::FindWidgetOnPage(int pageObject, std::string_view name)
{
    PdfObject* page = FormObject(objectTable, pageObject);
    Search search{objectTable, {}};
    return search.inList(FormEntry(objectTable, page, "Annots"), name, 0);
}

// Appends the name and object number of each font the referenced stream uses. The list is not
// cleared first. The result is 1 as soon as there is a font dictionary, even if no pair was added,
// so callers that need a font must look at the list.
int CommandWorkspace::FindFontResource(PdfObject* reference, std::vector<std::pair<std::string, int>>& pairs)
{
    PdfObject* stream = reference && reference->Kind() == KindReference ? FormObject(objectTable, reference) : nullptr;
    PdfObject* fonts = FormEntry(objectTable, FormEntry(objectTable, stream, "Resources"), "Font");
    if (!fonts || fonts->Kind() != KindDictionary)
        return 0;
    for (int i = 0; i < fonts->ChildCount(); ++i) {
        PdfObject* font = fonts->ChildAt(i);
        // A font written directly in the dictionary has no object number to refer to, so it is
        // left out.
        if (font && font->Kind() == KindReference && font->ObjectNumber() > 0)
            pairs.emplace_back(font->GetKey(), font->ObjectNumber());
    }
    return 1;
}

// Lays out the value as text operators for one widget, from the field's XML children alone, so the
// caller puts the widget's box into the rect child first. An empty result means refusal, with the
// reason in problem; success is never empty, because the BT and ET lines are written even for an
// empty value. The font is named /F0 as a placeholder that FillField replaces.
std::string CommandWorkspace::BuildFieldTextAppearance(XmlElement* field, std::string* problem, bool password)
{
    auto fail = [&](std::string why) {
        if (problem)
            *problem = std::move(why);
        return std::string();
    };
    // A missing or empty child takes the fallback; text that is no number leaves out empty and
    // returns false, so the caller can name the bad value.
    auto number = [&](std::string_view name, double fallback, std::optional<double>& out) {
        const std::string text = field->GetChildText(name);
        out = text.empty() ? std::optional<double>(fallback) : ParseFormNumber(text, kNumberLimit);
        return out.has_value();
    };
    std::optional<double> width, size, leading;
    XmlElement* bs = field->FindChild("bs");
    const std::string widthText = bs ? bs->GetChildText("w") : std::string();
    width = widthText.empty() ? std::optional<double>(0) : ParseFormNumber(widthText, kNumberLimit);
    if (!width || *width < 0)
        return fail("its border width " + widthText + " is not a width");
    // The width is taken as screen pixels and turned into points, at 96 dpi when no resolution is
    // set: 2 pixels at 96 dpi are 1.5 points.
    const double b = *width * 72 / (screenDpiY > 0 ? screenDpiY : 96);

    const std::string rectText = field->GetChildText("rect");
    const std::optional<std::vector<double>> rect = ParseFormNumbers(rectText, kNumberLimit);
    if (!rect || rect->size() != 4)
        return fail("its rect " + rectText + " is not four numbers");
    // Only the box width is taken from these two, so swapped corners do no harm. With a 1.5 point
    // border, 100 to 300 gives a left edge of 100.75 and a width of 199.25.
    double x1 = (*rect)[0], x2 = (*rect)[2];
    if (x1 > x2)
        std::swap(x1, x2);
    x1 += b / 2;

    if (!number("fontsize", 8, size) || *size < 0)
        return fail("its font size " + field->GetChildText("fontsize") + " is not a size");
    // A size of 0 (automatic in the document) is drawn at the default size.
    const double fs = *size > 0 ? *size : 8;
    if (!number("fontheight", fs, leading))
        return fail("its font height " + field->GetChildText("fontheight") + " is not a number");

    const std::string colourText = field->GetChildText("fontcolor");
    std::optional<std::vector<double>> colour =
        colourText.empty() ? std::optional<std::vector<double>>(std::vector<double>{0, 0, 0})
                           : ParseFormNumbers(colourText, kNumberLimit);
    // The count is checked here because colourOperator chooses its operator by it. A missing
    // colour has become black above.
    if (!colour || (colour->size() != 1 && colour->size() != 3 && colour->size() != 4))
        return fail("its font colour " + colourText + " is not a colour");

    // A missing, malformed or fractional alignment falls back to 0, left; it does not refuse the
    // field. 1 centres and 2 aligns right.
    const std::optional<double> alignmentNumber = ParseFormNumber(field->GetChildText("alignment"), 2);
    const int a = alignmentNumber && (*alignmentNumber == 1 || *alignmentNumber == 2) ? int(*alignmentNumber) : 0;

    // The font shows the code page only: a character it lacks is drawn as
    // the default character, and a message names it.
    const std::string text = field->GetChildText("value");
    std::u32string lacking;
    // A password shows one asterisk for each character, not for each byte. ShownText is not called
    // then, so lacking stays empty and no message can give away characters of the password.
    const std::string value = password ? std::string(LocalToCharacters(text).size(), '*')
                                       : ShownText(text, false, lacking);
    if (!lacking.empty())
        std::fprintf(MessageOutput(), "The field %s: %s; its value keeps them.\n",
                     LocalToMessageText(field->GetChildText("name")).c_str(), UndrawnCharactersText(lacking).c_str());
    std::string face = field->GetChildText("pdffontname");
    if (face.empty())
        face = field->GetChildText("fontname");
    const double k = measureText ? measureText(value, face, fs) : MeasureTextWidth(value, face, fs);
    const double w = x2 - x1;
    // Left keeps clear of the border; right leaves one font size free at the edge. With b 1.5, w
    // 199.25, k 40 and fs 10, tx is 6.5 for left, 79.625 for centre and 149.25 for right.
    const double tx = a == 0 ? 3 * b + 2 : a == 1 ? (w - k) / 2 : w - k - fs;
    // Baseline of a single line, measured from the bottom of the box: 4 * 1.5 + 2.5 = 8.5 for the
    // same numbers.
    double ty = 4 * b + fs * 0.25;
    std::string expanded;
    for (char c : value) {
        if (c == '\t')
            expanded += kTabBlanks;
        else
            expanded += c;
    }
    // With several lines in a box 60 high, a border of 1.5 and a size of 10, the first baseline is
    // 60 - 3 - 10 = 47. An empty value gives no lines and so a blank appearance.
    const std::vector<std::string> lines = valueLines(expanded);
    // Lines after the first go down from it: several begin at the top of the
    // box, so that they stay inside it.
    if (lines.size() > 1)
        ty = std::max(ty, std::fabs((*rect)[3] - (*rect)[1]) - 2 * b - fs);

    std::string ops = "\n" + colourOperator(*colour) + "\nBT\n";
    // The position is relative to the lower left corner of the box, which FillField writes as 0 0
    // in BBox.
    ops += " " + FormatFixed(tx) + " " + FormatFixed(ty) + " Td\n";
    ops += "/F0 " + FormatContentNumber(fs) + " Tf\n";
    ops += FormatContentNumber(*leading) + " TL\n";
    bool firstLine = true;
    for (const std::string& line : lines) {
        // Tj draws at the current position; the ' operator first moves down by the TL distance, so
        // later lines need no position of their own. The escaping keeps brackets in the value from
        // ending the string early.
        ops += "(" + EscapeLiteralString(line) + (firstLine ? ")Tj\n" : ")'\n");
        firstLine = false;
    }
    ops += "ET\n";
    return ops;
}

// Writes one field element into the document; returns 1 when done and 0 when the element has no
// value or was skipped with a message. All appearances are built before the first change to the
// document, so a refused field stays as it was. Values come next, then the appearance streams or
// states, and the default value last.
int CommandWorkspace::FillField(int pageObject, int pageNumber, XmlElement* field)
{
    PdfObjectTable& table = objectTable;
    XmlElement* valueElement = field ? field->FindChild("value") : nullptr;
    if (!valueElement)
        return 0;
    const std::string name = field->GetChildText("name");
    const std::string type = field->GetChildText("type");
    auto skip = [&](const std::string& why) {
        std::fprintf(MessageOutput(), "Page %d of the form file: the field %s was skipped: %s.\n", pageNumber,
                     LocalToMessageText(name).c_str(), why.c_str());
        return 0;
    };
    if (!IsFormKind(type))
        return skip("its type " + type + " is not a field type");
    PdfObject* d = FindWidgetOnPage(pageObject, name);
    // The page comes first, so among fields of the same name the one on the element's page is
    // taken. The form's field tree is the fallback, for instance for a parent field that is not
    // itself an annotation.
    if (!d) {
        PdfObject* catalog = FormObject(table, table.rootNumber);
        PdfObject* acroForm = FindEntry(catalog, "AcroForm");
        if (acroForm && (acroForm->Kind() != KindReference || acroForm->ObjectNumber() >= 1))
            d = FindFieldByName(acroForm, name);
    }
    if (!d)
        return skip("the document has no field of that name");

    // The widgets whose appearance a text value gets: the field itself, or
    // the widgets among its kids.
    std::vector<PdfObject*> widgets;
    // Kept at the same index as its widget in widgets. The rect is copied because the XML
    // element's rect text is overwritten for the next widget, while BBox is made from it later.
    struct Appearance {
        std::string ops;
        std::string rect;
    };
    std::vector<Appearance> appearances;
    const bool text = type == form_kind::Text;
    // A text field whose value the file leaves as it is keeps its
    // appearance (its background and border with it).
    bool unchanged = true;
    for (const auto& child : valueElement->children)
        unchanged = unchanged && child->kind != XmlElement::KindElement;
    // Child elements mean a list of values, which counts as changed. When the text is the same,
    // widgets stays empty and the appearance loop further down has nothing to do.
    unchanged = unchanged && valueElement->text == GetOwnFieldValue(d);
    if (text && !unchanged) {
        const bool password = FlagBitSet(GetInheritedFieldFlags(d), 14);
        if (FindEntry(d, "Rect")) {
            widgets.push_back(d);
        } else if (PdfObject* kids = FormEntry(table, d, "Kids"); kids && kids->Kind() == KindArray) {
            // A kid that has its own T is a separate field and not a widget of this one, so it
            // keeps its appearance.
            for (int i = 0; i < kids->ChildCount(); ++i)
                if (PdfObject* kid = FormObject(table, kids->ChildAt(i)); kid && FindEntry(kid, "Rect") && !FindEntry(kid, "T"))
                    widgets.push_back(kid);
        }
        // The file's rect is that of the widget on the element's page, in the
        // page as displayed: its box in page space.  The field's other
        // widgets, and every widget when the file gives no rect, keep the
        // box of their own rectangles.
        XmlElement* rect = field->FindChild("rect");
        const std::string fileRect = rect ? PageSpaceRectText(pageNumber, rect->text) : std::string();
        // BuildFieldTextAppearance reads the box from the XML, so a rect child must exist; its
        // text is set for each widget in the loop.
        if (!rect)
            rect = field->AddChild("rect", "");
        PdfObject* annots = FormEntry(table, FormObject(table, pageObject), "Annots");
        auto onPage = [&](const PdfObject* widget) {
            for (int i = 0; annots && annots->Kind() == KindArray && i < annots->ChildCount(); ++i)
                if (FormObject(table, annots->ChildAt(i)) == widget)
                    return true;
            return false;
        };
        // With several widgets, the file's rect can be matched to one only if exactly one of them
        // is on this page. If two are, both use their own rectangles.
        const long long here = std::count_if(widgets.begin(), widgets.end(), onPage);
        for (PdfObject* widget : widgets) {
            rect->text = widgets.size() == 1 || (here == 1 && onPage(widget)) ? fileRect : std::string();
            if (rect->text.empty()) {
                PdfObject* r = FormEntry(table, widget, "Rect");
                // An array with fewer than four elements gives a shorter text, which the
                // appearance builder then refuses as not four numbers.
                for (int i = 0; r && r->Kind() == KindArray && i < r->ChildCount() && i < 4; ++i) {
                    PdfObject* c = FormObject(table, r->ChildAt(i));
                    rect->text += (i ? "," : "") + FormatFixed(c ? c->GetReal() : 0);
                }
            }
            std::string problem;
            std::string ops = BuildFieldTextAppearance(field, &problem, password);
            // This return comes before anything is written, so one widget that cannot be drawn
            // leaves the whole field unchanged.
            if (ops.empty())
                return skip(problem);
            appearances.push_back({std::move(ops), rect->text});
        }
    }

    const bool state = IsStateKind(type);
    // The list branch below uses this entry without a null test, so it has to exist by then.
    if (!FindEntry(d, "I"))
        d->AddChild("I", "", KindArray);
    // A state is a name: a button without a value gets none added.
    if (!FindEntry(d, "V") && !state)
        d->AddChild("V", "", KindString);

    std::string s;
    bool multiple = false;
    for (const auto& child : valueElement->children)
        multiple = multiple || child->kind == XmlElement::KindElement;
    if (multiple) {
        PdfObject* values = d->AddChild("V", "", KindArray);
        // Without an earlier V, as with a button, FindEntry returns the array just added; the
        // comparison keeps it from being removed.
        if (PdfObject* old = FindEntry(d, "V"); old && old != values)
            d->RemoveChild(old);
        PdfObject* indices = FindEntry(d, "I");
        if (indices->Kind() != KindArray) {
            d->RemoveChild(indices);
            indices = d->AddChild("I", "", KindArray);
        }
        while (indices->ChildCount() > 0)
            indices->RemoveAt(0);
        XmlElement* options = field->FindChild("options");
        for (const auto& child : valueElement->children) {
            if (child->kind != XmlElement::KindElement)
                continue;
            const int index = FindOptionIndex(options, child->text);
            if (index >= 0)
                indices->AddInteger({}, index);
            const PdfValue pv = valueFor(child->text, false);
            values->AddChild({}, pv.bytes, pv.kind);
        }
    } else {
        // s is set only for a single value. After a list it stays empty, and the default value at
        // the end is then not touched.
        s = valueElement->text;
        if (!s.empty()) {
            const PdfValue pv = valueFor(s, state);
            setEntry(d, "V", pv.bytes, pv.kind);
        }
    }

    if (text) {
        for (std::size_t i = 0; i < widgets.size(); ++i) {
            PdfObject* widget = widgets[i];
            std::string& ops = appearances[i].ops;
            PdfObject* ap = FormEntry(table, widget, "AP");
            if (!ap || ap->Kind() != KindDictionary) {
                if (PdfObject* old = FindEntry(widget, "AP"))
                    widget->RemoveChild(old);
                ap = widget->AddChild("AP", "", KindDictionary);
            }
            std::vector<std::pair<std::string, int>> fonts;
            // The fonts must be collected before the appearance dictionary is emptied, since the
            // old normal appearance is the way to them.
            if (PdfObject* normal = FindEntry(ap, "N"); normal && normal->Kind() == KindReference)
                FindFontResource(normal, fonts);
            // Everything goes, the down and rollover appearances included, because they would
            // still draw the old text.
            while (ap->ChildCount() > 0)
                ap->RemoveAt(0);
            const int number = table.NewObject();
            AddReference(ap, "N", number);
            PdfObject* stream = table.GetObject(number);
            // Length is a placeholder until the content is complete; it is set to the byte count
            // just before the data is stored.
            PdfObject* length = stream->AddInteger("Length", 0);
            const std::optional<std::vector<double>> rect = ParseFormNumbers(appearances[i].rect, kNumberLimit);
            if (rect && rect->size() == 4) {
                PdfObject* box = stream->AddChild("BBox", "", KindArray);
                // The box starts at 0 0 and has the size of the rect, which matches the text
                // positions: 100,200,300,260 gives 0 0 200 60.
                for (double c : {0.0, 0.0, std::fabs((*rect)[2] - (*rect)[0]), std::fabs((*rect)[3] - (*rect)[1])})
                    box->AddReal({}, c);
            }
            PdfObject* resources = stream->AddChild("Resources", "", KindDictionary);
            PdfObject* procSet = resources->AddChild("ProcSet", "", KindArray);
            procSet->AddChild({}, "PDF", KindName);
            procSet->AddChild({}, "Text", KindName);
            std::string key;
            if (fonts.empty()) {
                key = AddFontResource(resources, "Times-Roman");
            } else {
                // The first font of the old appearance draws the new text, and all the collected
                // fonts stay in the resources under their names. Without any, Times-Roman is
                // added.
                key = fonts.front().first;
                AddFontReferences(resources, fonts);
            }
            // The first match is the font operator and not text from the value, because only
            // numbers and operators without a slash come before it.
            if (const std::size_t at = ops.find("/F0"); at != std::string::npos)
                ops.replace(at, 3, "/" + key);
            // The Tx marks enclose the part that viewers replace when they draw the field again,
            // and q and Q keep the colour and font from leaking out.
            const std::string data = "/Tx BMC q\n" + ops + "\nQ EMC\n";
            length->SetValue(FormatInteger(static_cast<long long>(data.size())));
            stream->SetStreamData({}, data.data(), data.size());
        }
    } else if (type == form_kind::CheckGroup || type == form_kind::RadioGroup) {
        PdfObject* kids = FormEntry(table, d, "Kids");
        if (!kids)
            kids = FormEntry(table, d, "Fields");
        for (int i = 0; kids && kids->Kind() == KindArray && i < kids->ChildCount(); ++i) {
            PdfObject* kid = FormObject(table, kids->ChildAt(i));
            if (!kid || kid->Kind() != KindDictionary)
                continue;
            // A kid is switched on only if it has an appearance for the value; the others go to
            // Off. With kids offering A and B, the value B sets the first to Off and the second to
            // B.
            setAppearanceState(kid, !s.empty() && hasAppearanceState(table, kid, s) ? std::string_view(s) : "Off");
        }
    } else if (FindEntry(d, "AS")) {
        // A single button that has an AS takes the value as its state, or Off when the value is
        // empty.
        setAppearanceState(d, s.empty() ? "Off" : std::string_view(s));
    }

    // An empty value leaves the default value as it is.
    if (!s.empty()) {
        const PdfValue pv = valueFor(s, state);
        setEntry(d, "DV", pv.bytes, pv.kind);
    }
    return 1;
}

// Converts a rect from the displayed page to page space, undoing the page's rotation for both
// corners.
std::string CommandWorkspace::PageSpaceRectText(int pageNumber, const std::string& text) const
{
    const std::optional<std::vector<double>> rect = ParseFormNumbers(text, kNumberLimit);
    if (!rect || rect->size() != 4)
        return text;   // left for the appearance to refuse
    const float angle = float(-AnnotPageRotation(pageNumber));
    float x1 = float((*rect)[0]), y1 = float((*rect)[1]), x2 = float((*rect)[2]), y2 = float((*rect)[3]);
    XmlToPdfPoint(pageNumber, &x1, &y1, angle);
    XmlToPdfPoint(pageNumber, &x2, &y2, angle);
    // Rotation and the turned vertical axis can swap the corners, so they are sorted again:
    // converted corners 10,90 and 50,20 give left 10, bottom 20, right 50, top 90.
    return FormatFixed(std::min(x1, x2)) + "," + FormatFixed(std::min(y1, y2)) + "," + FormatFixed(std::max(x1, x2)) +
           "," + FormatFixed(std::max(y1, y2));
}

// Returns -1 when the form file cannot be loaded, before any field is touched, and 0 otherwise,
// even if pages or fields were skipped; those show up only as messages.
int CommandWorkspace::WriteForm(const PdfPageList& pages, const std::string& path)
{
    // The rects of the form file are given in the pages as displayed.
    BuildGeometry(pages);
    XmlDocument doc;
    std::string problem;
    if (!LoadXmlForImport(path, XmlFileKind::Form, doc, problem)) {
        std::fprintf(MessageOutput(), "cannot read the form file %s: %s; no field was changed.\n", path.c_str(),
                     problem.c_str());
        return -1;
    }
    for (const auto& page : doc.root->children) {
        if (page->kind != XmlElement::KindElement)
            continue;
        const long long n = page->GetAttributeInteger("number");
        // Page numbers in the file start at 1. The range is tested on the wide integer before it
        // is narrowed or used as an index, and an empty page slot gives 0, which is reported like
        // a missing page.
        const int object = n >= 1 && n <= static_cast<long long>(pages.pages.size()) && pages.pages[std::size_t(n - 1)]
                               ? pages.pages[std::size_t(n - 1)]->objectNumber
                               : 0;
        if (object <= 0) {
            std::fprintf(MessageOutput(), "The form file names page %lld, which the document does not have; its fields were skipped.\n", n);
            continue;
        }
        // The result of FillField is not used, so a skipped field does not stop the rest. Fields
        // are written in file order: if two elements name the same field, the later non-empty
        // value stays.
        for (const auto& field : page->children)
            if (field->kind == XmlElement::KindElement)
                FillField(object, int(n), field.get());
    }
    return 0;
}
