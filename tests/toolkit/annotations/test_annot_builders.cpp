// The drawn and hand-made stamp importers: style entries, line and ink
// geometry, the FreeText text style and its font in the form resources.
#include <gtest/gtest.h>

#include "tests/toolkit/annotations/annot_fixture.h"
#include "toolkit/core/number_text.h"

namespace {

// Runs XML annotation elements through the importers for drawn annotations and custom stamps, and
// compares pieces of the PDF text they produce. A test adds an XML page, whose size and rotation
// steer the coordinates, hangs an annotation and its stream elements on it, and passes it to
// Import, which returns the annotation's text and its normal appearance's text. One workspace
// holds the object table for a whole test, so fonts and array entries from one import are still
// there for the next.
struct Builders : AnnotWorkspace {
    // The PDF page that the annotation's P entry refers to. It is an empty object, distinct from
    // the XML page that AddPage returns.
    PdfObject* page = nullptr;
    PdfObject* array = nullptr;
    Builders()
    {
        // The catalog has to exist before a FreeText is imported, because the AcroForm with the
        // font resources is looked for there.
        table.rootNumber = table.NewObject();
        table.GetObject(table.rootNumber)->AddChild("Type", "Catalog", KindName);
        page = table.GetObject(table.NewObject());
        array = table.GetObject(table.NewObject());
    }
    // Imports the element; the text of the annotation and of its normal
    // appearance form.
    std::pair<std::string, std::string> Import(XmlElement* e)
    {
        // The table's size before the import is taken as the number of the next new object, so the
        // importer must create the annotation before its form, font or popup.
        const int first = table.Size();
        const std::string type = e->GetChildText("type");
        if (type == "Custom")
            ws.ImportCustomStamp(page, array, e);
        else
            ws.ImportDrawnAnnot(page, array, e);
        PdfObject* d = table.GetObject(first);
        // N is a reference; its target is looked up in the table. Without one the second text is
        // empty.
        PdfObject* n = d ? d->Find("N") : nullptr;
        return {Text(d), n ? Text(table.GetObject(n->ObjectNumber())) : std::string()};
    }
    // Returns the new stream so that a test can add children to it. Repeated calls on one element
    // give it several streams, as the Ink case needs.
    static XmlElement* Stream(XmlElement* e, std::initializer_list<std::pair<const char*, const char*>> attributes,
                              const char* text = "")
    {
        XmlElement* s = e->AddChild("stream", text);
        for (const auto& [name, value] : attributes)
            s->AddAttribute(name, value);
        return s;
    }
};

// Plain substring checks, so spacing and line ends within a part count, but the order of the parts
// does not.
void expectHolds(const std::string& text, std::initializer_list<std::string> parts, std::initializer_list<std::string> absent = {})
{
    for (const std::string& part : parts)
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    for (const std::string& part : absent)
        EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;
}

} // namespace

