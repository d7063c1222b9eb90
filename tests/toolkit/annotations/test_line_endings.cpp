// Dash styles, segment angles and the line endings, checked as text and as
// pixels drawn by poppler.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/toolkit/annotations/render_probe.h"
#include "toolkit/annotations/line_endings.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/pdf_object.h"

namespace {

// Holds dash operators, segment angles and line-ending paths to fixed values, then draws arrow
// endings on a page and looks at the pixels. The text tests pin spacing and the number of decimals
// as well as the coordinates, so a change of number format fails them. In the pixel test the
// direction from SegmentAngle goes into DrawLineEnding, its operators are appended to a plain line
// from FormatLine, and the page made of both is rendered and probed at computed points. The tests
// share no state, so their order does not matter.
std::string FormatLine(float x1, float y1, float x2, float y2)
{
    return FormatFixed(x1, 4) + " " + FormatFixed(y1, 4) + " m " + FormatFixed(x2, 4) + " " + FormatFixed(y2, 4) +
           " l S\n";
}

TEST(DashStyles, IndexGivesTheDashOperator)
{
    // Indexes 7, -1 and 1 << 30 give the same solid line as 0, so an index has to be checked at
    // both ends of the range 0 to 6.
    const std::pair<int, const char*> cases[] = {
        {0, "[] 0 d"},          {1, "[2 2 ] 0 d"},      {2, "[3 3 ] 0 d"},       {3, "[4 4 ] 0 d"},
        {4, "[4 3 2 3 ] 0 d"}, {5, "[4 3 16 3 ] 0 d"}, {6, "[8 4 4 4 ] 0 d"},  {7, "[] 0 d"},
        {-1, "[] 0 d"},        {1 << 30, "[] 0 d"},
    };
    for (const auto& [index, text] : cases)
        EXPECT_EQ(DashIndexToArray(index), text) << index;
}

TEST(DashStyles, ArrayGivesTheIndexAndEveryIndexRoundTrips)
{
    // An array that matches no style gives 0. [2.5 2] counts as [2 2], style 1, and [3] as [3 3],
    // style 2, but [4] gives 0 although [4 4] is style 3. [4 3] shows that the beginning of a
    // longer style is not enough.
    const std::pair<const char*, int> cases[] = {
        {"[4 3 2 3]", 4}, {"[4 3 16 3]", 5}, {"[4 4]", 3}, {"[8 4 4 4]", 6}, {"[]", 0},  {"[5 5]", 0},
        {"[4 3 3 3]", 0}, {"[4]", 0},        {"[2.5 2]", 1}, {"[3]", 2},      {"[/X 2]", 0}, {"[4 3]", 0},
    };
    for (const auto& [array, index] : cases) {
        const std::string text = std::string("1 0 obj ") + array + " endobj";
        PdfObject node;
        node.ParseIndirectObject(text.data(), text.data() + text.size());
        EXPECT_EQ(DashArrayToIndex(&node), index) << array;
    }
    EXPECT_EQ(DashArrayToIndex(nullptr), 0);
    // The operator of each style read back as an array gives the style again.
    for (int i = 0; i <= 6; ++i) {
        const std::string dash = DashIndexToArray(i);
        // Only the part up to the bracket is an array: "[2 2 ] 0 d" is cut to "[2 2 ]", without
        // the phase and the operator.
        const std::string text = "1 0 obj " + dash.substr(0, dash.find(']') + 1) + " endobj";
        PdfObject node;
        node.ParseIndirectObject(text.data(), text.data() + text.size());
        EXPECT_EQ(DashArrayToIndex(&node), i) << dash;
    }
}

TEST(SegmentGeometry, AnglesCoverEveryQuadrant)
{
    // Directions to the lower left go on past pi instead of turning negative as with atan2: (-1,
    // -1) gives 5 pi / 4. The last case has dx 3, dy -4 and length 5, hence the sine of -0.8. A
    // segment without length gives 0.
    const double pi = 3.14159265;
    struct Case {
        float x1, y1, x2, y2;
        double angle;
    } cases[] = {
        {0, 0, 0, 0, 0},           {0, 0, 1, 0, 0},         {0, 0, -1, 0, pi},         {0, 0, 0, 1, pi / 2},
        {0, 0, 0, -1, -pi / 2},    {0, 0, 1, 1, pi / 4},    {0, 0, -1, -1, pi + pi / 4}, {5, 5, 2, 8, pi - pi / 4},
        {10, 10, 13, 6, std::asin(-0.8)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SegmentAngle(c.x1, c.y1, c.x2, c.y2), c.angle, 1e-6) << c.x2 << "," << c.y2;
}

TEST(SegmentGeometry, RotationTurnsTheEndAboutTheStart)
{
    float x = 0, y = 0;
    // The offset (3, 4) turned a quarter anticlockwise is (-4, 3), so the end moves from (13, 14)
    // to (6, 13).
    EXPECT_EQ(RotateSegmentEnd(3.14159265f / 2, 10, 10, 13, 14, &x, &y), 1);
    EXPECT_NEAR(x, 10 - 4, 1e-4);
    EXPECT_NEAR(y, 10 + 3, 1e-4);
    // Start and end coincide, so there is nothing to turn; the call still returns 1 and gives the
    // point back.
    EXPECT_EQ(RotateSegmentEnd(1.0f, 7, 8, 7, 8, &x, &y), 1);
    EXPECT_FLOAT_EQ(x, 7);
    EXPECT_FLOAT_EQ(y, 8);
}

TEST(LineEndingText, PathsPlacedWidenedAndTurned)
{
    // Arrow arms are 3 line widths long at 30 degrees: for width 1 they reach 3 cos 30 = 2.5981
    // along the angle and 1.5 across. At pi / 2 the offset (2.5981, -1.5) becomes (1.5, 2.5981),
    // which gives the ClosedArrow's first point. Closed shapes end in "s", which closes the path
    // before stroking it.
    const float pi = 3.14159265f;
    struct Case {
        const char* name;
        float angle, w, x, y;
        const char* text;
    } cases[] = {
        {"OpenArrow", 0, 1, 100, 200, " 102.5981 198.5000 m  100.0000 200.0000 l  102.5981 201.5000 l S\n"},
        {"OpenArrow", 0, 2, 100, 200, " 105.1961 197.0000 m  100.0000 200.0000 l  105.1961 203.0000 l S\n"},
        {"ClosedArrow", pi / 2, 1, 100, 200, " 101.5000 202.5981 m  100.0000 200.0000 l  98.5000 202.5981 l s\n"},
        {"ROpenArrow", 0, 1, 100, 200, " 97.4019 201.5000 m  100.0000 200.0000 l  97.4019 198.5000 l S\n"},
        {"Butt", 0, 3, 100, 200, " 100.0000 203.0000 m  100.0000 197.0000 l S\n"},
        {"Diamond", 0, 1, 100, 200,
         " 99.0000 200.0000 m  100.0000 201.0000 l  101.0000 200.0000 l  100.0000 199.0000 l s\n"},
        {"Diamond", 1.3f, 1, 100, 200,
         " 99.0000 200.0000 m  100.0000 201.0000 l  101.0000 200.0000 l  100.0000 199.0000 l s\n"},
        {"Square", 2, 2, 10, 10, "8.0000 8.0000 4.000000 4.000000 re S\n"},
        {"None", 0, 1, 100, 200, "\n"},
        {"openarrow", 0, 1, 100, 200, "\n"},
        {"", 0, 1, 100, 200, "\n"},
    };
    // Diamond gives the same text at angle 1.3 as at 0. Names are matched with their case, and an
    // unknown or empty one gives a lone newline, so the result can be appended without a check.
    for (const Case& c : cases)
        EXPECT_EQ(DrawLineEnding(c.name, c.angle, c.w, c.x, c.y), c.text) << c.name << " " << c.angle;
}

TEST(LineEndingText, CircleRadiusIsTheLineWidth)
{
    // The angle 0.7 must leave no trace, since DrawCircleEnding takes none. The path starts at the
    // right, 50 + 3, and one of its four curves ends at the top, 60 + 3.
    const std::string circle = DrawLineEnding("Circle", 0.7f, 3, 50, 60);
    EXPECT_EQ(circle, DrawCircleEnding(3, 50, 60));
    EXPECT_EQ(circle.substr(0, circle.find('\n')), "53.0000 60.0000 m");
    EXPECT_NE(circle.find(" 50.0000 63.0000 c\n"), std::string::npos);
    EXPECT_EQ(circle.substr(circle.size() - 4), "h\nS\n");
    EXPECT_EQ(std::count(circle.begin(), circle.end(), 'c'), 4);
}

// Which side of its end point an ending's strokes lie on, as poppler draws
// them: lines in six directions, each with an ending at both ends.
TEST(LineEndingPixels, ArrowHeadsPointTheRightWay)
{
    fixtures::TempDir dir;
    const float pi = 3.14159265f;
    const float w = 4;
    struct Line {
        float x1, y1, x2, y2;
    } lines[] = {
        {100, 150, 300, 150}, {300, 150, 100, 150}, {200, 50, 200, 250},
        {200, 250, 200, 50},  {120, 60, 280, 220},  {280, 60, 120, 220},
    };
    // Arms of an arrow for width 4 reach 10.39 points along the line and 6
    // across; the probe sits on an arm, 4 points from the line.
    const float along = 4.0f / 6.0f * 2.598f * w, across = 4;
    const char* kinds[][2] = {{"OpenArrow", "ClosedArrow"}, {"ROpenArrow", "RClosedArrow"}};
    int n = 0;
    for (const auto& kind : kinds)
        for (const Line& l : lines) {
            // The ending at the start takes the line's own direction and the one at the far end
            // the opposite, so both angles point inward along the line.
            const float a = SegmentAngle(l.x1, l.y1, l.x2, l.y2);
            std::string content = "0 G 4 w\n" + FormatLine(l.x1, l.y1, l.x2, l.y2);
            content += DrawLineEnding(kind[0], a, w, l.x1, l.y1);
            content += DrawLineEnding(kind[1], a + pi, w, l.x2, l.y2);
            const probe::Image img = probe::render(dir, probe::pagePdf(content), "line" + std::to_string(n++));
            ASSERT_EQ(img.width, 400);
            const bool reversed = std::string(kind[0])[0] == 'R';
            const double len = std::hypot(l.x2 - l.x1, l.y2 - l.y1);
            const double ux = (l.x2 - l.x1) / len, uy = (l.y2 - l.y1) / len;
            // At each end: "inward" is along the line, towards its other end.
            const struct {
                float x, y;
                double ix, iy;
            } ends[] = {{l.x1, l.y1, ux, uy}, {l.x2, l.y2, -ux, -uy}};
            for (const auto& e : ends)
                for (int side : {-1, 1}) {
                    // (nx, ny) is the inward direction turned by a quarter, and side picks one of
                    // the two arms.
                    const double nx = -e.iy * side, ny = e.ix * side;
                    const double inX = e.x + along * e.ix + across * nx, inY = e.y + along * e.iy + across * ny;
                    const double outX = e.x - along * e.ix + across * nx, outY = e.y - along * e.iy + across * ny;
                    // Page y grows upwards and image rows downwards, hence 300 - y. For the first
                    // line's start, (100, 150), with side 1, the inner point is (106.93, 154),
                    // which is pixel (106, 146).
                    const int inside = img.at(int(std::floor(inX)), int(std::floor(300 - inY)));
                    const int outside = img.at(int(std::floor(outX)), int(std::floor(300 - outY)));
                    // The reversed kinds have their arms beyond the end point, so the two probes
                    // change roles.
                    const int arm = reversed ? outside : inside, open = reversed ? inside : outside;
                    // The gap between 100 and 200 makes a half-covered grey pixel fail either
                    // check.
                    EXPECT_LT(arm, 100) << kind[0] << " end " << e.x << "," << e.y << " side " << side;
                    EXPECT_GT(open, 200) << kind[0] << " end " << e.x << "," << e.y << " side " << side;
                }
        }
}

} // namespace
