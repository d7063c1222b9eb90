// The page stamping driver: how a stamped page's content array is rebuilt,
// shared resources, and offsets beyond 2 GiB.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include "pdf/zent.h"
#include "stamp_fixture.h"

using namespace stamptest;

namespace {

std::vector<int> contentsOf(const std::string& pdf, int page) {
    std::string out;
    run({"qpdf", "--show-object=" + std::to_string(page), pdf}, &out);
    std::vector<int> ids;
    std::size_t k = out.find("/Contents [");
    if (k == std::string::npos) return ids;
    std::string arr = out.substr(k + 11, out.find(']', k) - k - 11);
    // "n 0 R" triples
    std::istringstream in(arr);
    std::string n, g, r;
    while (in >> n >> g >> r)
        if (r == "R") ids.push_back(std::stoi(n));
    return ids;
}

std::string streamData(const std::string& pdf, int id) {
    std::string out;
    run({"qpdf", "--show-object=" + std::to_string(id), "--filtered-stream-data", pdf}, &out);
    return out;
}

} // namespace

// A /Contents that refers to an array object becomes a direct array of that
// array's elements, between the "q" stream with the stamps under the content
// and the "Q" stream with the stamps over it.
TEST(PageDriver, ContentArrayOrder) {
    TempDir dir;
    PdfBuilder b = simpleDocument({PageSpec{}});
    b.objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Resources << >> /Contents 5 0 R >>";
    b.objects[4] = streamObject("0 0 0 rg 10 100 20 20 re f");
    b.objects[5] = "[4 0 R 6 0 R]";
    b.objects[6] = streamObject("0 0 0 rg 170 100 20 20 re f");
    const std::string source = b.build();
    std::string path = dir.file("order.pdf");
    writeFile(path, source);
    ASSERT_TRUE(stamp(path, {{.anchor = -2, .width = 4}, {.anchor = -6, .width = 4, .layer = 1}}));
    std::string out;
    ASSERT_TRUE(qpdfCheck(path, &out)) << out;

    std::vector<int> ids = contentsOf(path, 3);
    ASSERT_EQ(7u, ids.size());
    EXPECT_EQ("q ", streamData(path, ids[0]));
    EXPECT_NE(std::string::npos, streamData(path, ids[1]).find(" S ")) << "the under stamp";
    EXPECT_EQ(4, ids[2]);
    EXPECT_EQ(6, ids[3]);
    EXPECT_EQ("\nQ ", streamData(path, ids[4]));
    EXPECT_NE(std::string::npos, streamData(path, ids[5]).find(" S ")) << "the over stamp";
    EXPECT_EQ("", streamData(path, ids[6]));
    // Both squares of the page's own content still show, and both lines.
    Image img = renderPage(path, 1, dir.path);
    EXPECT_TRUE(isDark(img.at(15, 195)));
    EXPECT_TRUE(isDark(img.at(180, 195)));
    EXPECT_TRUE(isDark(img.at(100, 6)));
    EXPECT_TRUE(isDark(img.at(100, 298)));
}

// Long documents: one whose page objects are most of its bytes, and one
// padded past 32 MiB, whose page objects are held from the page walk until
// stamping.  Pages early and late, whose /Contents is a stream or an array
// object, all keep their own content between the new streams.
TEST(PageDriver, PagesOfALongDocumentKeepTheirContent) {
    for (const std::size_t padding : {std::size_t{0}, std::size_t{33} << 20}) {
        SCOPED_TRACE(padding);
        TempDir dir;
        const int pages = 1000;
        PdfBuilder b = simpleDocument(std::vector<PageSpec>(pages));
        const std::string longKey = "/Padding (" + std::string(200, 'x') + ") ";
        const int arrays = 3 + 2 * pages;
        for (int i = 0; i < pages; ++i) {
            const int content = 4 + 2 * i;
            const int contents = i % 2 == 0 ? content : arrays + i;
            if (contents != content) b.objects[contents] = "[" + std::to_string(content) + " 0 R]";
            b.objects[3 + 2 * i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] " + longKey +
                                   "/Resources << >> /Contents " + std::to_string(contents) + " 0 R >>";
        }
        if (padding > 0) b.objects[arrays + pages] = streamObject(std::string(padding, ' '));
        const std::string path = dir.file("long.pdf");
        writeFile(path, b.build());
        ASSERT_TRUE(stamp(path, {{.anchor = -9, .width = 4}}));
        std::string out;
        ASSERT_TRUE(qpdfCheck(path, &out)) << out;
        for (int i : {0, 1, pages / 2, pages / 2 + 1, pages - 2, pages - 1}) {
            const std::vector<int> ids = contentsOf(path, 3 + 2 * i);
            ASSERT_EQ(5u, ids.size()) << "page " << i + 1;
            EXPECT_EQ(4 + 2 * i, ids[1]) << "page " << i + 1;
        }
    }
}

