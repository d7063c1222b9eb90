// The metafile player: pictures drawn from small metafiles made here, read
// back through ImageMagick and probed pixel by pixel.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <random>

#include "tests/toolkit/commands/emf_writer.h"
#include "tests/toolkit/commands/program_fixture.h"
#include "tests/toolkit/commands/wmf_writer.h"
#include "toolkit/commands/emf_to_bmp.h"
#include "toolkit/core/message_output.h"

namespace {

using fixtures::readFile;
using fixtures::writeFile;

// Red is in the lowest byte of these values and blue in the third. The probes further down are
// written the other way round, as rrggbb text, so kRed is seen as "ff0000" there.
constexpr std::uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;   // Windows colour values

// Records that select a solid brush and a null pen, as objects 1 and 2.
EmfWriter& Solid(EmfWriter& w, std::uint32_t colour)
{
    // The fields are the object number, the style (0 is solid), the colour and the hatch, which a
    // solid brush does not use. Stock objects have the top bit set in place of an object number.
    // With the null pen a shape has no outline, so its edge pixels have the brush's colour or the
    // background's.
    w.record(39, {1, 0, std::int32_t(colour), 0});   // CREATEBRUSHINDIRECT
    w.record(37, {1});                              // SELECTOBJECT
    w.record(37, {std::int32_t(0x80000008)});       // NULL_PEN
    return w;
}

// Three bytes a pixel, rows from the top and without padding between them. The index in at()
// depends on this.
struct Picture {
    int width = 0, height = 0;
    std::string rgb;   // as ImageMagick read the file
    std::string at(int x, int y) const
    {
        // For x = 1, y = 2 in a picture 96 wide the index is (2 * 96 + 1) * 3 = 579. Nothing is
        // checked here: the point must lie inside the picture.
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        char text[16];
        std::snprintf(text, sizeof text, "%02x%02x%02x", (unsigned char)rgb[i], (unsigned char)rgb[i + 1],
                      (unsigned char)rgb[i + 2]);
        return text;
    }
};

// Shared by the tests of enhanced metafiles. A test fills an EmfWriter, convert() turns it into a
// bitmap file and reads that back with ImageMagick, and check() runs a table of such drawings and
// compares single pixels. The files live in a temporary folder and are written anew for each
// picture.
class EmfPlayer : public ::testing::Test {
protected:
    fixtures::TempDir dir;

    // Pictures drawn from metafiles of 96 x 96 pixels, and the colours
    // some of their pixels must have.
    struct Probe {
        int x, y;
        const char* rgb;
    };
    // The drawing is a function on a writer, so the table can hold it before any writer exists.
    // The name is a bare pointer, as are the probes' colours: strings built at run time have to
    // outlive the table.
    struct Case {
        const char* what;
        std::function<void(EmfWriter&)> draw;
        std::vector<Probe> probes;
    };
    void check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // A new writer for each case, so that no object, mode or clip of one drawing reaches
            // the next.
            EmfWriter w;
            c.draw(w);
            const Picture p = convert(w);
            // This has to stop the test, not just report: the probes assume a row of 96 pixels,
            // and with another width their indexes would point at other pixels or past the data.
            ASSERT_EQ(p.width, 96);
            for (const Probe& probe : c.probes)
                EXPECT_EQ(p.at(probe.x, probe.y), probe.rgb) << probe.x << "," << probe.y;
        }
    }

    // Converts the metafile; the bitmap as ImageMagick reads it.
    Picture convert(const EmfWriter& w)
    {
        const std::string emf = dir / "in.emf", bmp = dir / "out.bmp";
        writeFile(emf, w.bytes());
        // The name is the same for each conversion. Without the removal a player that wrote
        // nothing would be judged by the bitmap of the picture before.
        std::remove(bmp.c_str());
        EXPECT_EQ(EmfToBmp(emf, bmp), 1);
        const std::string file = readFile(bmp);
        EXPECT_GE(file.size(), 54u);
        // Byte 28 is the low byte of the bit count: 14 bytes of file header, then 14 into the
        // information header. Both headers together are 54 bytes, hence the test of the size
        // before the byte is read.
        if (file.size() >= 54)
            EXPECT_EQ(file[28], 24);   // always 24 bits
        Picture p;
        std::string size;
        EXPECT_EQ(fixtures::run("/usr/bin/identify -format '%w %h' '" + bmp + "'", &size), 0);
        std::sscanf(size.c_str(), "%d %d", &p.width, &p.height);
        // ImageMagick unpacks the bitmap to bare RGB bytes, so row padding and the bottom-up order
        // of the file are dealt with by a reader that is not the toolkit's own. The size check
        // after it guards the indexes of Picture::at().
        EXPECT_EQ(fixtures::run("/usr/bin/convert '" + bmp + "' -depth 8 rgb:'" + dir / "raw.rgb" + "'"), 0);
        p.rgb = readFile(dir / "raw.rgb");
        EXPECT_EQ(p.rgb.size(), std::size_t(p.width) * std::size_t(p.height) * 3);
        return p;
    }
};

// A STRETCHDIBITS record's body: the whole 2 x 2 picture stretched to the
// destination rectangle.
std::string StretchDibBody(int bits, const std::uint32_t colours[4], int x, int y, int w, int h)
{
    const std::string dib = Dib2x2(bits, colours);
    // What stands between the header and the pixels depends on the depth: three colour masks of 4
    // bytes for 16 bits, and a colour table for 8 bits or fewer. The table is 4 << bits bytes: 8
    // for 1 bit, 64 for 4 bits, 1024 for 8 bits.
    const std::size_t infoSize = 40 + (bits == 16 ? 12 : 0) + (bits <= 8 ? 4u << bits : 0);
    std::string body(16, '\0');   // bounds
    // Offsets in a record count from its start, with the 8 bytes of type and size that the body
    // does not hold. So the bitmap begins at 8 + 16 (bounds) + 14 * 4 (these fields) = 80. The
    // operation 0x00CC0020 is SRCCOPY.
    for (std::uint32_t v : {std::uint32_t(x), std::uint32_t(y), 0u, 0u, 2u, 2u, 80u, std::uint32_t(infoSize),
                            std::uint32_t(80 + infoSize), std::uint32_t(dib.size() - infoSize), 0u, 0x00CC0020u,
                            std::uint32_t(w), std::uint32_t(h)})
        EmfWriter::put32(body, v);
    return body + dib;
}

} // namespace

TEST_F(EmfPlayer, FrameGivesTheSizeAndAWhitePicture)
{
    EmfWriter w;
    const Picture p = convert(w);
    EXPECT_EQ(p.width, 96);
    EXPECT_EQ(p.height, 96);
    // A row is 96 * 3 = 288 bytes, which is a multiple of 4 already, so the file has no padding to
    // count.
    EXPECT_EQ(readFile(dir / "out.bmp").size(), 54u + 96 * 288);
    EXPECT_EQ(p.rgb, std::string(96 * 96 * 3, '\xFF'));

    // The frame is in hundredths of a millimetre. 5080 is 50.8 mm or two inches, 192 pixels at 96
    // to the inch; 1270 is half an inch, 48 pixels.
    EmfWriter wide(0, 0, 5080, 1270);
    const Picture q = convert(wide);
    EXPECT_EQ(q.width, 192);
    EXPECT_EQ(q.height, 48);
}

