// Encodings, the standard font table, the font lookup, string widths, the
// text operators and the font objects, on a document context whose output
// goes to a string.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_doc_fixture.h"
#include "pdf/resources/zent_image.h"
#include "pdf/zent_internal.h"
#include "pdf/zent_text.h"

using enginetest::CapturedDoc;

namespace {

// Checks the font side of the engine from its constant tables up to the PDF text it writes. The
// table tests read the built-in encodings and standard widths directly; the others work on a
// captured context, where zentFindFont returns an index that the width, text and resource
// functions take. Showing text marks a font as used on the page, and merging the resources
// consumes that mark. Object numbers are given out from 1 and written with the source document's
// object count added, so the tests set that count before they compare output.
const ZentEncoding& enc(int slot) { return *zentBuiltinEncodings[slot]; }

std::string glyph(int slot, int code) {
    const char* n = enc(slot).glyphNames[code];
    return n ? n : "(none)";
}

// An unknown font gives -1, which no expected width equals, so a missing table row fails the
// comparison.
int coreWidth(const char* font, int code) {
    for (const ZentCoreFont& f : zentCoreFonts)
        if (std::strcmp(f.name, font) == 0) return f.widths[code];
    return -1;
}

}  // namespace

TEST(FontTables, EncodingVectors) {
    // The slots treat gaps differently: in slot 0 the unassigned codes 0x7F and 0x81 are bullets,
    // while slot 1 leaves 0x7F empty. The no-break space and soft hyphen map to the plain
    // characters 0x20 and 0x2D, and mu maps to the Greek letter 0x3BC. Slot 2 does not follow
    // ASCII: 0x41 is a blank there and "A" sits at 0xC1.
    struct Case {
        int slot, code;
        const char* name;
        unsigned unicode;
    } cases[] = {
        {0, 0x20, "space", 0x20},      {0, 0xA0, "space", 0x20},     {0, 0x2D, "hyphen", 0x2D},
        {0, 0xAD, "hyphen", 0x2D},     {0, 0x81, "bullet", 0x2022},  {0, 0x7F, "bullet", 0x2022},
        {0, 0x1F, "(none)", 0},        {0, 0x80, "Euro", 0x20AC},    {0, 0x9F, "Ydieresis", 0x178},
        {0, 0x27, "quotesingle", 0x27}, {0, 0x60, "grave", 0x60},    {0, 0x8E, "Zcaron", 0x17D},
        {0, 0xB5, "mu", 0x3BC},        {1, 0xDB, "currency", 0xA4},  {1, 0xB0, "(none)", 0},
        {1, 0xCA, "space", 0x20},      {1, 0x7F, "(none)", 0},       {1, 0xB5, "mu", 0x3BC},
        {2, 0x41, "space", 0x20},      {2, 0x60, "minus", 0x2212},   {2, 0xC1, "A", 0x41},
        {2, 0xCA, "hyphen", 0x2D},     {2, 0xFF, "(none)", 0},       {2, 0x3F, "(none)", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.name, glyph(c.slot, c.code)) << c.slot << " " << c.code;
        EXPECT_EQ(c.unicode, enc(c.slot).unicode[c.code]) << c.slot << " " << c.code;
    }
    EXPECT_STREQ("WinAnsiEncoding", enc(0).pdfName);
    EXPECT_STREQ("MacRomanEncoding", enc(1).pdfName);
    // The third encoding has a null PDF name, so code that writes the name must test for it first.
    EXPECT_EQ(nullptr, enc(2).pdfName);
}

