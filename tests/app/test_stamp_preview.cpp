// The preview's geometry and sample texts.
#include <gtest/gtest.h>

#include <QImage>

#include "app/stamp_preview.h"
#include "stamp_test_support.h"
#include "tests/toolkit/commands/program_fixture.h"

TEST(StampPreview, PlaceByPositionPutsTheBoxAtEachAnchor)
{
    // A 20 x 10 box in a 200 x 101 area: a = 180, b = 91, e = 90, f = 45.
    const int expected[9][2] = {{0, 0}, {90, 0}, {180, 0}, {180, 45}, {180, 91}, {90, 91}, {0, 91}, {0, 45}, {90, 45}};
    for (int p = 0; p < 9; ++p) {
        int x = -1, y = -1;
        PlaceByPosition(p, 200, 101, 20, 10, x, y);
        EXPECT_EQ(x, expected[p][0]) << p;
        EXPECT_EQ(y, expected[p][1]) << p;
    }
    int x = -1, y = -1;
    PlaceByPosition(9, 200, 101, 20, 10, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST(StampPreview, RotatedBoxSpansTheTurnedCorners)
{
    const struct {
        int w, h, angle, cx, cy;
    } cases[] = {{100, 50, 0, 100, 50}, {100, 50, 90, 50, 100}, {100, 50, 180, 100, 50},
                 {100, 50, 270, 50, 100}, {100, 0, 45, 71, 71}, {100, 50, 330, 112, 93}};
    for (const auto& c : cases) {
        const ui::Size s = RotatedBoxSize(c.w, c.h, c.angle);
        EXPECT_EQ(s.cx, c.cx) << c.angle;
        EXPECT_EQ(s.cy, c.cy) << c.angle;
    }
    EXPECT_EQ(PreviewAngle(-30), 330);
    EXPECT_EQ(PreviewAngle(45), 45);
}

TEST(StampPreview, SampleTextsOfEveryCode)
{
    std::tm now{};
    now.tm_year = 2026 - 1900;
    now.tm_mon = 11;
    now.tm_mday = 6;
    now.tm_hour = 9;
    now.tm_min = 5;
    now.tm_sec = 3;
    const struct {
        const char* text;
        const char* sample;
    } cases[] = {
        {"\\t", "09:05:03"},         {"\\d", "2026-12-06"},        {"\\D", "06-12-2026"},
        {"\\p of \\c", "1 of 1"},    {"\\P+9", "10"},              {"\\P-3x", "-2x"},
        {"\\P", "1"},                {"\\T \\A \\S", "Title Author Subject"},
        {"a\\nb", "a\nb"},           {"\\\\", "\\"},               {"\\f", "example.pdf"},
        {"\\F", "C:\\example.pdf"},  {"\\B(000001)", "000001"},    {"\\B(ABC)", "ABC000001"},
        {"\\B<41>", "A000001"},      {"\\B(X-0099)", "X-0099"},    {"\\B", ""},
        {"\\B(a\\)b", "a)b000001"},  {"\\B(unclosed", "unclosed000001"},
        {"\\q", "\\q"},              {"end\\", "end\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandSampleDynamicText(c.text, now), c.sample) << c.text;
}

TEST(StampPreview, FontNamesAndSizes)
{
    StampRecord r = NewStampRecord(kStampText);
    r.fontcode = 5;
    EXPECT_EQ(PreviewFontName(r), "Courier New Bold");
    r.fontcode = 40;
    EXPECT_EQ(PreviewFontName(r), "Times New Roman");
    r.systemFont = 1;
    r.fontname = "DejaVu Sans Bold Italic";
    EXPECT_EQ(PreviewFontName(r), "DejaVu Sans Bold Italic");
    const struct {
        int size, points;
    } sizes[] = {{36, 12}, {16, 5}, {0, 5}, {-4, 5}, {3, 1}};
    for (const auto& s : sizes) {
        r.fontsize = s.size;
        EXPECT_EQ(PreviewFontPoints(r), s.points) << s.size;
    }
}

namespace {
// A white canvas with one stamp drawn on it.
ui::Bitmap drawn(const StampRecord& r, int width = 200, int height = 300)
{
    stamp_test::ensureApplication();
    ui::Bitmap canvas;
    canvas.Create(width, height);
    canvas.Fill(ui::RGB(255, 255, 255));
    {
        ui::DC dc(canvas);
        const ui::Rect area{0, 0, width, height};
        if (r.type == kStampText)
            DrawTextStampPreview(r, dc, area);
        else if (r.type == kStampImage)
            DrawImageStampPreview(r, dc, area);
        else
            DrawLineStampPreview(r, dc, area);
    }
    return canvas;
}

// The bands of rows holding a pixel that is not white, top to bottom.
int inkBands(const ui::Bitmap& c)
{
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < c.Height(); ++y) {
        bool ink = false;
        for (int x = 0; x < c.Width() && !ink; ++x)
            ink = c.GetPixel(x, y) != ui::RGB(255, 255, 255);
        bands += ink && !inBand;
        inBand = ink;
    }
    return bands;
}

int inked(const ui::Bitmap& c)
{
    int n = 0;
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            n += c.GetPixel(x, y) != ui::RGB(255, 255, 255);
    return n;
}
} // namespace

// The preview draws what the engine will: every line of a text with line
// breaks, a line width below 1 as 1, a negative angle as that angle plus
// 360; sizes and zooms far past the canvas are drawn within its bounds.
TEST(StampPreview, DrawsWhatTheEngineWill)
{
    StampRecord text = NewStampRecord(kStampText);
    text.string = "AAAA\\nBBBB\\nCCCC";
    text.fontsize = 48;
    text.color = 0;
    EXPECT_EQ(inkBands(drawn(text)), 3);

    StampRecord line = NewStampRecord(kStampLine);
    line.position = 8;
    line.zoomW = 50;
    line.lineWidth = 0;
    EXPECT_GT(inked(drawn(line)), 50);
    line.lineWidth = 3;
    line.rotate = -90;
    const ui::Bitmap negative = drawn(line);
    line.rotate = 270;
    EXPECT_TRUE(negative.qimage() == drawn(line).qimage());

    text.fontsize = 2000000000;
    EXPECT_GT(inked(drawn(text)), 0);
    line.rotate = 0;
    line.lineWidth = 1000;
    const ui::Bitmap widest = drawn(line);
    line.lineWidth = 2000000000;
    EXPECT_TRUE(widest.qimage() == drawn(line).qimage()) << "a line is at most 1000 wide";
    line.zoomW = 2000000000;
    EXPECT_GT(inked(drawn(line)), 0);
    StampRecord image = NewStampRecord(kStampImage);
    stamp_test::TempDir dir;
    image.string = dir.file("dot.png");
    RunProgram({"/usr/bin/convert", "-size", "2x2", "xc:red", image.string});
    image.zoomW = image.zoomH = 2000000000;
    EXPECT_EQ(inked(drawn(image)), 200 * 300);
}

// The preview reads a picture in the format its content shows, whatever its
// extension says, as the engine draws it: a PNG named .jpg, a BMP named
// .png; a picture of neither is drawn by its extension.
TEST(StampPreview, ImageFormatFromTheContent)
{
    stamp_test::TempDir dir;
    StampRecord image = NewStampRecord(kStampImage);
    const struct {
        const char* made;
        const char* named;
    } cases[] = {{"a.png", "png.jpg"}, {"b.bmp", "bmp.png"}, {"c.gif", "gif.tif"}, {"d.tga", "d.tga"}};
    for (const auto& c : cases) {
        RunProgram({"/usr/bin/convert", "-size", "8x8", "xc:red", dir.file(c.made)});
        image.string = dir.file(c.named);
        std::rename(dir.file(c.made).c_str(), image.string.c_str());
        EXPECT_GT(inked(drawn(image)), 0) << c.named;
    }
}
