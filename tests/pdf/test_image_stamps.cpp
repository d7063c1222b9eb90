// End-to-end image stamping: image files made by the test are stamped
// through the public entry points; the output is checked with qpdf and
// pdfimages and rendered with pdftoppm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <zlib.h>

#include "image_fixture.h"
#include "pdf/zent.h"
#include "pdf/zent_stamp.h"
#include "platform/metafile/metafile.h"
#include "tests/toolkit/commands/emf_writer.h"

using namespace imagetest;
using stamptest::Box;
using stamptest::Image;
using stamptest::PageSpec;
using stamptest::TempDir;

namespace {

struct ImageStamp {
    std::string path;
    int anchor = -1;
    int shiftX = 0, shiftY = 0;
    int rotate = 0;
    int layer = 0;
    int widthPercent = 100, heightPercent = 100;
    int rangeFirst = 0, rangeCount = 0;
};

bool stampImages(const std::string& pdf, const std::vector<ImageStamp>& stamps) {
    int h = ZentOpenStamp(pdf.c_str());
    if (h <= 0) return false;
    for (const ImageStamp& s : stamps) {
        ZentSetOption(h, 131, s.rangeFirst, s.rangeCount, nullptr, nullptr);
        EXPECT_EQ(1, ZentAddImageStamp(h, s.anchor, s.anchor, 0, 0, s.path.c_str(), s.shiftX, s.shiftY, s.rotate,
                                       s.layer, s.widthPercent, s.heightPercent, 0, nullptr, 0));
    }
    ZentCloseStamp(h);
    return true;
}

void expectSound(const std::string& before, const std::string& path) {
    const std::string after = readFile(path);
    ASSERT_GE(after.size(), before.size());
    EXPECT_EQ(0, after.compare(0, before.size(), before)) << "source bytes changed";
    std::string out;
    EXPECT_TRUE(stamptest::qpdfCheck(path, &out)) << out;
    EXPECT_EQ(std::string::npos, out.find("WARNING")) << out;
}

bool red(const unsigned char* p) { return p[0] > 150 && p[1] < 110 && p[2] < 110; }
bool blue(const unsigned char* p) { return p[2] > 150 && p[0] < 110 && p[1] < 110; }
bool inked(const unsigned char* p) { return p[0] < 200 || p[1] < 200 || p[2] < 200; }

// Where an image of w x h pixels lands on a displayed page of W x H points.
Box expectedBox(const ImageStamp& s, int w, int h, int W, int H) {
    w = static_cast<int>(w * s.widthPercent * 0.01);
    h = static_cast<int>(h * s.heightPercent * 0.01);
    float rw = static_cast<float>(w), rh = static_cast<float>(h);
    if (s.rotate != 0) zentRotatedBoxSize(rw, rh, s.rotate);
    const int bw = static_cast<int>(rw), bh = static_cast<int>(rh);
    const ZentPlacement pl = zentPlaceBox(s.anchor, s.anchor, bw, bh, static_cast<float>(W), static_cast<float>(H));
    Box b;
    if (s.rotate == 0) {
        b = {pl.a + s.shiftX, pl.b + s.shiftY, pl.a + s.shiftX + w - 1, pl.b + s.shiftY + h - 1};
    } else {
        const int cx = pl.cx + s.shiftX, cy = pl.cy + s.shiftY;
        b = {cx - bw / 2, cy - bh / 2, cx + bw / 2 - 1, cy + bh / 2 - 1};
    }
    b.x0 = std::max(b.x0, 0);
    b.y0 = std::max(b.y0, 0);
    b.x1 = std::min(b.x1, W - 1);
    b.y1 = std::min(b.y1, H - 1);
    return b;
}

void expectNear(const Box& got, const Box& want, const std::string& what, int tol = 2) {
    ASSERT_FALSE(got.empty()) << what << ": no image drawn";
    EXPECT_NEAR(got.x0, want.x0, tol) << what;
    EXPECT_NEAR(got.x1, want.x1, tol) << what;
    EXPECT_NEAR(got.y0, want.y0, tol) << what;
    EXPECT_NEAR(got.y1, want.y1, tol) << what;
}

// Files left in the temporary folder whose names the engine's temporary
// files would have.
std::set<std::string> tempFiles(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.rfind("pelorin-", 0) == 0) names.insert(n);
        }
        closedir(d);
    }
    return names;
}

} // namespace