// One small drawing for each kind of record. The probes come in pairs where they can: a pixel the
// shape must cover and one it must leave white, so that a player which paints too much fails as
// surely as one which paints nothing.
TEST_F(EmfPlayer, ShapesPensBrushesAndTransforms)
{
    const std::vector<Case> cases = {
        {"rectangle", [](EmfWriter& w) { Solid(w, kRed).record(43, {10, 10, 50, 50}); },
         {{30, 30, "ff0000"}, {70, 70, "ffffff"}, {5, 5, "ffffff"}}},
        {"ellipse", [](EmfWriter& w) { Solid(w, kBlue).record(42, {0, 0, 96, 96}); },
         {{48, 48, "0000ff"}, {2, 2, "ffffff"}, {93, 93, "ffffff"}}},
        {"polygon 32", [](EmfWriter& w) { Solid(w, kGreen).poly(3, {0, 0, 96, 0, 0, 96}, false); },
         {{10, 10, "00ff00"}, {90, 90, "ffffff"}}},
        {"polygon 16", [](EmfWriter& w) { Solid(w, kGreen).poly(86, {96, 96, 0, 96, 96, 0}, true); },
         {{90, 90, "00ff00"}, {10, 10, "ffffff"}}},
        {"polypolygon 16",
         [](EmfWriter& w) {
             Solid(w, kRed);
             std::string body(16, '\0');
             // Two polygons, eight points together, then the number of points of each.
             for (std::uint32_t v : {2u, 8u, 4u, 4u})
                 EmfWriter::put32(body, v);
             // The points are 16-bit values with the low byte first. All of these numbers are
             // below 128, so the high byte is simply 0.
             for (int v : {0, 0, 40, 0, 40, 40, 0, 40, 56, 56, 96, 56, 96, 96, 56, 96}) {
                 body.push_back(char(v));
                 body.push_back('\0');
             }
             w.raw(91, body);
         },
         {{20, 20, "ff0000"}, {76, 76, "ff0000"}, {48, 48, "ffffff"}}},
        {"pen and polyline",
         [](EmfWriter& w) {
             // The pen is 8 wide and centred on y = 50, so it covers about 46 to 54: row 53 has
             // ink and row 60 has none.
             w.record(38, {3, 0, 8, 0, std::int32_t(kBlue)});   // CREATEPEN solid, width 8
             w.record(37, {3});
             w.poly(4, {0, 50, 96, 50}, false);
             w.poly(87, {50, 0, 50, 20}, true);
         },
         {{20, 50, "0000ff"}, {20, 53, "0000ff"}, {20, 60, "ffffff"}, {50, 10, "0000ff"}, {60, 10, "ffffff"}}},
        {"move and line with a stock pen",
         [](EmfWriter& w) {
             w.record(38, {3, 0, 6, 0, 0});
             w.record(37, {3});
             w.record(27, {10, 80});   // MOVETOEX
             w.record(54, {90, 80});   // LINETO
         },
         {{50, 80, "000000"}, {50, 70, "ffffff"}}},
        {"stock brush",
         [](EmfWriter& w) {
             w.record(37, {std::int32_t(0x80000004)});   // BLACK_BRUSH
             w.record(37, {std::int32_t(0x80000008)});
             w.record(43, {0, 0, 48, 48});
             w.record(37, {std::int32_t(0x80000002)});   // GRAY_BRUSH
             w.record(43, {48, 48, 96, 96});
         },
         {{20, 20, "000000"}, {70, 70, "808080"}, {70, 20, "ffffff"}}},
        {"null brush draws only the outline",
         [](EmfWriter& w) {
             w.record(37, {std::int32_t(0x80000005)});
             w.record(38, {3, 0, 4, 0, std::int32_t(kRed)});
             w.record(37, {3});
             w.record(43, {20, 20, 76, 76});
         },
         {{48, 48, "ffffff"}, {20, 48, "ff0000"}}},
        {"anisotropic mapping",
         [](EmfWriter& w) {
             // 1000 logical units span 96 pixels, so the square from 500 to 1000 lands on 48 to
             // 96, the lower right quarter.
             w.record(17, {8});              // MM_ANISOTROPIC
             w.record(9, {1000, 1000});      // window extent
             w.record(11, {96, 96});         // viewport extent
             Solid(w, kRed).record(43, {500, 500, 1000, 1000});
         },
         {{70, 70, "ff0000"}, {40, 40, "ffffff"}}},
        {"metric mapping, y upwards",
         [](EmfWriter& w) {
             // 127 units of 0.1 mm are 12.7 mm, half an inch or 48 pixels. With y upwards from an
             // origin at row 96 the square covers rows 48 to 96; a player that ignored the
             // direction would put it below the picture.
             w.record(17, {2});              // MM_LOMETRIC: 0.1 mm
             w.record(12, {0, 96});          // viewport origin at the bottom
             Solid(w, kBlue).record(43, {0, 0, 127, 127});   // 12.7 mm square at the bottom left
         },
         {{20, 80, "0000ff"}, {20, 20, "ffffff"}, {70, 80, "ffffff"}}},
        {"world transforms",
         [](EmfWriter& w) {
             // Mode 2 puts the new matrix in front of the one in force. The square of 10 is first
             // doubled to 20 and then moved, and covers x from 40 to 60. In the opposite order the
             // move would be doubled too and the square would begin at 80, so the probe at (50,
             // 10) would be white.
             w.transform(35, {1, 0, 0, 1, 40, 0});        // move right by 40
             w.transform(36, {2, 0, 0, 2, 0, 0}, 2);      // then scale first
             Solid(w, kGreen).record(43, {0, 0, 10, 10});
         },
         {{50, 10, "00ff00"}, {58, 18, "00ff00"}, {10, 10, "ffffff"}, {64, 24, "ffffff"}}},
        {"saved and restored state",
         [](EmfWriter& w) {
             w.record(33, {});                            // SAVEDC
             // The move is made after the state was saved, and -1 restores the state saved last.
             // The square must therefore be at the origin and not at (60, 60).
             w.transform(35, {1, 0, 0, 1, 60, 60});
             w.record(34, {-1});                          // RESTOREDC
             Solid(w, kRed).record(43, {0, 0, 20, 20});
         },
         {{10, 10, "ff0000"}, {70, 70, "ffffff"}}},
        {"path filled",
         [](EmfWriter& w) {
             // The path goes along the top and down the right side, and CLOSEFIGURE adds the
             // diagonal back to (0, 0). The filled part is the triangle above that diagonal.
             Solid(w, kBlue);
             w.record(59, {});   // BEGINPATH
             w.record(27, {0, 0});
             w.poly(6, {96, 0, 96, 96}, false);   // POLYLINETO
             w.record(61, {});   // CLOSEFIGURE
             w.record(60, {});   // ENDPATH
             w.record(62, {16, 0, 0, 0});   // FILLPATH
         },
         {{80, 20, "0000ff"}, {20, 80, "ffffff"}}},
        {"path stroked",
         [](EmfWriter& w) {
             w.record(38, {3, 0, 6, 0, std::int32_t(kGreen)});
             w.record(37, {3});
             w.record(59, {});
             w.record(43, {20, 20, 76, 76});
             w.record(60, {});
             w.record(64, {16, 0, 0, 0});   // STROKEPATH
         },
         {{20, 48, "00ff00"}, {48, 48, "ffffff"}}},
        {"clip path",
         [](EmfWriter& w) {
             // Between BEGINPATH and ENDPATH the ellipse is collected and not painted. As a clip
             // it then cuts the corners off a rectangle that covers the whole picture.
             w.record(59, {});
             w.record(42, {0, 0, 96, 96});
             w.record(60, {});
             w.record(67, {1});   // SELECTCLIPPATH, RGN_AND
             Solid(w, kRed).record(43, {0, 0, 96, 96});
         },
         {{48, 48, "ff0000"}, {2, 2, "ffffff"}, {93, 2, "ffffff"}}},
        {"clip rectangle then reset",
         [](EmfWriter& w) {
             // The first rectangle asks for the full width but gets the left half. The second is
             // drawn after the reset and reaches the right side again, which shows that the clip
             // is gone and the brush is still selected.
             w.record(30, {0, 0, 48, 96});   // INTERSECTCLIPRECT
             Solid(w, kRed).record(43, {0, 0, 96, 48});
             w.record(75, {0, 5});           // EXTSELECTCLIPRGN: the whole picture
             w.record(43, {0, 48, 96, 96});
         },
         {{20, 20, "ff0000"}, {70, 20, "ffffff"}, {70, 70, "ff0000"}}},
        {"pattern blit with the brush",
         [](EmfWriter& w) {
             Solid(w, kGreen);
             // The fixed part of a BITBLT record is 100 bytes, 92 without the type and size. The
             // fields left at zero say that there is no source bitmap, and PATCOPY needs none.
             std::string body(16, '\0');
             for (std::int32_t v : {10, 10, 20, 20, 0x00F00021})   // PATCOPY
                 EmfWriter::put32(body, std::uint32_t(v));
             body.append(92 - body.size(), '\0');
             w.raw(76, body);
         },
         {{15, 15, "00ff00"}, {40, 40, "ffffff"}}},
        {"round rectangle",
         [](EmfWriter& w) { Solid(w, kRed).record(44, {10, 10, 86, 86, 40, 40}); },
         {{48, 48, "ff0000"}, {48, 11, "ff0000"}, {13, 13, "ffffff"}, {83, 83, "ffffff"}}},
        {"pie, anticlockwise from the right to the top",
         [](EmfWriter& w) { Solid(w, kBlue).record(47, {0, 0, 96, 96, 96, 48, 48, 0}); },
         {{70, 25, "0000ff"}, {25, 25, "ffffff"}, {25, 70, "ffffff"}, {70, 70, "ffffff"}}},
        {"pie, clockwise",
         [](EmfWriter& w) {
             // The same box and the same two points as in the case above, but the other way round
             // the ellipse: the three quarters left white there are the ones filled here.
             w.record(57, {2});   // SETARCDIRECTION: clockwise
             Solid(w, kBlue).record(47, {0, 0, 96, 96, 96, 48, 48, 0});
         },
         {{70, 25, "ffffff"}, {25, 25, "0000ff"}, {25, 70, "0000ff"}, {70, 70, "0000ff"}}},
        {"pie turned by a mapping with y upwards",
         [](EmfWriter& w) {
             // The window's height is negative and its origin is at 96, so y is drawn at row 96 -
             // y. The end point (48, 96) thus lies at the top of the picture, and the pie must be
             // the same upper right quarter as without the mapping: the direction of the arc is
             // not mirrored along with the points.
             w.record(17, {8});
             w.record(9, {96, -96});
             w.record(11, {96, 96});
             w.record(10, {0, 96});   // window origin: y runs up from the bottom
             Solid(w, kBlue).record(47, {0, 0, 96, 96, 96, 48, 48, 96});
         },
         {{70, 25, "0000ff"}, {25, 25, "ffffff"}, {25, 70, "ffffff"}, {70, 70, "ffffff"}}},
        {"chord: the top half",
         [](EmfWriter& w) { Solid(w, kGreen).record(46, {0, 0, 96, 96, 96, 48, 0, 48}); },
         {{48, 20, "00ff00"}, {48, 76, "ffffff"}}},
        {"arc outlined",
         [](EmfWriter& w) {
             w.record(38, {3, 0, 6, 0, std::int32_t(kRed)});
             w.record(37, {3});
             w.record(45, {8, 8, 88, 88, 88, 48, 48, 8});
         },
         {{76, 20, "ff0000"}, {20, 76, "ffffff"}, {48, 48, "ffffff"}}},
        {"arc to, then a line from its end",
         [](EmfWriter& w) {
             w.record(38, {3, 0, 4, 0, 0});
             w.record(37, {3});
             // ARCTO joins the current point to the start of its arc and leaves the current point
             // at its end. (4, 69) is the middle of the line from (0, 90) to (8, 48), and (92, 24)
             // the middle of the one from (88, 48) to (96, 0); (48, 88) is the lowest point of the
             // arc.
             w.record(27, {0, 90});
             w.record(55, {8, 8, 88, 88, 8, 48, 88, 48});   // ARCTO: the bottom half
             w.record(54, {96, 0});
         },
         {{48, 88, "000000"}, {48, 8, "ffffff"}, {4, 69, "000000"}, {92, 24, "000000"}}},
        {"angle arc",
         [](EmfWriter& w) {
             w.record(38, {3, 0, 4, 0, 0});
             w.record(37, {3});
             // The centre is also the current point, so a radius is drawn first, to (78, 48). The
             // arc turns 90 degrees anticlockwise and passes 45 degrees at (48 + 21, 48 - 21) =
             // (69, 27). It ends at (48, 18), from where the last line goes up through (48, 9).
             w.record(27, {48, 48});
             std::string body;
             for (std::int32_t v : {48, 48, 30})
                 EmfWriter::put32(body, std::uint32_t(v));
             // The two angles are floats inside a record of integers, so their bits are copied
             // unchanged and not converted.
             for (float f : {0.0f, 90.0f}) {
                 std::uint32_t bits;
                 std::memcpy(&bits, &f, 4);
                 EmfWriter::put32(body, bits);
             }
             w.raw(41, body);
             w.record(54, {48, 0});   // on from where the arc ends
         },
         {{63, 48, "000000"}, {69, 27, "000000"}, {27, 69, "ffffff"}, {48, 9, "000000"}}},
        {"poly draw: a closed outline",
         [](EmfWriter& w) {
             w.record(38, {3, 0, 4, 0, 0});
             w.record(37, {3});
             std::string body(16, '\0');
             EmfWriter::put32(body, 3);
             for (int v : {10, 10, 86, 10, 10, 86})
                 EmfWriter::put32(body, std::uint32_t(v));
             // One type byte a point: 6 moves, 2 draws a line, and 3 is a line that also closes
             // the figure. The closing side runs down the left edge, where (10, 48) probes it, and
             // no record gives its end point.
             body += std::string("\x06\x02\x03", 3);
             w.raw(56, body);
         },
         {{48, 10, "000000"}, {10, 48, "000000"}, {48, 48, "000000"}, {30, 30, "ffffff"}, {70, 70, "ffffff"}}},
        {"a pixel",
         [](EmfWriter& w) { w.record(15, {50, 50, std::int32_t(kRed)}); },
         {{50, 50, "ff0000"}, {51, 51, "ffffff"}}},
        {"hatched brush on a transparent background",
         [](EmfWriter& w) {
             // Red lines cross on a tile of 8 pixels, in the rows and columns that leave 4 when
             // divided by 8: 20 is one of them, 18 and 41 are not. With the background transparent
             // the gaps keep the white below them.
             w.record(18, {1});                      // SETBKMODE: transparent
             w.record(39, {1, 2, std::int32_t(kRed), 4});   // HS_CROSS
             w.record(37, {1});
             w.record(37, {std::int32_t(0x80000008)});
             w.record(43, {0, 0, 96, 96});
         },
         {{20, 20, "ff0000"}, {20, 17, "ff0000"}, {18, 18, "ffffff"}, {42, 41, "ffffff"}}},
        {"raster operations: nothing, then the inverse",
         [](EmfWriter& w) {
             // With operation 11 the rectangle leaves the picture as it was. Operation 6 inverts
             // what is there and ignores the red brush, so white turns black.
             w.record(20, {11});   // R2_NOP
             Solid(w, kRed).record(43, {0, 0, 96, 96});
             w.record(20, {6});    // R2_NOT
             w.record(43, {0, 0, 48, 48});
         },
         {{20, 20, "000000"}, {70, 70, "ffffff"}}},
        {"scaled viewport extent",
         [](EmfWriter& w) {
             w.record(17, {8});
             w.record(9, {96, 96});
             w.record(11, {96, 96});
             // The fields are a multiplier and a divisor for x, then the same for y. 96 * 1 / 2 is
             // 48 pixels for 96 units, so the full square shrinks to the upper left quarter.
             w.record(31, {1, 2, 1, 2});   // SCALEVIEWPORTEXTEX: half
             Solid(w, kRed).record(43, {0, 0, 96, 96});
         },
         {{20, 20, "ff0000"}, {70, 70, "ffffff"}, {70, 20, "ffffff"}}},
        {"scaled window extent",
         [](EmfWriter& w) {
             w.record(17, {8});
             w.record(9, {96, 96});
             w.record(11, {96, 96});
             // The window grows to 192 units for the same 96 pixels. It has the same effect as
             // halving the viewport in the case above.
             w.record(32, {2, 1, 2, 1});   // SCALEWINDOWEXTEX: twice
             Solid(w, kRed).record(43, {0, 0, 96, 96});
         },
         {{20, 20, "ff0000"}, {70, 70, "ffffff"}}},
        {"clip rectangle excluded",
         [](EmfWriter& w) {
             w.record(29, {0, 0, 48, 96});   // EXCLUDECLIPRECT
             Solid(w, kRed).record(43, {0, 0, 96, 96});
         },
         {{20, 20, "ffffff"}, {70, 20, "ff0000"}}},
        {"regions filled, painted, inverted and framed",
         [](EmfWriter& w) {
             // Builds region data: a header of 32 bytes with the kind (1, rectangles), their
             // number and their size in bytes, 16 bytes of bounds left at zero, then the four
             // edges of each rectangle. Two rectangles are 8 numbers, so the count is 2, the size
             // 32 and the whole 64 bytes.
             auto region = [](std::initializer_list<std::int32_t> rects) {
                 std::string d;
                 for (std::uint32_t v : {32u, 1u, std::uint32_t(rects.size() / 4), std::uint32_t(rects.size() * 4)})
                     EmfWriter::put32(d, v);
                 d.append(16, '\0');
                 for (std::int32_t v : rects)
                     EmfWriter::put32(d, std::uint32_t(v));
                 return d;
             };
             w.record(39, {1, 0, std::int32_t(kRed), 0});
             w.record(39, {2, 0, std::int32_t(kBlue), 0});
             std::string fill(16, '\0');
             const std::string two = region({0, 0, 40, 40, 56, 0, 96, 40});
             EmfWriter::put32(fill, std::uint32_t(two.size()));
             // FILLRGN names its brush by number, and no brush of this metafile is selected yet.
             // PAINTRGN further down names none and takes the selected one, which is why brush 2
             // is selected in between.
             EmfWriter::put32(fill, 1);   // FILLRGN with brush 1
             w.raw(71, fill + two);
             w.record(37, {2});
             std::string paint(16, '\0');
             const std::string low = region({0, 56, 30, 96});
             EmfWriter::put32(paint, std::uint32_t(low.size()));
             w.raw(74, paint + low);   // PAINTRGN with the blue brush
             std::string invert(16, '\0');
             const std::string corner = region({80, 80, 96, 96});
             EmfWriter::put32(invert, std::uint32_t(corner.size()));
             w.raw(73, invert + corner);   // INVERTRGN
             std::string frame(16, '\0');
             const std::string box = region({40, 50, 76, 76});
             // The frame is painted inwards with brush 1, 4 pixels on each side. (41, 60) lies in
             // the left band from 40 to 44 and (58, 74) in the bottom one from 72 to 76, while
             // (58, 62) is in the empty middle.
             for (std::uint32_t v : {std::uint32_t(box.size()), 1u, 4u, 4u})
                 EmfWriter::put32(frame, v);
             w.raw(72, frame + box);   // FRAMERGN, 4 by 4, red
         },
         {{20, 20, "ff0000"}, {76, 20, "ff0000"}, {48, 20, "ffffff"}, {15, 76, "0000ff"}, {88, 88, "000000"},
          {41, 60, "ff0000"}, {58, 74, "ff0000"}, {58, 62, "ffffff"}}},
        {"flood fill inside a border",
         [](EmfWriter& w) {
             w.record(37, {std::int32_t(0x80000005)});   // NULL_BRUSH
             w.record(38, {3, 0, 2, 0, 0});
             w.record(37, {3});
             w.record(43, {20, 20, 76, 76});
             w.record(39, {1, 0, std::int32_t(kRed), 0});
             w.record(37, {1});
             // The fill starts at the middle of the box and spreads until it meets the colour
             // given, black, which is the outline drawn before. The two probes outside would turn
             // red if it leaked through.
             w.record(53, {48, 48, 0, 0});   // EXTFLOODFILL up to black
         },
         {{48, 48, "ff0000"}, {25, 25, "ff0000"}, {10, 10, "ffffff"}, {90, 48, "ffffff"}}},
        {"other records and EMF+ comments are skipped",
         [](EmfWriter& w) {
             w.raw(70, std::string("\x10\x00\x00\x00" "EMF+\x01\x40\x01\x00\x0c\x00\x00\x00", 16));
             w.record(200, {1, 2, 3});
             w.record(45, {0, 0, 96, 96, 0, 0, 96, 96});   // ARC: an outline only
             Solid(w, kRed).record(43, {0, 0, 20, 20});
         },
         {{10, 10, "ff0000"}, {50, 50, "ffffff"}}},
    };
    check(cases);
}

