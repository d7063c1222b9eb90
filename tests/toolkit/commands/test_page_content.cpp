// getcontent, setcontent and deletefromcontent run through quillet, read
// back through qpdf and poppler.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "tests/toolkit/commands/command_run.h"
#include "toolkit/commands/page_content.h"
#include "toolkit/core/pdf_document.h"
#include "toolkit/core/xml_document.h"

namespace {

using fixtures::readFile;

// "BT /F1 20 Tf 72 500 Td (Hex) Tj ET" in hexadecimal.
const char* const kHexContent = "4254202F46312032302054662037322035303020546420284865782920546A204554>";
using fixtures::streamObject;

// Six pages that inherit their resources from the page tree:
// 1: a Contents array of three streams whose first ends right at the
//    operator before the second ("Tj" then "ET");
// 2 and 3: one shared stream;
// 4: a stream of a filter that qpdf and poppler decode but the toolkit
//    does not;
// 5: no Contents;
// 6: one plain stream.
// With decodable, page 4's stream is plain too.
std::string ContentPdf(bool decodable = false)
{
    const std::string shared = "BT /F1 20 Tf 72 700 Td (Shared Sample) Tj ET\nBT /F1 20 Tf 72 600 Td (Other) Tj ET";
    return fixtures::classicPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 6 /MediaBox [0 0 612 792]"
        " /Resources << /Font << /F1 9 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /Contents [10 0 R 11 0 R 12 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 13 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents 13 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents 14 0 R >>",
        "<< /Type /Page /Parent 2 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents 15 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        streamObject(" /Filter /FlateDecode", fixtures::deflate("BT /F1 20 Tf 72 700 Td (Alpha) Tj")),
        streamObject("", "ET"),
        streamObject(" /Filter [/FlateDecode]", fixtures::deflate("BT /F1 20 Tf 72 650 Td (Beta Sample) Tj ET\n")),
        streamObject("", shared),
        decodable ? streamObject("", "BT /F1 20 Tf 72 500 Td (Hex) Tj ET")
                  : streamObject(" /Filter /ASCIIHexDecode", kHexContent),
        streamObject("", "BT /F1 20 Tf 72 700 Td (Six) Tj ET"),
    }, "");
}

class PageContentRun : public CommandRun {
protected:
    std::string decoded(const std::string& pdf, int object)
    {
        return tool({"/usr/bin/qpdf", "--show-object=" + std::to_string(object), "--filtered-stream-data", pdf});
    }
    std::string pageText(const std::string& pdf, int page)
    {
        const std::string n = std::to_string(page);
        const std::string text = tool({"/usr/bin/pdftotext", "-f", n, "-l", n, pdf, "-"});
        EXPECT_EQ(text.find("Syntax Error"), std::string::npos) << text;
        return text;
    }
    // number -> content file of an index that getcontent wrote.
    std::map<int, std::string> readIndex(const std::string& path)
    {
        XmlDocument doc;
        EXPECT_EQ(doc.Load(path), 1) << path;
        EXPECT_EQ(doc.root->name, "contents");
        std::map<int, std::string> pages;
        for (const auto& page : doc.root->children)
            pages[int(page->GetAttributeInteger("number"))] = page->GetChildText("content");
        return pages;
    }
};

} // namespace

TEST_F(PageContentRun, GetContentWritesWhatQpdfDecodes)
{
    const std::string pdf = write("in.pdf", ContentPdf());
    const ChildRun r = quillet({"-in", pdf, "-getcontent", dir / "idx.xml"});
    // The page that cannot be decoded is named and not exported, and the
    // export fails.
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("page 4: its content cannot be decoded"), std::string::npos) << r.output;
    const std::map<int, std::string> index = readIndex(dir / "idx.xml");
    const std::map<int, std::string> expected = {
        {1, decoded(pdf, 10) + "\n" + decoded(pdf, 11) + "\n" + decoded(pdf, 12)},
        {2, decoded(pdf, 13)},
        {3, decoded(pdf, 13)},
        {5, ""},
        {6, decoded(pdf, 15)}};
    ASSERT_EQ(index.size(), expected.size());
    for (const auto& [number, content] : expected) {
        ASSERT_TRUE(index.count(number)) << number;
        EXPECT_EQ(index.at(number), dir / ("page" + std::to_string(number - 1) + ".txt"));
        EXPECT_EQ(readFile(index.at(number)), content) << number;
    }
    EXPECT_FALSE(exists(dir / "page3.txt"));
}