// Presets with offsets, three zooms and two turns, on every page rotation and
// on a crop box with an offset origin: the image stands where the placement
// says on the page as displayed, its top band on top (or, turned by 90
// degrees, on the left).
TEST(ImageStamps, PlacementOnRotatedAndCroppedPages) {
    TempDir dir;
    const std::string jpeg = twoBands(dir.file("bands.jpg"), 60, 40);
    const std::string source = stamptest::variantDocument().build();
    const auto variants = stamptest::pageVariants();
    struct Case {
        int anchor, shiftX, shiftY, rotate, percent;
    };
    const Case cases[] = {{-1, 0, 0, 0, 50},  {-2, 7, 5, 0, 100},  {-3, -6, 4, 0, 150}, {-4, 0, 0, 0, 100},
                          {-5, -3, -8, 0, 50}, {-6, 0, 0, 0, 100}, {-7, 9, -4, 0, 100}, {-8, 0, 0, 0, 150},
                          {-9, 11, 13, 0, 100}, {-9, 0, 0, 90, 100}, {-1, 0, 0, 90, 50}, {-9, 4, 6, 45, 100}};
    for (const Case& c : cases) {
        const std::string path = dir.file("placed.pdf");
        writeFile(path, source);
        ImageStamp s{.path = jpeg, .anchor = c.anchor, .shiftX = c.shiftX, .shiftY = c.shiftY, .rotate = c.rotate,
                     .widthPercent = c.percent, .heightPercent = c.percent};
        ASSERT_TRUE(stampImages(path, {s}));
        expectSound(source, path);
        const auto images = imageList(path);
        ASSERT_EQ(variants.size(), images.size()) << "one XObject per page";
        for (const auto& row : images) {
            ASSERT_GE(row.size(), 9u);
            EXPECT_EQ("60", row[3]);
            EXPECT_EQ("40", row[4]);
            EXPECT_EQ("rgb", row[5]);
            EXPECT_EQ("jpeg", row[8]);
        }
        for (std::size_t i = 0; i < variants.size(); ++i) {
            const Image img = stamptest::renderPage(path, static_cast<int>(i) + 1, dir.path);
            ASSERT_EQ(variants[i].W, img.width);
            const std::string what = "anchor " + std::to_string(c.anchor) + " rotate " + std::to_string(c.rotate) +
                                     " at " + std::to_string(c.percent) + "% on page " + std::to_string(i + 1);
            const Box got = stamptest::boundingBox(img, inked);
            expectNear(got, expectedBox(s, 60, 40, variants[i].W, variants[i].H), what, c.rotate == 45 ? 3 : 2);
            if (got.empty() || c.rotate == 45) continue;
            const Box r = stamptest::boundingBox(img, red), b = stamptest::boundingBox(img, blue);
            ASSERT_FALSE(r.empty() || b.empty()) << what;
            if (c.rotate == 0) EXPECT_LT(r.y0, b.y0) << what << ": the top band is on top";
            else EXPECT_LT(r.x0, b.x0) << what << ": turned counter-clockwise, the top band is on the left";
        }
    }
}

