// The addtocontent command: shapes, text and pictures of an XML file drawn
// into the content of their pages.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/image/image.h"
#include "toolkit/annotations/annot_values.h"
#include "toolkit/annotations/line_endings.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/commands/font_resources.h"
#include "toolkit/commands/page_content.h"
#include "toolkit/commands/xml_files.h"
#include "toolkit/core/byte_buffer.h"
#include "toolkit/core/filters.h"
#include "toolkit/core/image_reencode.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/page_list.h"
#include "toolkit/core/pdf_object.h"
#include "toolkit/core/text_convert.h"
#include "toolkit/core/xml_document.h"

namespace {

// No coordinate, width or size of an item may go beyond this: far outside
// any page, and still written in plain fixed notation.
constexpr double kLargestNumber = 1e6;
// The longest font name, escaped as a PDF name.
constexpr std::size_t kLongestFontName = 1023;
// Radians in one degree, for turning the page's rotation into the angle that RotationText takes.
constexpr float kDegree = 0.0174532925f;

// Thrown by the readers below when an item cannot be drawn, and caught in guarded. The reason is
// worded to follow "item is not drawn: " in the message of AddToContent, so it starts in lower
// case and has no full stop.
struct BadItem {
    std::string reason;
};
// A list of numbers that stops short.
struct ShortList : BadItem {};

// Leading blanks, tabs and line breaks are skipped here and the rest is handed to TrimWhitespace.
// A text of nothing but blanks comes back empty, which the callers read as "not given".
std::string trimmed(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '\r' || text[start] == '\n'))
        ++start;
    return TrimWhitespace(text.substr(start));
}

// A number of the item as the C conversion reads it (an empty text is the
// fallback); a value that is not finite or too large makes the item bad.
float numberOf(std::string_view text, const char* what, double fallback = 0)
{
    // The fallback stands in for an empty text only and goes through the same range check. So ""
    // for a font size gives 12, while "2000000" exceeds 1e6 and rejects the item.
    const std::string t = trimmed(text);
    const double v = t.empty() ? fallback : LeadingReal(t);
    if (!std::isfinite(v) || std::fabs(v) > kLargestNumber)
        throw BadItem{std::string("its ") + what + " \"" + t + "\" is out of range"};
    return static_cast<float>(v);
}

