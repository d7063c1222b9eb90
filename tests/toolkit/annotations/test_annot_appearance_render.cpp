// Imported appearances as poppler draws them, on pages turned by 0, 90, 180
// and 270 degrees: the annotations change pixels only inside their
// rectangles (XML space is the displayed page, so a rect gives its pixels
// directly), with the expected colours where each shape is drawn, and the
// grey page where nothing is.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/toolkit/annotations/comment_run.h"

namespace {

constexpr int kDpi = 36;   // half a pixel per point

struct Raster {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::array<int, 3> at(double xPoints, double yPoints) const
    {
        const int x = int(xPoints * kDpi / 72), y = int(yPoints * kDpi / 72);
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// A binary PPM as pdftoppm writes it.
Raster readPpm(const std::string& bytes)
{
    Raster r;
    std::size_t at = 0;
    auto token = [&]() {
        while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at])))
            ++at;
        const std::size_t start = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at])))
            ++at;
        return bytes.substr(start, at - start);
    };
    EXPECT_EQ(token(), "P6");
    r.width = std::stoi(token());
    r.height = std::stoi(token());
    token();
    ++at;
    r.rgb.assign(bytes.begin() + std::ptrdiff_t(at), bytes.end());
    EXPECT_EQ(r.rgb.size(), std::size_t(r.width) * std::size_t(r.height) * 3);
    return r;
}

struct Box {
    double x1, y1, x2, y2;   // XML space, points
};

bool near(const std::array<int, 3>& c, std::array<int, 3> expected)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(c[i] - expected[i]) > 60)
            return false;
    return true;
}

constexpr std::array<int, 3> kRed{255, 0, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0}, kGreen{0, 153, 0},
    kMagenta{255, 0, 255}, kWhite{255, 255, 255}, kGray{128, 128, 128};

const char* const kAnnotations =
    "\t<annot>\n\t\t<type>Square</type>\n\t\t<rect>50,50,250,150</rect>\n\t\t<color>1&spc;0&spc;0</color>\n"
    "\t\t<stream fill=\"1\" fillcolor=\"0&spc;0&spc;1\" linew=\"8\" lines=\"0\">50,50,250,150</stream>\n\t</annot>\n"
    "\t<annot>\n\t\t<type>Line</type>\n\t\t<rect>300,50,500,150</rect>\n\t\t<color>0&spc;0.6&spc;0</color>\n"
    "\t\t<stream linew=\"3\" lines=\"0\" le=\"ClosedArrow\">300,50,500,150</stream>\n\t</annot>\n"
    "\t<annot>\n\t\t<type>Circle</type>\n\t\t<rect>50,300,250,400</rect>\n\t\t<color>0&spc;0&spc;1</color>\n"
    "\t\t<stream fill=\"1\" fillcolor=\"1&spc;1&spc;0\" linew=\"2\" lines=\"0\">50,300,250,400</stream>\n\t</annot>\n"
    "\t<annot>\n\t\t<type>Ink</type>\n\t\t<rect>300,300,500,400</rect>\n\t\t<color>1&spc;0&spc;1</color>\n"
    "\t\t<stream linew=\"4\" lines=\"0\">300,300,400,350,500,400</stream>\n\t</annot>\n"
    "\t<annot>\n\t\t<type>FreeText</type>\n\t\t<rect>50,450,350,520</rect>\n\t\t<color>1&spc;0&spc;0</color>\n"
    "\t\t<fontname>Helvetica</fontname>\n\t\t<fontsize>40</fontsize>\n\t\t<fontcolor>0&spc;0&spc;1</fontcolor>\n"
    "\t\t<contents>MMMM</contents>\n\t\t<stream fill=\"1\" fillcolor=\"1&spc;1&spc;0\" linew=\"2\" lines=\"0\">50,450,350,520"
    "</stream>\n\t</annot>\n"
    "\t<annot>\n\t\t<type>Custom</type>\n\t\t<rect>400,450,500,500</rect>\n"
    "\t\t<stream>1&spc;0&spc;1&spc;rg&spc;400&spc;450&spc;100&spc;50&spc;re&spc;f</stream>\n\t</annot>\n"
    "\t<annot>\n\t\t<type>Text</type>\n\t\t<rect>520,50,560,90</rect>\n\t\t<icon>Insert</icon>\n"
    "\t\t<color>1&spc;0&spc;0</color>\n\t</annot>\n"
    "\t<annot>\n\t\t<type>Stamp</type>\n\t\t<rect>400,200,600,260</rect>\n\t\t<image type=\"bmp\">PICTURE</image>\n"
    "\t\t<transparentcolor>1.000&spc;1.000&spc;1.000</transparentcolor>\n\t</annot>\n";

