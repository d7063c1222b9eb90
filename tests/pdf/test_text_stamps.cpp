// End-to-end text stamps: files written by the test are stamped through the
// public entry points and read back with poppler (pdftotext, pdffonts,
// pdftoppm) and qpdf.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "pdf/zent.h"
#include "pdf/zent_internal.h"
#include "pdf/zent_text.h"
#include "stamp_fixture.h"

using namespace stamptest;

namespace {

struct TextStamp {
    std::string text;
    int anchor = -1;
    std::string font = "Helvetica";
    int size = 16;
    int alignment = 16;
    int rotate = 0;
    int outline = 0;
    int colour = 0;
    int shiftX = 0, shiftY = 0;
    int action = 0;
    std::string link;
    int linkNumber = 0;
};

bool stampText(const std::string& path, const std::vector<TextStamp>& stamps, const std::string& sourceName = "") {
    int h = ZentOpenStamp(path.c_str());
    if (h <= 0) return false;
    ZentSetOption(h, 201, 0, 0, sourceName.empty() ? path.c_str() : sourceName.c_str(), nullptr);
    for (const TextStamp& s : stamps)
        EXPECT_EQ(1, ZentAddTextStamp(h, s.anchor, s.anchor, 0, 0, s.text.c_str(), s.colour, s.alignment, s.shiftX,
                                      s.shiftY, s.rotate, 0, s.outline, 0, s.font.c_str(), s.size, s.action,
                                      s.link.empty() ? nullptr : s.link.c_str(), s.linkNumber));
    ZentCloseStamp(h);
    return true;
}

std::string pageText(const std::string& path, int page) {
    std::string out;
    const std::string p = std::to_string(page);
    EXPECT_EQ(0, run({"pdftotext", "-f", p, "-l", p, "-layout", path, "-"}, &out));
    return out;
}

struct Word {
    std::string text;
    double xMin, yMin, xMax, yMax;
};

// Words of one page with their boxes (y downward from the top).
std::vector<Word> pageWords(const std::string& path, int page) {
    std::string out;
    const std::string p = std::to_string(page);
    EXPECT_EQ(0, run({"pdftotext", "-f", p, "-l", p, "-bbox", path, "-"}, &out));
    std::vector<Word> words;
    auto attribute = [](const std::string& tag, const char* name) {
        const std::size_t at = tag.find(std::string(name) + "=\"");
        return at == std::string::npos ? 0.0 : std::atof(tag.c_str() + at + std::strlen(name) + 2);
    };
    for (std::size_t at = out.find("<word "); at != std::string::npos; at = out.find("<word ", at + 1)) {
        const std::size_t close = out.find('>', at), end = out.find("</word>", at);
        if (close == std::string::npos || end == std::string::npos) break;
        const std::string tag = out.substr(at, close - at);
        words.push_back({out.substr(close + 1, end - close - 1), attribute(tag, "xMin"), attribute(tag, "yMin"),
                         attribute(tag, "xMax"), attribute(tag, "yMax")});
    }
    return words;
}

const Word* findWord(const std::vector<Word>& words, const std::string& text) {
    for (const Word& w : words)
        if (w.text == text) return &w;
    return nullptr;
}

std::string fontsOf(const std::string& path) {
    std::string out;
    EXPECT_EQ(0, run({"pdffonts", path}, &out));
    return out;
}

void expectChecked(const std::string& path) {
    std::string out;
    EXPECT_TRUE(qpdfCheck(path, &out)) << out;
    EXPECT_EQ(std::string::npos, out.find("WARNING")) << out;
}

std::string document(int pages, const std::string& box = "/MediaBox [0 0 612 792]") {
    std::vector<PageSpec> specs(static_cast<std::size_t>(pages));
    for (auto& s : specs) s.box = box;
    return simpleDocument(specs).build();
}

}  // namespace

// Page numbers and counts on every page, in a standard font.
TEST(TextStamps, StandardFontOnEveryPage) {
    TempDir dir;
    const std::string path = dir.file("doc.pdf");
    writeFile(path, document(3));
    TextStamp times;
    times.text = "Times \\P3+10";
    times.anchor = -5;
    times.font = "Times-Bold";
    TextStamp page;
    page.text = "Page \\p of \\c";
    ASSERT_TRUE(stampText(path, {page, times}));
    expectChecked(path);
    for (int p = 1; p <= 3; ++p) {
        const std::string t = pageText(path, p);
        EXPECT_NE(std::string::npos, t.find("Page " + std::to_string(p) + " of 3")) << t;
        EXPECT_NE(std::string::npos, t.find("Times 0" + std::to_string(p + 10))) << t;
    }
    const std::string fonts = fontsOf(path);
    EXPECT_NE(std::string::npos, fonts.find("Helvetica                            Type 1            WinAnsi          no"))
        << fonts;
    EXPECT_NE(std::string::npos, fonts.find("Times-Bold")) << fonts;
    // The first baseline of 'Page 1 of 3' at preset -1: x 1, 16 points high.
    const auto words = pageWords(path, 1);
    const Word* w = findWord(words, "Page");
    ASSERT_NE(nullptr, w);
    EXPECT_NEAR(1, w->xMin, 0.5);
    EXPECT_NEAR(1 + 16 - 2, w->yMax - 0, 4);
}

