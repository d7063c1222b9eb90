// End-to-end line stamping: files written by the test are stamped through the
// public entry points, checked with qpdf and rendered with pdftoppm, and the
// line's pixels are compared with where the placement puts them on the page
// as displayed.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "pdf/zent.h"
#include "pdf/zent_stamp.h"
#include "stamp_fixture.h"

using namespace stamptest;

namespace {

// The pixels the stroked line covers on a displayed page of W x H points:
// the placement of the line's band, the offsets, and the line's own rotation
// about the band's centre.
Box expectedBox(const LineStamp& s, int W, int H) {
    int len = s.heightPercent > 0 ? static_cast<int>(s.heightPercent * 0.01 * H)
                                  : s.widthPercent > 0 ? static_cast<int>(s.widthPercent * 0.01 * W) : W;
    ZentPlacement pl = zentPlaceBox(s.anchor, s.anchor, len, s.width, static_cast<float>(W), static_cast<float>(H));
    double xs[4], ys[4];
    double half = s.width / 2.0;
    if (s.rotate == 0) {
        double top = pl.b + s.width + s.shiftY - half;
        double corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i) {
            xs[i] = pl.a + s.shiftX + corners[i][0] * len;
            ys[i] = top + corners[i][1] * s.width;
        }
    } else {
        double cxp = pl.cx + s.shiftX, cyp = pl.cy + s.shiftY;
        double u0 = pl.a - pl.cx, v = pl.b + s.width / 2 - pl.cy;
        double t = s.rotate * M_PI / 180.0;
        double us[2] = {u0, u0 + len}, vs[2] = {v - half, v + half};
        int i = 0;
        for (double u : us)
            for (double vv : vs) {
                xs[i] = cxp + u * std::cos(t) - vv * std::sin(t);
                ys[i] = cyp - (u * std::sin(t) + vv * std::cos(t));
                ++i;
            }
    }
    Box b;
    b.x0 = static_cast<int>(std::lround(*std::min_element(xs, xs + 4)));
    b.x1 = static_cast<int>(std::lround(*std::max_element(xs, xs + 4))) - 1;
    b.y0 = static_cast<int>(std::lround(*std::min_element(ys, ys + 4)));
    b.y1 = static_cast<int>(std::lround(*std::max_element(ys, ys + 4))) - 1;
    b.x0 = std::max(b.x0, 0);
    b.y0 = std::max(b.y0, 0);
    b.x1 = std::min(b.x1, W - 1);
    b.y1 = std::min(b.y1, H - 1);
    return b;
}

void expectNear(const Box& got, const Box& want, const std::string& what) {
    ASSERT_FALSE(got.empty()) << what << ": no line drawn";
    const int tol = 2;
    EXPECT_NEAR(got.x0, want.x0, tol) << what;
    EXPECT_NEAR(got.x1, want.x1, tol) << what;
    EXPECT_NEAR(got.y0, want.y0, tol) << what;
    EXPECT_NEAR(got.y1, want.y1, tol) << what;
}

// Every stamped file: qpdf accepts it, the source bytes are its unchanged
// prefix, and the update's trailer chains back to the source.
void expectSoundUpdate(const std::string& before, const std::string& path) {
    std::string after = readFile(path);
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(0, after.compare(0, before.size(), before)) << "source bytes changed";
    std::string update = after.substr(before.size());
    EXPECT_NE(std::string::npos, update.find("/Prev " + std::to_string(lastStartxref(before)) + " "));
    EXPECT_NE(std::string::npos, update.find("/Zentrik " + std::to_string(before.size()) + " "));
    std::string out;
    EXPECT_TRUE(qpdfCheck(path, &out)) << out;
    EXPECT_EQ(std::string::npos, out.find("WARNING")) << out;
}


} // namespace