// Under the page's opaque content the image is hidden; over it, it shows.
// Each page gets an XObject of its own, named only in its own resources.
TEST(ImageStamps, LayersAndOneXObjectPerPage) {
    TempDir dir;
    const std::string jpeg = convert(dir.file("b.jpg"), {"-size", "30x20", "xc:#0000FF"});
    PageSpec grey;
    grey.content = "0.5 g 0 0 200 300 re f";
    const std::string source = stamptest::simpleDocument({grey, grey}).build();
    for (int layer : {0, 1}) {
        const std::string path = dir.file("layer.pdf");
        writeFile(path, source);
        ASSERT_TRUE(stampImages(path, {{.path = jpeg, .anchor = -9, .layer = layer}}));
        expectSound(source, path);
        for (int page : {1, 2}) {
            const Box got = stamptest::boundingBox(stamptest::renderPage(path, page, dir.path), blue);
            EXPECT_EQ(layer == 1, got.empty()) << "layer " << layer << " page " << page;
        }
        const std::string update = readFile(path).substr(source.size());
        EXPECT_NE(std::string::npos, update.find("/XObject << /I0 ")) << update;
        EXPECT_NE(std::string::npos, update.find("/XObject << /I1 ")) << update;
        EXPECT_EQ(std::string::npos, update.find("/I0 ", update.find("/XObject << /I1 ")))
            << "the second page names only its own image";
    }
}

// The driver program with a picture that cannot be drawn (one that is no
// picture, a cut one, one too large, a device, an empty file): the run
// fails and the file keeps its bytes, whether it was sound or needed the
// repair run, with nothing left beside it.  A good picture is drawn on
// both.
TEST(ImageStamps, DriverLeavesTheFileAsItWasForAPictureItCannotDraw) {
    TempDir dir;
    const std::string driver = std::string(PELORIN_BIN_DIR) + "/zentstamp";
    const std::string pictures = dir.file("pictures");
    ASSERT_EQ(0, mkdir(pictures.c_str(), 0755));
    const std::string plain = stamptest::simpleDocument({PageSpec{}}).build();
    writeFile(dir.file("plain-src.pdf"), plain);
    ASSERT_EQ(0, run({"qpdf", "--object-streams=generate", dir.file("plain-src.pdf"), dir.file("packed-src.pdf")}));
    const std::string packed = readFile(dir.file("packed-src.pdf"));
    std::remove(dir.file("plain-src.pdf").c_str());
    std::remove(dir.file("packed-src.pdf").c_str());

    const std::string good = convert(pictures + "/good.png", {"-size", "40x30", "xc:#0000FF"});
    const std::string png = readFile(good);
    writeFile(pictures + "/document.png", plain);
    writeFile(pictures + "/cut.png", png.substr(0, png.size() / 2));
    std::string huge = png;   // 20000 x 20000 in a sound header
    for (int i = 0; i < 2; ++i) {
        huge[16 + 4 * i] = 0, huge[17 + 4 * i] = 0;
        huge[18 + 4 * i] = static_cast<char>(20000 >> 8), huge[19 + 4 * i] = static_cast<char>(20000 & 0xFF);
    }
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);
    for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    writeFile(pictures + "/huge.png", huge);
    writeFile(pictures + "/empty.png", "");
    const std::string bad[] = {pictures + "/document.png", pictures + "/cut.png", pictures + "/huge.png",
                               "/dev/zero", pictures + "/empty.png"};

    for (const std::string* source : {&plain, &packed}) {
        SCOPED_TRACE(source == &plain ? "sound file" : "file that needs the repair run");
        const std::string path = dir.file("doc.pdf");
        for (const std::string& picture : bad) {
            SCOPED_TRACE(picture);
            writeFile(path, *source);
            std::string out;
            EXPECT_EQ(1, run({"env", "ASAN_OPTIONS=detect_leaks=0", driver, path, "--line", "-1,0,0,0,3,0,0,80,0",
                              "--image", picture, "-5,0,0,0,0,100,100"},
                             &out))
                << out;
            EXPECT_TRUE(readFile(path) == *source) << out;
            std::vector<std::string> names;
            if (DIR* d = opendir(dir.path.c_str())) {
                while (dirent* e = readdir(d)) names.push_back(e->d_name);
                closedir(d);
            }
            std::sort(names.begin(), names.end());
            EXPECT_EQ((std::vector<std::string>{".", "..", "doc.pdf", "pictures"}), names);
        }
        writeFile(path, *source);
        std::string out;
        EXPECT_EQ(0, run({"env", "ASAN_OPTIONS=detect_leaks=0", driver, path, "--image", good, "-5,0,0,0,0,100,100"},
                         &out))
            << out;
        EXPECT_TRUE(stamptest::qpdfCheck(path, &out)) << out;
        EXPECT_FALSE(stamptest::boundingBox(stamptest::renderPage(path, 1, pictures), blue).empty());
    }
}

