// Dynamic text codes and Bates numbers: the expansion on a document context,
// and Bates numbers running on across the files of one run.
#include <gtest/gtest.h>

#include "engine_doc_fixture.h"
#include "pdf/zent_internal.h"
#include "pdf/zent_text.h"
#include "stamp_fixture.h"

using enginetest::CapturedDoc;

namespace {

// Expands text codes against a context whose page, page count, document information and source
// name are set by hand, then stamps two real files to check the codes end to end. Two globals feed
// the expansion: zentClock, which this guard swaps for a fixed time until it leaves scope, and
// zentBatesCounter, which runs on from one expansion to the next. The Bates tests therefore put
// the counter back to 0 when they finish.
struct ClockAt {
    // The initializer runs before the constructor's body, so it copies the clock before the body
    // replaces it.
    std::function<std::time_t()> saved = zentClock;
    explicit ClockAt(std::time_t t) { zentClock = [t] { return t; }; }
    ~ClockAt() { zentClock = saved; }
};

}  // namespace

TEST(DynamicText, Codes) {
    CapturedDoc doc;
    ZentContext* ctx = doc.ctx;
    // The time and date codes are compared as local time, so the zone is fixed first; tzset makes
    // the C library take up the new value.
    setenv("TZ", "UTC", 1);
    tzset();
    ClockAt clock(1700000000);  // 2023-11-14 22:13:20 UTC
    // A signed number after \P is added to the page, and digits before the sign give a width that
    // counts the minus: \P3-5 on page 2 is -3, written "-03". Digits alone are an offset, so \P5
    // on page 2 is 7. A huge offset stops at 2147483647 and the sum is still exact, which gives
    // 2147483648 on page 1. Codes whose document text is empty stay as written.
    struct Case {
        const char* text;
        int page, count;
        const char* want;
    } cases[] = {
        {"Page \\p of \\c", 2, 10, "Page 2 of 10"},
        {"\\P+10", 3, 10, "13"},
        {"\\P-1", 1, 10, "0"},
        {"\\P4+0", 7, 10, "0007"},
        {"\\P3-5", 2, 10, "-03"},
        {"\\P5", 2, 10, "7"},
        {"\\Px", 2, 10, "2x"},
        {"\\P+99999999999999999999", 1, 10, "2147483648"},
        {"\\t \\d \\D", 1, 1, "22:13:20 2023-11-14 14-11-2023"},
        {"\\q and \\", 1, 1, "\\q and \\"},
        {"50\\\\", 1, 1, "50\\"},
        {"one\\ntwo", 1, 1, "one\ntwo"},
        {"\\T|\\A|\\S", 1, 1, "\\T|\\A|\\S"},
        {"\\f|\\F", 1, 1, "\\f|\\F"},
    };
    for (const Case& c : cases) {
        ctx->currentPage = c.page;
        ctx->pageCount = c.count;
        std::string out;
        zentExpandDynamicText(ctx, c.text, out);
        EXPECT_EQ(c.want, out) << c.text;
    }
    // Document texts (kept in UTF-8) in the font's code page; what the code
    // page cannot hold becomes "?".
    ctx->docInfo.title = "Caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD";
    ctx->docInfo.author = "A/B";
    ctx->docInfo.subject = std::string(100000, 's');
    ctx->sourceName = "C:\\docs\\report.pdf";
    // One string serves all the calls below without being cleared, so the expander has to replace
    // its content, not append to it.
    std::string out;
    zentExpandDynamicText(ctx, "\\T|\\A|\\f|\\F", out);
    EXPECT_EQ("Caf\xE9 \x80 ?|A/B|report.pdf|C:\\docs\\report.pdf", out);
    // With the last argument true the same title comes out in GBK: the accented letter and the
    // Chinese character take two bytes each, and nothing turns into "?".
    zentExpandDynamicText(ctx, "\\T", out, true);
    EXPECT_EQ("Caf\xA8\xA6 \x80 \xD6\xD0", out);
    zentExpandDynamicText(ctx, "\\S\\S", out);
    EXPECT_EQ(200000u, out.size());
    ctx->sourceName = "/home/me/a b.pdf";
    zentExpandDynamicText(ctx, "\\f", out);
    EXPECT_EQ("a b.pdf", out);
}

