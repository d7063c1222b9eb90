// Image conversion and the renderer's second attempt: formats the engine
// does not draw are converted through the image layer into a temporary file
// of our own, drawn, and the file removed; bad files are not drawn and
// leave nothing behind.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine_doc_fixture.h"
#include "image_fixture.h"
#include "pdf/resources/zent_image.h"
#include "pdf/zent.h"
#include "platform/files.h"

using namespace imagetest;
using stamptest::TempDir;

namespace {

int entries(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// TMPDIR points at a folder of the test's own while it lives.
struct PrivateTmp {
    TempDir dir;
    std::string old;
    PrivateTmp() {
        const char* t = std::getenv("TMPDIR");
        old = t ? t : "";
        setenv("TMPDIR", dir.path.c_str(), 1);
    }
    ~PrivateTmp() {
        if (old.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", old.c_str(), 1);
    }
};

std::string tool(const std::vector<std::string>& args) {
    std::string out;
    run(args, &out);
    return out;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

} // namespace

TEST(ImageConvert, ExtensionsAndSignatures) {
    EXPECT_EQ("JPG", zentImageExtension("photo.JPG"));
    EXPECT_EQ("pics/scan", zentImageExtension("/my.pics/scan"));
    EXPECT_EQ("", zentImageExtension("photo"));
    EXPECT_EQ(3, zentImageFormatFromExt("jpg"));
    EXPECT_EQ(14, zentImageFormatFromExt("ppm"));
    EXPECT_EQ(0, zentImageFormatFromExt("pics/scan"));
    TempDir dir;
    struct Case {
        std::string bytes;
        int type;
    };
    using namespace std::string_literals;
    const Case cases[] = {{"II*\0........"s, 6}, {"MM\0*........"s, 6}, {"\x89PNG\r\n\x1a\n.."s, 4},
                          {"\xFF\xD8\xFF\xE0........"s, 3}, {"GIF89a......"s, 0}, {"\xFF\xD8\xFF"s, 0}};
    for (const Case& c : cases) {
        writeFile(dir.file("photo"), c.bytes);
        EXPECT_EQ(c.type, zentSniffImageType(dir.file("photo").c_str())) << c.bytes;
    }
    EXPECT_EQ(0, zentSniffImageType(dir.file("missing").c_str()));
    // GIF data without an extension is not converted.
    convert(dir.file("g.gif"), {"-size", "4x4", "xc:red"});
    std::rename(dir.file("g.gif").c_str(), dir.file("noext").c_str());
    EXPECT_EQ(0, zentConvertImage(dir.file("noext").c_str(), dir.file("out.jpg").c_str()));
}

// Conversions: a three-page TIFF stays three pages, JPEG targets have three
// components, the results open in the engine's readers; a target of no
// known format is not written.
TEST(ImageConvert, ConvertedFilesOpenInTheReaders) {
    TempDir dir;
    const std::string pages = convert(dir.file("pages.tif"), {"-size", "20x10", "xc:red", "-size", "10x30", "xc:white",
                                                              "-monochrome", "-size", "5x5", "xc:blue", "-depth", "8"});
    ASSERT_EQ(1, zentConvertImage(pages.c_str(), dir.file("copy.tif").c_str()));
    EXPECT_EQ(3, count(tool({"tiffinfo", dir.file("copy.tif")}), "TIFF Directory"));
    ASSERT_EQ(1, zentConvertImage(pages.c_str(), dir.file("first.jpg").c_str()));
    EXPECT_NE(std::string::npos, tool({"djpeg", "-verbose", "-outfile", "/dev/null", dir.file("first.jpg")})
                                     .find("width=20, height=10, components=3"));
    make({"convert", "-size", "16x16", "plasma:", "-colors", "200", "-type", "Palette", "BMP3:" + dir.file("p8.bmp")},
         dir.file("p8.bmp"));
    EXPECT_EQ(8, zentImageBitsPerPixel(dir.file("p8.bmp").c_str()));
    ASSERT_EQ(1, zentConvertImage(dir.file("p8.bmp").c_str(), dir.file("p8.jpg").c_str()));
    EXPECT_NE(std::string::npos,
              tool({"djpeg", "-verbose", "-outfile", "/dev/null", dir.file("p8.jpg")}).find("components=3"));
    EXPECT_EQ(0, zentConvertImage(dir.file("p8.bmp").c_str(), dir.file("p8.xyz").c_str()));
    EXPECT_EQ(-1, zentImageBitsPerPixel(dir.file("missing.bmp").c_str()));
    enginetest::CapturedDoc d;
    EXPECT_GE(zentOpenImageFile(d.ctx, "jpeg", dir.file("p8.jpg").c_str(), "", 0), 0);
    for (int page = 1; page <= 3; ++page)
        EXPECT_GE(zentOpenImageFile(d.ctx, "tiff", dir.file("copy.tif").c_str(), "page", page), 0) << page;
}

// Files the readers refuse are drawn after conversion into a temporary
// file, which is removed; a user's file with the name the conversion
// would once have used is left alone.
TEST(ImageConvert, SecondAttemptDrawsAndCleansUp) {
    TempDir dir;
    PrivateTmp tmp;
    const std::string bmp24 = convert(dir.file("logo.bmp"), {"-size", "30x20", "xc:#0000FF", "-type", "TrueColor"});
    writeFile(dir.file("logo.bmp.jpg"), "the user's own file");
    const std::string bmp1 = make({"convert", "-size", "30x20", "xc:black", "-monochrome", "BMP3:" + dir.file("m.bmp")},
                                  dir.file("m.bmp"));
    const std::string jpegTiff = convert(dir.file("j.tif"), {"-size", "30x20", "xc:#0000FF", "-depth", "8", "-compress", "JPEG"});
    const std::string gif = convert(dir.file("i.gif"), {"-size", "30x20", "plasma:", "-colors", "64", "-interlace", "GIF"});
    struct Case {
        const char* name;
        std::string path;
        const char* enc;
    };
    const Case cases[] = {{"24-bit BMP", bmp24, "jpeg"}, {"1-bit BMP", bmp1, "ccitt"},
                          {"JPEG-compressed TIFF", jpegTiff, "jpeg"}, {"interlaced GIF", gif, "jpeg"}};
    for (const Case& c : cases) {
        const std::string pdf = stampOnePage(dir, c.path);
        const auto list = imageList(pdf);
        ASSERT_EQ(1u, list.size()) << c.name;
        EXPECT_EQ(c.enc, list[0][8]) << c.name;
        const stamptest::Image img = stamptest::renderPage(pdf, 1, dir.path);
        const unsigned char* centre = img.at(100, 150);
        EXPECT_TRUE(centre[0] < 200 || centre[1] < 200 || centre[2] < 200) << c.name << ": drawn at the centre";
        EXPECT_EQ(0, entries(tmp.dir.path)) << c.name << ": no temporary file stays";
    }
    EXPECT_EQ("the user's own file", readFile(dir.file("logo.bmp.jpg")));
}

// Bad files among good ones: a stamp that cannot be drawn fails the close,
// which appends nothing, and nothing stays in the temporary folder; the good
// ones alone are drawn and the output passes qpdf.  Sizes at the limit are
// refused from the header without a second attempt; so is a zoom whose size
// leaves the integers.
TEST(ImageConvert, BadFilesAmongGoodOnes) {
    TempDir dir;
    PrivateTmp tmp;
    const std::string good = convert(dir.file("good.jpg"), {"-size", "30x20", "xc:#0000FF"});
    const std::string jpeg = readFile(good);
    writeFile(dir.file("cut.jpg"), jpeg.substr(0, 20));
    writeFile(dir.file("junk.png"), "\x89PNG\r\n\x1a\n" + std::string(200, 'x'));
    writeFile(dir.file("none.bin"), std::string(100, 'x'));
    writeFile(dir.file("short.gif"), "GIF8");
    std::string wide = jpeg;
    const std::size_t sof = findSegment(jpeg, 0xC0);
    ASSERT_NE(std::string::npos, sof);
    wide[sof + 7] = static_cast<char>(14400 >> 8), wide[sof + 8] = static_cast<char>(14400 & 0xFF);
    writeFile(dir.file("wide.jpg"), wide);
    const std::string narrow = convert(dir.file("narrow.jpg"), {"-size", "14399x1", "xc:#0000FF"});
    const std::string square = convert(dir.file("square.jpg"), {"-size", "1000x1000", "xc:#0000FF"});
    const std::string source = stamptest::simpleDocument({stamptest::PageSpec{}}).build();
    const std::string pdf = dir.file("bad.pdf");
    struct Bad {
        std::string name;
        int rotate, percent;
    };
    const Bad bads[] = {{"cut.jpg", 0, 100},  {"junk.png", 0, 100},      {"none.bin", 0, 100},
                        {"wide.jpg", 0, 100}, {"square.jpg", 0, INT_MAX}, {"square.jpg", 45, 200000000}};
    for (const Bad& bad : bads) {
        SCOPED_TRACE(bad.name + " " + std::to_string(bad.percent));
        writeFile(pdf, source);
        const int h = ZentOpenStamp(pdf.c_str());
        ASSERT_GT(h, 0);
        ZentAddImageStamp(h, -1, -1, 0, 0, good.c_str(), 0, 0, 0, 0, 100, 100, 0, nullptr, 0);
        EXPECT_EQ(1, ZentAddImageStamp(h, -1, -1, 0, 0, dir.file(bad.name).c_str(), 0, 0, bad.rotate, 0, bad.percent,
                                       bad.percent, 0, nullptr, 0));
        ZentCloseStamp(h);
        EXPECT_EQ(-1, ZentLastCloseAppended());
        EXPECT_TRUE(readFile(pdf) == source);
        EXPECT_EQ(0, entries(tmp.dir.path));
    }
    writeFile(pdf, source);
    const int h = ZentOpenStamp(pdf.c_str());
    ASSERT_GT(h, 0);
    for (const std::string& name : {good, narrow})
        ZentAddImageStamp(h, -1, -1, 0, 0, name.c_str(), 0, 0, 0, 0, 100, 100, 0, nullptr, 0);
    // Too short to be any picture: refused when it is added, so it takes no
    // part in the close.
    EXPECT_EQ(0, ZentAddImageStamp(h, -1, -1, 0, 0, dir.file("short.gif").c_str(), 0, 0, 0, 0, 100, 100, 0, nullptr, 0));
    ZentCloseStamp(h);
    EXPECT_EQ(1, ZentLastCloseAppended());
    std::string out;
    EXPECT_TRUE(stamptest::qpdfCheck(pdf, &out)) << out;
    const auto list = imageList(pdf);
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("30", list[0][3]);
    EXPECT_EQ("14399", list[1][3]);
    EXPECT_EQ(0, entries(tmp.dir.path));

    enginetest::CapturedDoc d;
    EXPECT_EQ(-1, zentDrawImageStamp(d.ctx, -1, -1, 0, 0, dir.file("wide.jpg").c_str(), 0, 0, 0, 0, 100, 100, 0,
                                     nullptr, 0));
    EXPECT_EQ(0, entries(tmp.dir.path)) << "no conversion was tried";
}

// A picture whose extension names another format than its content shows (a
// BMP named .png) is read as its content shows, as the desktop's preview
// shows it: probed, converted and drawn.
TEST(ImageConvert, ContentOverAWrongExtension) {
    TempDir dir;
    PrivateTmp tmp;
    const std::string bmp = convert(dir.file("real.bmp"), {"-size", "30x20", "xc:#0000FF", "-type", "TrueColor"});
    const std::string named = dir.file("logo.png");
    writeFile(named, readFile(bmp));
    EXPECT_EQ(24, zentImageBitsPerPixel(named.c_str()));
    ASSERT_EQ(1, zentConvertImage(named.c_str(), dir.file("out.jpg").c_str()));
    EXPECT_NE(std::string::npos,
              tool({"djpeg", "-verbose", "-outfile", "/dev/null", dir.file("out.jpg")}).find("width=30, height=20"));
    const stamptest::Image img = stamptest::renderPage(stampOnePage(dir, named), 1, dir.path);
    const unsigned char* centre = img.at(100, 150);
    EXPECT_TRUE(centre[2] > 200 && centre[0] < 60) << "the picture is drawn";
    EXPECT_EQ(0, entries(tmp.dir.path)) << "the converted file is removed";
}

TEST(ImageConvert, PipesAndOversizedFilesAreRefusedBeforeTheyAreRead) {
    TempDir dir;
    PrivateTmp tmp;
    const std::string pipe = dir.file("pipe.jpg");
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    // A JPEG start, then a hole up to past the most a picture file may hold.
    const std::string huge = dir.file("huge.jpg");
    writeFile(huge, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01", 12));
    ASSERT_EQ(0, ::truncate(huge.c_str(), platform::kMaxWholeFileBytes + 1));
    const std::string source = stamptest::simpleDocument({stamptest::PageSpec{}}).build();
    const std::string pdf = dir.file("doc.pdf");
    writeFile(pdf, source);
    const int h = ZentOpenStamp(pdf.c_str());
    ASSERT_GT(h, 0);
    for (const std::string& path : {pipe, huge, std::string("/dev/zero")})
        EXPECT_EQ(0, ZentAddImageStamp(h, -1, -1, 0, 0, path.c_str(), 0, 0, 0, 0, 100, 100, 0, nullptr, 0)) << path;
    ZentCloseStamp(h);
    std::string out;
    EXPECT_TRUE(stamptest::qpdfCheck(pdf, &out)) << out;
    EXPECT_EQ(std::string::npos, readFile(pdf).find("/Image"));
    // The file is free again for the next stamp.
    const int again = ZentOpenStamp(pdf.c_str());
    EXPECT_GT(again, 0);
    ZentCloseStamp(again);
}
