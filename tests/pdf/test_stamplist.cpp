// Document handles, options, the stamp adders and the page filter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "engine_doc_fixture.h"
#include "pdf/zent.h"

using enginetest::CapturedDoc;

namespace {

// An open document registered in the handle table.
struct HandleDoc : CapturedDoc {
    int handle = 0;
    HandleDoc() {
        handle = SetZentID(ctx);
        ctx->sourcePath = "/tmp/opened.pdf";
    }
    // Runs before the CapturedDoc destructor, so the handle is gone before the document it names.
    ~HandleDoc() { zentFreeHandle(handle); }
    // Slots with type 0 are spare capacity, so the last entry with another type is the newest
    // stamp. Call it only after a successful add, and fetch the entry again after further adds,
    // since the list may have grown.
    const ZentStampEntry& last() const {
        const ZentStampEntry* found = nullptr;
        for (const auto& e : ctx->stamps)
            if (e.type != 0)
                found = &e;
        return *found;
    }
    int used() const {
        int n = 0;
        for (const auto& e : ctx->stamps)
            n += e.type != 0;
        return n;
    }
};

// The process id and the size in the name keep parallel runs and the two sizes apart. The repeated
// byte is no real PNG, yet the adder accepts it, so adding a stamp does not check the image
// format. The caller removes the file.
std::string imageFile(std::size_t bytes) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("zent_img_" + std::to_string(getpid()) + "_" +
                               std::to_string(bytes) + ".png"))
                                 .string();
    std::ofstream(path, std::ios::binary) << std::string(bytes, '\x89');
    return path;
}

}  // namespace

TEST(ZentHandles, LowestFreeSlotAndFullTable) {
    CapturedDoc a, b, c;
    const int h1 = SetZentID(a.ctx);
    const int h2 = SetZentID(b.ctx);
    ASSERT_GT(h1, 0);
    ASSERT_GT(h2, h1);
    EXPECT_EQ(zentLookupHandle(h1), a.ctx);
    EXPECT_EQ(zentFreeHandle(h1), 1);
    EXPECT_EQ(zentLookupHandle(h1), nullptr);
    EXPECT_EQ(SetZentID(c.ctx), h1);

    // Fill every remaining slot; the next one is refused and nothing moves.
    std::vector<int> taken;
    // One document may hold many slots: c is registered again and again until 0 reports a full
    // table.
    for (int h; (h = SetZentID(c.ctx)) != 0;)
        taken.push_back(h);
    EXPECT_EQ(SetZentID(a.ctx), 0);
    // Handles count from 1, so ZENT_MAX_HANDLES itself is the last valid one.
    EXPECT_EQ(zentLookupHandle(ZENT_MAX_HANDLES), c.ctx);
    // The document that got no handle is closed without appending anything.
    zentPuts(a.ctx, "1 0 obj\nnull\nendobj\n");
    zentCloseDocument(a.ctx);
    EXPECT_TRUE(enginetest::capturedOutput()[a.ctx].empty());
    // The table outlives this test, so every slot taken here is given back for the tests that
    // follow.
    for (int h : taken)
        zentFreeHandle(h);
    zentFreeHandle(h1);
    zentFreeHandle(h2);

    for (int bad : {0, 1024, -5, INT32_MIN})
        EXPECT_EQ(zentLookupHandle(bad), nullptr) << bad;
    EXPECT_EQ(zentFreeHandle(1024), 0);
    EXPECT_EQ(zentFreeHandle(0), 0);
}

TEST(ZentOptions, BatesRangeAndSourceName) {
    // Option 270 sets a counter shared by all documents: it works with handle 0 or -9 alike and
    // returns the new value instead of 1.
    EXPECT_EQ(ZentSetOption(0, 270, 5, 0, nullptr, nullptr), 5);
    EXPECT_EQ(zentBatesCounter, 5);
    EXPECT_EQ(ZentSetOption(-9, 270, -3, 0, nullptr, nullptr), -3);
    // Puts the shared counter back to zero for later tests.
    ZentSetOption(0, 270, 0, 0, nullptr, nullptr);

    HandleDoc d;
    EXPECT_EQ(ZentSetOption(d.handle, 131, 3, 2, nullptr, nullptr), 1);
    EXPECT_EQ(d.ctx->stampRangeFirst, 3);
    EXPECT_EQ(d.ctx->stampRangeCount, 2);
    EXPECT_EQ(ZentSetOption(d.handle, 201, 0, 0, "/in/put.pdf", nullptr), 1);
    EXPECT_EQ(d.ctx->sourceName, "/in/put.pdf");
    // An empty name falls back to the path of the opened document, which HandleDoc has set.
    EXPECT_EQ(ZentSetOption(d.handle, 201, 0, 0, "", nullptr), 1);
    EXPECT_EQ(d.ctx->sourceName, "/tmp/opened.pdf");
    const std::string longName(5000, 'n');  // longer than any fixed field would hold
    EXPECT_EQ(ZentSetOption(d.handle, 201, 0, 0, longName.c_str(), nullptr), 1);
    EXPECT_EQ(d.ctx->sourceName, longName);

    // Refusals change nothing.
    EXPECT_EQ(ZentSetOption(d.handle, 999, 1, 1, nullptr, nullptr), 0);
    EXPECT_EQ(ZentSetOption(1024, 131, 9, 9, nullptr, nullptr), 0);
    EXPECT_EQ(ZentSetOption(0, 131, 9, 9, nullptr, nullptr), 0);
    // With mode 0 even a valid handle is refused, and the range set above stays.
    d.ctx->mode = 0;
    EXPECT_EQ(ZentSetOption(d.handle, 131, 9, 9, nullptr, nullptr), 0);
    EXPECT_EQ(d.ctx->stampRangeFirst, 3);
}

