// The modules of the platform layer, and the libraries behind them, are
// mapped only by runs that need them: the image layer's (Magick++) by runs
// that handle a picture, libtiff's by runs that read a TIFF file, the
// installed fonts' (fontconfig, FreeType) by runs
// that use an installed font, the canvas's (cairo) by runs that draw.  The
// programs are run as children with the dynamic loader reporting every
// object it maps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image_fixture.h"
#include "stamp_fixture.h"

namespace {

struct ProgramRun {
    const char* what;
    std::vector<std::string> args;  // after the program, FILE is replaced by the PDF's path
    bool picture;
    bool installedFont;
    bool tiff;
};

TEST(LazyModules, MappedOnlyByRunsThatNeedThem) {
    const stamptest::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string bmp = imagetest::twoBands(dir.file("bands.bmp"), 40, 30, {"-type", "TrueColor"});
    const std::string tif = imagetest::twoBands(dir.file("bands.tif"), 40, 30, {"-compress", "LZW"});
    const std::string bin = PELORIN_BIN_DIR;
    const std::string zentstamp = bin + "/zentstamp", quillet = bin + "/quillet";
    const std::string pdf = stamptest::simpleDocument({{}, {}, {}}).build();
    const std::vector<ProgramRun> runs = {
        {"line stamp", {zentstamp, "FILE", "--line", "-1,0,0,0,3,0xFF,0,80,0"}, false, false, false},
        {"text stamp", {zentstamp, "FILE", "--text", "-5,0,0,0,0xFF,0,0,0,24", "Helvetica", "Page \\p"}, false, false, false},
        {"installed font", {zentstamp, "FILE", "--text", "-5,0,0,0,0xFF,0,0,0,24", "DejaVu Sans", "Page"}, false, true, false},
        {"rewrite", {quillet, "-in", "FILE", "-o", dir.file("out.pdf")}, false, false, false},
        {"BMP stamp", {zentstamp, "FILE", "--image", bmp, "-5,0,0,0,0,100,100"}, true, false, false},
        {"TIFF stamp", {zentstamp, "FILE", "--image", tif, "-5,0,0,0,0,100,100"}, true, false, true},
    };
    for (const ProgramRun& r : runs) {
        SCOPED_TRACE(r.what);
        const std::string path = dir.file("in.pdf");
        stamptest::writeFile(path, pdf);
        std::vector<std::string> args = {"env", "LD_DEBUG=files", "ASAN_OPTIONS=detect_leaks=0"};
        for (const std::string& a : r.args) args.push_back(a == "FILE" ? path : a);
        std::string out;
        EXPECT_EQ(0, stamptest::run(args, &out)) << out;
        // The loader's report is there at all: the programs' own libraries.
        ASSERT_NE(std::string::npos, out.find("file=libz.so")) << out;
        EXPECT_EQ(r.tiff, out.find("pelorin_tiff.so") != std::string::npos) << out;
        // (Magick++ may bring libtiff in too.)
        if (!r.picture) EXPECT_EQ(std::string::npos, out.find("file=libtiff")) << out;
        EXPECT_EQ(r.picture, out.find("pelorin_image_magick.so") != std::string::npos) << out;
        EXPECT_EQ(r.picture, out.find("file=libMagickCore") != std::string::npos) << out;
        EXPECT_EQ(r.installedFont, out.find("pelorin_fonts_fc.so") != std::string::npos) << out;
        // (Magick++ may bring fontconfig in too.)
        if (!r.picture) EXPECT_EQ(r.installedFont, out.find("file=libfontconfig") != std::string::npos) << out;
        EXPECT_EQ(std::string::npos, out.find("file=libcairo")) << out;
        const std::string stamped = stamptest::readFile(path);
        if (r.picture) EXPECT_NE(std::string::npos, stamped.find("/Subtype /Image")) << out;
        if (r.installedFont) EXPECT_NE(std::string::npos, stamped.find("/BaseFont/DejaVuSans")) << out;
    }
}

// Without a usable module (the program copied to a folder of its own), a
// picture that needs it fails as an unreadable one does, with one message,
// and lines still work.
TEST(LazyModules, WithoutAModuleAPictureFailsAsAnUnreadableOneDoes) {
    const stamptest::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string lone = dir.file("zentstamp");
    std::filesystem::copy_file(std::string(PELORIN_BIN_DIR) + "/zentstamp", lone);
    const std::string pdf = stamptest::simpleDocument({{}, {}}).build();
    auto stampWith = [&](const std::string& program, const std::string& image, const std::string& name,
                         std::string& out) {
        const std::string path = dir.file(name);
        stamptest::writeFile(path, pdf);
        const std::string picture = "-5,0,0,0,0,100,100";
        const int rc = stamptest::run({"env", "ASAN_OPTIONS=detect_leaks=0", program, path, "--line",
                                       "-1,0,0,0,3,0xFF,0,80,0", "--image", image, picture, "--image", image,
                                       picture},
                                      &out);
        std::string bytes = stamptest::readFile(path);
        const std::size_t id = bytes.rfind("/ID");
        return std::make_pair(rc, id == std::string::npos ? bytes : bytes.substr(0, id));
    };
    struct Case {
        const char* module;
        const char* picture;  // in the folder, made with the options below
        std::vector<std::string> options;
        const char* lost;
    };
    const Case cases[] = {
        {"pelorin_image_magick.so", "bands.bmp", {"-type", "TrueColor"}, "pictures cannot be read or written"},
        {"pelorin_tiff.so", "bands.tif", {"-compress", "LZW"}, "TIFF files cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        const std::string good = imagetest::twoBands(dir.file(c.picture), 40, 30, c.options);
        const std::string bad = dir.file(std::string("bad-") + c.picture);
        stamptest::writeFile(bad, stamptest::readFile(good).substr(0, 100));
        std::string unreadableOut;
        const auto unreadable =
            stampWith(std::string(PELORIN_BIN_DIR) + "/zentstamp", bad, "unreadable.pdf", unreadableOut);
        // No module beside the copy, then a damaged one.
        for (const bool damaged : {false, true}) {
            SCOPED_TRACE(damaged ? "damaged module" : "no module");
            const std::string module = dir.file(c.module);
            if (damaged) stamptest::writeFile(module, "not a shared object");
            std::string out;
            const auto without = stampWith(lone, good, "without.pdf", out);
            EXPECT_EQ(unreadable.first, without.first);
            EXPECT_EQ(unreadable.second, without.second);
            // A picture that cannot be drawn fails the file: nothing is appended.
            EXPECT_EQ(1, without.first);
            EXPECT_EQ(pdf, without.second);
            // Said once, naming the module (and where it was looked for).
            const std::string said =
                damaged ? module + ":" : std::string(c.module) + " is in neither " + dir.path;
            ASSERT_NE(std::string::npos, out.find(said)) << out;
            EXPECT_EQ(out.find(said), out.rfind(said)) << out;
            EXPECT_NE(std::string::npos, out.find(c.lost)) << out;
            std::filesystem::remove(module);
        }
    }
    // Lines are still drawn without the module.
    const std::string lines = dir.file("lines.pdf");
    stamptest::writeFile(lines, pdf);
    EXPECT_EQ(0, stamptest::run({"env", "ASAN_OPTIONS=detect_leaks=0", lone, lines, "--line", "-1,0,0,0,3,0xFF,0,80,0"}));
    EXPECT_GT(stamptest::readFile(lines).size(), pdf.size());
    EXPECT_TRUE(stamptest::qpdfCheck(lines));
}

} // namespace
