// Link annotations of text stamps: merged into each page's /Annots whatever
// form it had, written as objects that qpdf reads back.
#include <gtest/gtest.h>

#include "pdf/zent.h"
#include "image_fixture.h"
#include "stamp_fixture.h"

using namespace stamptest;

namespace {

std::string showObject(const std::string& path, const std::string& id) {
    std::string out;
    EXPECT_EQ(0, run({"qpdf", "--show-object=" + id, path}, &out)) << out;
    return out;
}

std::string showObject(const std::string& path, int number) { return showObject(path, std::to_string(number)); }

// The object numbers referenced in an /Annots array as qpdf shows it.
std::vector<int> annotRefs(const std::string& page) {
    std::vector<int> refs;
    std::size_t at = page.find("/Annots [");
    if (at == std::string::npos) return refs;
    // qpdf writes the keys in order: /Contents follows /Annots.
    std::size_t end = page.find("] /Contents", at);
    std::string arr = page.substr(at + 9, end - at - 9);
    std::istringstream in(arr);
    std::string tok;
    std::vector<std::string> toks;
    while (in >> tok) toks.push_back(tok);
    for (std::size_t i = 0; i + 2 < toks.size(); ++i) {
        if (toks[i + 2] != "R") continue;
        refs.push_back(std::atoi(toks[i].c_str()));
        i += 2;
    }
    return refs;
}

}  // namespace

TEST(Links, AnnotsInEveryForm) {
    TempDir dir;
    std::vector<PageSpec> pages(6);
    pages[1].extra = "/Annots [ 30 0 R ]";
    pages[2].extra = "/Annots 31 0 R";
    pages[3].extra = "/Annots null";
    pages[4].extra = "/Annots [ << /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (a]b) >> 30 0 R ]";
    PdfBuilder b = simpleDocument(pages);
    b.objects[30] = "<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] >>";
    b.objects[31] = "[ 30 0 R ]";
    std::string source = b.build();
    // Page 1 (object 3) in generation 1.
    auto replaceAll = [&](const std::string& from, const std::string& to) {
        for (std::size_t at = source.find(from); at != std::string::npos; at = source.find(from, at + to.size()))
            source.replace(at, from.size(), to);
    };
    replaceAll("\n3 0 obj", "\n3 1 obj");
    replaceAll("[3 0 R ", "[3 1 R ");
    {
        std::size_t xref = source.rfind("\nxref\n") + 1;
        std::size_t row = xref + 5;
        row = source.find('\n', row) + 1;  // "0 N"
        for (int i = 0; i < 3; ++i) row = source.find('\n', row) + 1;
        source.replace(row + 11, 5, "00001");
    }
    const std::string path = dir.file("links.pdf");
    writeFile(path, source);

    int h = ZentOpenStamp(path.c_str());
    ASSERT_GT(h, 0);
    ASSERT_EQ(1, ZentAddTextStamp(h, -1, -1, 0, 0, "Web", 0, 16, 0, 0, 0, 0, 0, 0, "Helvetica", 16, 1,
                                  "http://example.com/a(b)\rc", 0));
    ASSERT_EQ(1, ZentAddTextStamp(h, -5, -5, 0, 0, "Page", 0, 16, 0, 0, 0, 0, 0, 0, "Helvetica", 16, 2, nullptr, 0));
    ASSERT_EQ(1, ZentAddTextStamp(h, -9, -9, 0, 0, "File", 0, 16, 0, 0, 45, 0, 0, 0, "Helvetica", 16, 3,
                                  "C:\\dir\\f.pdf", 0));
    ASSERT_EQ(1, ZentAddTextStamp(h, -3, -3, 0, 0, "Remote", 0, 16, 0, 0, 0, 0, 0, 0, "Helvetica", 16, 4,
                                  "other.pdf", 99));
    ASSERT_EQ(1, ZentAddTextStamp(h, -7, -7, 0, 0, "None", 0, 16, 0, 0, 0, 0, 0, 0, "Helvetica", 16, 1, "", 0));
    ZentCloseStamp(h);
    std::string check;
    EXPECT_TRUE(qpdfCheck(path, &check)) << check;
    EXPECT_EQ(std::string::npos, check.find("WARNING")) << check;

    const char* pageObjects[] = {"3,1", "5", "7", "9", "11", "13"};
    const std::size_t before[] = {0, 1, 1, 0, 1, 0};  // references the page had
    for (int i = 0; i < 6; ++i) {
        const std::string page = showObject(path, pageObjects[i]);
        const std::vector<int> refs = annotRefs(page);
        ASSERT_EQ(before[i] + 4, refs.size()) << page;
        if (i == 1 || i == 2) {
            EXPECT_EQ(30, refs[0]) << page;
        }
        const std::string web = showObject(path, refs[before[i]]);
        EXPECT_NE(std::string::npos, web.find("/URI (http://example.com/a\\(b\\)\\rc)")) << web;
        EXPECT_NE(std::string::npos, web.find("/W 0")) << web;
        EXPECT_NE(std::string::npos, web.find("/Border [ 0 0 0 ]")) << web;
        const std::string dest = showObject(path, refs[before[i] + 1]);
        EXPECT_NE(std::string::npos, dest.find("/Dest [ 3 1 R /XYZ null null 0 ]")) << dest;
        const std::string file = showObject(path, refs[before[i] + 2]);
        EXPECT_NE(std::string::npos, file.find("/F (C:/dir/f.pdf)")) << file;
        EXPECT_NE(std::string::npos, file.find("/S /Launch")) << file;
        const std::string remote = showObject(path, refs[before[i] + 3]);
        EXPECT_NE(std::string::npos, remote.find("/D [ 5 /Fit ]")) << remote;
        EXPECT_NE(std::string::npos, remote.find("/F (other.pdf)")) << remote;
    }
    // The web link's rectangle: 'Web' at preset -1 on a 200 x 300 page.
    const std::string web = showObject(path, annotRefs(showObject(path, 13))[0]);
    const double w = (944 + 556 + 556) * 0.016;
    char rect[96];
    std::snprintf(rect, sizeof rect, "/Rect [ 1 283 %g 301 ]", 1 + static_cast<int>(w) * 1.0);
    EXPECT_NE(std::string::npos, web.find(rect)) << web;
    // The source's array object stays as it was.
    EXPECT_EQ("[ 30 0 R ]\n", showObject(path, 31));
}