// Each anchor, with offsets, on every rotation and crop variant: the line is
// upright where the anchor says on the page as displayed.
TEST(LineStamps, AnchorsOnRotatedAndCroppedPages) {
    TempDir dir;
    const std::string source = variantDocument().build();
    const auto variants = pageVariants();
    struct Case {
        int anchor, shiftX, shiftY, rotate;
    };
    const Case cases[] = {{-1, 0, 0, 0},  {-2, 7, 5, 0},  {-3, -6, 4, 0}, {-4, 0, 0, 0},   {-5, -3, -8, 0},
                          {-6, 0, 0, 0},  {-7, 9, -4, 0}, {-8, 0, 0, 0},  {-9, 11, 13, 0}, {-9, 0, 0, 90},
                          {-1, 0, 0, 90}, {-9, 4, 6, 30}, {-2, 0, 40, 30},  {-9, 0, 0, 180}};
    for (const Case& c : cases) {
        std::string path = dir.file("anchor" + std::to_string(-c.anchor) + "_" + std::to_string(c.rotate) + ".pdf");
        writeFile(path, source);
        const LineStamp s{.anchor = c.anchor, .shiftX = c.shiftX, .shiftY = c.shiftY, .rotate = c.rotate};
        ASSERT_TRUE(stamp(path, {s}));
        expectSoundUpdate(source, path);
        const std::vector<Image> images = renderPages(path, static_cast<int>(variants.size()), dir.path);
        for (std::size_t i = 0; i < variants.size(); ++i) {
            const Image& img = images[i];
            ASSERT_EQ(variants[i].W, img.width);
            ASSERT_EQ(variants[i].H, img.height);
            std::string what = "anchor " + std::to_string(c.anchor) + " line rotate " + std::to_string(c.rotate) +
                               " on page " + std::to_string(i + 1) + " (" + variants[i].box + " /Rotate " +
                               std::to_string(variants[i].rotate) + ")";
            Box got = boundingBox(img, isDark);
            expectNear(got, expectedBox(s, variants[i].W, variants[i].H), what);
            if (c.rotate % 90 != 0 && !got.empty()) {
                // Turned counter-clockwise: the line's right end is its top.
                int topX = -1;
                for (int x = got.x0; x <= got.x1 && topX < 0; ++x)
                    for (int y = got.y0; y <= got.y0 + 1; ++y)
                        if (isDark(img.at(x, y))) topX = x;
                EXPECT_GT(topX, (got.x0 + got.x1) / 2) << what;
            }
        }
    }
}

// Length by width or height percentage, full width by default, the line
// width and the colour.
TEST(LineStamps, LengthWidthAndColour) {
    TempDir dir;
    const std::string source = simpleDocument({PageSpec{}}).build();
    struct Case {
        int widthPercent, heightPercent, width, colour;
    };
    const Case cases[] = {{100, 0, 3, 0}, {0, 50, 10, 0x0000FF}, {30, 20, 1, 0xFF0000}, {0, 0, 8, 0x00FF00}};
    for (const Case& c : cases) {
        std::string path = dir.file("len.pdf");
        writeFile(path, source);
        const LineStamp s{.anchor = -9, .width = c.width, .colour = c.colour, .widthPercent = c.widthPercent,
                          .heightPercent = c.heightPercent};
        ASSERT_TRUE(stamp(path, {s}));
        expectSoundUpdate(source, path);
        Image img = renderPage(path, 1, dir.path);
        auto inked = [](const unsigned char* p) { return p[0] < 200 || p[1] < 200 || p[2] < 200; };
        Box got = boundingBox(img, inked);
        std::string what = "percent " + std::to_string(c.widthPercent) + "/" + std::to_string(c.heightPercent);
        expectNear(got, expectedBox(s, 200, 300), what);
        if (got.empty()) continue;
        const unsigned char* mid = img.at((got.x0 + got.x1) / 2, (got.y0 + got.y1) / 2);
        int want[3] = {c.colour & 0xFF, (c.colour >> 8) & 0xFF, (c.colour >> 16) & 0xFF};
        if (c.colour == 0) want[0] = want[1] = want[2] = 1;
        if (c.width >= 3) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(mid[k], want[k], 40) << what << " channel " << k;
        }
    }
}

