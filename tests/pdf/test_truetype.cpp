// TrueType and OpenType fonts: the reader on fonts built by the test, every
// font of the installed packages, and installed faces in stamped files as
// pdffonts sees them.
#include <gtest/gtest.h>

#include <dirent.h>

#include "engine_doc_fixture.h"
#include "font_fixture.h"
#include "pdf/zent_internal.h"
#include "stamp_fixture.h"

using enginetest::CapturedDoc;
using namespace fonttest;

namespace {

// Loads the font bytes as a font file of the resource list would be.
int loadBytes(ZentContext* ctx, const std::string& bytes, ZentFont& font) {
    stamptest::TempDir dir;
    const std::string path = dir.file("font.ttf");
    stamptest::writeFile(path, bytes);
    // Clearing comes first, so what a check reads after a refused load is the cleared state or the
    // loader's own work, not leftovers.
    zentClearFont(ctx, font);
    return zentLoadTrueTypeFont(ctx, font, "Requested", 0, path.c_str(), 0);
}

// Returns full paths in whatever order readdir gives them. A directory that cannot be opened adds
// nothing and raises no error, so the caller has to check the count.
std::vector<std::string> fontFiles(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // The size test has to come first: for a name such as ".." the subtraction would wrap
            // round and substr would throw. It also skips a file called just ".ttf".
            if (n.size() > 4 && (n.substr(n.size() - 4) == ".ttf" || n.substr(n.size() - 4) == ".otf" ||
                                 n.substr(n.size() - 4) == ".ttc"))
                out.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    return out;
}

}  // namespace

