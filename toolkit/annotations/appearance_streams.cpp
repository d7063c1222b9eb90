// The normal appearances of imported FreeText, Circle, Line, Ink and Square
// annotations: content streams in PDF user space built from the annot
// element.  Every value of the file is read as a number, a colour or an
// ending name and written again, so no text of the file reaches the content
// as it stands; what cannot be read takes its default.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "toolkit/annotations/annot_import.h"
#include "toolkit/annotations/annot_values.h"
#include "toolkit/annotations/line_endings.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/commands/font_resources.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/text_convert.h"

namespace {

constexpr double kDegreesToRadians = 0.0174532925;
// Yellow, in the component order of RG and rg. It stands in for a missing stroke colour and for a
// circle's missing fill colour; FreeText words fall back to black instead.
constexpr const char* kDefaultColour = "1 1 0";

// A number of the file (clamped to the coordinate range), or the fallback.
float numberOf(std::string_view text, float fallback = 0)
{
    const std::vector<double> values = ReadNumberList(text, 1);
    // Clamping comes before the narrowing to float, so a huge value ends at the coordinate limit.
    // Negative values pass, so callers that need a width test for w > 0 themselves.
    return values.empty() ? fallback : float(std::clamp(values[0], -kMaxCoordinate, kMaxCoordinate));
}

int dashIndexOf(std::string_view text)
{
    // Missing text gives 0, and a number outside the range is pulled to its nearer end: "12"
    // becomes 7 and "-5" becomes -1.
    return int(IntegerValue(text, -1, 7, 0));
}

// "r g b" of the text, or the fallback when it gives no colour.
std::string colourOf(std::string_view text, std::string_view fallback)
{
    // A partly given colour does not fall back: "1" alone becomes red with the other two
    // components 0. Only a text without a single number takes the fallback.
    std::string colour = ColorText(text);
    return colour.empty() ? std::string(fallback) : colour;
}

std::string attributeOf(const XmlElement* element, std::string_view name)
{
    // A null element reads like one without the attribute, so most builders can go on with
    // defaults when the annot has no stream child.
    return element ? element->GetAttribute(name) : std::string();
}

std::string f6(float v)
{
    return FormatFixed(v);
}

std::string f4(float v)
{
    return FormatFixed(v, 4);
}

std::string f2(float v)
{
    return FormatFixed(v, 2);
}

struct Corners {
    float l, b, r, t;
};

Corners normalised(float x1, float y1, float x2, float y2)
{
    // Converting to user space can flip or turn the corners, so their order is only settled here:
    // 10,200,50,100 becomes l 10, b 100, r 50, t 200.
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    return {x1, y1, x2, y2};
}

// The points of a point list "x,y,x,y,...", a last x without its y dropped.
std::vector<std::pair<float, float>> pointsOf(std::string_view text)
{
    // The text's length serves as the count because each number takes at least one character, so
    // the limit never cuts a list short.
    const std::vector<double> values = ReadNumberList(text, text.size());
    std::vector<std::pair<float, float>> points;
    // The bound is written as i + 1 < size because size() - 1 would wrap around for an empty list.
    for (std::size_t i = 0; i + 1 < values.size(); i += 2)
        points.emplace_back(float(std::clamp(values[i], -kMaxCoordinate, kMaxCoordinate)),
                            float(std::clamp(values[i + 1], -kMaxCoordinate, kMaxCoordinate)));
    return points;
}

// The annot element's page: its number and that page's rotation.
struct AppearancePage {
    // Held by reference, so this object must not outlive the workspace. The order of the fields
    // matters too: n has to be declared before r, whose initializer uses it.
    const CommandWorkspace& ws;
    int n;
    int r;
    AppearancePage(const CommandWorkspace& workspace, const XmlElement* annot)
        : ws(workspace), n(CommandWorkspace::AnnotPageNumber(annot)), r(workspace.AnnotPageRotation(n))
    {
    }
    // Changes both coordinates in place, so each point must be passed exactly once and as a pair;
    // on a turned page the new x can depend on the old y.
    void convert(float& x, float& y) const { ws.XmlToPdfPoint(n, &x, &y, float(-r)); }
};

} // namespace

