// The comment export: the file's frame, the link blocks and annot elements
// byte for byte, the values as the file holds them, the walk of Annots and
// the progress lines.
#include <fcntl.h>
#include <unistd.h>

#include <regex>

#include "platform/files.h"
#include "tests/toolkit/annotations/export_fixture.h"

namespace {

// Several tests below share this dictionary, and SquareElementByteForByte spells out its numbers,
// so a change here changes the expected text there. The export measures y from the top of a page
// 792 high: the bottom 20 becomes 792 - 20 = 772 and the top 70 becomes 792 - 70 = 722, so the
// rect reads 10,722,110,772. The three entries of IC give the fill attributes of the stream
// element.
const std::string kSquare = "<< /Type /Annot /Subtype /Square /Rect [10 20 110 70] /IC [1 0 0] >>";


} // namespace

// The outer annots element is written even when no page has anything to show. Whether a page
// element follows depends on the page having an Annots entry, not on what that array holds.
TEST_F(ExportTest, FrameOfPagesWithAndWithoutAnnots)
{
    // The first list holds the extra entries of each page, the second the objects placed after the
    // pages. Two pages without Annots leave only the frame.
    EXPECT_EQ(exportText(PagesPdf({"", ""}, {})), "<annots>\r\n</annots>\r\n");
    // Popups and widgets are not exported, but their page is.
    EXPECT_EQ(exportText(AnnotsPdf({"<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] >>",
                                    "<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /FT /Tx >>"})),
              "<annots>\r\n<page number=\"1\">\r\n</page>\r\n</annots>\r\n");
    // An empty array is enough for a page element. The number is the page's position in the
    // document, so the page skipped before it still counts and this one is number 2.
    EXPECT_EQ(exportText(PagesPdf({"", "/Annots []"}, {})),
              "<annots>\r\n<page number=\"2\">\r\n</page>\r\n</annots>\r\n");
}

TEST_F(ExportTest, SquareElementByteForByte)
{
    // Objects 1 to 3 are the catalog, the page tree and the page, so the first annotation is
    // object 4. That number is what the id attribute shows, and other tests pass it to
    // AnnotElement.
    const std::string xml = exportText(AnnotsPdf({kSquare}));
    // Line ends are part of the format: the annots and page tags end in CR LF, the lines inside an
    // annot element in a bare LF. The type is written twice, which WalkOfAnnotsArrays relies on
    // when it counts. Entries missing from the file leave empty elements, except that a missing CA
    // is written as 1.
    EXPECT_EQ(xml, "<annots>\r\n<page number=\"1\">\r\n"
                   "\t<annot id=\"4\">\n"
                   "\t\t<type>Square</type>\n"
                   "\t\t<rect>10.000000,722.000000,110.000000,772.000000</rect>\n"
                   "\t\t<ca>1</ca>\n"
                   "\t\t<name></name>\n"
                   "\t\t<type>Square</type>\n"
                   "\t\t<title></title>\n"
                   "\t\t<subject></subject>\n"
                   "\t\t<contents></contents>\n"
                   "\t\t<creationdate></creationdate>\n"
                   "\t\t<stream fill=\"1\" fillcolor=\"1.000000&spc;0.000000&spc;0.000000\" lines=\"0\" "
                   "linew=\"1\">10.000000,722.000000,110.000000,772.000000</stream>\n"
                   "\t</annot>\n"
                   "</page>\r\n</annots>\r\n");
}