TEST(TrueType, ReaderOnBuiltFonts) {
    CapturedDoc doc;
    ZentContext* ctx = doc.ctx;
    {
        FontBuilder b;
        ZentFont f;
        ASSERT_EQ(1, loadBytes(ctx, b.build(), f));
        EXPECT_EQ(ZENT_FONT_TRUETYPE, f.kind);
        EXPECT_EQ("Test Face", f.name);
        EXPECT_EQ("TestFace-Regular", *f.familyName);
        EXPECT_EQ(0, f.encodingIndex);
        EXPECT_EQ("AdobeStandardEncoding", *f.encodingScheme);
        EXPECT_EQ(0x20 | 0x40, f.flags);  // nonsymbolic, italic angle -12
        EXPECT_EQ(87, f.stemV);
        EXPECT_EQ(-200, f.descender);
        EXPECT_EQ(700, f.capHeight);
        EXPECT_EQ(-75, f.underlinePosition);
        EXPECT_EQ(-100, static_cast<int>(f.fontBBox[0]));
        EXPECT_EQ(600, f.widths[' ']);   // glyph 1
        EXPECT_EQ(700, f.widths['!']);   // glyph 2
        EXPECT_EQ(700, f.widths['~']);   // beyond the long metrics: the last one
        // Widths are indexed by WinAnsi code, where 0x80 is the Euro (U+20AC), not U+0080. The
        // expected 500 is the advance of glyph 0.
        EXPECT_EQ(500, f.widths[0x80]);  // the Euro is not mapped: glyph 0
    }
    // One variation on the default font: change edits the builder before the build, and loads is
    // the expected return value. A null check means that the return value alone matters; otherwise
    // it runs after a successful load.
    struct Case {
        const char* what;
        std::function<void(FontBuilder&)> change;
        int loads;
        std::function<void(const ZentFont&)> check;
    } cases[] = {
        {"maxp of version 0.5 at the end", [](FontBuilder& b) { b.truncateMaxp = true; }, 1, nullptr},
        {"unitsPerEm 0", [](FontBuilder& b) { b.unitsPerEm = 0; }, 0, nullptr},
        {"rounding and truncation at 2048 and 2000 units",
         [](FontBuilder& b) {
             b.unitsPerEm = 2048;
             // With a single long metric, 'A' takes the last advance there is, so its width also
             // comes from these 1000 units.
             b.advances = {1000};
             b.typoDescender = -425;
         },
         1,
         [](const ZentFont& f) {
             // Widths are scaled to 1000 units per em: 1000 * 1000 / 2048 = 488.28, which gives
             // 488.
             EXPECT_EQ(488, f.widths['A']);
             // -425 * 1000 / 2048 = -207.52. Dropping the fraction would give -207, so this value
             // tells rounding from truncation.
             EXPECT_EQ(-208, f.descender);
         }},
        {"descender at 2000 units", [](FontBuilder& b) { b.unitsPerEm = 2000; b.typoDescender = -425; b.typoAscender = 425; }, 1,
         [](const ZentFont& f) {
             // -425 * 1000 / 2000 is exactly -212.5, and the ascender is its mirror image.
             // Expecting -213 and 213 pins halves as going away from zero; rounding them upwards
             // would give -212 here.
             EXPECT_EQ(-213, f.descender);
             EXPECT_EQ(213, f.ascender);
         }},
        {"(3,0) before (3,1): the Unicode one serves",
         [](FontBuilder& b) { b.cmaps.insert(b.cmaps.begin(), {{3, 0}, format4(0xF020, 0xF07E)}); }, 1,
         [](const ZentFont& f) { EXPECT_EQ(0, f.encodingIndex); }},
        {"two (3,1) subtables and a (3,10)",
         [](FontBuilder& b) {
             b.cmaps.push_back({{3, 1}, format4(0x20, 0x30)});
             b.cmaps.push_back({{3, 10}, format4(0x20, 0x30)});
         },
         1, nullptr},
        {"symbol font",
         [](FontBuilder& b) {
             // Assigning replaces the builder's whole list, so no Unicode subtable is left for the
             // reader to prefer.
             b.cmaps = {{{3, 0}, format4(0xF020, 0xF07E)}};
             b.firstChar = 0xF020;
         },
         1,
         [](const ZentFont& f) {
             EXPECT_EQ(-1, f.encodingIndex);
             EXPECT_EQ("FontSpecific", *f.encodingScheme);
             // The mask picks out the symbolic bit (4) and the nonsymbolic bit (0x20). Exactly the
             // first must be set; the italic bit is left out of the comparison.
             EXPECT_EQ(4, f.flags & 0x24);
             // The subtable starts at 0xF020, so code 0x20 finds its 600-unit glyph only if the
             // reader looks the code up at 0xF000 + 0x20.
             EXPECT_EQ(600, f.widths[0x20]);
         }},
        {"only a German name", [](FontBuilder& b) { b.names = {{3, 0x407, 4, utf16be("Deutsch")}}; }, 1,
         [](const ZentFont& f) { EXPECT_EQ("Deutsch", *f.familyName); }},
        {"no name 4", [](FontBuilder& b) { b.names = {{3, 0x409, 1, utf16be("Family")}}; }, 0, nullptr},
        {"OS/2 version 1: cap height 666", [](FontBuilder& b) { b.os2Version = 1; }, 1,
         [](const ZentFont& f) { EXPECT_EQ(666, f.capHeight); }},
        {"no glyf", [](FontBuilder&) {}, 0, nullptr},
        {"CFF outlines", [](FontBuilder& b) { b.tables["CFF "] = std::string(8, '\0'); }, 1,
         [](const ZentFont& f) { EXPECT_EQ(ZENT_FONT_OPENTYPE_CFF, f.kind); }},
        {"no cmap for Windows", [](FontBuilder& b) { b.cmaps = {{{1, 0}, std::string(262, '\0')}}; }, 0, nullptr},
    };
    for (const Case& c : cases) {
        FontBuilder b;
        c.change(b);
        std::string bytes = b.build();
        if (std::string(c.what) == "no glyf") {
            // The builder always adds glyf; rename its tag in the directory.
            const std::size_t at = bytes.find("glyf");
            // The new tag is also four bytes long, so the table offsets in the directory stay
            // right.
            bytes.replace(at, 4, "glyq");
        }
        ZentFont f;
        const int loaded = loadBytes(ctx, bytes, f);
        EXPECT_EQ(c.loads, loaded) << c.what;
        if (loaded && c.check) c.check(f);
        if (!loaded) {
            // A refused load must not leave font bytes behind in the structure.
            EXPECT_TRUE(f.fontData.empty()) << c.what;
        }
    }
    // A bad glyph index array entry gives glyph 0 rather than failing.
    {
        FontBuilder b;
        std::string sub = format4(0x20, 0x7E);
        // With two segments the offsets begin at byte 28: 14 of header, 4 of end codes, 2 of
        // padding, 4 of start codes and 4 of deltas. The two bytes set here read as 0x4000, high
        // byte first.
        sub[28] = '\x40';  // idRangeOffset of the first segment: far outside the array
        sub[29] = '\0';
        b.cmaps = {{{3, 1}, sub}};
        ZentFont f;
        ASSERT_EQ(1, loadBytes(ctx, b.build(), f));
        EXPECT_EQ(500, f.widths['A']);
    }
    // Truncated at every length: refused or loaded, never a crash.
    const std::string whole = FontBuilder().build();
    // The odd step makes cuts fall inside two-byte and four-byte fields as well as between them.
    for (std::size_t n = 0; n < whole.size(); n += 7) {
        ZentFont f;
        // The result is ignored, since either answer is allowed.
        loadBytes(ctx, whole.substr(0, n), f);
    }
}