TEST(FontTables, StandardWidthsAndFlags) {
    // The order here is the column order of the widths below, so the two must change together.
    // Some columns repeat others by design: 0xA0 has the blank's width and 0xC4 that of "A", 278
    // and 667 in Helvetica.
    const int codes[] = {' ', 'A', 'a', '0', 0x80, 0x95, 0x96, 0xA0, 0xAD, 0xC4, 0xDF};
    // A row can name two fonts because the oblique Helvetica faces share the upright widths; the
    // Times italics have their own rows, so their second name is null.
    struct Row {
        const char* fonts[2];
        int widths[11];
    } rows[] = {
        {{"Helvetica", "Helvetica-Oblique"}, {278, 667, 556, 556, 556, 350, 556, 278, 333, 667, 611}},
        {{"Helvetica-Bold", "Helvetica-BoldOblique"}, {278, 722, 556, 556, 556, 350, 556, 278, 333, 722, 611}},
        {{"Times-Roman", nullptr}, {250, 722, 444, 500, 500, 350, 500, 250, 333, 722, 500}},
        {{"Times-Bold", nullptr}, {250, 722, 500, 500, 500, 350, 500, 250, 333, 722, 556}},
        {{"Times-Italic", nullptr}, {250, 611, 500, 500, 500, 350, 500, 250, 333, 611, 500}},
        {{"Times-BoldItalic", nullptr}, {250, 667, 500, 500, 500, 350, 500, 250, 333, 667, 500}},
    };
    for (const Row& r : rows) {
        for (const char* f : r.fonts) {
            if (!f) continue;
            for (int i = 0; i < 11; ++i) EXPECT_EQ(r.widths[i], coreWidth(f, codes[i])) << f << " " << codes[i];
        }
    }
    // In Helvetica the degree sign is 400 wide, the three raised digits 333 and the three
    // fractions 834; the nested condition picks by code.
    for (int c : {0xB0, 0xB9, 0xB2, 0xB3, 0xBC, 0xBD, 0xBE})
        EXPECT_EQ(c == 0xB0 ? 400 : (c >= 0xBC ? 834 : 333), coreWidth("Helvetica", c)) << c;
    EXPECT_EQ(278, coreWidth("Helvetica", 5));    // control codes: the blank
    EXPECT_EQ(350, coreWidth("Helvetica", 0x8D)); // no glyph: the bullet
    // A fixed-pitch font has one width even for control codes; ASSERT stops at the first bad code
    // instead of reporting up to 256.
    for (int c = 0; c < 256; ++c) ASSERT_EQ(600, coreWidth("Courier-BoldOblique", c));
    // These are the PDF descriptor bits: 1 fixed pitch, 0x20 nonsymbolic, 0x40 italic, 0x40000
    // force bold. Courier-Bold is thus 0x40000 + 0x20 + 1 = 0x40021.
    const std::pair<const char*, int> flags[] = {
        {"Courier", 0x21}, {"Courier-Bold", 0x40021}, {"Helvetica", 0x20}, {"Times-Italic", 0x60}};
    for (const auto& [name, f] : flags) {
        for (const ZentCoreFont& row : zentCoreFonts) {
            if (std::strcmp(row.name, name) == 0) {
                EXPECT_EQ(f, row.flags) << name;
            }
        }
    }
}

TEST(FontLookup, ReuseRefusalsAndGrowth) {
    CapturedDoc doc;
    ZentContext* ctx = doc.ctx;
    const int objects = ctx->objectCount;
    const int h = zentFindFont(ctx, "Helvetica", "host", 0);
    ASSERT_EQ(0, h);
    EXPECT_EQ(h, zentFindFont(ctx, "Helvetica", "host", 0));
    // Two lookups of the same name and encoding cost one object, so the second one returned the
    // existing entry.
    EXPECT_EQ(objects + 1, ctx->objectCount);
    // An empty name, an empty encoding and an unsupported last argument are refused with -1, and
    // the count below proves that none of them leaves a half-made entry.
    EXPECT_EQ(-1, zentFindFont(ctx, "", "host", 0));
    EXPECT_EQ(-1, zentFindFont(ctx, "Helvetica", "", 0));
    EXPECT_EQ(-1, zentFindFont(ctx, "Helvetica", "host", 2));
    EXPECT_EQ(1, zentFontCount(ctx));
    // Chinese names, whatever encoding is asked for, are CMap fonts.
    const char gbk[] = "\xB7\xC2\xCB\xCE";
    const int c = zentFindFont(ctx, gbk, "winansi", 0);
    ASSERT_EQ(1, c);
    EXPECT_EQ(ZENT_ENCODING_CMAP, zentFontAt(ctx, c)->encodingIndex);
    EXPECT_EQ(ZENT_FONT_CJK, zentFontAt(ctx, c)->kind);
    // The requested encoding does not split a Chinese font into two entries, since both requests
    // end up with the same CMap.
    EXPECT_EQ(c, zentFindFont(ctx, gbk, "host", 0));
    // The table doubles past sixteen fonts; earlier indices stay.
    const char* names[] = {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Helvetica-Bold",
                           "Helvetica-Oblique", "Helvetica-BoldOblique", "Times-Roman", "Times-Bold", "Times-Italic",
                           "Times-BoldItalic"};
    for (const char* n : names) ASSERT_GE(zentFindFont(ctx, n, "host", 0), 0) << n;
    // Five made-up two-byte names, B0A1 to B4A1, bring the total to 2 + 11 + 5 = 18, just past the
    // first capacity of sixteen.
    for (int i = 0; i < 5; ++i) zentFindFont(ctx, (std::string(1, static_cast<char>(0xB0 + i)) + "\xA1").c_str(), "host", 0);
    EXPECT_EQ(18, zentFontCount(ctx));
    EXPECT_EQ(32, ctx->fontTable.fontCapacity);
    EXPECT_EQ(0, zentFindFont(ctx, "Helvetica", "host", 0));
    // A document scope is needed.
    zentSetScope(ctx, ZENT_SCOPE_OBJECT);
    // The scope is checked before reuse: even a font that is already in the table is refused here.
    EXPECT_EQ(-1, zentFindFont(ctx, "Helvetica", "host", 0));
    zentSetScope(ctx, ZENT_SCOPE_DOCUMENT);
}