// Link blocks have a form of their own: no id, CR LF after every line and whole numbers without
// six decimals. The order of lines inside a block is fixed, so the test compares positions and not
// just presence.
TEST_F(ExportTest, LinkBlocksComeFirstAndHoldTheirLinesInOrder)
{
    // The Square stands first in the array and still comes out after the links. F 132 is 128 + 4
    // and has the Locked bit (128) set, while F 4 has not, so the second link gives locked 1 and
    // the third locked 0.
    const std::string xml = exportText(AnnotsPdf(
        {kSquare, "<< /Type /Annot /Subtype /Link /Rect [10 20 110 70] /BS << /W 2 >> >>",
         "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /C [1 0 0] /F 132 /H /P "
         "/A << /S /GoTo /D [3 0 R /XYZ 0 792 0] >> >>",
         "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Border [0 0 1] /Dest [3 0 R /Fit] /F 4 >>"}));
    const std::size_t square = xml.find("<annot id=\"4\">");
    // An opening tag without an id, followed by CR LF, is found only at a link block; the Square's
    // tag carries its id.
    const std::size_t first = xml.find("\t<annot>\r\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(first, square);
    EXPECT_NE(xml.find("\t<annot>\r\n\t\t<type>Link</type>\r\n\t\t<rect>10,722,110,772</rect>\r\n\t\t<ca>1</ca>\r\n"
                       "\t\t<bs>\r\n\t\t\t<W>2</W>\r\n\t\t</bs>\r\n\t\t<h>I</h>\r\n\t</annot>\r\n"),
              std::string::npos)
        << xml;
    // The action stands between the colour and the locked flag.
    const std::size_t colour = xml.find("\t\t<color>1&spc;0&spc;0</color>\r\n");
    // The tag is matched only up to the blank after its name, so the test fixes where the action
    // stands and not how its attributes are written.
    const std::size_t action = xml.find("\t\t<A ");
    const std::size_t locked = xml.find("\t\t<locked>1</locked>\r\n");
    ASSERT_NE(colour, std::string::npos) << xml;
    ASSERT_NE(action, std::string::npos) << xml;
    ASSERT_NE(locked, std::string::npos) << xml;
    EXPECT_LT(colour, action);
    EXPECT_LT(action, locked);
    EXPECT_NE(xml.find("\t\t<h>P</h>\r\n"), std::string::npos);
    EXPECT_NE(xml.find("\t\t<border>0&spc;0&spc;1</border>\r\n"), std::string::npos);
    // The destination names object 3 in the file, and the export turns that reference into page
    // number 1. The Fit check that follows also proves that nothing stands between the dest line
    // and the locked line.
    EXPECT_NE(xml.find("\t\t<dest><Dest>1,"), std::string::npos) << xml;
    EXPECT_NE(xml.find("Fit</Dest></dest>\r\n\t\t<locked>0</locked>\r\n"), std::string::npos) << xml;
}

// The entries here have the wrong types on purpose: strings where numbers or names belong. The
// export still writes their text, so each one has to pass through the escaping. An ampersand
// becomes &&; and a blank becomes &spc;, the same mark that separates the entries of an array.
TEST_F(ExportTest, LinkValuesAreEscaped)
{
    // Texts of the file that would close an element or open one.
    const std::string xml = exportText(AnnotsPdf(
        {"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /C [(</color><x>) 0 0] /Border [0 0 (a&b c)] "
         "/BS << /W (\"<W>\") /S /S#3Cx >> /H (I>) >>"}));
    EXPECT_NE(xml.find("<color>&lt;/color&gt;&lt;x&gt;&spc;0&spc;0</color>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<border>0&spc;0&spc;a&&;b&spc;c</border>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<W>&quot;&lt;W&gt;&quot;</W>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<h>I&gt;</h>"), std::string::npos) << xml;
}

// Each case adds one entry to a plain Circle and looks for the single child element it yields. The
// child is searched with its tabs and line end, so a value with anything added before or after it
// fails.
TEST_F(ExportTest, ValuesOfTheCommonChildren)
{
    // A colour with one entry falls back to 0 0 0, and one with three keeps its short decimals,
    // while CA gets six. In the C++ text, \\n and \\051 reach the PDF as escapes for its own
    // string parser, which reads 051 octal as a closing parenthesis, whereas \n and \r put the raw
    // byte in the string. UTF-16 text comes out in one byte per letter: 00C4 gives C4.
    struct Case {
        const char* entries;
        const char* expected;
    } cases[] = {
        {"/C [0.5]", "\t\t<color>0&spc;0&spc;0</color>\n"},
        {"/C [0.25 1 0]", "\t\t<color>0.25&spc;1&spc;0</color>\n"},
        {"/CA 0.5", "\t\t<ca>0.500000</ca>\n"},
        // Every form of line break gives one CR LF.
        {"/Contents (a\nb)", "\t\t<contents>a&lf;&cr;b</contents>\n"},
        {"/Contents (a\rb)", "\t\t<contents>a&lf;&cr;b</contents>\n"},
        {"/Contents (a\r\nb\\nc)", "\t\t<contents>a&lf;&cr;b&lf;&cr;c</contents>\n"},
        {"/Contents <FEFF0061000A0062>", "\t\t<contents>a&lf;&cr;b</contents>\n"},
        // Titles, subjects and names as text, whatever their form in the file.
        {"/T <FEFF00C4006E006E>", "\t\t<title>\xC4nn</title>\n"},
        {"/T (A\\(b\\) \\\\c)", "\t\t<title>A(b)&spc;\\c</title>\n"},
        {"/T (\xFE\xFF\\000A\\000b)", "\t\t<title>Ab</title>\n"},
        {"/Subj <4E6F7465>", "\t\t<subject>Note</subject>\n"},
        {"/NM (id\\051)", "\t\t<name>id)</name>\n"},
        // The date keeps its time zone.
        {"/CreationDate (D:20240102030405+01'00')", "\t\t<creationdate>D:20240102030405+01&slqt;00&slqt;</creationdate>\n"},
        {"/CreationDate (D:20240102030405Z)", "\t\t<creationdate>D:20240102030405Z</creationdate>\n"},
        {"/Popup 5 0 R", "\t\t<popup>\n\t\t\t<open>true</open>\n\t\t\t<rect>100.000000,592.000000,300.000000,692.000000</rect>\n\t\t</popup>\n"},
    };
    for (const Case& c : cases) {
        // The second object is number 5, the target of the case with /Popup 5 0 R. Its rect [100
        // 100 300 200] turns into 100,592,300,692, again by taking y from 792. For the other cases
        // it is simply an annotation that gives no element of its own.
        const std::string xml = exportText(AnnotsPdf(
            {std::string("<< /Type /Annot /Subtype /Circle /Rect [0 0 10 10] ") + c.entries + " >>",
             "<< /Type /Annot /Subtype /Popup /Open true /Rect [100 100 300 200] >>"}));
        // The search is limited to the element of object 4, so the expected child cannot be found
        // in another place of the file.
        EXPECT_NE(AnnotElement(xml, 4).find(c.expected), std::string::npos) << c.entries << "\n" << xml;
    }
}

// On a page turned by 90 the shown x is the file's y and the shown y is the file's x, so [100 700
// 120 720] gives 700,100,720,120 for a Circle. The upper left corner (100,720) is shown at
// 720,100, and a note 20 wide starting there ends at 740,120. Odd lists are cut to whole points:
// the 50 at the end of the first ink stroke is dropped.
TEST_F(ExportTest, ValuesOfEachKind)
{
    // Expected and absent strings are searched in the whole export. Polygon is tested for the
    // absence of "<annot " with its blank, since the outer annots tag would match the shorter
    // text.
    struct Case {
        const char* annot;
        const char* pageExtra;
        std::vector<std::string> expected;
        std::vector<std::string> absent;
    } cases[] = {
        // A note on a turned page stays upright with its top-left corner in
        // place: its rect starts at the point shown at the top left.
        {"<< /Subtype /Text /Subj (Note) /Rect [100 700 120 720] >>", " /Rotate 90",
         {"<rect>720.000000,100.000000,740.000000,120.000000</rect>", "<icon></icon>"}, {}},
        {"<< /Subtype /Text /Subj (note) /Rect [100 700 120 720] /Name /Comment >>", " /Rotate 90",
         {"<rect>720.000000,100.000000,740.000000,120.000000</rect>", "<icon>Comment</icon>"}, {}},
        // Another kind with the subject Note: x values shifted by the height.
        {"<< /Subtype /Circle /Subj (Note) /Rect [100 700 120 720] >>", " /Rotate 90",
         {"<rect>720.000000,100.000000,740.000000,120.000000</rect>"}, {}},
        {"<< /Subtype /Circle /Subj (note) /Rect [100 700 120 720] >>", " /Rotate 90",
         {"<rect>700.000000,100.000000,720.000000,120.000000</rect>"}, {}},
        {"<< /Subtype /Text /Rect [0 0 20 20] /Name /Note >>", "", {"<icon></icon>"}, {}},
        {"<< /Subtype /Text /Rect [0 0 20 20] /Name /comment >>", "", {"<icon></icon>"}, {}},
        {"<< /Subtype /Line /Rect [0 0 20 20] >>", "", {}, {"<stream"}},
        {"<< /Subtype /Line /Rect [0 0 20 20] /L [10 20 30 40] /LE [/OpenArrow /None] /BS << /W 3 /D [4 3 2 3] >> >>",
         "",
         {"<stream lines=\"4\" linew=\"3\" lb=\"OpenArrow\" le=\"None\">10.000000,772.000000,30.000000,752.000000</stream>"},
         {}},
        {"<< /Subtype /Ink /Rect [0 0 20 20] /InkList [[10 20 30 40 50] [1 2]] /BS << /D [2 2] >> >>", "",
         {"<stream lines=\"1\" linew=\"\">10.000000,772.000000,30.000000,752.000000</stream>",
          "<stream lines=\"1\" linew=\"\">1.000000,790.000000</stream>"},
         {}},
        {"<< /Subtype /Circle /Rect [0 0 20 20] /IC [0 0 1 0] >>", "",
         {"<stream fill=\"1\" fillcolor=\"0.000000&spc;0.000000&spc;1.000000\" lines=\"0\" linew=\"1\">"}, {}},
        {"<< /Subtype /Square /Rect [0 0 20 20] /IC [0 0] >>", "", {"<stream lines=\"0\" linew=\"1\">"}, {"fill="}},
        {"<< /Subtype /Polygon /Rect [0 0 20 20] >>", "", {}, {"<annot "}},
    };
    // pageExtra goes into the page dictionary, which is how a case turns its page.
    for (const Case& c : cases) {
        const std::string xml = exportText(AnnotsPdf({c.annot}, c.pageExtra));
        for (const std::string& e : c.expected)
            EXPECT_NE(xml.find(e), std::string::npos) << c.annot << ": " << e << "\n" << xml;
        for (const std::string& e : c.absent)
            EXPECT_EQ(xml.find(e), std::string::npos) << c.annot << ": " << e << "\n" << xml;
    }
}

// The text origin is found by running the appearance's operators: the text matrix, then each cm
// still in force, then the form's matrix, and last the move into the annotation's Rect. For 5 30
// in a Rect that starts at 100 600 the page point is 105 630, written as tx 105 and ty 792 - 630 =
// 162.
TEST_F(ExportTest, FreeTextFontColourAndTextOrigin)
{
    // The colour is set after the text is shown and is still reported as the font colour, so the
    // reader has to go on past the first Tj.
    const std::string content = "BT /F0 12 Tf 1 0 0 1 5 30 Tm (x) Tj 1 0 0 rg ET";
    // The text matrix is turned here, but its last two numbers are the same 5 30. The origin must
    // not depend on the first four.
    const std::string rotated = "BT /F0 12 Tf 0.000 -1.000 1.000 0.000 5 30 Tm (x) Tj ET";
    // These coordinates are already those of the page, for the case whose form matrix moves them
    // by -100 -600 back to 5 30.
    const std::string own = "BT 0 0 1 rg 1 0 0 1 105 630 Tm (x) Tj ET";
    // In the nested case 5 30 becomes 22.5 25 by the inner cm, then 45 50 by the outer one, so the
    // page point is 145 650. The quarter turn maps 5 30 to 200 - 30 = 170 and 5, giving 270 605.
    // The raw image holds 4 x 1 bytes, so its data is xEI( and the EI within is no end mark; JPEG
    // data has no length to derive from W and H. Its literal is split after \xd8 because a
    // following E would count as another hex digit.
    struct Case {
        std::string annot;
        std::string form;
        std::string catalog;
        std::vector<std::string> expected;
    } cases[] = {
        // The colour of DA without the blanks around it; the font's BaseFont
        // from the form resources.
        {"/DA ( 0 0 1 rg /Helv 12 Tf) /DS (font: Helvetica 12pt; text-align:left)", "", " /AcroForm 6 0 R",
         {"<fontname>Helvetica</fontname>", "<fontsize>12</fontsize>", "\t\t<color>0&spc;0&spc;1</color>\n"}},
        {"/DA (/Arial#20Bold 10 Tf 1 0 0 rg) /C [1 1 0]", "", "",
         {"<fontname>Arial&spc;Bold</fontname>", "\t\t<color>1&spc;0&spc;0</color>\n",
          "<stream fill=\"1\" fillcolor=\"1.000000&spc;1.000000&spc;0.000000\" lines=\"0\" linew=\"1\">"}},
        {"/DA (/Helv 12 Tf) /AP << /N 5 0 R >>",
         fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 200 50]", content), "",
         {"<tx>105.000000</tx>", "<ty>162.000000</ty>", "<fontcolor>1&spc;0&spc;0</fontcolor>",
          "\t\t<color>0&spc;0&spc;0</color>\n"}},
        {"/AP << /N 5 0 R >>", fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 200 50]", rotated), "",
         {"<tx>105.000000</tx>", "<ty>162.000000</ty>"}},
        // A form in page coordinates moved back by its matrix.
        {"/AP << /N 5 0 R >>",
         fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [100 600 300 650] /Matrix [1 0 0 1 -100 -600]", own),
         "", {"<tx>105.000000</tx>", "<ty>162.000000</ty>", "<fontcolor>0&spc;0&spc;1</fontcolor>"}},
        // The graphics state's matrix before the text moves its origin;
        // one that Q has given back does not.
        {"/AP << /N 5 0 R >>",
         fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 200 50]",
                                "q 1 0 0 1 20 10 cm " + content + " Q"),
         "", {"<tx>125.000000</tx>", "<ty>152.000000</ty>"}},
        {"/AP << /N 5 0 R >>",
         fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 200 50]",
                                "q 3 0 0 3 50 50 cm Q q 2 0 0 2 0 0 cm q 0.5 0 0 0.5 20 10 cm " + content + " Q Q"),
         "", {"<tx>145.000000</tx>", "<ty>142.000000</ty>"}},
        // A note turned by a quarter: its text runs up from the right.
        {"/AP << /N 5 0 R >>",
         fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 200 50]",
                                "q 0 1 -1 0 200 0 cm BT /F0 12 Tf 5 30 Td (x) Tj ET Q"),
         "", {"<tx>270.000000</tx>", "<ty>187.000000</ty>"}},
        // An inline image before the text, its data holding EI and a
        // parenthesis: the text after it is still read.
        {"/AP << /N 5 0 R >>",
         fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 200 50]",
                                "q 4 0 0 1 0 0 cm BI /W 4 /H 1 /BPC 8 /CS /G ID xEI( EI Q " + content),
         "", {"<tx>105.000000</tx>", "<ty>162.000000</ty>", "<fontcolor>1&spc;0&spc;0</fontcolor>"}},
        {"/AP << /N 5 0 R >>",
         fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 200 50]",
                                "q BI /W 8 /H 8 /CS /G /BPC 8 /F /DCT ID \xff\xd8" "EI(\xff\xd9\nEI Q " + content),
         "", {"<tx>105.000000</tx>", "<ty>162.000000</ty>", "<fontcolor>1&spc;0&spc;0</fontcolor>"}},
    };
    for (const Case& c : cases) {
        // The bodies take numbers 4 to 7, and the cases refer to 5 as the appearance, 6 as the
        // AcroForm and 7 as the font. A case without a form therefore still needs an empty
        // dictionary in its place, or the later numbers would shift.
        const std::string xml = exportText(AnnotsPdf(
            {"<< /Type /Annot /Subtype /FreeText /Rect [100 600 300 650] " + c.annot + " >>",
             c.form.empty() ? "<< >>" : c.form, "<< /DR << /Font << /Helv 7 0 R >> >> >>",
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
            "", c.catalog));
        const std::string element = AnnotElement(xml, 4);
        for (const std::string& e : c.expected)
            EXPECT_NE(element.find(e), std::string::npos) << c.annot << ": " << e << "\n" << xml;
        // The C entry of a FreeText goes to the fill of its stream, not to a second colour
        // element; the colour element comes from DA alone.
        EXPECT_EQ(Occurrences(element, "<color>"), 1) << element;
        EXPECT_EQ(element.find("fontheight"), std::string::npos) << element;
    }
}