TEST_F(EmfPlayer, DeviceIndependentBitmapsOfEveryDepth)
{
    // The colours are in reading order, the top row first. The rectangle runs from 8 to 88, so
    // each of the four source pixels becomes a block of 40 and the blocks meet at 48.
    const std::uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};   // 0xRRGGBB
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        const std::string body = StretchDibBody(bits, colours, 8, 8, 80, 80);
        EmfWriter w;
        w.raw(81, body);   // STRETCHDIBITS
        const Picture p = convert(w);
        // One bit a pixel has room for two colours, so the bottom row is expected to repeat the
        // top one.
        const bool oneBit = bits == 1;
        EXPECT_EQ(p.at(20, 20), "ff0000");
        EXPECT_EQ(p.at(70, 20), "00ff00");
        EXPECT_EQ(p.at(20, 70), oneBit ? "ff0000" : "0000ff");
        EXPECT_EQ(p.at(70, 70), oneBit ? "00ff00" : "ffff00");
        EXPECT_EQ(p.at(92, 92), "ffffff");
        EXPECT_EQ(p.at(4, 4), "ffffff");
    }
}

TEST_F(EmfPlayer, TextIsDrawnNearItsPoint)
{
    EmfWriter w;
    std::string font;
    EmfWriter::put32(font, 5);
    // A height below zero is the height of the characters; above zero it is the height of the cell
    // with its extra room. After it 88 zero bytes fill up the font description, so that weight,
    // slant and face name are left to the player.
    EmfWriter::put32(font, std::uint32_t(-30));   // height
    font.append(88, '\0');
    w.raw(82, font);         // EXTCREATEFONTINDIRECTW
    w.record(37, {5});
    w.record(24, {0});       // black text
    w.record(22, {24});      // baseline
    std::string text(16, '\0');
    // After the mode and two scales come the point (10, 60), the number of characters, and where
    // the string starts: 8 + 16 + 13 * 4 = 76. The zeros are the options, an empty rectangle and
    // no spacing values.
    for (std::uint32_t v : {1u, 0u, 0u, 10u, 60u, 4u, 76u, 0u, 0u, 0u, 0u, 0u, 0u})
        EmfWriter::put32(text, v);
    for (char c : std::string("Word"))
        text += std::string(1, c) + '\0';
    w.raw(84, text);
    const Picture p = convert(w);
    // The shapes of the letters depend on the fonts installed, so the test counts pixels and does
    // not compare them. There has to be ink, and none outside rows 26 to 69 or left of column 8:
    // the baseline is at 60 and the characters are 30 high.
    int dark = 0, darkOutside = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            if (p.at(x, y) != "ffffff")
                ++(y > 25 && y < 70 && x >= 8 ? dark : darkOutside);
    EXPECT_GT(dark, 50);
    EXPECT_EQ(darkOutside, 0);
}

// A cell height past what the font engine can make a glyph at (65536), in
// a picture tall enough (96 x 12481) that such a glyph would still show:
// the text is left out whole.  The drawing library, asked for that size,
// fails and keeps the memory it took, which the leak check of this test
// would report.  The metafile is one a fuzzer made.
TEST_F(EmfPlayer, TextTooLargeForTheFontEngineIsLeftOut)
{
    const std::string hex =
        "0100000058000000000000000000000000000000000000000000000000000000ec090000ec09050020454d4600000100"
        "ac0100000800000010000000000000000000000000000000c0030000c0030000fe000000fe0000005200000068000000"
        "0500000000000100000000000000005800000000000000000000000000000000000080000000ec090000ec0900002045"
        "4d4600290100e000000000000000030000000000007a00000a00000034000000320000000000000c0000000800000209"
        "250000000c00000005000000180000000c00000000000000160000000c00000011000000540000005c00000000000000"
        "000000000000000000000000010000000000803f0000000000000000020000000a0000003c000000040000004c000000"
        "25000000000000000000000000000000000000000000000057006f007200640053000000580000000000000000000000"
        "0000000000000000010000000000803f0000000000000000000000000a0000003c000000040000004c00000000000000"
        "00004c00008100000000000000000000000000000000909bf1ff000014000000000000000000000014000000";
    std::string bytes;
    // Two hex digits make one byte.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    const std::string emf = dir / "tall.emf", bmp = dir / "tall.bmp";
    writeFile(emf, bytes);
    EXPECT_EQ(EmfToBmp(emf, bmp), 1);
}

TEST_F(EmfPlayer, BrokenMetafilesGiveAMessageAndNoFile)
{
    const std::string good = EmfWriter().record(43, {0, 0, 10, 10}).bytes();
    // Gives a copy of the good metafile with four bytes at one place replaced, low byte first, so
    // each case has a single fault. The offsets used are header fields: 0 the type, 4 the header's
    // size, 32 the right edge of the frame, 40 the signature, 48 the length of the file. The first
    // record starts at 88, so 92 is its size.
    auto with = [&](std::size_t at, std::uint32_t v) {
        std::string b = good;
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"not a metafile", "%PDF-1.4 not at all an enhanced metafile, but long enough to be read as one ......"},
        {"short header", good.substr(0, 80)},
        {"wrong type", with(0, 2)},
        {"wrong signature", with(40, 0x20464D45)},
        {"header size below 88", with(4, 84)},
        {"nBytes past the end", with(48, std::uint32_t(good.size() + 4))},
        {"record shorter than 8", with(92, 4)},
        {"record size not a multiple of 4", with(92, 22)},
        {"record past the end", with(92, 4000)},
        {"empty frame", with(32, 0)},
        {"frame too large", with(32, 2000000000)},
    };
    const std::string emf = dir / "bad.emf", bmp = dir / "bad.bmp";
    std::FILE* log = std::fopen((dir / "log.txt").c_str(), "w");
    // Messages go to the file from here on. They are turned away from it again before it is
    // closed, because a message sent to a closed stream would be undefined behaviour.
    SetMessageOutput(log);
    for (const Case& c : cases) {
        writeFile(emf, c.bytes);
        // The bitmap's name is shared by the cases, so a file written by one of them would also
        // show in those after it.
        EXPECT_EQ(EmfToBmp(emf, bmp), 0) << c.what;
        EXPECT_FALSE(std::ifstream(bmp).good()) << c.what;
    }
    EXPECT_EQ(EmfToBmp(dir / "missing.emf", bmp), 0);
    EXPECT_EQ(EmfToBmp("", bmp), 0);
    SetMessageOutput(nullptr);
    std::fclose(log);
    const std::string messages = readFile(dir / "log.txt");
    EXPECT_NE(messages.find("cannot convert the metafile " + emf + ": not an enhanced metafile.\n"), std::string::npos);
    EXPECT_NE(messages.find("does not fit the file"), std::string::npos) << messages;
    EXPECT_NE(messages.find("too large"), std::string::npos) << messages;
}

TEST_F(EmfPlayer, DamagedRecordsNeverCrash)
{
    // A metafile with one record of each kind the player reads, damaged at
    // random; every run must end with a picture or a refusal.
    EmfWriter w;
    Solid(w, kRed);
    w.poly(3, {0, 0, 50, 0, 0, 50}, false).poly(86, {0, 0, 50, 0, 0, 50}, true).poly(4, {1, 2, 3, 4}, false);
    w.record(42, {0, 0, 10, 10}).record(59, {}).record(43, {1, 1, 5, 5}).record(60, {}).record(67, {5});
    w.transform(35, {1, 0, 0, 1, 2, 2}).record(33, {}).record(34, {-1}).record(17, {7}).record(9, {0, 0});
    const std::uint32_t colours[4] = {1, 2, 3, 4};
    for (int bits : {1, 8, 16, 32})
        w.raw(81, StretchDibBody(bits, colours, 1, 1, 30, 30));
    std::string text(16, '\0');
    for (std::uint32_t v : {1u, 0u, 0u, 1u, 9u, 2u, 76u, 0u, 0u, 0u, 0u, 0u, 0u, 0x00420041u})
        EmfWriter::put32(text, v);
    w.raw(84, text);
    const std::string good = w.bytes();
    // The seed is fixed, so a failing run can be repeated with the same damage.
    std::mt19937 random(12);
    RenderedBitmap bitmap;
    std::string problem;
    // The undamaged file has to be drawn. If it were refused, the damaged copies would mostly be
    // refused too, and the loop would test little of the drawing code.
    ASSERT_TRUE(RenderEnhancedMetafile(good, bitmap, problem)) << problem;
    for (int run = 0; run < 3000; ++run) {
        std::string damaged = good;
        const int changes = 1 + int(random() % 6);
        for (int i = 0; i < changes; ++i) {
            // One to six bytes change, from offset 88 on. The header stays whole, so the damage
            // reaches the records and is not stopped by the checks of the header.
            const std::size_t at = 88 + random() % (damaged.size() - 88);
            // At least one change in four is the byte FF, which makes very large or negative
            // sizes, counts and coordinates more frequent than even chance would.
            damaged[at] = char(random() % 4 == 0 ? 0xFF : random());
        }
        // The result is not tested, since either answer is right. The bitmap and the message are
        // used again from run to run, so a call also has to cope with what the last one left in
        // them.
        RenderEnhancedMetafile(damaged, bitmap, problem);
    }
}