TEST(TextOutput, WidthsAndOperators) {
    CapturedDoc doc;
    ZentContext* ctx = doc.ctx;
    const int h = zentFindFont(ctx, "Helvetica", "host", 0);
    const int c = zentFindFont(ctx, "\xCB\xCE\xCC\xE5", "host", 0);
    // The glyph widths are 722 + 556 + 222 + 222 + 556 = 2278 thousandths, times 16 gives 36.448.
    EXPECT_FLOAT_EQ(36.448f, zentStringWidth(ctx, "Hello", 0, h, 16));
    // Two bytes form one full-width character of 1000 units, hence the font size itself; the
    // single-byte "A" below counts 722 units.
    EXPECT_FLOAT_EQ(12.0f, zentStringWidth(ctx, "\xCB\xCE", 0, c, 12));
    EXPECT_FLOAT_EQ(8.664f, zentStringWidth(ctx, "A", 0, c, 12));
    // A GBK character whose second byte is below 0x80 is one character.
    EXPECT_FLOAT_EQ(12.0f, zentStringWidth(ctx, "\x81\x40", 0, c, 12));
    EXPECT_EQ(0.0f, zentStringWidthChecked(ctx, "Hello", -1, 16));
    // Only indices 0 and 1 exist, so 2 is the first one past the end; the checked form answers 0
    // for it as it does for -1.
    EXPECT_EQ(0.0f, zentStringWidthChecked(ctx, "Hello", 2, 16));

    doc.beginPage();
    // Whatever starting the page wrote is dropped, so the expected string holds text operators
    // alone.
    doc.clear();
    zentSetFont(ctx, -1, 12);
    zentSetFont(ctx, 5, 12);
    EXPECT_EQ("", doc.all());
    zentSetTextPosition(ctx, 10, 20);
    zentSetFont(ctx, h, 16);
    // Setting the same font again is written again, unlike the state operators that are left out
    // when nothing changes.
    zentSetFont(ctx, h, 16);
    zentShowText(ctx, "a(b)c");
    zentShowText(ctx, "x\\");
    // Modes 8 and -1 lie outside PDF's range of 0 to 7 and are ignored, and 0 is already current.
    // The key is case-sensitive, so "TextRendering" does nothing, while "textrendering" with 4.9
    // is cut to mode 4.
    zentSetTextRendering(ctx, 8);
    zentSetTextRendering(ctx, -1);
    zentSetTextRendering(ctx, 0);
    zentSetValue(ctx, "TextRendering", 1);
    zentNextLine(ctx, "");
    zentSetValue(ctx, "textrendering", 4.9f);
    zentShowText(ctx, "y");
    EXPECT_EQ("BT 1 0 0 1 10 20 Tm /F0 16 Tf /F0 16 Tf 16 TL (a\\(b\\)c)Tj (x\\\\)Tj ()'\n4 Tr (y)Tj ET ",
              doc.all());
    EXPECT_EQ(1, zentFontAt(ctx, h)->usedOnPage);
    EXPECT_EQ(8, ctx->procSetFlags & 8);
    // The next line starts again at x = 10, so only "y" has advanced the position; y is 20 less
    // the leading of 16, which is 4.
    EXPECT_FLOAT_EQ(10 + zentStringWidth(ctx, "y", 0, h, 16), ctx->textState[0].textMatrix[4]);
    EXPECT_FLOAT_EQ(4, ctx->textState[0].textMatrix[5]);
}

