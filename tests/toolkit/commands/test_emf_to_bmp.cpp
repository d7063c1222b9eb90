// The metafile player: pictures drawn from small metafiles made here, read
// back through ImageMagick and probed pixel by pixel.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "tests/toolkit/commands/emf_writer.h"
#include "tests/toolkit/commands/program_fixture.h"
#include "toolkit/commands/emf_to_bmp.h"
#include "toolkit/core/message_output.h"

namespace {

using fixtures::readFile;
using fixtures::writeFile;

constexpr std::uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;   // Windows colour values

// Records that select a solid brush and a null pen, as objects 1 and 2.
EmfWriter& Solid(EmfWriter& w, std::uint32_t colour)
{
    w.record(39, {1, 0, std::int32_t(colour), 0});   // CREATEBRUSHINDIRECT
    w.record(37, {1});                              // SELECTOBJECT
    w.record(37, {std::int32_t(0x80000008)});       // NULL_PEN
    return w;
}

struct Picture {
    int width = 0, height = 0;
    std::string rgb;   // as ImageMagick read the file
    std::string at(int x, int y) const
    {
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        char text[16];
        std::snprintf(text, sizeof text, "%02x%02x%02x", (unsigned char)rgb[i], (unsigned char)rgb[i + 1],
                      (unsigned char)rgb[i + 2]);
        return text;
    }
};

class EmfPlayer : public ::testing::Test {
protected:
    fixtures::TempDir dir;

    // Pictures drawn from metafiles of 96 x 96 pixels, and the colours
    // some of their pixels must have.
    struct Probe {
        int x, y;
        const char* rgb;
    };
    struct Case {
        const char* what;
        std::function<void(EmfWriter&)> draw;
        std::vector<Probe> probes;
    };
    void check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EmfWriter w;
            c.draw(w);
            const Picture p = convert(w);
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
        std::remove(bmp.c_str());
        EXPECT_EQ(EmfToBmp(emf, bmp), 1);
        const std::string file = readFile(bmp);
        EXPECT_GE(file.size(), 54u);
        if (file.size() >= 54)
            EXPECT_EQ(file[28], 24);   // always 24 bits
        Picture p;
        std::string size;
        EXPECT_EQ(fixtures::run("/usr/bin/identify -format '%w %h' '" + bmp + "'", &size), 0);
        std::sscanf(size.c_str(), "%d %d", &p.width, &p.height);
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
    const std::size_t infoSize = 40 + (bits == 16 ? 12 : 0) + (bits <= 8 ? 4u << bits : 0);
    std::string body(16, '\0');   // bounds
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
    EXPECT_EQ(readFile(dir / "out.bmp").size(), 54u + 96 * 288);
    EXPECT_EQ(p.rgb, std::string(96 * 96 * 3, '\xFF'));