// Numbers separated by commas; at least `least` of them must be there.
std::vector<float> numberList(std::string_view text, std::size_t least, const char* what)
{
    std::vector<float> values;
    const std::string t = trimmed(text);
    std::size_t start = 0;
    // The list ends at the first empty piece, not at the end of the text: "10,20,,40" yields 10
    // and 20, which is too short where four are asked for. A trailing comma does no harm: in
    // "1,2," start becomes 4, equal to the size, so the last piece is empty and the loop stops.
    while (!t.empty() && start <= t.size()) {
        const std::size_t comma = t.find(',', start);
        const std::string_view piece =
            std::string_view(t).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (trimmed(piece).empty())
            break;
        values.push_back(numberOf(piece, what));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // A short list has its own type so that DrawInk can pass over one stroke, while a number out
    // of range still rejects the whole item. There is no upper limit: extra numbers are returned
    // and callers use the ones they need.
    if (values.size() < least)
        throw ShortList{{std::string("its ") + what + " \"" + t + "\" holds fewer than " +
                         FormatInteger(static_cast<long long>(least)) + " numbers"}};
    return values;
}

// A width or size as content text: fixed notation without trailing zeros.
std::string plainNumber(double v)
{
    std::string s = FormatFixed(v, 4);
    // Zeros are stripped only down to the decimal point, so whole numbers keep theirs: "100.0000"
    // becomes "100." and then "100", and "12.5000" becomes "12.5". A tiny negative value ends as
    // "-0", which is written as "0".
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

// Unlike plainNumber this keeps trailing zeros; coordinates are written with it.
std::string fixed(double v, int decimals = 6)
{
    return FormatFixed(v, decimals);
}

// A colour of the XML: one (gray), three (RGB) or four (CMYK) numbers from 0
// to 1 separated by blanks.  Whatever follows the numbers is not read.
struct Colour {
    // Holds one, three or four values once colourOf has returned; set and space choose their
    // operator or colour space by this count and treat whatever is neither one nor three as CMYK.
    std::vector<double> parts;
    std::string numbers() const
    {
        std::string s;
        for (double p : parts)
            s += (s.empty() ? "" : " ") + plainNumber(p);
        return s;
    }
    // The colour operator: stroking "G", "RG" or "K", else "g", "rg" or "k".
    std::string set(bool stroke) const
    {
        const char* op = parts.size() == 1 ? "g" : parts.size() == 3 ? "rg" : "k";
        std::string o = op;
        // The stroking operators are the same letters in capitals, so "rg" becomes "RG". The shift
        // works because the three operators hold nothing but small ASCII letters.
        if (stroke)
            for (char& c : o)
                c = static_cast<char>(c - 'a' + 'A');
        return numbers() + " " + o;
    }
    std::string space() const
    {
        return parts.size() == 1 ? "/DeviceGray" : parts.size() == 3 ? "/DeviceRGB" : "/DeviceCMYK";
    }
};

// Reads up to four words and stops at the first that is not made of digits, signs and points. "1 0
// 0 solid" is therefore RGB red, while "0.5 0.5" has two numbers and is rejected. The fallback is
// used only for an empty text, never for one that fails to read; an empty fallback makes the
// colour compulsory.
Colour colourOf(std::string_view text, std::string_view fallback, const char* what)
{
    std::string t = trimmed(text);
    if (t.empty())
        t = fallback;
    Colour c;
    std::size_t i = 0;
    while (c.parts.size() < 4) {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < t.size() && t[i] != ' ' && t[i] != '\t')
            ++i;
        const std::string_view word = std::string_view(t).substr(start, i - start);
        if (word.empty() || word.find_first_not_of("+-.0123456789") != std::string_view::npos)
            break;
        double v = LeadingReal(word);
        if (!std::isfinite(v))
            break;
        // Values outside the range are clamped, not refused: "1.5 -1 0" is taken as 1 0 0.
        c.parts.push_back(v < 0 ? 0 : v > 1 ? 1 : v);
    }
    if (c.parts.size() != 1 && c.parts.size() != 3 && c.parts.size() != 4)
        throw BadItem{std::string("its ") + what + " \"" + t + "\" is not a colour"};
    return c;
}

struct Point {
    float x, y;
};

// The two corners of an XML rectangle in PDF user space, ordered.
struct PdfRect {
    float left, bottom, right, top;
};

// Accepts a null item, as do childText and attributeOf, so a missing element reads like an empty
// one and the checks on the text deal with both.
XmlElement* firstChild(XmlElement* item, std::string_view name)
{
    return item ? item->FindChild(name) : nullptr;
}

std::string childText(XmlElement* item, std::string_view name)
{
    XmlElement* child = firstChild(item, name);
    return child ? TrimWhitespace(child->text) : std::string();
}

std::string attributeOf(XmlElement* element, std::string_view name)
{
    return element ? element->GetAttribute(name) : std::string();
}

// The form's font dictionary (its first Font entry, as the lookup of the
// form font finds it).
PdfObject* formFonts(PdfObjectTable& table)
{
    PdfObject* catalog = table.GetObject(table.rootNumber);
    PdfObject* form = catalog ? table.Resolve(catalog->Find("AcroForm")) : nullptr;
    return form ? table.Resolve(form->Find("Font")) : nullptr;
}

} // namespace

namespace {

// What every routine needs of the page: its object, rotation and the
// conversion of XML points.
struct PageFrame {
    CommandWorkspace& ws;
    int n;
    int rotation = 0;

    Point convert(float x, float y) const
    {
        // XmlToPdfPoint changes its arguments in place; x and y are copies here, so the caller's
        // numbers stay as they were. The rotation is passed negated, and every conversion in the
        // drawing routines goes through this one place to keep the sign the same.
        ws.XmlToPdfPoint(n, &x, &y, static_cast<float>(-rotation));
        return {x, y};
    }
    // The XML rectangle x1,y1,x2,y2 (any two opposite corners) in PDF space.
    PdfRect rect(const std::vector<float>& v) const
    {
        // The list must hold at least four numbers, which callers ensure by asking numberList for
        // four. Corners are ordered after the conversion, since a flip or a turn of the page can
        // swap which of them is lower or further left.
        const Point a = convert(v[0], v[1]);
        const Point b = convert(v[2], v[3]);
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    }
};

// A page without known geometry is treated as unturned.
PageFrame frameOf(CommandWorkspace& ws, int n)
{
    PageFrame f{ws, n};
    if (const CommandWorkspace::PageGeometry* page = ws.FindPage(n))
        f.rotation = page->rotate;
    return f;
}

PdfObject* pageObject(CommandWorkspace& ws, int n)
{
    const PdfPageList* pages = ws.drawPages;
    // Page numbers count from 1 and the list from 0. The list is set only while AddToContent runs,
    // so outside it this gives null, as it does for a number beyond the last page or a page
    // without an object number.
    if (!pages || n < 1 || static_cast<std::size_t>(n) > pages->pages.size())
        return nullptr;
    const int number = pages->pages[static_cast<std::size_t>(n - 1)]->objectNumber;
    return number > 0 ? ws.objectTable.GetObject(number) : nullptr;
}

// The dash line of a style index text.
std::string dashOf(XmlElement* stream)
{
    return DashIndexToArray(static_cast<int>(LeadingInteger(trimmed(attributeOf(stream, "lines")))));
}

// Runs a drawing routine: its text, or "" with the reason in drawProblem.
template <typename Draw>
std::string guarded(CommandWorkspace& ws, Draw draw)
{
    ws.drawProblem.clear();
    try {
        return draw();
    } catch (const BadItem& bad) {
        ws.drawProblem = bad.reason;
        return {};
    }
}

} // namespace