// The first case lists the same annotation twice in one array, and both entries are exported. A
// guard against loops must therefore remember the arrays it is walking, not the annotations it has
// met. In the third case object 4 gives one circle, object 6 inside it gives another, and each
// reference back to 4 or 6 gives none. Object 99 does not exist and is passed over.
TEST_F(ExportTest, WalkOfAnnotsArrays)
{
    const std::string circle = "<< /Type /Annot /Subtype /Circle /Rect [0 0 10 10] >>";
    struct Case {
        std::string annots;
        std::vector<std::string> bodies;
        int circles;
    } cases[] = {
        {"/Annots 4 0 R", {"[5 0 R 5 0 R]", circle}, 2},
        // An array object in the array is walked in its place; a direct one
        // names no object.
        {"/Annots [4 0 R [5 0 R] 5 0 R]", {"[5 0 R]", circle}, 2},
        // Arrays that hold themselves end the walk.
        {"/Annots 4 0 R", {"[5 0 R 4 0 R 6 0 R]", circle, "[4 0 R 5 0 R 6 0 R]"}, 2},
        {"/Annots [4 0 R 99 0 R]", {circle}, 1},
    };
    for (const Case& c : cases) {
        const std::string xml = exportText(PagesPdf({c.annots}, c.bodies));
        // Each exported circle writes its type twice, hence the factor of two.
        EXPECT_EQ(Occurrences(xml, "<type>Circle</type>"), 2 * c.circles) << c.annots << "\n" << xml;
    }
}