// A /Contents reference whose number has leading zeros is a reference all
// the same: the page keeps its own content and its dictionary stays sound.
TEST(PageDriver, ContentsReferenceWithLeadingZeros) {
    TempDir dir;
    PageSpec square;
    square.content = "0 0 0 rg 10 100 20 20 re f";
    PdfBuilder b = simpleDocument({square});
    b.objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Resources << >> /Contents 004 0 R >>";
    const std::string source = b.build();
    std::string path = dir.file("zeros.pdf");
    writeFile(path, source);
    std::string out;
    ASSERT_TRUE(qpdfCheck(path, &out)) << out;
    ASSERT_TRUE(stamp(path, {{.anchor = -2, .width = 4}}));
    ASSERT_TRUE(qpdfCheck(path, &out)) << out;
    EXPECT_EQ(std::string::npos, out.find("WARNING")) << out;
    std::vector<int> ids = contentsOf(path, 3);
    ASSERT_EQ(5u, ids.size());
    EXPECT_EQ(4, ids[1]);
    Image img = renderPage(path, 1, dir.path);
    EXPECT_TRUE(isDark(img.at(15, 195))) << "the page's own content";
    EXPECT_TRUE(isDark(img.at(100, 6))) << "the stamp";
}

// Pages that share one resources object: it is rewritten for each page, and
// the update lists it once, at its last copy.
TEST(PageDriver, SharedResourcesObject) {
    TempDir dir;
    PdfBuilder b = simpleDocument({PageSpec{}, PageSpec{}});
    for (int page : {3, 5})
        b.objects[page] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Resources 7 0 R /Contents " +
                          std::to_string(page + 1) + " 0 R >>";
    b.objects[7] = "<< /ProcSet 8 0 R >>";
    b.objects[8] = "[/PDF]";
    const std::string source = b.build();
    std::string path = dir.file("shared.pdf");
    writeFile(path, source);
    ASSERT_TRUE(stamp(path, {{.anchor = -9, .width = 4}}));
    std::string out;
    ASSERT_TRUE(qpdfCheck(path, &out)) << out;
    std::string update = readFile(path).substr(source.size());
    std::size_t xref = update.rfind("\nxref\n");
    ASSERT_NE(std::string::npos, xref);
    std::string table = update.substr(xref);
    for (const char* row : {"\n3 1\n", "\n5 1\n", "\n7 1\n"}) {
        std::size_t first = table.find(row);
        EXPECT_NE(std::string::npos, first) << row;
        EXPECT_EQ(std::string::npos, table.find(row, first + 1)) << row << " listed twice";
    }
    // The row of object 7 names its last copy.
    std::size_t r = table.find("\n7 1\n");
    long long off = std::atoll(table.c_str() + r + 5);
    EXPECT_EQ(static_cast<long long>(readFile(path).rfind("7 0 obj")), off);
    for (int p = 1; p <= 2; ++p) EXPECT_FALSE(boundingBox(renderPage(path, p, dir.path), isDark).empty());
}