std::string CommandWorkspace::DrawFreeText(XmlElement* item, int n)
{
    // All values of the item are read and checked before the page's resources are touched, so a
    // bad number or colour leaves no font behind. After that the text is built in order: the
    // optional box, then the text object with its matrix, font and leading, then one show operator
    // for each line.
    return guarded(*this, [&]() -> std::string {
        PdfObject* page = pageObject(*this, n);
        if (!page)
            throw BadItem{"the page object is missing"};
        XmlElement* stream = firstChild(item, "stream");
        const std::string rectText = childText(item, "rect");
        if (rectText.empty())
            throw BadItem{"it has no rect"};
        const std::vector<float> corners = numberList(rectText, 4, "rect");
        const Colour colour = colourOf(childText(item, "color"), "1 1 0", "color");
        const std::string fillText = trimmed(attributeOf(stream, "fillcolor"));
        const std::optional<Colour> fill =
            fillText.empty() ? std::nullopt : std::optional<Colour>(colourOf(fillText, "", "fillcolor"));
        const bool filled = attributeOf(stream, "fill") == "1";
        const float w = numberOf(attributeOf(stream, "linew"), "linew");
        const Colour fontColour = colourOf(childText(item, "fontcolor"), "0 0 0", "fontcolor");
        const float fontSize = numberOf(childText(item, "fontsize"), "fontsize", 12);
        // The default origin is worked out from the corners in XML coordinates, so tx and ty,
        // given or not, are in the same system and are converted together later. Either may be
        // given without the other.
        const auto [x, y] = DefaultTextOrigin(corners[0], corners[1], corners[2], corners[3], fontSize);
        const float tx = numberOf(childText(item, "tx"), "tx", x);
        const float ty = numberOf(childText(item, "ty"), "ty", y);
        const std::string heightText = childText(item, "fontheight");
        // Without a fontheight the lines lie one font size apart.
        const float leading = heightText.empty() ? fontSize : numberOf(heightText, "fontheight");
        const std::string fontName = childText(item, "fontname");
        const std::string escapedName = EscapeName(fontName);
        // The limit applies to the escaped name, which can be longer than the plain one because a
        // byte may turn into several characters.
        if (escapedName.size() > kLongestFontName)
            throw BadItem{"its font name is longer than " + FormatInteger(kLongestFontName) + " bytes"};

        const PageFrame frame = frameOf(*this, n);
        const PdfRect r = frame.rect(corners);
        // Everything is read: now the font may join the page.
        PdfObject* resources = PageResources(objectTable, page);
        // The form is asked first. An empty key means it has no such font, and the font is then
        // added to the page by its plain name, Helvetica if none is given.
        std::string fontKey = LookupFormFont(escapedName);
        if (!fontKey.empty()) {
            // The form's font goes into the page's own resources too, under a
            // key that names no other font there.
            PdfObject* entry = FindEntry(formFonts(objectTable), fontKey);
            PdfObject* fonts = ResourceFontDictionary(objectTable, resources);
            if (!entry || entry->Kind() != KindReference || !fonts)
                throw BadItem{"the form font " + fontKey + " cannot be used"};
            // A key is reused only if it already refers to the same object. If F1 is object 12 in
            // the form but object 7 on the page, writing F1 would show the text in the wrong font,
            // so a free key is taken and pointed at object 12. If the page lacks F1, or has
            // another font there, the same branch adds the reference.
            PdfObject* existing = FindEntry(fonts, fontKey);
            if (!existing || existing->Kind() != KindReference || existing->ObjectNumber() != entry->ObjectNumber()) {
                fontKey = FreeFontKey(fonts, fontKey);
                AddReference(fonts, fontKey, entry->ObjectNumber());
            }
        } else {
            fontKey = AddFontResource(resources, fontName.empty() ? std::string("Helvetica") : fontName);
            if (fontKey.empty())
                throw BadItem{"its font cannot be added to the page's resources"};
        }

        std::string text = "\nq\n";
        // The box is drawn only if the stream element has text, though its corners come from the
        // rect element; the text itself merely switches the box on.
        if (!TrimWhitespace(stream ? stream->text : std::string()).empty()) {
            text += fixed(w, 2) + " w\n" + (w > 0 ? dashOf(stream) : std::string()) + "\n";
            if (w > 0)
                text += colour.set(true) + "\n";
            if (fill && filled)
                text += fill->set(false) + "\n";
            // The path is inset by half the line width, because a stroke spreads equally to both
            // sides of its path. For a box from 100 to 200 with a width of 4 the path starts at
            // 102 and is 96 wide, so the outer edge of the line meets the rectangle.
            text += fixed(r.left + w / 2) + " " + fixed(r.bottom + w / 2) + " " + fixed(r.right - r.left - w) + " " +
                    fixed(r.top - r.bottom - w) + " re\n";
            // B fills and strokes, S strokes, and n ends the path unpainted, which is needed when
            // there is neither fill nor line: a path left open would run into the text object.
            text += filled ? "B\n" : w > 0 ? "S\n" : "n\n";
        }
        // The first baseline starts at the point tx, ty of the page as
        // displayed, as the comment import places it, and the text reads
        // upright on a turned page.
        const Point origin = frame.convert(tx, ty);
        text += "BT\n" + fontColour.set(false) + "\n";
        // These are the first four numbers of the text matrix; the origin supplies the last two.
        // The turn has the opposite sign to the page's rotation so that the two cancel on display.
        // The remainder lets a rotation of 360 count as none.
        text += frame.rotation % 360 == 0 ? std::string("1 0 0 1 ")
                                          : RotationText(static_cast<float>(-frame.rotation) * kDegree);
        text += fixed(origin.x) + " " + fixed(origin.y) + " Tm\n";
        text += fontColour.space() + " cs " + fontColour.numbers() + " scn\n";
        text += "/" + fontKey + " " + plainNumber(fontSize) + " Tf\n";
        // The leading must be set before the lines are shown, because the ' operator moves down by
        // it.
        text += plainNumber(leading) + " TL\n";
        // A Chinese face's font shows GBK bytes, not those of the local text.
        const bool gbk = IsGbkFont(objectTable, ResourceFontNumber(objectTable, resources, fontKey));
        bool first = true;
        std::u32string lacking;
        for (const std::string& line : TextLines(childText(item, "contents"))) {
            // The first line is shown where the matrix put it with Tj; each later one uses ',
            // which goes to the next line and then shows. Escaping comes after the conversion
            // because brackets and backslashes must be protected in the bytes that are really
            // written.
            text += "(" + EscapeLiteralString(ShownText(line, gbk, lacking)) + ")" + (first ? "Tj\n" : "'\n");
            first = false;
        }
        // Characters that could not be shown are gathered over all lines and reported once; the
        // item is still drawn.
        if (!lacking.empty())
            std::fprintf(MessageOutput(), "page %d: a text item: %s.\n", n, UndrawnCharactersText(lacking).c_str());
        return text + "ET\nQ";
    });
}