namespace {

// The body of a record laid out as STRETCHBLT is (ALPHABLEND and
// TRANSPARENTBLT too): the whole 2 x 2 picture to (8, 8, 80, 80).
std::string BlitBody(const std::string& dib, std::size_t infoSize, std::uint32_t operation)
{
    // The bitmap starts right after the fixed part: 8 + 16 bounds + 7 * 4 + 24 for the source
    // transform + 8 * 4 = 108. The transform is all zeros, and the last two fields are the size of
    // the source, 2 by 2.
    std::string body(16, '\0');
    for (std::uint32_t v : {8u, 8u, 80u, 80u, operation, 0u, 0u})
        EmfWriter::put32(body, v);
    body.append(24, '\0');   // source transform
    for (std::uint32_t v : {0u, 0u, 108u, std::uint32_t(infoSize), std::uint32_t(108 + infoSize),
                            std::uint32_t(dib.size() - infoSize), 2u, 2u})
        EmfWriter::put32(body, v);
    return body + dib;
}

// A 32-bit 2 x 2 DIB of premultiplied pixels (0xAARRGGBB), top row first.
std::string Dib32(const std::uint32_t argb[4])
{
    std::string d;
    for (std::uint32_t v : {40u, 2u, 2u})
        EmfWriter::put32(d, v);
    d += std::string("\x01\x00\x20\x00", 4);
    for (int i = 0; i < 6; ++i)
        EmfWriter::put32(d, 0);
    // A bitmap of positive height is stored from its bottom row up, so pixels 2 and 3 are written
    // before 0 and 1.
    for (int i : {2, 3, 0, 1})
        EmfWriter::put32(d, argb[i]);
    return d;
}

// The box begins inside out, so that the first pixel found sets all four edges. A picture without
// ink keeps the count 0 and a right edge of -1, left of its left edge.
struct Ink {
    int count = 0, x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
// Goes over the whole picture and takes a pixel that is not pure white as ink, the pale ones of
// smoothed edges included. The edges it returns belong to the box.
Ink InkOf(const Picture& p)
{
    Ink ink;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.at(x, y) != "ffffff") {
                ++ink.count;
                ink.x0 = std::min(ink.x0, x), ink.x1 = std::max(ink.x1, x);
                ink.y0 = std::min(ink.y0, y), ink.y1 = std::max(ink.y1, y);
            }
    return ink;
}

// A font of the height (below 0: the characters') as object 5, selected,
// with black text at the baseline.
void Font(EmfWriter& w, int height, int escapement = 0)
{
    // Body of 96 bytes: the object number, then a font description of 92 with height, width and
    // escapement in front. The escapement is in tenths of a degree, so 900 turns the text to run
    // straight up.
    std::string font;
    EmfWriter::put32(font, 5);
    EmfWriter::put32(font, std::uint32_t(height));
    EmfWriter::put32(font, 0);
    EmfWriter::put32(font, std::uint32_t(escapement));
    font.append(80, '\0');
    w.raw(82, font);
    w.record(37, {5});
    w.record(24, {0});
    w.record(22, {24});
}

// An EMRTEXT at the point whose string lies at stringAt of the record, with
// no spacing.
std::string EmrText(int x, int y, const std::string& text, std::size_t stringAt)
{
    // Ten fields or 40 bytes: the point, the count, the string's offset, the options, a rectangle
    // and the offset of the spacing. The string's offset counts from the start of the record and
    // not of this part, so a caller with a part in front of it has to add that: 8 + 16 + 12 + 40 =
    // 76 for a single text.
    std::string t;
    for (std::uint32_t v : {std::uint32_t(x), std::uint32_t(y), std::uint32_t(text.size()), std::uint32_t(stringAt),
                            0u, 0u, 0u, 0u, 0u, 0u})
        EmfWriter::put32(t, v);
    return t;
}
std::string Chars(const std::string& text, bool wide)
{
    std::string s;
    for (char c : text) {
        s.push_back(c);
        if (wide)
            s.push_back('\0');
    }
    return s;
}

} // namespace