TEST(FontObjects, FlagsAndWriters) {
    CapturedDoc doc;
    ZentContext* ctx = doc.ctx;
    // A symbolic font gets 4 in place of 0x20. Bold (0x40000) follows from either the name or a
    // thick stem: "ThinBold" has a stem of only 20, "Heavy" one of 136. A name ending in "SC" or
    // "SmallCaps" adds 0x20000, and the one-letter name checks that the suffix test copes with
    // names shorter than the suffix.
    struct Case {
        const char* name;
        const char* scheme;
        int fixed, stemV;
        float italic;
        int flags;
    } cases[] = {
        {"Plain", "AdobeStandardEncoding", 0, 80, 0, 0x20},  {"Plain", nullptr, 0, 80, 0, 4},
        {"Mono", "FontSpecific", 1, 80, -12, 0x45},           {"ThinBold", "AdobeStandardEncoding", 0, 20, 0, 0x40020},
        {"Heavy", "AdobeStandardEncoding", 0, 136, 0, 0x40020}, {"NameSC", "AdobeStandardEncoding", 0, 80, 0, 0x20020},
        {"SmallCaps", "AdobeStandardEncoding", 0, 80, 0, 0x20020}, {"C", "AdobeStandardEncoding", 0, 80, 0, 0x20},
    };
    for (const Case& c : cases) {
        ZentFont f;
        f.name = c.name;
        if (c.scheme) f.encodingScheme = c.scheme;
        f.fixedPitch = c.fixed;
        f.stemV = c.stemV;
        f.italicAngle = c.italic;
        zentSetFontFlags(ctx, f);
        EXPECT_EQ(c.flags, f.flags) << c.name;
    }

    // A metrics font without stemH and xHeight, a standard name, a CJK font.
    ZentFont t1;
    zentClearFont(ctx, t1);
    t1.name = "My Font";
    t1.encodingIndex = 0;
    t1.italicAngle = -15.5f;
    t1.stemV = 90;
    // Width equal to code makes a shifted or swapped entry visible in the written array.
    for (int i = 0; i < 256; ++i) t1.widths[i] = i;
    t1.objectNumber = zentAllocObjectId(ctx);
    // The font is put into the table directly, since zentFindFont would look the name up instead
    // of taking these metrics.
    ctx->fontTable.fonts.push_back(t1);
    // The copy keeps the widths and metrics, yet the name "Symbol" makes the writer use the short
    // form without widths or descriptor. It needs an object number of its own.
    ZentFont sym = t1;
    sym.name = "Symbol";
    sym.objectNumber = zentAllocObjectId(ctx);
    ctx->fontTable.fonts.push_back(sym);
    zentFindFont(ctx, "\xCB\xCE\xCC\xE5", "host", 0);
    // The three fonts hold numbers 1 to 3 and are written as 101 to 103. Objects made while
    // writing follow: 104 is the first font's descriptor, 105 the CJK descendant font and 106 its
    // descriptor.
    ctx->sourceObjectCount = 100;
    doc.clear();
    zentWriteFonts(ctx);
    const std::string out = doc.all();
    std::string widths = "/Widths[ ";
    // The writer sets sixteen widths to a row, a space before each number and one more after the
    // row; the comparison is exact, so this spacing must match.
    for (int r = 0; r < 16; ++r) {
        for (int k = 0; k < 16; ++k) widths += " " + std::to_string(r * 16 + k);
        widths += " ";
    }
    EXPECT_NE(std::string::npos,
              out.find("101 0 obj\n <</Type /Font /Subtype /Type1 /FirstChar 0 /LastChar 255 " + widths +
                       "]  /Encoding /WinAnsiEncoding /BaseFont /My#20Font /FontDescriptor 104 0 R >>\nendobj\n"))
        << out;
    // StemH and XHeight are left out because they are zero, and the angle -15.5 is cut to -15.
    // Flags is 0 because zentSetFontFlags was not called for this font.
    EXPECT_NE(std::string::npos,
              out.find("104 0 obj\n <</Type /FontDescriptor /Ascent 800 /CapHeight 700 /Descent -200 /Flags 0 "
                       "/FontBBox[-50 -200 1000 900] /FontName /My#20Font /ItalicAngle -15 /StemV 90 >>\nendobj\n"))
        << out;
    EXPECT_NE(std::string::npos,
              out.find("102 0 obj\n <</Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding /BaseFont /Symbol >>\n"));
    // Bytes outside ASCII are written as #xx in names. The object number is not part of the
    // search, only the link to 105.
    EXPECT_NE(std::string::npos,
              out.find(" <</Type /Font /Subtype /Type0 /BaseFont /#CB#CE#CC#E5/Encoding /GBK-EUC-H /DescendantFonts[105 0 R] >>\n"))
        << out;
    EXPECT_NE(std::string::npos,
              out.find("105 0 obj\n <</Type /Font /Subtype /CIDFontType0 /BaseFont /#CB#CE#CC#E5/FontDescriptor 106 0 R "
                       "/CIDSystemInfo<</Registry(Adobe)/Ordering(GB1)/Supplement 0>> >>\n"))
        << out;
    EXPECT_NE(std::string::npos, out.find("/FontBBox[-250 -143 600 857] /FontName /#CB#CE#CC#E5 /ItalicAngle 0 "
                                          "/StemV 91 /StemH 91 /XHeight 599 >>"))
        << out;
}