// Sets up the graphics state shared by the Square and FreeText appearances: colours, line width,
// dash and /GS0. The caller appends the path and the painting operator. /GS0 is a resource name,
// so the form that carries this content must define it.
std::string CommandWorkspace::BuildStrokeFillPrefix(XmlElement* annot)
{
    const XmlElement* stream = annot->FindChild("stream");
    const std::string colour = colourOf(annot->GetChildText("color"), kDefaultColour);
    const int dpi = screenDpiY > 0 ? screenDpiY : 96;
    // Pixels to points: a linew of 4 at 96 dpi gives 3. A screen resolution that is not positive
    // counts as 96.
    const float w = float(numberOf(attributeOf(stream, "linew")) * 72 / dpi);
    std::string out;
    if (w > 0)
        out += colour + " RG\n";
    const std::string fill = ColorText(attributeOf(stream, "fillcolor"));
    // Both the switch and a readable colour are needed; unlike the circle, there is no default
    // fill colour here.
    if (!fill.empty() && attributeOf(stream, "fill") == "1")
        out += fill + " rg\n";
    out += f2(w > 0 ? w : 0) + " w\n" + (w > 0 ? DashIndexToArray(dashIndexOf(attributeOf(stream, "lines"))) : "") +
           "\n/GS0 gs\n";
    return out;
}

std::string CommandWorkspace::BuildSquareAppearance(XmlElement* annot)
{
    const AppearancePage page(*this, annot);
    const XmlElement* stream = annot->FindChild("stream");
    std::array<float, 4> rect = ReadRectText(annot->GetChildText("rect"));
    // The inset takes the width as points, the stroke (in the prefix) as
    // pixels.
    const float w = numberOf(attributeOf(stream, "linew"));
    page.convert(rect[0], rect[1]);
    page.convert(rect[2], rect[3]);
    Corners c = normalised(rect[0], rect[1], rect[2], rect[3]);
    // A stroke is centred on its path, so the path moves in by half the width on each side. With x
    // from 10 to 110 and w 2, it starts at 11 and is 98 wide, which puts the stroke's outer edge
    // on the rect.
    const float width = c.r - c.l - w, height = c.t - c.b - w;
    c.l = c.l + w / 2;
    c.b = c.b + w / 2;
    return BuildStrokeFillPrefix(annot) + f6(c.l) + " " + f6(c.b) + " " + f6(width) + " " + f6(height) + " re\n" +
           (attributeOf(stream, "fill") == "1" ? "B\n" : "S\n");
}

