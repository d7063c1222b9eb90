// writeform through quillet: values and states read back by qpdf, the
// appearance streams as bytes and as pixels, the round trip through
// getform, and form files that must change nothing.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tests/toolkit/annotations/form_fixture.h"

namespace {

using forms::OnePagePdf;

// Feeds form files to quillet's -writeform and checks the PDF that comes out. The form files are
// either written by hand with formFile and textField or exported by getForm and edited with
// replaced; writeForm then makes the output and runs qpdf's check on it. The result is read in
// three ways: objects and streams through qpdf, values and states through fields and the oracle,
// and pixels through pdftoppm and Gray. All files of a test lie in dir under names the test
// chooses, so a second write to the same name replaces the first.
class FormImport : public forms::FormRun {
protected:
    // writeform into out.pdf; the run's output.  The output passes qpdf --check.
    ChildRun writeForm(const std::string& pdf, const std::string& xml, const std::string& out = "out.pdf")
    {
        const ChildRun r = quillet({"-in", pdf, "-writeform", xml, "-o", dir / out});
        // A run that fails may leave no output, and that is for the test to judge through the exit
        // code; only a file that exists is checked.
        if (exists(dir / out))
            EXPECT_TRUE(QpdfCheck(dir / out)) << r.output;
        return r;
    }
    // Without data this is the object as qpdf prints it, with qpdf's own spacing, which the
    // searched texts such as "/I [ ]" rely on. With data it is the decoded content of the stream.
    std::string object(const std::string& pdf, int n, bool data = false)
    {
        std::vector<std::string> args{"/usr/bin/qpdf", "--show-object=" + std::to_string(n)};
        if (data)
            args.push_back("--filtered-stream-data");
        args.push_back(pdf);
        return tool(args);
    }
    // The object number of the widget's normal appearance.
    int normalAppearance(const std::string& pdf, int widget)
    {
        std::smatch m;
        // The match refers to characters of this string, so it has to be a named variable that
        // outlives the search; a temporary would be gone before m[1] is read.
        const std::string text = object(pdf, widget);
        // The pattern fits only an appearance dictionary whose single entry is /N. Otherwise the
        // result is 0, which is no valid object number, and callers test for it.
        if (!std::regex_search(text, m, std::regex("/AP << /N (\\d+) 0 R >>")))
            return 0;
        return std::stoi(m[1]);
    }
};

// Only the first occurrence changes, so the searched text must be distinct enough to hit the
// intended field. A text that is not found fails the test but lets it go on with the form
// unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The fields text has to end in a line break, as textField's does, because the closing page tag
// follows directly. Page numbers count from 1.
std::string formFile(const std::string& fields, int page = 1)
{
    return "<fields>\n\t<page number=\"" + std::to_string(page) + "\">\n" + fields + "\t</page>\n</fields>\n";
}

// The extra text goes in after the value and consists of whole lines, each with its indentation
// and line break. Nothing is escaped here, so blanks inside colours are passed as &spc;.
std::string textField(const std::string& name, const std::string& value, const std::string& extra = "")
{
    return "\t\t<field>\n\t\t\t<name>" + name + "</name>\n\t\t\t<type>Text</type>\n\t\t\t<value>" + value +
           "</value>\n" + extra + "\t\t</field>\n";
}

// The names and values of a form file, in order.
std::string valuesOf(const std::string& xml)
{
    std::string out;
    // The whole line has to match, beginning with tabs and one of these tags. So exportvalue,
    // rectangles and fonts drop out, and a round trip is judged by names and values alone.
    static const std::regex line("\t*<(name|value|v[0-9]+)>.*");
    std::istringstream in(xml);
    for (std::string l; std::getline(in, l);)
        if (std::regex_match(l, line))
            out += l + "\n";
    return out;
}

// A text field's widget without name, value or rectangle; each test appends those and closes the
// dictionary.
const char* const kWidget = "/Type /Annot /Subtype /Widget /FT /Tx /P 3 0 R";

// A grayscale raster of pdftoppm (a binary PGM).
struct Gray {
    int width = 0, height = 0;
    std::string pixels;
    bool load(const std::string& path)
    {
        const std::string data = fixtures::readFile(path);
        std::istringstream in(data);
        std::string magic;
        int max = 0;
        in >> magic >> width >> height >> max;
        // Exactly one whitespace byte separates the header from the pixels. Skipping it by hand
        // matters: a formatted read would also swallow pixel bytes that look like blanks, and
        // leaving it would shift the picture by one.
        in.get();
        pixels = data.substr(static_cast<std::size_t>(in.tellg()));
        // The size check ensures that dark can index each pixel inside width and height.
        return magic == "P5" && pixels.size() >= std::size_t(width) * std::size_t(height);
    }
    // Rows are stored from the top, one byte per pixel. The cast is needed where char is signed:
    // white, 255, would otherwise read as -1 and count as dark.
    bool dark(int x, int y) const { return static_cast<unsigned char>(pixels[std::size_t(y) * width + x]) < 128; }
    // The columns of dark pixels in a box (x from left, y from top); -1 when none.
    std::pair<int, int> inkColumns(int x1, int y1, int x2, int y2) const
    {
        // The box excludes x2 and y2, while the returned columns are both inclusive. It must lie
        // within the picture, as nothing is clipped.
        int lo = -1, hi = -1;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                if (dark(x, y)) {
                    // The first dark pixel replaces the -1; without that test the minimum would
                    // stay at -1 for good.
                    lo = lo < 0 ? x : std::min(lo, x);
                    hi = std::max(hi, x);
                }
        return {lo, hi};
    }
};

} // namespace