std::string CommandWorkspace::DrawLine(XmlElement* item, int n)
{
    return guarded(*this, [&]() -> std::string {
        XmlElement* stream = firstChild(item, "stream");
        // The end points are the text of the stream element: x1,y1,x2,y2. A missing stream gives
        // an empty list and so rejects the item.
        const std::vector<float> v = numberList(stream ? stream->text : std::string(), 4, "line");
        const Colour colour = colourOf(childText(item, "color"), "0 0 0", "color");
        const float w = numberOf(attributeOf(stream, "linew"), "linew");
        const PageFrame frame = frameOf(*this, n);
        const Point a = frame.convert(v[0], v[1]);
        const Point b = frame.convert(v[2], v[3]);
        // The angle is taken from the converted points, so it already includes any turn of the
        // page and fits the coordinates given to the endings.
        const float angle = SegmentAngle(a.x, a.y, b.x, b.y);
        // The endings take the whole points of the width.
        const float endingWidth = static_cast<float>(static_cast<int>(w));
        std::string text = "\nq\n" + colour.set(true) + "\n" + plainNumber(w) + " w\n" + dashOf(stream) + "\n";
        const std::string lb = trimmed(attributeOf(stream, "lb"));
        const std::string le = trimmed(attributeOf(stream, "le"));
        if (!lb.empty())
            text += DrawLineEnding(lb, angle, endingWidth, a.x, a.y);
        // The far ending is turned by half a circle because it must point away from the line in
        // the opposite direction to the first one.
        if (!le.empty())
            text += DrawLineEnding(le, angle + kLinePi, endingWidth, b.x, b.y);
        return text + fixed(a.x) + " " + fixed(a.y) + " m\n" + fixed(b.x) + " " + fixed(b.y) + " l\nS\nQ";
    });
}

