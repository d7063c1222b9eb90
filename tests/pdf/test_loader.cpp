// The document loader on small files written by the test: cross-reference
// chains, trailers, the document information, the page tree with what pages
// inherit, and hostile files that must neither crash nor hang.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "pdf/zent.h"
#include "pdf/zent_internal.h"
#include "pdf/zent_load.h"
#include "pdf/zent_reader.h"
#include "pdf/zent_stamp.h"
#include "stamp_fixture.h"

using namespace stamptest;

namespace {

// Opens without a repair run (the repair tool does not exist).
struct Opened {
    int handle = 0;
    ZentContext* ctx = nullptr;
    Opened(const TempDir& dir, const std::string& name, const std::string& data) {
        std::string path = dir.file(name);
        writeFile(path, data);
        handle = zentOpenStampWithTool(path.c_str(), dir.file("no-such-tool"));
        if (handle > 0) ctx = zentLookupHandle(handle);
    }
    ~Opened() {
        if (handle > 0) ZentCloseStamp(handle);
    }
};

PdfBuilder onePage() { return simpleDocument({PageSpec{}}); }

std::vector<std::string> pageTexts(ZentContext* ctx) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < ctx->pageTexts.size(); ++i) texts.push_back(ctx->pageTexts.text(ctx, i));
    return texts;
}

} // namespace

TEST(Loader, SizeRuleAndNewestRowsWin) {
    TempDir dir;
    // /Size 5 and /Size 6 over the same six rows both give 5 source objects.
    PdfBuilder six = onePage();
    six.objects[5] = "<< >>";
    for (int size : {5, 6}) {
        std::string pdf = six.build();
        std::size_t at = pdf.find("/Size 6");
        ASSERT_NE(std::string::npos, at);
        pdf.replace(at, 7, "/Size " + std::to_string(size));
        Opened doc(dir, "size.pdf", pdf);
        ASSERT_NE(nullptr, doc.ctx);
        EXPECT_EQ(5, doc.ctx->sourceObjectCount) << size;
    }
    // An update whose trailer says too little still numbers new objects
    // above every object the file has.
    std::string chained = appendUpdate(onePage().build(), {{9, "<< >>"}}, 5);
    Opened doc(dir, "chained.pdf", chained);
    ASSERT_NE(nullptr, doc.ctx);
    EXPECT_EQ(9, doc.ctx->sourceObjectCount);
    EXPECT_EQ(lastStartxref(chained), doc.ctx->prevXrefOffset);
    EXPECT_EQ(static_cast<std::int64_t>(chained.rfind("9 0 obj")), doc.ctx->sourceXref.rows[9].offset);
}

TEST(Loader, EncryptionAnywhereInTheChain) {
    TempDir dir;
    PdfBuilder b = onePage();
    b.trailerExtra = "/Encrypt null";
    Opened plain(dir, "null.pdf", b.build());
    EXPECT_GT(plain.handle, 0);
    b.trailerExtra = "/Encrypt 7 0 R";
    const std::string encrypted = b.build();
    Opened direct(dir, "enc.pdf", encrypted);
    EXPECT_EQ(-2, direct.handle);
    Opened older(dir, "enc-older.pdf", appendUpdate(encrypted, {{1, "<< /Type /Catalog /Pages 2 0 R >>"}}, 5));
    EXPECT_EQ(-2, older.handle);
    // Also when a trailer names a cross-reference stream too, before or
    // after its /Encrypt.
    for (const std::string& keys : {"/XRefStm 9 /Encrypt 7 0 R", "/Encrypt 7 0 R /XRefStm 9"}) {
        b.trailerExtra = keys;
        Opened hybrid(dir, "enc-hybrid.pdf", b.build());
        EXPECT_EQ(-2, hybrid.handle) << keys;
        Opened newer(dir, "enc-hybrid-older.pdf", appendUpdate(b.build(), {{1, "<< /Type /Catalog /Pages 2 0 R >>"}}, 5,
                                                              1, "/XRefStm 9"));
        EXPECT_EQ(-2, newer.handle) << keys;
    }
}

