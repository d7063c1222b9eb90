// Small hand-made files that qpdf reads without a warning, in forms that
// producers rarely write: tables whose trailer also names a cross-reference
// stream, resources that are null or name no dictionary, intermediate page
// tree nodes with a wrong /Count, and bytes after the document's end.  Each
// is stamped with an image and a text stamp through the public entry points
// (with the built toolkit for the repair run); qpdf checks the output and
// poppler shows that every stamp lands on its own page and that the page's
// own text is still drawn.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

#include "pdf/zent.h"
#include "pdf/zent_stamp.h"
#include "stamp_fixture.h"
#include "tests/toolkit/core/pdf_fixtures.h"
#include "tests/toolkit/core/peer_reading.h"

using namespace stamptest;

namespace {

const std::string kQuillet = std::string(PELORIN_BIN_DIR) + "/quillet";

// The page's own text: "Own <page>" in Helvetica, near the top left of a
// 200 x 300 page.
std::string ownContent(int page) { return "BT /F1 20 Tf 20 250 Td (Own " + std::to_string(page) + ") Tj ET"; }

const char* const kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// A version 1.5 file with a classic table whose trailer names, with
// /XRefStm, a cross-reference stream that alone lists the objects in
// `packed`; those are written into one object stream.  Objects by number
// as for PdfBuilder.
std::string hybridFile(const std::map<int, std::string>& objects, const std::set<int>& packed) {
    std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    const int top = objects.rbegin()->first;
    const int objStm = top + 1, xrefStm = top + 2;
    std::map<int, long long> offsets;
    for (const auto& [n, body] : objects) {
        if (packed.count(n)) continue;
        offsets[n] = static_cast<long long>(out.size());
        out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    }
    std::string head, data, rows, index;
    int i = 0;
    for (int n : packed) {
        head += std::to_string(n) + " " + std::to_string(data.size()) + " ";
        data += objects.at(n) + "\n";
        rows += std::string{'\x02', static_cast<char>(objStm >> 8), static_cast<char>(objStm & 0xFF),
                            static_cast<char>(i++)};
        index += std::to_string(n) + " 1 ";
    }
    offsets[objStm] = static_cast<long long>(out.size());
    out += std::to_string(objStm) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(packed.size()) + " /First " +
           std::to_string(head.size()) + " /Length " + std::to_string(head.size() + data.size()) +
           " >>\nstream\n" + head + data + "\nendstream\nendobj\n";
    offsets[xrefStm] = static_cast<long long>(out.size());
    out += std::to_string(xrefStm) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xrefStm + 1) +
           " /W [1 2 1] /Index [" + index + "] /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
           "\nendstream\nendobj\n";
    // The table lists the other objects, in runs of consecutive numbers.
    const long long xref = static_cast<long long>(out.size());
    out += "xref\n";
    std::vector<std::vector<int>> runs;
    for (int n = 0; n <= xrefStm; ++n) {
        if (n != 0 && !offsets.count(n)) continue;
        if (runs.empty() || runs.back().back() != n - 1) runs.emplace_back();
        runs.back().push_back(n);
    }
    for (const std::vector<int>& run : runs) {
        out += std::to_string(run.front()) + " " + std::to_string(run.size()) + "\n";
        for (int n : run) {
            char row[32];
            if (n == 0)
                std::snprintf(row, sizeof row, "%010d 65535 f \n", 0);
            else
                std::snprintf(row, sizeof row, "%010lld 00000 n \n", offsets[n]);
            out += row;
        }
    }
    out += "trailer\n<< /Size " + std::to_string(xrefStm + 1) + " /Root 1 0 R /XRefStm " +
           std::to_string(offsets[xrefStm]) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Catalog 1, page tree root 2, one page 3 with the given keys (besides
// /Type, /Parent and /MediaBox), its content 4 and Helvetica 5.
std::map<int, std::string> onePageObjects(const std::string& pageKeys, const std::string& rootExtra = "") {
    return {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + rootExtra + " >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] " + pageKeys + " >>"},
            {4, streamObject(ownContent(1))},
            {5, kHelvetica}};
}

// The same with a page 3 whose keys (besides /Type, /Parent, /Resources and
// /Contents) are all `pageKeys`: no box of its own unless they give one.
std::map<int, std::string> inheritingPageObjects(const std::string& pageKeys, const std::string& rootExtra) {
    auto o = onePageObjects("", rootExtra);
    o[3] = "<< /Type /Page /Parent 2 0 R " + pageKeys + " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>";
    return o;
}

std::string classicFile(const std::map<int, std::string>& objects) {
    PdfBuilder b;
    b.objects = objects;
    return b.build();
}

// A classic file whose objects have the generations `generation` gives
// (0 for the others): headers, rows and every reference in the bodies and
// in the trailer (`trailerExtra` and /Root 1) name them.
std::string generationsFile(const std::map<int, std::string>& objects, const std::map<int, int>& generation,
                            const std::string& trailerExtra) {
    auto gen = [&](int n) {
        const auto g = generation.find(n);
        return g == generation.end() ? 0 : g->second;
    };
    // "n 0 R" becomes "n g R".
    auto references = [&](const std::string& text) {
        std::string out;
        std::size_t at = 0;
        for (std::size_t r = text.find(" 0 R"); r != std::string::npos; r = text.find(" 0 R", r + 4)) {
            std::size_t digits = r;
            while (digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1]))) --digits;
            if (digits == r) continue;
            out.append(text, at, r - at);
            out += " " + std::to_string(gen(std::stoi(text.substr(digits, r - digits)))) + " R";
            at = r + 4;
        }
        return out + text.substr(at);
    };
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::map<int, long long> offsets;
    for (const auto& [n, body] : objects) {
        offsets[n] = static_cast<long long>(out.size());
        out += std::to_string(n) + " " + std::to_string(gen(n)) + " obj\n" + references(body) + "\nendobj\n";
    }
    const int size = objects.rbegin()->first + 1;
    const long long xref = static_cast<long long>(out.size());
    out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    for (int n = 1; n < size; ++n) {
        char row[32];
        if (offsets.count(n))
            std::snprintf(row, sizeof row, "%010lld %05d n \n", offsets[n], gen(n));
        else
            std::snprintf(row, sizeof row, "%010d 00000 f \n", 0);
        out += row;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " " + references("/Root 1 0 R " + trailerExtra) +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Three pages under two intermediate nodes (10 holds page 1, 11 pages 2 and
// 3); node 10's /Count entry is `count10` (may be empty).
std::string threePages(const std::string& count10) {
    PdfBuilder b;
    b.objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    b.objects[2] = "<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 3 >>";
    b.objects[10] = "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] " + count10 + " >>";
    b.objects[11] = "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 8 0 R] /Count 2 >>";
    b.objects[5] = kHelvetica;
    for (int page = 1; page <= 3; ++page) {
        const int n = page == 1 ? 3 : 2 + 2 * page;
        const int parent = page == 1 ? 10 : 11;
        b.objects[n] = "<< /Type /Page /Parent " + std::to_string(parent) +
                       " 0 R /MediaBox [0 0 200 300] /Resources << /Font << /F1 5 0 R >> >> /Contents " +
                       std::to_string(page == 1 ? 4 : n + 1) + " 0 R >>";
        b.objects[page == 1 ? 4 : n + 1] = streamObject(ownContent(page));
    }
    return b.build();
}

bool red(const unsigned char* p) { return p[0] > 180 && p[1] < 90 && p[2] < 90; }
bool blue(const unsigned char* p) { return p[2] > 180 && p[0] < 90 && p[1] < 90; }

// What poppler prints about a file besides its text: errors and warnings.
std::string popplerComplaints(const std::string& pdf) {
    std::string out;
    run({"pdftotext", pdf, "/dev/null"}, &out);
    return out;
}

std::string pageText(const std::string& pdf, int page) {
    std::string out;
    const std::string p = std::to_string(page);
    run({"pdftotext", "-f", p, "-l", p, pdf, "-"}, &out);
    return out;
}

// Stamps every page with a red square at the centre (its link goes to page
// 1) and "Stamp <page> of <count>" at the bottom centre, through the built
// toolkit when the engine cannot read the file itself.
void stampImageAndText(const TempDir& dir, const std::string& path) {
    const std::string square = dir.file("square.png");
    ASSERT_EQ(0, run({"convert", "-size", "30x30", "xc:#FF0000", square}));
    const int h = zentOpenStampWithTool(path.c_str(), kQuillet);
    ASSERT_GT(h, 0);
    ZentSetOption(h, 201, 0, 0, path.c_str(), nullptr);
    ASSERT_EQ(1, ZentAddImageStamp(h, -9, -9, 0, 0, square.c_str(), 0, 0, 0, 0, 100, 100, 0, nullptr, 0));
    ASSERT_EQ(1, ZentAddTextStamp(h, -6, -6, 0, 0, "Stamp \\p of \\c", 0xFF0000, 17, 0, 0, 0, 0, 0, 0, "Helvetica",
                                  14, 0, nullptr, 0));
    ZentCloseStamp(h);
    EXPECT_EQ(1, ZentLastCloseAppended());
}

// How a stamped page is shown: its size as displayed, whether it is turned
// (a quarter turn), and the number of its own text ("Own <n>").
struct Shown {
    int width = 200, height = 300;
    bool turned = false;
    int own = 0;   // 0: the page's number
};

// Every page shows its own text and its own stamps, upright on the page as
// displayed, and neither qpdf nor poppler finds fault with the file.
void expectStampedPages(const TempDir& dir, const std::string& path, int pages, const std::vector<Shown>& shown = {}) {
    std::string out;
    EXPECT_TRUE(qpdfCheck(path, &out)) << out;
    EXPECT_EQ(std::string::npos, out.find("WARNING")) << out;
    EXPECT_EQ("", popplerComplaints(path));
    const std::vector<Image> images = renderPages(path, pages, dir.path);
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        const Shown s = static_cast<std::size_t>(page) <= shown.size() ? shown[static_cast<std::size_t>(page - 1)]
                                                                      : Shown{};
        const std::string text = pageText(path, page);
        EXPECT_NE(std::string::npos, text.find("Own " + std::to_string(s.own != 0 ? s.own : page))) << text;
        EXPECT_NE(std::string::npos, text.find("Stamp " + std::to_string(page) + " of " + std::to_string(pages)))
            << text;
        const Image& img = images[static_cast<std::size_t>(page - 1)];
        ASSERT_EQ(s.width, img.width);
        ASSERT_EQ(s.height, img.height);
        // The square at the centre.
        const Box square = boundingBox(img, red);
        ASSERT_FALSE(square.empty()) << "no image";
        EXPECT_NEAR(s.width / 2, (square.x0 + square.x1 + 1) / 2, 2);
        EXPECT_NEAR(s.height / 2, (square.y0 + square.y1 + 1) / 2, 2);
        // The stamp's text (blue: the colour is a Windows value, red in its
        // low byte) runs along the bottom, centred.
        Image bottom = img;
        bottom.rgb.erase(bottom.rgb.begin(), bottom.rgb.begin() + 3 * (img.height - 40) * img.width);
        bottom.height = 40;
        const Box line = boundingBox(bottom, blue);
        ASSERT_FALSE(line.empty()) << "no stamp text at the bottom";
        EXPECT_GT(line.x1 - line.x0, 3 * (line.y1 - line.y0));
        EXPECT_NEAR(s.width / 2, (line.x0 + line.x1 + 1) / 2, 6);
        if (s.turned) continue;
        // The own text near the top left.
        Image top = img;
        top.rgb.erase(top.rgb.begin(), top.rgb.begin() + 3 * (img.height - 300) * img.width);
        top.height = 60;
        const Box own = boundingBox(top, isDark);
        ASSERT_FALSE(own.empty()) << "the page's own text is not drawn";
        EXPECT_GE(own.x0, 18);
        EXPECT_GE(own.y0, 28);
    }
}

struct Case {
    std::string name;
    std::string pdf;
    int pages = 1;
    // The engine cannot read the file itself: the toolkit rewrites it and
    // the rewrite is stamped.  Otherwise the file's bytes stay a prefix.
    bool repaired = false;
    // qpdf and poppler read the input without a complaint.
    bool popplerClean = true;
    bool qpdfClean = true;
    std::vector<Shown> shown = {};
};

void runCases(const std::vector<Case>& cases) {
    struct stat st {};
    ASSERT_EQ(0, stat(kQuillet.c_str(), &st)) << "quillet is not built beside the tests: " << kQuillet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file(c.name + ".pdf");
        writeFile(path, c.pdf);
        if (c.qpdfClean) {
            std::string out;
            ASSERT_TRUE(qpdfCheck(path, &out)) << out;
            ASSERT_EQ(std::string::npos, out.find("WARNING")) << out;
        }
        if (c.popplerClean) {
            ASSERT_EQ("", popplerComplaints(path));
        }
        stampImageAndText(dir, path);
        const std::string stamped = readFile(path);
        if (c.repaired) {
            EXPECT_NE(0, stamped.compare(0, 8, "%PDF-1.5")) << "not rewritten";
        } else {
            ASSERT_GE(stamped.size(), c.pdf.size());
            EXPECT_EQ(0, stamped.compare(0, c.pdf.size(), c.pdf)) << "source bytes changed";
        }
        expectStampedPages(dir, path, c.pages, c.shown);
    }
}

} // namespace

