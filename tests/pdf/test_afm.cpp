// AFM and PFM metrics: the parsers on texts and bytes made by the test, and
// metrics fonts of the resource configuration file in stamped files.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_doc_fixture.h"
#include "font_fixture.h"
#include "pdf/zent_internal.h"
#include "stamp_fixture.h"

using enginetest::CapturedDoc;

namespace {

// Only the caller's tail closes the text: passing "" leaves out EndFontMetrics, which the parser
// must refuse. Empty metrics still give a complete file with just a header.
std::string afm(const std::string& header, const std::string& metrics, const std::string& tail = "EndFontMetrics\n") {
    return "StartFontMetrics 4.1\nComment test\n" + header + metrics + tail;
}

// Three glyphs, one with code -1, meaning no code of its own. The count must stay at index 17,
// right after "StartCharMetrics ", because the count cases replace that single character; text put
// before it would make them change something else.
const char* const kMetrics =
    "StartCharMetrics 3\nC 32 ; WX 300 ; N space ; B 0 0 0 0 ;\nC 65 ; WX 700 ; N A ; B 0 0 600 700 ; L A AA ;\n"
    "C -1 ; WX 900 ; N Euro ;\nEndCharMetrics\nStartKernData\nStartKernPairs 1\nKPX A A -50\nEndKernPairs\n"
    "EndKernData\n";

// A PFM file: the fields the reader uses, widths for first..last.
std::vector<unsigned char> pfm(const std::string& name, int charset, int first, int last, int width, int family = 0x10) {
    // Starts zeroed, so fields not set below read as 0 and the "PostScript" text copied to 199
    // ends in a NUL.
    std::vector<unsigned char> d(260, 0);
    // Low byte first. Negative values come out as two's complement: -120 is stored as 88 FF.
    auto put16 = [&](std::size_t at, int v) {
        d[at] = static_cast<unsigned char>(v & 0xFF);
        d[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, static_cast<int>(v & 0xFFFF));
        put16(at + 2, static_cast<int>(v >> 16));
    };
    put16(0, 0x100);
    put16(74, 750);
    d[80] = 1;
    put16(83, 700);
    d[85] = static_cast<unsigned char>(charset);
    d[90] = static_cast<unsigned char>(family);
    put16(93, 1100);
    d[95] = static_cast<unsigned char>(first);
    d[96] = static_cast<unsigned char>(last);
    put16(161, 680);
    put16(163, 480);
    put16(167, 210);
    put16(169, -120);
    put16(179, 100);
    put16(181, 40);
    std::memcpy(&d[199], "PostScript", 10);
    // Must run before the widths are pushed, while the size is still their start (260). The name's
    // offset at 139 is likewise taken just before the name: with codes 32 to 255 that is 260 + 224
    // * 2 = 708.
    put32(123, static_cast<std::uint32_t>(d.size()));
    // The counter is an int so that the loop can end when last is 255. Each width takes two bytes,
    // low byte first: 600 becomes 58 02.
    for (int c = first; c <= last; ++c) {
        d.push_back(static_cast<unsigned char>(width & 0xFF));
        d.push_back(static_cast<unsigned char>(width >> 8));
    }
    put32(139, static_cast<std::uint32_t>(d.size()));
    for (char c : name) d.push_back(static_cast<unsigned char>(c));
    d.push_back(0);
    return d;
}

}  // namespace