const Box kBoxes[] = {{50, 50, 250, 150}, {300, 50, 500, 150}, {50, 300, 250, 400},
                      {300, 300, 500, 400}, {50, 450, 350, 520}, {400, 450, 500, 500},
                      {520, 50, 560, 90},  {400, 200, 600, 260}};

} // namespace

TEST_F(CommentRun, AppearancesOnTurnedPagesStayInTheirRects)
{
    std::string make =
        "import fitz\ndoc = fitz.open()\nfor r in (0, 90, 180, 270):\n"
        "    p = doc.new_page(width=612, height=792)\n"
        "    p.draw_rect(p.rect, color=None, fill=(0.5, 0.5, 0.5))\n"
        "    p.set_rotation(r)\ndoc.save('" + dir / "rot.pdf" + "')\n";
    tool({"/usr/bin/python3", "-c", make});
    // A stamp picture: its left half white (made transparent), its right half red.
    const std::string picture = dir / "pic.bmp";
    tool({"/usr/bin/convert", "-size", "100x30", "xc:red", "-fill", "white", "-draw", "rectangle 0,0,49,29", "-type",
          "TrueColor", "BMP3:" + picture});
    std::string annotations = kAnnotations;
    annotations.replace(annotations.find("PICTURE"), 7, picture);
    std::string pages;
    for (int n = 1; n <= 4; ++n)
        pages += "<page number=\"" + std::to_string(n) + "\">\r\n" + annotations + "</page>\r\n";
    const std::string xml = write("c.xml", "<annots>\r\n" + pages + "</annots>\r\n");
    const std::string out = dir / "out.pdf";
    const ChildRun r = writeComment(dir / "rot.pdf", xml, out);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(QpdfCheck(out));

    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE("page " + std::to_string(n));
        const std::string page = std::to_string(n);
        const ChildRun shown = RunProgram({"/usr/bin/pdftoppm", "-r", std::to_string(kDpi), "-f", page, "-l", page,
                                           "-singlefile", out, dir / "shown"});
        const ChildRun hidden = RunProgram({"/usr/bin/pdftoppm", "-hide-annotations", "-r", std::to_string(kDpi), "-f",
                                            page, "-l", page, "-singlefile", out, dir / "hidden"});
        EXPECT_EQ(shown.output.find("Error"), std::string::npos) << shown.output;
        const Raster a = readPpm(fixtures::readFile(dir / "shown.ppm"));
        const Raster b = readPpm(fixtures::readFile(dir / "hidden.ppm"));
        // A quarter turn shows the page 792 x 612.
        const bool quarter = n % 2 == 0;
        ASSERT_EQ(a.width, quarter ? 396 : 306);
        ASSERT_EQ(a.height, quarter ? 306 : 396);
        ASSERT_EQ(a.rgb.size(), b.rgb.size());
        int outside = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const std::size_t i = (std::size_t(y) * std::size_t(a.width) + std::size_t(x)) * 3;
                if (a.rgb[i] == b.rgb[i] && a.rgb[i + 1] == b.rgb[i + 1] && a.rgb[i + 2] == b.rgb[i + 2])
                    continue;
                const double px = (x + 0.5) * 72 / kDpi, py = (y + 0.5) * 72 / kDpi;
                bool inside = false;
                for (const Box& box : kBoxes)
                    inside = inside || (px >= box.x1 - 2 && px <= box.x2 + 2 && py >= box.y1 - 2 && py <= box.y2 + 2);
                outside += inside ? 0 : 1;
            }
        EXPECT_EQ(outside, 0);
        // Square: red frame, blue inside.
        EXPECT_TRUE(near(a.at(150, 100), kBlue));
        EXPECT_TRUE(near(a.at(52, 100), kRed));
        // Line from top left to bottom right, its arrow head at the end.
        EXPECT_TRUE(near(a.at(400, 100), kGreen));
        EXPECT_TRUE(near(a.at(300, 150), kGray));
        int headEnd = 0, headStart = 0;
        for (int dy = -6; dy <= 6; dy += 2)
            for (int dx = -6; dx <= 6; dx += 2) {
                headEnd += near(a.at(493 + dx, 146 + dy), kGreen);
                headStart += near(a.at(307 + dx, 54 + dy), kGreen);
            }
        EXPECT_GT(headEnd, headStart + 2);
        // Circle: yellow inside, blue rim, white corners.
        EXPECT_TRUE(near(a.at(150, 350), kYellow));
        EXPECT_TRUE(near(a.at(55, 305), kGray));
        // Ink along its stroke.
        EXPECT_TRUE(near(a.at(350, 325), kMagenta));
        EXPECT_TRUE(near(a.at(350, 380), kGray));
        // FreeText: yellow background, blue letters in its top left.
        EXPECT_TRUE(near(a.at(340, 510), kYellow));
        int blue = 0;
        for (int x = 55; x < 200; x += 2)
            for (int y = 452; y < 500; y += 2)
                blue += near(a.at(x, y), kBlue);
        EXPECT_GT(blue, 40);
        // The hand-made stamp fills its rect.
        EXPECT_TRUE(near(a.at(450, 475), kMagenta));
        // The note's caret in its colour; the picture stamp's transparent half
        // shows the page, its other half is red.
        int noteRed = 0;
        for (int x = 522; x < 560; x += 2)
            for (int y = 52; y < 90; y += 2)
                noteRed += near(a.at(x, y), kRed);
        EXPECT_GT(noteRed, 10);
        EXPECT_TRUE(near(a.at(450, 230), kGray));
        EXPECT_TRUE(near(a.at(550, 230), kRed));
    }
}