TEST_F(FormImport, HelloGetsItsAppearanceStream)
{
    const std::string pdf =
        write("hello.pdf", OnePagePdf({std::string("<< ") + kWidget + " /T (t) /Rect [100 200 300 220] >>"}, "[6 0 R]", "[6 0 R]"));
    // The form names no font and no line height, so this also shows the defaults: Times-Roman, and
    // a leading equal to the font size of 12.
    const std::string xml = write(
        "hello.xml", formFile(textField("t", "Hello", "\t\t\t<rect>100,200,300,220</rect>\n\t\t\t<fontsize>12</fontsize>\n"
                                                      "\t\t\t<fontcolor>0&spc;0&spc;0</fontcolor>\n")));
    const ChildRun r = writeForm(pdf, xml);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string out = dir / "out.pdf";
    const std::string widget = object(out, 6);
    EXPECT_NE(widget.find("/I [ ]"), std::string::npos) << widget;
    EXPECT_NE(widget.find("/V (Hello)"), std::string::npos) << widget;
    // The widget had no default value; writing a value sets /DV along with /V.
    EXPECT_NE(widget.find("/DV (Hello)"), std::string::npos) << widget;
    const int n = normalAppearance(out, 6);
    ASSERT_GT(n, 0) << widget;
    EXPECT_EQ(object(out, n, true),
              "/Tx BMC q\n\n0 0 0 rg\nBT\n 2.000000 3.000000 Td\n/Times-Roman 12 Tf\n12 TL\n(Hello)Tj\nET\n\nQ EMC\n");
    const std::string stream = object(out, n);
    // The box is the rectangle moved to the origin: 300 - 100 = 200 wide and 220 - 200 = 20 high.
    EXPECT_NE(stream.find("/BBox [ 0.000000 0.000000 200.000000 20.000000 ]"), std::string::npos) << stream;
    EXPECT_NE(stream.find("/Font << /Times-Roman "), std::string::npos) << stream;
    // pdffonts finds fonts by way of the resources, so this shows that the font entry leads to a
    // real font object.
    EXPECT_NE(tool({"/usr/bin/pdffonts", out}).find("Times-Roman"), std::string::npos);
}