std::string CommandWorkspace::DrawSquare(XmlElement* item, int n)
{
    return guarded(*this, [&]() -> std::string {
        XmlElement* stream = firstChild(item, "stream");
        const std::vector<float> v = numberList(stream ? stream->text : std::string(), 4, "rectangle");
        const float w = numberOf(attributeOf(stream, "linew"), "linew");
        const std::string colourText = childText(item, "color");
        const std::string fillText = trimmed(attributeOf(stream, "fillcolor"));
        std::string text = "\nq\n";
        // Both colours are optional here. Without them no colour operator is written and the
        // graphics state in force decides; a colour that is given but cannot be read still rejects
        // the item.
        if (!colourText.empty())
            text += colourOf(colourText, "", "color").set(true) + "\n";
        if (!fillText.empty())
            text += colourOf(fillText, "", "fillcolor").set(false) + "\n";
        const PdfRect r = frameOf(*this, n).rect(v);
        text += plainNumber(w) + " w\n" + dashOf(stream) + "\n";
        // The path is inset by the full width on each side. With edges at 100 and 200 and a width
        // of 4 it starts at 104 and is 92 wide, so the outer edge of the line lies at 102, inside
        // the rectangle.
        text += fixed(r.left + w) + " " + fixed(r.bottom + w) + " " + fixed(r.right - r.left - 2 * w) + " " +
                fixed(r.top - r.bottom - 2 * w) + " re\n";
        return text + (attributeOf(stream, "fill") == "1" ? "B\nQ" : "S\nQ");
    });
}

std::string CommandWorkspace::DrawCircle(XmlElement* item, int n)
{
    return guarded(*this, [&]() -> std::string {
        XmlElement* stream = firstChild(item, "stream");
        const std::vector<float> v = numberList(stream ? stream->text : std::string(), 4, "rectangle");
        const Colour colour = colourOf(childText(item, "color"), "0 0 0", "color");
        // The fill colour is read even when fill is not 1, so an unreadable one rejects an
        // unfilled circle as well.
        const Colour fill = colourOf(attributeOf(stream, "fillcolor"), "0 0 0", "fillcolor");
        const bool filled = attributeOf(stream, "fill") == "1";
        const float w = numberOf(attributeOf(stream, "linew"), "linew");
        PdfRect r = frameOf(*this, n).rect(v);
        const float h = w / 2;
        // Half the width is taken off here and another half off the radii below, the same total
        // inset as in DrawSquare. From 100 to 200 with a width of 4 the edges become 102 and 198,
        // the radius 48 - 2 = 46, and the path runs from 104 to 196. The centre stays at 150.
        r.left += h, r.bottom += h, r.right -= h, r.top -= h;
        const float rx = (r.right - r.left) / 2 - h;
        const float ry = (r.top - r.bottom) / 2 - h;
        const float cx = (r.left + r.right) / 2;
        const float cy = (r.bottom + r.top) / 2;
        // Distance of the control points from the ends of a quarter arc; one Bézier curve for each
        // quarter comes very close to an ellipse.
        const float kx = static_cast<float>(rx * kCircleArcFactor);
        const float ky = static_cast<float>(ry * kCircleArcFactor);
        std::string text = "\nq\n" + colour.set(true) + "\n";
        if (filled)
            text += fill.set(false) + "\n";
        text += fixed(w > 0 ? w : 0, 2) + " w \n" + dashOf(stream) + "\n" + fixed(cx + rx, 4) + " " + fixed(cy, 4) + " m\n";
        // Each row is one c operator: two control points and the end point. The start is the
        // rightmost point, and the arcs pass through the top, the left and the bottom back to it,
        // each beginning where the one before ended, so the order of the rows matters.
        const float arcs[4][6] = {{cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry},
                                  {cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy},
                                  {cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry},
                                  {cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy}};
        for (const auto& arc : arcs) {
            for (float value : arc)
                text += fixed(value, 4) + " ";
            text += "c\n";
        }
        return text + "h\n" + (filled ? "B\nQ" : "S\nQ");
    });
}