TEST_F(EmfPlayer, BlendedMaskedAndShadedBitmaps)
{
    const std::uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    const std::string dib24 = Dib2x2(24, colours);
    const std::uint32_t argb[4] = {0xFFFF0000, 0, 0xFF00FF00, 0};
    // MASKBLT of the 2x2 picture through a mask whose right column is white.
    auto maskedBlit = [&](std::uint32_t rop) {
        // The operation is captured by value because the function returned runs later, out of
        // check(), when the parameter is gone. The bitmap may be captured by reference, as it
        // lives as long as the test.
        return [&, rop](EmfWriter& w) {
            const std::uint32_t bw[4] = {0x000000, 0xFFFFFF, 0, 0};
            const std::string mask = Dib2x2(1, bw);
            // A MASKBLT record has no source size of its own: it copies pixel for pixel. The
            // transform is what turns the 2 by 2 units into 80 by 80 pixels from (8, 8).
            w.transform(35, {40, 0, 0, 40, 8, 8});
            std::string body(16, '\0');
            for (std::uint32_t v : {0u, 0u, 2u, 2u, rop, 0u, 0u})
                EmfWriter::put32(body, v);
            body.append(24, '\0');
            // The fixed part is 128 bytes, the colour bitmap follows it, and the mask comes last.
            // The mask's description is 48 bytes, 40 of header and two table entries of 4, so its
            // pixels start at maskAt + 48.
            const std::uint32_t maskAt = std::uint32_t(128 + dib24.size());
            for (std::uint32_t v : {0u, 0u, 128u, 40u, 168u, std::uint32_t(dib24.size() - 40), 0u, 0u, 0u, maskAt,
                                    48u, maskAt + 48, std::uint32_t(mask.size() - 48)})
                EmfWriter::put32(body, v);
            w.raw(78, body + dib24 + mask);
        };
    };
    // In the alpha cases the operation field holds the blend: FF is the overall opacity, and the
    // 01 above it says that the pixels have an alpha of their own. In the transparent blit the
    // same field is the colour to leave out, in Windows order, so 0x0000FF00 is green.
    const std::vector<Case> cases = {
        {"alpha blend with the pixels' alpha",
         [&](EmfWriter& w) { w.raw(114, BlitBody(Dib32(argb), 40, 0x01FF0000)); },
         {{20, 20, "ff0000"}, {70, 20, "ffffff"}, {20, 70, "00ff00"}, {70, 70, "ffffff"}}},
        {"alpha blend of an opaque bitmap",
         [&](EmfWriter& w) { w.raw(114, BlitBody(dib24, 40, 0x00FF0000)); },
         {{20, 20, "ff0000"}, {70, 20, "00ff00"}, {20, 70, "0000ff"}, {70, 70, "ffff00"}}},
        {"transparent blit leaving out green",
         [&](EmfWriter& w) { w.raw(116, BlitBody(dib24, 40, 0x0000FF00)); },
         {{20, 20, "ff0000"}, {70, 20, "ffffff"}, {20, 70, "0000ff"}, {70, 70, "ffff00"}}},
        {"parallelogram blit onto a square",
         [&](EmfWriter& w) {
             std::string body(16, '\0');
             // Three corners give the parallelogram: upper left, upper right and lower left; the
             // fourth follows from them. The fixed part is 8 + 16 + 10 * 4 + 24 + 13 * 4 = 140
             // bytes. The mask fields at the end are zero, so the whole bitmap is drawn.
             for (std::uint32_t v : {8u, 8u, 88u, 8u, 8u, 88u, 0u, 0u, 2u, 2u})
                 EmfWriter::put32(body, v);
             body.append(24, '\0');
             for (std::uint32_t v : {0u, 0u, 140u, 40u, 180u, std::uint32_t(dib24.size() - 40), 0u, 0u, 0u, 0u, 0u,
                                     0u, 0u})
                 EmfWriter::put32(body, v);
             w.raw(79, body + dib24);
         },
         {{20, 20, "ff0000"}, {70, 20, "00ff00"}, {20, 70, "0000ff"}, {70, 70, "ffff00"}, {4, 4, "ffffff"}}},
        {"masked blit of MAKEROP4(SRCCOPY, DSTCOPY): the source where the mask is white",
         maskedBlit(0xAACC0020u),
         {{20, 20, "ffffff"}, {70, 20, "00ff00"}, {20, 70, "ffffff"}, {70, 70, "ffff00"}}},
        {"masked blit of plain SRCCOPY: black (BLACKNESS) where the mask is black",
         maskedBlit(0x00CC0020u),
         {{20, 20, "000000"}, {70, 20, "00ff00"}, {20, 70, "000000"}, {70, 70, "ffff00"}}},
    };
    check(cases);

    // Shading between corner colours: red to blue across, and a triangle.
    auto channel = [](const Picture& p, int x, int y, int c) {
        return int((unsigned char)p.rgb[(std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 3 + std::size_t(c)]);
    };
    // Shading takes 16 bits a channel. Times 257 the byte FF becomes FFFF and 00 stays 00, so the
    // full range is used. The two zero bytes at the end are the alpha, which brings a corner to 16
    // bytes.
    auto vertex = [](std::string& body, int x, int y, std::uint32_t rgb) {
        EmfWriter::put32(body, std::uint32_t(x));
        EmfWriter::put32(body, std::uint32_t(y));
        for (int shift : {16, 8, 0}) {
            const unsigned v = (rgb >> shift & 0xFF) * 257;
            body.push_back(char(v & 0xFF));
            body.push_back(char(v >> 8));
        }
        body.append(2, '\0');
    };
    {
        std::string body(16, '\0');
        // Two corners, one rectangle, mode 0: the colour changes from left to right. The rectangle
        // itself is given by the numbers of its corners, 0 and 1. Halfway across both red and blue
        // must be near 127, and at row 10 as much as at row 48.
        for (std::uint32_t v : {2u, 1u, 0u})
            EmfWriter::put32(body, v);
        vertex(body, 0, 0, 0xFF0000);
        vertex(body, 96, 96, 0x0000FF);
        EmfWriter::put32(body, 0);
        EmfWriter::put32(body, 1);
        EmfWriter w;
        w.raw(118, body);
        const Picture p = convert(w);
        EXPECT_GT(channel(p, 2, 48, 0), 230);
        EXPECT_LT(channel(p, 2, 48, 2), 25);
        EXPECT_GT(channel(p, 93, 48, 2), 230);
        EXPECT_LT(channel(p, 93, 48, 0), 25);
        EXPECT_NEAR(channel(p, 48, 48, 0), 127, 10);
        EXPECT_NEAR(channel(p, 48, 10, 2), 127, 10);
    }
    {
        std::string body(16, '\0');
        // Three corners, one triangle, mode 2. The probes stand a little inside the corners, where
        // one colour still outweighs the others, and (80, 80) is beyond the long side from (96, 0)
        // to (0, 96).
        for (std::uint32_t v : {3u, 1u, 2u})
            EmfWriter::put32(body, v);
        vertex(body, 0, 0, 0xFF0000);
        vertex(body, 96, 0, 0x00FF00);
        vertex(body, 0, 96, 0x0000FF);
        for (std::uint32_t v : {0u, 1u, 2u})
            EmfWriter::put32(body, v);
        EmfWriter w;
        w.raw(118, body);
        const Picture p = convert(w);
        EXPECT_GT(channel(p, 3, 3, 0), 200);
        EXPECT_GT(channel(p, 88, 2, 1), 200);
        EXPECT_GT(channel(p, 2, 88, 2), 200);
        EXPECT_EQ(p.at(80, 80), "ffffff");
    }
}

TEST_F(EmfPlayer, TextOfEveryRecordKind)
{
    // Text is judged by the box around its ink, since single pixels depend on the font. The last
    // field compares the height of that box with its width, which tells text that runs up from
    // text that runs across.
    struct Case {
        const char* what;
        std::function<void(EmfWriter&)> draw;
        int x0, y0, x1, y1;   // where the ink must lie
        bool upright;         // taller than wide
    };
    const std::vector<Case> cases = {
        {"8-bit text",
         [](EmfWriter& w) {
             Font(w, -30);
             std::string body(16, '\0');
             for (std::uint32_t v : {1u, 0u, 0u})
                 EmfWriter::put32(body, v);
             w.raw(83, body + EmrText(10, 60, "Word", 76) + Chars("Word", false));
         },
         8, 26, 95, 69, false},
        {"text of several runs",
         [](EmfWriter& w) {
             Font(w, -20);
             std::string body(16, '\0');
             for (std::uint32_t v : {1u, 0u, 0u, 2u})
                 EmfWriter::put32(body, v);
             // Two texts follow the common fields, 40 bytes each, so the characters start at 8 +
             // 16 + 16 + 80 = 120. The first run has two characters of 2 bytes, and the second
             // starts at 124. The baselines at 30 and 80 make the ink taller than it is wide.
             w.raw(97, body + EmrText(5, 30, "ab", 120) + EmrText(5, 80, "cd", 124) +
                           Chars("abcd", true));
         },
         3, 10, 60, 90, true},   // two short runs, one above the other
        {"small text of 8-bit characters without a rectangle",
         [](EmfWriter& w) {
             Font(w, -30);
             std::string body;
             // The option 0x200 says that the characters are single bytes and 0x100 that the
             // rectangle is missing, so the string follows right after the seven fields.
             for (std::uint32_t v : {10u, 60u, 3u, 0x300u, 1u, 0u, 0u})
                 EmfWriter::put32(body, v);
             w.raw(108, body + "Cat");
         },
         8, 26, 95, 69, false},
        {"text turned upwards",
         [](EmfWriter& w) {
             Font(w, -24, 900);
             std::string body(16, '\0');
             for (std::uint32_t v : {1u, 0u, 0u})
                 EmfWriter::put32(body, v);
             w.raw(84, body + EmrText(60, 90, "Word", 76) + Chars("Word", true));
         },
         30, 20, 65, 92, true},
        {"a cell height and a named face",
         [](EmfWriter& w) {
             std::string font;
             EmfWriter::put32(font, 5);
             // The height is above zero, so it is that of the cell. The face name has its place 28
             // bytes into the font description, after the object number at byte 32 of the body,
             // and is padded with zeros behind it.
             EmfWriter::put32(font, 40);
             font.append(24, '\0');
             font += Chars("DejaVu Serif", true);
             font.append(92 - font.size(), '\0');
             w.raw(82, font);
             w.record(37, {5});
             w.record(22, {24});
             std::string body(16, '\0');
             for (std::uint32_t v : {1u, 0u, 0u})
                 EmfWriter::put32(body, v);
             w.raw(84, body + EmrText(5, 60, "Hg", 76) + Chars("Hg", true));
         },
         3, 22, 60, 75, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EmfWriter w;
        c.draw(w);
        // More than 50 pixels of ink and none outside the box. The box is wide enough for fonts of
        // different widths, but it fails text at a wrong point, size or angle.
        const Ink ink = InkOf(convert(w));
        EXPECT_GT(ink.count, 50);
        EXPECT_GE(ink.x0, c.x0);
        EXPECT_GE(ink.y0, c.y0);
        EXPECT_LE(ink.x1, c.x1);
        EXPECT_LE(ink.y1, c.y1);
        EXPECT_EQ(ink.y1 - ink.y0 > ink.x1 - ink.x0, c.upright) << ink.x0 << "," << ink.y0 << " " << ink.x1 << "," << ink.y1;
    }
}

TEST_F(EmfPlayer, RecordsLeftOutAreNamedAndTheWorkIsBounded)
{
    std::FILE* log = std::fopen((dir / "log.txt").c_str(), "w");
    SetMessageOutput(log);
    // A layout from right to left, and OpenGL records: named once each.
    EmfWriter skipped;
    // The same layout record twice: the message about it may come once. That is tested at the end
    // by comparing the first and the last place of the name in the log, which are the same when
    // there is just one.
    skipped.record(115, {1}).record(115, {1}).record(102, {0, 0});
    Solid(skipped, kRed).record(43, {0, 0, 20, 20});
    EXPECT_EQ(convert(skipped).at(10, 10), "ff0000");
    // A pen far wider than the picture along lines far outside it: the
    // pen's width and the points are held to the picture, which is all ink.
    EmfWriter wide;
    // The width is close to the largest 32-bit number and the points are near both ends of the
    // range, so sums or differences of them in 32 bits would overflow. The corners of the picture
    // must still have the pen's colour.
    wide.record(38, {3, 0, 0x7FFFFF00, 0, std::int32_t(kBlue)}).record(37, {3});
    wide.poly(4, {-2000000000, 0, 2000000000, 1000, 0, -2000000000, 0, 2000000000}, false);
    const Picture ink = convert(wide);
    EXPECT_EQ(ink.at(0, 0), "0000ff");
    EXPECT_EQ(ink.at(95, 95), "0000ff");
    // Far more drawing than a picture of this size needs: the rest is left
    // out, with a message, and the picture so far is kept.
    EmfWriter busy;
    Solid(busy, kRed);
    // Each of these rectangles paints the whole picture. The blue one after them would turn the
    // middle blue if it were still drawn; red there shows that the player stopped before it and
    // kept what it had.
    for (int i = 0; i < 100000; ++i)
        busy.record(43, {-10, -10, 106, 106});
    busy.record(39, {1, 0, std::int32_t(kBlue), 0}).record(37, {1}).record(43, {0, 0, 96, 96});
    EXPECT_EQ(convert(busy).at(48, 48), "ff0000");
    SetMessageOutput(nullptr);
    std::fclose(log);
    const std::string messages = readFile(dir / "log.txt");
    EXPECT_NE(messages.find("the metafile player leaves out EMR_SETLAYOUT records from right to left.\n"),
              std::string::npos)
        << messages;
    EXPECT_EQ(messages.find("EMR_SETLAYOUT"), messages.rfind("EMR_SETLAYOUT"));
    EXPECT_NE(messages.find("the metafile player leaves out EMR_GLSRECORD records.\n"), std::string::npos);
    EXPECT_NE(messages.find("the metafile draws more than its picture allows: the records from byte "),
              std::string::npos)
        << messages;
}

namespace {

// A font of the height with underline and strike-out as asked, selected
// as object 6, black baseline-aligned text.
void DecoratedFont(EmfWriter& w, int height, bool underline, bool strikeOut)
{
    std::string font;
    // The object number, then height, width, two angles and the weight, 400 for normal. The four
    // bytes that follow are italic, underline, strike-out and character set, so the order in the
    // string below matters. The last 68 bytes are four more settings and an empty face name.
    for (std::uint32_t v : {6u, std::uint32_t(height), 0u, 0u, 0u, 400u})
        EmfWriter::put32(font, v);
    font += std::string(1, '\0') + char(underline) + char(strikeOut) + '\0';
    font.append(4 + 64, '\0');
    w.raw(82, font);
    w.record(37, {6});
    w.record(24, {0});
    w.record(22, {24});
    w.record(18, {1});   // transparent background
}

// An EXTTEXTOUTW of the text at (x, y) with the options and, when given,
// the spacing values after the string.
void WideText(EmfWriter& w, int x, int y, const std::string& text, std::uint32_t options,
              const std::vector<int>& spacing = {})
{
    std::string body(16, '\0');
    for (std::uint32_t v : {1u, 0u, 0u})
        EmfWriter::put32(body, v);
    // The spacing values must start at a multiple of 4, so the length of the string is rounded up:
    // one character is 2 bytes and takes 4, which puts the values at 80; two characters fill their
    // 4 bytes exactly.
    const std::size_t stringAt = 76, dxAt = stringAt + ((text.size() * 2 + 3) & ~std::size_t(3));
    for (std::uint32_t v : {std::uint32_t(x), std::uint32_t(y), std::uint32_t(text.size()), std::uint32_t(stringAt),
                            options, 0u, 0u, 0u, 0u, std::uint32_t(spacing.empty() ? 0 : dxAt)})
        EmfWriter::put32(body, v);
    body += Chars(text, true);
    // The offset counts the 8 bytes of type and size, the body does not have them, hence the + 8.
    while (body.size() + 8 < dxAt)
        body.push_back('\0');
    for (int v : spacing)
        EmfWriter::put32(body, std::uint32_t(v));
    w.raw(84, body);
}

// A path of one rectangle, for SELECTCLIPPATH.
void RectanglePath(EmfWriter& w, int l, int t, int r, int b)
{
    // Leaves a finished path and paints nothing. The next record has to use it.
    w.record(59, {});
    w.record(43, {l, t, r, b});
    w.record(60, {});
}

// An EXTSELECTCLIPRGN of one rectangle (device units) and the mode.
void RegionClip(EmfWriter& w, int mode, int l, int t, int r, int b)
{
    std::string body;
    // 48 bytes of region data, the mode, then the data: a header of 32 that announces one
    // rectangle of 16 bytes, with its bounds, and the rectangle itself. Bounds and rectangle are
    // the same four numbers.
    for (std::uint32_t v : {48u, std::uint32_t(mode), 32u, 1u, 1u, 16u, std::uint32_t(l), std::uint32_t(t),
                            std::uint32_t(r), std::uint32_t(b), std::uint32_t(l), std::uint32_t(t), std::uint32_t(r),
                            std::uint32_t(b)})
        EmfWriter::put32(body, v);
    w.raw(75, body);
}

// Colours as the pixels show them, from Windows colour values.
std::string Shown(std::uint32_t windows)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", windows & 0xFF, windows >> 8 & 0xFF, windows >> 16 & 0xFF);
    return text;
}

// An EXTCREATEPEN (object 3) of the style, width, brush style, colour and
// hatch, with the dash lengths of a user style; selected.
void ExtPen(EmfWriter& w, std::uint32_t style, int width, int brushStyle, std::uint32_t colour, int hatch,
            const std::vector<int>& dashes = {})
{
    std::string body;
    // The four zeros after the object number say that no bitmap belongs to the pen. The dash
    // lengths come last, behind their count, and are there for style 7.
    for (std::uint32_t v : {3u, 0u, 0u, 0u, 0u, style, std::uint32_t(width), std::uint32_t(brushStyle), colour,
                            std::uint32_t(hatch), std::uint32_t(dashes.size())})
        EmfWriter::put32(body, v);
    for (int d : dashes)
        EmfWriter::put32(body, std::uint32_t(d));
    w.raw(95, body);
    w.record(37, {3});
}

} // namespace

// Clips combined with paths and regions in every mode: the left half is
// the clip, the square 24..72 the path; red is painted everywhere.
TEST_F(EmfPlayer, ClipsCombineInEveryMode)
{
    // Makes the drawing of one case: the clip is set first, then combined with the square in the
    // mode given, and the red rectangle shows what is left. The region is in device units and the
    // path in logical ones, which agree here because no mapping is set.
    const auto clipped = [](int mode, bool region) {
        return [mode, region](EmfWriter& w) {
            w.record(30, {0, 0, 48, 96});   // INTERSECTCLIPRECT: the left half
            if (region)
                RegionClip(w, mode, 24, 24, 72, 72);
            else
                RectanglePath(w, 24, 24, 72, 72), w.record(67, {mode});
            Solid(w, kRed).record(43, {0, 0, 96, 96});
        };
    };
    const char* red = "ff0000";
    const char* white = "ffffff";
    std::vector<Case> cases;
    // The four probes cover the four possibilities: (30, 50) is in the clip and in the square,
    // (60, 50) in the square alone, (10, 10) in the clip alone and (80, 10) in neither. The red
    // ones among them are therefore the truth table of the mode, and path and region must give the
    // same.
    for (bool region : {false, true}) {
        cases.push_back({region ? "region: and" : "path: and", clipped(1, region),
                         {{30, 50, red}, {60, 50, white}, {10, 10, white}, {80, 10, white}}});
        cases.push_back({region ? "region: or" : "path: or", clipped(2, region),
                         {{30, 50, red}, {60, 50, red}, {10, 10, red}, {80, 10, white}}});
        cases.push_back({region ? "region: xor" : "path: xor", clipped(3, region),
                         {{30, 50, white}, {60, 50, red}, {10, 10, red}, {80, 10, white}}});
        cases.push_back({region ? "region: difference" : "path: difference", clipped(4, region),
                         {{30, 50, white}, {60, 50, white}, {10, 10, red}, {80, 10, white}}});
        cases.push_back({region ? "region: copy" : "path: copy", clipped(5, region),
                         {{30, 50, red}, {60, 50, red}, {10, 10, white}, {80, 10, white}}});
    }
    cases.push_back({"a difference undone by RESTOREDC",
                     [](EmfWriter& w) {
                         // The state is saved before the clip is made, so restoring it must bring
                         // back the picture without the hole at (50, 50).
                         w.record(33, {});
                         RectanglePath(w, 24, 24, 72, 72);
                         w.record(67, {4});
                         w.record(34, {-1});
                         Solid(w, kRed).record(43, {0, 0, 96, 96});
                     },
                     {{50, 50, red}, {10, 10, red}}});
    cases.push_back({"a difference, then more drawing inside and outside",
                     [](EmfWriter& w) {
                         RectanglePath(w, 24, 24, 72, 72);
                         w.record(67, {4});
                         // Two shapes of different kinds go through the same clip. The hole must
                         // hold for both of them, and the strip at the bottom must still be drawn
                         // after the ellipse.
                         Solid(w, kRed).record(42, {0, 0, 96, 96});   // an ellipse over all
                         w.poly(86, {0, 90, 95, 90, 95, 95, 0, 95}, true);
                     },
                     {{50, 50, white}, {50, 12, red}, {50, 92, red}, {1, 1, white}}});
    cases.push_back({"a clip moved by OFFSETCLIPRGN",
                     [](EmfWriter& w) {
                         w.record(30, {0, 0, 48, 96});
                         // The clip of columns 0 to 48 moves to 24 to 72. The rectangle is drawn
                         // after that, so what shows is the clip's new place and not a moved
                         // drawing.
                         w.record(26, {24, 0});
                         Solid(w, kRed).record(43, {0, 0, 96, 96});
                     },
                     {{10, 10, white}, {60, 10, red}, {80, 10, white}}});
    cases.push_back({"no clip to move: OFFSETCLIPRGN changes nothing",
                     [](EmfWriter& w) {
                         w.record(26, {24, 0});
                         Solid(w, kRed).record(43, {0, 0, 96, 96});
                     },
                     {{10, 10, red}, {80, 10, red}}});
    cases.push_back({"the meta region holds a copied clip",
                     [](EmfWriter& w) {
                         w.record(30, {0, 0, 48, 96});
                         w.record(28, {});   // SETMETARGN
                         // Copy replaces the clip, but the meta region stays in force beside it.
                         // Of the square from 24 to 72 the part left of 48 remains.
                         RegionClip(w, 5, 24, 24, 72, 72);
                         Solid(w, kRed).record(43, {0, 0, 96, 96});
                     },
                     {{30, 50, red}, {60, 50, white}, {10, 10, white}}});
    cases.push_back({"the meta region stays when the clip is reset",
                     [](EmfWriter& w) {
                         w.record(30, {0, 0, 48, 96});
                         w.record(28, {});
                         w.raw(75, std::string("\0\0\0\0\x05\0\0\0", 8));   // EXTSELECTCLIPRGN: none, RGN_COPY
                         Solid(w, kRed).record(43, {0, 0, 96, 96});
                     },
                     {{10, 10, red}, {60, 50, white}}});
    check(cases);
}

// Underline and strike-out: bars along the whole run, spaces included.
TEST_F(EmfPlayer, UnderlineAndStrikeOutRunAlongTheText)
{
    struct Decoration {
        bool underline, strikeOut;
    };
    for (const Decoration d : {Decoration{false, false}, Decoration{true, false}, Decoration{false, true}}) {
        SCOPED_TRACE(std::to_string(d.underline) + std::to_string(d.strikeOut));
        EmfWriter w;
        DecoratedFont(w, -40, d.underline, d.strikeOut);
        WideText(w, 4, 60, "    ", 0);   // spaces: nothing but the bars shows
        const Picture p = convert(w);
        // With baseline 60 and characters of 40 an underline has to fall in rows 61 to 67 and a
        // strike-out in rows 41 to 57. The text is spaces, so ink in other rows would be neither
        // of them.
        int below = 0, above = 0, elsewhere = 0;
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x) {
                if (p.at(x, y) == "ffffff")
                    continue;
                if (y > 60 && y < 68)
                    ++below;
                else if (y > 40 && y < 58)
                    ++above;
                else
                    ++elsewhere;
            }
        EXPECT_EQ(elsewhere, 0);
        // The bars run the width of the four spaces, a few pixels thick.
        EXPECT_EQ(below > 40, d.underline) << below;
        // The comparison is with the flag itself, so it works both ways: more than 40 pixels when
        // the bar is asked for, 40 or fewer when it is not.
        EXPECT_EQ(above > 40, d.strikeOut) << above;
        if (d.underline)
            EXPECT_EQ(p.at(20, 64), "000000");
    }
}