TEST_F(FormImport, ValuesAndStatesReadBackThroughQpdf)
{
    const std::string rl = reportLabForm();
    std::string xml = getForm(rl, "rl.xml");
    // The parenthesis and the backslash have a meaning inside PDF strings, so the value survives
    // only if it is escaped on writing.
    xml = replaced(xml, "<value>secret</value>", "<value>a(b\\c</value>");
    xml = replaced(xml, "<value>b</value>", "<value>c</value>");
    xml = replaced(xml, "<value>B</value>", "<value>C\xE9</value>");
    xml = replaced(xml, "<v0>x1</v0>", "<v0>y1</v0>");
    // For a check box an empty value means off, unlike for a text field, where it means no change.
    xml = replaced(xml, "<value>Yes</value>", "<value></value>");
    ASSERT_EQ(writeForm(rl, write("rl.xml", xml)).exitCode, 0);
    // Each line holds name, field type, flags, value and default, and ends with the widget's
    // appearance state. The radio group has three lines with the same value /c, but only the
    // widget that owns that state shows it. Its flags 49154 are 32768 + 16384 + 2.
    const std::string got = fields(dir / "out.pdf");
    for (const char* line : {
             "pass|/Tx|8192|u:a(b\\c|u:a(b\\c|1|\n",
             "choice|/Btn|49154|/c|/c|1|/Off\nchoice|/Btn|49154|/c|/c|1|/Off\nchoice|/Btn|49154|/c|/c|1|/c\n",
             // Text beyond ASCII is stored as PDF text (qpdf gives it as UTF-8).
             "combo|/Ch|393216|u:C\xC3\xA9|u:C\xC3\xA9|1|\n",
             // Indices of the options; the default stays as it was.
             "list|/Ch|2097152|[u:y1 u:z1]|[u:x1 u:z1]|1|\n",
             // An empty value turns the box off and leaves its value.
             "agree|/Btn|2|/Yes||1|/Off\n",
         })
        EXPECT_NE(got.find(line), std::string::npos) << line << "\n" << got;
    // This value was not edited, so its line break has to come through export and import unharmed.
    EXPECT_NE(got.find("notes|/Tx|4096|u:line1\\nline2|"), std::string::npos) << got;

    // An empty value keeps both the value and the default.
    const std::string kept = write("kept.pdf", OnePagePdf({std::string("<< ") + kWidget + " /T (k) /V (v) /DV (d) /Rect [0 0 99 20] >>"},
                                                          "[6 0 R]", "[6 0 R]"));
    ASSERT_EQ(writeForm(kept, write("k.xml", formFile(textField("k", ""))), "k.pdf").exitCode, 0);
    EXPECT_EQ(fields(dir / "k.pdf"), "k|/Tx|0|u:v|u:d|1|\n");

    // Selection indices come from the options; a value without one gets none.
    const std::string list = write("list.pdf", OnePagePdf(
        {"<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 2097152 /T (l) /Rect [0 0 99 99] /AS /X "
         "/Opt [[(x1) (X)] [(y1) (Y)] (z1)] /V (x1) /I [0] >>"},
        "[6 0 R]", "[6 0 R]"));
    std::string lx = getForm(list, "l.xml");
    // A single value becomes three, one of which is no option of the list.
    lx = replaced(lx, "<value>x1</value>", "<value>\n\t\t\t\t<v0>z1</v0>\n\t\t\t\t<v1>none</v1>\n\t\t\t\t<v2>y1</v2>\n\t\t\t</value>");
    ASSERT_EQ(writeForm(list, write("l.xml", lx), "l.pdf").exitCode, 0);
    const std::string listObject = object(dir / "l.pdf", 6);
    // Options count from 0: x1 is 0, y1 is 1 and z1, given as a plain string instead of a pair, is
    // 2. The indices follow the order of the values, and "none" is skipped here although it stays
    // in /V.
    EXPECT_NE(listObject.find("/I [ 2 1 ]"), std::string::npos) << listObject;
    EXPECT_NE(listObject.find("/V [ (z1) (none) (y1) ]"), std::string::npos) << listObject;
    EXPECT_NE(listObject.find("/AS /Off"), std::string::npos) << listObject;

    // A check-box group: the kid whose appearance has the state shows it.
    const std::string buttons = write("buttons.pdf", OnePagePdf(
        {"<< /FT /Btn /T (boxes) /V /B /Kids [7 0 R 8 0 R] >>",
         "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [50 500 70 520] /AS /Off /AP << /N << /A#20x 9 0 R /Off 9 0 R >> >> /P 3 0 R >>",
         "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [80 500 100 520] /AS /B /AP << /N << /Off 9 0 R /B 9 0 R >> >> /P 3 0 R >>",
         "<< /Length 10 >>\nstream\n0 0 10 10 re\nendstream"},
        "[7 0 R 8 0 R]", "[6 0 R]"));
    std::string bx = getForm(buttons, "b.xml");
    // The state's name contains a blank, written #20 in the PDF and &spc; in the form file. The
    // two spellings must meet in the same name, or neither kid would be switched on.
    ASSERT_EQ(writeForm(buttons, write("b.xml", replaced(bx, "<value>B</value>", "<value>A&spc;x</value>")), "b.pdf").exitCode, 0);
    EXPECT_EQ(fields(dir / "b.pdf"), "boxes|/Btn|0|/A x|/A x|1|/A x\nboxes|/Btn|0|/A x|/A x|1|/Off\n");
}

