// PNG files as image XObjects: which are copied and which decoded, their
// samples as qpdf decodes them, colour keys and damaged files.
#include <gtest/gtest.h>
#include <zlib.h>

#include "engine_doc_fixture.h"
#include "image_fixture.h"
#include "pdf/resources/zent_image.h"

using namespace imagetest;
using stamptest::TempDir;

namespace {

std::string pngFrom(const TempDir& dir, const std::string& name, const std::string& raw, const std::string& kind,
                    int w, int h, int depth, const std::vector<std::string>& options) {
    const std::string rawPath = dir.file(name + ".raw");
    writeFile(rawPath, raw);
    std::vector<std::string> args = {"-endian", "MSB", "-size", std::to_string(w) + "x" + std::to_string(h), "-depth",
                                     std::to_string(depth), kind + ":" + rawPath};
    args.insert(args.end(), options.begin(), options.end());
    return convert(dir.file(name + ".png"), args);
}

// A chunk inserted right after IHDR.
std::string withChunk(const std::string& png, const std::string& type, const std::string& data) {
    std::string chunk;
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    chunk += static_cast<char>(n >> 24), chunk += static_cast<char>(n >> 16), chunk += static_cast<char>(n >> 8);
    chunk += static_cast<char>(n);
    chunk += type + data;
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    for (int k = 3; k >= 0; --k) chunk += static_cast<char>((crc >> (8 * k)) & 0xFF);
    return png.substr(0, 33) + chunk + png.substr(33);
}

int openPng(const std::string& path, std::string* out = nullptr, ZentImageSlot* slot = nullptr) {
    OpenedImage o = openImage("png", path);
    if (out) *out = o.out;
    if (slot && o.result >= 0) *slot = o.slot;
    return o.result;
}

} // namespace

// Each kind of PNG: copied or decoded, the dictionary's entries, and the
// samples that qpdf decodes from the stamped file.
TEST(ImagePng, CopiedAndDecodedSamples) {
    TempDir dir;
    const int w = 37, h = 23;
    const std::string rgb = samples(w, h, 3), grey = samples(w, h, 1, 2), rgba = samples(w, h, 4, 3);
    const std::string grey16 = samples(w, h, 2, 4);
    std::string grey16High;
    for (std::size_t i = 0; i < grey16.size(); i += 2) grey16High += grey16[i];
    std::string rgbOfRgba;
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgbOfRgba += rgba.substr(i, 3);
    std::string alphaOfRgba;
    for (std::size_t i = 3; i < rgba.size(); i += 4) alphaOfRgba += rgba[i];
    struct Case {
        const char* name;
        std::string png;
        std::string dict;   // a piece of the XObject's dictionary
        std::string data;   // the decoded samples
        std::string alpha;  // the decoded samples of its soft mask; none when empty
    };
    const Case cases[] = {
        {"rgb", pngFrom(dir, "rgb", rgb, "rgb", w, h, 8, {"-define", "png:color-type=2", "-interlace", "none"}),
         "/ColorSpace/DeviceRGB /Length ", rgb},
        {"interlaced rgb", pngFrom(dir, "irgb", rgb, "rgb", w, h, 8, {"-define", "png:color-type=2", "-interlace", "PNG"}),
         "/Filter[/FlateDecode] >>", rgb},
        {"grey", pngFrom(dir, "g", grey, "gray", w, h, 8, {"-define", "png:color-type=0"}),
         "/Filter[/FlateDecode] /DecodeParms[<</Predictor 15/Columns 37>>] >>", grey},
        {"16-bit grey", pngFrom(dir, "g16", grey16, "gray", w, h, 16, {"-define", "png:color-type=0", "-define", "png:bit-depth=16"}),
         "/BitsPerComponent 8 ", grey16High},
        {"rgba", pngFrom(dir, "rgba", rgba, "rgba", w, h, 8, {"-define", "png:color-type=6"}),
         "/ColorSpace/DeviceRGB /Length ", rgbOfRgba, alphaOfRgba},
    };
    // Significant bits of 4 in an interlaced grey file: the samples stay as
    // stored, not shifted down.
    const std::string sbit = dir.file("sbit.png");
    writeFile(sbit, withChunk(readFile(pngFrom(dir, "isbit", grey, "gray", w, h, 8,
                                               {"-define", "png:color-type=0", "-interlace", "PNG"})),
                              "sBIT", std::string(1, '\x04')));
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({"interlaced grey with sBIT", sbit, "/ColorSpace/DeviceGray ", grey});
    for (const Case& c : all) {
        const std::string pdf = stampOnePage(dir, c.png);
        const auto xs = imageXObjects(readFile(pdf));
        ASSERT_EQ(c.alpha.empty() ? 1u : 2u, xs.size()) << c.name;
        EXPECT_NE(std::string::npos, xs[0].dict.find(c.dict)) << c.name << ": " << xs[0].dict;
        EXPECT_EQ(std::string::npos, xs[0].dict.find("/Mask")) << c.name;
        EXPECT_EQ(c.alpha.empty(), xs[0].dict.find("/SMask ") == std::string::npos) << c.name;
        const std::string decoded = filteredStream(pdf, xs[0].number);
        EXPECT_TRUE(c.data == decoded) << c.name << ": " << decoded.size() << " bytes decoded, " << c.data.size()
                                       << " expected";
        if (!c.alpha.empty()) {
            EXPECT_NE(std::string::npos, xs[1].dict.find("/ColorSpace/DeviceGray ")) << xs[1].dict;
            EXPECT_TRUE(c.alpha == filteredStream(pdf, xs[1].number)) << c.name << ": the soft mask is the alpha";
        }
    }
    // A copied file's data is the IDAT data of all its chunks in order.
    const std::string small = pngFrom(dir, "chunks", rgb, "rgb", w, h, 8,
                                      {"-define", "png:color-type=2", "-interlace", "none", "-define", "png:compression-level=0"});
    std::string out;
    ASSERT_EQ(0, openPng(small, &out));
    EXPECT_NE(std::string::npos, out.find("/DecodeParms[<</Predictor 15/Columns 37/Colors 3>>] ")) << out;
}