// A table whose trailer also names a cross-reference stream: the objects in
// object streams are listed by the stream alone.  The engine does not read
// them, so the toolkit rewrites every such file, whichever objects are
// packed, and the rewrite is stamped.
TEST(HandMadeFiles, TablesThatAlsoNameACrossReferenceStream) {
    runCases({
        {"packed-resources", hybridFile([] {
             auto o = onePageObjects("/Resources 6 0 R /Contents 4 0 R");
             o[6] = "<< /Font << /F1 5 0 R >> >>";
             return o;
         }(), {6}), 1, true},
        {"packed-font-dictionary", hybridFile([] {
             auto o = onePageObjects("/Resources << /Font 6 0 R >> /Contents 4 0 R");
             o[6] = "<< /F1 5 0 R >>";
             return o;
         }(), {6}), 1, true},
        {"packed-contents-array", hybridFile([] {
             auto o = onePageObjects("/Resources << /Font << /F1 5 0 R >> >> /Contents 6 0 R");
             o[6] = "[4 0 R]";
             return o;
         }(), {6}), 1, true},
        {"packed-font-only", hybridFile(onePageObjects("/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R"), {5}),
         1, true},
    });
}

// Resources that name no dictionary count as none: the page takes what its
// parent gives, else an empty dictionary, and the stamps' resources are
// named in it.  An /XObject that names no dictionary gets one of its own.
TEST(HandMadeFiles, ResourcesThatNameNoDictionary) {
    const std::string inherited = "/Resources << /Font << /F1 5 0 R >> >>";
    const std::string own = "/Resources << /Font << /F1 5 0 R >> ";
    auto withObjects = [](std::map<int, std::string> o, const std::map<int, std::string>& more) {
        for (const auto& [n, body] : more) o[n] = body;
        return classicFile(o);
    };
    runCases({
        {"resources-null", classicFile(onePageObjects("/Resources null /Contents 4 0 R", inherited))},
        // Object 9 is a free row; 10 makes the table reach past it.
        {"resources-free-object",
         withObjects(onePageObjects("/Resources 9 0 R /Contents 4 0 R", inherited), {{10, "<< >>"}}), 1, false,
         false},
        {"resources-not-a-dictionary",
         withObjects(onePageObjects("/Resources 6 0 R /Contents 4 0 R", inherited), {{6, "42"}})},
        {"resources-null-in-a-node",
         withObjects(onePageObjects("/Resources null /Contents 4 0 R"), {{2,
             "<< /Type /Pages /Kids [6 0 R] /Count 1 /Resources << /Font << /F1 5 0 R >> >> >>"}, {6,
             "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 /Resources null >>"}, {3,
             "<< /Type /Page /Parent 6 0 R /MediaBox [0 0 200 300] /Resources null /Contents 4 0 R >>"}})},
        {"xobject-null", classicFile(onePageObjects(own + "/XObject null >> /Contents 4 0 R"))},
        {"xobject-free-object",
         withObjects(onePageObjects(own + "/XObject 9 0 R >> /Contents 4 0 R"), {{10, "<< >>"}}), 1, false, false},
        {"xobject-not-a-dictionary",
         withObjects(onePageObjects(own + "/XObject 6 0 R >> /Contents 4 0 R"), {{6, "[ ]"}})},
    });
}