// Draws the frame first and then the words over it, in one text object. Characters that cannot be
// shown are gathered over all lines and reported once at the end; the appearance is returned in
// any case.
std::string CommandWorkspace::BuildFreeTextAppearance(XmlElement* annot, bool gbkText)
{
    const AppearancePage page(*this, annot);
    const XmlElement* stream = annot->FindChild("stream");
    std::array<float, 4> rect = ReadRectText(annot->GetChildText("rect"));
    const std::string fill = attributeOf(stream, "fill");
    const int dpi = screenDpiY > 0 ? screenDpiY : 96;
    const float w = float(numberOf(attributeOf(stream, "linew")) * 72 / dpi);
    const std::string fontHeightText = annot->GetChildText("fontheight");
    const float fh = numberOf(fontHeightText);
    const float d = float(dpi);

    page.convert(rect[0], rect[1]);
    page.convert(rect[2], rect[3]);
    float tx = numberOf(annot->GetChildText("tx")), ty = numberOf(annot->GetChildText("ty"));
    // The conversion has to come before the shift below, which is in points of user space and
    // follows the page's rotation.
    page.convert(tx, ty);

    // One line down, and clear of the frame.
    const float radians = float(page.r * kDegreesToRadians);
    const float s = std::sin(radians), co = std::cos(radians);
    const float frame = 2 * w * s;
    ty = ty - (fh * co * 72 / d + frame);
    tx = tx + fh * s * 72 / d + frame;

    Corners c = normalised(rect[0], rect[1], rect[2], rect[3]);
    const float width = c.r - c.l - w, height = c.t - c.b - w;
    c.l = c.l + w / 2;
    c.b = c.b + w / 2;

    std::string out = BuildStrokeFillPrefix(annot);
    out += f6(c.l) + " " + f6(c.b) + " " + f6(width) + " " + f6(height) + " re\n";
    // The painting operator must agree with the prefix, which sets a stroke colour only for w > 0.
    // With neither fill nor frame, n ends the path unpainted, since a path may not stay open
    // before the text.
    if (fill == "1")
        out += w > 0 ? "B\n" : "f\n";
    else
        out += w > 0 ? "S\n" : "n\n";
    // This rg replaces the frame's fill colour, so it can only follow the painting of the
    // rectangle.
    out += "\n" + colourOf(annot->GetChildText("fontcolor"), "0 0 0") + " rg\nBT\n";
    // Only the first four operands of Tm are written here; tx and ty complete the matrix on the
    // next line. The negative angle counters the page's rotation so that the words read upright on
    // the displayed page.
    out += page.r == 0 ? std::string("1 0 0 1") : RotationText(float(-page.r * kDegreesToRadians));
    out += " " + f6(tx) + " " + f6(ty) + " Tm\n";
    std::string fontSize = NumberText(annot->GetChildText("fontsize"), 0.1, 1000);
    if (fontSize.empty())
        fontSize = "12";
    out += "/F0 " + fontSize + " Tf\n";
    const std::string leading = NumberText(fontHeightText, -1000, 1000);
    // The ' operator below moves down by this leading, so without it every line would be drawn on
    // top of the first. The font size stands in when fontheight gives no number.
    out += (leading.empty() ? fontSize : leading) + " TL\n";
    const std::vector<std::string> lines = TextLines(annot->GetChildText("contents"));
    std::u32string lacking;
    // Tj shows the first line at the Tm origin, and ' steps down one leading before showing each
    // later one: with a leading of 14, the third line sits 28 below the first. Escaping comes
    // last, so that parentheses and backslashes in the converted bytes cannot end the string
    // early.
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += "(" + EscapeLiteralString(ShownText(lines[i], gbkText, lacking)) + ")" + (i == 0 ? "Tj\n" : "'\n");
    out += "ET\n";
    if (!lacking.empty())
        std::fprintf(MessageOutput(), "Page %d of the comment file: the appearance of a FreeText annotation: %s; its contents keep them.\n",
                     page.n, UndrawnCharactersText(lacking).c_str());
    return out;
}

std::string CommandWorkspace::BuildCircleAppearance(XmlElement* annot)
{
    const XmlElement* stream = annot->FindChild("stream");
    // The rect is read from the stream element's own text, not from the rect child, so without
    // that element there is nothing to draw.
    if (!stream)
        return {};
    const AppearancePage page(*this, annot);
    const std::string colour = colourOf(annot->GetChildText("color"), kDefaultColour);
    const std::string fillColour = colourOf(stream->GetAttribute("fillcolor"), kDefaultColour);
    const float w = numberOf(stream->GetAttribute("linew"));
    const bool fill = stream->GetAttribute("fill") == "1";
    const std::array<float, 4> rect = ReadRectText(stream->GetText());

    float x1 = rect[0], y2 = rect[3], x2 = rect[2], y1 = rect[1];
    page.convert(x1, y2);
    page.convert(x2, y1);
    Corners c = normalised(x1, y2, x2, y1);
    const float h = w / 2;
    c.l += h;
    c.b += h;
    c.r -= h;
    c.t -= h;
    // Half the width comes off the corners above and again off the radii here. A rect 100 wide
    // with w 4 has corners 96 apart and rx 46, so the stroke's outer edge lies 48 from the centre.
    const float rx = (c.r - c.l) / 2 - h, ry = (c.t - c.b) / 2 - h;
    const float cx = (c.l + c.r) / 2, cy = (c.b + c.t) / 2;
    // Distance of the Bezier control points from the ends of each quarter arc, which makes the
    // four curves approximate an ellipse.
    const float kx = float(rx * kCircleArcFactor), ky = float(ry * kCircleArcFactor);

    std::string out = "/GS0 gs\n";
    // Colours, width and dash must all be written before the m below, as PDF allows no such
    // operators between building a path and painting it.
    if (fill)
        out += fillColour + " rg\n";
    out += colour + " RG\n";
    out += f2(w > 0 ? w : 0) + " w \n" + DashIndexToArray(dashIndexOf(stream->GetAttribute("lines"))) + "\n";
    out += f4(cx + rx) + " " + f4(cy) + " m\n";
    // Counterclockwise from the rightmost point: top, left, bottom and back. Each row holds two
    // control points and an end point; c takes the current point as its start, so the rows must
    // stay in this order.
    const float arcs[4][6] = {
        {cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry},
        {cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy},
        {cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry},
        {cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy},
    };
    for (const auto& arc : arcs) {
        for (float v : arc)
            out += f4(v) + " ";
        out += "c\n";
    }
    out += "h\n";
    out += fill ? "B\n" : "S\n";
    return out;
}