TEST_F(FormImport, TextIsDrawnInsideItsWidgetAsAligned)
{
    // Three fields 200 points wide, the value drawn left, centred and right.
    std::vector<std::string> widgets;
    std::string xml;
    for (int a = 0; a < 3; ++a) {
        // The lower edges are 700, 650 and 600, far enough apart that the search boxes below never
        // overlap.
        const int bottom = 700 - 50 * a;
        const std::string rect = "100 " + std::to_string(bottom) + " 300 " + std::to_string(bottom + 20);
        widgets.push_back(std::string("<< ") + kWidget + " /T (f" + std::to_string(a) + ") /Rect [" + rect + "] >>");
        // The form's rectangle has the widget's width and height but not its vertical position.
        // The pixels show that the text still appears where the PDF's own /Rect lies.
        xml += textField("f" + std::to_string(a), "MMMM",
                         "\t\t\t<rect>100,0,300,20</rect>\n\t\t\t<pdffontname>Times-Roman</pdffontname>\n"
                         "\t\t\t<fontsize>12.000000</fontsize>\n\t\t\t<alignment>" + std::to_string(a) + "</alignment>\n");
    }
    const std::string pdf = write("align.pdf", OnePagePdf(widgets, "[6 0 R 7 0 R 8 0 R]", "[6 0 R 7 0 R 8 0 R]"));
    ASSERT_EQ(writeForm(pdf, write("align.xml", formFile(xml))).exitCode, 0);
    const std::string out = dir / "out.pdf";
    // At 72 dots per inch one pixel is one point, so columns and rows can be compared directly
    // with PDF coordinates.
    tool({"/usr/bin/pdftoppm", "-r", "72", "-gray", out, dir / "shown"});
    tool({"/usr/bin/pdftoppm", "-r", "72", "-gray", "-hide-annotations", out, dir / "hidden"});
    Gray shown, hidden;
    ASSERT_TRUE(shown.load(dir / "shown-1.pgm"));
    ASSERT_TRUE(hidden.load(dir / "hidden-1.pgm"));
    // MMMM in Times-Roman at 12 points is 4 x 889 / 1000 x 12 = 42.7 points wide.
    const double k = 42.672;
    for (int a = 0; a < 3; ++a) {
        // Pixel rows count from the top and PDF heights from the bottom of the 792 point page: for
        // the second field the upper edge 670 becomes row 122.
        const int top = 792 - (720 - 50 * a);
        const auto [lo, hi] = shown.inkColumns(90, top - 10, 310, top + 30);
        ASSERT_GE(lo, 0) << "alignment " << a;
        // Every dark pixel inside the widget.
        EXPECT_EQ(shown.inkColumns(90, top - 10, 310, top), std::make_pair(-1, -1)) << a;
        EXPECT_EQ(shown.inkColumns(90, top + 20, 310, top + 30), std::make_pair(-1, -1)) << a;
        EXPECT_GE(lo, 100);
        EXPECT_LE(hi, 300);
        // Left is the inset of 2, centred is 100 + (200 - 42.672) / 2 = 178.66, and right is 300 -
        // 42.672 - 12 = 245.33, where the 12 is the font size.
        const double expectedLeft = a == 0 ? 102 : a == 1 ? 100 + (200 - k) / 2 : 100 + 200 - k - 12;
        // Ink does not start exactly at the text position, because glyphs have side bearings and
        // edges are smoothed; hence the tolerance.
        EXPECT_NEAR(lo, expectedLeft, 2.5) << "alignment " << a;
        EXPECT_NEAR(hi - lo, k, 3) << "alignment " << a;
        // Without the annotations the value is not on the page at all.
        EXPECT_EQ(hidden.inkColumns(90, top - 10, 310, top + 30), std::make_pair(-1, -1)) << a;
    }
}

