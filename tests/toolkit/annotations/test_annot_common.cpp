// The common annotation dictionary, the popup and the appearance form.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/system.h"
#include "tests/toolkit/annotations/annot_fixture.h"
#include "toolkit/annotations/annot_values.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/text_convert.h"

namespace {

// Builds the expected form of a text string from local text, with the toolkit's own conversion and
// escaping. The tests around it feed XML elements to the workspace and compare the written
// objects, first the common dictionary, then the popup and the empty appearance form, and last the
// number and colour readers that clean the values. Since the expected text uses the same
// conversion, they pin which entries are encoded and how line ends change rather than the encoding
// itself.
std::string utf16Literal(const std::string& local)
{
    return EscapeLiteralString(LocalToUtf16Be(local));
}

} // namespace

TEST(AnnotCommon, DictionaryEntriesInOrder)
{
    AnnotWorkspace a;
    XmlElement* page = a.AddPage(1, 612, 792, 0);
    XmlElement* e = a.AddAnnot(page, {{"type", "FreeText"}, {"title", "Ann"}, {"contents", "a\nb"},
                                      {"rect", "10,10,110,60"}, {"color", "0 0 1"}});
    PdfObject* d = a.ws.SetAnnotDictCommon(e);
    ASSERT_NE(d, nullptr);
    // The whole object is compared, so a change in entry order or in a line break fails here. The
    // lone line feed becomes CR LF, Contents is UTF-16 while the ASCII title stays as it is, and
    // AP is left as an empty dictionary.
    const std::string expected = FormatInteger(d->ObjectNumber()) +
                                 " 0 obj\n<<\n/F 4\n/Type/Annot\n/Contents (" + utf16Literal("a\r\nb") +
                                 ")/Rect[ 10.000000 732.000000 110.000000 782.000000]\n/Subtype/FreeText"
                                 "/C[ 0.000000 0.000000 1.000000]\n/T (Ann)\n/AP<<\n>>\n>>\nendobj\n";
    EXPECT_EQ(a.Text(d), expected);
}

TEST(AnnotCommon, ValuesOfTheFileNeverBreakTheObject)
{
    // Each row: element children, then a text the object must hold, then
    // one it must not.
    struct Case {
        std::initializer_list<std::pair<const char*, const char*>> children;
        std::string holds;
        std::string lacks;
    } cases[] = {
        {{{"type", "Square"}, {"title", "a)b\\"}}, "/T (a\\)b\\\\)", "(a)b"},
        {{{"type", "Square"}, {"subject", "x) /Evil (y"}}, "/Subj (x\\) /Evil \\(y)", "/Evil ("},
        {{{"type", "Square"}, {"name", "\xE9t\xE9"}}, "/NM (" + utf16Literal("\xE9t\xE9") + ")", "\xE9t"},
        {{{"type", "Square"}, {"ca", "0.5>>"}}, "/Subtype/Square", "/CA"},
        {{{"type", "Square"}, {"ca", "0.5"}}, "/CA 0.5", "0.5>"},
        {{{"type", "Square"}, {"ca", "7"}}, "/CA 1\n", "/CA 7"},
        {{{"type", "Square"}, {"color", "1 0 0 RG /X Do"}}, "/C[ 1.000000 0.000000 0.000000]", "Do"},
        {{{"type", "Square"}, {"color", "0.5"}}, "/C[ 0.500000 0.000000 0.000000]", "RG"},
        {{{"type", "Square"}, {"color", "-2 9 0.25"}}, "/C[ 0.000000 1.000000 0.250000]", "-2"},
        {{{"type", "Square"}, {"border", "0 0 2"}}, "/Border[ 0 0 2]", "Border[ 0 0 1]"},
        {{{"type", "Square"}, {"border", "1"}}, "/Border[ 1 0 1]", ">>>"},
        {{{"type", "Square"}, {"border", "x) 3"}}, "/Border[ 0 0 1]", "x)"},
        {{{"type", "Text"}, {"icon", "My Icon/x"}}, "/Name/My#20Icon#2Fx", "Icon/x"},
        {{{"type", "Text"}, {"icon", "Comment"}}, "/Name/Comment", "#23CTH7"},
        {{{"type", "Square"}, {"rect", "1e300,5,-1e300,7"}}, "/Rect[ -1000000.000000", "e+"},
        {{{"type", "Square"}, {"contents", "a\r\nb\rc\nd\te"}},
         "/Contents (" + utf16Literal("a\r\nb\r\nc\r\nd        e") + ")", "\t"},
    };
    for (const Case& c : cases) {
        // A fresh workspace for each row keeps the objects of one case out of the next.
        AnnotWorkspace a;
        XmlElement* page = a.AddPage(1, 612, 792, 0);
        PdfObject* d = a.ws.SetAnnotDictCommon(a.AddAnnot(page, c.children));
        const std::string text = a.Text(d);
        EXPECT_NE(text.find(c.holds), std::string::npos) << c.holds << "\n" << text;
        EXPECT_EQ(text.find(c.lacks), std::string::npos) << c.lacks << "\n" << text;
    }
}