std::string CommandWorkspace::BuildLineAppearance(XmlElement* annot)
{
    const AppearancePage page(*this, annot);
    const XmlElement* stream = annot->FindChild("stream");
    const std::string colour = colourOf(annot->GetChildText("color"), kDefaultColour);
    float w = numberOf(attributeOf(stream, "linew"));
    if (!(w > 0))
        w = 0;
    // At most four values are read, which keeps the loop below inside p; coordinates that are not
    // given stay 0 and are converted like the others.
    const std::vector<double> values = ReadNumberList(stream ? stream->GetText() : std::string(), 4);
    float p[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < values.size(); ++i)
        p[i] = float(std::clamp(values[i], -kMaxCoordinate, kMaxCoordinate));
    page.convert(p[0], p[1]);
    page.convert(p[2], p[3]);

    std::string out = colour + " RG\n";
    out += f2(w) + " w\n" + DashIndexToArray(dashIndexOf(attributeOf(stream, "lines"))) + "\n/GS0 gs\n";
    out += f4(p[0]) + " " + f4(p[1]) + " m\n" + f4(p[2]) + " " + f4(p[3]) + " l\nS\n";
    // Measured after the conversion, so the page's rotation is already part of the angle.
    const float a = SegmentAngle(p[0], p[1], p[2], p[3]);
    const std::string start = attributeOf(stream, "lb"), end = attributeOf(stream, "le");
    if (!start.empty())
        out += DrawLineEnding(start, a, w, p[0], p[1]);
    // The far end gets the angle turned by half a circle, because seen from there the line runs
    // the other way.
    if (!end.empty())
        out += DrawLineEnding(end, a + kLinePi, w, p[2], p[3]);
    return out;
}

// Each stream child is one stroke with its own width and dash, while the colour is shared. The
// result is empty when no child gives a usable stroke.
std::string CommandWorkspace::BuildInkAppearance(XmlElement* annot)
{
    const AppearancePage page(*this, annot);
    const std::string colour = colourOf(annot->GetChildText("color"), kDefaultColour);
    std::string out;
    for (const auto& child : annot->children) {
        if (child->kind != XmlElement::KindElement || child->name != "stream")
            continue;
        // A stroke needs two points; one that has fewer is left out alone.
        const std::string& text = child->text;
        std::vector<std::pair<float, float>> points = pointsOf(text);
        // The comma is tested separately because the number reader also accepts blanks: "1 2 3 4"
        // would give two points but is skipped.
        if (text.find(',') == std::string::npos || points.size() < 2)
            continue;
        float w = numberOf(child->GetAttribute("linew"));
        if (!(w > 0))
            w = 0;
        out += colour + " RG\n" + f2(w) + " w\n" + DashIndexToArray(dashIndexOf(child->GetAttribute("lines"))) +
               "\n/GS0 gs\n";
        for (std::size_t i = 0; i < points.size(); ++i) {
            // The binding is a copy, so the conversion leaves the list untouched.
            auto [x, y] = points[i];
            page.convert(x, y);
            out += f4(x) + " " + f4(y) + (i == 0 ? " m\n" : " l\n");
        }
        // S leaves the path open, so a stroke's last point is not joined to its first.
        out += "S\n";
    }
    return out;
}