std::string CommandWorkspace::DrawInk(XmlElement* item, int n)
{
    return guarded(*this, [&]() -> std::string {
        // Width and dash come from the first stream element and hold for every stroke of the item;
        // the same attributes on later streams are not read.
        XmlElement* first = firstChild(item, "stream");
        const Colour colour = colourOf(childText(item, "color"), "0 0 0", "color");
        float w = numberOf(attributeOf(first, "linew"), "linew");
        if (!(w > 0))
            w = 0;
        const std::string dash = dashOf(first);
        const PageFrame frame = frameOf(*this, n);
        // Every stroke is read before anything is written; a stroke of fewer
        // than two points draws nothing, the others are drawn.
        std::vector<std::vector<float>> strokes;
        for (const auto& child : item->children) {
            if (child->kind != XmlElement::KindElement || child->name != "stream")
                continue;
            std::vector<float> points;
            try {
                // Four numbers make two points, the least that gives a line. Only ShortList is
                // caught: a coordinate out of range goes on to guarded and drops the whole item.
                points = numberList(child->text, 4, "stroke");
            } catch (const ShortList&) {
                continue;
            }
            // An odd last number is dropped, since a point needs both: five numbers leave two
            // points. Without this the loop below would read past the end at i + 1.
            points.resize(points.size() / 2 * 2);
            strokes.push_back(std::move(points));
        }
        if (strokes.empty())
            throw BadItem{"it has no stroke of two points or more"};
        std::string text = "\nq\n" + colour.set(true) + "\n";
        for (const std::vector<float>& points : strokes) {
            for (std::size_t i = 0; i < points.size(); i += 2) {
                const Point p = frame.convert(points[i], points[i + 1]);
                // The first point starts the path with m and the others extend it with l. Width
                // and dash are written before m because graphics state operators are not allowed
                // between the building of a path and its painting.
                if (i == 0)
                    text += fixed(w, 2) + " w\n" + dash + "\n" + fixed(p.x, 4) + " " + fixed(p.y, 4) + " m\n";
                else
                    text += fixed(p.x, 4) + " " + fixed(p.y, 4) + " l\n";
            }
            text += "S\n";
        }
        return text + "\nQ";
    });
}