// The output argument may start with two hex numbers, each followed by >, and one more > before
// the path. The first is repeated in each progress line, the second is the descriptor to write to.
// A line gives the first number in decimal, then the byte offsets where a page element starts and
// ends.
TEST_F(ExportTest, ProgressLinesGiveEachPageElementsRange)
{
    // A pipe lets the test read what was written after the export has returned; one short line
    // fits in its buffer, so the writer does not block.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The caller's descriptor: open when the program took note of them.
    platform::noteCallerDescriptors();
    char argument[64];
    const std::string out = dir / "p.xml";
    // 1F4 is 500 in decimal, the number that opens the expected line. The descriptor has to be
    // printed in hex too.
    std::snprintf(argument, sizeof argument, "1F4>%X>>", fds[1]);
    // The start value differs from success, so a result that is not filled in fails the check
    // below.
    int result = 1;
    const std::string xml = exportText(PagesPdf({"", "/Annots [5 0 R]"}, {kSquare}), &result, argument + out);
    // The write end is closed before the read. If no line was written, the read then returns 0 at
    // once and does not wait for data.
    close(fds[1]);
    char buffer[256] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    EXPECT_EQ(result, 0);
    ASSERT_GT(n, 0);
    // The page element ends where the closing annots tag begins, so its end is the file size less
    // that tag. Its start is 10, the length of the opening tag with CR LF. Page 1 has no Annots
    // and gives no line.
    const std::size_t end = xml.size() - std::string("</annots>\r\n").size();
    EXPECT_EQ(std::string(buffer), "500 10 " + std::to_string(end) + "\n");
    EXPECT_EQ(xml.substr(10, 20), "<page number=\"2\">\r\n\t");
}