// A white line over a page painted black shows; under it, it is hidden.
TEST(LineStamps, LayerUnderOrOverTheContent) {
    TempDir dir;
    PageSpec black;
    black.content = "0 0 0 rg 0 0 200 300 re f";
    const std::string source = simpleDocument({black}).build();
    auto white = [](const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
    for (int layer : {0, 1}) {
        std::string path = dir.file("layer.pdf");
        writeFile(path, source);
        LineStamp s;
        s.anchor = -9;
        s.colour = 0xFFFFFF;
        s.layer = layer;
        ASSERT_TRUE(stamp(path, {s}));
        expectSoundUpdate(source, path);
        Box got = boundingBox(renderPage(path, 1, dir.path), white);
        if (layer == 0)
            expectNear(got, expectedBox(s, 200, 300), "over the content");
        else
            EXPECT_TRUE(got.empty()) << "a line under the content must be hidden";
    }
}

// Option 131 chooses the pages: every page, a first page and a count, odd,
// even, the last page.
TEST(LineStamps, PageRanges) {
    TempDir dir;
    const std::string source = simpleDocument(std::vector<PageSpec>(5)).build();
    struct Case {
        int first, count;
        std::set<int> pages;
    };
    const Case cases[] = {{0, 0, {1, 2, 3, 4, 5}}, {2, 2, {2, 3}},     {4, 0, {4, 5}},  {-1, -1, {1, 3, 5}},
                          {-2, -2, {2, 4}},        {-3, -3, {5}},      {9, 1, {5}},     {3, 100, {3, 4, 5}}};
    for (const Case& c : cases) {
        std::string path = dir.file("range.pdf");
        writeFile(path, source);
        LineStamp s;
        s.rangeFirst = c.first;
        s.rangeCount = c.count;
        ASSERT_TRUE(stamp(path, {s}));
        expectSoundUpdate(source, path);
        std::set<int> drawn;
        for (int p = 1; p <= 5; ++p)
            if (!boundingBox(renderPage(path, p, dir.path), isDark).empty()) drawn.insert(p);
        EXPECT_EQ(c.pages, drawn) << "range " << c.first << ", " << c.count;
    }
}

// Stamping a stamped file appends a second update that chains to the first;
// both lines show.
TEST(LineStamps, SecondStampingOfAStampedFile) {
    TempDir dir;
    const std::string source = simpleDocument({PageSpec{}, PageSpec{}}).build();
    std::string path = dir.file("twice.pdf");
    writeFile(path, source);
    LineStamp top;
    top.anchor = -2;
    ASSERT_TRUE(stamp(path, {top}));
    expectSoundUpdate(source, path);
    const std::string once = readFile(path);
    LineStamp bottom;
    bottom.anchor = -6;
    ASSERT_TRUE(stamp(path, {bottom}));
    expectSoundUpdate(once, path);
    for (int p = 1; p <= 2; ++p) {
        Image img = renderPage(path, p, dir.path);
        Box upper = boundingBox(img, [&](const unsigned char* px) { return isDark(px) && (px - img.rgb.data()) / 3 / img.width < 150; });
        Box lower = boundingBox(img, [&](const unsigned char* px) { return isDark(px) && (px - img.rgb.data()) / 3 / img.width >= 150; });
        expectNear(upper, expectedBox(top, 200, 300), "first stamping");
        expectNear(lower, expectedBox(bottom, 200, 300), "second stamping");
    }
}

// A source with earlier incremental updates: the newest page object wins and
// the stamp lands on the page box that the update gave it.
TEST(LineStamps, FileWithPrevChain) {
    TempDir dir;
    PdfBuilder b = simpleDocument({PageSpec{}, PageSpec{}});
    std::string base = b.build();
    // The update gives page 1 a wider box and a new content stream object.
    std::string updated = appendUpdate(
        base,
        {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << >> /Contents 7 0 R >>"},
         {7, streamObject("")}},
        8);
    updated = appendUpdate(updated, {{1, "<< /Type /Catalog /Pages 2 0 R >>"}}, 8);
    std::string path = dir.file("chain.pdf");
    writeFile(path, updated);
    ASSERT_TRUE(qpdfCheck(path));
    LineStamp s;
    s.anchor = -5;
    ASSERT_TRUE(stamp(path, {s}));
    expectSoundUpdate(updated, path);
    Image wide = renderPage(path, 1, dir.path);
    ASSERT_EQ(400, wide.width);
    expectNear(boundingBox(wide, isDark), expectedBox(s, 400, 300), "updated page");
    expectNear(boundingBox(renderPage(path, 2, dir.path), isDark), expectedBox(s, 200, 300), "older page");
    // New objects are numbered above every number the source uses.
    std::string update = readFile(path).substr(updated.size());
    EXPECT_EQ(0u, update.find("8 0 obj\n"));
}

// Files rewritten by qpdf: linearised (the last section is the first-page
// table whose /Prev leads to the main one), pages turned by qpdf, and a
// rewrite with fresh offsets; each is stamped like a file of our own.
TEST(LineStamps, FilesRewrittenByQpdf) {
    TempDir dir;
    const std::string plain = dir.file("plain.pdf");
    writeFile(plain, simpleDocument({PageSpec{}, PageSpec{}, PageSpec{}}).build());
    struct Variant {
        std::vector<std::string> options;
        int W[3], H[3];
    };
    const Variant variants[] = {
        {{"--linearize"}, {200, 200, 200}, {300, 300, 300}},
        {{"--rotate=+90:1,3"}, {300, 200, 300}, {200, 300, 200}},
        {{"--rotate=180:2", "--linearize"}, {200, 200, 200}, {300, 300, 300}},
    };
    for (const Variant& v : variants) {
        std::string path = dir.file("variant.pdf");
        std::vector<std::string> cmd = {"qpdf", "--object-streams=disable"};
        cmd.insert(cmd.end(), v.options.begin(), v.options.end());
        cmd.push_back(plain);
        cmd.push_back(path);
        ASSERT_EQ(0, run(cmd)) << v.options[0];
        const std::string source = readFile(path);
        const LineStamp s{.anchor = -3, .shiftY = 10};
        ASSERT_TRUE(stamp(path, {s})) << v.options[0];
        expectSoundUpdate(source, path);
        for (int p = 0; p < 3; ++p) {
            Image img = renderPage(path, p + 1, dir.path);
            ASSERT_EQ(v.W[p], img.width);
            expectNear(boundingBox(img, isDark), expectedBox(s, v.W[p], v.H[p]),
                       v.options[0] + " page " + std::to_string(p + 1));
        }
    }
}

// A page box wider than an int holds: the line's coordinates stay finite,
// positive and in order.
TEST(LineStamps, PageWiderThanAnIntHolds) {
    TempDir dir;
    const std::string source = simpleDocument({PageSpec{"/MediaBox [0 0 30000000000 792]", "", ""}}).build();
    for (int rotate : {0, 30}) {
        const std::string path = dir.file("wide.pdf");
        writeFile(path, source);
        ASSERT_TRUE(stamp(path, {{.anchor = -3, .width = 4, .rotate = rotate, .widthPercent = 2000000000}}));
        expectSoundUpdate(source, path);
        std::string shown;
        run({"qpdf", "--show-object=9", "--filtered-stream-data", path}, &shown);
        const std::size_t m = shown.find(" m ");
        ASSERT_NE(std::string::npos, m) << shown;
        std::istringstream in(shown.substr(shown.rfind(" w ", m) + 3));
        std::vector<double> numbers;
        std::string word;
        while (in >> word && word != "S") {
            if (word == "cm" || word == "m" || word == "l") continue;
            numbers.push_back(std::stod(word));
        }
        ASSERT_GE(numbers.size(), 4u) << shown;
        for (double v : numbers) EXPECT_TRUE(std::isfinite(v)) << shown;
        const double x1 = numbers[numbers.size() - 4], x2 = numbers[numbers.size() - 2];
        EXPECT_LT(x1, x2) << shown;
        if (rotate == 0) {
            EXPECT_GT(x1, 0) << shown;
        }
    }
}