TEST(AnnotBuilders, ShapeStyleEntries)
{
    Builders b;
    XmlElement* page = b.AddPage(1, 612, 792, 0);
    // With linew 4 the RD insets are 2, half the width; with linew 1 no RD is written. A fillcolor
    // of 0.5 alone is filled up with 1 and 0.
    struct Case {
        const char* type;
        std::initializer_list<std::pair<const char*, const char*>> attributes;
        std::initializer_list<std::string> holds;
        std::initializer_list<std::string> absent;
    } cases[] = {
        {"Square", {{"linew", "4"}, {"lines", "1"}, {"fill", "1"}, {"fillcolor", "1 0 0"}},
         {"/BS<<\n/W 4/D[ 2 2]\n/S/D\n>>", "/IC[ 1.000000 0.000000 0.000000]",
          "/RD[ 2.000000 2.000000 2.000000 2.000000]"},
         {"/C["}},
        {"Square", {{"linew", "1"}, {"lines", "0"}}, {"/BS<<\n/W 1/D[]\n/S/D\n>>"}, {"/RD", "/IC"}},
        {"Circle", {}, {"/BS<<\n/W 0.0\n>>"}, {"/D[", "/RD"}},
        // Only the numbers of a fill colour are read; missing ones take the defaults.
        {"Circle", {{"fill", "1"}, {"fillcolor", "0 0 1 rg /X Do"}}, {"/IC[ 0.000000 0.000000 1.000000]"}, {"Do"}},
        {"Circle", {{"fill", "1"}, {"fillcolor", "0.5"}}, {"/IC[ 0.500000 1.000000 0.000000]"}, {}},
    };
    for (const Case& c : cases) {
        XmlElement* e = b.AddAnnot(page, {{"type", c.type}, {"rect", "10,10,110,60"}, {"ca", "0.5"}});
        Builders::Stream(e, c.attributes, "10,10,110,60");
        const auto [annot, form] = b.Import(e);
        expectHolds(annot, c.holds, c.absent);
        expectHolds(annot, {"/CA 0.5", "/P " + FormatInteger(b.page->ObjectNumber()) + " 0 R"});
        // The y axis is flipped on the 792 point page: 792 - 60 = 732 and 792 - 10 = 782. The
        // matrix then moves the lower left corner (10, 732) to the origin.
        expectHolds(form, {"/GS0<<\n/ca 0.5\n/CA 0.5\n/AIS false\n/Type/ExtGState\n>>",
                           "/BBox[ 10.000000 732.000000 110.000000 782.000000]",
                           "/Matrix[ 1.0 0.0 0.0 1.0 -10.000000 -732.000000]"});
    }
}

TEST(AnnotBuilders, LineInkAndPopup)
{
    Builders b;
    XmlElement* page = b.AddPage(1, 612, 792, 0);
    XmlElement* line = b.AddAnnot(page, {{"type", "Line"}, {"rect", "10,10,100,100"}});
    Builders::Stream(line, {{"lb", "OpenArrow"}}, "10,10,100,100");
    XmlElement* popup = line->AddChild("popup", "");
    popup->AddChild("rect", "100,100,300,200");
    const auto [annot, form] = b.Import(line);
    // Only lb is given, so the first line ending is OpenArrow and the other falls back to None.
    expectHolds(annot, {"/L[ 10.000000 782.000000 100.000000 692.000000]", "/LE[/OpenArrow/None]", "/Popup "});
    // The array holds the annotation, then its popup.
    EXPECT_EQ(b.array->ChildCount(), 2);
    expectHolds(b.Text(b.table.GetObject(b.array->ChildAt(1)->ObjectNumber())), {"/Subtype/Popup", "/Parent "});

    // Without a stream there are no end points, so L and LE are left out while the annotation
    // itself is still made.
    XmlElement* bare = b.AddAnnot(page, {{"type", "Line"}, {"rect", "10,10,100,100"}});
    expectHolds(b.Import(bare).first, {"/Subtype/Line"}, {"/L[", "/LE"});

    XmlElement* ink = b.AddAnnot(page, {{"type", "Ink"}, {"rect", "10,10,100,100"}});
    Builders::Stream(ink, {}, "10,10,20,20");
    // Each stream becomes one path of its own. The odd 40 has no partner and is dropped, leaving
    // the single point (30, 792 - 30).
    Builders::Stream(ink, {}, "30,30,40");
    expectHolds(b.Import(ink).first,
                {"/InkList[[ 10.0000 782.0000 20.0000 772.0000 ][ 30.0000 762.0000 ]]"});
}