// An intermediate node without /Count, or with /Count 0, still has its
// kids walked: no page is skipped and none moves up.
TEST(HandMadeFiles, IntermediateNodesWithAWrongCount) {
    runCases({
        {"count-missing", threePages(""), 3},
        {"count-zero", threePages("/Count 0"), 3},
        {"count-negative", threePages("/Count -1"), 3},
    });
}

// Bytes after the document's end (a signature, padding) that put its last
// "startxref" more than a few lines before the end of the file stay where
// they are, and the update follows them.  qpdf itself does not look that far
// back for the input, but reads every stamped file without a warning.
TEST(HandMadeFiles, BytesAfterTheEndStay) {
    const std::string document = classicFile(onePageObjects("/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R"));
    std::string blob = "%signature\n";
    for (int i = 0; i < 5000; ++i) blob.push_back(static_cast<char>((i * 7919) % 251));
    runCases({
        {"padding-after-the-end", document + std::string(4096, '\0'), 1, false, true, false},
        {"signature-after-the-end", document + blob, 1, false, true, false},
    });
}

// Objects of a generation other than 0: the update's trailer names the
// catalog and the document information by their own generations, so that
// readers still find both, and every page and font keeps its references.
TEST(HandMadeFiles, ObjectsOfLaterGenerations) {
    auto o = onePageObjects("/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R");
    o[6] = "<< /Title (Kept title) >>";
    const std::map<int, int> generations = {{1, 1}, {2, 2}, {3, 3}, {4, 1}, {5, 7}, {6, 2}};
    const Case c{"generations", generationsFile(o, generations, "/Info 6 0 R")};
    runCases({c});
    TempDir dir;
    const std::string path = dir.file("info.pdf");
    writeFile(path, c.pdf);
    stampImageAndText(dir, path);
    std::string info;
    ASSERT_EQ(0, run({"pdfinfo", path}, &info));
    EXPECT_NE(std::string::npos, info.find("Kept title")) << info;
}