// Line feeds, word wrap, alignment and long words: each line's text and
// position.
TEST(TextStamps, LinesWrapAndAlignment) {
    TempDir dir;
    const std::string path = dir.file("doc.pdf");
    writeFile(path, document(4, "/MediaBox [0 0 300 400]"));
    const std::string longWord(60, 'W');  // far wider than the page
    ZentSetOption(0, 270, 0, 0, nullptr, nullptr);
    int h = ZentOpenStamp(path.c_str());
    ASSERT_GT(h, 0);
    ZentSetOption(h, 131, 1, 1, nullptr, nullptr);
    ASSERT_EQ(1, ZentAddTextStamp(h, -1, -1, 0, 0, "A\\nBBBB", 0, 17, 0, 0, 0, 0, 0, 0, "Helvetica", 20, 0, nullptr, 0));
    ZentSetOption(h, 131, 2, 1, nullptr, nullptr);
    ASSERT_EQ(1, ZentAddTextStamp(h, -1, -1, 0, 0, "A\\nBBBB", 0, 18, 0, 0, 0, 0, 0, 0, "Helvetica", 20, 0, nullptr, 0));
    ZentSetOption(h, 131, 3, 1, nullptr, nullptr);
    ASSERT_EQ(1, ZentAddTextStamp(h, -1, -1, 0, 0, ("one " + longWord + " two").c_str(), 0, 16, 0, 0, 0, 0, 0, 0,
                                  "Courier", 10, 0, nullptr, 0));
    ZentSetOption(h, 131, 4, 1, nullptr, nullptr);
    ASSERT_EQ(1, ZentAddTextStamp(h, -1, -1, 0, 0, "alpha beta gamma delta epsilon zeta eta theta iota kappa", 0, 16, 0,
                                  0, 0, 0, 0, 0, "Times-Roman", 30, 0, nullptr, 0));
    ZentCloseStamp(h);
    expectChecked(path);

    // Centred and right-aligned: the short line moves right by about half
    // and all of the difference, in whole blanks.
    for (int page : {1, 2}) {
        const auto words = pageWords(path, page);
        const Word* a = findWord(words, "A");
        const Word* b = findWord(words, "BBBB");
        ASSERT_TRUE(a && b) << page;
        const double bw = 4 * 667 * 0.02, aw = 667 * 0.02, blank = 278 * 0.02;
        const double target = page == 1 ? static_cast<int>((static_cast<int>(bw) - static_cast<int>(aw)) * 0.5)
                                        : static_cast<int>(bw) - static_cast<int>(aw);
        EXPECT_LT(a->xMin - b->xMin, target + 0.5) << page;
        EXPECT_GT(a->xMin - b->xMin, target - blank - 0.5) << page;
        EXPECT_LT(a->yMax, b->yMin + 1) << page;
    }
    // A word wider than the page goes on over lines of its own: nothing of
    // it is lost, and the next word follows.
    {
        const std::string t = pageText(path, 3);
        std::string letters;
        for (char c : t)
            if (c == 'W') letters += c;
        EXPECT_EQ(longWord, letters) << t;
        EXPECT_NE(std::string::npos, t.find("one")) << t;
        EXPECT_NE(std::string::npos, t.find("two")) << t;
        const auto words = pageWords(path, 3);
        for (const Word& w : words) EXPECT_LE(w.xMax, 300.5) << w.text;
    }
    // Word wrap: every word kept, every line inside the page, breaks at blanks.
    {
        const auto words = pageWords(path, 4);
        ASSERT_EQ(10u, words.size());
        double lastY = -1;
        int lines = 0;
        for (const Word& w : words) {
            EXPECT_LE(w.xMax, 300.5) << w.text;
            if (w.yMin > lastY + 1) ++lines, lastY = w.yMin;
        }
        EXPECT_GE(lines, 3);
    }
}