// Enough pages that their output reaches the file in several pieces: the
// resources object that every page shares is read back from its last copy
// each time, whether that copy is already in the file or not yet, and every
// copy is whole.
TEST(PageDriver, SharedResourcesAcrossManyPages) {
    TempDir dir;
    const int pages = 2500;
    PdfBuilder b = simpleDocument(std::vector<PageSpec>(pages));
    for (int i = 0; i < pages; ++i)
        b.objects[3 + 2 * i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Resources 9000 0 R /Contents " +
                               std::to_string(4 + 2 * i) + " 0 R >>";
    b.objects[9000] = "<< /ProcSet [/PDF] /Font << /F7 3 0 R >> >>";
    const std::string source = b.build();
    const std::string path = dir.file("many.pdf");
    writeFile(path, source);
    ASSERT_TRUE(stamp(path, {{.anchor = -9, .width = 4}}));
    std::string out;
    ASSERT_TRUE(qpdfCheck(path, &out)) << out;
    const std::string update = readFile(path).substr(source.size());
    ASSERT_GT(update.size(), 2u << 20);
    // One copy of the resources per page, each whole and like the first.
    std::size_t copies = 0, at = 0;
    std::string first;
    while ((at = update.find("\n9000 0 obj", at)) != std::string::npos) {
        const std::size_t end = update.find("endobj", at);
        ASSERT_NE(std::string::npos, end);
        const std::string copy = update.substr(at, end - at);
        if (first.empty()) first = copy;
        EXPECT_EQ(first, copy) << "copy " << copies;
        ++copies;
        at = end;
    }
    EXPECT_EQ(static_cast<std::size_t>(pages), copies);
    EXPECT_NE(std::string::npos, first.find("/F7 3 0 R"));
    const std::size_t row = update.find("\n9000 1\n", update.rfind("\nxref\n"));
    ASSERT_NE(std::string::npos, row);
    EXPECT_EQ(static_cast<long long>(readFile(path).rfind("\n9000 0 obj") + 1), std::atoll(update.c_str() + row + 9));
    for (int p : {1, pages}) EXPECT_FALSE(boundingBox(renderPage(path, p, dir.path), isDark).empty()) << p;
}

// A file longer than 2 GiB whose objects lie beyond the 2 GiB mark: offsets
// are read and written in full.  The gap is a hole, so the file takes no room.
TEST(PageDriver, OffsetsBeyondTwoGigabytes) {
    TempDir dir;
    const long long gap = 2200LL * 1024 * 1024;
    PdfBuilder b = simpleDocument({PageSpec{}});
    // Rebuild the same objects after the gap with shifted offsets.
    std::string tail;
    std::map<int, long long> offsets;
    for (const auto& [n, body] : b.objects) {
        offsets[n] = gap + static_cast<long long>(tail.size());
        tail += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    }
    long long xref = gap + static_cast<long long>(tail.size());
    tail += "xref\n0 5\n0000000000 65535 f \n";
    for (int n = 1; n <= 4; ++n) {
        char row[32];
        std::snprintf(row, sizeof row, "%010lld 00000 n \n", offsets[n]);
        tail += row;
    }
    tail += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::string path = dir.file("big.pdf");
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string head = "%PDF-1.4\n%";
    ASSERT_EQ(static_cast<ssize_t>(head.size()), pwrite(fd, head.data(), head.size(), 0));
    ASSERT_EQ(static_cast<ssize_t>(tail.size()), pwrite(fd, tail.data(), tail.size(), gap));
    close(fd);

    ASSERT_TRUE(stamp(path, {{.anchor = -9, .width = 4}}));

    // Read the update back and follow its rows to the objects they name.
    const long long before = gap + static_cast<long long>(tail.size());
    std::ifstream in(path, std::ios::binary);
    in.seekg(before);
    std::string update((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(update.empty());
    EXPECT_NE(std::string::npos, update.find("/Prev " + std::to_string(xref) + " "));
    EXPECT_NE(std::string::npos, update.find("/Zentrik " + std::to_string(before) + " "));
    std::size_t r = update.find("\n3 1\n");
    ASSERT_NE(std::string::npos, r);
    long long pageAt = std::atoll(update.c_str() + r + 5);
    EXPECT_GT(pageAt, 0x80000000LL);
    EXPECT_EQ(0, update.compare(static_cast<std::size_t>(pageAt - before), 8, "3 0 obj\n"));
    std::size_t sx = update.rfind("startxref\n");
    long long xrefAt = std::atoll(update.c_str() + sx + 11);
    EXPECT_EQ(0, update.compare(static_cast<std::size_t>(xrefAt - before), 5, "xref\n"));
}

// Boxes given as references to array objects, inherited by a page.
TEST(PageDriver, ReferencedBoxes) {
    // The reference right after the key, or on the next line (the page's
    // content array then comes first among the later arrays).
    for (const std::string sep : {" ", "\r\n"}) {
        TempDir dir;
        PdfBuilder b = simpleDocument({PageSpec{}});
        b.objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox" + sep + "9 0 R >>";
        b.objects[3] = "<< /Type /Page /Parent 2 0 R /CropBox" + sep +
                       "10 0 R /Resources << >> /Contents [4 0 R] >>";
        b.objects[9] = "[0 0 300 200]";
        b.objects[10] = "[20 30 280 180]";
        const std::string source = b.build();
        std::string path = dir.file("refbox.pdf");
        writeFile(path, source);
        ASSERT_TRUE(stamp(path, {{.anchor = -5, .width = 4}}));
        std::string out;
        ASSERT_TRUE(qpdfCheck(path, &out)) << out;
        Image img = renderPage(path, 1, dir.path);
        ASSERT_EQ(260, img.width);
        ASSERT_EQ(150, img.height);
        // Bottom right: half the width long, its band's lower half cut by the
        // page's lower edge.
        Box got = boundingBox(img, isDark);
        ASSERT_FALSE(got.empty());
        EXPECT_NEAR(129, got.x0, 2) << int(sep.size());
        EXPECT_NEAR(258, got.x1, 2) << int(sep.size());
        EXPECT_NEAR(147, got.y0, 2) << int(sep.size());
    }
}

// /Contents values that name no content stream (a string, a dictionary, no
// value at all), and an annotation's own /Contents before the page's: the
// stamps are referenced from the page's own key all the same.
TEST(PageDriver, ContentsValuesThatAreNoStream) {
    TempDir dir;
    const std::string annot = "/Annots [<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (note) >>] ";
    struct Case {
        const char* name;
        std::string keys;
        bool ownContent;   // the page's square still shows
    };
    const Case cases[] = {
        {"literal", "/Contents (abc)", false},
        {"hex", "/Contents <616263>", false},
        {"dictionary", "/Contents << /Length 0 >>", false},
        {"no-value", "/Contents", false},
        {"annotation-first", annot + "/Contents 4 0 R", true},
    };
    for (const Case& c : cases) {
        PageSpec square;
        square.content = "0 0 0 rg 10 100 20 20 re f";
        PdfBuilder b = simpleDocument({square});
        b.objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Resources << >> " + c.keys + " >>";
        const std::string path = dir.file(std::string(c.name) + ".pdf");
        writeFile(path, b.build());
        ASSERT_TRUE(stamp(path, {{.anchor = -2, .width = 4}})) << c.name;
        std::string out;
        EXPECT_TRUE(qpdfCheck(path, &out)) << c.name << "\n" << out;
        EXPECT_EQ(c.ownContent ? 5u : 4u, contentsOf(path, 3).size()) << c.name;
        Image img = renderPage(path, 1, dir.path);
        ASSERT_EQ(300, img.height) << c.name;
        EXPECT_TRUE(isDark(img.at(100, 6))) << c.name << ": the stamp";
        EXPECT_EQ(c.ownContent, isDark(img.at(15, 195))) << c.name << ": the page's own content";
    }
}

// The exact bytes of a rewritten page object and of a line stamp's stream.
TEST(PageDriver, BytesOfAStampedPage) {
    TempDir dir;
    PdfBuilder b = simpleDocument({PageSpec{}});
    b.objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Resources << /ProcSet [/PDF] >> "
                   "/Contents 4 0 R >>";
    const std::string source = b.build();
    const std::string path = dir.file("bytes.pdf");
    writeFile(path, source);
    ASSERT_TRUE(stamp(path, {{.anchor = -1, .width = 4, .colour = 0x0000FF, .widthPercent = 100},
                             {.anchor = -9, .width = 2, .colour = 0x00FF00, .rotate = 90, .layer = 1,
                              .widthPercent = 0, .heightPercent = 50}}));
    const std::string update = readFile(path).substr(source.size());
    // New objects are numbered from 5, each stream followed by its length.
    const std::size_t page = update.find("\n3 0 obj\n");
    ASSERT_NE(std::string::npos, page);
    EXPECT_EQ("\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Resources << /ProcSet [/PDF] >> "
              "/Contents [  5 0 R  11 0 R 4 0 R  7 0 R  9 0 R  13 0 R ]  >>\nendobj\n",
              update.substr(page, update.find("endobj\n", page) + 7 - page));
    EXPECT_EQ("q ", streamData(path, 5));
    EXPECT_EQ("\nQ ", streamData(path, 7));
    EXPECT_EQ("q 1 0 0 RG 4 w 1 295 m 201 295 l S Q ", streamData(path, 9));
    EXPECT_EQ("q 0 1 0 RG 2 w 1 0 0 1 100 150 cm 0 1 -1 0 0 0 cm -75 0 m 75 0 l S Q ", streamData(path, 11));
    EXPECT_EQ("", streamData(path, 13));
}

// A page that gets a line, a text and an image stamp: the procedure sets,
// the font and the image are merged in that order, each key that the
// resources lack put first in them; resources given as a reference have
// their referenced parts rewritten in the same order.
TEST(PageDriver, ResourcesMergedInOrder) {
    struct Case {
        std::string resources;                 // the page's /Resources value
        std::map<int, std::string> objects;    // objects it names
        std::string want;                      // the page's or object 7's resources as written
        std::vector<int> written;              // source objects in the order the update writes them
    };
    const Case cases[] = {
        {"<< >>", {}, "<</XObject << /I0 N1 0 R  >> /Font << /F0 N2 0 R  >> /ProcSet[/PDF /ImageC/ImageI/Text]  >>", {3}},
        {"7 0 R",
         {{7, "<< /ProcSet 8 0 R /Font 9 0 R /XObject 10 0 R >>"}, {8, "[/PDF]"}, {9, "<< >>"}, {10, "<< >>"}},
         "<< /ProcSet 8 0 R /Font 9 0 R /XObject 10 0 R >>",
         {3, 8, 9, 10, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources);
        TempDir dir;
        PdfBuilder b = simpleDocument({PageSpec{}});
        b.objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Resources " + c.resources +
                       " /Contents 4 0 R >>";
        for (const auto& [n, body] : c.objects) b.objects[n] = body;
        const std::string source = b.build();
        const std::string path = dir.file("merged.pdf");
        writeFile(path, source);
        const std::string square = dir.file("square.png");
        ASSERT_EQ(0, run({"convert", "-size", "10x10", "xc:#FF0000", square}));
        int h = ZentOpenStamp(path.c_str());
        ASSERT_GT(h, 0);
        ASSERT_EQ(1, ZentAddLineStamp(h, -2, -2, -2, -2, 4, 0, 0, 0, 0, 0, 50, 0));
        ASSERT_EQ(1, ZentAddTextStamp(h, -8, -8, 0, 0, "Text", 0, 16, 0, 0, 0, 0, 0, 0, "Helvetica", 16, 0, nullptr, 0));
        ASSERT_EQ(1, ZentAddImageStamp(h, -5, -5, 0, 0, square.c_str(), 0, 0, 0, 0, 100, 100, 0, nullptr, 0));
        ZentCloseStamp(h);
        std::string check;
        EXPECT_TRUE(qpdfCheck(path, &check)) << check;
        EXPECT_EQ(std::string::npos, check.find("WARNING")) << check;
        const std::string update = readFile(path).substr(source.size());
        // The image and the font, by the numbers they were written under.
        auto numberBefore = [&](const std::string& key) {
            const std::size_t at = update.find(key);
            if (at == std::string::npos) return std::string("?");
            const std::size_t line = update.rfind('\n', update.rfind(" 0 obj", at)) + 1;
            return update.substr(line, update.find(' ', line) - line);
        };
        std::string want = c.want;
        for (const auto& [mark, key] : {std::pair<std::string, std::string>{"N1", " <</Width "},
                                        std::pair<std::string, std::string>{"N2", "/BaseFont /Helvetica"}})
            if (const std::size_t at = want.find(mark); at != std::string::npos) want.replace(at, 2, numberBefore(key));
        const std::size_t holder = update.find(c.written.back() == 3 ? "\n3 0 obj" : "\n7 0 obj");
        ASSERT_NE(std::string::npos, holder);
        const std::size_t at = c.written.back() == 3 ? update.find("/Resources ", holder) + 11 : update.find("<<", holder);
        EXPECT_EQ(want, update.substr(at, want.size()));
        std::vector<std::size_t> places;
        for (int n : c.written) {
            const std::size_t p = update.find("\n" + std::to_string(n) + " 0 obj");
            ASSERT_NE(std::string::npos, p) << n;
            places.push_back(p);
        }
        EXPECT_TRUE(std::is_sorted(places.begin(), places.end()));
        if (c.written.size() > 1) {
            EXPECT_NE(std::string::npos, update.find("\n8 0 obj\n[/PDF/ImageC/ImageI/Text]"));
            EXPECT_NE(std::string::npos, update.find("\n9 0 obj\n<< /F0 "));
            EXPECT_NE(std::string::npos, update.find("\n10 0 obj\n<< /I0 "));
        }
    }
}