TEST(TrueType, EveryInstalledPackageFontLoads) {
    CapturedDoc doc;
    std::vector<std::string> files;
    for (const char* d : {"/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/dejavu",
                          "/usr/share/fonts/truetype/wqy", "/usr/share/fonts/opentype/urw-base35"})
        for (const std::string& f : fontFiles(d)) files.push_back(f);
    // A missing package yields an empty list, and the loop below would then pass without loading
    // anything from it.
    ASSERT_GE(files.size(), 40u);
    for (const std::string& path : files) {
        ZentFont f;
        zentClearFont(doc.ctx, f);
        EXPECT_EQ(1, zentLoadTrueTypeFont(doc.ctx, f, "x", 0, path.c_str(), 0)) << path;
        EXPECT_FALSE(f.familyName.value_or("").empty()) << path;
    }
}

TEST(TrueType, InstalledFacesInStampedFiles) {
    using namespace stamptest;
    TempDir dir;
    std::vector<PageSpec> pages(1);
    pages[0].box = "/MediaBox [0 0 612 792]";
    const std::string path = dir.file("fonts.pdf");
    writeFile(path, simpleDocument(pages).build());
    int h = ZentOpenStamp(path.c_str());
    ASSERT_GT(h, 0);
    // Eight stamps must give the seven fonts listed below: styles follow the family after commas,
    // "No Such Face" ends up as LiberationSerif, and Symbol comes twice to test reuse.
    const struct {
        const char* face;
        int anchor;
    } stamps[] = {{"Arial", -1}, {"Arial,Bold", -2}, {"DejaVu Sans,Italic,Bold", -3}, {"Liberation Mono", -4},
                  {"No Such Face", -5}, {"Symbol", -6}, {"Symbol", -7},
                  {"DejaVu Serif Bold Italic", -8}};   // a face's full name
    for (const auto& s : stamps)
        ASSERT_EQ(1, ZentAddTextStamp(h, s.anchor, s.anchor, 0, 0, "Hello 42", 0, 16, 0, 0, 0, 0, 0, 0, s.face, 14, 0,
                                      nullptr, 0));
    // The update is appended on closing, so the tools below must not read the file before this.
    ZentCloseStamp(h);
    std::string out;
    EXPECT_TRUE(qpdfCheck(path, &out)) << out;
    ASSERT_EQ(0, run({"pdffonts", path}, &out));
    // Each string spans the name, type, encoding and embedding columns of a pdffonts row, "no"
    // meaning not embedded. The padding matters: it keeps "LiberationSans" from matching the bold
    // face's row.
    for (const char* want : {"LiberationSans                       TrueType          WinAnsi          no",
                             "LiberationSans-Bold                  TrueType          WinAnsi          no",
                             "DejaVuSans-BoldOblique               TrueType          WinAnsi          no",
                             "LiberationMono                       TrueType          WinAnsi          no",
                             "LiberationSerif                      TrueType          WinAnsi          no",
                             "DejaVuSerif-BoldItalic               TrueType          WinAnsi          no",
                             "StandardSymbolsPS                    Type 1            WinAnsi          no"})
        EXPECT_NE(std::string::npos, out.find(want)) << want << "\n" << out;
    // The symbol face is asked for twice and kept once.
    EXPECT_EQ(out.find("StandardSymbolsPS"), out.rfind("StandardSymbolsPS")) << out;
    ASSERT_EQ(0, run({"pdftotext", path, "-"}, &out));
    EXPECT_NE(std::string::npos, out.find("Hello 42")) << out;
}

