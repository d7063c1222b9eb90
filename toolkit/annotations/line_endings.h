#pragma once
// Drawing pieces that the shape appearances of imported annotations and the
// items drawn into page content share: the seven dash styles of the XML
// files (index 0 to 6) and their inverse, the angle of a segment, turning a
// point about a segment's start, and the endings drawn at a line's ends.
// None of them keeps state or touches a document; each gives content text
// or numbers.
//
// Callers draw the ending of a line's start point with the angle from start
// to end (SegmentAngle) and the ending of its end point with that angle plus
// kLinePi, each at its own point.
#include <string>
#include <string_view>

class PdfObject;

// The value of pi that every angle here is computed with.
inline constexpr float kLinePi = 3.14159265f;
// Control-point factor of the quarter-circle Bezier arcs.
inline constexpr double kCircleArcFactor = 0.55555359612337;

// The "d" operator of a dash style index: "[] 0 d", "[2 2 ] 0 d", ...; any
// index outside 0..6 gives "[] 0 d".  No line end.
std::string DashIndexToArray(int index);
// The dash style index (0..6) of a dash array node (null or empty: 0).
int DashArrayToIndex(PdfObject* array);
// Angle of the segment from the first point to the second, in radians
// between -pi/2 and 3*pi/2; 0 for a segment of length 0.
float SegmentAngle(float x1, float y1, float x2, float y2);
// The second point turned about the first by delta; always 1.
int RotateSegmentEnd(float delta, float x1, float y1, float x2, float y2, float* x, float* y);
// The path of the named ending (OpenArrow, ClosedArrow, ROpenArrow,
// RClosedArrow, Butt, Diamond, Circle, Square; case matters) for a line of
// width w whose end is at (x, y), turned by angle; an unknown name gives "\n".
std::string DrawLineEnding(std::string_view name, float angle, float w, float x, float y);
// An axis-parallel square of side 2w centred on the point, stroked.
std::string DrawSquareEnding(float w, float x, float y);
// A circle of radius r about the point, stroked.
std::string DrawCircleEnding(float r, float x, float y);