TEST(DynamicText, BatesNumbers) {
    CapturedDoc doc;
    ZentContext* ctx = doc.ctx;
    // The counter is added to the digits that end the template, and a number is padded to their
    // width but may outgrow it: 9 at counter 5 gives 14. A template without digits counts from
    // 000001. The hex form <4131> is the text "A1". An empty or missing template prints no number
    // and leaves the counter alone.
    struct Case {
        std::int64_t counter;
        const char* text;
        const char* want;
        std::int64_t after;
    } cases[] = {
        {0, "\\B(ABC000001)", "ABC000001", 1},
        {1, "\\B(ABC000001)", "ABC000002", 2},
        {99, "\\B(ABC000001)", "ABC000100", 100},
        {0, "\\B(DOC)", "DOC000001", 1},
        {5, "\\B(9)", "14", 6},
        {0, "\\B<4131>", "A1", 1},
        {2, "\\B<4131>", "A3", 3},
        {7, "\\Bx", "x", 7},
        {7, "\\B", "", 7},
        {3, "\\B()", "", 3},
        {0, "[\\B(X1)][\\B(X1)]", "[X1][X2]", 2},
        // Long digit runs and counters near 2^31 add exactly.
        {1, "\\B(N99999999999999999999)", "N100000000000000000000", 2},
        {2147483647, "\\B(B0000000001)", "B2147483648", 2147483648LL},
        {2147483647, "\\B(7)", "2147483654", 2147483648LL},
        {-5, "\\B(3)", "-2", -4},
        {-5, "\\B(0003)", "-002", -4},
    };
    for (const Case& c : cases) {
        zentBatesCounter = c.counter;
        std::string out;
        zentExpandDynamicText(ctx, c.text, out);
        EXPECT_EQ(c.want, out) << c.text << " at " << c.counter;
        EXPECT_EQ(c.after, zentBatesCounter) << c.text;
    }
    // A template longer than the decoder's buffer is cut, not overrun.
    zentBatesCounter = 0;
    std::string out;
    zentExpandDynamicText(ctx, "\\B(" + std::string(5000, 'x') + ")", out);
    // 2048 characters of the template survive, and the default six digits are added after the cut.
    EXPECT_EQ(std::string(2048, 'x') + "000001", out);
    zentBatesCounter = 0;
}

// One run over two files: the numbers go on from the first file's last
// page, and each page's text shows its own.
TEST(DynamicText, BatesAcrossFilesOfOneRun) {
    using namespace stamptest;
    TempDir dir;
    std::vector<PageSpec> pages(3);
    PdfBuilder b = simpleDocument(pages);
    // The title has escaped parentheses and the author is UTF-16 with a byte order mark, so both
    // must be decoded before they can match the plain text expected below.
    b.objects[20] = "<< /Title (Quarterly \\(draft\\)) /Author <FEFF004D00FC006C006C00650072> >>";
    b.trailerExtra = "/Info 20 0 R";
    const std::string files[] = {dir.file("one.pdf"), dir.file("two.pdf")};
    for (const std::string& f : files) writeFile(f, b.build());
    ZentSetOption(0, 270, 0, 0, nullptr, nullptr);
    for (const std::string& f : files) {
        int h = ZentOpenStamp(f.c_str());
        ASSERT_GT(h, 0);
        ZentSetOption(h, 201, 0, 0, f.c_str(), nullptr);
        ASSERT_EQ(1, ZentAddTextStamp(h, -1, -1, 0, 0, "\\B(ABC000001) \\T \\A \\f", 0, 16, 0, 0, 0, 0, 0, 0,
                                      "Helvetica", 10, 0, nullptr, 0));
        ZentCloseStamp(h);
        EXPECT_TRUE(qpdfCheck(f));
    }
    for (int file = 0; file < 2; ++file)
        for (int p = 1; p <= 3; ++p) {
            std::string out;
            const std::string n = std::to_string(p);
            // Only one page is extracted at a time, so a number printed on the wrong page cannot
            // satisfy the check.
            ASSERT_EQ(0, run({"pdftotext", "-f", n, "-l", n, files[file], "-"}, &out));
            char want[64];
            // Three pages per file: page 2 of two.pdf is 1 * 3 + 2, so it must show ABC000005.
            std::snprintf(want, sizeof want, "ABC%06d Quarterly (draft) M\xC3\xBCller %s", file * 3 + p,
                          file == 0 ? "one.pdf" : "two.pdf");
            EXPECT_NE(std::string::npos, out.find(want)) << out;
        }
    zentBatesCounter = 0;
}
