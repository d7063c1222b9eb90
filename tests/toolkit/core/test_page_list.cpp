// Page list: page-tree walk, inherited boxes and rotation, page-size XML.
#include <gtest/gtest.h>

#include "tests/toolkit/core/pdf_fixtures.h"
#include "toolkit/core/page_list.h"
#include "toolkit/core/pdf_document.h"
#include "toolkit/core/xml_document.h"

namespace {

using fixtures::TempDir;

struct Opened {
    TempDir dir;
    PdfDocument doc;
    explicit Opened(const std::vector<std::string>& bodies)
    {
        const std::string path = dir / "in.pdf";
        fixtures::writeFile(path, fixtures::classicPdf(bodies, ""));
        EXPECT_EQ(doc.Open(path), 0);
    }
};

// The page-size values of page 1 as the XML has them.
std::vector<std::string> sizes(PdfDocument& doc, int page = 1)
{
    XmlDocument xml;
    if (!doc.Pages().BuildPagesXml(xml))
        return {};
    const XmlElement* p = xml.root->children.at(std::size_t(page - 1)).get();
    return {p->GetChildText("left"), p->GetChildText("bottom"), p->GetChildText("width"),
            p->GetChildText("height"), p->GetChildText("rotate")};
}

} // namespace

TEST(PdfPageList, BoxesAndRotationThroughTheTree)
{
    struct Case {
        const char* name;
        std::string pages, page;   // the Pages node's extra keys, the page's keys
        std::vector<std::string> expected;
    } cases[] = {
        {"own media box", "", "/MediaBox [0 0 612 792]", {"0.000000", "0.000000", "612.000000", "792.000000", "0"}},
        {"negative origin", "", "/MediaBox [-10 -10 600 800]", {"0.000000", "0.000000", "600.000000", "800.000000", "0"}},
        {"crop box inside", "", "/MediaBox [0 0 612 792] /CropBox [10 20 500 700]",
         {"10.000000", "20.000000", "490.000000", "680.000000", "0"}},
        {"crop box here, media box above", "/MediaBox [0 0 612 792]", "/CropBox [10 20 500 700]",
         {"10.000000", "20.000000", "490.000000", "680.000000", "0"}},
        {"both from the parent", "/MediaBox [0 0 595 841.89] /Rotate 90", "",
         {"0.000000", "0.000000", "595.000000", "841.890015", "90"}},
        {"own rotation wins", "/MediaBox [0 0 612 792] /Rotate 0", "/Rotate 90",
         {"0.000000", "0.000000", "612.000000", "792.000000", "90"}},
        // Each key comes from the nearest level that has it.
        {"own media box, rotation from above", "/Rotate 180", "/MediaBox [0 0 612 792]",
         {"0.000000", "0.000000", "612.000000", "792.000000", "180"}},
        {"own media box, crop box and rotation from above", "/CropBox [10 20 500 700] /Rotate 270",
         "/MediaBox [0 0 612 792]", {"10.000000", "20.000000", "490.000000", "680.000000", "270"}},
        {"own crop box and rotation, media box from above", "/MediaBox [0 0 400 500] /Rotate 90",
         "/CropBox [10 20 300 700] /Rotate 0", {"10.000000", "20.000000", "290.000000", "480.000000", "0"}},
        {"box by reference", "", "/MediaBox 4 0 R", {"0.000000", "0.000000", "300.000000", "400.000000", "0"}},
    };
    for (const Case& c : cases) {
        Opened o({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 " + c.pages + " >>",
                  "<< /Type /Page /Parent 2 0 R " + c.page + " >>", "[0 0 300 400]"});
        EXPECT_EQ(sizes(o.doc), c.expected) << c.name;
    }
}