// Progress is a side service: with an unusable descriptor the export must succeed and write the
// same bytes as without the prefix. The plain text taken first is what both later exports are
// compared with.
TEST_F(ExportTest, DescriptorsThatAreNotTheCallersFailNothing)
{
    const std::string pdf = PagesPdf({"/Annots [4 0 R]"}, {kSquare});
    const std::string plain = exportText(pdf);
    // A descriptor nobody opened: the number the export's own file would
    // get next, which must not receive progress lines.
    const int next = open("/dev/null", O_RDONLY);
    // The number is taken while the file is open and closed again at once, which leaves it as a
    // free number that noteCallerDescriptors has not been told of.
    ASSERT_GE(next, 0);
    close(next);
    char argument[64];
    std::snprintf(argument, sizeof argument, "1F4>%X>>", next);
    int result = 1;
    EXPECT_EQ(exportText(pdf, &result, argument + (dir / "q.xml")), plain);
    EXPECT_EQ(result, 0);
    // A pipe whose reader has gone ends nothing.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With the read end closed, a write to the pipe raises SIGPIPE, which ends a process by
    // default. Here the write end is noted as the caller's, so the export does try it and has to
    // survive the failure.
    close(fds[0]);
    platform::noteCallerDescriptors();
    std::snprintf(argument, sizeof argument, "1F4>%X>>", fds[1]);
    EXPECT_EQ(exportText(pdf, &result, argument + (dir / "r.xml")), plain);
    EXPECT_EQ(result, 0);
    close(fds[1]);
}