TEST_F(FormImport, GetFormWriteFormGetFormKeepsTheValues)
{
    // The second document adds what the first may lack: escaped parentheses, a UTF-16 name and a
    // value with a CR LF break.
    const std::string pdfs[] = {reportLabForm(),
                                write("texts.pdf", OnePagePdf({std::string("<< ") + kWidget + " /T (t) /V (x\\(y\\)) /DA (/Helv 9 Tf 0 g) /Rect [10 10 110 30] >>",
                                                               std::string("<< ") + kWidget + " /T <FEFF00E9> /V (two\\r\\nlines) /Ff 4096 /Rect [10 50 110 90] >>"},
                                                              "[6 0 R 7 0 R]", "[6 0 R 7 0 R]"))};
    for (const std::string& pdf : pdfs) {
        const std::string first = getForm(pdf, "first.xml");
        ASSERT_EQ(writeForm(pdf, dir / "first.xml").exitCode, 0);
        const std::string second = getForm(dir / "out.pdf", "second.xml");
        EXPECT_EQ(valuesOf(first), valuesOf(second)) << first << second;
        // Equal exports alone could hide an error made the same way twice, so the oracle also
        // compares the second export with the PDF.
        EXPECT_EQ(oracle({"compare", dir / "out.pdf", dir / "second.xml"}), "OK\n");
    }
}

// Form files that must leave their element, or the whole document, as it
// was: each with the message that says why.
TEST_F(FormImport, BadFormFilesChangeNothingAndSaySo)
{
    const std::string pdf = write("t.pdf", OnePagePdf({std::string("<< ") + kWidget + " /T (t) /V (old) /Rect [0 0 200 20] >>",
                                                        std::string("<< ") + kWidget + " /T (u) /V (old) /Rect [0 50 200 70] >>"},
                                                       "[6 0 R 7 0 R]", "[6 0 R 7 0 R]"));
    // Placed after each bad field on the same page, this shows that one rejected entry does not
    // stop those that follow.
    const std::string good = textField("u", "new");
    struct Case {
        const char* what;
        std::string fields;
        int page;
        std::string message;
    };
    const Case cases[] = {
        {"unknown type", "\t\t<field>\n\t\t\t<name>t</name>\n\t\t\t<type>Slider</type>\n\t\t\t<value>x</value>\n\t\t</field>\n", 1, "Slider"},
        {"huge rect", textField("t", "x", "\t\t\t<rect>0,0,1000000000000,20</rect>\n"), 1, "rect"},
        {"short rect", textField("t", "x", "\t\t\t<rect>0,0,20</rect>\n"), 1, "rect"},
        {"operators as a colour", textField("t", "x", "\t\t\t<fontcolor>0&spc;0&spc;1&spc;rg&spc;/X&spc;Do</fontcolor>\n"), 1, "colour"},
        {"operators as a size", textField("t", "x", "\t\t\t<fontsize>12&spc;Tf&spc;/X&spc;Do</fontsize>\n"), 1, "size"},
        {"a field that is not there", textField("nobody", "x"), 1, "nobody"},
        // A name is said in the terminal's encoding, UTF-8 here.
        {"a name outside ASCII that is not there", textField("Gr\xF6\xDF" "e", "x"), 1, "Gr\xC3\xB6\xC3\x9F" "e"},
        {"a page that is not there", textField("t", "x"), 5, "page 5"},
    };
    for (const Case& c : cases) {
        // With a page that does not exist there is nowhere to put the good field, so it is left
        // out and only the message and the old value are checked.
        const std::string xml = write("bad.xml", c.page == 1 ? formFile(c.fields + good) : formFile(c.fields, c.page));
        const ChildRun r = writeForm(pdf, xml);
        // A rejected entry is reported but does not fail the run, unlike a form file that cannot
        // be read at all, further down.
        EXPECT_EQ(r.exitCode, 0) << c.what << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
        if (c.page == 1)
            EXPECT_NE(r.output.find("Page 1"), std::string::npos) << c.what << ": " << r.output;
        const std::string got = fields(dir / "out.pdf");
        // The empty default is part of the check: a value written halfway would have filled /DV
        // too.
        EXPECT_NE(got.find("t|/Tx|0|u:old||1|"), std::string::npos) << c.what << "\n" << got;
        if (c.page == 1)
            EXPECT_NE(got.find("u|/Tx|0|u:new|u:new|1|"), std::string::npos) << c.what << "\n" << got;
        // The colour and size cases carry "/X Do" after a valid beginning. Finding it in the
        // output would mean that form text had been copied into a content stream.
        EXPECT_EQ(fixtures::readFile(dir / "out.pdf").find("/X Do"), std::string::npos) << c.what;
    }

    // A field tree that runs in a cycle is searched once.
    const std::string loop = write("loop.pdf", OnePagePdf({"<< /T (loop) /Kids [7 0 R] >>", "<< /T (x) /Kids [6 0 R] >>"},
                                                          "[]", "[6 0 R]"));
    // The two fields are each other's kids, and "loop.y" matches neither x nor anything below it,
    // so the search can end only by noticing the cycle.
    const ChildRun looped = writeForm(loop, write("loop.xml", formFile(textField("loop.y", "v"))));
    EXPECT_EQ(looped.exitCode, 0);
    EXPECT_NE(looped.output.find("no field of that name"), std::string::npos) << looped.output;

    // A form file that cannot be read fails the run and writes nothing.
    for (const std::string& xml : {dir / "missing.xml", write("broken.xml", "<fields>\n\t<page number=\"1\">\n")}) {
        // The second file stops inside its page element, so it exists but is not complete XML.
        // Both must end the run before any output is created.
        const ChildRun r = quillet({"-in", pdf, "-writeform", xml, "-o", dir / "none.pdf"});
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("cannot read the form file"), std::string::npos) << r.output;
        EXPECT_FALSE(exists(dir / "none.pdf"));
    }
}

