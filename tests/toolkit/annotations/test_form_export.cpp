// getform through quillet: form XML read back against qpdf's view of the
// same fields, and the documents whose structure or entries the export must
// read with care.
#include <gtest/gtest.h>

#include "tests/toolkit/annotations/form_fixture.h"

namespace {

using forms::OnePagePdf;

// Runs quillet's -getform on small PDFs and checks the form XML it writes, partly by searching for
// exact text and partly by having the oracle compare the file with the PDF. The PDFs are put
// together as strings by OnePagePdf, saved with write and passed to getForm, whose returned text
// is searched while form.xml stays on disk for the oracle and the lint check. The next getForm run
// replaces form.xml, so checks on that file belong straight after the run they concern. Runs that
// should leave no file call quillet directly and look at its exit code and output.
class FormExport : public forms::FormRun {};

// Length is taken from the content itself, so a case can change its operators without counting
// bytes. The line break before endstream is not part of that length.
std::string contentStream(const std::string& content)
{
    return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A push button, a check-box group of two kids (the second one on), and a
// signature field.
std::string buttonsAndSignature()
{
    const std::string on = "<< /Length 10 >>\nstream\n0 0 10 10 re\nendstream";
    // The objects are numbered from 6 in list order: 6 is the push button, 7 the group, 8 and 9
    // its kids, 10 the shared appearance, 11 the signature. The group has no widget of its own, so
    // 7 stands among the fields but not among the annotations, and its kids the other way round.
    return OnePagePdf(
        {
            "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /Rect [50 600 150 630] /MK << /CA (Press) >> /P 3 0 R >>",
            "<< /FT /Btn /T (boxes) /V /B /Kids [8 0 R 9 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [50 500 70 520] /AS /Off /AP << /N << /A 10 0 R /Off 10 0 R >> >> /P 3 0 R >>",
            "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [80 500 100 520] /AS /B /AP << /N << /Off 10 0 R /B 10 0 R >> >> /P 3 0 R >>",
            on,
            "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /Rect [50 400 150 430] /P 3 0 R >>",
        },
        "[6 0 R 8 0 R 9 0 R 11 0 R]", "[6 0 R 7 0 R 11 0 R]");
}

} // namespace

TEST_F(FormExport, EveryKindAgreesWithQpdfAndTheFileIsWellFormed)
{
    const std::string pdfs[] = {reportLabForm(), write("buttons.pdf", buttonsAndSignature())};
    // The oracle and the lint check both read form.xml, so they must run before the next pass
    // writes the other document's form there.
    for (const std::string& pdf : pdfs) {
        const std::string xml = getForm(pdf);
        ASSERT_FALSE(xml.empty()) << pdf;
        EXPECT_EQ(oracle({"compare", pdf, dir / "form.xml"}), "OK\n") << xml;
        EXPECT_TRUE(lintClean(dir / "form.xml"));
    }
}

TEST_F(FormExport, KindsAreWrittenAsTheFormatHasThem)
{
    const std::string rl = getForm(reportLabForm());
    // The radio group: written once with its three kids, then two widgets
    // that carry only their appearance.
    EXPECT_EQ(count(rl, "<type>RadioGroup</type>"), 1u);
    // Cutting the text at the next closing group tag keeps the page's other field elements out of
    // the count of kids.
    const std::size_t group = rl.find("<type>RadioGroup</type>");
    EXPECT_EQ(count(rl.substr(group, rl.find("</group>", group) - group), "<field>"), 3u);
    // The line breaks and tabs are part of the searched text, so this pins the order and the
    // nesting depth of the elements as well as their values.
    EXPECT_NE(rl.find("<password>1</password>\n\t\t\t<notempty>0</notempty>\n\t\t\t<scroll>0</scroll>"),
              std::string::npos);
    EXPECT_NE(rl.find("<maxlength>10</maxlength>"), std::string::npos);
    EXPECT_NE(rl.find("<multiline>1</multiline>"), std::string::npos);
    EXPECT_NE(rl.find("<field>\n\t\t\t<edit>1</edit>\n\t\t\t<rect>"), std::string::npos);
    // A list with several selected entries has numbered children in its value element instead of
    // plain text.
    EXPECT_NE(rl.find("<value>\n\t\t\t\t<v0>x1</v0>\n\t\t\t\t<v1>z1</v1>\n\t\t\t</value>"), std::string::npos);
    EXPECT_NE(rl.find("<option value=\"x1\">X</option>"), std::string::npos) << rl;

    const std::string b = getForm(write("buttons.pdf", buttonsAndSignature()));
    EXPECT_NE(b.find("<name>go</name>\n\t\t\t<caption>Press</caption>\n\t\t\t<type>Button</type>"), std::string::npos)
        << b;
    EXPECT_NE(b.find("<type>CheckGroup</type>\n\t\t\t<name>boxes</name>\n\t\t\t<value>B</value>\n\t\t\t<unison>1</unison>"),
              std::string::npos);
    // The export values are the names of the on states in the normal appearances: A for object 8
    // and B for object 9, with Off left out.
    EXPECT_NE(b.find("<exportvalue>A</exportvalue>"), std::string::npos);
    EXPECT_NE(b.find("<exportvalue>B</exportvalue>"), std::string::npos);
    // The signature field is left out altogether, so not even its name may occur in the text.
    EXPECT_EQ(b.find("sig"), std::string::npos);
    // Button, group, and the group's second widget.
    EXPECT_EQ(count(b, "\n\t\t<field>\n"), 3u) << b;
}

TEST_F(FormExport, NoFormNoFile)
{
    const std::string pdf = write("plain.pdf", OnePagePdf({}, "[]", ""));
    // A document without a form is not an error: the run ends with 0 and says so, but creates no
    // file. An input that does not exist must fail instead, which the second run checks.
    const ChildRun r = quillet({"-in", pdf, "-getform", dir / "none.xml"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(exists(dir / "none.xml"));
    EXPECT_NE(r.output.find("no interactive form"), std::string::npos) << r.output;

    const ChildRun missing = quillet({"-in", dir / "missing.pdf", "-getform", dir / "none.xml"});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_FALSE(exists(dir / "none.xml"));
}

TEST_F(FormExport, AFileThatCannotBeWrittenFailsTheRun)
{
    const std::string pdf = write("buttons.pdf", buttonsAndSignature());
    // The folder does not exist, so opening the output fails. The message has to contain the path,
    // or the user could not tell which file was meant.
    const ChildRun r = quillet({"-in", pdf, "-getform", dir / "no-such-folder/form.xml"});
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("no-such-folder"), std::string::npos) << r.output;
}

// Documents whose entries a careless reading gets wrong: each gives the
// texts that must (and must not) be in its file.
TEST_F(FormExport, EntriesAreReadWhereTheyBelong)
{
    // What most of the widgets below share. It holds no /T, so each case adds its own name, and
    // the rectangle gives a known position to check.
    const std::string text = "/Subtype /Widget /FT /Tx /Rect [100 700 300 720] /P 3 0 R";
    struct Case {
        const char* what;
        std::vector<std::string> objects;
        std::string annots, fields;
        std::vector<std::string> present, absent;
    };
    // The first entry of objects is object 6, the next 7, and the annots and fields strings refer
    // to them by these numbers. Rectangles are exported with y counted from the top of a page 792
    // points high: /Rect [100 700 300 720] becomes 72 (792 - 720) to 92 (792 - 700). A blank
    // inside a colour is written as &spc;. CMYK 0 0 0 1 is black, hence the border colour of three
    // zeros. In the inline image the data byte "(" would open a string if it were read as an
    // operator stream, and swallow the font after it.
    const Case cases[] = {
        {"a Parent cycle ends the name",
         {"<< " + text + " /T (kid) /Parent 7 0 R >>", "<< /T (top) /Parent 6 0 R /Kids [6 0 R] >>"},
         "[6 0 R]", "[7 0 R]", {"<name>top.kid</name>"}, {}},
        {"an Annots cycle is walked once",
         {"[7 0 R 6 0 R [6 0 R]]", "<< " + text + " /T (once) >>"},
         "6 0 R", "[7 0 R]", {"<name>once</name>"}, {}},
        {"one number is gray, four are CMYK, a g text colour is gray",
         {"<< " + text + " /T (c) /MK << /BG [0.5] /BC [0 0 0 1] >> /DA (1 g /Helv 9 Tf) >>"},
         "[6 0 R]", "[6 0 R]",
         {"<backcolor>0.500000&spc;0.500000&spc;0.500000</backcolor>",
          "<bordercolor>0.000000&spc;0.000000&spc;0.000000</bordercolor>", "<bs>\n\t\t\t\t<w>1</w>",
          "<fontcolor>1.000000&spc;1.000000&spc;1.000000</fontcolor>", "<fontsize>9.000000</fontsize>"},
         {}},
        {"the resource font of DA with its base font's Windows face",
         {"<< " + text + " /T (h) /Ff 8192 /DA (/Helv 10 Tf 0 0 1 rg) /Q 1 >>"},
         "[6 0 R]", "[6 0 R]",
         {"<password>1</password>", "<alignment>1</alignment>", "<pdffontname>Helv</pdffontname>",
          "<fontname>Arial</fontname>", "<fontsize>10.000000</fontsize>",
          "<fontcolor>0.000000&spc;0.000000&spc;1.000000</fontcolor>"},
         {}},
        {"the caption is MK's, the flags the widget's own",
         {"<< /Subtype /Widget /CA 0.5 /A << /S /Launch /F (x.exe) >> /FT /Btn /Ff 65536 /T (b) /F 2 "
          "/MK << /CA (Go) >> /Rect [0 0 10 10] >>"},
         "[6 0 R]", "[6 0 R]", {"<caption>Go</caption>", "<visible>0</visible>"}, {"0.5</caption>"}},
        {"V and DV are inherited from the parent field",
         {"<< /Subtype /Widget /Parent 7 0 R /T (b) /Rect [0 0 200 20] >>",
          "<< /FT /Tx /T (p) /V (kept) /DV (dflt) /Kids [6 0 R] >>"},
         "[6 0 R]", "[7 0 R]",
         {"<name>p.b</name>", "<default>dflt</default>", "<value>kept</value>", "<fontsize>15.000000</fontsize>"}, {}},
        {"names and values are decoded",
         {"<< " + text + " /T <FEFF00E90062> /V (a\\(b\\\\) >>",
          "<< /Subtype /Widget /FT /Ch /Ff 131072 /T (a\\(b) /V <4142> /Rect [0 0 9 9] >>"},
         "[6 0 R 7 0 R]", "[6 0 R 7 0 R]",
         {"<name>\xE9" "b</name>", "<value>a(b\\</value>", "<name>a(b</name>", "<value>AB</value>"}, {}},
        {"the font of the normal appearance comes first",
         {"<< " + text + " /T (ap) /AP << /N 7 0 R >> /DA (/Helv 12 Tf 0 g) >>",
          "<< /Length 33 >>\nstream\n/Tx BMC BT /TiRo 9 Tf (x) Tj ET EMC\nendstream"},
         "[6 0 R]", "[6 0 R]",
         {"<rect>100.000000,72.000000,300.000000,92.000000</rect>", "<pdffontname>TiRo</pdffontname>",
          "<fontname></fontname>", "<fontsize>9.000000</fontsize>"},
         {}},
        // Comments and inline image data hold no operators.
        {"a comment in DA sets no colour",
         {"<< " + text + " /T (da) /DA (/Helv 9 Tf 0 g % 1 0 0 rg) >>"},
         "[6 0 R]", "[6 0 R]",
         {"<fontsize>9.000000</fontsize>", "<fontcolor>0.000000&spc;0.000000&spc;0.000000</fontcolor>"}, {}},
        {"a comment in the appearance names no font",
         {"<< " + text + " /T (ap) /AP << /N 7 0 R >> /DA (/Helv 12 Tf 0 g) >>",
          contentStream("% /Cour 20 Tf\n/Tx BMC BT /TiRo 9 Tf (x) Tj ET EMC")},
         "[6 0 R]", "[6 0 R]", {"<pdffontname>TiRo</pdffontname>", "<fontsize>9.000000</fontsize>"}, {}},
        {"the appearance's font after an inline image",
         {"<< " + text + " /T (ap) /AP << /N 7 0 R >> /DA (/Helv 12 Tf 0 g) >>",
          contentStream("q BI /W 1 /H 1 /BPC 8 /CS /G ID ( EI Q /Tx BMC BT /TiRo 9 Tf (x) Tj ET EMC")},
         "[6 0 R]", "[6 0 R]", {"<pdffontname>TiRo</pdffontname>", "<fontsize>9.000000</fontsize>"}, {}},
    };
    for (const Case& c : cases) {
        const std::string pdf = write("case.pdf", OnePagePdf(c.objects, c.annots, c.fields));
        const std::string xml = getForm(pdf);
        // Each message starts with the case's description and ends with the whole XML, since all
        // cases share one loop and one file name.
        for (const std::string& p : c.present)
            EXPECT_NE(xml.find(p), std::string::npos) << c.what << ": " << p << "\n" << xml;
        for (const std::string& a : c.absent)
            EXPECT_EQ(xml.find(a), std::string::npos) << c.what << ": " << a << "\n" << xml;
        // Checked for each case because decoded names and values, such as the byte E9, also have
        // to leave the file well formed.
        EXPECT_TRUE(lintClean(dir / "form.xml")) << c.what;
    }
}