// A face that the configuration finds but whose file is no TrueType or
// OpenType font (a Type 1 font) counts as not found: the lookup takes the
// installed "Times New Roman" in its place, of the weight asked for.  The
// stamping program runs with a configuration of its own that holds the Type
// 1 faces and the Liberation fonts with their metric aliases.
TEST(TrueType, InstalledType1FaceFallsBack) {
    using namespace stamptest;
    TempDir dir;
    const std::string conf = dir.file("fonts.conf");
    writeFile(conf, "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                    "<dir>/usr/share/fonts/X11/Type1</dir>\n<dir>/usr/share/fonts/truetype/liberation2</dir>\n"
                    "<cachedir>" + dir.file("cache") + "</cachedir>\n"
                    "<include>/etc/fonts/conf.d/30-metric-aliases.conf</include>\n</fontconfig>\n");
    std::string out;
    // This checks the premise: if the name resolved to a TrueType file, the test could pass
    // without reaching the fallback. The variable is set through env, so it affects the child
    // process and not the other tests.
    ASSERT_EQ(0, run({"env", "FONTCONFIG_FILE=" + conf, "fc-match", "-f", "%{file}", "Nimbus Roman"}, &out));
    ASSERT_NE(std::string::npos, out.find(".pfb")) << "the configuration binds the name to a Type 1 file: " << out;
    std::vector<PageSpec> pages(1);
    pages[0].box = "/MediaBox [0 0 612 792]";
    const std::string path = dir.file("type1.pdf");
    writeFile(path, simpleDocument(pages).build());
    // Leak detection is off because a leak report at exit would make the exit code non-zero and
    // fail the test for another reason.
    ASSERT_EQ(0, run({"env", "FONTCONFIG_FILE=" + conf, "ASAN_OPTIONS=detect_leaks=0", std::string(PELORIN_BIN_DIR) + "/zentstamp",
                      path, "--text", "-1,0,0,0,0,16,0,0,14", "Nimbus Roman", "Plain",
                      "--text", "-5,0,0,0,0,16,0,0,14", "Nimbus Sans,Bold", "Bold"},
                     &out))
        << out;
    EXPECT_TRUE(qpdfCheck(path, &out)) << out;
    ASSERT_EQ(0, run({"pdffonts", path}, &out));
    // Nimbus Sans also ends up as a serif face: the fallback keeps the weight asked for, not the
    // style of the family.
    for (const char* want : {"LiberationSerif                      TrueType          WinAnsi          no",
                             "LiberationSerif-Bold                 TrueType          WinAnsi          no"})
        EXPECT_NE(std::string::npos, out.find(want)) << want << "\n" << out;
    // Times-Roman is one of the standard PDF fonts; its absence shows that the installed file was
    // used instead.
    EXPECT_EQ(std::string::npos, out.find("Times-Roman")) << out;
    ASSERT_EQ(0, run({"pdftotext", path, "-"}, &out));
    EXPECT_NE(std::string::npos, out.find("Plain")) << out;
    EXPECT_NE(std::string::npos, out.find("Bold")) << out;
}