// A line is kept whole while it is narrower than the page by two points or
// more: a run of Courier capitals (6 points each at size 10) on a page 300
// points wide stays one line up to 49 letters and breaks from 50 on, with
// word wrap or without, every letter kept.
TEST(TextStamps, LineThatJustFitsStaysWhole) {
    TempDir dir;
    const std::string path = dir.file("doc.pdf");
    writeFile(path, document(8, "/MediaBox [0 0 300 400]"));
    const int counts[] = {48, 49, 50, 51};
    int h = ZentOpenStamp(path.c_str());
    ASSERT_GT(h, 0);
    for (int i = 0; i < 8; ++i) {
        ZentSetOption(h, 131, i + 1, 1, nullptr, nullptr);
        const std::string run(static_cast<std::size_t>(counts[i % 4]), 'W');
        ASSERT_EQ(1, ZentAddTextStamp(h, -1, -1, 0, 0, run.c_str(), 0, i < 4 ? 16 : 0, 0, 0, 0, 0, 0, 0, "Courier",
                                      10, 0, nullptr, 0));
    }
    ZentCloseStamp(h);
    expectChecked(path);
    for (int i = 0; i < 8; ++i) {
        const auto words = pageWords(path, i + 1);
        std::size_t letters = 0;
        for (const Word& w : words) letters += w.text.size();
        EXPECT_EQ(static_cast<std::size_t>(counts[i % 4]), letters) << "page " << i + 1;
        EXPECT_EQ(counts[i % 4] < 50 ? 1u : 2u, words.size()) << "page " << i + 1;
    }
}

// Rotation and outline: the block turns about its centre, and outlined
// glyphs are hollow.
TEST(TextStamps, RotatedAndOutlined) {
    TempDir dir;
    const std::string path = dir.file("doc.pdf");
    writeFile(path, document(2, "/MediaBox [0 0 400 400]"));
    int h = ZentOpenStamp(path.c_str());
    ASSERT_GT(h, 0);
    ZentSetOption(h, 131, 1, 1, nullptr, nullptr);
    ASSERT_EQ(1, ZentAddTextStamp(h, -9, -9, 0, 0, "IIIIIIIIII", 0, 17, 0, 0, 90, 0, 0, 0, "Helvetica-Bold", 40, 0,
                                  nullptr, 0));
    ZentSetOption(h, 131, 2, 1, nullptr, nullptr);
    ASSERT_EQ(1, ZentAddTextStamp(h, -9, -9, 0, 0, "\xA6\xA6\xA6", 0, 17, 0, 0, 0, 0, 1, 0, "Helvetica-Bold", 120, 0,
                                  nullptr, 0));
    ZentCloseStamp(h);
    expectChecked(path);
    // Page 1: a vertical block centred on the page.
    Image img = renderPage(path, 1, dir.path);
    Box b = boundingBox(img, isDark);
    ASSERT_FALSE(b.empty());
    EXPECT_GT(b.y1 - b.y0, 2 * (b.x1 - b.x0));
    EXPECT_NEAR(200, (b.x0 + b.x1) / 2.0, 8);
    EXPECT_NEAR(200, (b.y0 + b.y1) / 2.0, 8);
    // Page 2: the middle of a filled bar would be dark; outlined it is not.
    Image img2 = renderPage(path, 2, dir.path);
    Box b2 = boundingBox(img2, isDark);
    ASSERT_FALSE(b2.empty());
    int darkInside = 0, total = 0;
    for (int y = b2.y0 + 10; y < b2.y1 - 10; ++y)
        for (int x = b2.x0 + 4; x < b2.x1 - 4; ++x) {
            ++total;
            if (isDark(img2.at(x, y))) ++darkInside;
        }
    EXPECT_LT(darkInside, total / 2);
}