// Pens of user styles, of the alternate style, and of hatched brushes.
TEST_F(EmfPlayer, DashedAlternateAndHatchedPens)
{
    // Style bits for a geometric pen with flat ends. The flat ends matter: round or square ones
    // would lengthen the dashes into the gaps that the probes look at.
    const std::uint32_t geometricFlat = 0x10000 | 0x200;
    check({
        {"a user style of 10 on, 10 off (logical units of a geometric pen)",
         [&](EmfWriter& w) {
             // Style 7 takes its dashes from the list. From x = 0 there is ink to 10, a gap to 20,
             // ink to 30 and a gap to 40, and the probes stand in the middle of these.
             ExtPen(w, geometricFlat | 7, 4, 0, 0, 0, {10, 10});
             w.poly(87, {0, 50, 96, 50}, true);
         },
         {{5, 50, "000000"}, {15, 50, "ffffff"}, {25, 50, "000000"}, {35, 50, "ffffff"}, {5, 40, "ffffff"}}},
        {"an odd list repeats with its dashes and gaps swapped",
         [&](EmfWriter& w) {
             ExtPen(w, geometricFlat | 7, 4, 0, 0, 0, {10, 5, 5});
             // 10 on, 5 off, 5 on, 10 off, 5 on, 5 off
             w.poly(87, {0, 50, 96, 50}, true);
         },
         {{5, 50, "000000"}, {12, 50, "ffffff"}, {17, 50, "000000"}, {25, 50, "ffffff"}, {32, 50, "000000"},
          {37, 50, "ffffff"}, {45, 50, "000000"}}},
        {"the alternate style sets every other pixel",
         [&](EmfWriter& w) {
             // Half a pixel down puts the line at 50.5, the middle of row 50, so its one pixel of
             // width does not fall on the border of two rows.
             w.transform(35, {1, 0, 0, 1, 0, 0.5f});   // the line along a row's middle
             ExtPen(w, 8, 1, 0, 0, 0);
             w.poly(87, {0, 50, 96, 50}, true);
         },
         {{0, 50, "000000"}, {1, 50, "ffffff"}, {2, 50, "000000"}, {3, 50, "ffffff"}, {40, 50, "000000"},
          {41, 50, "ffffff"}}},
        {"a pen of a hatched brush paints its hatch",
         [&](EmfWriter& w) {
             // The pen covers rows 38 to 58. Its hatch has a red line in rows 44 and 52, 8 apart,
             // and the rows between take the background colour, green here because the background
             // is not set transparent.
             w.record(25, {std::int32_t(kGreen)});
             ExtPen(w, geometricFlat, 20, 2, kRed, 0);   // HS_HORIZONTAL
             w.poly(87, {0, 48, 96, 48}, true);
         },
         {{50, 44, "ff0000"}, {50, 52, "ff0000"}, {50, 46, "00ff00"}, {50, 30, "ffffff"}}},
    });
}

// The sixteen binary raster operations of a red brush over blue (left)
// and white (right), against their definitions.
TEST_F(EmfPlayer, EveryBinaryRasterOperation)
{
    const std::uint32_t pen = 0xFF0000;   // red, as 0xRRGGBB
    // In the order of the Windows mode numbers, so that modes[0] is mode 1. The functions work on
    // 0xRRGGBB values, and ~ also sets the unused top byte, which is why the results are masked
    // with 0xFFFFFF before they are printed.
    const std::function<std::uint32_t(std::uint32_t, std::uint32_t)> modes[16] = {
        [](auto, auto) { return 0u; },            [](auto p, auto d) { return ~(p | d); },
        [](auto p, auto d) { return ~p & d; },    [](auto p, auto) { return ~p; },
        [](auto p, auto d) { return p & ~d; },    [](auto, auto d) { return ~d; },
        [](auto p, auto d) { return p ^ d; },     [](auto p, auto d) { return ~(p & d); },
        [](auto p, auto d) { return p & d; },     [](auto p, auto d) { return ~(p ^ d); },
        [](auto, auto d) { return d; },           [](auto p, auto d) { return ~p | d; },
        [](auto p, auto) { return p; },           [](auto p, auto d) { return p | ~d; },
        [](auto p, auto d) { return p | d; },     [](auto, auto) { return 0xFFFFFFu; },
    };
    std::vector<Case> cases;
    // The cases hold bare pointers to these strings. A deque leaves its elements where they are
    // when it grows at the end; a vector would move them and leave the pointers of earlier cases
    // behind.
    static std::deque<std::string> names, keep;
    for (int mode = 1; mode <= 16; ++mode) {
        char text[8];
        // For mode 7, exclusive or, red over blue gives ff00ff and red over white 00ffff.
        std::snprintf(text, sizeof text, "%06x", modes[mode - 1](pen, 0x0000FF) & 0xFFFFFF);
        const std::string overBlue = text;
        std::snprintf(text, sizeof text, "%06x", modes[mode - 1](pen, 0xFFFFFF) & 0xFFFFFF);
        const std::string overWhite = text;
        names.push_back("R2 mode " + std::to_string(mode));
        keep.push_back(overBlue);
        keep.push_back(overWhite);
        cases.push_back({names.back().c_str(),
                         [mode](EmfWriter& w) {
                             // The blue half is painted before the mode is set, as a plain copy.
                             // The red square then lies across the border at 48, so one drawing
                             // tests the mode on both grounds.
                             Solid(w, kBlue).record(43, {0, 0, 48, 96});
                             w.record(20, {mode});
                             w.record(39, {2, 0, std::int32_t(kRed), 0});
                             w.record(37, {2});
                             w.record(43, {24, 24, 72, 72});
                         },
                         {{36, 50, keep[keep.size() - 2].c_str()}, {60, 50, keep.back().c_str()},
                          {10, 10, "0000ff"}, {80, 10, "ffffff"}}});
    }
    // Lines take the operation as well.
    cases.push_back({"a line of R2_NOTCOPYPEN",
                     [](EmfWriter& w) {
                         // Mode 4 paints the inverse of the pen, whatever lies below: red becomes
                         // 00ffff.
                         w.record(20, {4});
                         ExtPen(w, 0x10000 | 0x200, 6, 0, kRed, 0);
                         w.poly(87, {0, 50, 96, 50}, true);
                     },
                     {{50, 50, "00ffff"}, {50, 40, "ffffff"}}});
    check(cases);
}

namespace {

// A STRETCHDIBITS body of the 2 x 2 picture over the rectangle with the
// raster operation and colour usage.
std::string StretchDibRop(const std::uint32_t colours[4], int x, int y, int w, int h, std::uint32_t rop,
                          int bits = 24, std::uint32_t usage = 0, const std::string& dibGiven = "")
{
    const std::string dib = dibGiven.empty() ? Dib2x2(bits, colours) : dibGiven;
    // With usage 1 the colour table holds palette indexes of 2 bytes in place of colours of 4, so
    // for 8 bits it is 512 bytes and not 1024.
    const std::size_t infoSize = 40 + (bits <= 8 ? (usage == 1 ? 2u : 4u) << bits : 0);
    std::string body(16, '\0');
    for (std::uint32_t v : {std::uint32_t(x), std::uint32_t(y), 0u, 0u, 2u, 2u, 80u, std::uint32_t(infoSize),
                            std::uint32_t(80 + infoSize), std::uint32_t(dib.size() - infoSize), usage, rop,
                            std::uint32_t(w), std::uint32_t(h)})
        EmfWriter::put32(body, v);
    return body + dib;
}

} // namespace

