/*
 * Produces PDF content text for dashes and line ends, with the angle arithmetic behind them, and
 * keeps no state. DrawLineEnding takes an ending's path from a table made for width 1, enlarges
 * each point for the real width, moves it to the line's end and turns it there with
 * RotateSegmentEnd, which itself relies on SegmentAngle. Circles and squares are computed without
 * the table. DashIndexToArray and DashArrayToIndex must keep agreeing on the dash numbers.
 */
#include "toolkit/annotations/line_endings.h"

#include <cmath>

#include "toolkit/core/number_text.h"
#include "toolkit/core/pdf_object.h"

namespace {

constexpr double kPi = 3.14159265;

// Each ending drawn for a line of width 1 whose end is the origin, pointing
// along the positive x axis.
struct LineEndingRow {
    std::string_view name;
    std::string_view path;
};

// Rows that differ only in S and s share their points: s closes the path before stroking. The
// arrows have sides of length 3 at 30 degrees to the axis, and the R forms are the same after half
// a turn.
constexpr LineEndingRow kLineEndingTable[] = {
    {"OpenArrow", "2.598115 -1.500013 m 0.0000 0.0000 l 2.598115 1.499987 l S"},
    {"ClosedArrow", "2.598115 -1.500013 m 0.0000 0.0000 l 2.598115 1.499987 l s"},
    {"ROpenArrow", "-2.598115 1.500013 m 0.0000 0.0000 l -2.598115 -1.499987 l S"},
    {"RClosedArrow", "-2.598115 1.500013 m 0.0000 0.0000 l -2.598115 -1.499987 l s"},
    {"Butt", "0.0000 1.000013 m 0.0000 -0.999987 l S"},
    {"Diamond", "-1.000015 0.0000 m 0.0000 1.000013 l 0.999985 0.0000 l 0.0000 -0.999987 l s"},
};

// Moves a coordinate away from 0 by `by` (0 stays 0).
float widen(float v, double by)
{
    if (v > 0)
        return float(v + by);
    if (v < 0)
        return float(v - by);
    return v;
}

std::string pair4(double x, double y)
{
    return FormatFixed(x, 4) + " " + FormatFixed(y, 4);
}

} // namespace

std::string DashIndexToArray(int index)
{
    switch (index) {
    case 1:
        return "[2 2 ] 0 d";
    case 2:
        return "[3 3 ] 0 d";
    case 3:
        return "[4 4 ] 0 d";
    case 4:
        return "[4 3 2 3 ] 0 d";
    case 5:
        return "[4 3 16 3 ] 0 d";
    case 6:
        return "[8 4 4 4 ] 0 d";
    default:
        return "[] 0 d";
    }
}

int DashArrayToIndex(PdfObject* array)
{
    if (!array)
        return 0;
    const int count = array->ChildCount();
    if (count == 0)
        return 0;
    // A missing element reads as -1, which matches no case, so [4] alone ends in index 0.
    auto element = [&](int i) -> long long {
        PdfObject* child = i < count ? array->ChildAt(i) : nullptr;
        return child ? LeadingInteger(child->Value()) : -1;
    };
    switch (element(0)) {
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        if (element(1) == 4)
            return 3;
        if (element(2) == 2)
            return 4;
        if (element(2) == 16)
            return 5;
        return 0;
    case 8:
        return 6;
    default:
        return 0;
    }
}

float SegmentAngle(float x1, float y1, float x2, float y2)
{
    const double dx = double(x2) - x1, dy = double(y2) - y1;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0)
        return 0;
    double a = std::asin(dy / length);
    // asin covers only the right half, so a segment going left is mirrored: from (0, 0) to (-1,
    // -1) asin gives -pi/4 and the result is 5*pi/4.
    if (x2 < x1)
        a = kPi - a;
    return float(a);
}

int RotateSegmentEnd(float delta, float x1, float y1, float x2, float y2, float* x, float* y)
{
    const double dx = double(x2) - x1, dy = double(y2) - y1;
    const double length = std::sqrt(dx * dx + dy * dy);
    const double b = double(SegmentAngle(x1, y1, x2, y2)) + delta;
    *x = float(x1 + length * std::cos(b));
    *y = float(y1 + length * std::sin(b));
    return 1;
}

std::string DrawSquareEnding(float w, float x, float y)
{
    return pair4(double(x) - w, double(y) - w) + " " + FormatFixed(2.0 * w) + " " + FormatFixed(2.0 * w) + " re S\n";
}

std::string DrawCircleEnding(float r, float x, float y)
{
    const double k = r * kCircleArcFactor;
    const double cx = x, cy = y;
    std::string out = pair4(cx + r, cy) + " m\n";
    // Quarter arcs, counter-clockwise from the rightmost point, each starting where the one before
    // it ended.
    const double arcs[4][6] = {
        {cx + r, cy + k, cx + k, cy + r, cx, cy + r},
        {cx - k, cy + r, cx - r, cy + k, cx - r, cy},
        {cx - r, cy - k, cx - k, cy - r, cx, cy - r},
        {cx + k, cy - r, cx + r, cy - k, cx + r, cy},
    };
    for (const auto& arc : arcs)
        out += pair4(arc[0], arc[1]) + " " + pair4(arc[2], arc[3]) + " " + pair4(arc[4], arc[5]) + " c\n";
    out += "h\nS\n";
    return out;
}

std::string DrawLineEnding(std::string_view name, float angle, float w, float x, float y)
{
    if (name == "Circle")
        return DrawCircleEnding(w, x, y);
    if (name == "Square")
        return DrawSquareEnding(w, x, y);
    std::string_view path;
    for (const LineEndingRow& row : kLineEndingTable)
        if (row.name == name)
            path = row.path;
    // A diamond stays upright whatever the line's direction.
    if (name == "Diamond")
        angle = 0;
    const bool arrow = name == "OpenArrow" || name == "ClosedArrow" || name == "ROpenArrow" || name == "RClosedArrow";
    // The width beyond 1. At width 2 the arrow point 2.598115 -1.500013 becomes 5.196115
    // -3.000013, while the tip at 0 0 stays.
    const double grow = double(w) - 1;

    std::string out;
    bool nextIsX = true;
    float px = 0;
    std::size_t i = 0;
    while (i < path.size()) {
        const char c = path[i];
        // Operators and blanks are copied as they stand; only numbers are collected, in pairs.
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) {
            out += c;
            ++i;
            continue;
        }
        const float value = float(LeadingReal(path.substr(i)));
        if (nextIsX) {
            px = value;
            nextIsX = false;
        } else {
            float qx = arrow ? widen(px, grow * 2.598) : widen(px, grow);
            float qy = arrow ? widen(value, grow * 1.5) : widen(value, grow);
            // Shifted to the line's end before turning, since the turn is about that same point.
            qx += x;
            qy += y;
            float rx = 0, ry = 0;
            RotateSegmentEnd(angle, x, y, qx, qy, &rx, &ry);
            out += pair4(rx, ry);
            nextIsX = true;
        }
        // Goes on at the blank, which the next round copies, so the rewritten text keeps its
        // separators.
        const std::size_t blank = path.find(' ', i);
        i = blank == std::string_view::npos ? path.size() : blank;
    }
    out += "\n";
    return out;
}