TEST(ZentStampList, PageFilter) {
    // The first page counts from 1, and a start past the end becomes the last page: (7, 5) of 4
    // marks page 4. A count of 0 or -1 after a positive start runs to the end. The pairs (-1, -1),
    // (-2, -2) and (-3, -3) mean odd, even and last page, but (-1, 0) marks all pages. The
    // INT32_MAX rows would overflow a plain sum of first and count.
    const struct {
        int first, count, pages;
        const char* on;  // one character per page: x stamped, . not
    } cases[] = {
        {0, 0, 5, "xxxxx"},   {-1, -1, 5, "x.x.x"}, {-2, -2, 5, ".x.x."}, {-3, -3, 5, "....x"},
        {3, 2, 5, "..xx."},   {3, 0, 5, "..xxx"},   {7, 5, 4, "...x"},    {0, 3, 4, "xxx."},
        {-1, 0, 3, "xxx"},    {5, -1, 6, "....xx"}, {2, 100, 4, ".xxx"},  {1, 1, 1, "x"},
        {2, INT32_MAX, 3, ".xx"}, {INT32_MAX, INT32_MAX, 3, "..x"}, {-3, -3, 1, "x"},
    };
    for (const auto& c : cases) {
        std::string got;
        // The page index passed here counts from 0, so (3, 2) marks indexes 2 and 3.
        for (int i = 0; i < c.pages; ++i)
            got += zentStampOnPage(i, c.pages, c.first, c.count) ? 'x' : '.';
        EXPECT_EQ(got, c.on) << "(" << c.first << ", " << c.count << ") of " << c.pages;
    }
}