TEST(AnnotBuilders, FreeTextStyleAndFormFont)
{
    Builders b;
    XmlElement* page = b.AddPage(1, 612, 792, 0);
    XmlElement* e = b.AddAnnot(page, {{"type", "FreeText"}, {"rect", "10,10,110,60"}, {"fontname", "Helvetica"},
                                      {"fontsize", "12"}, {"color", "1 0 0"}, {"fontcolor", "0 0 1"}});
    Builders::Stream(e, {{"fill", "1"}, {"fillcolor", "0 1 0"}}, "10,10,110,60")->AddChild("fill", "1");
    e->AddChild("popup", "");
    const auto [annot, form] = b.Import(e);
    // Three colours go to three places: color to the DA operators, fontcolor to DS as hex, and
    // fillcolor to C.
    expectHolds(annot, {"/DA (1 0 0 RG 1 0 0 rg 0 Tc 0 Tw 100 Tz 0 TL 0 Ts 0 Tr /Helvetica 12 Tf)",
                        "/DS (font:'Helvetica' 12pt; text-align:left;color:\\#0000FF)",
                        "/C[ 0.000000 1.000000 0.000000]"},
                {"/Popup"});
    // One C, the background colour.
    EXPECT_EQ(annot.find("/C["), annot.rfind("/C["));
    // The popup child is ignored for a FreeText, so the array holds the annotation alone.
    EXPECT_EQ(b.array->ChildCount(), 1);
    const std::string catalog = b.Text(b.table.GetObject(b.table.rootNumber));
    expectHolds(catalog, {"/AcroForm<</Fields[]\n/DR<<\n/Font<<\n/Helvetica "});
    int number = 0;
    EXPECT_EQ(b.ws.FindAcroFormFont("Helvetica", &number), "Helvetica");
    expectHolds(b.Text(b.table.GetObject(number)), {"/Subtype/Type1", "/Encoding/WinAnsiEncoding", "/BaseFont/Helvetica"});
    // The form calls the font F0 while the AcroForm calls it Helvetica; both names must lead to
    // the same object number.
    expectHolds(form, {"/Font<<\n/F0 " + FormatInteger(number) + " 0 R"});

    // A second FreeText finds the font again; a name with a blank is
    // encoded, and an empty colour gives black text rather than a broken DA.
    XmlElement* second = b.AddAnnot(page, {{"type", "FreeText"}, {"rect", "10,10,110,60"}, {"fontname", "Helvetica"},
                                           {"fontsize", "9"}});
    const int fonts = b.table.Size();
    expectHolds(b.Import(second).first, {"/DA (0 0 0 RG 0 0 0 rg 0 Tc 0 Tw 100 Tz 0 TL 0 Ts 0 Tr /Helvetica 9 Tf)"});
    EXPECT_EQ(b.table.Size(), fonts + 2);   // the annotation and its form, no font
    XmlElement* narrow = b.AddAnnot(page, {{"type", "FreeText"}, {"rect", "10,10,110,60"}, {"fontname", "Arial Narrow"},
                                           {"fontstyle", "Italic"}, {"fontweight", "Bold"}, {"fontsize", "9"}});
    expectHolds(b.Import(narrow).first, {"font:Arial\\#20Narrow italic bold 9pt"});
}

TEST(AnnotBuilders, CustomStampKeepsItsOwnBoxAndSafeContent)
{
    Builders b;
    XmlElement* turned = b.AddPage(1, 612, 792, 90);
    XmlElement* e = b.AddAnnot(turned, {{"type", "Custom"}, {"rect", "0,0,50,20"}});
    Builders::Stream(e, {}, "1 0 0 rg 0 0 50 20 re f");
    const auto [annot, form] = b.Import(e);
    // On a page turned by 90 the 50 x 20 rect becomes 20 wide and 50 high. BBox keeps the unturned
    // size, and the matrix does the turning, so the content is copied unchanged.
    expectHolds(annot, {"/Subtype/Stamp", "/Rotate 90", "/Rect[ 0.000000 0.000000 20.000000 50.000000]"});
    expectHolds(form, {"/BBox[ 0.000000 0.000000 50.000000 20.000000]", "/Matrix[ 0.0 1.0 -1.0 0.0 -0.000000 -0.000000]",
                       "stream\n1 0 0 rg 0 0 50 20 re f"});
}
