// TIFF pages as image XObjects: the compressions that are copied strip by
// strip, those decoded through libtiff, the refusals, and what pdfimages,
// qpdf and pdftoppm make of the stamped output.
#include <gtest/gtest.h>

#include "engine_doc_fixture.h"
#include "image_fixture.h"
#include "pdf/resources/zent_image.h"

using namespace imagetest;
using stamptest::TempDir;

namespace {

int openTiff(const std::string& path, std::string* out = nullptr, ZentImageSlot* slot = nullptr, int page = 1) {
    OpenedImage o = openImage("tiff", path, "page", page);
    if (out) *out = o.out;
    if (slot && o.result >= 0) *slot = o.slot;
    return o.result;
}

std::string tiffcp(const TempDir& dir, const std::string& in, const std::string& name,
                   const std::vector<std::string>& options) {
    std::vector<std::string> args = {"tiffcp"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(in);
    args.push_back(dir.file(name));
    return make(args, dir.file(name));
}

// A little-endian TIFF of one strip whose strip byte count is replaced.
std::string withStripBytes(std::string tif, std::uint32_t count) {
    auto u16 = [&](std::size_t p) { return static_cast<unsigned char>(tif[p]) | static_cast<unsigned char>(tif[p + 1]) << 8; };
    std::size_t ifd = static_cast<unsigned char>(tif[4]) | static_cast<unsigned char>(tif[5]) << 8 |
                      static_cast<unsigned char>(tif[6]) << 16 | static_cast<std::size_t>(static_cast<unsigned char>(tif[7])) << 24;
    const int entries = u16(ifd);
    for (int i = 0; i < entries; ++i) {
        const std::size_t e = ifd + 2 + static_cast<std::size_t>(i) * 12;
        if (u16(e) != 279) continue;
        for (int k = 0; k < 4; ++k) tif[e + 8 + static_cast<std::size_t>(k)] = static_cast<char>((count >> (8 * k)) & 0xFF);
    }
    return tif;
}

// The concatenated decoded data of the file's image XObjects.
std::string allStrips(const std::string& pdf) {
    std::string data;
    for (const XObject& x : imageXObjects(readFile(pdf))) data += filteredStream(pdf, x.number);
    return data;
}

} // namespace

// Compressions PDF can express are copied, strip by strip; the others are
// decoded.  The samples that qpdf decodes equal the source's.
TEST(ImageTiff, CopiedAndDecodedSamples) {
    TempDir dir;
    const int w = 29, h = 150;
    const std::string rgb = samples(w, h, 3), cmyk = samples(w, h, 4, 7);
    const std::string rawRgb = dir.file("rgb.raw"), rawCmyk = dir.file("cmyk.raw");
    writeFile(rawRgb, rgb);
    writeFile(rawCmyk, cmyk);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string plain = convert(dir.file("plain.tif"), {"-size", size, "-depth", "8", "rgb:" + rawRgb, "-compress", "none"});
    const std::string plainCmyk =
        convert(dir.file("cmyk.tif"), {"-size", size, "-depth", "8", "cmyk:" + rawCmyk, "-compress", "none"});
    struct Case {
        const char* name;
        std::string path;
        std::size_t xobjects;
        std::string dict;
        std::string data;
    };
    const Case cases[] = {
        {"LZW, predictor 2, 10 strips", tiffcp(dir, plain, "lzw.tif", {"-c", "lzw:2", "-r", "16"}), 10,
         "/Filter[/LZWDecode] /DecodeParms[<</Predictor 2/Columns 29/Colors 3>>] ", rgb},
        {"Deflate, 3 strips", tiffcp(dir, plain, "zip.tif", {"-c", "zip", "-r", "50"}), 3,
         "/Filter[/FlateDecode] /DecodeParms[<<>>] ", rgb},
        {"PackBits", tiffcp(dir, plain, "pb.tif", {"-c", "packbits", "-r", "40"}), 4, "/Filter[/RunLengthDecode] ", rgb},
        {"uncompressed", plain, 1, "/Filter[/FlateDecode] >>", rgb},
        {"CMYK uncompressed", plainCmyk, 1, "/ColorSpace/DeviceCMYK /Length ", cmyk},
        {"CMYK LZW", tiffcp(dir, plainCmyk, "cmyklzw.tif", {"-c", "lzw", "-r", "150"}), 1, "/ColorSpace/DeviceCMYK ", cmyk},
        {"tiled PackBits", tiffcp(dir, plain, "tpb.tif", {"-c", "packbits", "-t", "-w", "16", "-l", "16"}), 1,
         "/Filter[/FlateDecode] >>", rgb},
    };
    for (const Case& c : cases) {
        const std::string pdf = stampOnePage(dir, c.path);
        const auto xs = imageXObjects(readFile(pdf));
        ASSERT_EQ(c.xobjects, xs.size()) << c.name;
        EXPECT_NE(std::string::npos, xs[0].dict.find(c.dict)) << c.name << ": " << xs[0].dict;
        const std::string data = allStrips(pdf);
        EXPECT_TRUE(c.data == data) << c.name << ": " << data.size() << " bytes, " << c.data.size() << " expected";
        EXPECT_EQ(c.xobjects, imageList(pdf).size()) << c.name;
    }
    // The last of ten strips of 16 rows is 6 rows high, and the slot names
    // the first strip with the whole height afterwards.
    ZentImageSlot s;
    std::string out;
    ASSERT_EQ(0, openTiff(dir.file("lzw.tif"), &out, &s));
    EXPECT_EQ(150.0f, s.height);
    EXPECT_EQ(0, s.xobject);
    EXPECT_EQ(10, s.stripCount);
    EXPECT_NE(std::string::npos, out.find("/Height 6 "));
}

// Bilevel pages: CCITT data copied with its parameters and drawn the right
// way round; the photometric interpretation decides the meaning of the
// codes; fill order 2 is reversed.
TEST(ImageTiff, FaxPages) {
    TempDir dir;
    // Black in the top-left quarter of a white 64 x 40 page.
    const std::string base = convert(dir.file("base.tif"), {"-size", "64x40", "xc:white", "-fill", "black", "-draw",
                                                            "rectangle 0,0 31,19", "-monochrome", "-depth", "1", "-compress", "none"});
    const std::string g4 = tiffcp(dir, base, "g4.tif", {"-c", "g4"});
    // ImageMagick writes min-is-black; as min-is-white the same codes mean
    // the opposite colours.
    const std::string g4white = tiffcp(dir, base, "g4w.tif", {"-c", "g4"});
    make({"tiffset", "-s", "262", "0", g4white}, g4white);
    struct Case {
        const char* name;
        std::string path;
        std::string parms;
        bool topLeftBlack;
    };
    const Case cases[] = {
        {"G4", g4, "/DecodeParms[<</K -1/BlackIs1 true/Columns 64/Rows 40>>] ", true},
        {"G4 min-is-white", g4white, "/DecodeParms[<</K -1/Columns 64/Rows 40>>] ", false},
        {"G3 1-D", tiffcp(dir, base, "g31.tif", {"-c", "g3:1d"}), "/DecodeParms[<</BlackIs1 true/Columns 64/Rows 40>>] ",
         true},
        {"G3 2-D", tiffcp(dir, base, "g32.tif", {"-c", "g3:2d"}),
         "/DecodeParms[<</K 1/BlackIs1 true/Columns 64/Rows 40>>] ", true},
        {"G4 fill order 2", tiffcp(dir, base, "g4f.tif", {"-c", "g4", "-f", "lsb2msb"}),
         "/DecodeParms[<</K -1/BlackIs1 true/Columns 64/Rows 40>>] ", true},
        {"tiled G4", tiffcp(dir, base, "g4t.tif", {"-c", "g4", "-t", "-w", "16", "-l", "16"}), "/Filter[/FlateDecode] >>",
         true},
    };
    for (const Case& c : cases) {
        const std::string pdf = stampOnePage(dir, c.path);
        const auto xs = imageXObjects(readFile(pdf));
        ASSERT_EQ(1u, xs.size()) << c.name;
        EXPECT_NE(std::string::npos, xs[0].dict.find(c.parms)) << c.name << ": " << xs[0].dict;
        EXPECT_EQ(std::string::npos, xs[0].dict.find("/Decode[")) << c.name;
        const stamptest::Image img = stamptest::renderPage(pdf, 1, dir.path);
        // The image spans (68, 130) to (132, 170) on the 200 x 300 page.
        const unsigned char* topLeft = img.at(76, 137);
        const unsigned char* bottomRight = img.at(124, 163);
        EXPECT_EQ(c.topLeftBlack, topLeft[0] < 100) << c.name;
        EXPECT_EQ(c.topLeftBlack, bottomRight[0] > 150) << c.name;
    }
    // A page 1728 pixels wide names no columns.
    const std::string wide = convert(dir.file("wide.tif"), {"-size", "1728x4", "xc:white", "-monochrome", "-depth", "1", "-compress", "Group4"});
    std::string out;
    ASSERT_EQ(0, openTiff(wide, &out));
    EXPECT_NE(std::string::npos, out.find("/Rows 4>>] ")) << out;
    EXPECT_EQ(std::string::npos, out.find("/Columns")) << out;
}

// Two-colour palette pages in CCITT fax codes are copied as Indexed data
// whose codes index the palette: blue stays in the top-left quarter and red
// around it.
TEST(ImageTiff, PaletteFaxPages) {
    TempDir dir;
    const std::string base = convert(dir.file("pal.tif"), {"-size", "64x40", "xc:red", "-fill", "blue", "-draw",
                                                           "rectangle 0,0 31,19", "-type", "Palette", "-compress", "none"});
    struct Case {
        const char* name;
        std::string path;
        std::string parms;
    };
    const Case cases[] = {
        {"G4", tiffcp(dir, base, "g4.tif", {"-c", "g4"}), "/DecodeParms[<</K -1/BlackIs1 true/Columns 64/Rows 40>>] "},
        {"G3 2-D", tiffcp(dir, base, "g32.tif", {"-c", "g3:2d"}), "/DecodeParms[<</K 1/BlackIs1 true/Columns 64/Rows 40>>] "},
        {"G4 fill order 2", tiffcp(dir, base, "g4f.tif", {"-c", "g4", "-f", "lsb2msb"}),
         "/DecodeParms[<</K -1/BlackIs1 true/Columns 64/Rows 40>>] "},
    };
    for (const Case& c : cases) {
        ZentImageSlot s;
        ASSERT_EQ(0, openTiff(c.path, nullptr, &s)) << c.name;
        EXPECT_EQ(6, s.colorSpace) << c.name;
        EXPECT_EQ(3, s.filter) << c.name;
        const std::string pdf = stampOnePage(dir, c.path);
        const auto xs = imageXObjects(readFile(pdf));
        ASSERT_EQ(1u, xs.size()) << c.name;
        EXPECT_NE(std::string::npos, xs[0].dict.find("/ColorSpace[/Indexed/DeviceRGB 1 ")) << c.name << ": " << xs[0].dict;
        EXPECT_NE(std::string::npos, xs[0].dict.find("/Filter[/CCITTFaxDecode] " + c.parms)) << c.name << ": " << xs[0].dict;
        const auto rows = imageList(pdf);
        ASSERT_EQ(1u, rows.size()) << c.name;
        EXPECT_EQ("index", rows[0][5]) << c.name;
        EXPECT_EQ("ccitt", rows[0][8]) << c.name;
        const stamptest::Image img = stamptest::renderPage(pdf, 1, dir.path);
        // The image spans (68, 130) to (132, 170) on the 200 x 300 page.
        const unsigned char* topLeft = img.at(76, 137);
        const unsigned char* bottomRight = img.at(124, 163);
        EXPECT_TRUE(topLeft[2] > 200 && topLeft[0] < 60) << c.name << ": blue in the top-left quarter";
        EXPECT_TRUE(bottomRight[0] > 200 && bottomRight[2] < 60) << c.name << ": red elsewhere";
    }
}

// Palettes, min-is-white grey, pages of a multi-page file, resolution.
TEST(ImageTiff, PalettesGreyAndPages) {
    TempDir dir;
    const std::string pal = convert(dir.file("pal.tif"), {"-size", "16x8", "xc:red", "-size", "16x8", "xc:#00FF00",
                                                          "-append", "-depth", "8", "-type", "Palette", "-compress", "LZW"});
    ZentImageSlot s;
    std::string out;
    ASSERT_EQ(0, openTiff(pal, &out, &s));
    EXPECT_EQ(6, s.colorSpace);
    EXPECT_NE(std::string::npos, out.find("/ColorSpace[/Indexed/DeviceRGB " + std::to_string(s.paletteSize - 1) + " "));
    const std::string pdf = stampOnePage(dir, pal);
    const stamptest::Image img = stamptest::renderPage(pdf, 1, dir.path);
    EXPECT_GT(img.at(100, 145)[0], 200);  // red on top
    EXPECT_GT(img.at(100, 153)[1], 200);  // green below

    // Min-is-white grey, decoded: white stays white.
    const std::string miw = convert(dir.file("miw.tif"), {"-size", "20x20", "xc:white", "-fill", "black", "-draw",
                                                          "rectangle 0,0 9,19", "-colorspace", "Gray", "-depth", "8", "-define",
                                                          "tiff:photometric=min-is-white", "-compress", "none"});
    const stamptest::Image grey = stamptest::renderPage(stampOnePage(dir, miw, "", "miw.pdf"), 1, dir.path);
    EXPECT_LT(grey.at(93, 150)[0], 60);
    EXPECT_GT(grey.at(107, 150)[0], 200);

    // The page option selects the page; a resolution per centimetre becomes
    // one per inch.
    const std::string pages = convert(dir.file("pages.tif"), {"-size", "10x10", "xc:red", "-size", "20x30", "xc:blue",
                                                              "-depth", "8", "-units", "PixelsPerCentimeter", "-density", "118.11",
                                                              "-compress", "LZW"});
    ASSERT_EQ(0, openTiff(pages, nullptr, &s, 2));
    EXPECT_EQ(20.0f, s.width);
    EXPECT_EQ(30.0f, s.height);
    EXPECT_NEAR(300.0, s.resolutionX, 0.5);
    EXPECT_EQ(-1, openTiff(pages, nullptr, nullptr, 3));
}

// Refused with nothing written: tiled LZW, separate CMYK planes, JPEG
// compression, a strip beyond the end of the file, a size at the limit.
TEST(ImageTiff, Refusals) {
    TempDir dir;
    const std::string plain = convert(dir.file("p.tif"), {"-size", "32x32", "gradient:red-blue", "-depth", "8", "-compress", "none"});
    const std::string cmyk = convert(dir.file("c.tif"), {"-size", "32x32", "xc:red", "-colorspace", "CMYK", "-depth", "8", "-compress", "none"});
    const std::string lzw = tiffcp(dir, plain, "l.tif", {"-c", "lzw", "-r", "32"});
    const std::string broken = dir.file("b.tif");
    writeFile(broken, withStripBytes(readFile(lzw), 99999999));
    const std::string huge = tiffcp(dir, plain, "h.tif", {"-c", "lzw"});
    make({"tiffset", "-s", "256", "14400", huge}, huge);
    const std::string predictor3 = tiffcp(dir, plain, "p3.tif", {"-c", "lzw:2"});
    make({"tiffset", "-s", "317", "3", predictor3}, predictor3);
    struct Case {
        const char* name;
        std::string path;
        int result;
    };
    const Case cases[] = {
        {"tiled LZW", tiffcp(dir, plain, "t.tif", {"-c", "lzw", "-t", "-w", "16", "-l", "16"}), -1},
        {"separate CMYK planes", tiffcp(dir, cmyk, "sep.tif", {"-p", "separate"}), -1},
        {"JPEG compression", tiffcp(dir, plain, "j.tif", {"-c", "jpeg"}), -1},
        {"strip past the end", broken, -1},
        {"predictor 3", predictor3, -1},
        {"width 14400", huge, -2},
        {"not a TIFF", dir.file("none.tif"), -1},
    };
    writeFile(dir.file("none.tif"), "II*\0garbage");
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(c.result, openTiff(c.path, &out)) << c.name;
        EXPECT_EQ("", out) << c.name;
    }
    EXPECT_EQ(0, openTiff(lzw)) << "the same file with sound strips is read";
}
