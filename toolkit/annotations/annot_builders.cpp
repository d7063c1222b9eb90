// Importers of the drawn annotation kinds (Circle, Line, Ink, Square,
// FreeText) and of hand-made stamps, with their style entries, the text
// style of a FreeText and its font in the form resources.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "toolkit/annotations/annot_import.h"
#include "toolkit/annotations/annot_values.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/commands/font_resources.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/text_convert.h"

namespace {

XmlElement* firstStream(XmlElement* element)
{
    return element ? element->FindChild("stream") : nullptr;
}

// An element without a stream reads as an empty attribute, so callers need to test only for empty
// text.
std::string streamAttribute(XmlElement* element, std::string_view name)
{
    XmlElement* stream = firstStream(element);
    return stream ? stream->GetAttribute(name) : std::string();
}

// Sets the numbers of an array entry of a dictionary, "%f" each.
void setArrayNumbers(PdfObject* array, std::initializer_list<std::pair<int, double>> values)
{
    if (!array)
        return;
    for (const auto& [position, value] : values)
        array->SetValueAt(position, FormatFixed(value));
}

// Length is taken from the same string as the data, so the two cannot disagree.
void attachContent(PdfObject* form, const std::string& content)
{
    form->SetStreamData({}, content.data(), content.size());
    form->InsertInteger(1, "Length", static_cast<long long>(content.size()));
}

// Each component falls back on its own: the text "0.5" with the defaults 1, 1, 0 gives the array
// 0.5 1 0.
PdfObject* addRealArray(PdfObject* dictionary, std::string_view key, std::string_view text, const double defaults[3])
{
    const std::vector<double> values = ReadNumberList(text, 3);
    PdfObject* array = dictionary->AddChild(key, "", KindArray);
    for (std::size_t i = 0; i < 3; ++i)
        array->AddReal("", i < values.size() ? values[i] : defaults[i]);
    return array;
}

// The cast to unsigned char is needed because std::tolower is undefined for the negative values a
// plain char can hold.
std::string lowerCased(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// Makes the annotation dictionary and its appearance form, links them by object number and appends
// the annotation, then its popup, to the page's array. Only a null element returns 0; an import
// given up because an object, the page or the array is missing returns 1, as a finished one does.
int CommandWorkspace::ImportDrawnAnnot(PdfObject* page, PdfObject* array, XmlElement* element)
{
    if (!element)
        return 0;
    PdfObject* d = SetAnnotDictCommon(element);
    PdfObject* ap = AddAppearanceForm(element);
    if (!d || !ap || !page || !array)
        return 1;
    const std::string type = element->GetChildText("type");
    PdfObject* popup = nullptr;
    // A FreeText has no popup. Its style must be set before the content is built, because
    // SetFreeTextStyle enters the font as F0 in the form's Resources, where the GBK test below
    // looks it up.
    if (type != "FreeText")
        popup = AddPopupAnnot(element);
    else
        SetFreeTextStyle(d, ap, element);
    const int rotation = AnnotPageRotation(AnnotPageNumber(element));
    if (rotation != 0)
        d->AddInteger("Rotate", rotation);
    const std::array<float, 4> r = ConvertedAnnotRect(*this, element);
    setArrayNumbers(ap->Find("BBox"), {{0, r[0]}, {1, r[1]}, {2, r[2]}, {3, r[3]}});
    // The content is drawn in page space: the form maps its box onto the
    // rect unturned, whatever the page rotation.
    if (PdfObject* matrix = ap->Find("Matrix")) {
        // The result is 1 0 0 1 -x -y. A rect that starts at 100 200 gets the offsets -100 and
        // -200, which bring that corner of the box to the origin.
        for (int i = 0; i < 4; ++i)
            matrix->SetValueAt(i, i == 0 || i == 3 ? "1.0" : "0.0");
        setArrayNumbers(matrix, {{4, -r[0]}, {5, -r[1]}});
    }
    // A Chinese face's font shows GBK bytes, not those of the local text.
    const bool gbk = type == "FreeText" && IsGbkFont(objectTable, ResourceFontNumber(objectTable, FindEntry(ap, "Resources"), "F0"));
    attachContent(ap, BuildAnnotAppearance(element, "GS0", gbk));
    // This reference has to be in place before SetShapeStyleKeys runs, since that method reaches
    // the form through N.
    AddReference(FindEntry(d, "AP"), "N", ap->ObjectNumber());
    array->SetKind(KindArray);
    AddReference(array, "", d->ObjectNumber());
    AddReference(d, "P", page->ObjectNumber());
    if (popup) {
        AddReference(array, "", popup->ObjectNumber());
        AddReference(d, "Popup", popup->ObjectNumber());
        AddReference(popup, "Parent", d->ObjectNumber());
    }
    SetShapeStyleKeys(d, element);
    return 1;
}

// The appearance comes from one of three places: the stream's text in a new form, the viewer (a
// name but no text, so no AP at all), or the form of a removed stamp (neither name nor text).
int CommandWorkspace::ImportCustomStamp(PdfObject* page, PdfObject* array, XmlElement* element)
{
    if (!element)
        return 0;
    PdfObject* d = SetAnnotDictCommon(element);
    PdfObject* popup = AddPopupAnnot(element);
    const XmlElement* stream = firstStream(element);
    const std::string content = stream ? stream->text : std::string();
    // A named stamp that comes without a drawing gets no appearance of its
    // own: viewers draw a named stamp themselves, and an empty form would
    // hide it.
    const std::string stampName = element->GetChildText("icon");
    const bool viewerDrawn = content.empty() && !stampName.empty();
    // An unnamed stamp whose drawing could not travel and that stands for
    // one this run removed from the page keeps that one's appearance.
    PdfObject* removed = nullptr;
    // Holds the object number of the form to reuse. With 0 a stamp that has neither name nor
    // drawing still gets a new form, with empty content.
    const int kept = content.empty() && !viewerDrawn ? RemovedStampAppearance(page, element, &removed) : 0;
    PdfObject* ap = viewerDrawn || kept ? nullptr : AddAppearanceForm(element);
    if (!d || (!ap && !viewerDrawn && !kept) || !page || !array)
        return 1;
    d->SetValueOf("Subtype", "Stamp");
    if (!stampName.empty())
        d->AddChild("Name", EscapeName(stampName), KindName);
    if (ap) {
        // The rect as the content's own coordinates: neither converted nor ordered.
        const std::array<float, 4> r = ReadRectText(element->GetChildText("rect"));
        setArrayNumbers(ap->Find("BBox"), {{0, r[0]}, {1, r[1]}, {2, r[2]}, {3, r[3]}});
        // Only the offsets are replaced; the first four numbers stay as AddAppearanceForm made
        // them, unlike in ImportDrawnAnnot, which resets them to an unturned matrix.
        setArrayNumbers(ap->Find("Matrix"), {{4, -r[0]}, {5, -r[1]}});
        attachContent(ap, content);
    }
    // The appearance kept is drawn for the turn its stamp had.
    const int rotation = kept ? int(IntegerValue(removed->GetValueOf("Rotate"), -3600, 3600, 0))
                              : AnnotPageRotation(AnnotPageNumber(element));
    if (rotation != 0)
        d->AddInteger("Rotate", rotation);
    if (popup)
        AddReference(d, "Popup", popup->ObjectNumber());
    AddReference(d, "P", page->ObjectNumber());
    if (popup)
        AddReference(popup, "Parent", d->ObjectNumber());
    // N points at the new form or the kept one. For a stamp the viewer draws, AP goes away
    // entirely, which leaves SetShapeStyleKeys no N to follow.
    if (ap || kept)
        AddReference(FindEntry(d, "AP"), "N", ap ? ap->ObjectNumber() : kept);
    else
        d->RemoveKey("AP");
    array->SetKind(KindArray);
    AddReference(array, "", d->ObjectNumber());
    if (popup)
        AddReference(array, "", popup->ObjectNumber());
    // The style goes into a form of this run's own, never into the file's.
    if (!kept)
        SetShapeStyleKeys(d, element);
    return 1;
}

// Finds the form through the N reference of the annotation, so AP must be filled in first; without
// N nothing is written and 0 is returned. The opacity goes into the form's Resources, while
// border, fill and geometry go into the annotation dictionary itself.
int CommandWorkspace::SetShapeStyleKeys(PdfObject* d, XmlElement* element)
{
    PdfObject* n = d ? d->Find("N") : nullptr;
    if (!n || !element)
        return 0;
    PdfObject* ap = objectTable.GetObject(n->ObjectNumber());
    const std::string type = element->GetChildText("type");
    // Without a usable number the annotation is fully opaque.
    std::string opacity = NumberText(element->GetChildText("ca"), 0, 1);
    if (opacity.empty())
        opacity = "1";
    if (PdfObject* resources = ap ? FindEntry(ap, "Resources") : nullptr) {
        // GS0 is the graphics state for the form's content. Fills take ca and strokes take CA, so
        // both get the one opacity of the element.
        PdfObject* state = resources->AddChild("ExtGState", "", KindDictionary)->AddChild("GS0", "", KindDictionary);
        state->AddChild("ca", opacity, KindReal);
        state->AddChild("CA", opacity, KindReal);
        state->AddChild("AIS", "false", KindBoolean);
        state->AddChild("Type", "ExtGState", KindName);
    }
    const std::string fillColor = streamAttribute(element, "fillcolor");
    const std::string lineWidth = NumberText(streamAttribute(element, "linew"), 0, 1000);
    const std::string lines = streamAttribute(element, "lines");
    const std::string fill = streamAttribute(element, "fill");
    // A hand-made stamp that the file gives no line style keeps the border
    // it had: none.
    XmlElement* stream = firstStream(element);
    // This return stands after the ExtGState step, so such a stamp still gets its opacity and
    // misses only the border, fill and geometry keys.
    if (type == "Custom" && (!stream || (stream->GetAttribute("linew").empty() && lines.empty())))
        return 1;
    PdfObject* bs = d->AddChild("BS", "", KindDictionary);
    bs->AddChild("W", lineWidth.empty() ? "0.0" : lineWidth, KindReal);
    if (!lines.empty()) {
        AddDashEntry(bs, int(IntegerValue(lines, -1, 7, 0)));
        bs->AddChild("S", "D", KindName);
    }
    if (fill == "1") {
        // A fill whose colour is missing comes out yellow, 1 1 0; a partly given colour keeps the
        // components it has.
        const double defaults[3] = {1, 1, 0};
        // A FreeText keeps one C: its background colour.
        if (type == "FreeText")
            while (d->RemoveKey("C")) {
            }
        // For the other kinds C stays as it was and the fill goes into IC, the interior colour.
        addRealArray(d, type == "FreeText" ? "C" : "IC", fillColor, defaults);
    }
    if (type == "Line") {
        SetLineAnnotKeys(d, element);
    } else if (type == "Ink") {
        SetInkListKey(d, element);
    } else if (type == "Circle" || type == "Square") {
        // Half the line width is the inset on each of the four sides: a width of 3 gives 1.5 four
        // times, while a width of 1 gives 0.5, which is below 1 and writes no RD.
        const double half = LeadingReal(lineWidth) * 0.5;
        if (half >= 1) {
            PdfObject* rd = d->AddChild("RD", "", KindArray);
            for (int i = 0; i < 4; ++i)
                rd->AddReal("", half);
        }
    }
    return 1;
}

// The text of the first stream holds the two end points as x1 y1 x2 y2. Empty text returns 0 and
// leaves the dictionary without L and LE.
int CommandWorkspace::SetLineAnnotKeys(PdfObject* d, XmlElement* element)
{
    XmlElement* stream = firstStream(element);
    const std::string text = stream ? stream->text : std::string();
    if (text.empty())
        return 0;
    const int page = AnnotPageNumber(element);
    // The conversion takes the page's turn with its sign reversed: a page rotation of 90 is passed
    // as -90. SetInkListKey does the same.
    const float angle = float(-AnnotPageRotation(page));
    // ReadRectText serves here as a reader of four numbers. It does not order them, so the start
    // point stays first and the line endings below match their ends.
    std::array<float, 4> p = ReadRectText(text);
    XmlToPdfPoint(page, &p[0], &p[1], angle);
    XmlToPdfPoint(page, &p[2], &p[3], angle);
    PdfObject* l = d->AddChild("L", "", KindArray);
    for (float v : p)
        l->AddReal("", v);
    const std::string lb = TrimWhitespace(stream->GetAttribute("lb"));
    const std::string le = TrimWhitespace(stream->GetAttribute("le"));
    // LE is a pair, so one given ending is enough to write both: with lb set and le empty the
    // second name is None.
    if (!lb.empty() || !le.empty()) {
        PdfObject* endings = d->AddChild("LE", "", KindArray);
        endings->AddChild("", lb.empty() ? "None" : EscapeName(lb), KindName);
        endings->AddChild("", le.empty() ? "None" : EscapeName(le), KindName);
    }
    return 1;
}

// Each direct child element named stream becomes one stroke, in document order; the other kinds
// read only the first stream.
int CommandWorkspace::SetInkListKey(PdfObject* d, XmlElement* element)
{
    PdfObject* inkList = d->AddChild("InkList", "", KindArray);
    const int page = AnnotPageNumber(element);
    const float angle = float(-AnnotPageRotation(page));
    for (auto& child : element->children) {
        if (child->kind != XmlElement::KindElement || child->name != "stream")
            continue;
        PdfObject* stroke = inkList->AddChild("", "", KindArray);
        const std::vector<double> numbers = ReadNumberList(child->text, std::size_t(-1));
        std::string points;
        // Numbers are taken in pairs, and the condition i + 1 < size drops an unpaired last one:
        // five numbers give two points.
        for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) {
            // The clamp is done in double, before the narrowing, so a huge number in the text
            // cannot leave the range of float.
            float x = float(std::clamp(numbers[i], -kMaxCoordinate, kMaxCoordinate));
            float y = float(std::clamp(numbers[i + 1], -kMaxCoordinate, kMaxCoordinate));
            XmlToPdfPoint(page, &x, &y, angle);
            points += FormatFixed(x, 4) + " " + FormatFixed(y, 4) + " ";
        }
        // The whole coordinate list goes in as the text of a single child, so the stroke's child
        // count does not tell how many numbers it has.
        stroke->AddChild("", points, KindInteger);
    }
    return 1;
}

// Picks the content builder by type. An unlisted type or a null element gives empty content, and
// gbkText matters only to FreeText.
std::string CommandWorkspace::BuildAnnotAppearance(XmlElement* element, std::string_view, bool gbkText)
{
    const std::string type = element ? element->GetChildText("type") : std::string();
    if (type == "Circle")
        return BuildCircleAppearance(element);
    if (type == "Line")
        return BuildLineAppearance(element);
    if (type == "Ink")
        return BuildInkAppearance(element);
    if (type == "Square")
        return BuildSquareAppearance(element);
    if (type == "FreeText")
        return BuildFreeTextAppearance(element, gbkText);
    return {};
}

// Settles the font first, because its resource key goes into DA, then writes DA, DS and C. The
// same font object has two names: F0 in the appearance's own Resources, and its key in the form
// resources, which DA uses.
int CommandWorkspace::SetFreeTextStyle(PdfObject* d, PdfObject* ap, XmlElement* element)
{
    std::string font = TrimWhitespace(element->GetChildText("fontname"));
    if (font.empty())
        font = "Times-Roman";
    const std::string style = TrimWhitespace(element->GetChildText("fontstyle"));
    const std::string weight = TrimWhitespace(element->GetChildText("fontweight"));
    int number = 0;
    // A font already listed in the form resources is reused; a new one is made only when the
    // lookup finds none. Either way number receives the object number that F0 refers to.
    std::string resource = FindAcroFormFont(font, &number);
    if (resource.empty())
        resource = EnsureAcroFormFont(font, style, weight, &number);
    if (ap)
        if (PdfObject* resources = FindEntry(ap, "Resources"))
            AddReference(resources->AddChild("Font", "", KindDictionary), "F0", number);

    // This colour serves both stroke and fill in DA, whereas fontcolor, read next, goes only into
    // DS.
    std::string color = ColorText(element->GetChildText("color"));
    if (color.empty())
        color = "0 0 0";
    const std::vector<double> fontColor = ReadNumberList(element->GetChildText("fontcolor"), 3);
    std::string fontSize = NumberText(element->GetChildText("fontsize"), 0.1, 1000);
    if (fontSize.empty())
        fontSize = "12";
    XmlElement* stream = firstStream(element);
    const std::string fillColor = ColorText(stream ? stream->GetAttribute("fillcolor") : std::string());
    // Here fill is a child element of the stream. SetShapeStyleKeys, which runs later, tests an
    // attribute of that name and, if it is 1, replaces the C written below.
    const std::string fillChild = stream ? TrimWhitespace(stream->GetChildText("fill")) : std::string();

    std::string face;
    // A font with a known Windows face is quoted and carries no style words. For others the
    // lower-cased style and weight follow the name, as in "italic bold"; when both are empty, sw
    // is just the joining space, hence the test for more than one character.
    if (!GetWindowsFontFace(font).empty()) {
        face = "'" + font + "'";
    } else {
        const std::string sw = lowerCased(style) + " " + lowerCased(weight);
        face = EscapeName(font) + " " + (sw.size() > 1 ? sw : std::string());
    }
    const std::string da = color + " RG " + color + " rg 0 Tc 0 Tw 100 Tz 0 TL 0 Ts 0 Tr /" + resource + " " +
                           fontSize + " Tf";
    d->AddChild("DA", LiteralText(da), KindString);
    static const char* hex = "0123456789ABCDEF";
    std::string code;
    for (std::size_t i = 0; i < 3; ++i) {
        // A missing component counts as 0. The product is cut, not rounded: 0.5 gives 127.5, then
        // 127, written as 7F, and 1 gives FF.
        const double v = i < fontColor.size() ? std::clamp(fontColor[i], 0.0, 1.0) : 0.0;
        const int byte = int(v * 255);
        code += hex[byte >> 4];
        code += hex[byte & 15];
    }
    const std::string ds = "font:" + face + " " + fontSize + "pt; text-align:left;color:#" + code;
    d->AddChild("DS", LiteralText(ds), KindString);
    // The loop clears each C left from earlier steps, so a FreeText without a fill ends up with
    // none and one with a fill has a single C.
    while (d->RemoveKey("C")) {
    }
    // The colour text is stored whole, as one child of the array.
    if (fillChild == "1" && !fillColor.empty())
        d->AddChild("C", "", KindArray)->AddChild("", fillColor, KindInteger);
    return 1;
}

namespace {

// The dictionary of an entry, following a reference.
PdfObject* entryDictionary(PdfObjectTable& table, PdfObject* dictionary, std::string_view key)
{
    // A null dictionary gives null, so lookups can be nested, as in AcroForm, DR, Font, with a
    // single check at the end.
    PdfObject* entry = dictionary ? FindEntry(dictionary, key) : nullptr;
    if (entry && entry->Kind() == KindReference)
        entry = table.GetObject(entry->ObjectNumber());
    return entry && entry->Kind() == KindDictionary ? entry : nullptr;
}

} // namespace

// Matches on the BaseFont of the font object, not on the resource key, and returns the key under
// which it is listed. With no match the result is empty and *number is left untouched.
std::string CommandWorkspace::FindAcroFormFont(std::string_view font, int* number)
{
    const std::string name = EscapeName(font);
    PdfObject* catalog = objectTable.GetObject(objectTable.rootNumber);
    PdfObject* fonts = entryDictionary(objectTable, entryDictionary(objectTable, entryDictionary(objectTable, catalog, "AcroForm"), "DR"), "Font");
    if (!fonts)
        return {};
    const int count = fonts->ChildCount();
    for (int i = 0; i < count; ++i) {
        PdfObject* entry = fonts->ChildAt(i);
        // A font written directly in the dictionary is skipped: it has no object number to hand
        // back.
        if (!entry || entry->Kind() != KindReference || entry->ObjectNumber() <= 0)
            continue;
        PdfObject* fontObject = objectTable.GetObject(entry->ObjectNumber());
        if (fontObject && fontObject->Kind() == KindDictionary && fontObject->GetValueOf("BaseFont") == name) {
            if (number)
                *number = entry->ObjectNumber();
            return entry->GetKey();
        }
    }
    return {};
}

// Makes whatever is missing on the way from the catalog through AcroForm and DR to Font, then adds
// a new font there and returns its key. It does not look for an equal font, so callers try
// FindAcroFormFont first. Without a catalog it returns an empty key.
std::string CommandWorkspace::EnsureAcroFormFont(std::string_view font, std::string_view style,
                                                 std::string_view weight, int* number)
{
    PdfObject* catalog = objectTable.GetObject(objectTable.rootNumber);
    if (!catalog)
        return {};
    PdfObject* acroForm = entryDictionary(objectTable, catalog, "AcroForm");
    if (!acroForm) {
        // An entry that is present but does not lead to a dictionary is removed first, so that the
        // key is not there twice. DR and Font below are treated the same way.
        while (catalog->RemoveKey("AcroForm")) {
        }
        acroForm = catalog->AddChild("AcroForm", "", KindDictionary);
        // Fields is required in a form dictionary, even one without fields.
        acroForm->AddChild("Fields", "", KindArray);
    }
    PdfObject* dr = entryDictionary(objectTable, acroForm, "DR");
    if (!dr) {
        while (acroForm->RemoveKey("DR")) {
        }
        dr = acroForm->AddChild("DR", "", KindDictionary);
    }
    PdfObject* fonts = entryDictionary(objectTable, dr, "Font");
    if (!fonts) {
        while (dr->RemoveKey("Font")) {
        }
        fonts = dr->AddChild("Font", "", KindDictionary);
    }
    const int fontNumber = NewFontDict(font, style, weight);
    if (number)
        *number = fontNumber;
    // A key already taken by another font gets a suffix.
    const std::string base = EscapeName(font);
    std::string key = base;
    // Tries the plain name, then rising numbers until a key is free: with Arial and Arial_1 taken,
    // the font is entered as Arial_2.
    for (int i = 1; FindEntry(fonts, key); ++i)
        key = base + "_" + FormatInteger(i);
    AddReference(fonts, key, fontNumber);
    return key;
}