TEST_F(PageContentRun, PageListFollowsTheLastSlashOnlyWhenItIsOne)
{
    const std::string pdf = write("in.pdf", ContentPdf());
    std::system(("mkdir -p '" + dir / "2024-01" + "' '" + dir / "x_1" + "'").c_str());
    const std::set<int> all = {1, 2, 3, 5, 6};
    // A selection with page 4, which cannot be decoded, fails.
    const struct {
        std::string argument;
        std::string index;
        std::set<int> pages;
        bool complete;
    } cases[] = {
        {dir / "a.xml/2,4-6", dir / "a.xml", {2, 5, 6}, false},
        {dir / "b.xml/-3", dir / "b.xml", {1, 2, 3}, true},
        {dir / "c.xml/5-", dir / "c.xml", {5, 6}, true},
        {dir / "d.xml/2_3", dir / "d.xml", {2, 3}, true},
        // Digits, dashes and underscores in folder names are path.
        {dir / "2024-01/e.xml", dir / "2024-01/e.xml", all, false},
        {dir / "x_1/f.xml", dir / "x_1/f.xml", all, false},
    };
    for (const auto& c : cases) {
        const ChildRun r = quillet({"-in", pdf, "-getcontent", c.argument});
        EXPECT_EQ(r.exitCode == 0, c.complete) << c.argument << r.output;
        std::set<int> got;
        for (const auto& [number, file] : readIndex(c.index)) {
            got.insert(number);
            EXPECT_EQ(file.rfind(c.index.substr(0, c.index.rfind('/') + 1), 0), 0u) << file;
        }
        EXPECT_EQ(got, c.pages) << c.argument;
    }
    // A folder that does not exist: a message, a failure, no index.
    const ChildRun r = quillet({"-in", pdf, "-getcontent", dir / "missing/idx.xml"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("cannot write the page content file"), std::string::npos) << r.output;
    EXPECT_FALSE(exists(dir / "missing/idx.xml"));
}

TEST(SelectPages, RangesEitherWayAndPagesThatDoNotExist)
{
    const struct {
        const char* list;
        int pageCount;
        const char* selected;
        std::vector<std::string> missing;
    } cases[] = {
        {"1,3-5", 10, "1011100000", {}},
        {"2,4-6", 6, "010111", {}},
        {"-3", 10, "1110000000", {}},
        {"8-", 10, "0000000111", {}},
        {"-", 4, "1111", {}},
        {"2_4", 5, "01110", {}},
        {"-20", 3, "111", {}},
        // Backwards, a range is the pages between its ends.
        {"3-1", 5, "11100", {}},
        {"5_2", 5, "01111", {}},
        // Pages past the end are not pages; a number is never read in part.
        {"7-9", 5, "00000", {"7-9"}},
        {"12", 10, "0000000000", {"12"}},
        {"0", 3, "000", {"0"}},
        {"6-", 5, "00000", {"6-"}},
        {"4-9,12", 5, "00011", {"12"}},
        {"99999999999999999999", 2, "00", {"99999999999999999999"}},
        {",", 3, "000", {}},
        {"1,,2", 3, "110", {}},
        {"2", 0, "", {"2"}},
    };
    for (const auto& c : cases) {
        const PageSelection got = SelectPages(c.list, c.pageCount);
        std::string flags;
        for (int f : got.selected)
            flags.push_back(f ? '1' : '0');
        EXPECT_EQ(flags, c.selected) << c.list;
        EXPECT_EQ(got.missing, c.missing) << c.list;
    }
}

TEST_F(PageContentRun, APageListThatNamesNoPageExportsNothing)
{
    const std::string pdf = write("five.pdf", MakeTextPdf(5));
    for (const char* list : {"7-9", "0", "6-", ","}) {
        const ChildRun r = quillet({"-in", pdf, "-getcontent", dir / "idx.xml/" + list});
        EXPECT_NE(r.exitCode, 0) << list;
        EXPECT_NE(r.output.find(std::string("getcontent: the page list ") + list +
                                " names no page of the document (it has 5 pages); nothing was exported.\n"),
                  std::string::npos)
            << r.output;
        EXPECT_FALSE(exists(dir / "idx.xml"));
        EXPECT_FALSE(exists(dir / "page4.txt"));
    }
    // Written backwards, or running past the end: the pages that exist,
    // each with its own content.
    const struct {
        const char* list;
        std::set<int> pages;
        const char* leftOut;
    } cases[] = {
        {"3-1", {1, 2, 3}, nullptr},
        {"4-9,12", {4, 5}, "getcontent: 12 in the page list 4-9,12 names no page of the document (it has 5 pages); "
                           "it was left out.\n"},
    };
    for (const auto& c : cases) {
        const ChildRun r = quillet({"-in", pdf, "-getcontent", dir / "sel.xml/" + c.list});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        if (c.leftOut) {
            EXPECT_NE(r.output.find(c.leftOut), std::string::npos) << r.output;
        }
        std::set<int> got;
        for (const auto& [number, file] : readIndex(dir / "sel.xml")) {
            got.insert(number);
            EXPECT_NE(readFile(file).find("(Page " + std::to_string(number) + ") Tj"), std::string::npos) << file;
        }
        EXPECT_EQ(got, c.pages) << c.list;
    }
}

TEST_F(PageContentRun, DeleteFromContentBlanksTheTextOnEveryPage)
{
    const std::string pdf = write("in.pdf", ContentPdf(true));
    const std::string out = dir / "out.pdf";
    const ChildRun r = quillet({"-in", pdf, "-deletefromcontent", "Sample", "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(QpdfCheck(out)) << tool({"/usr/bin/qpdf", "--check", out});
    const struct {
        int page;
        std::vector<std::string> kept;
    } pages[] = {{1, {"Alpha", "Beta"}}, {2, {"Shared", "Other"}}, {3, {"Shared", "Other"}}, {4, {"Hex"}}, {6, {"Six"}}};
    for (const auto& p : pages) {
        EXPECT_NE(pageText(pdf, p.page).find(p.kept[0]), std::string::npos);
        const std::string text = pageText(out, p.page);
        EXPECT_EQ(text.find("Sample"), std::string::npos) << p.page << text;
        for (const std::string& word : p.kept)
            EXPECT_NE(text.find(word), std::string::npos) << p.page << ": " << word << " in " << text;
    }
    EXPECT_NE(tool({"/usr/bin/pdfinfo", out}).find("Pages:           6\n"), std::string::npos);
    // Every page with content now has one stream of its own; the shared one
    // went once neither page used it.
    const std::string json = tool({"/usr/bin/qpdf", "--json", "--json-key=pages", out});
    for (const char* old : {"\"10 0 R\"", "\"11 0 R\"", "\"13 0 R\"", "\"14 0 R\""})
        EXPECT_EQ(json.find(old), std::string::npos) << old << json;

    // Blanks of the same length stand where the text was.
    ASSERT_EQ(quillet({"-in", out, "-getcontent", dir / "idx.xml/2"}).exitCode, 0);
    std::string expected = decoded(pdf, 13);
    expected.replace(expected.find("Sample"), 6, "      ");
    EXPECT_EQ(readFile(dir / "page1.txt"), expected);
}

// A page whose content cannot be searched, or a text found on no page (one
// written otherwise, a hex string in a TJ array as PyMuPDF writes text):
// the run fails with a message and writes nothing.
TEST_F(PageContentRun, DeleteFromContentThatLeavesTheTextOrFindsNoneFailsAndSavesNothing)
{
    const std::string fitz = dir / "fitz.pdf";
    tool({"/usr/bin/python3", "-c",
          "import fitz, sys\n"
          "doc = fitz.open()\n"
          "for i in range(2):\n"
          "    doc.new_page().insert_text((72, 72), 'Draft copy', fontname='helv', fontsize=20)\n"
          "doc.save(sys.argv[1])\n",
          fitz});
    ASSERT_NE(pageText(fitz, 1).find("Draft"), std::string::npos);
    const struct {
        std::string pdf;
        std::string text;
        std::string said;
    } cases[] = {
        {write("undecodable.pdf", ContentPdf()), "Sample", "page 4: its content cannot be decoded"},
        {write("absent.pdf", ContentPdf(true)), "(nowhere) Tj",
         "the text \"(nowhere) Tj\" occurs on no page; nothing was blanked"},
        {fitz, "(Draft) Tj", "the text \"(Draft) Tj\" occurs on no page; nothing was blanked"},
    };
    for (const auto& c : cases) {
        const std::string out = dir / "out.pdf";
        const ChildRun r = quillet({"-in", c.pdf, "-deletefromcontent", c.text, "-o", out});
        EXPECT_NE(r.exitCode, 0) << c.pdf << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("the document is not saved"), std::string::npos) << r.output;
        EXPECT_FALSE(exists(out)) << c.pdf;
    }
}

namespace {

// Pages that inherit Helvetica as F1, each with its own Flate stream of the
// text "(Draft) Tj" and then the line repeated up to `bytes` in all (the
// same data for every page).
std::string DraftPages(int pageCount, std::size_t bytes, const std::string& line, std::string* content = nullptr)
{
    std::string drawing = "BT /F1 20 Tf 72 700 Td (Draft) Tj ET\n";
    while (drawing.size() < bytes)
        drawing += line;
    std::string kids;
    for (int i = 0; i < pageCount; ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) +
            " /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    const std::string stream = streamObject(" /Filter /FlateDecode", fixtures::deflate(drawing));
    for (int i = 0; i < pageCount; ++i) {
        bodies.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
        bodies.push_back(stream);
    }
    if (content)
        *content = drawing;
    return fixtures::classicPdf(bodies, "");
}

} // namespace

// What a page decoded is given back once the page is done: a budget far
// smaller than the pages together still lets every page through, while a
// page larger than its share fails the run.
TEST(PageByPage, EachPageDecodesWithinTheBudgetOfOnePage)
{
    fixtures::TempDir dir;
    const int pageCount = 24;
    std::string drawing;
    const std::string pdf = DraftPages(pageCount, 100000, "0 0 m 10 10 l S\n", &drawing);
    const std::string path = dir / "pages.pdf";
    fixtures::writeFile(path, pdf);
    const std::size_t page = drawing.size();
    for (const std::size_t budget : {page * 6, page * 2}) {
        PdfDocument document;
        ASSERT_EQ(document.Open(path), 0);
        document.objects.SetDecodeBudget(budget);
        // Six pages' worth: every page fits its share and goes through.
        if (budget == page * 6) {
            EXPECT_EQ(document.Pages().DeleteFromContent(document.objects, "(Draft) Tj"), 1);
            EXPECT_EQ(document.Pages().GetContent(document.objects, dir / "idx.xml"), 1);
            const std::string out = dir / "out.pdf";
            ASSERT_EQ(document.Save(out), 0);
            EXPECT_TRUE(QpdfCheck(out));
            const ChildRun text = RunProgram({"/usr/bin/pdftotext", out, "-"});
            EXPECT_EQ(text.output.find("Draft"), std::string::npos) << text.output;
            EXPECT_EQ(readFile(dir / ("page" + std::to_string(pageCount - 1) + ".txt")).size(), drawing.size());
        } else {
            // Two pages' worth: a page is more than half of it, its share.
            EXPECT_EQ(document.Pages().DeleteFromContent(document.objects, "(Draft) Tj"), 0);
        }
    }
}

// Eighty pages of 2 MB of content each, a file of some hundred kilobytes:
// together far more than the document may decode at once, one by one
// nothing out of the ordinary.  Every page is searched, to the last.  (The
// content is long comment lines, which qpdf and poppler read fast.)
TEST_F(PageContentRun, DeleteFromContentSearchesEveryPageOfALongDocument)
{
    const std::string pdf = write("long.pdf", DraftPages(80, std::size_t(2) << 20, "%" + std::string(4000, 'x') + "\n"));
    const std::string out = dir / "out.pdf";
    const ChildRun r = quillet({"-in", pdf, "-deletefromcontent", "(Draft) Tj", "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("page "), std::string::npos) << r.output;
    ASSERT_TRUE(QpdfCheck(out));
    EXPECT_NE(pageText(pdf, 80).find("Draft"), std::string::npos);
    const std::string text = tool({"/usr/bin/pdftotext", out, "-"});
    EXPECT_EQ(text.find("Draft"), std::string::npos) << text.substr(0, 200);
}

class EncodedContentRun : public PageContentRun {
protected:
    // make_encoded_content.py's document of the given pages.
    std::string make(const std::vector<std::string>& kinds)
    {
        const std::string pdf = dir / "encoded.pdf";
        std::vector<std::string> args = {"/usr/bin/python3",
                                         std::string(PELORIN_SOURCE_DIR) + "/tests/toolkit/commands/make_encoded_content.py",
                                         pdf, dir.path};
        args.insert(args.end(), kinds.begin(), kinds.end());
        tool(args);
        return pdf;
    }
    // qpdf --check of a file that keeps the input's damaged streams: no
    // error, and no warning besides those the input has.
    void expectOnlyTheInputsDamage(const std::string& pdf, const std::string& input)
    {
        auto warnings = [](const std::string& path, int& code) {
            const ChildRun r = RunProgram({"/usr/bin/qpdf", "--check", path});
            code = r.exitCode;
            std::size_t n = 0;
            for (std::size_t at = r.output.find("WARNING"); at != std::string::npos; at = r.output.find("WARNING", at + 1))
                ++n;
            return n;
        };
        int code = 0, inputCode = 0;
        const std::size_t found = warnings(pdf, code);
        EXPECT_EQ(found, warnings(input, inputCode)) << tool({"/usr/bin/qpdf", "--check", pdf});
        EXPECT_EQ(code, inputCode) << tool({"/usr/bin/qpdf", "--check", pdf});
    }
    // The object number of each page's content stream, as pikepdf reads them.
    std::vector<std::string> contentObjects(const std::string& pdf)
    {
        std::istringstream lines(tool({"/usr/bin/python3", "-c",
                                       "import pikepdf, sys\n"
                                       "pdf = pikepdf.open(sys.argv[1])\n"
                                       "for p in pdf.pages: print(p.Contents.objgen[0])\n",
                                       pdf}));
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);)
            out.push_back(line);
        return out;
    }
};

// Content encoded by other producers, with white space between ASCII85
// digits, LZW codes of either width change and predicted Flate rows, is
// rewritten whole.
TEST_F(EncodedContentRun, DecodableContentIsRewrittenWhole)
{
    const std::vector<std::string> kinds = {"lzw0", "lzw1", "a85", "a85lzw0", "flatepng"};
    const std::string pdf = make(kinds);
    std::string lines, kept;
    for (int line = 1; line <= 70; ++line) {
        lines += "BT /F1 10 Tf 72 " + std::to_string(770 - 10 * line) + " Td (Line " + std::to_string(line) + ") Tj ET\n";
        if (line != 7)
            kept += "Line " + std::to_string(line) + "\n";
    }
    for (std::size_t i = 0; i < kinds.size(); ++i)
        ASSERT_NE(pageText(pdf, int(i) + 1).find("Line 70"), std::string::npos) << "poppler reads " << kinds[i];

    const std::string out = dir / "out.pdf";
    const ChildRun erased = quillet({"-in", pdf, "-deletefromcontent", "(Line 7) Tj", "-o", out});
    EXPECT_EQ(erased.exitCode, 0) << erased.output;
    EXPECT_EQ(erased.output.find("cannot be decoded"), std::string::npos) << erased.output;
    ASSERT_TRUE(QpdfCheck(out)) << tool({"/usr/bin/qpdf", "--check", out});
    const ChildRun exported = quillet({"-in", pdf, "-getcontent", dir / "idx.xml"});
    EXPECT_EQ(exported.exitCode, 0) << exported.output;
    const std::map<int, std::string> files = readIndex(dir / "idx.xml");
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const int page = int(i) + 1;
        std::string shown = pageText(out, page);
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\f'))
            shown.pop_back();
        EXPECT_EQ(shown + "\n", kept) << kinds[i];
        ASSERT_EQ(files.count(page), 1u) << kinds[i];
        EXPECT_EQ(readFile(files.at(page)), lines) << kinds[i];
    }
}

// Content that does not decode as written (a byte that is no ASCII85
// digit, an /EarlyChange no decoder follows, Flate data cut in the middle)
// stays as it was, with a message: drawing leaves those pages and draws on
// the others; a search of the pages fails, as it cannot search them.
TEST_F(EncodedContentRun, UndecodableContentIsLeftAsItIs)
{
    const std::vector<std::string> kinds = {"a85bad", "lzw1", "lzw2", "flatecut"};
    const std::string pdf = make(kinds);
    const std::vector<std::string> objects = contentObjects(pdf);
    ASSERT_EQ(objects.size(), kinds.size());
    const std::string out = dir / "out.pdf";
    const ChildRun erased = quillet({"-in", pdf, "-deletefromcontent", "(Line 7) Tj", "-o", out});
    EXPECT_NE(erased.exitCode, 0) << erased.output;
    EXPECT_NE(erased.output.find("3 pages could not be searched; the document is not saved"), std::string::npos)
        << erased.output;
    EXPECT_FALSE(exists(out));
    const ChildRun exported = quillet({"-in", pdf, "-getcontent", dir / "idx.xml"});
    const std::map<int, std::string> files = readIndex(dir / "idx.xml");
    // Drawing on the pages leaves the undecodable ones as they are too.
    const std::string drawn = dir / "drawn.pdf";
    std::string items = "<items>\n";
    for (int page = 1; page <= 4; ++page)
        items += "<page number=\"" + std::to_string(page) + "\">\n<annot><type>Line</type><stream linew=\"3\">"
                 "50,50,150,50</stream></annot>\n</page>\n";
    const ChildRun added = quillet({"-in", pdf, "-addtocontent", write("items.xml", items + "</items>\n"), "-o", drawn});
    EXPECT_EQ(added.exitCode, 0) << added.output;
    expectOnlyTheInputsDamage(drawn, pdf);
    EXPECT_NE(pageText(drawn, 2).find("Line 70"), std::string::npos);
    for (int page : {1, 3, 4}) {
        const std::string message = "page " + std::to_string(page) + ": its content cannot be decoded";
        EXPECT_NE(erased.output.find(message), std::string::npos) << erased.output;
        EXPECT_NE(exported.output.find(message), std::string::npos) << exported.output;
        EXPECT_NE(added.output.find(message + "; nothing is drawn on it"), std::string::npos) << added.output;
        EXPECT_EQ(files.count(page), 0u) << page;
        const std::string object = "--show-object=" + objects[std::size_t(page - 1)];
        const std::string raw = tool({"/usr/bin/qpdf", object, "--raw-stream-data", pdf});
        EXPECT_EQ(tool({"/usr/bin/qpdf", object, "--raw-stream-data", drawn}), raw) << kinds[std::size_t(page - 1)];
    }
    // poppler still reads the cut page's beginning.
    EXPECT_NE(tool({"/usr/bin/pdftotext", "-f", "4", "-l", "4", drawn, "-"}).find("Line 20\n"), std::string::npos);
    // The page that decodes is searched to the byte: "Line 70" is no "Line 7".
    const std::string decodable = make({"lzw1"});
    const ChildRun blanked = quillet({"-in", decodable, "-deletefromcontent", "(Line 7) Tj", "-o", out});
    EXPECT_EQ(blanked.exitCode, 0) << blanked.output;
    EXPECT_EQ(pageText(out, 1).find("Line 7\n"), std::string::npos);
    EXPECT_NE(pageText(out, 1).find("Line 70"), std::string::npos);
}

// The plain rewrite copies every stream's bytes, whole or damaged, and
// decodes none of them.
TEST_F(EncodedContentRun, TheRewriteKeepsEveryStreamAsItIs)
{
    const std::vector<std::string> kinds = {"a85bad", "lzw2", "flatecut", "flatepng", "lzw0"};
    const std::string pdf = make(kinds);
    const std::vector<std::string> objects = contentObjects(pdf);
    ASSERT_EQ(objects.size(), kinds.size());
    const std::string out = dir / "out.pdf";
    const ChildRun r = quillet({"-in", pdf, "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    expectOnlyTheInputsDamage(out, pdf);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const std::string object = "--show-object=" + objects[i];
        EXPECT_EQ(tool({"/usr/bin/qpdf", object, "--raw-stream-data", out}),
                  tool({"/usr/bin/qpdf", object, "--raw-stream-data", pdf}))
            << kinds[i];
        EXPECT_EQ(tool({"/usr/bin/qpdf", object, out}), tool({"/usr/bin/qpdf", object, pdf})) << kinds[i];
    }
}

namespace {

// Three pages: 1 and 2 share one resource dictionary, 3 inherits its
// resources and has a Contents array.
std::string SharedResourcesPdf()
{
    return fixtures::classicPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 200]"
        " /Resources << /Font << /F1 7 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /Resources 6 0 R /Contents 8 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Resources 6 0 R /Contents 9 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents [10 0 R 11 0 R] >>",
        "<< /Font << /F1 7 0 R >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        streamObject(" /Filter /FlateDecode", fixtures::deflate("BT /F1 30 Tf 20 100 Td (First) Tj ET 0 0 1 rg 20 20 100 40 re f")),
        streamObject("", "BT /F1 30 Tf 20 100 Td (Second) Tj ET"),
        streamObject("", "q 1 0 0 RG 5 w 10 10 m 290 190 l S"),
        streamObject("", "Q BT /F1 30 Tf 20 100 Td (Third) Tj ET"),
    }, "");
}

