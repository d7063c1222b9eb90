// Link annotations of text stamps: merged into each page's /Annots whatever
// form it had, written as objects that qpdf reads back.
#include <gtest/gtest.h>

#include <cmath>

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

namespace {

// The four numbers after key in a text (a /Rect as qpdf shows it, a box as
// pdfinfo prints it).
std::vector<double> numbersAfter(const std::string& text, const std::string& key) {
    std::vector<double> v;
    std::size_t at = text.find(key);
    if (at == std::string::npos) return v;
    std::istringstream in(text.substr(at + key.size()));
    std::string tok;
    while (v.size() < 4 && in >> tok) {
        if (tok == "[") continue;
        v.push_back(std::atof(tok.c_str()));
    }
    return v;
}

// A rectangle of the page's own coordinates on the page as displayed (x to
// the right, y downward from the top-left corner of the visible box), by
// the turn that /Rotate gives the page when it is shown.
stamptest::Box shown(const std::vector<double>& r, const std::vector<double>& box, int rotate) {
    double u[2], v[2];
    for (int i = 0; i < 2; ++i) {
        const double x = r[2 * i], y = r[2 * i + 1];
        switch (rotate) {
        case 90: u[i] = y - box[1], v[i] = x - box[0]; break;
        case 180: u[i] = box[2] - x, v[i] = y - box[1]; break;
        case 270: u[i] = box[3] - y, v[i] = box[2] - x; break;
        default: u[i] = x - box[0], v[i] = box[3] - y; break;
        }
    }
    return {static_cast<int>(std::lround(std::min(u[0], u[1]))), static_cast<int>(std::lround(std::min(v[0], v[1]))),
            static_cast<int>(std::lround(std::max(u[0], u[1]))), static_cast<int>(std::lround(std::max(v[0], v[1])))};
}

}  // namespace

// On pages of every turn and on crop boxes with an offset origin, the link of
// a text or image stamp (upright or turned itself) covers what is drawn:
// the rectangle as the page shows it against the ink that pdftoppm renders.
TEST(Links, RectanglesOnTurnedPages) {
    TempDir dir;
    const std::string jpeg = imagetest::twoBands(dir.file("bands.jpg"), 60, 40);
    const std::string source = stamptest::variantDocument().build();
    const auto variants = stamptest::pageVariants();
    struct Case {
        int textAnchor, textRotate, imageAnchor, imageRotate;
    };
    for (const Case& c : {Case{-1, 0, -9, 0}, Case{-3, 90, -5, 45}}) {
        const std::string path = dir.file("turned.pdf");
        writeFile(path, source);
        int h = ZentOpenStamp(path.c_str());
        ASSERT_GT(h, 0);
        ASSERT_EQ(1, ZentAddTextStamp(h, c.textAnchor, c.textAnchor, 0, 0, "LINK", 0x00FF00, 16, 0, 0, c.textRotate, 0, 0, 0,
                                      "Helvetica", 16, 1, "http://text/", 0));
        ASSERT_EQ(1, ZentAddImageStamp(h, c.imageAnchor, c.imageAnchor, 0, 0, jpeg.c_str(), 0, 0, c.imageRotate, 0, 100,
                                       100, 1, "http://image/", 0));
        ZentCloseStamp(h);
        std::string check;
        EXPECT_TRUE(qpdfCheck(path, &check)) << check;
        const auto images = stamptest::renderPages(path, static_cast<int>(variants.size()), dir.path);
        for (std::size_t i = 0; i < variants.size(); ++i) {
            const std::string p = std::to_string(i + 1);
            const std::string what = "page " + p + " (" + variants[i].box + " /Rotate " +
                                     std::to_string(variants[i].rotate) + "), text turned " +
                                     std::to_string(c.textRotate);
            std::string info;
            ASSERT_EQ(0, run({"pdfinfo", "-f", p, "-l", p, "-box", path}, &info));
            const std::vector<double> crop = numbersAfter(info, "Page " + std::string(4 - p.size(), ' ') + p + " CropBox:");
            ASSERT_EQ(4u, crop.size()) << info;
            // The page object as the update wrote it, found by its /Contents
            // reference in the page tree.
            std::string pages;
            ASSERT_EQ(0, run({"qpdf", "--show-pages", path}, &pages));
            std::string pageLine;
            {
                std::istringstream in(pages);
                std::string line;
                while (std::getline(in, line))
                    if (line.rfind("page " + p + ":", 0) == 0) pageLine = line;
            }
            ASSERT_FALSE(pageLine.empty()) << pages;
            const int pageObject = std::atoi(pageLine.c_str() + pageLine.find(": ") + 2);
            const std::vector<int> refs = annotRefs(showObject(path, pageObject));
            ASSERT_EQ(2u, refs.size()) << what;
            const Image& img = images[i];
            ASSERT_EQ(variants[i].W, img.width) << what;
            for (int r : refs) {
                const std::string annot = showObject(path, r);
                const bool text = annot.find("http://text/") != std::string::npos;
                const Box link = shown(numbersAfter(annot, "/Rect ["), crop, variants[i].rotate);
                // Green text, a red and blue image.
                const Box ink = text ? boundingBox(img, [](const unsigned char* px) {
                    return px[1] > 150 && px[0] < 110 && px[2] < 110;
                }) : boundingBox(img, [](const unsigned char* px) { return px[1] < 110 && (px[0] > 110 || px[2] > 110); });
                ASSERT_FALSE(ink.empty()) << what;
                const std::string rects = what + (text ? ": text" : ": image") + " ink (" + std::to_string(ink.x0) +
                                          "," + std::to_string(ink.y0) + ")-(" + std::to_string(ink.x1) + "," +
                                          std::to_string(ink.y1) + "), link (" + std::to_string(link.x0) + "," +
                                          std::to_string(link.y0) + ")-(" + std::to_string(link.x1) + "," +
                                          std::to_string(link.y1) + ")";
                // The ink lies within the link; an image fills its link.
                EXPECT_LE(link.x0, ink.x0 + 1) << rects;
                EXPECT_LE(link.y0, ink.y0 + 1) << rects;
                EXPECT_GE(link.x1, ink.x1) << rects;
                EXPECT_GE(link.y1, ink.y1) << rects;
                if (!text) {
                    const int tol = c.imageRotate == 0 ? 2 : 4;
                    EXPECT_NEAR(link.x0, ink.x0, tol) << rects;
                    EXPECT_NEAR(link.y0, ink.y0, tol) << rects;
                    EXPECT_NEAR(link.x1, ink.x1 + 1, tol) << rects;
                    EXPECT_NEAR(link.y1, ink.y1 + 1, tol) << rects;
                }
            }
        }
    }
}