// getcomment on a PyMuPDF file, writecomment onto the same pages without
// annotations: each kind, on pages turned every way whose boxes do not start
// at the origin, changes pixels inside its rectangle and only there (a
// FreeText's text included, whichever way the original ran).
TEST_F(CommentRun, TurnedPagesKeepEveryKindInItsRectThroughARoundTrip)
{
    const std::string original = dir / "turned.pdf", blank = dir / "blank.pdf", out = dir / "out.pdf";
    annotTool({"make-turned", original, blank});
    ASSERT_EQ(roundTrip(original, blank, dir / "turned.xml", out), "");
    EXPECT_TRUE(QpdfCheck(out));
    std::string expected;
    for (const char* turn : {"0", "90", "180", "270"})
        for (const char* kind : {"Square", "Circle", "Line", "Ink", "FreeText", "Stamp", "Text"})
            expected += std::string(turn) + " " + kind + " inside\n";
    EXPECT_EQ(annotTool({"drawn", original, original}), expected);
    EXPECT_EQ(annotTool({"drawn", out, original}), expected);
}

// A stamp whose drawing needs a font, and one with no appearance at all,
// come back by their name, which viewers draw in the stamp's rectangle, on
// an upright page and on a turned one.
TEST_F(CommentRun, NamedStampsWithoutATravellingDrawingStayVisible)
{
    const std::string original = dir / "stamps.pdf", blank = dir / "blank.pdf", out = dir / "out.pdf";
    annotTool({"make-named-stamps", original, blank});
    ASSERT_EQ(roundTrip(original, blank, dir / "stamps.xml", out), "");
    EXPECT_TRUE(QpdfCheck(out));
    const std::string expected = "0 Stamp inside\n90 Stamp inside\n0 Stamp inside\n90 Stamp inside\n";
    EXPECT_EQ(annotTool({"drawn", original, original}), expected);
    EXPECT_EQ(annotTool({"drawn", out, original}), expected);
    EXPECT_EQ(dangling(out), "\n");
}

// An unnamed stamp whose drawing needs a font exports no drawing; written
// back onto its own file it keeps the appearance it had there, on an
// upright page and on a turned one, with and without an NM.
TEST_F(CommentRun, UnnamedStampsWrittenBackOntoTheirFileKeepTheirDrawing)
{
    const std::string original = dir / "stamps.pdf", out = dir / "out.pdf";
    annotTool({"make-unnamed-stamps", original});
    ASSERT_EQ(roundTrip(original, original, dir / "stamps.xml", out), "");
    EXPECT_TRUE(QpdfCheck(out));
    const std::string expected = "0 Stamp inside\n90 Stamp inside\n";
    EXPECT_EQ(annotTool({"drawn", original, original}), expected);
    EXPECT_EQ(annotTool({"drawn", out, original}), expected);
    EXPECT_TRUE(tool({"/usr/bin/pdftoppm", "-r", "36", out}) == tool({"/usr/bin/pdftoppm", "-r", "36", original}))
        << "the pages render differently";
    EXPECT_EQ(dangling(out), "\n");
}