// A field with a widget on each of two pages, and fields on pages turned by
// 90 and 270 degrees: every widget's new appearance has the box of its own
// rectangle, and pdftoppm shows the value inside that rectangle only.
TEST_F(FormImport, EveryWidgetKeepsTheBoxOfItsOwnRect)
{
    const std::string pdf = dir / "widgets.pdf";
    tool({"/usr/bin/python3", script("make_widget_form.py"), pdf});
    std::string xml = getForm(pdf);
    // Unlike replaced, this changes each occurrence. It ends because the new text does not contain
    // the searched one; the 5 is the length of ">old<".
    for (std::size_t at; (at = xml.find(">old<")) != std::string::npos;)
        xml.replace(at, 5, ">Hello<");
    ASSERT_EQ(writeForm(pdf, write("hello.xml", xml)).exitCode, 0);
    // The sizes stand side by side for each widget. The shared field proves the point: one value,
    // but boxes of 200x20 on page 1 and 100x50 on page 2.
    EXPECT_EQ(oracle({"boxes", dir / "out.pdf"}), "shared|1|200x20|200x20|drawn\n"
                                                  "shared|2|100x50|100x50|drawn\n"
                                                  "sideways|2|200x30|200x30|drawn\n"
                                                  "turned|3|200x30|200x30|drawn\n");
}