const char* const kStandardFonts[] = {"Times-Roman",      "Helvetica",      "Courier",         "Symbol",
                                      "Times-Bold",       "Helvetica-Bold", "Courier-Bold",    "ZapfDingbats",
                                      "Times-Italic",     "Helvetica-Oblique", "Courier-Oblique", "Times-BoldItalic",
                                      "Helvetica-BoldOblique", "Courier-BoldOblique"};

class SetContentRun : public PageContentRun {
protected:
    // The pages drawn by poppler, one gray picture each.
    std::vector<std::string> pictures(const std::string& pdf, const std::string& name)
    {
        tool({"/usr/bin/pdftoppm", "-gray", "-r", "36", pdf, dir / name});
        std::vector<std::string> out;
        for (int page = 1; page <= 3; ++page)
            out.push_back(readFile(dir / (name + "-" + std::to_string(page) + ".pgm")));
        return out;
    }
    // getcontent, then setcontent with its files unchanged.
    std::string roundTrip(const std::string& pdf, const std::string& name)
    {
        const std::string index = dir / (name + ".xml");
        EXPECT_EQ(quillet({"-in", pdf, "-getcontent", index}).exitCode, 0);
        const std::string out = dir / (name + ".pdf");
        const ChildRun r = quillet({"-in", pdf, "-setcontent", index, "-o", out});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(QpdfCheck(out)) << tool({"/usr/bin/qpdf", "--check", out});
        return out;
    }
    // The fonts pdffonts lists, by name.
    std::multiset<std::string> fonts(const std::string& pdf)
    {
        std::multiset<std::string> names;
        const std::string list = tool({"/usr/bin/pdffonts", pdf});
        std::size_t at = list.find("\n---");
        for (at = list.find('\n', at + 1); at != std::string::npos && at + 1 < list.size(); at = list.find('\n', at + 1))
            names.insert(list.substr(at + 1, list.find(' ', at + 1) - at - 1));
        return names;
    }
};

} // namespace

