// The image layer: hand-made BMP files as input (their pixels are known),
// djpeg, tiffinfo and the BMP bytes themselves as oracles of the output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/image/image.h"
#include "platform/process.h"
#include "temp_dir.h"

using platform::ImageFormat;
using platform::RasterImage;

extern char** environ;

namespace {

// A BMP with a BITMAPINFOHEADER: rows bottom-up, padded to 4 bytes.
// Palette images get a grey ramp palette; pixel (x, y) from the top has the
// value v(x, y) (an index, or the grey of 24-bit pixels, blue first).
std::string makeBmp(int w, int h, int bits, int (*v)(int, int)) {
    const int colours = bits <= 8 ? 1 << bits : 0;
    const int stride = (w * bits + 31) / 32 * 4;
    const int offset = 14 + 40 + colours * 4;
    std::string b;
    auto u16 = [&](int x) { b += static_cast<char>(x & 0xFF), b += static_cast<char>((x >> 8) & 0xFF); };
    auto u32 = [&](std::uint32_t x) { u16(static_cast<int>(x & 0xFFFF)), u16(static_cast<int>(x >> 16)); };
    b += "BM";
    u32(static_cast<std::uint32_t>(offset + stride * h)), u32(0), u32(static_cast<std::uint32_t>(offset));
    u32(40), u32(static_cast<std::uint32_t>(w)), u32(static_cast<std::uint32_t>(h)), u16(1), u16(bits), u32(0);
    u32(static_cast<std::uint32_t>(stride * h)), u32(2835), u32(2835), u32(static_cast<std::uint32_t>(colours)), u32(0);
    for (int i = 0; i < colours; ++i) {
        const int g = colours == 2 ? i * 255 : i * 255 / (colours - 1);
        b += static_cast<char>(g), b += static_cast<char>(g), b += static_cast<char>(g), b += '\0';
    }
    for (int y = h - 1; y >= 0; --y) {
        std::string row(static_cast<std::size_t>(stride), '\0');
        for (int x = 0; x < w; ++x) {
            const int p = v(x, y);
            if (bits == 24) {
                row[static_cast<std::size_t>(x) * 3] = static_cast<char>(p);
                row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<char>(p);
                row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<char>(p);
            } else {
                const int bit = x * bits;
                row[static_cast<std::size_t>(bit / 8)] |= static_cast<char>(p << (8 - bits - bit % 8));
            }
        }
        b += row;
    }
    return b;
}

int pattern(int x, int y) { return (x * 3 + y * 5) % 2; }
int pattern16(int x, int y) { return (x + 2 * y) % 16; }
int ramp(int x, int y) { return (x * 20 + y * 3) % 256; }

// Runs a tool (no shell) and returns its standard output and error.
std::string tool(const std::vector<std::string>& args) {
    platform::ChildSpec spec;
    spec.argv = args;
    for (char** e = environ; e && *e; ++e) spec.env.emplace_back(*e);
    spec.pollPauseMs = 1;
    std::string out;
    spec.onOutput = [&out](std::string_view chunk) { out.append(chunk); };
    EXPECT_TRUE(platform::runChild(spec).started) << args[0];
    return out;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

} // namespace

// Bits per pixel as stored, and the coder named by the caller: BMP bytes
// handed over as PNG are refused, whatever the path's name says.
TEST(ImageLayer, LoadsByNamedCoder) {
    TempDir dir;
    struct Case {
        int bits;
        int (*v)(int, int);
    };
    const Case cases[] = {{1, pattern}, {4, pattern16}, {8, ramp}, {24, ramp}};
    for (const Case& c : cases) {
        const std::string path = dir.file("a|b:[0]@.bmp");
        writeBytes(path, makeBmp(13, 7, c.bits, c.v));
        RasterImage img;
        ASSERT_TRUE(img.load(path, ImageFormat::Bmp)) << c.bits;
        EXPECT_EQ(c.bits, img.bitsPerPixel());
        EXPECT_EQ(13, img.width());
        EXPECT_EQ(7, img.height());
        EXPECT_FALSE(img.load(path, ImageFormat::Png)) << "the content does not choose the coder";
    }
    RasterImage img;
    EXPECT_FALSE(img.load(dir.file("missing.bmp"), ImageFormat::Bmp));
    writeBytes(dir.file("junk.bmp"), "BM garbage that is no bitmap");
    EXPECT_FALSE(img.load(dir.file("junk.bmp"), ImageFormat::Bmp));
    EXPECT_FALSE(img.load(dir.file("junk.bmp"), ImageFormat::Wmf));
    EXPECT_EQ(ImageFormat::Jpeg, platform::imageFormatFromExtension("jpeg"));
    EXPECT_EQ(ImageFormat::None, platform::imageFormatFromExtension("JPG"));
}

// Saved files: JPEG with three components even from a palette image, TIFF
// as Group 4 for 1-bit images and LZW otherwise, pages appended.
TEST(ImageLayer, SavesJpegAndTiff) {
    TempDir dir;
    writeBytes(dir.file("p.bmp"), makeBmp(20, 10, 8, ramp));
    writeBytes(dir.file("m.bmp"), makeBmp(20, 10, 1, pattern));
    RasterImage pal, mono;
    ASSERT_TRUE(pal.load(dir.file("p.bmp"), ImageFormat::Bmp));
    ASSERT_TRUE(mono.load(dir.file("m.bmp"), ImageFormat::Bmp));
    ASSERT_TRUE(pal.save(dir.file("p.jpg"), ImageFormat::Jpeg));
    EXPECT_NE(std::string::npos, tool({"/usr/bin/djpeg", "-verbose", "-outfile", "/dev/null", dir.file("p.jpg")})
                                     .find("height=10, components=3"));
    ASSERT_TRUE(mono.save(dir.file("m.tif"), ImageFormat::Tiff));
    ASSERT_TRUE(pal.save(dir.file("p.tif"), ImageFormat::Tiff));
    EXPECT_EQ(1, count(tool({"/usr/bin/tiffinfo", dir.file("m.tif")}), "CCITT Group 4"));
    EXPECT_EQ(1, count(tool({"/usr/bin/tiffinfo", dir.file("p.tif")}), "Compression Scheme: LZW"));
    ASSERT_TRUE(pal.appendTiffPage(dir.file("m.tif")));
    ASSERT_TRUE(mono.appendTiffPage(dir.file("m.tif")));
    const std::string info = tool({"/usr/bin/tiffinfo", dir.file("m.tif")});
    EXPECT_EQ(3, count(info, "TIFF Directory"));
    EXPECT_EQ(2, count(info, "CCITT Group 4"));
    EXPECT_EQ(3, platform::imageFrameCount(dir.file("m.tif"), ImageFormat::Tiff));
    RasterImage second;
    ASSERT_TRUE(second.load(dir.file("m.tif"), ImageFormat::Tiff, 1));
    EXPECT_EQ(8, second.bitsPerPixel() >= 8 ? 8 : second.bitsPerPixel());
    EXPECT_FALSE(second.load(dir.file("m.tif"), ImageFormat::Tiff, 3));
}

// Memory encodings and rows: PNM samples without their header, the bottom-up
// padded rows, pixels counted from the bottom, a blank 1-bit image saved as
// a 1-bit BMP.
TEST(ImageLayer, SamplesRowsAndPixels) {
    TempDir dir;
    const std::string bmp = makeBmp(5, 3, 24, ramp);
    RasterImage img;
    ASSERT_TRUE(img.decode(bmp.data(), bmp.size(), ImageFormat::Bmp));
    std::vector<unsigned char> pnm;
    ASSERT_TRUE(img.encodePnmSamples(pnm));
    ASSERT_EQ(5u * 3 * 3, pnm.size());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(ramp(x, y), pnm[static_cast<std::size_t>((y * 5 + x) * 3)]);
    EXPECT_EQ(16, img.rowStride());
    const std::vector<unsigned char> rows = img.bottomUpRows();
    ASSERT_EQ(48u, rows.size());
    EXPECT_EQ(0, std::memcmp(rows.data(), bmp.data() + 54, 48)) << "the BMP's own rows";
    unsigned char bgra[4];
    ASSERT_TRUE(img.pixel(2, 0, bgra));  // the bottom row
    EXPECT_EQ(ramp(2, 2), bgra[0]);
    EXPECT_FALSE(img.pixel(5, 0, bgra));
    std::vector<unsigned char> jpeg;
    ASSERT_TRUE(img.encode(ImageFormat::Jpeg, jpeg, 80));
    EXPECT_TRUE(jpeg.size() > 2 && jpeg[0] == 0xFF && jpeg[1] == 0xD8);

    RasterImage mask;
    ASSERT_TRUE(mask.create(9, 4, 1));
    ASSERT_TRUE(mask.setPixel(1, 0, 255, 255, 255));
    ASSERT_TRUE(mask.save(dir.file("mask.bmp"), ImageFormat::Bmp));
    const std::string saved = readBytes(dir.file("mask.bmp"));
    ASSERT_GT(saved.size(), 62u);
    EXPECT_EQ(1, saved[28]) << "one bit per pixel";
    const std::size_t data = static_cast<unsigned char>(saved[10]);
    const unsigned char* palette = reinterpret_cast<const unsigned char*>(saved.data()) + 54;
    const int bit = (static_cast<unsigned char>(saved[data]) >> 6) & 1;  // pixel 1 of the bottom row
    EXPECT_EQ(255, palette[bit * 4]) << "the set pixel is white";
    EXPECT_EQ(0, palette[(1 - bit) * 4]);

    // 1-bit images stay 1-bit through a resize; G4 data comes out.
    const std::string m = makeBmp(40, 20, 1, pattern);
    RasterImage mono;
    ASSERT_TRUE(mono.decode(m.data(), m.size(), ImageFormat::Bmp));
    ASSERT_TRUE(mono.resample(20, 10));
    EXPECT_EQ(1, mono.rowBits());
    EXPECT_EQ(40u, mono.bottomUpRows().size());
    std::vector<unsigned char> g4;
    EXPECT_TRUE(mono.encodeG4Strip(g4));
    EXPECT_FALSE(g4.empty());
    ASSERT_TRUE(mono.rotate(90));
    EXPECT_EQ(10, mono.width());
    EXPECT_EQ(20, mono.height());
}

// The format a file's content shows, before the one its extension names;
// the extension only for content without a known signature.  Transparency
// is what the pixels' alpha says.
TEST(ImageLayer, FormatFromTheContentAndTransparency) {
    using namespace std::string_literals;
    TempDir dir;
    const struct {
        std::string bytes, name;
        ImageFormat format;
    } cases[] = {
        {"\x89PNG\r\n\x1a\n...."s, "a.jpg", ImageFormat::Png},   {"\xFF\xD8\xFF\xE0...."s, "a.png", ImageFormat::Jpeg},
        {"GIF89a......"s, "a.tif", ImageFormat::Gif},            {"II*\0........"s, "a", ImageFormat::Tiff},
        {"MM\0*........"s, "a.bmp", ImageFormat::Tiff},          {"II+\0........"s, "a", ImageFormat::Tiff},
        {makeBmp(4, 4, 24, ramp), "a.PNG", ImageFormat::Bmp},   {"\0\0\x02\0........"s, "logo.TGA", ImageFormat::Tga},
        {"BM"s, "short.pcx", ImageFormat::Pcx},                 {"text"s, "a.txt", ImageFormat::None},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        writeBytes(path, c.bytes);
        EXPECT_EQ(c.format, platform::imageFormatOfFile(path)) << c.name;
        std::remove(path.c_str());
    }
    EXPECT_EQ(ImageFormat::None, platform::imageFormatOfFile(dir.file("missing")));
    RasterImage img;
    for (int bits : {1, 4, 8, 24}) {
        writeBytes(dir.file("o.bmp"), makeBmp(4, 4, bits, bits == 1 ? pattern : bits == 4 ? pattern16 : ramp));
        ASSERT_TRUE(img.load(dir.file("o.bmp"), ImageFormat::Bmp));
        EXPECT_FALSE(img.hasTransparency()) << bits;
        EXPECT_EQ(0xFF, img.rgbaRows()[3]) << bits << ": a picture without alpha is opaque";
    }
    std::vector<unsigned char> rgba(4 * 4 * 4, 0xFF);
    rgba[7] = 0x80;
    ASSERT_TRUE(img.fromRgba(4, 4, rgba.data()));
    EXPECT_TRUE(img.hasTransparency());
    // Saved as PNG, every alpha value stays (red, green, blue and alpha).
    ASSERT_TRUE(img.save(dir.file("t.png"), ImageFormat::Png));
    RasterImage back;
    ASSERT_TRUE(back.load(dir.file("t.png"), ImageFormat::Png));
    EXPECT_EQ(0x80, back.rgbaRows()[7]);
}

// A picture of few bytes and many pixels is decoded in memory or refused
// with the reason; the decoder never spills its pixels to files (which
// would write hundreds of megabytes for every copy an operation makes).
TEST(ImageLayer, PixelsNeverSpillToFiles) {
    TempDir dir, spill;
    const std::string png = dir.file("wide.png");
    // 14000 x 2800 pixels of one colour: some 120 KB.
    tool({"/usr/bin/python3", "-c",
          "import struct, sys, zlib\n"
          "w, h = 14000, 2800\n"
          "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
          "rows = (b'\\0' + b'\\xc8\\x1e\\x1e' * w) * h\n"
          "open(sys.argv[1], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))"
          " + chunk(b'IDAT', zlib.compress(rows, 6)) + chunk(b'IEND', b''))\n",
          png});
    std::string bytes = readBytes(png);
    ASSERT_GT(bytes.size(), 1000u);
    ASSERT_LT(bytes.size(), 1000000u);
    for (const char* variable : {"MAGICK_TEMPORARY_PATH", "MAGICK_TMPDIR", "TMPDIR"})
        setenv(variable, spill.path().c_str(), 1);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, spill.path().c_str(), IN_CREATE), 0);
    RasterImage img;
    if (img.decode(bytes.data(), bytes.size(), ImageFormat::Png)) {
        EXPECT_EQ(img.width(), 14000);
        EXPECT_TRUE(img.increaseBpp24());
        EXPECT_FALSE(img.rgbaRows().empty());
        EXPECT_TRUE(img.resample(7000, 1400));
        std::vector<unsigned char> jpeg;
        EXPECT_TRUE(img.encode(ImageFormat::Jpeg, jpeg));
    } else {
        EXPECT_NE(platform::imageLimitProblem().find("its pixels need more memory than the image library may use ("),
                  std::string::npos)
            << platform::imageLimitProblem();
    }
    char events[4096];
    EXPECT_LT(read(watch, events, sizeof events), 0) << "the decoder wrote a file in the temporary folder";
    close(watch);
    for (const char* variable : {"MAGICK_TEMPORARY_PATH", "MAGICK_TMPDIR", "TMPDIR"})
        unsetenv(variable);
    // A picture that fits is decoded, and a failure for another reason
    // gives no such reason.
    const std::string small = makeBmp(4, 4, 24, ramp);
    EXPECT_TRUE(img.decode(small.data(), small.size(), ImageFormat::Bmp));
    EXPECT_FALSE(img.decode(small.data(), small.size(), ImageFormat::Png));
    EXPECT_EQ(platform::imageLimitProblem(), "");
}