// Content that ends inside a comment, without a line end after it: the
// stamps drawn over the content still show.
TEST(HandMadeFiles, ContentThatEndsInAComment) {
    auto single = onePageObjects("/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R");
    single[4] = streamObject(ownContent(1) + " %end of page");
    auto array = onePageObjects("/Resources << /Font << /F1 5 0 R >> >> /Contents [6 0 R 4 0 R]");
    array[4] = streamObject("%only a comment");
    array[6] = streamObject(ownContent(1) + "\n%end of the first part\n");
    runCases({
        {"comment-at-the-end", classicFile(single)},
        {"comment-at-the-end-of-an-array", classicFile(array)},
    });
}

// Names written with #xx escapes are the names they stand for: the page
// tree's keys, the page's own keys and those of its resources.
TEST(HandMadeFiles, NamesWithEscapes) {
    auto kids = onePageObjects("/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R");
    kids[2] = "<< /Type /Pages /K#69ds [3 0 R] /C#6funt 1 >>";
    auto tree = onePageObjects("");
    tree[1] = "<< /Type /Catalog /P#61ges 2 0 R >>";
    tree[2] = "<< /Type /Pages /Kids [6 0 R] /Count 1 >>";
    tree[6] = "<< /Type /P#61ges /Parent 2 0 R /K#69ds [3 0 R] /Count 1 /R#65sources << /Font << /F1 5 0 R >> >> >>";
    tree[3] = "<< /Type /Page /Parent 6 0 R /MediaBox [0 0 200 300] /Contents 4 0 R >>";
    auto page = onePageObjects("/R#65sources << /F#6fnt << /F1 5 0 R >> /X#4fbject << >> >> /C#6fntents 4 0 R");
    page[3] = "<< /Type /Page /Parent 2 0 R /M#65diaBox [0 0 200 300] /R#65sources << /F#6fnt << /F1 5 0 R >> "
              "/X#4fbject << >> >> /C#6fntents 4 0 R >>";
    std::string trailer = classicFile(onePageObjects("/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R"));
    const std::size_t keys = trailer.rfind("<< /Size ");
    trailer.replace(keys, 16, "<< /S#69ze 6 /R#6fot");
    ASSERT_EQ(0, trailer.compare(keys, 24, "<< /S#69ze 6 /R#6fot 1 0")) << trailer.substr(keys);
    runCases({
        {"kids-escaped", classicFile(kids)},
        {"tree-escaped", classicFile(tree)},
        {"page-keys-escaped", classicFile(page)},
        {"trailer-escaped", trailer},
    });

    // A font named with an escape keeps its name: the stamp's font gets
    // another one, and the page shows both fonts.
    auto font = onePageObjects("/Resources << /Font << /F#31 6 0 R >> >> /Contents 4 0 R");
    font[6] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
    TempDir dir;
    const std::string path = dir.file("font.pdf");
    writeFile(path, classicFile(font));
    stampImageAndText(dir, path);
    expectStampedPages(dir, path, 1);
    std::string fonts;
    ASSERT_EQ(0, run({"pdffonts", path}, &fonts));
    EXPECT_NE(std::string::npos, fonts.find("Courier")) << fonts;
    EXPECT_NE(std::string::npos, fonts.find("Helvetica")) << fonts;
}