TEST(ZentStampList, LineStampChecksAndClamps) {
    HandleDoc d;
    // Width is held within 1 to 1000 and colour 0 is stored as 0x010101. A negative angle gets 360
    // added once only: -90 becomes 270, but -450 becomes -90, and 400 stays as it is. The largest
    // coordinate accepted is 11399.
    const struct {
        int x1, width, colour, rotate;
        int result, storedWidth, storedColour, storedRotate;
    } cases[] = {
        {-1, 0, 0, -90, 1, 1, 0x010101, 270},
        {-9, 1001, 1, -450, 1, 1000, 1, -90},
        {5, -20, 0xFF, 400, 1, 1, 0xFF, 400},
        {11399, 1000, 0, 0, 1, 1000, 0x010101, 0},
        {11400, 5, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const int before = d.used();
        EXPECT_EQ(ZentAddLineStamp(d.handle, c.x1, -1, -1, -1, c.width, c.colour, 3, 4, c.rotate,
                                   1, 50, 0),
                  c.result)
            << c.x1;
        if (c.result != 1) {
            EXPECT_EQ(d.used(), before);
            continue;
        }
        const ZentStampEntry& e = d.last();
        EXPECT_EQ(e.type, ZENT_STAMP_LINE);
        EXPECT_EQ(e.x1, c.x1);
        EXPECT_EQ(e.width, c.storedWidth);
        EXPECT_EQ(e.colour, c.storedColour);
        EXPECT_EQ(e.rotate, c.storedRotate);
        EXPECT_EQ(e.shiftX, 3);
        EXPECT_EQ(e.shiftY, 4);
        EXPECT_EQ(e.layer, 1);
        EXPECT_EQ(e.widthPercent, 50);
    }
    for (int y : {11400, INT32_MAX})
        EXPECT_EQ(ZentAddLineStamp(d.handle, 0, y, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(ZentAddLineStamp(d.handle, 0, 0, 0, 11400, 1, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(ZentAddLineStamp(0, -1, -1, -1, -1, 1, 0, 0, 0, 0, 0, 0, 0), 0);
}

TEST(ZentStampList, TextStampFontsAndRefusals) {
    HandleDoc d;
    // A known code wins over the name, and the name counts only when the code is 0. An unknown
    // code gives Times-Roman even beside a usable name, as does code 0 with an empty or null name.
    const struct {
        int fontCode;
        const char* fontName;
        const char* resolved;
    } fonts[] = {
        {300, nullptr, "Helvetica"},  {103, "ignored", "Times-BoldItalic"},
        {500, "", "ZapfDingbats"},    {0, "Arial", "Arial"},
        {999, "Arial", "Times-Roman"}, {-1, "Arial", "Times-Roman"},
        {0, "", "Times-Roman"},       {0, nullptr, "Times-Roman"},
    };
    for (const auto& f : fonts) {
        ASSERT_EQ(ZentAddTextStamp(d.handle, -5, -5, 100, 20, "Hi", 0, 17, 0, 0, -90, 0, 1,
                                   f.fontCode, f.fontName, 0, 1, "http://x", 7),
                  1);
        const ZentStampEntry& e = d.last();
        EXPECT_EQ(e.fontName, f.resolved) << f.fontCode;
        EXPECT_EQ(e.fontCode, f.fontCode);
        // The size was passed as 0, which is stored as 16.
        EXPECT_EQ(e.fontSize, 16);
        EXPECT_EQ(e.rotate, 270);
        EXPECT_EQ(e.colour, 0x010101);
        EXPECT_EQ(e.text, "Hi");
        // Stops the test here if there is no link, because the next line dereferences it.
        ASSERT_TRUE(e.linkText.has_value());
        EXPECT_EQ(*e.linkText, "http://x");
        EXPECT_EQ(e.linkNumber, 7);
        EXPECT_EQ(e.textReserved, 0);
    }
    const int before = d.used();
    // Each call breaks one rule: null text, empty text, negative width, negative height, bad
    // handle. A width and height of 0 are accepted, as the UTF-16 stamp below shows.
    EXPECT_EQ(ZentAddTextStamp(d.handle, 0, 0, 1, 1, nullptr, 0, 16, 0, 0, 0, 0, 0, 100, nullptr, 12, 0, nullptr, 0), 0);
    EXPECT_EQ(ZentAddTextStamp(d.handle, 0, 0, 1, 1, "", 0, 16, 0, 0, 0, 0, 0, 100, nullptr, 12, 0, nullptr, 0), 0);
    EXPECT_EQ(ZentAddTextStamp(d.handle, 0, 0, -1, 1, "a", 0, 16, 0, 0, 0, 0, 0, 100, nullptr, 12, 0, nullptr, 0), 0);
    EXPECT_EQ(ZentAddTextStamp(d.handle, 0, 0, 1, -1, "a", 0, 16, 0, 0, 0, 0, 0, 100, nullptr, 12, 0, nullptr, 0), 0);
    EXPECT_EQ(ZentAddTextStamp(1024, 0, 0, 1, 1, "a", 0, 16, 0, 0, 0, 0, 0, 100, nullptr, 12, 0, nullptr, 0), 0);
    EXPECT_EQ(d.used(), before);

    // A UTF-16BE text keeps its bytes up to the zero pair; no link stays none.
    const char utf16[] = "\xFE\xFF\x00\x41\x00\x00";
    ASSERT_EQ(ZentAddTextStamp(d.handle, 0, 0, 0, 0, utf16, 5, 16, 0, 0, 0, 0, 0, 100, nullptr, 30, 0, nullptr, 0), 1);
    // The length is given because the text holds zero bytes. Of the closing zero pair only the
    // first byte is kept in the entry: FE FF 00 41 00.
    EXPECT_EQ(d.last().text, std::string("\xFE\xFF\x00\x41\x00", 5));
    EXPECT_FALSE(d.last().linkText.has_value());
    EXPECT_EQ(d.last().fontSize, 30);
}

TEST(ZentStampList, ImageStampChecks) {
    HandleDoc d;
    // Ten bytes is the smallest file accepted; nine are refused.
    const std::string ok = imageFile(10);
    const std::string tooShort = imageFile(9);
    // The size is checked before the file is, so a missing file still gives -1 here, while with a
    // valid size it gives 0.
    EXPECT_EQ(ZentAddImageStamp(d.handle, 0, 0, 14400, 10, "/no/such/file", 0, 0, 0, 0, 100, 100, 0, nullptr, 0), -1);
    EXPECT_EQ(ZentAddImageStamp(d.handle, 0, 0, 10, 14400, ok.c_str(), 0, 0, 0, 0, 100, 100, 0, nullptr, 0), -1);
    EXPECT_EQ(ZentAddImageStamp(d.handle, 0, 0, 10, 10, tooShort.c_str(), 0, 0, 0, 0, 100, 100, 0, nullptr, 0), 0);
    EXPECT_EQ(ZentAddImageStamp(d.handle, 0, 0, 10, 10, "/no/such/file", 0, 0, 0, 0, 100, 100, 0, nullptr, 0), 0);
    EXPECT_EQ(ZentAddImageStamp(d.handle, 0, 0, 10, 10, nullptr, 0, 0, 0, 0, 100, 100, 0, nullptr, 0), 0);
    // The handle is checked before the size: the same width that gives -1 above gives 0 without a
    // document.
    EXPECT_EQ(ZentAddImageStamp(0, 0, 0, 14400, 10, ok.c_str(), 0, 0, 0, 0, 100, 100, 0, nullptr, 0), 0);
    EXPECT_EQ(d.used(), 0);
    // 14399 is the largest height that passes, and a negative width is stored unchanged. The angle
    // -1 becomes 359.
    ASSERT_EQ(ZentAddImageStamp(d.handle, -9, -9, -3, 14399, ok.c_str(), 1, 2, -1, 1, 50, 60, 3, "f.pdf", 4), 1);
    const ZentStampEntry& e = d.last();
    EXPECT_EQ(e.type, ZENT_STAMP_IMAGE);
    EXPECT_EQ(e.imagePath, ok);
    EXPECT_EQ(e.width, -3);
    EXPECT_EQ(e.rotate, 359);
    EXPECT_EQ(e.widthPercent, 50);
    EXPECT_EQ(e.heightPercent, 60);
    EXPECT_EQ(e.action, 3);
    EXPECT_EQ(*e.linkText, "f.pdf");
    d.ctx->mode = 0;
    EXPECT_EQ(ZentAddImageStamp(d.handle, 0, 0, 10, 10, ok.c_str(), 0, 0, 0, 0, 100, 100, 0, nullptr, 0), 0);
    // The size check also comes before the mode check, so this gives -1 where the call above gives
    // 0.
    EXPECT_EQ(ZentAddImageStamp(d.handle, 0, 0, 14400, 10, ok.c_str(), 0, 0, 0, 0, 100, 100, 0, nullptr, 0), -1);
    std::filesystem::remove(ok);
    std::filesystem::remove(tooShort);
}

TEST(ZentStampList, GrowsByDoublingAndKeepsRangePerStamp) {
    HandleDoc d;
    // The page filter needs the page count; the range (4, 1) then means page 4 alone, which is
    // index 3.
    d.ctx->pageCount = 4;
    EXPECT_EQ(d.ctx->stampCapacity, 16);
    ZentSetOption(d.handle, 131, 4, 1, nullptr, nullptr);
    // Fills the first 16 slots exactly. The widths 1 to 16 number the stamps, so the loop below
    // can tell that growing kept their order.
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(ZentAddLineStamp(d.handle, -1, -1, -1, -1, i + 1, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(d.ctx->stampCapacity, 16);
    EXPECT_EQ(zentAnyStampOnPage(d.ctx, 0), 0);
    EXPECT_EQ(zentAnyStampOnPage(d.ctx, 3), 1);
    // A range set later applies to the stamps added after it only.
    ZentSetOption(d.handle, 131, -1, -1, nullptr, nullptr);
    // The 17th stamp finds no free slot and doubles the list to 32.
    ASSERT_EQ(ZentAddLineStamp(d.handle, -1, -1, -1, -1, 17, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(d.ctx->stampCapacity, 32);
    ASSERT_EQ(d.ctx->stamps.size(), 32u);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(d.ctx->stamps[static_cast<std::size_t>(i)].width, i + 1);
    EXPECT_EQ(d.ctx->stamps[15].rangeFirst, 4);
    EXPECT_EQ(d.ctx->stamps[16].rangeFirst, -1);
    // Slots added by the growth start with type 0, which marks them as unused.
    EXPECT_EQ(d.ctx->stamps[17].type, 0);
    EXPECT_EQ(zentAnyStampOnPage(d.ctx, 0), 1);
    // Index 1 is page 2: neither page 4 nor an odd page, so no stamp falls on it.
    EXPECT_EQ(zentAnyStampOnPage(d.ctx, 1), 0);
}

TEST(ZentStampList, StandardFontNames) {
    std::string name = "unchanged";
    EXPECT_EQ(zentStandardFontName(name, 201), 1);
    EXPECT_EQ(name, "Courier-Bold");
    // An unknown code returns 0 and leaves the string alone, so the name from code 201 is still
    // there.
    EXPECT_EQ(zentStandardFontName(name, 304), 0);
    EXPECT_EQ(name, "Courier-Bold");
    EXPECT_EQ(zentStandardFontName(name, 400), 1);
    EXPECT_EQ(name, "Symbol");
}