// Links on image stamps: the drawn box, upright or turned about its centre.
TEST(Links, ImageStamps) {
    TempDir dir;
    const std::string png = imagetest::twoBands(dir.file("img.png"), 200, 100);
    std::vector<PageSpec> pages(10);
    for (auto& p : pages) p.box = "/MediaBox [0 0 612 792]";
    const std::string path = dir.file("img.pdf");
    writeFile(path, simpleDocument(pages).build());
    int h = ZentOpenStamp(path.c_str());
    ASSERT_GT(h, 0);
    ZentSetOption(h, 131, 1, 1, nullptr, nullptr);
    ASSERT_EQ(1, ZentAddImageStamp(h, -1, -1, 0, 0, png.c_str(), 0, 0, 0, 0, 50, 50, 1, "http://example.com/", 0));
    ASSERT_EQ(1, ZentAddImageStamp(h, -9, -9, 0, 0, png.c_str(), 0, 0, 90, 0, 50, 50, 2, nullptr, 999));
    ZentCloseStamp(h);
    std::string check;
    EXPECT_TRUE(qpdfCheck(path, &check)) << check;
    const std::vector<int> refs = annotRefs(showObject(path, 3));
    ASSERT_EQ(2u, refs.size());
    const std::string web = showObject(path, refs[0]);
    EXPECT_NE(std::string::npos, web.find("/Rect [ 1 741 101 791 ]")) << web;
    EXPECT_NE(std::string::npos, web.find("/URI (http://example.com/)")) << web;
    const std::string page = showObject(path, refs[1]);
    EXPECT_NE(std::string::npos, page.find("/Rect [ 281 346 331 446 ]")) << page;
    EXPECT_NE(std::string::npos, page.find("/Dest [ 21 0 R /XYZ null null 0 ]")) << page;
}

// An /Annots given as a reference to an array object is written inline: the
// reference in brackets is replaced by the array's entries through its "]",
// then the new references go before that "]".  The bytes around the entries
// come from both: the page's own blank after the reference stays.
TEST(Links, IndirectAnnotsBecomeInline) {
    struct Case {
        std::string array;   // object 12
        std::string want;    // the page's /Annots through the next key; N the new reference
    };
    const Case cases[] = {
        {"[ 30 0 R 31 0 R ]", "/Annots [  30 0 R 31 0 R N 0 R ]  /Resources"},
        {"[30 0 R 31 0 R]", "/Annots [ 30 0 R 31 0 R N 0 R ]  /Resources"},
        {"<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] >>", "/Annots [ 12 0 R N 0 R ]  /Resources"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.array);
        TempDir dir;
        PageSpec page;
        page.extra = "/Annots 12 0 R";
        PdfBuilder b = simpleDocument({page});
        b.objects[12] = c.array;
        b.objects[30] = "<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] >>";
        b.objects[31] = "<< /Type /Annot /Subtype /Text /Rect [5 5 10 10] >>";
        const std::string source = b.build();
        const std::string path = dir.file("annots.pdf");
        writeFile(path, source);
        int h = ZentOpenStamp(path.c_str());
        ASSERT_GT(h, 0);
        ASSERT_EQ(1, ZentAddTextStamp(h, -5, -5, 0, 0, "Web", 0, 16, 0, 0, 0, 0, 0, 0, "Helvetica", 16, 1,
                                      "http://example.com/", 0));
        ZentCloseStamp(h);
        std::string check;
        EXPECT_TRUE(qpdfCheck(path, &check)) << check;
        EXPECT_EQ(std::string::npos, check.find("WARNING")) << check;
        const std::string update = readFile(path).substr(source.size());
        const std::size_t page3 = update.find("3 0 obj");
        ASSERT_NE(std::string::npos, page3);
        const std::size_t at = update.find("/Annots", page3);
        ASSERT_NE(std::string::npos, at);
        const std::size_t end = update.find("/Resources", at);
        ASSERT_NE(std::string::npos, end);
        std::string got = update.substr(at, end + 10 - at);
        // The new annotation's number.
        const std::size_t n = got.rfind(" 0 R ]");
        const std::size_t digits = got.rfind(' ', n - 1) + 1;
        const std::string number = got.substr(digits, n - digits);
        EXPECT_NE(std::string::npos, update.find("\n" + number + " 0 obj\n <<")) << number;
        got.replace(digits, n - digits, "N");
        EXPECT_EQ(c.want, got);
    }
}
