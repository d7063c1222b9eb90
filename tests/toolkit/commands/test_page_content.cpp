// getcontent, setcontent and deletefromcontent run through quillet, read
// back through qpdf and poppler.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/toolkit/commands/command_run.h"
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
std::string ContentPdf()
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
        streamObject(" /Filter /ASCIIHexDecode", kHexContent),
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
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The page that cannot be decoded is named and not exported.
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
    const struct {
        std::string argument;
        std::string index;
        std::set<int> pages;
    } cases[] = {
        {dir / "a.xml/2,4-6", dir / "a.xml", {2, 5, 6}},
        {dir / "b.xml/-3", dir / "b.xml", {1, 2, 3}},
        {dir / "c.xml/5-", dir / "c.xml", {5, 6}},
        {dir / "d.xml/2_3", dir / "d.xml", {2, 3}},
        // Digits, dashes and underscores in folder names are path.
        {dir / "2024-01/e.xml", dir / "2024-01/e.xml", all},
        {dir / "x_1/f.xml", dir / "x_1/f.xml", all},
    };
    for (const auto& c : cases) {
        const ChildRun r = quillet({"-in", pdf, "-getcontent", c.argument});
        EXPECT_EQ(r.exitCode, 0) << c.argument << r.output;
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

TEST_F(PageContentRun, DeleteFromContentBlanksTheTextOnEveryPage)
{
    const std::string pdf = write("in.pdf", ContentPdf());
    const std::string out = dir / "out.pdf";
    const ChildRun r = quillet({"-in", pdf, "-deletefromcontent", "Sample", "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(QpdfCheck(out)) << tool({"/usr/bin/qpdf", "--check", out});
    const struct {
        int page;
        std::vector<std::string> kept;
    } pages[] = {{1, {"Alpha", "Beta"}}, {2, {"Shared", "Other"}}, {3, {"Shared", "Other"}}, {6, {"Six"}}};
    for (const auto& p : pages) {
        EXPECT_NE(pageText(pdf, p.page).find(p.kept[0]), std::string::npos);
        const std::string text = pageText(out, p.page);
        EXPECT_EQ(text.find("Sample"), std::string::npos) << p.page << text;
        for (const std::string& word : p.kept)
            EXPECT_NE(text.find(word), std::string::npos) << p.page << ": " << word << " in " << text;
    }
    EXPECT_NE(tool({"/usr/bin/pdfinfo", out}).find("Pages:           6\n"), std::string::npos);
    // The page that cannot be decoded keeps its stream as it was.
    EXPECT_NE(r.output.find("page 4: its content cannot be decoded"), std::string::npos) << r.output;
    EXPECT_EQ(tool({"/usr/bin/qpdf", "--show-object=14", "--raw-stream-data", out}), kHexContent);
    EXPECT_NE(pageText(out, 4).find("Hex"), std::string::npos);

    // Blanks of the same length stand where the text was.
    ASSERT_EQ(quillet({"-in", out, "-getcontent", dir / "idx.xml/2"}).exitCode, 0);
    std::string expected = decoded(pdf, 13);
    expected.replace(expected.find("Sample"), 6, "      ");
    EXPECT_EQ(readFile(dir / "page1.txt"), expected);
}

TEST_F(PageContentRun, DeleteFromContentOfAbsentTextKeepsEveryPage)
{
    const std::string pdf = write("in.pdf", ContentPdf());
    const std::string out = dir / "out.pdf";
    ASSERT_EQ(quillet({"-in", pdf, "-deletefromcontent", "(nowhere) Tj", "-o", out}).exitCode, 0);
    ASSERT_TRUE(QpdfCheck(out));
    for (int page : {1, 2, 3, 6})
        EXPECT_EQ(pageText(out, page), pageText(pdf, page)) << page;
    // Every decodable page now has one stream of its own; the shared one
    // went once neither page used it.
    const std::string json = tool({"/usr/bin/qpdf", "--json", "--json-key=pages", out});
    for (const char* old : {"\"10 0 R\"", "\"11 0 R\"", "\"13 0 R\""})
        EXPECT_EQ(json.find(old), std::string::npos) << old << json;
    EXPECT_NE(json.find("\"14 0 R\""), std::string::npos) << json;
}