// An enhanced-metafile picture through the driver program: converted for
// the engine by the platform's player, embedded at the frame's size with
// the pixels the player draws (as the toolkit's stamps get them), and shown
// where the stamp stands.
TEST(ImageStamps, AnEnhancedMetafileIsStampedAsThePlayerDrawsIt) {
    TempDir dir;
    const std::string driver = std::string(PELORIN_BIN_DIR) + "/zentstamp";
    // One inch: red on the left half, a blue ellipse on the right.
    EmfWriter emf;
    emf.record(39, {1, 0, 0x0000FF, 0}).record(37, {1}).record(37, {std::int32_t(0x80000008)});
    emf.record(43, {0, 0, 48, 96}).record(39, {2, 0, 0xFF0000, 0}).record(37, {2}).record(42, {48, 0, 96, 96});
    const std::string picture = dir.file("logo.emf");
    writeFile(picture, emf.bytes());
    platform::metafile::Bitmap played;
    std::string problem;
    ASSERT_TRUE(platform::metafile::play(emf.bytes(), played, problem)) << problem;

    const std::string path = dir.file("doc.pdf");
    writeFile(path, stamptest::simpleDocument({PageSpec{}}).build());
    std::string out;
    ASSERT_EQ(0, run({"env", "ASAN_OPTIONS=detect_leaks=0", driver, path, "--image", picture, "-5,0,0,0,0,100,100"},
                     &out))
        << out;
    EXPECT_TRUE(stamptest::qpdfCheck(path, &out)) << out;
    const auto rows = imageList(path);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("96", rows[0][3]);
    EXPECT_EQ("96", rows[0][4]);
    // The embedded pixels are the player's (within what JPEG keeps).
    ASSERT_EQ(0, run({"pdfimages", "-png", path, dir.file("got")}));
    ASSERT_EQ(0, run({"convert", dir.file("got-000.png"), "-depth", "8", "rgb:" + dir.file("got.rgb")}));
    const std::string got = readFile(dir.file("got.rgb"));
    ASSERT_EQ(got.size(), 96u * 96u * 3u);
    int far = 0;
    for (int y = 4; y < 92; y += 8)
        for (int x = 4; x < 92; x += 8) {
            if (x > 40 && x < 56) continue;   // the edge between the shapes
            const std::size_t i = (std::size_t(y) * 96 + std::size_t(x)) * 3;
            for (int c = 0; c < 3; ++c)
                far += std::abs(int(static_cast<unsigned char>(got[i + c])) - int(played.bgr[i + 2 - c])) > 48;
        }
    EXPECT_EQ(0, far);
    const Image page = stamptest::renderPage(path, 1, dir.path);
    const Box r = stamptest::boundingBox(page, red), b = stamptest::boundingBox(page, blue);
    ASSERT_FALSE(r.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_LT(r.x0, b.x0);
}

namespace {

// The text of object n as qpdf shows it, with its raw stream data when it
// has any, and with every reference in it as "R": what does not depend on
// the numbers the objects got.
std::string objectBytes(const std::string& pdf, int n) {
    std::string text, data;
    run({"qpdf", "--show-object=" + std::to_string(n), pdf}, &text);
    if (text.find("/Length") != std::string::npos)
        run({"qpdf", "--show-object=" + std::to_string(n), "--raw-stream-data", pdf}, &data);
    std::string masked;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t j = i;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        if (j > i && text.compare(j, 4, " 0 R") == 0) {
            masked += "R";
            i = j + 4;
        } else {
            masked.append(text, i, std::max(j, i + 1) - i);
            i = std::max(j, i + 1);
        }
    }
    return masked + "\n" + data;
}

// The objects an image of a page refers to, first level: its palette, mask
// and length.
std::vector<int> referencedObjects(const std::string& pdf, int n) {
    std::string text;
    run({"qpdf", "--show-object=" + std::to_string(n), pdf}, &text);
    std::vector<int> refs;
    for (std::size_t r = text.find(" 0 R"); r != std::string::npos; r = text.find(" 0 R", r + 4)) {
        std::size_t d = r;
        while (d > 0 && std::isdigit(static_cast<unsigned char>(text[d - 1]))) --d;
        if (d < r) refs.push_back(std::stoi(text.substr(d, r - d)));
    }
    return refs;
}

// Everything the images of one page hold (pdfimages' rows of that page:
// the image and its soft mask), with what they refer to.
std::string pageImageBytes(const std::string& pdf, const std::vector<std::vector<std::string>>& rows,
                           const std::string& page) {
    std::string all;
    for (const auto& row : rows) {
        if (row.size() < 11 || row[0] != page) continue;
        const int n = std::stoi(row[10]);
        all += row[2] + " " + objectBytes(pdf, n);
        for (int r : referencedObjects(pdf, n)) all += "-> " + objectBytes(pdf, r);
    }
    return all;
}

} // namespace