// getform then writeform with one value changed: the fields whose values
// stay keep their appearances pixel for pixel; an empty UTF-16 text (the
// byte-order mark alone) is exported empty and stays empty.
TEST_F(FormImport, UnchangedFieldsKeepTheirAppearanceAndEmptyTextsStayEmpty)
{
    // The value is passed in PDF syntax, brackets included, so that both the literal and the
    // hexadecimal form of a string can be tried.
    auto widget = [](const std::string& name, const std::string& value, int y, const std::string& extra = "") {
        return std::string("<< ") + kWidget + " /T (" + name + ") /V " + value + " /DA (/Helv 12 Tf 0 g) /Rect [100 " +
               std::to_string(y) + " 300 " + std::to_string(y + 40) + "]" + extra + " >>";
    };
    // The yellow ground and thick blue frame come from nowhere in the form file. An appearance
    // that was drawn anew would lose them, which the pixel comparison then shows.
    auto look = [](const std::string& text) {
        return fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 200 40] /Resources << /Font << /Helv 5 0 R >> >>",
                                      "1 1 0 rg 0 0 200 40 re f 0 0 1 RG 4 w 2 2 196 36 re S BT /Helv 12 Tf 0 g 8 14 Td (" +
                                          text + ") Tj ET");
    };
    // Objects 6 to 9 are the widgets and 10 to 12 the appearances. Both "(\376\377)" and "<FEFF>"
    // are just a byte-order mark; the last widget has no appearance at all.
    const std::string pdf = write(
        "looks.pdf", OnePagePdf({widget("kept", "(Hello)", 600, " /AP << /N 10 0 R >>"),
                                 widget("changed", "(Old)", 500, " /AP << /N 11 0 R >>"),
                                 widget("empty", "(\\376\\377)", 400, " /AP << /N 12 0 R >>"),
                                 widget("hex", "<FEFF>", 300), look("Hello"), look("Old"), look("")},
                                "[6 0 R 7 0 R 8 0 R 9 0 R]", "[6 0 R 7 0 R 8 0 R 9 0 R]"));
    const std::string xml = getForm(pdf);
    for (const char* name : {"empty", "hex"}) {
        const std::size_t at = xml.find(std::string("<name>") + name + "</name>");
        ASSERT_NE(at, std::string::npos) << xml;
        EXPECT_NE(xml.find("<value></value>", at), std::string::npos) << xml;
        // The search from the name could run on into a later field; the closing tag of this one
        // must come after the empty value.
        EXPECT_LT(xml.find("<value></value>", at), xml.find("</field>", at)) << xml;
    }
    write("form.xml", replaced(xml, "<value>Old</value>", "<value>New</value>"));
    ASSERT_EQ(writeForm(pdf, dir / "form.xml").exitCode, 0);
    const std::string out = dir / "out.pdf";

    // qpdf's view: the new value, the others as they were and empty texts empty.
    EXPECT_EQ(fields(out), "kept|/Tx|0|u:Hello|u:Hello|1|\nchanged|/Tx|0|u:New|u:New|1|\n"
                           "empty|/Tx|0|u:||1|\nhex|/Tx|0|u:||1|\n");

    // pdftoppm: the kept field's box is the same, the changed one's is not.
    Gray before, shown;
    ASSERT_EQ(RunProgram({"/usr/bin/pdftoppm", "-gray", "-r", "72", pdf, dir / "before"}).exitCode, 0);
    ASSERT_EQ(RunProgram({"/usr/bin/pdftoppm", "-gray", "-r", "72", out, dir / "after"}).exitCode, 0);
    ASSERT_TRUE(before.load(dir / "before-1.pgm"));
    ASSERT_TRUE(shown.load(dir / "after-1.pgm"));
    // With different widths the same offset would mean a different place, and comparing regions
    // would say nothing.
    ASSERT_EQ(before.width, shown.width);
    // Collects the 200 by 40 pixels of one widget, from column 100 on. The top is 792 minus the
    // upper edge, so the field at 600 to 640 starts at row 152.
    auto region = [](const Gray& g, int top) {
        std::string pixels;
        for (int y = top; y < top + 40; ++y)
            pixels += g.pixels.substr(std::size_t(y) * std::size_t(g.width) + 100, 200);
        return pixels;
    };
    EXPECT_EQ(region(shown, 792 - 640), region(before, 792 - 640));   // kept
    EXPECT_EQ(region(shown, 792 - 440), region(before, 792 - 440));   // empty, unchanged
    EXPECT_NE(region(shown, 792 - 540), region(before, 792 - 540));   // changed
    EXPECT_NE(tool({"/usr/bin/pdftotext", out, "-"}).find("Hello"), std::string::npos);
}