// The first name lacks the descriptor number and the second has ten digits before its first >.
// Both must be used whole as file names, with the > signs in them.
TEST_F(ExportTest, ArgumentsWithoutAValidPrefixAreThePath)
{
    const std::string pdf = PagesPdf({"/Annots [4 0 R]"}, {kSquare});
    const std::string in = write("in.pdf", pdf);
    char previous[4096];
    ASSERT_TRUE(getcwd(previous, sizeof previous));
    // The names are relative and must stand at the very start of the argument, where a prefix
    // would be, so the test moves into its folder and does not put the folder before them. It goes
    // back at the end because the working directory belongs to the whole process.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    for (const std::string name : {"1F4>>x.xml", "0123456789>A>>x.xml"}) {
        PdfDocument document;
        ASSERT_EQ(document.Open(in), 0);
        CommandWorkspace workspace(document.objects);
        EXPECT_EQ(workspace.GetComment(document.Pages(), name), 0);
        EXPECT_TRUE(std::ifstream(dir / name).good()) << name;
    }
    ASSERT_EQ(chdir(previous), 0);
}

// The folder in the path does not exist, and the export does not create it. The result starts at 0
// so that only a reported failure gives -1.
TEST_F(ExportTest, AFileThatCannotBeWrittenFailsWithAMessage)
{
    int result = 0;
    exportText(PagesPdf({"/Annots [4 0 R]"}, {kSquare}), &result, dir / "missing/c.xml");
    EXPECT_EQ(result, -1);
    EXPECT_NE(messages.find("getcomment: cannot write " + (dir / "missing/c.xml")), std::string::npos) << messages;
}