// The font entries go into the page's resources by tokens: nested
// dictionaries, a /Font key inside an ExtGState, names that merely start
// with /Font, and entries a shared dictionary already has.
TEST(FontObjects, ResourceMerge) {
    CapturedDoc doc;
    ZentContext* ctx = doc.ctx;
    const int h = zentFindFont(ctx, "Helvetica", "host", 0);
    // Page names start at this base, so font index 0 becomes /F3; the reference number is the
    // source count of 40 plus the font's own object number.
    ctx->fontNameBase = 3;
    ctx->sourceObjectCount = 40;
    const std::string ref = "/F3 " + std::to_string(40 + zentFontAt(ctx, h)->objectNumber) + " 0 R ";
    // An existing /Font dictionary gets the entry just before its own closing ">>", a missing one
    // is created at the front, and a null value is replaced. If /F3 is already there, nothing is
    // added, which keeps a shared dictionary from getting it twice. A resource text that lacks its
    // closing ">>" comes back unchanged.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"<< /ProcSet [/PDF] >>", "<</Font << " + ref + " >>  /ProcSet [/PDF] >>"},
        {"<< /Font << /F1 5 0 R >> >>", "<< /Font << /F1 5 0 R " + ref + ">> >>"},
        {"<< /Font << /F1 << /Type /Font /BaseFont /Courier >> /F2 6 0 R >> >>",
         "<< /Font << /F1 << /Type /Font /BaseFont /Courier >> /F2 6 0 R " + ref + ">> >>"},
        {"<< /ExtGState << /G1 << /Font [7 0 R 12] >> >> /Font << /F1 5 0 R >> >>",
         "<< /ExtGState << /G1 << /Font [7 0 R 12] >> >> /Font << /F1 5 0 R " + ref + ">> >>"},
        {"<< /FontX 1 /Font<</F1 5 0 R>> >>", "<< /FontX 1 /Font<</F1 5 0 R" + ref + ">> >>"},
        {"<< /Font << /F3 9 0 R >> >>", "<< /Font << /F3 9 0 R >> >>"},
        {"<< /Font null >>", "<< /Font << " + ref + " >> >>"},
        {"<< /Font << /F1 5 0 R >> ", "<< /Font << /F1 5 0 R >> "},
    };
    for (const Case& c : cases) {
        // The merge clears the mark, so it has to be set anew for each case; it is cleared even
        // where no entry was added.
        zentFontAt(ctx, h)->usedOnPage = 1;
        std::string text = c.in;
        zentMergeFontResources(ctx, text, 0);
        EXPECT_EQ(c.out, text) << c.in;
        EXPECT_EQ(0, zentFontAt(ctx, h)->usedOnPage);
    }
    // The mark is now 0, so the merge has no font to add and must leave the text exactly as it
    // was.
    std::string unused = "<< /Font << /F1 5 0 R >> >>";
    zentMergeFontResources(ctx, unused, 0);
    EXPECT_EQ("<< /Font << /F1 5 0 R >> >>", unused);
}