TEST(PdfPageList, CountOrderAndPageNumbers)
{
    // Five leaves in two levels, Count 3: the first three in tree order.
    Opened o({"<< /Type /Catalog /Pages 2 0 R >>",
              "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 7 0 R /MediaBox [0 0 100 100] >>",
              "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>",
              "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 9 0 R 10 0 R] /Count 3 >>",
              "<< /Type /Page /Parent 3 0 R >>", "<< /Type /Page /Parent 3 0 R >>", "3",
              "<< /Type /Page /Parent 4 0 R >>", "<< /Type /Page /Parent 4 0 R >>",
              "<< /Type /Page /Parent 4 0 R >>"});
    PdfPageList& pages = o.doc.Pages();
    EXPECT_EQ(pages.Count(), 3);
    ASSERT_EQ(pages.pages.size(), 3u);
    EXPECT_EQ(pages.pages[0]->objectNumber, 5);
    EXPECT_EQ(pages.pages[1]->objectNumber, 6);
    EXPECT_EQ(pages.pages[2]->objectNumber, 8);
    EXPECT_EQ(o.doc.objects.xref.At(8).pageNumber, 3);
    EXPECT_EQ(o.doc.objects.xref.At(9).pageNumber, 0);
    EXPECT_EQ(pages.pages[2]->MediaBox[2], 100.0);
}

TEST(PdfPageList, HostileTreesEnd)
{
    // Kids that lead back to the root and a Parent chain that loops.
    Opened loop({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 2 0 R] /Count 5 >>",
                 "<< /Type /Page /Parent 5 0 R >>", "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 1 >>",
                 "<< /Parent 6 0 R >>", "<< /Parent 5 0 R >>"});
    EXPECT_EQ(loop.doc.Pages().Count(), 5);
    EXPECT_EQ(loop.doc.Pages().pages.size(), 2u);   // page 3 once directly, once through node 4

    // A tree 5000 levels deep.
    std::vector<std::string> deep = {"<< /Type /Catalog /Pages 2 0 R >>"};
    const int levels = 5000;
    for (int i = 0; i < levels; ++i)
        deep.push_back("<< /Type /Pages /Kids [" + std::to_string(i + 3) + " 0 R] /Count 1 >>");
    deep.push_back("<< /Type /Page /MediaBox [0 0 10 20] >>");
    Opened d(deep);
    ASSERT_EQ(d.doc.Pages().pages.size(), 1u);
    EXPECT_EQ(d.doc.Pages().pages[0]->objectNumber, levels + 2);

    // Nodes shared many times over (each level names the next twice) stay cheap.
    std::vector<std::string> shared = {"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int i = 0; i < 60; ++i)
        shared.push_back("<< /Type /Pages /Kids [" + std::to_string(i + 3) + " 0 R " + std::to_string(i + 3) +
                         " 0 R] /Count 1000000 >>");
    shared.push_back("<< /Type /Page >>");
    Opened s(shared);
    EXPECT_LE(s.doc.Pages().pages.size(), 2u);
}