TEST(Loader, DocumentInformation) {
    TempDir dir;
    struct Case {
        std::string title;
        std::optional<std::string> want;
    };
    // The whole string, decoded to UTF-8: escapes, octal codes, hexadecimal,
    // UTF-16BE, PDFDocEncoding, and a reference to the string.
    const Case cases[] = {{"(Annual report)", "Annual report"},
                          {"(A/B)", "A/B"},
                          {"<4142>", "AB"},
                          {"(a\\(b\\) \\101\\nz)", "a(b) A\nz"},
                          {"<FEFF00E9 4E2D>", "\xC3\xA9\xE4\xB8\xAD"},
                          {"(\\200 \\240)", "\xE2\x80\xA2 \xE2\x82\xAC"},
                          {"10 0 R", "Held elsewhere"}};
    for (const Case& c : cases) {
        PdfBuilder b = onePage();
        b.objects[9] = "<< /Title " + c.title + " /Author (Me) >>";
        b.objects[10] = "(Held elsewhere)";
        b.trailerExtra = "/Info 9 0 R";
        Opened doc(dir, "info.pdf", b.build());
        ASSERT_NE(nullptr, doc.ctx);
        EXPECT_EQ(c.want, doc.ctx->docInfo.title) << c.title;
        EXPECT_EQ(std::optional<std::string>("Me"), doc.ctx->docInfo.author);
        EXPECT_FALSE(doc.ctx->docInfo.subject.has_value());
    }
}

// Pages record what they inherit, so that each is rewritten on its own and no
// page is skipped: a box, resources, a rotation, and no /Contents at all.
TEST(Loader, PagesKeepWhatTheyInherit) {
    TempDir dir;
    PdfBuilder b;
    b.objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    b.objects[2] = "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 4 /MediaBox [0 0 612 792] /Resources 8 0 R >>";
    b.objects[3] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>";
    b.objects[4] = streamObject("");
    b.objects[5] = "<< /Type /Pages /Parent 2 0 R /Kids 9 0 R /Count 2 /Rotate 90 /CropBox [10 20 400 500] >>";
    b.objects[6] = "<< /Type /Page /Parent 5 0 R /Resources << /Font << /F3 12 0 R /F1 12 0 R >> >> >>";
    b.objects[7] = "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 100 100] /Rotate 0 /Contents 4 0 R >>";
    b.objects[8] = "<< /XObject << /Im1 11 0 R >> /Font 10 0 R >>";
    b.objects[9] = "[6 0 R 7 0 R]";
    b.objects[10] = "<< /F2 12 0 R >>";
    Opened doc(dir, "inherit.pdf", b.build());
    ASSERT_NE(nullptr, doc.ctx);
    ASSERT_EQ(3, doc.ctx->pageCount);
    EXPECT_EQ((std::vector<int>{3, 6, 7}), doc.ctx->sourcePageIds);
    const std::vector<std::string> t = pageTexts(doc.ctx);
    EXPECT_NE(std::string::npos,
              t[0].find(" /MediaBox [0.00 0.00 612.00 792.00] /CropBox [0.00 0.00 612.00 792.00]  /Resources 8 0 R >>"))
        << t[0];
    EXPECT_NE(std::string::npos, t[1].find(" /MediaBox [0.00 0.00 612.00 792.00] /CropBox [10.00 20.00 400.00 500.00] "))
        << t[1];
    EXPECT_NE(std::string::npos, t[1].find(" /Rotate 90 ")) << t[1];
    EXPECT_NE(std::string::npos, t[1].find(" /Contents [ ] ")) << t[1];
    EXPECT_EQ(std::string::npos, t[2].find("/Rotate 90")) << "its own /Rotate 0 stays";
    EXPECT_NE(std::string::npos, t[2].find(" /CropBox [10.00 20.00 400.00 500.00] ")) << t[2];
    for (const std::string& text : t) EXPECT_EQ("endobj\n", text.substr(text.size() - 7));
    // /F1, /F2 and /F3 are in use; /Im1 raises the image counter to 1.
    EXPECT_EQ(4, doc.ctx->fontNameBase);
    EXPECT_EQ(1, doc.ctx->imageNameBase);
}