std::string CommandWorkspace::DrawImage(XmlElement* item, int n)
{
    return guarded(*this, [&]() -> std::string {
        XmlElement* image = firstChild(item, "image");
        const std::string type = trimmed(attributeOf(image, "type"));
        const std::string path = image ? TrimWhitespace(image->text) : std::string();
        if (type != "bmp" && type != "jpg")
            throw BadItem{"its picture type \"" + type + "\" is neither bmp nor jpg"};
        const std::vector<float> v = numberList(childText(item, "rect"), 4, "rect");
        PdfObject* page = pageObject(*this, n);
        if (!page)
            throw BadItem{"the page object is missing"};
        std::string bytes;
        // Cleared so that an error left by an earlier call is not given as the reason; the message
        // names a cause only if errno was set since.
        errno = 0;
        if (path.empty() || !ReadFileNamedInXml(path, bytes))
            throw BadItem{"its picture file \"" + path + "\" cannot be read" +
                          (path.empty() || errno == 0
                               ? std::string()
                               : " (" + ReadProblemText(errno, platform::kMaxWholeFileBytes) + ")")};
        const bool bmp = type == "bmp";
        platform::RasterImage picture;
        // Decoding both proves that the bytes match the stated type and gives the size in pixels.
        // A zero or negative size is refused, so the pixel count below is positive.
        if (!picture.decode(bytes.data(), bytes.size(), bmp ? platform::ImageFormat::Bmp : platform::ImageFormat::Jpeg) ||
            picture.width() <= 0 || picture.height() <= 0)
            throw BadItem{"its picture file \"" + path + "\" holds no " + type + " picture"};
        const long long width = picture.width();
        const long long height = picture.height();

        // The image data first: an object is made only for data there is.
        std::vector<std::uint8_t> data;
        const char* filter = nullptr;
        const char* space = "DeviceRGB";
        if (bmp) {
            auto samples = ReencodeImage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), kFormatBmp,
                                         kFormatPnm, -1, -1, -1, false);
            const std::size_t pixels = static_cast<std::size_t>(width * height);
            // The number of bytes tells gray from colour: a picture of 10 by 20 must give 200
            // samples for gray or 600 for RGB. Other sizes are refused, because the dictionary
            // would then not describe the data.
            if (!samples || (samples->size() != pixels * 3 && samples->size() != pixels))
                throw BadItem{"its picture file \"" + path + "\" cannot be converted"};
            if (samples->size() == pixels)
                space = "DeviceGray";
            data = std::move(*samples);
            // If compression fails the samples are stored as they are, and filter stays null so
            // that the dictionary names none.
            if (DeflateBufferEx(data))
                filter = "FlateDecode";
        } else {
            // Gray and CMYK pictures become RGB: the dictionary says so.
            if (!picture.increaseBpp24() || !picture.encode(platform::ImageFormat::Jpeg, data) || data.empty())
                throw BadItem{"its picture file \"" + path + "\" cannot be converted"};
            filter = "DCTDecode";
        }

        // Reached only after the picture has been converted, so an unreadable or unsuitable file
        // changes nothing on the page.
        PdfObject* resources = PageResources(objectTable, page);
        PdfObject* xobjects = DictionaryEntry(objectTable, resources, "XObject");
        if (!xobjects)
            throw BadItem{"the page's resources cannot be had"};
        std::string name;
        // Takes the first free name, counting from I0. With I0 and I1 in use the result is I2, so
        // pictures already on the page, and those of earlier items, keep their names.
        for (int k = 0;; ++k) {
            name = "I" + FormatInteger(k);
            if (!FindEntry(xobjects, name))
                break;
        }
        const int number = objectTable.NewObject();
        PdfObject* object = objectTable.GetObject(number);
        if (filter)
            object->AddChild("Filter", filter, KindName);
        object->AddChild("Name", name, KindName);
        object->AddInteger("Width", width);
        object->AddInteger("Height", height);
        object->AddInteger("BitsPerComponent", 8);
        object->AddChild("ColorSpace", space, KindName);
        object->AddChild("Type", "XObject", KindName);
        object->AddChild("Subtype", "Image", KindName);
        // The length is that of the data as stored, after compression. The position depends on
        // whether a Filter entry was added before it.
        object->InsertInteger(filter ? 1 : 0, "Length", static_cast<long long>(data.size()));
        object->SetStreamData({}, data.data(), data.size());
        AddReference(xobjects, name, number);

        // The picture fills the rectangle as the page is displayed, upright:
        // its lower edge along the rectangle's lower edge.
        const PageFrame frame = frameOf(*this, n);
        // In the XML y grows downwards, so the smaller y is the top edge. The corners are named
        // before the conversion, because on a turned page the lower left corner as displayed need
        // not be the lower left one in PDF space, and frame.rect would lose that.
        const float left = std::min(v[0], v[2]), right = std::max(v[0], v[2]);
        const float top = std::min(v[1], v[3]), bottom = std::max(v[1], v[3]);
        const Point origin = frame.convert(left, bottom);
        const Point across = frame.convert(right, bottom);
        const Point up = frame.convert(left, top);
        // An image occupies the unit square, so the matrix holds the vector along its lower edge,
        // the vector up its left edge and the origin. With the corners at (100,200), (300,200) and
        // (100,350) this gives 200 0 0 150 100 200. The casts drop fractions, so 150.8 becomes
        // 150.
        const long long m[6] = {static_cast<long long>(across.x - origin.x), static_cast<long long>(across.y - origin.y),
                                static_cast<long long>(up.x - origin.x),     static_cast<long long>(up.y - origin.y),
                                static_cast<long long>(origin.x),            static_cast<long long>(origin.y)};
        std::string text = "\nq\n";
        for (long long value : m)
            text += FormatInteger(value) + " ";
        return text + "cm\n/" + name + " Do\nQ";
    });
}