// A GBK face name: a Type0 font over GBK-EUC-H whose Chinese runs and
// Times-Roman ASCII runs poppler reads back; a GBK character whose second
// byte is below 0x80 stays whole.
TEST(TextStamps, ChineseFontAndMixedText) {
    TempDir dir;
    const std::string path = dir.file("doc.pdf");
    writeFile(path, document(1));
    int h = ZentOpenStamp(path.c_str());
    ASSERT_GT(h, 0);
    // "宋体" as the face; text "ABC 中文 x丂y" (丂 is 81 40 in GBK).
    const char face[] = "\xCB\xCE\xCC\xE5";
    const char text[] = "ABC \xD6\xD0\xCE\xC4 x\x81\x40y";
    ASSERT_EQ(1, ZentAddTextStamp(h, -1, -1, 0, 0, text, 0, 16, 0, 0, 0, 0, 0, 0, face, 20, 0, nullptr, 0));
    ASSERT_EQ(1, ZentAddTextStamp(h, -5, -5, 0, 0, "\xD6\xD0", 0, 16, 0, 0, 0, 0, 0, 0, face, 20, 0, nullptr, 0));
    ZentCloseStamp(h);
    expectChecked(path);
    const std::string fonts = fontsOf(path);
    EXPECT_NE(std::string::npos, fonts.find("CID Type 0        GBK-EUC-H        no")) << fonts;
    EXPECT_NE(std::string::npos, fonts.find("Times-Roman")) << fonts;
    std::string out;
    ASSERT_EQ(0, run({"pdftotext", path, "-"}, &out));
    EXPECT_NE(std::string::npos, out.find("ABC \xE4\xB8\xAD\xE6\x96\x87 x\xE4\xB8\x82y")) << out;
    // One font record for the face, however many stamps use it.
    std::size_t n = 0;
    for (std::size_t at = fonts.find("GBK-EUC-H"); at != std::string::npos; at = fonts.find("GBK-EUC-H", at + 1)) ++n;
    EXPECT_EQ(1u, n) << fonts;
}

// The file name and path codes give the name the desktop program passes in
// UTF-8 in the code page of the stamp's font: Windows-1252 for a Latin font
// ("?" for what it cannot show), GBK for a Chinese face.
TEST(TextStamps, FileNamesInTheFontsCodePage) {
    TempDir dir;
    struct Case {
        std::string sourceName, font, shown;
    };
    const Case cases[] = {
        {"/data/r\xC3\xA9sum\xC3\xA9.pdf", "Helvetica", "[r\xC3\xA9sum\xC3\xA9.pdf] [/data/r\xC3\xA9sum\xC3\xA9.pdf]"},
        {"/data/\xD1\x84.pdf", "Times-Roman", "[?.pdf] [/data/?.pdf]"},
        {"/d/\xE4\xB8\xAD\xE6\x96\x87.pdf", "\xCB\xCE\xCC\xE5", "[\xE4\xB8\xAD\xE6\x96\x87.pdf]"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("names.pdf");
        writeFile(path, document(1));
        TextStamp s;
        s.text = "[\\f] [\\F]";
        s.font = c.font;
        ASSERT_TRUE(stampText(path, {s}, c.sourceName));
        expectChecked(path);
        std::string out;
        ASSERT_EQ(0, run({"pdftotext", path, "-"}, &out));
        EXPECT_NE(std::string::npos, out.find(c.shown)) << c.sourceName << ": " << out;
    }
}

// Sizes and pages far beyond any real one are drawn within the engine's
// integers: a font of the largest size, a page box of -1e38 to 1e38, an
// offset of the largest value, upright and turned, with a link.
TEST(TextStamps, HugeSizesAndPageBoxes) {
    TempDir dir;
    struct Case {
        std::string box;
        int size, shiftX, rotate;
    };
    const std::string e38 = "1" + std::string(38, '0') + ".0";  // 1e38, as PDF writes real numbers
    const std::string huge = "/MediaBox [-" + e38 + " -" + e38 + " " + e38 + " " + e38 + "]";
    const Case cases[] = {
        {"/MediaBox [0 0 612 792]", 2147483647, 0, 0},
        {"/MediaBox [0 0 612 792]", 2147483647, 0, 30},
        {huge, 16, 0, 0},
        {huge, 16, 0, 90},
        {"/MediaBox [0 0 612 792]", 16, 2147483647, 0},
        {"/MediaBox [0 0 612 792]", 16, -2147483647, 45},
    };
    for (const Case& c : cases) {
        const std::string what = c.box + " size " + std::to_string(c.size) + " shift " +
                                 std::to_string(c.shiftX) + " turned " + std::to_string(c.rotate);
        const std::string path = dir.file("huge.pdf");
        writeFile(path, document(1, c.box));
        int h = ZentOpenStamp(path.c_str());
        ASSERT_GT(h, 0) << what;
        for (int anchor : {-1, -5, -9})
            EXPECT_EQ(1, ZentAddTextStamp(h, anchor, anchor, 0, 0, "Huge \\p\\nsecond line", 0, 17, c.shiftX, 0,
                                          c.rotate, 0, 0, 0, "Helvetica", c.size, 1, "http://example.com/", 0))
                << what;
        ZentCloseStamp(h);
        EXPECT_EQ(1, ZentLastCloseAppended()) << what;
        expectChecked(path);
    }
}