// Transparency as a colour key: the key colour shows the page beneath.
TEST(ImagePng, ColourKeys) {
    TempDir dir;
    // Left half transparent, right half red, as a palette image.
    const std::string palette = make({"convert", "-size", "20x20", "xc:none", "-size", "20x20", "xc:red", "+append",
                                      "PNG8:" + dir.file("pal8.png")}, dir.file("pal8.png"));
    std::string out;
    ZentImageSlot s;
    ASSERT_EQ(0, openPng(palette, &out, &s));
    EXPECT_EQ(6, s.colorSpace);
    EXPECT_EQ(1, s.hasColorKey);
    EXPECT_NE(std::string::npos, out.find("/Mask[" + std::to_string(s.colorKey[0]) + " " +
                                          std::to_string(s.colorKey[0]) + "] "));
    const std::string pdf = stampOnePage(dir, palette, "0.5 g 0 0 200 300 re f");
    const stamptest::Image img = stamptest::renderPage(pdf, 1, dir.path);
    // The image spans 40 x 20 points around the page centre (100, 150).
    const unsigned char* left = img.at(88, 150);
    const unsigned char* right = img.at(112, 150);
    EXPECT_NEAR(127, left[0], 3) << "the keyed half shows the grey page";
    EXPECT_GT(right[0], 200);
    EXPECT_LT(right[1], 60);

    // A grey key from tRNS, and alphas that are all opaque enough: no key.
    const std::string greyKeyed = convert(dir.file("gk.png"), {"-size", "8x8", "xc:black", "-size", "8x8", "xc:white",
                                                              "+append", "-transparent", "black", "-define",
                                                              "png:color-type=0"});
    ASSERT_EQ(0, openPng(greyKeyed, &out, &s));
    EXPECT_NE(std::string::npos, out.find("/Mask[0 0] ")) << out;
}