// Ternary raster operations of bitmaps: a red source and a green brush
// over blue (left) and white (right), against their definitions.
TEST_F(EmfPlayer, RasterOperationsOfBitmaps)
{
    struct Rop {
        const char* name;
        std::uint32_t code;
        std::function<std::uint32_t(std::uint32_t p, std::uint32_t s, std::uint32_t d)> f;
    };
    // The second byte from the top of a code is the truth table of the operation, one bit for each
    // mix of brush, source and ground. The functions state the same in words of bits, so the test
    // does not depend on how the player reads the code.
    const std::vector<Rop> rops = {
        {"SRCCOPY", 0x00CC0020, [](auto, auto s, auto) { return s; }},
        {"SRCAND", 0x008800C6, [](auto, auto s, auto d) { return s & d; }},
        {"SRCPAINT", 0x00EE0086, [](auto, auto s, auto d) { return s | d; }},
        {"SRCINVERT", 0x00660046, [](auto, auto s, auto d) { return s ^ d; }},
        {"SRCERASE", 0x00440328, [](auto, auto s, auto d) { return s & ~d; }},
        {"NOTSRCCOPY", 0x00330008, [](auto, auto s, auto) { return ~s; }},
        {"NOTSRCERASE", 0x001100A6, [](auto, auto s, auto d) { return ~(s | d); }},
        {"MERGECOPY", 0x00C000CA, [](auto p, auto s, auto) { return p & s; }},
        {"MERGEPAINT", 0x00BB0226, [](auto, auto s, auto d) { return ~s | d; }},
        {"PATCOPY", 0x00F00021, [](auto p, auto, auto) { return p; }},
        {"PATPAINT", 0x00FB0A09, [](auto p, auto s, auto d) { return p | ~s | d; }},
        {"PATINVERT", 0x005A0049, [](auto p, auto, auto d) { return p ^ d; }},
        {"DSTINVERT", 0x00550009, [](auto, auto, auto d) { return ~d; }},
        {"BLACKNESS", 0x00000042, [](auto, auto, auto) { return 0u; }},
        {"WHITENESS", 0x00FF0062, [](auto, auto, auto) { return 0xFFFFFFu; }},
    };
    const std::uint32_t red[4] = {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000};
    // Kept for the whole run and never moved, for the pointers in the cases.
    static std::deque<std::string> expected;
    std::vector<Case> cases;
    for (const Rop& rop : rops) {
        char text[8];
        // Brush, source and ground in this order, as 0xRRGGBB. SRCINVERT, for one, gives ff0000 ^
        // 0000ff = ff00ff over blue and 00ffff over white.
        std::snprintf(text, sizeof text, "%06x", rop.f(0x00FF00, 0xFF0000, 0x0000FF) & 0xFFFFFF);
        expected.push_back(text);
        std::snprintf(text, sizeof text, "%06x", rop.f(0x00FF00, 0xFF0000, 0xFFFFFF) & 0xFFFFFF);
        expected.push_back(text);
        // The place of the pair just added, the result over blue and then the one over white.
        const std::size_t at = expected.size() - 2;
        cases.push_back({rop.name,
                         [&red, code = rop.code](EmfWriter& w) {
                             Solid(w, kBlue).record(43, {0, 0, 48, 96});
                             w.record(39, {2, 0, std::int32_t(kGreen), 0});
                             w.record(37, {2});
                             w.raw(81, StretchDibRop(red, 24, 24, 48, 48, code));
                         },
                         {{36, 50, expected[at].c_str()}, {60, 50, expected[at + 1].c_str()}, {10, 10, "0000ff"},
                          {80, 10, "ffffff"}}});
    }
    // Without a source: the brush and what lies under it.
    std::vector<Case> patterns;
    for (const auto& [name, code, overBlue] :
         std::vector<std::tuple<const char*, std::uint32_t, const char*>>{{"PATINVERT without a bitmap", 0x005A0049, "00ffff"},
                                                                       {"DSTINVERT without a bitmap", 0x00550009, "ffff00"}})
        patterns.push_back({name,
                            [code = code](EmfWriter& w) {
                                Solid(w, kBlue).record(43, {0, 0, 96, 96});
                                w.record(39, {2, 0, std::int32_t(kGreen), 0});
                                w.record(37, {2});
                                std::string body(16, '\0');
                                for (std::uint32_t v : {24u, 24u, 48u, 48u, code})
                                    EmfWriter::put32(body, v);
                                // 36 bytes so far and 56 zeros make the 92 of the fixed part. The
                                // zero offsets and sizes say that there is no bitmap. Green ^ blue
                                // is 00ffff, and the inverse of blue is ffff00.
                                body.append(56, '\0');
                                w.raw(76, body);   // BITBLT
                            },
                            {{50, 50, overBlue}, {10, 10, "0000ff"}}});
    check(cases);
    check(patterns);
}

// SETDIBITSTODEVICE: scans and the source row counted from the bottom.
TEST_F(EmfPlayer, DibitsToDeviceCountScansFromTheBottom)
{
    const std::uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};   // top: red green; bottom: blue yellow
    const std::string dib = Dib2x2(24, colours);
    const auto body = [](const std::string& bitmap, int ySrc, int cy, std::uint32_t start, std::uint32_t scans) {
        std::string b(16, '\0');
        const std::uint32_t info = 40;
        // The fixed part is 8 + 16 + 13 * 4 = 76 bytes, then the header of 40, so the pixels start
        // at 116. The record has no destination size: the pixels are copied one to one, and the
        // transforms below enlarge them by 48.
        for (std::uint32_t v : {0u, 0u, 0u, std::uint32_t(ySrc), 2u, std::uint32_t(cy), 76u, info, 76u + info,
                                std::uint32_t(bitmap.size() - info), 0u, start, scans})
            EmfWriter::put32(b, v);
        return b + bitmap;
    };
    // The bottom row alone, from a bitmap given whole.
    EmfWriter one;
    one.transform(35, {48, 0, 0, 48, 0, 0});
    // Source row 0 is the bottom one, so the blue and yellow row is expected, at the top of the
    // picture. One row of 48 pixels leaves the lower half white.
    one.raw(80, body(dib, 0, 1, 0, 2));
    Picture p = convert(one);
    EXPECT_EQ(p.at(20, 20), "0000ff");
    EXPECT_EQ(p.at(70, 20), "ffff00");
    EXPECT_EQ(p.at(20, 70), "ffffff");
    // A record that holds only the upper scan (scan 1 of two).
    std::string upper = dib.substr(0, 40) + dib.substr(40 + 8);   // rows are 8 bytes, bottom first
    EmfWriter part;
    part.transform(35, {48, 0, 0, 48, 0, 0});
    part.raw(80, body(upper, 1, 1, 1, 1));
    p = convert(part);
    EXPECT_EQ(p.at(20, 20), "ff0000");
    EXPECT_EQ(p.at(70, 20), "00ff00");
    EXPECT_EQ(p.at(20, 70), "ffffff");
}

// Brushes: a monochrome one in the text and background colours, the
// brush origin, palette colours, and halftone shrinking.
TEST_F(EmfPlayer, BrushColoursOriginsAndPalettes)
{
    const std::uint32_t blackWhite[4] = {0x000000, 0xFFFFFF, 0, 0};
    const std::uint32_t whiteBlack[4] = {0xFFFFFF, 0x000000, 0, 0};
    // The record is the object number, the colour usage and two pairs of offset and size. The
    // bitmap starts at 8 + 6 * 4 = 32 and its pixels, after 40 bytes of header and 8 of table, at
    // 80.
    const auto monoBrush = [](const std::uint32_t colours[4]) {
        const std::string dib = Dib2x2(1, colours);
        std::string body;
        for (std::uint32_t v : {7u, 0u, 32u, 48u, 80u, std::uint32_t(dib.size() - 48)})
            EmfWriter::put32(body, v);
        return body + dib;
    };
    check({
        {"a monochrome brush: 0 bits in the text colour, 1 bits in the background",
         [&](EmfWriter& w) {
             w.record(24, {std::int32_t(kRed)});
             w.record(25, {std::int32_t(kBlue)});
             w.raw(93, monoBrush(blackWhite));
             w.record(37, {7}).record(37, {std::int32_t(0x80000008)});
             w.record(43, {0, 0, 96, 96});
         },
         {{10, 10, "ff0000"}, {11, 10, "0000ff"}, {50, 51, "ff0000"}}},
        {"whatever colours its table holds",
         [&](EmfWriter& w) {
             // The table is the other way round from the case above and the picture must not
             // change: the colours come from the text and background colours in force, not from
             // the bitmap.
             w.record(24, {std::int32_t(kRed)});
             w.record(25, {std::int32_t(kBlue)});
             w.raw(93, monoBrush(whiteBlack));
             w.record(37, {7}).record(37, {std::int32_t(0x80000008)});
             w.record(43, {0, 0, 96, 96});
         },
         {{10, 10, "ff0000"}, {11, 10, "0000ff"}}},
        {"the brush origin moves the hatch",
         [](EmfWriter& w) {
             // The vertical lines of the hatch stand at 4, 12 and so on. With the origin moved by
             // 2 they are at 6 and 14, and column 4 is white.
             w.record(13, {2, 0});   // SETBRUSHORGEX
             w.record(39, {1, 2, std::int32_t(kRed), 1});   // HS_VERTICAL
             w.record(37, {1}).record(37, {std::int32_t(0x80000008)});
             w.record(43, {0, 0, 96, 96});
         },
         {{4, 10, "ffffff"}, {6, 10, "ff0000"}, {14, 10, "ff0000"}}},
        {"PALETTEINDEX colours from the palette selected",
         [](EmfWriter& w) {
             std::string palette;
             // Object 4, then a word that holds the version 0x300 and the number of entries, 2,
             // then the entries with red in the low byte.
             for (std::uint32_t v : {4u, 0x00020300u, 0x000000FFu, 0x0000FF00u})
                 EmfWriter::put32(palette, v);
             w.raw(49, palette);             // CREATEPALETTE 4: red, green
             w.record(48, {4});              // SELECTPALETTE
             w.record(52, {});               // REALIZEPALETTE
             // A colour value with 01 on top is an index into the palette, so this is entry 1,
             // green. The same notation with 0D, read after the default palette is selected, gives
             // its entry 13, red: the index means whatever the palette in force holds.
             Solid(w, 0x01000001).record(43, {0, 0, 48, 96});   // PALETTEINDEX(1)
             w.record(48, {std::int32_t(0x8000000F)});          // the default palette: 13 is red
             Solid(w, 0x0100000D).record(43, {48, 0, 96, 96});
         },
         {{20, 20, "00ff00"}, {70, 20, "ff0000"}}},
        {"palette entries changed after the palette was selected",
         [](EmfWriter& w) {
             std::string palette;
             for (std::uint32_t v : {4u, 0x00010300u, 0x000000FFu})
                 EmfWriter::put32(palette, v);
             w.raw(49, palette);
             w.record(48, {4});
             // The fields are the palette, the first entry, the number of entries and the colours.
             // The palette is selected already, so a player that had copied its colours when it
             // was selected would still paint red.
             w.record(50, {4, 0, 1, std::int32_t(0x00FF0000)});   // SETPALETTEENTRIES: entry 0 blue
             Solid(w, 0x01000000).record(43, {0, 0, 96, 96});
         },
         {{20, 20, "0000ff"}}},
    });
    // A bitmap of red and blue columns shrunk to one pixel: halftone mixes
    // them, colour-on-colour keeps one.
    const std::uint32_t columns[4] = {0xFF0000, 0x0000FF, 0xFF0000, 0x0000FF};
    for (int mode : {3, 4}) {
        EmfWriter w;
        w.record(21, {mode});   // SETSTRETCHBLTMODE
        // The 2 by 2 picture goes into a single pixel. Mode 4 must give a colour that is neither
        // of the two nor white; for mode 3 either one will do, as the test does not say which
        // column is kept.
        w.raw(81, StretchDibRop(columns, 10, 10, 1, 1, 0x00CC0020));
        const Picture p = convert(w);
        const std::string mixed = p.at(10, 10);
        if (mode == 4)
            EXPECT_TRUE(mixed != "ff0000" && mixed != "0000ff" && mixed != "ffffff") << mixed;
        else
            EXPECT_TRUE(mixed == "ff0000" || mixed == "0000ff") << mixed;
    }
}

// Extents outside the modes that have them, text offsets, justification.
TEST_F(EmfPlayer, ExtentsOffsetsAndJustification)
{
    check({
        {"extents set under MM_TEXT are not kept for a mode chosen later",
         [](EmfWriter& w) {
             // If these extents were kept, 48 units would span 96 pixels and the square would
             // reach (60, 60). It has to stay at 48 pixels.
             w.record(9, {48, 48});
             w.record(11, {96, 96});
             w.record(17, {8});   // MM_ANISOTROPIC: the extents of MM_TEXT, one to one
             Solid(w, kRed).record(43, {0, 0, 48, 48});
         },
         {{20, 20, "ff0000"}, {60, 60, "ffffff"}}},
        {"a metric mode's extents carry over into MM_ANISOTROPIC",
         [](EmfWriter& w) {
             // Under the metric mode 127 units are half an inch, 48 pixels, with y upwards. Both
             // have to survive the change of mode, so the square is drawn with a negative y to lie
             // below the top edge.
             w.record(17, {2});   // MM_LOMETRIC: a tenth of a millimetre a unit, y up
             w.record(17, {8});
             Solid(w, kRed).record(43, {0, 0, 127, -127});   // half an inch from the top left
         },
         {{20, 20, "ff0000"}, {44, 44, "ff0000"}, {52, 20, "ffffff"}, {20, 52, "ffffff"}}},
    });
    // ETO_PDY: the second character 30 units below the first.
    const auto inkRows = [](const Picture& p, int x0, int x1, int& top, int& bottom) {
        // These start values mean no ink: the bottom stays at -1, and the checks below test that
        // before they compare the rows of the two characters.
        top = 96, bottom = -1;
        for (int y = 0; y < 96; ++y)
            for (int x = x0; x < x1; ++x)
                if (p.at(x, y) != "ffffff")
                    top = std::min(top, y), bottom = std::max(bottom, y);
    };
    EmfWriter offsets;
    DecoratedFont(offsets, -20, false, false);
    // With the option 0x2000 the spacing comes in pairs, right and down. The first pair, 40 and
    // 30, places the second character at x = 50, 30 rows lower, so the columns below 40 and from
    // 45 on separate the two.
    WideText(offsets, 10, 30, "II", 0x2000, {40, 30, 40, 0});
    const Picture p = convert(offsets);
    int top1, bottom1, top2, bottom2;
    inkRows(p, 0, 40, top1, bottom1);
    inkRows(p, 45, 96, top2, bottom2);
    ASSERT_GE(bottom1, 0);
    ASSERT_GE(bottom2, 0);
    EXPECT_NEAR(top2 - top1, 30, 2);
    EXPECT_NEAR(bottom2 - bottom1, 30, 2);
    // SETTEXTJUSTIFICATION: the room of one break grows by 40, which an
    // opaque background shows.
    for (int extra : {0, 40}) {
        EmfWriter w;
        DecoratedFont(w, -20, false, false);
        w.record(18, {2});
        w.record(25, {std::int32_t(kBlue)});
        // The fields are the extra room and the number of breaks it is shared among. The single
        // blank is one break and gets all 40, so its background reaches past x = 30; without them
        // it ends before that. The probe at x = 3 is blue in both rounds.
        w.record(120, {extra, 1});
        WideText(w, 2, 40, " ", 0);
        const Picture q = convert(w);
        EXPECT_EQ(q.at(30, 35), extra ? "0000ff" : "ffffff") << extra;
        EXPECT_EQ(q.at(3, 35), "0000ff");
    }
}

