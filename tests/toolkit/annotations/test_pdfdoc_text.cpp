// Text strings in PDFDocEncoding, whose bytes 0x18 to 0x1F and 0x80 to 0xA0
// mean other characters than in the local code page, through getcomment,
// writecomment, getform and writeform; pikepdf makes the fixture and reads
// the results.
#include <gtest/gtest.h>

#include "tests/toolkit/annotations/form_fixture.h"

namespace {

// One page with a Square annotation and a text field whose strings pikepdf
// writes in PDFDocEncoding.
const char* const kMaker = R"(import sys, pikepdf
N = pikepdf.Name
pdf = pikepdf.new()
page = pdf.add_blank_page(page_size=(612, 792))
square = pdf.make_indirect(pikepdf.Dictionary(Type=N.Annot, Subtype=N.Square, Rect=[100, 100, 200, 200],
    Subj=pikepdf.String("\u00e9\u20ac x"), T=pikepdf.String("Zo\u00eb \u2022 \u201cq\u201d \u2013 \u2030"),
    Contents=pikepdf.String("\u0152uvre \u2026 \u2122")))
font = pdf.make_indirect(pikepdf.Dictionary(Type=N.Font, Subtype=N.Type1, BaseFont=N.Helvetica,
    Encoding=N.WinAnsiEncoding))
field = pdf.make_indirect(pikepdf.Dictionary(Type=N.Annot, Subtype=N.Widget, FT=N.Tx, T=pikepdf.String("price"),
    V=pikepdf.String("5 \u20ac \u2013 \u00bd"), Rect=[100, 300, 300, 330], P=page.obj, DA=pikepdf.String("/Helv 0 Tf 0 g")))
page.Annots = pdf.make_indirect(pikepdf.Array([square, field]))
pdf.Root.AcroForm = pdf.make_indirect(pikepdf.Dictionary(Fields=[field], DA=pikepdf.String("/Helv 0 Tf 0 g"),
    DR=pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=font))))
pdf.save(sys.argv[1])
)";

// The strings pikepdf reads: the annotations' Subj, T and Contents, the
// fields' values, each with its characters as \u escapes.
const char* const kReader = R"(import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
for page in pdf.pages:
    for a in page.get("/Annots", []):
        for key in ("/Subj", "/T", "/Contents", "/V"):
            if key in a:
                print(key[1:], str(a[key]).encode("ascii", "backslashreplace").decode())
)";

class PdfDocText : public forms::FormRun {
protected:
    std::string make()
    {
        const std::string pdf = dir / "made.pdf";
        tool({"/usr/bin/python3", "-c", kMaker, pdf});
        return pdf;
    }
    std::string strings(const std::string& pdf) { return tool({"/usr/bin/python3", "-c", kReader, pdf}); }
    // An import (-writecomment or -writeform) of the XML text into a copy of
    // the document; the strings pikepdf reads from the copy, which passes
    // qpdf --check.
    std::string imported(const std::string& option, const std::string& pdf, const std::string& xml)
    {
        write("one.xml", xml);
        const std::string out = dir / "out.pdf";
        const ChildRun r = quillet({"-in", pdf, option, dir / "one.xml", "-o", out});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(QpdfCheck(out));
        return strings(out);
    }
};

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from << " in " << text;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST_F(PdfDocText, CommentStringsKeepTheirCharacters)
{
    const std::string pdf = make();
    const std::string xml = dir / "comments.xml";
    const ChildRun exported = quillet({"-in", pdf, "-getcomment", xml});
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    const std::string text = fixtures::readFile(xml);
    for (const char* element : {"<subject>\xE9\x80&spc;x</subject>",
                                "<title>Zo\xEB&spc;\x95&spc;\x93q\x94&spc;\x96&spc;\x89</title>",
                                "<contents>\x8Cuvre&spc;\x85&spc;\x99</contents>"})
        EXPECT_NE(text.find(element), std::string::npos) << element << "\n" << text;

    // Into a document without annotations: every character arrives, also
    // one that stands alone.
    const std::string bare = write("bare.pdf", MakeTextPdf(1));
    struct Case {
        std::string subject;    // in the comment file
        std::string expected;   // as pikepdf reads it
    } cases[] = {
        {"\xE9\x80&spc;x", "\\xe9\\u20ac x"},
        {"\x80", "\\u20ac"},
        {"\x95", "\\u2022"},
        {"\xA0", "\\xa0"},
        {"\x88", "\\u02c6"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        const std::string read = imported(
            "-writecomment", bare,
            replaced(text, "<subject>\xE9\x80&spc;x</subject>", "<subject>" + c.subject + "</subject>"));
        EXPECT_NE(read.find("Subj " + c.expected + "\n"), std::string::npos) << c.subject << "\n" << read;
        EXPECT_NE(read.find("T Zo\\xeb \\u2022 \\u201cq\\u201d \\u2013 \\u2030\n"), std::string::npos) << read;
    }
}

TEST_F(PdfDocText, FieldValuesKeepTheirCharacters)
{
    const std::string pdf = make();
    const std::string text = getForm(pdf);
    const std::string value = "<value>5&spc;\x80&spc;\x96&spc;\xBD</value>";
    ASSERT_NE(text.find(value), std::string::npos) << text;
    struct Case {
        std::string value;      // in the form file
        std::string expected;   // as pikepdf reads it
    } cases[] = {
        {"5&spc;\x80&spc;\x96&spc;\xBD", "5 \\u20ac \\u2013 \\xbd"},
        {"\x80", "\\u20ac"},
        {"\xA0", "\\xa0"},
        {"\x95", "\\u2022"},
        {"\xE9", "\\xe9"},
        {"a", "a"},
    };
    for (const Case& c : cases) {
        const std::string read = imported("-writeform", pdf, replaced(text, value, "<value>" + c.value + "</value>"));
        EXPECT_NE(read.find("V " + c.expected + "\n"), std::string::npos) << c.value << "\n" << read;
    }
}