TEST_F(SetContentRun, UnchangedFilesKeepThePagesAndAddTheStandardFontsOnce)
{
    const std::string pdf = write("in.pdf", SharedResourcesPdf());
    const std::string once = roundTrip(pdf, "once");
    const std::string twice = roundTrip(once, "twice");
    const std::vector<std::string> before = pictures(pdf, "before");
    EXPECT_EQ(pictures(once, "once"), before);
    EXPECT_EQ(pictures(twice, "twice"), before);

    std::multiset<std::string> expected(std::begin(kStandardFonts), std::end(kStandardFonts));
    expected.insert("Helvetica");
    EXPECT_EQ(fonts(once), expected);
    EXPECT_EQ(fonts(twice), expected);
    for (const std::string& out : {once, twice}) {
        // The shared dictionary holds each key once; every page has its marker.
        const std::string shared = tool({"/usr/bin/qpdf", "--show-object=6", out});
        EXPECT_EQ(shared.find("/qmfTimes-Roman"), shared.rfind("/qmfTimes-Roman")) << shared;
        EXPECT_NE(shared.find("/qmfDingbats"), std::string::npos) << shared;
        const std::string json = tool({"/usr/bin/qpdf", "--json", "--json-key=qpdf", out});
        for (const char* marker : {"/ZentrikPage1", "/ZentrikPage2", "/ZentrikPage3"})
            EXPECT_NE(json.find(marker), std::string::npos) << marker;
        for (int page = 1; page <= 3; ++page)
            EXPECT_EQ(pageText(out, page), pageText(pdf, page));
    }
}