TEST(PdfPageList, APageListedAgainIsAPageAgainButReadOnce)
{
    // Page 3 stands three times among the root's kids and once under node
    // 4: five pages (as qpdf and poppler count them), two page objects read.
    std::string kids;
    for (int i = 0; i < 3; ++i)
        kids += "3 0 R ";
    Opened o({"<< /Type /Catalog /Pages 2 0 R >>",
              "<< /Type /Pages /Kids [" + kids + "4 0 R 5 0 R] /Count 5 /MediaBox [0 0 300 400] /Rotate 90 >>",
              "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] >>"});
    PdfPageList& pages = o.doc.Pages();
    ASSERT_EQ(pages.pages.size(), 5u);
    const int numbers[] = {3, 3, 3, 3, 5};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(pages.pages[i]->objectNumber, numbers[i]) << i;
    EXPECT_EQ(pages.PagesRead(), 2u);
    EXPECT_EQ(sizes(o.doc, 4), (std::vector<std::string>{"0.000000", "0.000000", "300.000000", "400.000000", "90"}));
    EXPECT_EQ(sizes(o.doc, 5), (std::vector<std::string>{"0.000000", "0.000000", "100.000000", "200.000000", "90"}));
    // The page-size text made page by page is the whole tree's text.
    XmlDocument xml;
    ASSERT_EQ(pages.BuildPagesXml(xml), 1);
    EXPECT_EQ(pages.PageSizesText(), xml.ToText());
    // A destination naming the page object goes to its first place.
    EXPECT_EQ(o.doc.objects.xref.At(3).pageNumber, 1);
    EXPECT_EQ(o.doc.objects.xref.At(5).pageNumber, 5);

    // One page listed 100000 times is still read once.
    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += "3 0 R ";
    Opened big({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [" + many + "] /Count 100000 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 20] >>"});
    EXPECT_EQ(big.doc.Pages().pages.size(), 100000u);
    EXPECT_EQ(big.doc.Pages().PagesRead(), 1u);
    EXPECT_EQ(big.doc.Pages().pages.back()->MediaBox[3], 20.0);
}

TEST(PdfPageList, EmptyListsWriteNothing)
{
    TempDir dir;
    // No Count: no page is collected.
    Opened o({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>", "<< /Type /Page >>"});
    EXPECT_TRUE(o.doc.Pages().pages.empty());
    const std::string out = dir / "sizes.xml";
    EXPECT_EQ(o.doc.Pages().WritePageSizes(out), 0);
    EXPECT_FALSE(std::ifstream(out).good());
    XmlDocument xml;
    xml.root->name = "kept";
    EXPECT_EQ(o.doc.Pages().BuildPagesXml(xml), 0);
    EXPECT_EQ(xml.root->name, "kept");
}

TEST(PdfPageList, WritesThePageSizeFile)
{
    Opened o({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 841.89] /Rotate 270 >>"});
    const std::string path = o.dir / "sizes.xml";
    EXPECT_EQ(o.doc.Pages().WritePageSizes(path), 1);
    EXPECT_EQ(fixtures::readFile(path),
              "<pages>\n"
              "\t<page number=\"1\">\n"
              "\t\t<left>0.000000</left>\n\t\t<bottom>0.000000</bottom>\n"
              "\t\t<width>612.000000</width>\n\t\t<height>792.000000</height>\n\t\t<rotate>0</rotate>\n"
              "\t</page>\n"
              "\t<page number=\"2\">\n"
              "\t\t<left>0.000000</left>\n\t\t<bottom>0.000000</bottom>\n"
              "\t\t<width>595.000000</width>\n\t\t<height>841.890015</height>\n\t\t<rotate>270</rotate>\n"
              "\t</page>\n"
              "</pages>\n");
}

namespace {

// A file whose only cross-reference section is a stream: objects 1 (the
// catalog), 2 (the page tree) and 4 (a content stream) in the file, the
// members in object stream 5, the cross-reference stream 6.
std::string memberPdf(const std::vector<std::pair<int, std::string>>& members)
{
    std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    std::vector<long long> at(7, 0);
    auto add = [&](int number, const std::string& body) {
        at[static_cast<std::size_t>(number)] = static_cast<long long>(out.size());
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400] >>");
    add(4, fixtures::streamObject("", "0 0 1 rg 10 10 50 50 re f"));
    add(5, fixtures::objectStream(members));
    long long xref = static_cast<long long>(out.size());
    std::string rows;
    for (int n = 0; n <= 6; ++n) {
        const bool member = n == 3;
        fixtures::putField(rows, n == 0 ? 0 : member ? 2 : 1, 1);
        fixtures::putField(rows, member ? 5 : n == 6 ? static_cast<unsigned long long>(xref)
                                                     : static_cast<unsigned long long>(at[std::size_t(n)]), 4);
        fixtures::putField(rows, n == 0 ? 65535 : 0, 2);
    }
    out += "6 0 obj\n" + fixtures::streamObject(" /Type /XRef /Size 7 /W [1 4 2] /Root 1 0 R", rows) + "\nendobj\n";
    out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

} // namespace

// The walk keeps no page's tree; a page asked for later is read again from
// its text (the file's or its object stream's), and a change made to it then
// is what the save writes.
TEST(PdfPageList, PagesAreReadAgainFromTheirTextAfterTheWalk)
{
    for (const bool objectStreams : {false, true}) {
        SCOPED_TRACE(objectStreams ? "object streams" : "classic");
        TempDir dir;
        const std::string in = dir / "in.pdf", out = dir / "out.pdf";
        fixtures::writeFile(dir / "base.pdf", fixtures::samplePdf());
        if (objectStreams)
            ASSERT_EQ(fixtures::run("qpdf --object-streams=generate '" + dir / "base.pdf" + "' '" + in + "'"), 0);
        else
            fixtures::writeFile(in, fixtures::samplePdf());
        {
            PdfDocument doc;
            ASSERT_EQ(doc.Open(in), 0);
            ASSERT_EQ(doc.Pages().pages.size(), 2u);
            const int second = doc.Pages().pages[1]->objectNumber;
            EXPECT_EQ(doc.Pages().pages[1]->rotation, 90);
            for (const auto& page : doc.Pages().pages)
                EXPECT_EQ(doc.objects.xref.Find(page->objectNumber)->node, nullptr) << page->objectNumber;
            PdfObject* page = doc.objects.GetObject(second);
            ASSERT_NE(page, nullptr);
            ASSERT_NE(page->Find("Rotate"), nullptr);
            EXPECT_EQ(page->Find("Rotate")->GetInteger(), 90);
            EXPECT_EQ(page->SetValueOf("Rotate", "180"), 1);
            EXPECT_EQ(doc.objects.GetObject(second), page);   // the changed tree stays
            doc.version = 1.4;
            ASSERT_EQ(doc.Save(out), 0);
        }
        std::string text;
        EXPECT_EQ(fixtures::run("qpdf --check '" + out + "'", &text), 0) << text;
        PdfDocument saved;
        ASSERT_EQ(saved.Open(out), 0);
        ASSERT_EQ(saved.Pages().pages.size(), 2u);
        EXPECT_EQ(saved.Pages().pages[0]->rotation, 0);
        EXPECT_EQ(saved.Pages().pages[1]->rotation, 180);
        EXPECT_EQ(sizes(saved, 2), (std::vector<std::string>{"0.000000", "0.000000", "612.000000", "792.000000", "180"}));
    }
}

// An object stream that lists a member twice gives it from its first place,
// also when its page is read again after the walk.
TEST(PdfPageList, AMemberListedTwiceIsTakenFromItsFirstPlace)
{
    TempDir dir;
    const std::string in = dir / "in.pdf", out = dir / "out.pdf";
    fixtures::writeFile(in, memberPdf({{3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Rotate 90 >>"},
                                       {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Rotate 270 >>"}}));
    {
        PdfDocument doc;
        ASSERT_EQ(doc.Open(in), 0);
        ASSERT_EQ(doc.Pages().pages.size(), 1u);
        EXPECT_EQ(doc.Pages().pages[0]->rotation, 90);
        ASSERT_EQ(doc.Save(out), 0);
    }
    const std::string written = fixtures::readFile(out);
    EXPECT_NE(written.find("/Rotate 90"), std::string::npos) << written;
    EXPECT_EQ(written.find("/Rotate 270"), std::string::npos) << written;
    std::string text;
    EXPECT_EQ(fixtures::run("qpdf --check '" + out + "'", &text), 0) << text;
}

// A walk that only counts (a rewrite) reads the pages kept in object streams
// from their texts without making their nodes: a node among them is still
// entered, a page listed again counts again, and a page whose text holds
// the word only in a string is still a page.
TEST(PdfPageList, ACountingWalkTakesMembersFromTheirTexts)
{
    TempDir dir;
    const std::string base = dir / "base.pdf", in = dir / "in.pdf", out = dir / "out.pdf";
    fixtures::writeFile(base, fixtures::classicPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                    "<< /Type /Pages /Kids [3 0 R 6 0 R 4 0 R] /Count 4 "
                                                    "/MediaBox [0 0 300 400] >>",
                                                    "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>",
                                                    "<< /Type /Page /Parent 3 0 R >>",
                                                    "<< /Type /Page /Parent 3 0 R /Title (Kids) >>",
                                                    "<< /Type /Page /Parent 2 0 R >>"},
                                                   ""));
    ASSERT_EQ(fixtures::run("qpdf --object-streams=generate '" + base + "' '" + in + "'"), 0);
    {
        PdfDocument doc;
        doc.CountPagesOnly();
        ASSERT_EQ(doc.Open(in), 0);
        EXPECT_EQ(doc.pageCount, 4);
        EXPECT_TRUE(doc.Pages().pages.empty());
        EXPECT_EQ(doc.Pages().PagesRead(), 3u);
        int memberNodes = 0;
        doc.objects.xref.ForEach([&](const PdfXrefEntry& e) {
            memberNodes += e.entryType == EntryInObjectStream && e.node && e.pageNumber > 0;
        });
        EXPECT_EQ(memberNodes, 0);
        ASSERT_EQ(doc.Save(out), 0);
    }
    // qpdf warns of the page listed twice; poppler counts the pages.
    std::string text;
    ASSERT_EQ(fixtures::run("pdfinfo '" + out + "'", &text), 0) << text;
    const std::size_t at = text.find("Pages:");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(std::stoi(text.substr(at + 6)), 4) << text;
}

// The members' texts go only once no member's node borrows from them; a
// node still held reads as before, and a member asked for after they went
// gets no node (as any object whose tree the save consumed).
TEST(PdfPageList, MemberTextsGoOnlyWhenNoMemberNodeBorrowsThem)
{
    TempDir dir;
    const std::string in = dir / "in.pdf";
    fixtures::writeFile(in, memberPdf({{3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Rotate 90 >>"}}));
    PdfDocument doc;
    ASSERT_EQ(doc.Open(in), 0);
    ASSERT_EQ(doc.Pages().pages.size(), 1u);
    PdfObject* page = doc.objects.GetObject(3);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->IsParsed());
    EXPECT_FALSE(doc.objects.ReleaseMemberTexts());
    ASSERT_NE(page->Find("Rotate"), nullptr);
    EXPECT_EQ(page->Find("Rotate")->GetInteger(), 90);
    EXPECT_FALSE(doc.objects.MemberText(3).empty());
    doc.objects.xref.Find(3)->node.reset();
    EXPECT_TRUE(doc.objects.ReleaseMemberTexts());
    EXPECT_TRUE(doc.objects.MemberText(3).empty());
    EXPECT_EQ(doc.objects.GetObject(3), nullptr);
    ASSERT_NE(doc.objects.GetObject(4), nullptr);   // objects in the file are not touched
    EXPECT_EQ(doc.objects.GetObject(4)->Kind(), KindStream);
}

// A Kids array that is an object of its own and names itself: the element
// that is the array is counted as a page (it holds no Kids), and the walk
// that is still going through it keeps its node.
TEST(PdfPageList, AKidsArrayThatNamesItselfStaysWhileItIsWalked)
{
    Opened d({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 3 0 R /Count 3 >>",
              "[3 0 R 4 0 R 5 0 R]", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 20] >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 30 40] >>"});
    ASSERT_EQ(d.doc.Pages().pages.size(), 3u);
    EXPECT_EQ(d.doc.Pages().pages[0]->objectNumber, 3);
    EXPECT_EQ(d.doc.Pages().pages[1]->objectNumber, 4);
    EXPECT_EQ(d.doc.Pages().pages[2]->objectNumber, 5);
    EXPECT_EQ(sizes(d.doc, 3), (std::vector<std::string>{"0.000000", "0.000000", "30.000000", "40.000000", "0"}));
}

// Object texts compress a few times over: an object stream that inflates to
// far more (here 40 MB of blanks after the page, from a file of some 40 KB)
// fails at once, and leaves the rest of the document's decoding untouched.
TEST(PdfPageList, AnObjectStreamThatInflatesFarBeyondItsTextsFails)
{
    TempDir dir;
    const std::string in = dir / "in.pdf";
    fixtures::writeFile(in, memberPdf({{3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>" +
                                               std::string(std::size_t(40) << 20, ' ')}}));
    fixtures::CapturedMessages messages;
    PdfDocument doc;
    ASSERT_EQ(doc.Open(in), 0);
    EXPECT_TRUE(doc.Pages().pages.empty());
    EXPECT_EQ(doc.objects.GetObject(3), nullptr);
    std::string problems;
    for (const std::string& p : doc.objects.Problems())
        problems += p + "\n";
    EXPECT_NE(problems.find("the stream of object 5 decodes to more than"), std::string::npos) << problems;
    const auto content = doc.objects.GetDecodedStream(doc.objects.GetObject(4));
    ASSERT_TRUE(content);
    EXPECT_EQ(std::string(content->begin(), content->end()), "0 0 1 rg 10 10 50 50 re f");
}