// A key the engine gives a page (what it inherits) replaces one of the
// page's own that names nothing (null, a free row, object 0): no key stands
// twice, and the page is laid out as readers show it.
TEST(HandMadeFiles, KeysGivenToAPageReplaceItsOwn) {
    const std::string media = "/MediaBox [0 0 200 300]";
    auto withFree = [](std::map<int, std::string> o) {
        o[10] = "<< >>";   // the table reaches past the free row 9
        return classicFile(o);
    };
    runCases({
        {"crop-box-null", classicFile(inheritingPageObjects("/CropBox null", media))},
        {"crop-box-free", withFree(inheritingPageObjects("/CropBox 9 0 R", media)), 1, false, false},
        {"crop-box-object-0", classicFile(inheritingPageObjects("/CropBox 0 0 R", media)), 1, false, false, false},
        {"media-box-null", classicFile(inheritingPageObjects("/MediaBox null /CropBox [0 0 200 300]", media))},
        {"media-box-free-crop-box-null", withFree(inheritingPageObjects("/MediaBox 9 0 R /CropBox null", media)), 1,
         false, false},
        {"rotate-null", classicFile(inheritingPageObjects(media + " /Rotate null", "/Rotate 90")), 1, false, true, true,
         {{300, 200, true}}},
    });
}

// A media box that encloses nothing, or none at all, is shown as a Letter
// page (what shows is still a crop box within it); corners given the wrong
// way round are put in order.  The stamps are laid out on the page as
// shown.
TEST(HandMadeFiles, EmptyMissingAndInvertedMediaBoxes) {
    const Shown letter{612, 792};
    runCases({
        {"media-box-empty", classicFile(inheritingPageObjects("/MediaBox [0 0 0 0]", "")), 1, false, true, true,
         {letter}},
        {"media-box-empty-inherited", classicFile(inheritingPageObjects("", "/MediaBox [0 0 0 0]")), 1, false, true,
         true, {letter}},
        {"media-box-missing", classicFile(inheritingPageObjects("", "")), 1, false, true, true, {letter}},
        {"media-box-empty-crop-box", classicFile(inheritingPageObjects("/MediaBox [0 0 0 0] /CropBox [0 0 200 300]", ""))},
        {"media-box-inverted", classicFile(inheritingPageObjects("/MediaBox [200 300 0 0]", ""))},
        {"media-box-inverted-inherited", classicFile(inheritingPageObjects("", "/MediaBox [200 300 0 0]"))},
    });
}