TEST(AnnotCommon, TitleNameAndDates)
{
    AnnotWorkspace a;
    XmlElement* page = a.AddPage(1, 612, 792, 0);
    PdfObject* d = a.ws.SetAnnotDictCommon(a.AddAnnot(page, {{"type", "Text"}, {"creationdate", "D:20240102030405"}}));
    const std::string text = a.Text(d);
    // An empty title is the user's name; a Text without icon gets the
    // generated name with its own object number.
    EXPECT_NE(text.find("/T (" + LiteralText(platform::userName()) + ")"), std::string::npos) << text;
    EXPECT_NE(text.find("/Name/#23CTH7_14GedVRERxSse1PMC" + FormatInteger(d->ObjectNumber()) + "\n"),
              std::string::npos)
        << text;
    // The date without a zone is 16 characters long, so substr(16) is just the zone suffix,
    // whatever zone the machine has. This must run before TZ is changed below, since the object
    // was written under the original zone.
    EXPECT_NE(text.find("/CreationDate (D:20240102030405" + DateWithZone("D:20240102030405").substr(16) + ")"),
              std::string::npos);
    // M carries the same date with no zone added; the closing bracket follows directly.
    EXPECT_NE(text.find("/M (D:20240102030405)"), std::string::npos);

    // The local zone is added only when the date has none.
    ::setenv("TZ", "Asia/Kolkata", 1);
    ::tzset();
    EXPECT_EQ(DateWithZone("D:20240102030405"), "D:20240102030405+05'30'");
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    // The offset is the one in force on the date itself: July gives summer time, January below
    // gives standard time.
    EXPECT_EQ(DateWithZone("D:20240702030405"), "D:20240702030405-04'00'");
    EXPECT_EQ(DateWithZone("D:20240102030405"), "D:20240102030405-05'00'");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(DateWithZone("D:20240102030405"), "D:20240102030405Z");
    EXPECT_EQ(DateWithZone("D:20240102030405+01'00'"), "D:20240102030405+01'00'");
    EXPECT_EQ(DateWithZone("D:20240102030405Z"), "D:20240102030405Z");
    // Text that is no date comes back unchanged.
    EXPECT_EQ(DateWithZone("yesterday"), "yesterday");
    ::unsetenv("TZ");
    ::tzset();
}

TEST(AnnotCommon, RectOrderAndNoteOnTurnedPage)
{
    AnnotWorkspace a;
    XmlElement* flat = a.AddPage(1, 612, 792, 0);
    XmlElement* turned = a.AddPage(2, 612, 792, 90);
    // The turned Note is 60 - 20 = 40 wide, so its y range 10 to 110 drops to -30 to 70. The
    // subject is matched by case: note is not moved.
    struct Case {
        XmlElement* page;
        const char* subject;
        const char* rect;
        const char* expected;
    } cases[] = {
        {flat, "", "10,10,110,60", "[ 10.000000 732.000000 110.000000 782.000000]"},
        {flat, "", "110,60,10,10", "[ 10.000000 732.000000 110.000000 782.000000]"},
        // (x, y) -> (y, x) on a page turned by 90; a Note is lowered by its width.
        {turned, "", "10,20,110,60", "[ 20.000000 10.000000 60.000000 110.000000]"},
        {turned, "Note", "10,20,110,60", "[ 20.000000 -30.000000 60.000000 70.000000]"},
        {turned, "note", "10,20,110,60", "[ 20.000000 10.000000 60.000000 110.000000]"},
    };
    for (const Case& c : cases) {
        PdfObject* d =
            a.ws.SetAnnotDictCommon(a.AddAnnot(c.page, {{"type", "Square"}, {"subject", c.subject}, {"rect", c.rect}}));
        EXPECT_NE(a.Text(d).find(std::string("/Rect") + c.expected), std::string::npos) << c.rect << a.Text(d);
    }
}