TEST_F(SetContentRun, AFileThatCannotBeReadLeavesItsPage)
{
    const std::string pdf = write("in.pdf", SharedResourcesPdf());
    ASSERT_EQ(quillet({"-in", pdf, "-getcontent", dir / "idx.xml"}).exitCode, 0);
    // Page 2 names a missing file, page 3 a tiny one that Flate cannot shrink.
    std::string index = readFile(dir / "idx.xml");
    index.replace(index.find(dir / "page1.txt"), (dir / "page1.txt").size(), dir / "gone.txt");
    write("idx.xml", index);
    write("page2.txt", "q Q");
    const std::string out = dir / "out.pdf";
    const ChildRun r = quillet({"-in", pdf, "-setcontent", dir / "idx.xml", "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("page 2: its content file \"" + dir / "gone.txt" + "\" cannot be read"), std::string::npos)
        << r.output;
    ASSERT_TRUE(QpdfCheck(out));
    EXPECT_EQ(pageText(out, 1), pageText(pdf, 1));
    EXPECT_EQ(pageText(out, 2), pageText(pdf, 2));
    EXPECT_EQ(tool({"/usr/bin/qpdf", "--show-object=9", "--filtered-stream-data", out}), decoded(pdf, 9));
    EXPECT_EQ(pageText(out, 3).find("Third"), std::string::npos);
    // Pages 1 and 3 have new streams: the tiny one without a filter.
    const std::string json = tool({"/usr/bin/qpdf", "--json", "--json-key=pages", out});
    std::vector<std::string> contents;
    for (std::size_t at = json.find("\"contents\": [\n"); at != std::string::npos;
         at = json.find("\"contents\": [\n", at + 1)) {
        const std::size_t q = json.find('"', at + 14);
        contents.push_back(json.substr(q + 1, json.find('"', q + 1) - q - 1));
    }
    ASSERT_EQ(contents.size(), 3u) << json;
    EXPECT_EQ(contents[1], "9 0 R");
    const std::string first = tool({"/usr/bin/qpdf", "--show-object=" + contents[0], out});
    const std::string third = tool({"/usr/bin/qpdf", "--show-object=" + contents[2], out});
    EXPECT_NE(first.find("/FlateDecode"), std::string::npos) << first;
    EXPECT_EQ(third.find("/Filter"), std::string::npos) << third;
    EXPECT_EQ(tool({"/usr/bin/qpdf", "--show-object=" + contents[2], "--raw-stream-data", out}), "q Q");
}