// A page object that the page tree lists more than once is a page at each
// place, as readers count it: every place gets its own page object, its own
// stamps, its own number and the right count, and a link to a place leads
// there.
TEST(HandMadeFiles, APageListedTwiceIsAPageAtEachPlace) {
    const std::string page = "/MediaBox [0 0 200 300] /Resources << /Font << /F1 5 0 R >> >>";
    auto twice = onePageObjects("/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R");
    twice[2] = "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>";
    auto arrayObject = twice;
    arrayObject[2] = "<< /Type /Pages /Kids 6 0 R /Count 2 >>";
    arrayObject[6] = "[3 0 R 3 0 R]";
    // Page 3 in node 10, then again in node 11 before page 6.
    auto nodes = twice;
    nodes[2] = "<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 3 >>";
    nodes[10] = "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 >>";
    nodes[11] = "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 6 0 R] /Count 2 >>";
    nodes[3] = "<< /Type /Page /Parent 10 0 R " + page + " /Contents 4 0 R >>";
    nodes[6] = "<< /Type /Page /Parent 11 0 R " + page + " /Contents 7 0 R >>";
    nodes[7] = streamObject(ownContent(3));
    auto often = nodes;
    often[2] = "<< /Type /Pages /Kids [3 0 R 6 0 R 3 0 R 3 0 R] /Count 4 >>";
    often[3] = "<< /Type /Page /Parent 2 0 R " + page + " /Contents 4 0 R >>";
    often[6] = "<< /Type /Page /Parent 2 0 R " + page + " /Contents 7 0 R >>";
    often[7] = streamObject(ownContent(2));
    often.erase(10);
    often.erase(11);
    const Shown first{200, 300, false, 1};
    runCases({
        {"listed-twice", classicFile(twice), 2, false, true, false, {first, first}},
        {"listed-twice-in-an-array-object", classicFile(arrayObject), 2, false, true, false, {first, first}},
        {"listed-in-two-nodes", classicFile(nodes), 3, false, true, false, {first, first}},
        {"listed-three-times", classicFile(often), 4, false, true, false, {first, Shown{}, first, first}},
    });

    // A link on page 1 to page 2 leads to the second place.
    TempDir dir;
    const std::string path = dir.file("link.pdf");
    writeFile(path, classicFile(twice));
    const int h = ZentOpenStamp(path.c_str());
    ASSERT_GT(h, 0);
    ZentSetOption(h, 131, 1, 1, nullptr, nullptr);
    ASSERT_EQ(1, ZentAddTextStamp(h, -9, -9, 0, 0, "Next", 0, 17, 0, 0, 0, 0, 0, 300, nullptr, 14, 2, "", 2));
    ZentCloseStamp(h);
    std::string out;
    ASSERT_EQ(0, run({"/usr/bin/python3", "-c",
                      "import pikepdf, sys\n"
                      "pdf = pikepdf.open(sys.argv[1])\n"
                      "pages = [p.obj.objgen for p in pdf.pages]\n"
                      "print(len(pages), [[pages.index(a.Dest[0].objgen) + 1 for a in p.obj.get('/Annots', [])]\n"
                      "                   for p in pdf.pages])\n",
                      path},
                     &out));
    EXPECT_EQ("2 [[2], []]\n", out);
}

// Values given by reference are read through their objects: the rotation,
// the boxes and the numbers in them, the page count, a stream's length, the
// fonts of a page's resources.
TEST(HandMadeFiles, ValuesGivenByReference) {
    auto with = [](std::map<int, std::string> o, const std::map<int, std::string>& more) {
        for (const auto& [n, body] : more) o[n] = body;
        return classicFile(o);
    };
    const std::string fonts = "/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R";
    const Shown turned{300, 200, true};
    const std::string tricky = "BT /F1 20 Tf 20 200 Td (endstream) Tj ET\n" + ownContent(1);
    runCases({
        {"rotate", with(onePageObjects("/Rotate 6 0 R " + fonts), {{6, "90"}}), 1, false, true, true, {turned}},
        {"rotate-in-the-node", with(onePageObjects(fonts, "/Rotate 6 0 R"), {{6, "270"}}), 1, false, true, true,
         {turned}},
        {"media-box", with(inheritingPageObjects("/MediaBox 6 0 R", ""), {{6, "[0 0 200 300]"}})},
        {"media-box-numbers", with(inheritingPageObjects("/MediaBox [6 0 R 6 0 R 7 0 R 8 0 R]", ""),
                                   {{6, "0"}, {7, "200"}, {8, "300"}})},
        {"media-box-in-the-node", with(inheritingPageObjects("", "/MediaBox 6 0 R"), {{6, "[0 0 200 300]"}})},
        {"crop-box", with(inheritingPageObjects("/MediaBox [0 0 300 400] /CropBox 6 0 R", ""), {{6, "[0 0 200 300]"}})},
        {"crop-box-numbers", with(inheritingPageObjects("/MediaBox [0 0 300 400] /CropBox [0 0 6 0 R 7 0 R]", ""),
                                  {{6, "200"}, {7, "300"}})},
        {"count", with(onePageObjects(fonts), {{2, "<< /Type /Pages /Kids [3 0 R] /Count 6 0 R >>"}, {6, "1"}})},
        {"length", with(onePageObjects(fonts), {{4, "<< /Length 6 0 R >>\nstream\n" + tricky + "\nendstream"},
                                                {6, std::to_string(tricky.size())}})},
        {"font-dictionary", with(onePageObjects("/Resources << /Font 6 0 R >> /Contents 4 0 R"), {{6, "<< /F1 5 0 R >>"}})},
    });
}

// NUL, TAB, LF, FF, CR and space are white space between any two tokens,
// in references and before a "]" too: the engine reads such a file itself,
// and every page gets its stamps.
TEST(HandMadeFiles, EveryKindOfWhiteSpaceBetweenTokens) {
    std::vector<Case> cases;
    const std::pair<const char*, char> blanks[] = {{"nul", '\0'}, {"tab", '\t'}, {"lf", '\n'},
                                                   {"ff", '\f'},  {"cr", '\r'},  {"space", ' '}};
    for (const auto& [name, blank] : blanks)
        cases.push_back({std::string("blank-") + name, fixtures::blankSeparatedPdf(blank), 2});
    runCases(cases);
}