TEST(AnnotCommon, PopupAndAppearanceForm)
{
    AnnotWorkspace a;
    XmlElement* flat = a.AddPage(1, 612, 792, 0);
    XmlElement* turned = a.AddPage(2, 612, 792, 90);
    XmlElement* e = a.AddAnnot(flat, {{"type", "Square"}, {"rect", "10,10,110,60"}});
    XmlElement* popup = e->AddChild("popup", "");
    popup->AddChild("open", "true");
    popup->AddChild("rect", "100,100,300,200");
    PdfObject* p = a.ws.AddPopupAnnot(e);
    ASSERT_NE(p, nullptr);
    const std::string n = FormatInteger(p->ObjectNumber());
    // The popup's rect is flipped like the annotation's own: 792 - 200 = 592 and 792 - 100 = 692.
    EXPECT_EQ(a.Text(p), n + " 0 obj\n<<\n/F 28\n/Type/Annot/Rect[ 100.000000 592.000000 300.000000 692.000000]"
                             "\n/Open true\n/Subtype/Popup\n>>\nendobj\n");
    // Corners in any order, on a turned page too, give the lower left
    // corner first.
    XmlElement* turnedPopup = a.AddAnnot(turned, {{"type", "Square"}})->AddChild("popup", "");
    turnedPopup->AddChild("rect", "300,200,100,100");
    // AddPopupAnnot takes the annotation element and finds the popup child itself, hence the
    // parent here.
    EXPECT_NE(a.Text(a.ws.AddPopupAnnot(turnedPopup->parent)).find("/Rect[ 100.000000 100.000000 200.000000 300.000000]"),
              std::string::npos);
    // The first child is open, as it was added before rect. Text other than true is written as
    // false and never copied into the object.
    popup->children[0]->text = "yes) /X (";
    EXPECT_NE(a.Text(a.ws.AddPopupAnnot(e)).find("/Open false"), std::string::npos);
    // An annotation without a popup child gets no popup object.
    EXPECT_EQ(a.ws.AddPopupAnnot(a.AddAnnot(flat, {{"type", "Square"}})), nullptr);

    PdfObject* form = a.ws.AddAppearanceForm(e);
    // The box starts at the origin and takes only its size from the rect, 100 x 50, unlike the
    // drawn shapes, whose BBox stays in page coordinates.
    EXPECT_NE(a.Text(form).find("/Resources<</ProcSet[/PDF]\n>>/Matrix[ 1.0 0.0 0.0 1.0 0.0 0.0]"
                                "/BBox[ 0.0 0.0 100.0 50.0]"),
              std::string::npos)
        << a.Text(form);
    PdfObject* turnedForm = a.ws.AddAppearanceForm(a.AddAnnot(turned, {{"type", "Square"}, {"rect", "10,20,110,60"}}));
    // The 100 x 40 rect is 40 x 100 on the turned page, and BBox takes that turned size.
    EXPECT_NE(a.Text(turnedForm).find("/Matrix[ 0.0 1.0 -1.0 0.0 0.0 0.0]/BBox[ 0.0 0.0 40.0 100.0]"),
              std::string::npos)
        << a.Text(turnedForm);
    // A missing rect gives a box of zero size, not a failure.
    PdfObject* empty = a.ws.AddAppearanceForm(a.AddAnnot(flat, {{"type", "Square"}}));
    EXPECT_NE(a.Text(empty).find("/BBox[ 0.0 0.0 0.0 0.0]"), std::string::npos);
}

TEST(AnnotValues, NumbersAndColours)
{
    EXPECT_EQ(ReadNumberList("10,10, 110 ,60", 4), (std::vector<double>{10, 10, 110, 60}));
    // Reading stops at the first word that is not a number and keeps what came before it. A word
    // counts as a whole, so 0.5>> yields nothing, and so does 1e999, which overflows a double.
    EXPECT_EQ(ReadNumberList("1 2 x 3", 4), (std::vector<double>{1, 2}));
    EXPECT_TRUE(ReadNumberList("0.5>>", 4).empty());
    EXPECT_TRUE(ReadNumberList("1e999", 4).empty());
    EXPECT_EQ(ColorText(" 1  0 0 "), "1 0 0");
    // Components are cut to six decimals and missing ones become 0; with no number at all the
    // result is empty.
    EXPECT_EQ(ColorText("0.333333333 0.5"), "0.333333 0.5 0");
    EXPECT_EQ(ColorText("1 0 0 RG /X Do"), "1 0 0");
    EXPECT_EQ(ColorText("RG"), "");
    EXPECT_EQ(NumberText("-3", 0, 1000), "0");
    EXPECT_EQ(NumberText("12.50", 0, 1000), "12.5");
    EXPECT_EQ(NumberText("", 0, 1), "");
    // The fraction is dropped and values beyond the range are clamped, even when too long for an
    // integer type. The last argument is returned only when there is no number to read.
    EXPECT_EQ(IntegerValue("4.7", 0, 6, -1), 4);
    EXPECT_EQ(IntegerValue("99999999999999999999999", 0, 6, -1), 6);
    EXPECT_EQ(IntegerValue("x", 0, 6, -1), -1);
}