TEST(Loader, CountLimitsTheWalk) {
    TempDir dir;
    Opened doc(dir, "count.pdf", simpleDocument(std::vector<PageSpec>(4), "").build());
    ASSERT_NE(nullptr, doc.ctx);
    EXPECT_EQ(4, doc.ctx->pageCount);
    const std::string pad(12, ' ');
    std::string pdf = simpleDocument(std::vector<PageSpec>(4), pad).build();
    pdf.replace(pdf.find("/Count 4"), 8, "/Count 3");
    Opened fewer(dir, "fewer.pdf", pdf);
    ASSERT_NE(nullptr, fewer.ctx);
    EXPECT_EQ(3, fewer.ctx->pageCount);
    // A /Count far above the pages that exist: the pages found are kept.
    pdf.replace(pdf.find("/Count 3 " + pad), 21, "/Count 2000000000    ");
    Opened huge(dir, "huge-count.pdf", pdf);
    ASSERT_NE(nullptr, huge.ctx);
    EXPECT_EQ(4, huge.ctx->pageCount);
}

// A kids array longer than one window, with kids on both sides of the
// window's end: reading on past the end must not be confused by the reads of
// the kids in between.
TEST(Loader, LongKidsArray) {
    TempDir dir;
    PdfBuilder b = simpleDocument({PageSpec{}, PageSpec{}});
    b.objects[2] = "<< /Type /Pages /Kids 9 0 R /Count 2 >>";
    b.objects[9] = "[3 0 R" + std::string(140000, ' ') + "5 0 R]";
    Opened doc(dir, "longkids.pdf", b.build());
    ASSERT_NE(nullptr, doc.ctx);
    EXPECT_EQ((std::vector<int>{3, 5}), doc.ctx->sourcePageIds);
}