// Leaving annotations out is no error: the result stays 0 and one message sums them up. Popups are
// neither exported nor counted, while a Widget is counted. The kinds are listed in alphabetical
// order with their numbers, and an annotation without Subtype has its own entry: 1 + 2 + 1 + 1 =
// 5.
TEST_F(ExportTest, KindsLeftOutAreCountedOnce)
{
    const std::string note = "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (n) >>";
    const std::string highlight = "<< /Type /Annot /Subtype /Highlight /Rect [0 0 50 10] /QuadPoints [0 10 50 10 0 0 50 0] >>";
    struct Case {
        std::vector<std::string> annots;
        std::string said;   // "" for no message
    } cases[] = {
        {{note, note, highlight}, "getcomment: left out 1 annotation of kinds a comment file does not hold: 1 Highlight.\n"},
        // A popup goes with the note that names it; a link is written.
        {{note, "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] >>",
          "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>"},
         ""},
        {{highlight, "<< /Type /Annot /Subtype /Polygon /Rect [0 0 1 1] >>", highlight,
          "<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /FT /Tx >>", "<< /Type /Annot /Rect [0 0 1 1] >>"},
         "getcomment: left out 5 annotations of kinds a comment file does not hold: 1 (no subtype), 2 Highlight, "
         "1 Polygon, 1 Widget.\n"},
    };
    for (const Case& c : cases) {
        int result = 1;
        const std::string xml = exportText(AnnotsPdf(c.annots), &result);
        EXPECT_EQ(result, 0);
        // The whole text is compared, so a second message or one left from the case before would
        // fail. An empty expectation means that the export says nothing.
        EXPECT_EQ(messages, c.said) << xml;
    }
}