// Returns -1 if the XML file cannot be loaded, before any page is changed, and 0 otherwise. Items
// that cannot be drawn are reported one by one and do not change the result.
int CommandWorkspace::AddToContent(PdfPageList& pages, const std::string& path)
{
    XmlDocument doc;
    std::string problem;
    if (!LoadXmlForImport(path, XmlFileKind::AddToContent, doc, problem)) {
        std::fprintf(MessageOutput(), "cannot read the add-to-content file %s: %s.\n", path.c_str(), problem.c_str());
        return -1;
    }
    // The drawing routines find their page objects through drawPages and convert points by the
    // page geometry, so both must be ready before the first item. The pointer is borrowed from the
    // caller and cleared at the end.
    drawPages = &pages;
    BuildGeometry(pages);
    pages.ForgetContentUses();

    // The items of each page are gathered and the page rewritten once: its
    // old content wrapped in q ... Q, so that nothing it leaves in force
    // (a cm above all) moves the items, then the items in their order.
    struct PageWork {
        std::string content;
        std::string items;
        bool usable = false;
    };
    // Keyed by page number, so two page elements with the same number share one entry: the content
    // is read once and the items of the second follow those of the first.
    std::map<int, PageWork> work;
    const int pageCount = static_cast<int>(pages.pages.size());
    for (const auto& pageElement : doc.root->children) {
        if (pageElement->kind != XmlElement::KindElement)
            continue;
        const long long number = LeadingInteger(pageElement->GetAttribute("number"));
        if (number < 1 || number > pageCount) {
            // A page element out of range is mentioned only if it has children; an empty one loses
            // nothing.
            if (!pageElement->children.empty())
                std::fprintf(MessageOutput(), "page %lld: there is no such page; its items are not drawn.\n", number);
            continue;
        }
        const int n = static_cast<int>(number);
        for (const auto& item : pageElement->children) {
            if (item->kind != XmlElement::KindElement)
                continue;
            const std::string type = childText(item.get(), "type");
            using Routine = std::string (CommandWorkspace::*)(XmlElement*, int);
            const std::pair<const char*, Routine> routines[] = {
                {"FreeText", &CommandWorkspace::DrawFreeText}, {"Line", &CommandWorkspace::DrawLine},
                {"Square", &CommandWorkspace::DrawSquare},     {"Circle", &CommandWorkspace::DrawCircle},
                {"Ink", &CommandWorkspace::DrawInk},           {"Stamp", &CommandWorkspace::DrawImage}};
            Routine routine = nullptr;
            // The type must match exactly, capitals included. An unknown type is reported before
            // the page is looked up, so a page with nothing but such items is not even read.
            for (const auto& [name, r] : routines)
                if (type == name)
                    routine = r;
            if (!routine) {
                std::fprintf(MessageOutput(), "page %d: an item of type \"%s\" is not drawn.\n", n, type.c_str());
                continue;
            }
            auto found = work.find(n);
            // The content is read at the first item of a known type. If that fails, the entry
            // stays in the map as unusable, so the message appears once and later items of the
            // page are passed over silently.
            if (found == work.end()) {
                found = work.emplace(n, PageWork{}).first;
                PdfObject* page = pageObject(*this, n);
                const ContentRead read =
                    page ? ReadPageContent(objectTable, page, found->second.content) : ContentRead::Undecodable;
                found->second.usable = !ContentReadFailed(read);
                if (!found->second.usable)
                    std::fprintf(MessageOutput(), "page %d: %s; nothing is drawn on it.\n", n,
                                 ContentReadFailure(read).c_str());
            }
            if (!found->second.usable)
                continue;
            // The routine may already add fonts or pictures to the page's resources; the returned
            // text is only collected here and reaches the page in the last loop.
            const std::string text = (this->*routine)(item.get(), n);
            if (text.empty()) {
                std::fprintf(MessageOutput(), "page %d: a %s item is not drawn: %s.\n", n, type.c_str(),
                             drawProblem.c_str());
                continue;
            }
            found->second.items += text;
        }
    }
    // Pages on which no item succeeded are skipped, so their content is not rewritten.
    for (auto& [n, page] : work) {
        if (page.items.empty())
            continue;
        ByteBuffer content;
        if (!page.content.empty()) {
            content.AppendStdString("q\n");
            content.AppendStdString(page.content);
            // The line break keeps the Q apart from the last operator of the old content, which
            // may end without a blank. The items need none before them, as each begins with a line
            // break of its own. They come last and so lie on top of what the page already shows.
            content.AppendStdString("\nQ");
        }
        content.AppendStdString(page.items);
        pages.PutPageContent(objectTable, n, content);
    }
    pages.ForgetContentUses();
    drawPages = nullptr;
    return 0;
}