// Hostile files end in bounded time: loops are cut, huge numbers refused.
TEST(Loader, HostileFiles) {
    TempDir dir;
    struct Case {
        std::string name;
        std::function<std::string()> make;
        int pages;   // -1: the file is refused
    };
    auto replaced = [](std::string s, const std::string& from, const std::string& to) {
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const std::string base = onePage().build();
    const Case cases[] = {
        {"prev-self", [&] { return replaced(base, "/Size 5", "/Size 5 /Prev " + std::to_string(lastStartxref(base))); }, 1},
        {"prev-cycle",
         [&] {
             // The older trailer's /Prev names the newer section.
             std::string older = replaced(base, "/Size 5", "/Size 5 /Prev 0000000000");
             std::string u = appendUpdate(older, {{1, "<< /Type /Catalog /Pages 2 0 R >>"}}, 5);
             std::string x = std::to_string(lastStartxref(u));
             return replaced(u, "/Prev 0000000000", "/Prev " + std::string(10 - x.size(), '0') + x);
         },
         1},
        {"tree-loop",
         [&] {
             PdfBuilder b = onePage();
             b.objects[2] = "<< /Type /Pages /Kids [2 0 R 3 0 R 2 0 R] /Count 3 >>";
             return b.build();
         },
         1},
        {"tree-cycle",
         [&] {
             PdfBuilder b = onePage();
             b.objects[2] = "<< /Type /Pages /Kids [5 0 R 3 0 R] /Count 3 >>";
             b.objects[5] = "<< /Type /Pages /Kids [2 0 R 5 0 R] /Count 3 >>";
             return b.build();
         },
         1},
        {"deep-tree",
         [&] {
             PdfBuilder b = onePage();
             for (int n = 5; n < 600; ++n)
                 b.objects[n] = "<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R] /Count 1 >>";
             b.objects[600] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
             b.objects[2] = "<< /Type /Pages /Kids [5 0 R 3 0 R] /Count 2 >>";
             return b.build();
         },
         1},
        {"kid-without-offset",
         [&] {
             PdfBuilder b = onePage();
             b.objects[2] = "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>";
             return b.build();
         },
         -1},
        {"huge-object-number", [&] { return replaced(base, "xref\n0 5\n", "xref\n0 5\n"
                                                     "4000000000 1\n0000000009 00000 n \n"); }, -1},
        {"huge-row-count", [&] { return replaced(base, "xref\n0 5\n", "xref\n0 2000000000\n"); }, -1},
        {"huge-size", [&] { return replaced(base, "/Size 5", "/Size 99999999999"); }, -1},
        {"truncated-table",
         [&] {
             std::string s = base;
             std::size_t x = s.find("xref\n");
             return s.substr(0, x) + "xref\n0 400000\n0000000000 65535 f \nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
         },
         -1},
        {"no-startxref", [&] { return replaced(base, "startxref", "startxrXf"); }, -1},
        // Bytes after the end put the last "startxref" far from the file's
        // end: it is still found.
        {"startxref-before-trailing-bytes", [&] { return base + std::string(1100, '%') + "\n"; }, 1},
        {"startxref-before-long-padding", [&] { return base + std::string(300000, '\0'); }, 1},
        {"startxref-across-a-search-block",
         [&] {
             // The keyword's first bytes end one search block and its last
             // bytes begin the next.
             const std::size_t at = base.rfind("startxref");
             return base + std::string(65536 + 1024 - (base.size() - at) + 4, ' ');
         },
         1},
        {"no-startxref-anywhere", [&] { return replaced(base, "startxref", "startxrXf") + std::string(70000, ' '); }, -1},
        // A trailer that also names a cross-reference stream.
        {"xref-stream-named-by-the-trailer", [&] { return replaced(base, "/Size 5", "/Size 5 /XRefStm 9"); }, -1},
        {"xref-stream-named-by-an-older-trailer",
         [&] {
             return appendUpdate(replaced(base, "/Size 5", "/Size 5 /XRefStm 9"),
                                 {{1, "<< /Type /Catalog /Pages 2 0 R >>"}}, 5);
         },
         -1},
        {"xref-stream-offset", [&] { return replaced(base, "startxref\n", "startxref\n1"); }, -1},
    };
    for (const Case& c : cases) {
        Opened doc(dir, c.name + ".pdf", c.make());
        if (c.pages < 0) {
            EXPECT_EQ(-1, doc.handle) << c.name;
        } else {
            ASSERT_NE(nullptr, doc.ctx) << c.name;
            EXPECT_EQ(c.pages, doc.ctx->pageCount) << c.name;
        }
    }
}

// End to end: pages that inherit their resources, box and rotation, and a
// page without /Contents, are all stamped, upright and in order.
TEST(Loader, EveryPageIsStamped) {
    TempDir dir;
    PdfBuilder b;
    b.objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    b.objects[3] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>";
    b.objects[4] = streamObject("");
    b.objects[5] = "<< /Type /Page /Parent 2 0 R /Resources << >> >>";
    b.objects[6] = "<< /Type /Page /Parent 2 0 R /Rotate 0 /Contents [4 0 R] >>";
    b.objects[7] = "<< /ProcSet [/PDF] >>";
    b.objects[2] = "<< /Type /Pages /Kids [3 0 R 5 0 R 6 0 R 8 0 R] /Count 4 /MediaBox [0 0 200 300] "
                   "/Resources 7 0 R /Rotate 90 >>";
    b.objects[8] = "<< /Type /Page /Parent 2 0 R /Contents null >>";
    const std::string source = b.build();
    std::string path = dir.file("every.pdf");
    writeFile(path, source);
    ASSERT_TRUE(stamp(path, {{.anchor = -2, .width = 4}}));
    std::string out;
    EXPECT_TRUE(qpdfCheck(path, &out)) << out;
    EXPECT_EQ(0, readFile(path).compare(0, source.size(), source));
    const int sizes[4][2] = {{300, 200}, {300, 200}, {200, 300}, {300, 200}};
    for (int p = 0; p < 4; ++p) {
        Image img = renderPage(path, p + 1, dir.path);
        ASSERT_EQ(sizes[p][0], img.width) << p;
        Box got = boundingBox(img, isDark);
        ASSERT_FALSE(got.empty()) << "page " << p + 1 << " not stamped";
        // Top centre of the page as displayed: a horizontal line half the
        // displayed width long, near the top.
        EXPECT_NEAR(got.x1 - got.x0 + 1, sizes[p][0] / 2, 2) << p;
        EXPECT_NEAR((got.x0 + got.x1 + 1) / 2, sizes[p][0] / 2, 2) << p;
        EXPECT_LT(got.y1, 12) << p;
    }
}

// Cross-reference sections much longer than the loader's first read of a
// section, in an update and in the file it updates: rows on both sides of
// where a read stops keep their own offsets, the newer rows win, and the
// older trailer after its long table still counts.
TEST(Loader, LongSectionsAcrossAChain) {
    TempDir dir;
    PdfBuilder b = onePage();
    const int size = 6000;
    for (int n = 6; n < size; ++n) b.objects[n] = "<< /N " + std::to_string(n) + " >>";
    b.objects[5] = "<< /Title (Long tables) >>";
    b.trailerExtra = "/Info 5 0 R";
    const std::string base = b.build();
    std::map<int, std::string> changed;
    for (int n = 7; n < size; n += 2) changed[n] = "<< /Changed " + std::to_string(n) + " >>";
    const std::string chained = appendUpdate(base, changed, size);
    ASSERT_GT(base.size() - static_cast<std::size_t>(lastStartxref(base)), 65536u);
    ASSERT_GT(chained.size() - static_cast<std::size_t>(lastStartxref(chained)), 65536u);

    Opened doc(dir, "long.pdf", chained);
    ASSERT_NE(nullptr, doc.ctx);
    EXPECT_EQ(size - 1, doc.ctx->sourceObjectCount);
    EXPECT_EQ(1, doc.ctx->pageCount);
    EXPECT_EQ(std::optional<std::string>("Long tables"), doc.ctx->docInfo.title);
    int wrong = 0;
    for (int n = 1; n < size; ++n) {
        const std::string head = "\n" + std::to_string(n) + " 0 obj\n";
        const std::size_t at = changed.count(n) ? chained.rfind(head) : base.find(head);
        if (doc.ctx->sourceXref.rows[static_cast<std::size_t>(n)].offset != static_cast<std::int64_t>(at + 1))
            ++wrong;
    }
    EXPECT_EQ(0, wrong);
}

// Page objects before, after and across the boundaries of the blocks in
// which the source is read: every page text holds the object's own bytes,
// and every page is stamped.
TEST(Loader, PageTextsAcrossReadBlocks) {
    TempDir dir;
    std::vector<PageSpec> pages(80);
    for (PageSpec& p : pages) p.content = std::string(2000, ' ') + "0 0 m 10 10 l S";
    // Pad the first content so that the page object of page 26 (object 53)
    // starts just before the end of the first 64 KiB.
    const auto pageAt = [](const std::string& pdf) { return pdf.find("\n53 0 obj\n") + 1; };
    // (Its /Length has five digits before and after the padding.)
    pages[0].content = std::string(10000, ' ') + pages[0].content;
    const std::size_t before = pageAt(simpleDocument(pages).build());
    ASSERT_LT(before, 65536u - 40);
    pages[0].content += std::string(65536 - 40 - before, ' ');
    const std::string source = simpleDocument(pages).build();
    ASSERT_EQ(65536u - 40, pageAt(source));

    {
        Opened doc(dir, "blocks.pdf", source);
        ASSERT_NE(nullptr, doc.ctx);
        ASSERT_EQ(80u, doc.ctx->pageTexts.size());
        for (int i = 0; i < 80; ++i) {
            const std::string head = "\n" + std::to_string(3 + 2 * i) + " 0 obj\n";
            const std::size_t at = source.find(head) + 1;
            const std::size_t end = source.find("endobj", at) + 6;
            EXPECT_EQ(source.substr(at, end - at) + "\n", doc.ctx->pageTexts.text(doc.ctx, static_cast<std::size_t>(i))) << i;
        }
    }
    const std::string path = dir.file("blocks-stamped.pdf");
    writeFile(path, source);
    ASSERT_TRUE(stamp(path, {{.anchor = -9, .width = 4}}));
    std::string out;
    EXPECT_TRUE(qpdfCheck(path, &out)) << out;
    for (int p : {1, 26, 80}) EXPECT_FALSE(boundingBox(renderPage(path, p, dir.path), isDark).empty()) << p;
}

// Documents with nothing to stamp, or whose pages cannot all be found, are
// refused: the open gives -1 and the file keeps its bytes.
TEST(Loader, DocumentsWithoutPagesAreRefused) {
    TempDir dir;
    struct Case {
        const char* name;
        std::function<void(PdfBuilder&)> change;
    };
    const Case cases[] = {
        {"catalog-integer", [](PdfBuilder& b) { b.objects[1] = "42"; }},
        {"catalog-array", [](PdfBuilder& b) { b.objects[1] = "[/Pages 2 0 R]"; }},
        {"catalog-unclosed", [](PdfBuilder& b) { b.objects[1] = "<< /Type /Catalog /Pages 2 0 R"; }},
        {"no-pages-key", [](PdfBuilder& b) { b.objects[1] = "<< /Type /Catalog >>"; }},
        {"count-zero", [](PdfBuilder& b) { b.objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 0 >>"; }},
        {"no-count", [](PdfBuilder& b) { b.objects[2] = "<< /Type /Pages /Kids [3 0 R] >>"; }},
        {"empty-kids", [](PdfBuilder& b) { b.objects[2] = "<< /Type /Pages /Kids [] /Count 1 >>"; }},
        // A page whose dictionary does not close, and an intermediate node
        // without kids, before the last page: skipping either would move
        // the last page up one place.
        {"page-unclosed",
         [](PdfBuilder& b) { b.objects[3] = "<< /Type /Page /Parent 2 0 R /Resources << >> /Contents 4 0 R"; }},
        {"pages-node-without-kids",
         [](PdfBuilder& b) { b.objects[3] = "<< /Type /Pages /Parent 2 0 R /Count 1 >>"; }},
    };
    for (const Case& c : cases) {
        PdfBuilder b = simpleDocument({PageSpec{}, PageSpec{}});
        c.change(b);
        const std::string source = b.build();
        const std::string path = dir.file(std::string(c.name) + ".pdf");
        writeFile(path, source);
        const int handle = zentOpenStampWithTool(path.c_str(), dir.file("no-such-tool"));
        EXPECT_EQ(-1, handle) << c.name;
        if (handle > 0) ZentCloseStamp(handle);
        EXPECT_EQ(source, readFile(path)) << c.name << ": the file was changed";
    }
}

// Objects are read whole whatever their length and whatever bytes their
// strings hold: every page keeps its place and every rewritten object is
// complete.
TEST(Loader, LongObjectsAndStringsWithAnyBytes) {
    TempDir dir;
    const std::string longText(140000, 'x');
    const std::string nul("(a\0b) ", 6);
    const std::string keywords = "(endobj >> << ] %%EOF stream) ";
    struct Case {
        const char* name;
        std::function<void(PdfBuilder&)> change;
    };
    const auto page = [](int n, const std::string& extra, const std::string& resources = "<< >>") {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /PieceInfo " + extra + " /Resources " +
               resources + " /Contents " + std::to_string(n + 1) + " 0 R >>";
    };
    const Case cases[] = {
        {"long-page", [&](PdfBuilder& b) { b.objects[5] = page(5, "(" + longText + ")"); }},
        {"nul-in-page", [&](PdfBuilder& b) { b.objects[5] = page(5, nul); }},
        {"keywords-in-page", [&](PdfBuilder& b) { b.objects[5] = page(5, keywords); }},
        {"long-resources",
         [&](PdfBuilder& b) {
             b.objects[5] = page(5, "null", "20 0 R");
             b.objects[20] = "<< /ProcSet [/PDF] /Properties << /P0 << /Pad (" + longText + ") >> >> >>";
         }},
        {"nul-in-resources",
         [&](PdfBuilder& b) {
             b.objects[5] = page(5, "null", "20 0 R");
             b.objects[20] = "<< /Properties << /P0 << /Name " + nul + " >> >> /ProcSet [/PDF] >>";
         }},
        {"long-kids",
         [&](PdfBuilder& b) {
             // An intermediate node whose kids array runs past 128 KiB.
             b.objects[2] = "<< /Type /Pages /Kids [20 0 R] /Count 3 >>";
             b.objects[20] = "<< /Type /Pages /Parent 2 0 R /Count 3 /Kids [3 0 R 5 0 R" +
                             std::string(140000, ' ') + "7 0 R] >>";
             for (int n : {3, 5, 7}) b.objects[n].replace(b.objects[n].find("/Parent 2"), 9, "/Parent 20");
         }},
    };
    for (const Case& c : cases) {
        PdfBuilder b = simpleDocument({PageSpec{}, PageSpec{}, PageSpec{}});
        c.change(b);
        const std::string source = b.build();
        const std::string path = dir.file(std::string(c.name) + ".pdf");
        writeFile(path, source);
        std::string out;
        ASSERT_TRUE(qpdfCheck(path, &out)) << c.name << "\n" << out;
        {
            Opened doc(dir, std::string(c.name) + "-open.pdf", source);
            ASSERT_NE(nullptr, doc.ctx) << c.name;
            EXPECT_EQ((std::vector<int>{3, 5, 7}), doc.ctx->sourcePageIds) << c.name;
        }
        ASSERT_TRUE(stamp(path, {{.anchor = -2, .width = 4}})) << c.name;
        EXPECT_TRUE(qpdfCheck(path, &out)) << c.name << "\n" << out;
        EXPECT_EQ(std::string::npos, out.find("WARNING")) << c.name << "\n" << out;
        for (int p = 1; p <= 3; ++p)
            EXPECT_FALSE(boundingBox(renderPage(path, p, dir.path), isDark).empty()) << c.name << " page " << p;
        // The rewritten objects hold what the source objects held.
        const std::string stamped = readFile(path);
        for (int n : {5, 20}) {
            if (!b.objects.count(n)) continue;
            std::string shown;
            run({"qpdf", "--show-object=" + std::to_string(n), path}, &shown);
            if (b.objects[n].find(longText) != std::string::npos) {
                EXPECT_NE(std::string::npos, shown.find(longText)) << c.name << " object " << n;
            }
        }
        EXPECT_EQ(0, stamped.compare(0, source.size(), source)) << c.name;
    }
}

// The information dictionary is read no further than its own end, however
// much follows it in the file.
TEST(Loader, InformationReadWithinItsObject) {
    TempDir dir;
    PdfBuilder b = onePage();
    b.objects[5] = "<< /Title (Short) >>";
    b.objects[6] = streamObject(std::string(4 << 20, ' '));
    b.trailerExtra = "/Info 5 0 R";
    const std::string path = dir.file("info.pdf");
    writeFile(path, b.build());

    static std::size_t bytesRead = 0;
    bytesRead = 0;
    ZentContext* ctx = zentCreateContext();
    ctx->mode = ZENT_MODE_STAMP;
    zentInitDocument(ctx);
    ctx->sourceFile = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, ctx->sourceFile);
    ctx->readProc = [](ZentContext* c, void* buffer, std::size_t count) {
        const std::size_t n = zentFileRead(c, buffer, count);
        bytesRead += n;
        return n;
    };
    ctx->seekProc = zentFileSeek;
    ctx->tellProc = zentFileTell;
    zentFileSeek(ctx, 0, 2);
    ctx->sourceLength = zentFileTell(ctx);
    EXPECT_EQ(1, zentLoad_header(ctx));
    EXPECT_EQ(std::optional<std::string>("Short"), ctx->docInfo.title);
    EXPECT_LT(bytesRead, std::size_t{1} << 20);
    zentCloseSourceFile(ctx);
    zentDeleteContext(ctx);
}

// A trailer whose ">>" is missing: its keys end at its "startxref", so the
// chain goes on to the older section it names.
TEST(Loader, TrailerWithoutItsEnd) {
    TempDir dir;
    const std::string base = onePage().build();
    std::string middle = appendUpdate(base, {{4, streamObject("0 0 m 9 9 l S")}}, 5);
    const std::size_t trailer = middle.rfind("trailer");
    middle.erase(middle.find(">>", trailer), 2);
    const std::string newest =
        appendUpdate(middle, {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Resources << >> "
                                  "/Contents 4 0 R >>"}}, 5);
    Opened doc(dir, "trailer.pdf", newest);
    ASSERT_NE(nullptr, doc.ctx);
    EXPECT_EQ(1, doc.ctx->pageCount);
    EXPECT_EQ(static_cast<std::int64_t>(base.find("\n1 0 obj\n") + 1), doc.ctx->sourceXref.rows[1].offset);
    EXPECT_EQ(static_cast<std::int64_t>(middle.rfind("\n4 0 obj\n") + 1), doc.ctx->sourceXref.rows[4].offset);
}