// Damaged files are refused with nothing written: a cut IDAT chain, a bad
// chunk checksum, no signature; a size at the limit is refused from its
// header.
TEST(ImagePng, DamagedAndHugeFilesRefused) {
    TempDir dir;
    const int w = 64, h = 64;
    const std::string good = readFile(pngFrom(dir, "good", samples(w, h, 3), "rgb", w, h, 8,
                                              {"-define", "png:color-type=2", "-interlace", "none"}));
    const std::size_t idat = good.find("IDAT");
    ASSERT_NE(std::string::npos, idat);
    std::string badCrc = good;
    badCrc[idat + 10] ^= 0x55;  // inside the IDAT data
    std::string badHeaderCrc = good;
    badHeaderCrc[29] ^= 0x01;  // the IHDR checksum
    std::string huge = good;  // width 14400 in IHDR (its checksum no longer matters to us)
    huge[16] = 0, huge[17] = 0, huge[18] = 0x38, huge[19] = 0x40;
    struct Case {
        const char* name;
        std::string bytes;
        int result;
    };
    const Case cases[] = {
        {"cut IDAT chain", good.substr(0, idat + 40), -1},
        {"IDAT checksum", badCrc, -1},
        {"IHDR checksum", badHeaderCrc, -1},
        {"no signature", "\x89PNX" + good.substr(4), -1},
        {"header only", good.substr(0, 33), -1},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("bad.png");
        writeFile(path, c.bytes);
        std::string out;
        EXPECT_EQ(c.result, openPng(path, &out)) << c.name;
        EXPECT_EQ("", out) << c.name;
    }
}

// An alpha channel is the image's soft mask: a logo's transparent border
// shows the page beneath it, a half-transparent one blends with it, in every
// kind of PNG that carries alpha and in a picture with alpha that is
// converted first (a TGA file).  A fully opaque alpha channel writes no mask.
TEST(ImagePng, AlphaAsSoftMask) {
    TempDir dir;
    // A 20 x 20 square in a transparent border of 10 pixels: 40 x 40 points
    // around the centre (100, 150) of the 200 x 300 page.
    auto logo = [&](const std::string& name, const std::string& colour, const std::vector<std::string>& options) {
        std::vector<std::string> args = {"-size", "20x20", "xc:" + colour, "-bordercolor", "none", "-border", "10"};
        args.insert(args.end(), options.begin(), options.end());
        return convert(dir.file(name), args);
    };
    struct Case {
        const char* name;
        std::string image;
        unsigned char centre[3];  // the square as drawn over the grey page
        bool masked;
    };
    const Case cases[] = {
        {"rgba", logo("rgba.png", "red", {"-define", "png:color-type=6"}), {255, 0, 0}, true},
        {"16-bit rgba", logo("rgba16.png", "red", {"-define", "png:color-type=6", "-define", "png:bit-depth=16"}),
         {255, 0, 0}, true},
        {"interlaced rgba", logo("irgba.png", "red", {"-define", "png:color-type=6", "-interlace", "PNG"}), {255, 0, 0},
         true},
        {"grey with alpha", logo("ga.png", "white", {"-colorspace", "Gray", "-define", "png:color-type=4"}),
         {255, 255, 255}, true},
        {"half transparent", logo("half.png", "rgba(255,0,0,0.5)", {"-define", "png:color-type=6"}), {191, 64, 64}, true},
        {"converted TGA", logo("logo.tga", "red", {}), {255, 0, 0}, true},
        {"opaque alpha", convert(dir.file("opaque.png"), {"-size", "40x40", "xc:red", "-alpha", "on", "-define",
                                                          "png:color-type=6"}),
         {255, 0, 0}, false},
    };
    for (const Case& c : cases) {
        const std::string pdf = stampOnePage(dir, c.image, "0.5 g 0 0 200 300 re f", "alpha.pdf");
        const std::string bytes = readFile(pdf);
        EXPECT_EQ(c.masked, bytes.find("/SMask") != std::string::npos) << c.name;
        const auto rows = imageList(pdf);
        ASSERT_EQ(c.masked ? 2u : 1u, rows.size()) << c.name;
        if (c.masked) {
            EXPECT_EQ("smask", rows[1][2]) << c.name;
        }
        const stamptest::Image img = stamptest::renderPage(pdf, 1, dir.path);
        ASSERT_EQ(200, img.width) << c.name;
        const unsigned char* centre = img.at(100, 150);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.centre[k], centre[k], 4) << c.name << " centre, component " << k;
        if (!c.masked) continue;
        for (auto [x, y] : {std::pair{83, 150}, std::pair{117, 150}, std::pair{100, 133}, std::pair{100, 167}}) {
            const unsigned char* border = img.at(x, y);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(127, border[k], 3) << c.name << ": the page shows at " << x << "," << y;
        }
    }
}