// A picture stamped on page after page: every page's image holds the bytes
// that reading the picture for that page alone writes, whatever the kind of
// picture (decoded and compressed, copied, with a soft mask, a palette,
// strips, or converted first).
TEST(ImageStamps, EveryPageGetsTheBytesOfItsOwnReading) {
    TempDir dir;
    const std::string source = stamptest::simpleDocument({PageSpec{}, PageSpec{}, PageSpec{}, PageSpec{}}).build();
    const std::string plain = twoBands(dir.file("plain.png"), 40, 30);
    const std::vector<std::string> pictures = {
        make({"convert", "-size", "40x30", "gradient:rgba(255,0,0,1)-rgba(0,0,255,0.2)", "PNG32:" + dir.file("alpha.png")},
             dir.file("alpha.png")),
        twoBands(dir.file("interlaced.png"), 40, 30, {"-interlace", "PNG"}),
        plain,
        make({"convert", "-size", "40x30", "xc:none", "-fill", "#FF0000", "-draw", "rectangle 5,5 30,20",
              "PNG8:" + dir.file("palette.png")},
             dir.file("palette.png")),
        twoBands(dir.file("bands.jpg"), 40, 30),
        twoBands(dir.file("bands.gif"), 40, 30),
        make({"tiffcp", "-c", "packbits", "-r", "4", twoBands(dir.file("rgb.tif"), 40, 30), dir.file("strips.tif")},
             dir.file("strips.tif")),
        twoBands(dir.file("bands.bmp"), 40, 30),
    };
    for (const std::string& picture : pictures) {
        SCOPED_TRACE(picture);
        const std::string every = dir.file("every.pdf"), alone = dir.file("alone.pdf");
        writeFile(every, source);
        ASSERT_TRUE(stampImages(every, {{.path = picture, .anchor = -9}}));
        expectSound(source, every);
        writeFile(alone, source);
        ASSERT_TRUE(stampImages(alone, {{.path = picture, .anchor = -9, .rangeFirst = 3, .rangeCount = 1}}));
        expectSound(source, alone);
        const std::string own = pageImageBytes(alone, imageList(alone), "3");
        ASSERT_NE(std::string::npos, own.find("stream")) << own;
        const auto rows = imageList(every);
        for (const char* page : {"1", "2", "3", "4"}) EXPECT_EQ(own, pageImageBytes(every, rows, page)) << "page " << page;
    }
}