    EmfWriter wide(0, 0, 5080, 1270);
    const Picture q = convert(wide);
    EXPECT_EQ(q.width, 192);
    EXPECT_EQ(q.height, 48);
}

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
             for (std::uint32_t v : {2u, 8u, 4u, 4u})
                 EmfWriter::put32(body, v);
             for (int v : {0, 0, 40, 0, 40, 40, 0, 40, 56, 56, 96, 56, 96, 96, 56, 96}) {
                 body.push_back(char(v));
                 body.push_back('\0');
             }
             w.raw(91, body);
         },
         {{20, 20, "ff0000"}, {76, 76, "ff0000"}, {48, 48, "ffffff"}}},
        {"pen and polyline",
         [](EmfWriter& w) {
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
             w.record(17, {8});              // MM_ANISOTROPIC
             w.record(9, {1000, 1000});      // window extent
             w.record(11, {96, 96});         // viewport extent
             Solid(w, kRed).record(43, {500, 500, 1000, 1000});
         },
         {{70, 70, "ff0000"}, {40, 40, "ffffff"}}},
        {"metric mapping, y upwards",
         [](EmfWriter& w) {
             w.record(17, {2});              // MM_LOMETRIC: 0.1 mm
             w.record(12, {0, 96});          // viewport origin at the bottom
             Solid(w, kBlue).record(43, {0, 0, 127, 127});   // 12.7 mm square at the bottom left
         },
         {{20, 80, "0000ff"}, {20, 20, "ffffff"}, {70, 80, "ffffff"}}},
        {"world transforms",
         [](EmfWriter& w) {
             w.transform(35, {1, 0, 0, 1, 40, 0});        // move right by 40
             w.transform(36, {2, 0, 0, 2, 0, 0}, 2);      // then scale first
             Solid(w, kGreen).record(43, {0, 0, 10, 10});
         },
         {{50, 10, "00ff00"}, {58, 18, "00ff00"}, {10, 10, "ffffff"}, {64, 24, "ffffff"}}},
        {"saved and restored state",
         [](EmfWriter& w) {
             w.record(33, {});                            // SAVEDC
             w.transform(35, {1, 0, 0, 1, 60, 60});
             w.record(34, {-1});                          // RESTOREDC
             Solid(w, kRed).record(43, {0, 0, 20, 20});
         },
         {{10, 10, "ff0000"}, {70, 70, "ffffff"}}},
        {"path filled",
         [](EmfWriter& w) {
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
             w.record(59, {});
             w.record(42, {0, 0, 96, 96});
             w.record(60, {});
             w.record(67, {1});   // SELECTCLIPPATH, RGN_AND
             Solid(w, kRed).record(43, {0, 0, 96, 96});
         },
         {{48, 48, "ff0000"}, {2, 2, "ffffff"}, {93, 2, "ffffff"}}},
        {"clip rectangle then reset",
         [](EmfWriter& w) {
             w.record(30, {0, 0, 48, 96});   // INTERSECTCLIPRECT
             Solid(w, kRed).record(43, {0, 0, 96, 48});
             w.record(75, {0, 5});           // EXTSELECTCLIPRGN: the whole picture
             w.record(43, {0, 48, 96, 96});
         },
         {{20, 20, "ff0000"}, {70, 20, "ffffff"}, {70, 70, "ff0000"}}},
        {"pattern blit with the brush",
         [](EmfWriter& w) {
             Solid(w, kGreen);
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
             w.record(57, {2});   // SETARCDIRECTION: clockwise
             Solid(w, kBlue).record(47, {0, 0, 96, 96, 96, 48, 48, 0});
         },
         {{70, 25, "ffffff"}, {25, 25, "0000ff"}, {25, 70, "0000ff"}, {70, 70, "0000ff"}}},
        {"pie turned by a mapping with y upwards",
         [](EmfWriter& w) {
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
             w.record(27, {0, 90});
             w.record(55, {8, 8, 88, 88, 8, 48, 88, 48});   // ARCTO: the bottom half
             w.record(54, {96, 0});
         },
         {{48, 88, "000000"}, {48, 8, "ffffff"}, {4, 69, "000000"}, {92, 24, "000000"}}},
        {"angle arc",
         [](EmfWriter& w) {
             w.record(38, {3, 0, 4, 0, 0});
             w.record(37, {3});
             w.record(27, {48, 48});
             std::string body;
             for (std::int32_t v : {48, 48, 30})
                 EmfWriter::put32(body, std::uint32_t(v));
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
             body += std::string("\x06\x02\x03", 3);
             w.raw(56, body);
         },
         {{48, 10, "000000"}, {10, 48, "000000"}, {48, 48, "000000"}, {30, 30, "ffffff"}, {70, 70, "ffffff"}}},
        {"a pixel",
         [](EmfWriter& w) { w.record(15, {50, 50, std::int32_t(kRed)}); },
         {{50, 50, "ff0000"}, {51, 51, "ffffff"}}},
        {"hatched brush on a transparent background",
         [](EmfWriter& w) {
             w.record(18, {1});                      // SETBKMODE: transparent
             w.record(39, {1, 2, std::int32_t(kRed), 4});   // HS_CROSS
             w.record(37, {1});
             w.record(37, {std::int32_t(0x80000008)});
             w.record(43, {0, 0, 96, 96});
         },
         {{20, 20, "ff0000"}, {20, 17, "ff0000"}, {18, 18, "ffffff"}, {42, 41, "ffffff"}}},
        {"raster operations: nothing, then the inverse",
         [](EmfWriter& w) {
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
             w.record(31, {1, 2, 1, 2});   // SCALEVIEWPORTEXTEX: half
             Solid(w, kRed).record(43, {0, 0, 96, 96});
         },
         {{20, 20, "ff0000"}, {70, 70, "ffffff"}, {70, 20, "ffffff"}}},
        {"scaled window extent",
         [](EmfWriter& w) {
             w.record(17, {8});
             w.record(9, {96, 96});
             w.record(11, {96, 96});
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
    const std::uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};   // 0xRRGGBB
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        const std::string body = StretchDibBody(bits, colours, 8, 8, 80, 80);
        EmfWriter w;
        w.raw(81, body);   // STRETCHDIBITS
        const Picture p = convert(w);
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
    EmfWriter::put32(font, std::uint32_t(-30));   // height
    font.append(88, '\0');
    w.raw(82, font);         // EXTCREATEFONTINDIRECTW
    w.record(37, {5});
    w.record(24, {0});       // black text
    w.record(22, {24});      // baseline
    std::string text(16, '\0');
    for (std::uint32_t v : {1u, 0u, 0u, 10u, 60u, 4u, 76u, 0u, 0u, 0u, 0u, 0u, 0u})
        EmfWriter::put32(text, v);
    for (char c : std::string("Word"))
        text += std::string(1, c) + '\0';
    w.raw(84, text);
    const Picture p = convert(w);
    int dark = 0, darkOutside = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            if (p.at(x, y) != "ffffff")
                ++(y > 25 && y < 70 && x >= 8 ? dark : darkOutside);
    EXPECT_GT(dark, 50);
    EXPECT_EQ(darkOutside, 0);
}