TEST(AfmMetrics, Parser) {
    CapturedDoc doc;
    ZentContext* ctx = doc.ctx;
    const std::string named = "FontName Test\nEncodingScheme AdobeStandardEncoding\n";
    // `parsed` is the return value expected. Both count cases keep the three C lines and alter
    // only the number announced, to 2 or 4, so a mismatch either way has to fail.
    struct Case {
        const char* what;
        std::string text;
        int parsed;
    } cases[] = {
        {"complete", afm(named + "StdVW 80\n", kMetrics), 1},
        {"no EndFontMetrics", afm(named, kMetrics, ""), 0},
        {"count below the C lines", afm(named, std::string(kMetrics).replace(17, 1, "2")), 0},
        {"count above the C lines", afm(named, std::string(kMetrics).replace(17, 1, "4")), 0},
        {"negative count", afm(named, "StartCharMetrics -3\nEndCharMetrics\n"), 0},
        {"huge count", afm(named, "StartCharMetrics 2000000000\nEndCharMetrics\n"), 0},
        {"unknown word in the metrics",
         afm(named, "StartCharMetrics 1\nC 32 ; WX 300 ; XY 3 ; N space ;\nEndCharMetrics\n"), 0},
        {"W WX N B L before the first C",
         afm(named, "StartCharMetrics 1\nWX 5 ; N x ; W 1 2 ; B 1 2 3 4 ; L a b ;\nC 32 ; WX 300 ; N space ;\nEndCharMetrics\n"), 1},
        {"only a header", afm(named, ""), 1},
        {"empty", "", 0},
    };
    // A new font for each case, so nothing read by one text can carry over into the next.
    for (const Case& c : cases) {
        ZentFont f;
        EXPECT_EQ(c.parsed, zentParseAfmText(ctx, c.text, f)) << c.what;
    }
    {
        ZentFont f;
        ASSERT_EQ(1, zentParseAfmText(ctx, afm(named + "StdVW 80\n", kMetrics), f));
        ASSERT_EQ(3u, f.metrics.size());
        EXPECT_EQ(65, f.metrics[1].code);
        EXPECT_EQ(700, f.metrics[1].width);
        ASSERT_EQ(1u, f.metrics[1].ligatures.size());
        // From "L A AA" in the A line: the following glyph is A, the ligature AA.
        EXPECT_EQ("AA", f.metrics[1].ligatures[0].ligature);
        // Glyphs without a code stay in the list rather than being dropped.
        EXPECT_EQ(-1, f.metrics[2].code);
    }
    // Weight without StdVW, StandardEncoding, multiple master family.
    {
        ZentFont f;
        ASSERT_EQ(1, zentParseAfmText(ctx, afm("FontName X\nWeight Bold\nEncodingScheme StandardEncoding\nFamilyName Fam MM\n", ""), f));
        // The text has no StdVW, so the stem width comes from the Bold weight.
        EXPECT_EQ(165, f.stemV);
        EXPECT_EQ("AdobeStandardEncoding", *f.encodingScheme);
        // Chosen by the " MM" at the end of the family name.
        EXPECT_EQ(ZENT_FONT_MMTYPE1, f.kind);
    }
    // A token far longer than the reader keeps is cut.
    {
        ZentFont f;
        ASSERT_EQ(1, zentParseAfmText(ctx, afm("FontName " + std::string(10000, 'n') + "\n", ""), f));
        EXPECT_EQ(4095u, f.name.size());
        // The header names no encoding scheme, so this is the default.
        EXPECT_EQ("FontSpecific", *f.encodingScheme);
    }
}

TEST(AfmMetrics, PfmParser) {
    CapturedDoc doc;
    ZentContext* ctx = doc.ctx;
    ZentFont f;
    ASSERT_EQ(1, zentParsePfmBytes(ctx, pfm("PfmFont", 0, 32, 255, 600), f));
    EXPECT_EQ("PfmFont", f.name);
    EXPECT_EQ(1, f.fixedPitch);
    EXPECT_EQ(165, f.stemV);
    EXPECT_EQ(2, f.flags & 2);
    // Stored as a positive 210 at 167; the reader turns the sign.
    EXPECT_EQ(-210, f.descender);
    // The file holds tenths of a degree: -120 gives -12.
    EXPECT_FLOAT_EQ(-12.0f, f.italicAngle);
    // Code 31 lies just below the first code, 32, and gets the default width instead of one from
    // the table.
    EXPECT_EQ(250, f.widths[31]);
    EXPECT_EQ(600, f.widths[32]);
    EXPECT_EQ(1100, static_cast<int>(f.fontBBox[2]));
    ZentFont s;
    ASSERT_EQ(1, zentParsePfmBytes(ctx, pfm("Sym", 0, 32, 40, 500, 0x50), s));
    // Same charset as the font above; only the family byte, 0x50, differs, and it leaves the font
    // without a built-in encoding.
    EXPECT_EQ(-1, s.encodingIndex);
    // Damaged files: refused, never read outside.
    auto bad = pfm("X", 0, 32, 255, 600);
    std::vector<std::vector<unsigned char>> damaged;
    // Keeps both offset fields but loses the fields from 161 on.
    damaged.push_back(std::vector<unsigned char>(bad.begin(), bad.begin() + 150));
    auto v = bad;
    v[0] = 3;
    damaged.push_back(v);
    v = bad;
    // A width offset of 0x7FFFFFFF; adding the table's length to it would overflow a signed 32-bit
    // sum.
    v[123] = 0xFF, v[124] = 0xFF, v[125] = 0xFF, v[126] = 0x7F;
    damaged.push_back(v);
    v = bad;
    // Moves the name from 708 to 65535, far past the 710 bytes of the file.
    v[139] = 0xFF, v[140] = 0xFF;
    damaged.push_back(v);
    v = bad;
    v[85] = 7;
    damaged.push_back(v);
    for (const auto& d : damaged) {
        ZentFont x;
        EXPECT_EQ(0, zentParsePfmBytes(ctx, d, x));
    }
    // A name that runs to the end of the file without its NUL.
    auto noNul = bad;
    noNul.pop_back();
    ZentFont cut;
    ASSERT_EQ(1, zentParsePfmBytes(ctx, noNul, cut));
    EXPECT_EQ("X", cut.name);
}