// A page whose dictionary closes an array with ">>" (its "[" never closes:
// "[4 0 R >>") is not rewritten by splicing the stamps into the damage.  The
// toolkit keeps such an object's text as it stands, so the rewrite is no
// better: the file is refused and keeps its bytes.
// A trailer /Info that names an object the file lacks (past the table, or
// a free row) names nothing: the file is stamped where it is, and the
// update's trailer does not carry the reference on, so poppler no longer
// looks for it.
TEST(HandMadeFiles, ReferencesToObjectsTheFileLacks) {
    std::vector<Case> cases;
    for (const char* info : {"/Info 99 0 R", "/Info 7 0 R"}) {
        PdfBuilder b;
        b.objects = onePageObjects("/Resources << /Font << /F1 5 0 R >> /XObject << /X1 98 0 R >> >> /Contents 4 0 R");
        b.objects[8] = "<< /Producer (hand) >>";
        b.trailerExtra = info;
        Case c{std::string("info_") + (info[6] == '9' ? "past_the_table" : "free_row"), b.build()};
        c.popplerClean = false;   // poppler looks for the object in the input
        cases.push_back(c);
    }
    runCases(cases);
}

TEST(HandMadeFiles, BracketsClosedByTheOtherKindAreRefused) {
    const std::string fonts = "/Resources << /Font << /F1 5 0 R >> >> ";
    const std::pair<const char*, std::string> cases[] = {
        {"contents-never-closed", fonts + "/Contents [4 0 R >>"},
        {"annots-never-closed", fonts + "/Annots [ >> /Contents 4 0 R"},
    };
    for (const auto& [name, keys] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir.file(std::string(name) + ".pdf");
        const std::string pdf = classicFile(onePageObjects(keys));
        writeFile(path, pdf);
        const int h = zentOpenStampWithTool(path.c_str(), kQuillet);
        if (h > 0) {
            ZentAddTextStamp(h, -6, -6, 0, 0, "Stamp", 0xFF0000, 17, 0, 0, 0, 0, 0, 0, "Helvetica", 14, 0, nullptr, 0);
            ZentCloseStamp(h);
        }
        EXPECT_LE(h, 0);
        EXPECT_EQ(pdf, readFile(path));
    }
}

// Entries of a page's /Contents that name no stream (a free or missing
// object, null, an object that holds no stream) are left out of the array
// the engine writes, so that every reader draws the page and its stamps; the
// page's own content stays.  A /Contents that is one such reference leaves
// the page with the stamps alone.
TEST(HandMadeFiles, ContentsEntriesThatNameNoStream) {
    const std::string fonts = "/Resources << /Font << /F1 5 0 R >> >> ";
    auto with = [&](const std::string& contents, const std::map<int, std::string>& more) {
        auto o = onePageObjects(fonts + "/Contents " + contents);
        for (const auto& [n, body] : more) o[n] = body;
        return classicFile(o);
    };
    // Object 9 is a free row; 10 makes the table reach past it.
    const std::map<int, std::string> past9 = {{10, "<< >>"}};
    runCases({
        {"free-object-last", with("[4 0 R 9 0 R]", past9), 1, false, false, false},
        {"free-object-first", with("[9 0 R 4 0 R]", past9), 1, false, false, false},
        {"beyond-the-table", with("[4 0 R 40 0 R]", {}), 1, false, false, false},
        {"null-element", with("[null 4 0 R]", {}), 1, false, false, false},
        {"no-stream-objects", with("[6 0 R 4 0 R 7 0 R]", {{6, "42"}, {7, "<< /Length 0 >>"}}), 1, false, false,
         false},
        {"array-object", with("8 0 R", {{8, "[9 0 R 4 0 R null]"}, {10, "<< >>"}}), 1, false, false, false},
    });
    TempDir dir;
    const std::string path = dir.file("single.pdf");
    writeFile(path, with("9 0 R", past9));
    stampImageAndText(dir, path);
    std::string out;
    EXPECT_TRUE(qpdfCheck(path, &out)) << out;
    EXPECT_EQ(std::string::npos, out.find("WARNING")) << out;
    EXPECT_EQ("", popplerComplaints(path));
    EXPECT_NE(std::string::npos, pageText(path, 1).find("Stamp 1 of 1"));
    const std::string update = readFile(path).substr(with("9 0 R", past9).size());
    EXPECT_EQ(std::string::npos, update.find(" 9 0 R")) << update;

    // An entry whose row leads to bytes that are not its object's is kept
    // as the page had it, and the stamps are still appended.
    std::string misplaced = with("[4 0 R 6 0 R]", {{6, streamObject("BT /F1 12 Tf 20 200 Td (More) Tj ET")}});
    misplaced.replace(misplaced.find("6 0 obj"), 7, "6 0 obx");
    writeFile(path, misplaced);
    const int h = zentOpenStampWithTool(path.c_str(), kQuillet);
    ASSERT_GT(h, 0);
    ZentAddLineStamp(h, -5, -5, -5, -5, 4, 0, 0, 0, 0, 0, 50, 0);
    ZentCloseStamp(h);
    EXPECT_EQ(1, ZentLastCloseAppended());
    EXPECT_NE(std::string::npos, readFile(path).find("4 0 R 6 0 R", misplaced.size()));
}

