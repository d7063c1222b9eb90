// The appearance streams of imported FreeText, Circle, Line, Ink and Square
// annotations: exact texts for fixed cases, values of the file that must not
// reach the content as they stand, and what poppler draws on pages turned
// every way.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/toolkit/annotations/annot_fixture.h"
#include "tests/toolkit/annotations/render_probe.h"

namespace {

using Children = std::initializer_list<std::pair<const char*, const char*>>;
using Attributes = std::initializer_list<std::pair<const char*, const char*>>;

// Circle, Line and Ink read their coordinates from the stream's text, while Square and FreeText
// use the rect child and pass an empty text. Each call appends another stream, which is how an Ink
// annotation gets several strokes.
XmlElement* AddStream(XmlElement* annot, const char* text, Attributes attributes)
{
    XmlElement* stream = annot->AddChild("stream", text);
    for (const auto& [name, value] : attributes)
        stream->AddAttribute(name, value);
    return stream;
}

// The page is unturned and 792 points high, so a y of the file, counted downwards from the top,
// appears in the expected texts as 792 - y: 100 becomes 692.
struct Appearances : ::testing::Test {
    AnnotWorkspace a;
    XmlElement* page = a.AddPage(1, 612, 792, 0);
    XmlElement* annot(Children children) { return AnnotWorkspace::AddAnnot(page, children); }
};

TEST_F(Appearances, SquareAtScreenResolutionReadsTheStrokeWidthAsPixels)
{
    // The file's lower edge 150 gives 792 - 150 = 642, and the inset of 1 moves it to 643. The
    // size 100 by 50 shrinks to 98 by 48.
    XmlElement* square = annot({{"type", "Square"}, {"rect", "100,100,200,150"}, {"color", "1 0 0"}});
    AddStream(square, "", {{"linew", "2"}, {"fill", "1"}, {"fillcolor", "0 0 1"}});
    // The stroke is 2 pixels at 96 dpi (1.5 points); the inset takes the 2 as
    // points: 1 point on each side, 2 points off width and height.
    EXPECT_EQ(a.ws.BuildSquareAppearance(square),
              "1 0 0 RG\n0 0 1 rg\n1.50 w\n[] 0 d\n/GS0 gs\n101.000000 643.000000 98.000000 48.000000 re\nB\n");
    square->FindChild("stream")->AddAttribute("lines", "1");
    square->FindChild("stream")->SetAttribute("fill", "0");
    // At 72 dpi a pixel is a point, so the width is written as 2.00. The rectangle stays as
    // before, because its inset does not depend on the resolution. With fill at 0 the rg line goes
    // and S replaces B.
    a.ws.screenDpiY = 72;
    EXPECT_EQ(a.ws.BuildSquareAppearance(square),
              "1 0 0 RG\n2.00 w\n[2 2 ] 0 d\n/GS0 gs\n101.000000 643.000000 98.000000 48.000000 re\nS\n");
}

TEST_F(Appearances, StrokeFillPrefixWithoutWidthStrokesNothing)
{
    XmlElement* square = annot({{"type", "Square"}, {"rect", "0,0,10,10"}});
    EXPECT_EQ(a.ws.BuildStrokeFillPrefix(square), "0.00 w\n\n/GS0 gs\n");
    // A negative width counts as 0 and then brings neither a stroke colour nor a dash. The empty
    // fillcolor writes no rg, so the result equals that of an annotation without a stream. Circle
    // differs here: it replaces an empty fillcolor by 1 1 0.
    AddStream(square, "", {{"linew", "-4"}, {"lines", "3"}, {"fill", "1"}, {"fillcolor", ""}});
    EXPECT_EQ(a.ws.BuildStrokeFillPrefix(square), "0.00 w\n\n/GS0 gs\n");
}

TEST_F(Appearances, FreeTextFrameOriginAndLines)
{
    // The origin starts at 792 - 105 = 687 and ends at 675 after the shift. With neither stroke
    // nor fill the frame path ends in n, which paints nothing. The first line is shown with Tj and
    // the next with ', which moves down by the leading first; a tab becomes eight spaces.
    XmlElement* text = annot({{"type", "FreeText"},
                              {"rect", "100,100,300,200"},
                              {"color", "0 0 1"},
                              {"fontsize", "12"},
                              {"fontcolor", "1 0 0"},
                              {"fontheight", "16"},
                              {"tx", "110"},
                              {"ty", "105"},
                              {"contents", "a\r\nb\tc"}});
    AddStream(text, "", {{"linew", "0"}, {"fill", "0"}});
    // 16 pixels at 96 dpi move the origin 12 points down; the leading is
    // written as the file gives it.
    EXPECT_EQ(a.ws.BuildFreeTextAppearance(text),
              "0.00 w\n\n/GS0 gs\n100.000000 592.000000 200.000000 100.000000 re\nn\n"
              "\n1 0 0 rg\nBT\n1 0 0 1 110.000000 675.000000 Tm\n/F0 12 Tf\n16 TL\n(a)Tj\n(b        c)'\nET\n");

    // Here the inset is half the converted width, 1.5 points on each side, unlike Square, which
    // takes it from the unconverted number. So 100 becomes 101.5 and 200 wide becomes 197.
    text->FindChild("stream")->SetAttribute("linew", "4");   // 3 points
    text->FindChild("stream")->SetAttribute("fill", "1");
    // Without a font height the origin is not moved down and stays at 687, and the leading comes
    // out as 12.
    text->FindChild("fontheight")->SetText("");
    const std::string framed = a.ws.BuildFreeTextAppearance(text);
    EXPECT_NE(framed.find("0 0 1 RG\n3.00 w\n[] 0 d\n/GS0 gs\n101.500000 593.500000 197.000000 97.000000 re\nB\n"),
              std::string::npos)
        << framed;
    EXPECT_NE(framed.find("1 0 0 1 110.000000 687.000000 Tm\n/F0 12 Tf\n12 TL\n"), std::string::npos) << framed;
}

TEST_F(Appearances, FreeTextLineBreaks)
{
    // A CR or LF takes a directly following CR or LF into the same break, so two breaks need four
    // such characters or something between them. The byte FF draws nothing but does separate: in
    // the fifth case it leaves an empty line between two breaks. Parentheses and backslashes get a
    // backslash in front, so that they cannot end the string early.
    const std::pair<const char*, const char*> cases[] = {
        {"a\r\nb", "(a)Tj\n(b)'\n"},
        {"a\rb", "(a)Tj\n(b)'\n"},
        {"a\nb", "(a)Tj\n(b)'\n"},
        {"a\n\nb", "(a)Tj\n(b)'\n"},           // the second LF belongs to the same break
        {"a\n\r\xFF\nb", "(a)Tj\n()'\n(b)'\n"},
        {"a\tb\xFF", "(a        b)Tj\n"},
        {"a\r\n\r\nb", "(a)Tj\n()'\n(b)'\n"},
        {"(x)\\", "(\\(x\\)\\\\)Tj\n"},
        {"", ""},
    };
    for (const auto& [contents, lines] : cases) {
        XmlElement* text = annot({{"type", "FreeText"}, {"rect", "0,0,50,50"}, {"contents", contents}});
        const std::string out = a.ws.BuildFreeTextAppearance(text);
        // The shown lines lie between the leading operator, whose text is 4 characters long, and
        // the closing ET with its newline, 3 characters. Empty contents leave nothing between the
        // two.
        const std::size_t begin = out.find(" TL\n") + 4;
        EXPECT_EQ(out.substr(begin, out.size() - begin - 3), lines) << contents;
        EXPECT_EQ(out.substr(out.size() - 3), "ET\n");
    }
}

TEST_F(Appearances, FreeTextOnATurnedPage)
{
    XmlElement* turned = a.AddPage(2, 612, 792, 90);
    // On a page turned by 90 degrees the displayed upper left corner is the page's own origin, so
    // a displayed point (x, y) lies at (y, x) and no height is subtracted. The matrix runs the
    // text up the unturned page, which makes it upright once displayed. The signed zeros and the
    // double space are part of the exact text.
    XmlElement* text = AnnotWorkspace::AddAnnot(
        turned, {{"type", "FreeText"}, {"rect", "10,10,100,60"}, {"fontsize", "10"}, {"tx", "20"}, {"ty", "20"}});
    const std::string out = a.ws.BuildFreeTextAppearance(text);
    EXPECT_NE(out.find("BT\n-0.000 1.000 -1.000 -0.000  20.000000 20.000000 Tm\n"), std::string::npos) << out;
}

TEST_F(Appearances, CircleGeometryAndFill)
{
    // Without a stream there is no rectangle to draw in, so the result is empty, whereas Line
    // still writes a path in that case.
    XmlElement* circle = annot({{"type", "Circle"}, {"color", "0 1 0"}});
    EXPECT_EQ(a.ws.BuildCircleAppearance(circle), "");
    // The rectangle has its centre at 150, 130 and half sizes 50 and 30. Less the width of 2 the
    // radii are 48 and 28, so the path starts at 150 + 48 = 198, on height 792 - 130 = 662, and
    // its top is at 690. The width is written as 2.00, without the conversion from pixels that
    // Square makes.
    AddStream(circle, "100,100,200,160", {{"linew", "2"}, {"fill", "1"}, {"fillcolor", ""}, {"lines", "2"}});
    const std::string out = a.ws.BuildCircleAppearance(circle);
    // The radii come out one full width smaller than half the rectangle.
    EXPECT_EQ(out.substr(0, out.find(" m\n") + 3),
              "/GS0 gs\n1 1 0 rg\n0 1 0 RG\n2.00 w \n[3 3 ] 0 d\n198.0000 662.0000 m\n");
    EXPECT_NE(out.find(" 150.0000 690.0000 c\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 4), "h\nB\n");
    // No other operator in this content contains a small c, so the count is that of the Bezier
    // curves, one per quarter.
    EXPECT_EQ(std::count(out.begin(), out.end(), 'c'), 4);

    // The written width is held at 0, but the radii still use the negative number: 50 + 3 = 53
    // puts the start at 203.
    circle->FindChild("stream")->SetAttribute("linew", "-3");
    circle->FindChild("stream")->SetAttribute("fill", "0");
    const std::string grown = a.ws.BuildCircleAppearance(circle);
    EXPECT_NE(grown.find("0.00 w \n"), std::string::npos);
    EXPECT_NE(grown.find("\n203.0000 662.0000 m\n"), std::string::npos) << grown;
    EXPECT_EQ(grown.find(" rg\n"), std::string::npos);
    EXPECT_EQ(grown.substr(grown.size() - 4), "h\nS\n");
}

TEST_F(Appearances, LineWithBothEndings)
{
    XmlElement* line = annot({{"type", "Line"}, {"color", "1 0 0"}});
    // lb belongs to the first point and le to the second. Each arm is 3 long at 30 degrees to the
    // line, hence the offsets 2.5981 along it and 1.5 across, both pointing back over the line.
    // The open arrow is stroked with S, the closed one with s, which also joins the ends of its
    // arms.
    AddStream(line, "100,100,200,100", {{"linew", "1"}, {"lb", "OpenArrow"}, {"le", "ClosedArrow"}});
    EXPECT_EQ(a.ws.BuildLineAppearance(line),
              "1 0 0 RG\n1.00 w\n[] 0 d\n/GS0 gs\n100.0000 692.0000 m\n200.0000 692.0000 l\nS\n"
              " 102.5981 690.5000 m  100.0000 692.0000 l  102.5981 693.5000 l S\n"
              " 197.4019 693.5000 m  200.0000 692.0000 l  197.4019 690.5000 l s\n");
    // With no stream both points fall back to 0, 0, the colour to 1 1 0 and the width to 0, and a
    // line of no length is still written.
    XmlElement* bare = annot({{"type", "Line"}});
    EXPECT_EQ(a.ws.BuildLineAppearance(bare),
              "1 1 0 RG\n0.00 w\n[] 0 d\n/GS0 gs\n0.0000 792.0000 m\n0.0000 792.0000 l\nS\n");
}

TEST_F(Appearances, InkStrokesEachPaintedAndBadStrokesLeftOutAlone)
{
    XmlElement* ink = annot({{"type", "Ink"}, {"color", "0 0 1"}});
    // The fifth number has no partner and is dropped, while the two complete points before it are
    // still drawn.
    AddStream(ink, "10,10,20,20,30", {{"linew", "2"}, {"lines", "1"}});
    AddStream(ink, "55", {{"linew", "2"}});        // no comma
    AddStream(ink, "40,40", {{"linew", "2"}});     // one point
    // A width of 0 does not drop a stroke. Each stroke writes its own colour, width and dash
    // again, so the dash of the first one does not carry over into this one.
    AddStream(ink, "50,50,60,50", {{"linew", "0"}});
    EXPECT_EQ(a.ws.BuildInkAppearance(ink),
              "0 0 1 RG\n2.00 w\n[2 2 ] 0 d\n/GS0 gs\n10.0000 782.0000 m\n20.0000 772.0000 l\nS\n"
              "0 0 1 RG\n0.00 w\n[] 0 d\n/GS0 gs\n50.0000 742.0000 m\n60.0000 742.0000 l\nS\n");
    XmlElement* empty = annot({{"type", "Ink"}});
    EXPECT_EQ(a.ws.BuildInkAppearance(empty), "");
}

// Texts that would be operators or syntax if they reached the content.
TEST_F(Appearances, ValuesOfTheFileAreReadNotCopied)
{
    // The samples mix usable numbers with operators, open or closed strings, a lone backslash, and
    // numbers that overflow or are not numbers.
    const char* hostile[] = {"0 0 1 rg /X Do", "1 0 0 RG (", "0.5>>", "\\", ") Tj /F1 99 Tf (", "1e999 0 0",
                             "nan nan nan"};
    for (const char* h : hostile) {
        // No contents are given on purpose of the check below: shown text would bring a
        // parenthesis of its own, and then "(" could not be searched for.
        XmlElement* text = annot({{"type", "FreeText"},
                                  {"rect", h},
                                  {"color", h},
                                  {"fontcolor", h},
                                  {"fontsize", h},
                                  {"fontheight", h},
                                  {"tx", h},
                                  {"ty", h}});
        AddStream(text, h, {{"linew", h}, {"lines", h}, {"fill", "1"}, {"fillcolor", h}, {"lb", h}, {"le", h}});
        for (const char* type : {"FreeText", "Square", "Circle", "Line", "Ink"}) {
            // One annotation with every field hostile serves all five builders; only its type
            // changes between the calls.
            text->FindChild("type")->SetText(type);
            std::string out = type == std::string("FreeText")  ? a.ws.BuildFreeTextAppearance(text)
                              : type == std::string("Square") ? a.ws.BuildSquareAppearance(text)
                              : type == std::string("Circle") ? a.ws.BuildCircleAppearance(text)
                              : type == std::string("Line")   ? a.ws.BuildLineAppearance(text)
                                                              : a.ws.BuildInkAppearance(text);
            // The builders' own names are GS0 and F0, so /X and F1 can only come from the file.
            // The last three catch numbers printed as infinite, as not a number or with an
            // exponent.
            for (const char* bad : {"Do", "/X", "(", ">>", "\\", "F1", "inf", "nan", "e+"})
                EXPECT_EQ(out.find(bad), std::string::npos) << type << " " << h << ": " << out;
        }
    }
    // A colour of fewer numbers is completed, one of none takes the default.
    XmlElement* square = annot({{"type", "Square"}, {"rect", "0,0,10,10"}, {"color", "0.5"}});
    // A width is needed here, since without one no stroke colour is written. The 0 after RG in the
    // expected texts begins the width, 1 pixel or 0.75 points, and so shows that no fill colour
    // comes between.
    AddStream(square, "", {{"linew", "1"}});
    EXPECT_EQ(a.ws.BuildStrokeFillPrefix(square).substr(0, 12), "0.5 0 0 RG\n0");
    square->FindChild("color")->SetText("red");
    EXPECT_EQ(a.ws.BuildStrokeFillPrefix(square).substr(0, 10), "1 1 0 RG\n0");
}

// Every kind drawn by poppler on a page turned 0, 90, 180 and 270 degrees:
// what the file places at a point of the displayed page is drawn there.
TEST(AppearancePixels, ShapesLandWhereTheDisplayedPageHasThem)
{
    fixtures::TempDir dir;
    // Pages whose box starts at the origin, and an unturned one whose box
    // does not.
    const std::array<int, 3> pages[] = {{0, 0, 0}, {90, 0, 0}, {180, 0, 0}, {270, 0, 0}, {0, 50, 20}};
    // Each entry gives rotation, left and bottom. The page measures 400 by 300 and shows as 300 by
    // 400 when turned sideways, so all shapes stay below 300 in both directions to be visible in
    // every case.
    for (const auto& [rotate, left, bottom] : pages) {
        AnnotWorkspace a;
        XmlElement* page = a.AddPage(1, 400, 300, rotate);
        // The geometry takes the origin with width and height, while the page box built below
        // takes two opposite corners; both must describe the same page.
        a.ws.SetPageGeometry(1, {float(left), float(bottom), 400, 300, rotate});
        const std::string box = std::to_string(left) + " " + std::to_string(bottom) + " " +
                                std::to_string(left + 400) + " " + std::to_string(bottom + 300);
        XmlElement* square = AnnotWorkspace::AddAnnot(page, {{"type", "Square"}, {"rect", "40,50,140,110"},
                                                             {"color", "1 0 0"}});
        AddStream(square, "", {{"linew", "4"}, {"fill", "1"}, {"fillcolor", "0 0 1"}});
        XmlElement* circle = AnnotWorkspace::AddAnnot(page, {{"type", "Circle"}, {"color", "1 0 0"}});
        AddStream(circle, "160,50,240,110", {{"linew", "2"}, {"fill", "1"}, {"fillcolor", "0 1 0"}});
        XmlElement* line = AnnotWorkspace::AddAnnot(page, {{"type", "Line"}, {"color", "0 0 1"}});
        AddStream(line, "40,200,140,200", {{"linew", "3"}, {"lb", "OpenArrow"}, {"le", "ClosedArrow"}});
        XmlElement* ink = AnnotWorkspace::AddAnnot(page, {{"type", "Ink"}, {"color", "1 0 0"}});
        AddStream(ink, "160,170,250,170", {{"linew", "3"}});
        // A stroke without a point stands between two good ones, to show that it does not stop
        // those after it.
        AddStream(ink, "170", {{"linew", "3"}});
        AddStream(ink, "160,190,250,190", {{"linew", "3"}});
        XmlElement* text = AnnotWorkspace::AddAnnot(page, {{"type", "FreeText"},
                                                           {"rect", "150,220,290,280"},
                                                           {"fontsize", "20"},
                                                           {"fontcolor", "0 0 0"},
                                                           {"fontheight", "20"},
                                                           {"tx", "155"},
                                                           {"ty", "225"},
                                                           {"contents", "Hello"}});
        AddStream(text, "", {{"linew", "0"}, {"fill", "1"}, {"fillcolor", "1 1 0"}});

        // The pieces follow each other without q and Q, so colours, width and dash set by one
        // remain in force for the next until it sets its own.
        const std::string content = a.ws.BuildSquareAppearance(square) + a.ws.BuildCircleAppearance(circle) +
                                    a.ws.BuildLineAppearance(line) + a.ws.BuildInkAppearance(ink) +
                                    a.ws.BuildFreeTextAppearance(text);
        // The builders refer to GS0 and F0 by name, so the page has to define both.
        const std::string resources =
            "/ExtGState << /GS0 << /Type /ExtGState >> >> /Font << /F0 << /Type /Font /Subtype /Type1 "
            "/BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >>";
        // The left edge is part of the name because two of the cases have rotation 0. The same
        // name finds the PDF again for pdftotext below.
        const std::string name = "turned" + std::to_string(rotate) + "_" + std::to_string(left);
        const probe::Image img = probe::render(dir, probe::pagePdf(content, rotate, box, resources), name);
        SCOPED_TRACE("rotate " + std::to_string(rotate) + " origin " + std::to_string(left) + "," +
                     std::to_string(bottom));
        // One pixel stands for one point, so the coordinates of the file can be used as pixel
        // positions. The reads below rely on this size, hence the assertion.
        ASSERT_EQ(img.width, rotate % 180 ? 300 : 400);

        // Square: blue inside, its red frame 2 points in from the rect, white outside.
        EXPECT_TRUE(probe::near(img.rgb(90, 80), 0, 0, 255));
        // The width of 4 pixels is 3 points, so the frame centred on 42 covers 40.5 to 43.5, and
        // 37 lies outside it.
        EXPECT_TRUE(probe::near(img.rgb(42, 80), 255, 0, 0));
        EXPECT_TRUE(probe::near(img.rgb(37, 80), 255, 255, 255));
        // Circle: green at the centre, red on its outline (radius 38 across).
        EXPECT_TRUE(probe::near(img.rgb(200, 80), 0, 255, 0));
        // The radius is 40 - 2 = 38 and the stroke 2 wide, so red covers 237 to 239 and 244 is
        // already white.
        EXPECT_TRUE(probe::near(img.rgb(238, 80), 255, 0, 0));
        EXPECT_TRUE(probe::near(img.rgb(244, 80), 255, 255, 255));
        // Line: the arms of both arrows lie along the line, none beyond its ends.
        for (int side : {-3, 3}) {
            // Five points in from the end, an arm at 30 degrees is 5 * tan 30, about 2.9, away
            // from the line. The line itself reaches only 1.5 to either side, so blue at 3 comes
            // from the arm.
            EXPECT_TRUE(probe::near(img.rgb(45, 200 + side), 0, 0, 255)) << side;
            EXPECT_TRUE(probe::near(img.rgb(35, 200 + side), 255, 255, 255)) << side;
            EXPECT_TRUE(probe::near(img.rgb(135, 200 + side), 0, 0, 255)) << side;
            EXPECT_TRUE(probe::near(img.rgb(145, 200 + side), 255, 255, 255)) << side;
        }
        // Ink: both good strokes drawn.
        EXPECT_TRUE(probe::near(img.rgb(205, 170), 255, 0, 0));
        EXPECT_TRUE(probe::near(img.rgb(205, 190), 255, 0, 0));
        // This is the midpoint between the end of the first good stroke and the start of the last,
        // so a path that joined them would colour it.
        EXPECT_TRUE(probe::near(img.rgb(205, 180), 255, 255, 255));
        // FreeText: yellow box; the text one line below the origin, upright.
        EXPECT_TRUE(probe::near(img.rgb(280, 270), 255, 255, 0));
        // The words are read from the PDF rather than from pixels, as -bbox gives each word's box
        // in coordinates of the displayed page, with y counted downwards.
        const ChildRun words = RunProgram({"/usr/bin/pdftotext", "-bbox", dir / (name + ".pdf"), "-"});
        const std::size_t at = words.output.find(">Hello<");
        ASSERT_NE(at, std::string::npos) << words.output;
        // The box stands in the opening tag before the word, so the search goes backwards from the
        // match; the assertion above makes sure that there is one.
        const std::size_t open = words.output.rfind("<word", at);
        double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
        ASSERT_EQ(std::sscanf(words.output.c_str() + open, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"",
                              &xMin, &yMin, &xMax, &yMax),
                  4);
        EXPECT_NEAR(xMin, 155, 3);
        EXPECT_NEAR(yMax, 240 + 5, 6);   // baseline 15 points below ty, plus the descent
        // Hello at 20 points is about 45 wide and much less high. Text lying on its side would
        // have a box taller than wide.
        EXPECT_GT(xMax - xMin, 1.5 * (yMax - yMin));
    }
}

} // namespace