TEST_F(EmfPlayer, BrokenMetafilesGiveAMessageAndNoFile)
{
    const std::string good = EmfWriter().record(43, {0, 0, 10, 10}).bytes();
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
    SetMessageOutput(log);
    for (const Case& c : cases) {
        writeFile(emf, c.bytes);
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
    std::mt19937 random(12);
    RenderedBitmap bitmap;
    std::string problem;
    ASSERT_TRUE(RenderEnhancedMetafile(good, bitmap, problem)) << problem;
    for (int run = 0; run < 3000; ++run) {
        std::string damaged = good;
        const int changes = 1 + int(random() % 6);
        for (int i = 0; i < changes; ++i) {
            const std::size_t at = 88 + random() % (damaged.size() - 88);
            damaged[at] = char(random() % 4 == 0 ? 0xFF : random());
        }
        RenderEnhancedMetafile(damaged, bitmap, problem);
    }
}

namespace {

// The body of a record laid out as STRETCHBLT is (ALPHABLEND and
// TRANSPARENTBLT too): the whole 2 x 2 picture to (8, 8, 80, 80).
std::string BlitBody(const std::string& dib, std::size_t infoSize, std::uint32_t operation)
{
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
    for (int i : {2, 3, 0, 1})
        EmfWriter::put32(d, argb[i]);
    return d;
}

struct Ink {
    int count = 0, x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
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
             for (std::uint32_t v : {8u, 8u, 88u, 8u, 8u, 88u, 0u, 0u, 2u, 2u})
                 EmfWriter::put32(body, v);
             body.append(24, '\0');
             for (std::uint32_t v : {0u, 0u, 140u, 40u, 180u, std::uint32_t(dib24.size() - 40), 0u, 0u, 0u, 0u, 0u,
                                     0u, 0u})
                 EmfWriter::put32(body, v);
             w.raw(79, body + dib24);
         },
         {{20, 20, "ff0000"}, {70, 20, "00ff00"}, {20, 70, "0000ff"}, {70, 70, "ffff00"}, {4, 4, "ffffff"}}},
        {"masked blit: the source where the mask is white",
         [&](EmfWriter& w) {
             const std::uint32_t bw[4] = {0x000000, 0xFFFFFF, 0, 0};
             const std::string mask = Dib2x2(1, bw);
             w.transform(35, {40, 0, 0, 40, 8, 8});
             std::string body(16, '\0');
             for (std::uint32_t v : {0u, 0u, 2u, 2u, 0x00CC0020u, 0u, 0u})
                 EmfWriter::put32(body, v);
             body.append(24, '\0');
             const std::uint32_t maskAt = std::uint32_t(128 + dib24.size());
             for (std::uint32_t v : {0u, 0u, 128u, 40u, 168u, std::uint32_t(dib24.size() - 40), 0u, 0u, 0u, maskAt,
                                     48u, maskAt + 48, std::uint32_t(mask.size() - 48)})
                 EmfWriter::put32(body, v);
             w.raw(78, body + dib24 + mask);
         },
         {{20, 20, "ffffff"}, {70, 20, "00ff00"}, {20, 70, "ffffff"}, {70, 70, "ffff00"}}},
    };
    check(cases);

    // Shading between corner colours: red to blue across, and a triangle.
    auto channel = [](const Picture& p, int x, int y, int c) {
        return int((unsigned char)p.rgb[(std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 3 + std::size_t(c)]);
    };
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
             w.raw(97, body + EmrText(5, 30, "ab", 120) + EmrText(5, 80, "cd", 124) +
                           Chars("abcd", true));
         },
         3, 10, 60, 90, true},   // two short runs, one above the other
        {"small text of 8-bit characters without a rectangle",
         [](EmfWriter& w) {
             Font(w, -30);
             std::string body;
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
    // A clip region moved, and OpenGL records: named once each.
    EmfWriter skipped;
    skipped.record(26, {5, 5}).record(26, {1, 1}).record(102, {0, 0});
    Solid(skipped, kRed).record(43, {0, 0, 20, 20});
    EXPECT_EQ(convert(skipped).at(10, 10), "ff0000");
    // A pen far wider than the picture along lines far outside it: the
    // pen's width and the points are held to the picture, which is all ink.
    EmfWriter wide;
    wide.record(38, {3, 0, 0x7FFFFF00, 0, std::int32_t(kBlue)}).record(37, {3});
    wide.poly(4, {-2000000000, 0, 2000000000, 1000, 0, -2000000000, 0, 2000000000}, false);
    const Picture ink = convert(wide);
    EXPECT_EQ(ink.at(0, 0), "0000ff");
    EXPECT_EQ(ink.at(95, 95), "0000ff");
    // Far more drawing than a picture of this size needs: the rest is left
    // out, with a message, and the picture so far is kept.
    EmfWriter busy;
    Solid(busy, kRed);
    for (int i = 0; i < 100000; ++i)
        busy.record(43, {-10, -10, 106, 106});
    busy.record(39, {1, 0, std::int32_t(kBlue), 0}).record(37, {1}).record(43, {0, 0, 96, 96});
    EXPECT_EQ(convert(busy).at(48, 48), "ff0000");
    SetMessageOutput(nullptr);
    std::fclose(log);
    const std::string messages = readFile(dir / "log.txt");
    EXPECT_NE(messages.find("the metafile player leaves out EMR_OFFSETCLIPRGN records.\n"), std::string::npos)
        << messages;
    EXPECT_EQ(messages.find("EMR_OFFSETCLIPRGN"), messages.rfind("EMR_OFFSETCLIPRGN"));
    EXPECT_NE(messages.find("the metafile player leaves out EMR_GLSRECORD records.\n"), std::string::npos);
    EXPECT_NE(messages.find("the metafile draws more than its picture allows: the records from byte "),
              std::string::npos)
        << messages;
}