TEST_F(SetContentRun, AnIndexThatCannotBeAppliedSavesNothing)
{
    const std::string pdf = write("in.pdf", SharedResourcesPdf());
    write("page0.txt", "BT /F1 30 Tf 20 100 Td (Replaced) Tj ET");
    const struct {
        std::string index;
        std::string message;
    } cases[] = {
        {"", "cannot read the content index"},
        {"<contents>\n\t<page number=\"1\">\n", "cannot read the content index"},
        {"<contents>\n\t<page number=\"1\">\n\t\t<content>" + dir / "page0.txt" +
             "</content>\n\t</page>\n\t<page number=\"4\">\n\t\t<content>x</content>\n\t</page>\n</contents>\n",
         "page 4 of the content index"},
    };
    for (const auto& c : cases) {
        const std::string index = c.index.empty() ? dir / "missing.xml" : write("idx.xml", c.index);
        const std::string out = dir / "out.pdf";
        const ChildRun r = quillet({"-in", pdf, "-setcontent", index, "-o", out});
        EXPECT_NE(r.exitCode, 0) << c.index;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(exists(out));
    }
}

TEST_F(PageContentRun, ANewContentForOnePageKeepsTheStreamItSharesWithAnother)
{
    const std::string pdf = write("in.pdf", ContentPdf());
    const std::string items = write("items.xml", "<items><page number=\"2\"><a><type>Line</type>"
                                                 "<stream linew=\"2\">10,10,200,10</stream></a></page></items>");
    const std::string out = dir / "out.pdf";
    const ChildRun r = quillet({"-in", pdf, "-addtocontent", items, "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(QpdfCheck(out)) << tool({"/usr/bin/qpdf", "--check", out});
    EXPECT_EQ(pageText(out, 2), pageText(pdf, 2));
    EXPECT_EQ(pageText(out, 3), pageText(pdf, 3));
    EXPECT_EQ(decoded(out, 13), decoded(pdf, 13));
    const std::string json = tool({"/usr/bin/qpdf", "--json", "--json-key=pages", out});
    EXPECT_EQ(json.find("\"13 0 R\""), json.rfind("\"13 0 R\"")) << json;
    EXPECT_NE(json.find("\"13 0 R\""), std::string::npos) << json;
}