// Fonts of the resource configuration file, reached in the lookup's order:
// a name the installed fonts refuse (32 characters or more) has the file
// read; later lookups of the document then find its AFM and PFM fonts ahead
// of the installed ones.
TEST(AfmMetrics, ResourceFontsInStampedFiles) {
    using namespace stamptest;
    (void)fonttest::kFontConfig;
    TempDir dir;
    const std::string longName = "AVeryLongMetricsFontNameForTesting";  // 34 characters
    writeFile(dir.file("long.afm"), afm("FontName " + longName + "\nEncodingScheme AdobeStandardEncoding\nXHeight 0\n", kMetrics));
    writeFile(dir.file("symbol.afm"), afm("FontName Symbol\nEncodingScheme FontSpecific\n", kMetrics));
    const auto p = pfm("PfmFont", 0, 32, 255, 600);
    writeFile(dir.file("p.pfm"), std::string(p.begin(), p.end()));
    // After the list header, each section is its name, then name=path lines, closed by a single
    // dot.
    writeFile(dir.file("res.upr"), "PS-Resources-1.0\n.\nFontAFM\n" + longName + "=" + dir.file("long.afm") +
                                       "\nSymbol=" + dir.file("symbol.afm") + "\n.\nFontPFM\nPfmFont=" +
                                       dir.file("p.pfm") + "\n.\n");
    // The engine finds the configuration file through this variable. It holds for the whole
    // process, hence the unsetenv after the close: the file goes away with the folder.
    setenv(" ", dir.file("res.upr").c_str(), 1);
    const std::string path = dir.file("doc.pdf");
    std::vector<PageSpec> pages(2);
    writeFile(path, simpleDocument(pages).build());
    int h = ZentOpenStamp(path.c_str());
    ASSERT_GT(h, 0);
    // The long name has to come first, since its refusal is what gets the file read for the other
    // two.
    for (const char* font : {longName.c_str(), "PfmFont", "Symbol"})
        ASSERT_EQ(1, ZentAddTextStamp(h, -1, -1, 0, 0, "AA A", 0, 16, 0, 0, 0, 0, 0, 0, font, 10, 0, nullptr, 0));
    // The close writes the update, so the checks on the file follow it.
    ZentCloseStamp(h);
    unsetenv(" ");
    std::string out;
    EXPECT_TRUE(qpdfCheck(path, &out)) << out;
    ASSERT_EQ(0, run({"pdffonts", path}, &out));
    // The padding matches pdffonts' columns; the last "no" says the font is not embedded, as
    // metrics alone bring no font program.
    EXPECT_NE(std::string::npos, out.find(longName + "   Type 1            WinAnsi          no")) << out;
    EXPECT_NE(std::string::npos, out.find("PfmFont                              Type 1            WinAnsi          no")) << out;
    // Its own encoding, and one font for both pages.
    EXPECT_NE(std::string::npos, out.find("\nSymbol                               Type 1            Symbol           no")) << out;
    // First and last match at the same place means a single row. Both would also agree on npos,
    // which the check before rules out.
    EXPECT_EQ(out.find("\nSymbol "), out.rfind("\nSymbol ")) << out;
    const std::string raw = readFile(path);
    const std::size_t at = raw.find("/BaseFont /" + longName);
    ASSERT_NE(std::string::npos, at);
    const std::size_t start = raw.rfind(" obj", at);
    // Runs from the object's start up to /BaseFont, so it relies on the widths being written ahead
    // of that key.
    const std::string dict = raw.substr(start, at - start);
    EXPECT_NE(std::string::npos, dict.find("/Widths[  300 300")) << dict;
    EXPECT_NE(std::string::npos, dict.find(" 700 ")) << dict;
    // The AFM gives neither StdVW nor Weight, so 109 is the engine's own value.
    EXPECT_NE(std::string::npos, raw.find("/FontName /" + longName + " /ItalicAngle 0 /StemV 109 >>"));
    EXPECT_EQ(std::string::npos, raw.find("/BaseFont /Symbol /Encoding"));
}