namespace {

// A Windows metafile played as the toolkit plays a stamp picture.
Picture PlayWindows(const std::string& bytes, std::string* messages = nullptr)
{
    // Messages are caught as long as this object lives, so they have to be read before the
    // function returns.
    fixtures::CapturedMessages captured;
    RenderedBitmap bitmap;
    std::string problem;
    Picture p;
    EXPECT_TRUE(RenderMetafile(bytes, bitmap, problem)) << problem;
    if (messages)
        *messages = captured.text();
    p.width = bitmap.width;
    p.height = bitmap.height;
    // The renderer's pixels are blue, green, red; they are turned round here, so that at() gives
    // the same rrggbb text as for the enhanced metafiles.
    for (std::size_t i = 0; i + 2 < bitmap.bgr.size(); i += 3)
        p.rgb += std::string{char(bitmap.bgr[i + 2]), char(bitmap.bgr[i + 1]), char(bitmap.bgr[i])};
    return p;
}

// Objects 0 and 1 of a Windows metafile: a solid brush and the null pen,
// both selected.
WmfWriter& WmfSolid(WmfWriter& w, std::uint32_t colour)
{
    // Numbers are 16 bits wide here, so a colour takes two fields. Objects have no number of their
    // own: they take the next free slot, which is why this gives 0 and 1 in a metafile that has
    // made no object before. Style 5 is the null pen.
    w.record(0x02FC, {0, WmfWriter::low(colour), WmfWriter::high(colour), 0});
    w.record(0x02FA, {5, 0, 0, 0, 0});
    return w.record(0x012D, {0}).record(0x012D, {1});
}

} // namespace

// Windows metafiles, record kind by record kind, in the frame of their
// placeable header (one inch, 1440 units, 96 pixels) and window.
TEST(WindowsMetafiles, RecordsAreDrawnInTheFrame)
{
    struct Probe {
        int x, y;
        const char* rgb;
    };
    struct Case {
        const char* what;
        std::function<void(WmfWriter&)> draw;
        std::vector<Probe> probes;
    };
    const std::uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    const std::string dib = Dib2x2(24, colours);
    // The fields of most of these records run backwards, so a rectangle is bottom, right, top,
    // left. 1440 units are 96 pixels, 15 to the pixel: 360 is 24 and 1080 is 72. Points of
    // polygons are in the usual order, x before y.
    const std::vector<Case> cases = {
        {"a square at 24-72 px stays there, not stretched to the picture",
         [](WmfWriter& w) {
             w.record(0x020B, {0, 0}).record(0x020C, {1440, 1440});
             WmfSolid(w, kRed).record(0x041B, {1080, 1080, 360, 360});
         },
         {{20, 20, "ffffff"}, {30, 30, "ff0000"}, {70, 70, "ff0000"}, {76, 76, "ffffff"}}},
        {"without window records the placeable box is the window",
         [](WmfWriter& w) { WmfSolid(w, kRed).record(0x041B, {720, 720, 0, 0}); },
         {{20, 20, "ff0000"}, {50, 50, "ffffff"}}},
        {"a window of its own, moved by OFFSETWINDOWORG",
         [](WmfWriter& w) {
             // The window has 96 units for 96 pixels and its origin moves to (48, 48). The square
             // from 48 to 96 therefore appears at 0 to 48.
             w.record(0x020B, {0, 0}).record(0x020C, {96, 96}).record(0x020F, {48, 48});
             WmfSolid(w, kRed).record(0x041B, {96, 96, 48, 48});
         },
         {{20, 20, "ff0000"}, {60, 60, "ffffff"}}},
        {"ellipse, round rectangle and pie",
         [](WmfWriter& w) {
             WmfSolid(w, kRed).record(0x0418, {720, 720, 0, 0});
             // The first two fields are the height and width of the corners. The pie below has its
             // centre at pixel (72, 24) and runs anticlockwise from the right to the top, so (90,
             // 20) is inside it and (60, 40) is not.
             w.record(0x061C, {200, 200, 1440, 720, 720, 0});
             w.record(0x081A, {0, 1080, 360, 1440, 720, 1440, 0, 720});   // a quarter from the right to the top
         },
         {{24, 24, "ff0000"}, {2, 2, "ffffff"}, {24, 72, "ff0000"}, {90, 20, "ff0000"}, {60, 40, "ffffff"}}},
        {"polygon, polypolygon and a wide polyline",
         [](WmfWriter& w) {
             WmfSolid(w, kBlue).record(0x0324, {3, 0, 0, 720, 0, 0, 720});
             // Two polygons of four points, the second inside the first. Under the alternate fill
             // rule the inner one is a hole: (70, 20) is white, though the outer one covers it.
             w.record(0x0538, {2, 4, 4, 720, 0, 1440, 0, 1440, 720, 720, 720, 900, 120, 1260, 120, 1260, 600, 900, 600});
             w.record(0x02FA, {0, 150, 0, WmfWriter::low(kGreen), WmfWriter::high(kGreen)});   // object 2
             w.record(0x012D, {2}).record(0x0325, {2, 0, 1080, 1440, 1080});
         },
         {{10, 10, "0000ff"}, {40, 40, "ffffff"}, {55, 30, "0000ff"}, {70, 20, "ffffff"}, {48, 72, "00ff00"}}},
        {"a bitmap stretched over the right half (STRETCHDIB)",
         [&](WmfWriter& w) {
             // The operation comes first as two halves, then the usage, the height and width of
             // the source and its origin, and last the destination: 1440 high, 720 wide, at y 0
             // and x 720, the right half.
             w.record(0x0F43, {0x0020, 0x00CC, 0, 2, 2, 0, 0, 1440, 720, 0, 720}, dib);
         },
         {{60, 20, "ff0000"}, {90, 20, "00ff00"}, {60, 70, "0000ff"}, {90, 70, "ffff00"}, {20, 20, "ffffff"}}},
        {"a bitmap of DIBSTRETCHBLT and a pattern of PATBLT",
         [&](WmfWriter& w) {
             w.record(0x0B41, {0x0020, 0x00CC, 2, 2, 0, 0, 720, 720, 0, 0}, dib);
             // The operation inverts the ground by the brush: blue ^ white is ffff00, in the lower
             // right quarter.
             WmfSolid(w, kBlue).record(0x061D, {0x0049, 0x005A, 720, 720, 720, 720});   // PATINVERT over white
         },
         {{10, 10, "ff0000"}, {30, 10, "00ff00"}, {70, 70, "ffff00"}, {70, 20, "ffffff"}}},
        {"objects take the lowest free slot",
         [](WmfWriter& w) {
             WmfSolid(w, kRed);
             // The freed slot 0 must go to the next brush made, even though slot 1 is still taken.
             // If the new brush went to slot 2, selecting 0 would not give green.
             w.record(0x01F0, {0});   // slot 0 free again
             w.record(0x02FC, {0, WmfWriter::low(kGreen), WmfWriter::high(kGreen), 0});   // slot 0
             w.record(0x012D, {0}).record(0x041B, {1440, 1440, 0, 0});
         },
         {{50, 50, "00ff00"}}},
        {"clips, saved and restored",
         [](WmfWriter& w) {
             WmfSolid(w, kRed);
             // The clip applies between the save and the restore. The upper rectangle is asked for
             // over the full width and stops at 48; the lower one, after the restore, does not.
             w.record(0x001E, {});
             w.record(0x0416, {1440, 720, 0, 0});   // INTERSECTCLIPRECT: the left half
             w.record(0x041B, {720, 1440, 0, 0});
             w.record(0x0127, {-1});
             w.record(0x041B, {1440, 1440, 720, 0});
         },
         {{20, 20, "ff0000"}, {70, 20, "ffffff"}, {70, 70, "ff0000"}}},
        {"pixels and a binary raster operation",
         [](WmfWriter& w) {
             // The colour in two halves, then y and x: 150 / 15 is 10.
             w.record(0x041F, {WmfWriter::low(kBlue), WmfWriter::high(kBlue), 150, 150});   // (10, 10)
             w.record(0x0104, {6});   // R2_NOT
             WmfSolid(w, kRed).record(0x041B, {1440, 1440, 720, 720});
         },
         {{10, 10, "0000ff"}, {70, 70, "000000"}, {11, 11, "ffffff"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WmfWriter w(1440, 1440, 1440);
        c.draw(w);
        const Picture p = PlayWindows(w.bytes());
        ASSERT_EQ(p.width, 96);
        ASSERT_EQ(p.height, 96);
        for (const Probe& probe : c.probes)
            EXPECT_EQ(p.at(probe.x, probe.y), probe.rgb) << probe.x << "," << probe.y;
    }
}

// Text of TEXTOUT and EXTTEXTOUT in a font of the metafile.
TEST(WindowsMetafiles, TextIsDrawnNearItsPoint)
{
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended);
        WmfWriter w(1440, 1440, 1440);
        // The height of -450 is 450 / 15 = 30 pixels of character height, and 400 is the normal
        // weight.
        std::vector<int> font = {-450, 0, 0, 0, 400, 0, 0, 0, 0};   // 30 px high
        w.record(0x02FB, font, "Arial");
        w.record(0x012D, {0});
        w.record(0x012E, {24});   // baseline
        w.record(0x0102, {1});    // transparent
        if (extended)
            w.record(0x0A32, {900, 150, 4, 0}, "Word");
        else
            w.record(0x0521, {4}, std::string("Word") + std::string("\x84\x03\x96\x00", 4));   // y 900, x 150
        const Picture p = PlayWindows(w.bytes());
        int dark = 0, darkOutside = 0;
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x)
                if (p.at(x, y) != "ffffff")
                    ++(y > 30 && y < 70 && x >= 8 ? dark : darkOutside);
        EXPECT_GT(dark, 50);
        EXPECT_EQ(darkOutside, 0);
    }
}

// Frames: a metafile without a placeable header is framed by its window;
// one that gives no frame, or is no metafile at all, is refused.
TEST(WindowsMetafiles, FramesAndRefusals)
{
    WmfWriter w(1440, 1440, 1440);
    // Without a placeable header there is no scale to the inch, so one unit of the window is one
    // pixel and the picture is 200 by 50. The rectangle covers the left 100 of it.
    w.record(0x020B, {0, 0}).record(0x020C, {50, 200});   // 200 wide, 50 high
    WmfSolid(w, kRed).record(0x041B, {50, 100, 0, 0});
    const Picture p = PlayWindows(w.unplaced());
    EXPECT_EQ(p.width, 200);
    EXPECT_EQ(p.height, 50);
    EXPECT_EQ(p.at(50, 25), "ff0000");
    EXPECT_EQ(p.at(150, 25), "ffffff");

    WmfWriter none(1440, 1440, 1440);
    WmfSolid(none, kRed);
    // Three ways to fail: no frame at all, since there is neither a window nor a placeable header;
    // a file that ends 10 bytes early; and text. Each needs a reason in the message besides the
    // refusal.
    const std::string cut = w.bytes().substr(0, w.bytes().size() - 10);
    for (const std::string& bad : {none.unplaced(), cut, std::string("not a metafile at all, not even close")}) {
        RenderedBitmap bitmap;
        std::string problem;
        fixtures::CapturedMessages captured;
        EXPECT_FALSE(RenderMetafile(bad, bitmap, problem));
        EXPECT_FALSE(problem.empty());
    }
    // Records the player cannot draw are named.
    WmfWriter regions(1440, 1440, 1440);
    // The record is left out and the rendering still counts as a success, which PlayWindows()
    // checks. The name in the message tells the user what is missing.
    regions.record(0x06FF, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::string messages;
    PlayWindows(regions.bytes(), &messages);
    EXPECT_NE(messages.find("the metafile player leaves out META_CREATEREGION records.\n"), std::string::npos)
        << messages;
}