// Seeded damages to the brackets of a page's dictionary (one replaced by
// another, dropped or added), beside qpdf, poppler and MuPDF: a file the
// engine refuses keeps its bytes; one it stamps opens and stamps again, the
// page object of an update on the file's own bytes draws no complaint from
// qpdf, and the page's own text that a reader showed before a reader shows
// after.
TEST(HandMadeFiles, SeededBracketDamagesToAPage) {
    const std::string page =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Resources << /Font << /F1 5 0 R >> /ProcSet [/PDF "
        "/Text] >> /Contents [4 0 R 6 0 R] /Annots [7 0 R] >>";
    std::vector<std::size_t> brackets;
    for (std::size_t i = 2; i + 2 < page.size(); ++i)
        if (std::strchr("[]<>", page[i]) != nullptr) brackets.push_back(i);
    const char* const pieces[] = {"[", "]", "<", ">", "<<", ">>"};
    std::uint32_t seed = 2024;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 40; ++round) {
        std::string damaged = page;
        const std::size_t at = brackets[next() % brackets.size()];
        switch (next() % 3) {
        case 0: damaged.replace(at, 1, pieces[next() % 4]); break;
        case 1: damaged.erase(at, 1); break;
        default: damaged.insert(at, pieces[next() % 6]); break;
        }
        SCOPED_TRACE(damaged);
        auto objects = onePageObjects("");
        objects[3] = damaged;
        objects[6] = streamObject("BT /F1 12 Tf 20 200 Td (More) Tj ET");
        objects[7] = "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (note) >>";
        const std::string pdf = classicFile(objects);
        TempDir dir;
        const std::string path = dir.file("damaged.pdf");
        writeFile(path, pdf);
        auto shown = [](const std::map<std::string, peers::Reading>& readings) {
            for (const auto& [peer, reading] : readings)
                if (reading.text.find("Own 1") != std::string::npos) return true;
            return false;
        };
        const bool shownBefore = shown(peers::readingsOf(path));
        const int h = zentOpenStampWithTool(path.c_str(), kQuillet);
        if (h <= 0) {
            EXPECT_EQ(pdf, readFile(path));
            continue;
        }
        ZentAddLineStamp(h, -5, -5, -5, -5, 4, 0, 0, 0, 0, 0, 50, 0);
        ZentCloseStamp(h);
        ASSERT_EQ(1, ZentLastCloseAppended());
        const std::string stamped = readFile(path);
        if (stamped.compare(0, pdf.size(), pdf) == 0) {
            std::string out;
            qpdfCheck(path, &out);
            for (std::size_t w = out.find("offset "); w != std::string::npos; w = out.find("offset ", w + 7))
                EXPECT_LT(std::atoll(out.c_str() + w + 7), static_cast<long long>(pdf.size())) << out;
        }
        if (shownBefore) EXPECT_TRUE(shown(peers::readingsOf(path)));
        const int again = zentOpenStampWithTool(path.c_str(), dir.file("no-repair-tool"));
        ASSERT_GT(again, 0);
        ZentAddLineStamp(again, -5, -5, -5, -5, 4, 0, 0, 0, 0, 0, 50, 0);
        ZentCloseStamp(again);
        EXPECT_EQ(1, ZentLastCloseAppended());
    }
}

// Seeded content arrays that mix streams with entries that name none (free,
// missing, null, a number, objects that hold no stream; poppler draws
// nothing of such a page, MuPDF at times nothing either): the stamped page
// passes qpdf's check, poppler reads it without a complaint, and poppler and
// MuPDF both show the text of every stream the array names.
TEST(HandMadeFiles, SeededContentArraysWithEntriesThatNameNoStream) {
    const char* const entries[] = {"4 0 R", "6 0 R", "9 0 R", "40 0 R", "null", "8 0 R", "10 0 R", "7"};
    std::uint32_t seed = 99;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 16; ++round) {
        std::string array = "[";
        for (std::uint32_t n = 1 + next() % 5; n > 0; --n) array += std::string(" ") + entries[next() % 8];
        array += " ]";
        SCOPED_TRACE(array);
        auto objects = onePageObjects("/Resources << /Font << /F1 5 0 R >> >> /Contents " + array);
        objects[6] = streamObject("BT /F1 12 Tf 20 200 Td (More) Tj ET");
        objects[8] = "42";
        objects[10] = "<< /A 1 >>";   // 9 is a free row
        TempDir dir;
        const std::string path = dir.file("contents.pdf");
        writeFile(path, classicFile(objects));
        const int h = zentOpenStampWithTool(path.c_str(), kQuillet);
        ASSERT_GT(h, 0);
        ZentAddLineStamp(h, -5, -5, -5, -5, 4, 0, 0, 0, 0, 0, 50, 0);
        ZentCloseStamp(h);
        ASSERT_EQ(1, ZentLastCloseAppended());
        std::string out;
        EXPECT_TRUE(qpdfCheck(path, &out)) << out;
        EXPECT_EQ(std::string::npos, out.find("WARNING")) << out;
        EXPECT_EQ("", popplerComplaints(path));
        auto readings = peers::readingsOf(path);
        for (const auto& [entry, text] : {std::pair<std::string, std::string>{" 4 0 R", "Own 1"}, {" 6 0 R", "More"}})
            for (const char* peer : {"poppler", "mupdf"})
                EXPECT_EQ(array.find(entry) != std::string::npos,
                          readings[peer].text.find(text) != std::string::npos)
                    << peer << ": " << readings[peer].text;
    }
}
