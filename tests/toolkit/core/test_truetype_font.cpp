// TrueType font objects: metrics read from faces made at test time and from
// installed faces (checked against fontTools' reading), damaged tables, and
// the font objects as qpdf and pdffonts see them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <sstream>

#include "tests/toolkit/commands/program_fixture.h"
#include "tests/toolkit/core/font_fixture.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/pdf_document.h"
#include "toolkit/core/truetype_font.h"

namespace {

// Bytes are held unsigned because the helpers below shift and join them; a signed char of 0x80 or
// more would spread its sign into the result.
std::vector<std::uint8_t> bytesOf(const std::string& path)
{
    const std::string s = fixtures::readFile(path);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// The offset of a table of sfnt data, from its directory.
std::size_t tableOffset(const std::vector<std::uint8_t>& data, const char* tag)
{
    // Sfnt numbers are big-endian. The table count is at byte 4, the header takes 12 bytes, and
    // each 16-byte record holds tag, checksum, offset (+8) and length (+12).
    const std::size_t tables = (data[4] << 8) | data[5];
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t rec = 12 + 16 * i;
        if (std::memcmp(&data[rec], tag, 4) == 0)
            return (std::size_t(data[rec + 8]) << 24) | (std::size_t(data[rec + 9]) << 16) |
                   (std::size_t(data[rec + 10]) << 8) | data[rec + 11];
    }
    // ADD_FAILURE marks the test failed but lets it run on, so the caller goes on with 0, the
    // start of the file.
    ADD_FAILURE() << "no table " << tag;
    return 0;
}

// Gives the position of the directory record itself, where tableOffset gives what the record
// points to. The damage cases need it to overwrite a table's offset (+8) or length (+12).
std::size_t recordOf(const std::vector<std::uint8_t>& data, const char* tag)
{
    const std::size_t tables = (data[4] << 8) | data[5];
    for (std::size_t i = 0; i < tables; ++i)
        if (std::memcmp(&data[12 + 16 * i], tag, 4) == 0)
            return 12 + 16 * i;
    ADD_FAILURE() << "no table " << tag;
    return 0;
}

// Writes high byte first and drops bits above 16. Both at and at + 1 must lie inside the data, as
// no bounds are checked here.
void put16(std::vector<std::uint8_t>& d, std::size_t at, unsigned v)
{
    d[at] = std::uint8_t(v >> 8);
    d[at + 1] = std::uint8_t(v);
}

// The high half goes first: 0x7FFFFFF0 is stored as 7F FF FF F0.
void put32(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v)
{
    put16(d, at, v >> 16);
    put16(d, at + 2, v & 0xFFFF);
}

class TrueTypeFonts : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without the
    // prepared fonts.
    void SetUp() override { ASSERT_TRUE(fonts::Installed().ready); }
    // The face name is a label the result carries; the file alone is given as data. A failed read
    // is reported but not fatal, so the caller still gets an info to compare.
    static TrueTypeFontInfo read(const std::string& file, const std::string& face = "Face")
    {
        TrueTypeFontInfo info;
        EXPECT_EQ(FontMetricsFromData(face, bytesOf(fonts::Installed().path(file)), info), 1) << file;
        return info;
    }
};

// Font units are scaled by 1000 / 2048 for these faces. Heights are rounded to the nearest whole
// number, but widths are cut: 565 units are 275.88 and give 275.
TEST_F(TrueTypeFonts, MetricsScaledToThousandthsOfTheEm)
{
    const TrueTypeFontInfo regular = read("quill-regular.ttf", "Quill Test");
    EXPECT_EQ(regular.faceName, "Quill Test");
    EXPECT_EQ(regular.fontKind, 2);
    EXPECT_EQ(regular.encodingIndex, 0);
    EXPECT_EQ(regular.encodingName, "AdobeStandardEncoding");
    EXPECT_EQ(regular.charset, kCharsetAnsi);
    EXPECT_EQ(regular.ascent, 905);      // 1854 of 2048: 905.27
    EXPECT_EQ(regular.descent, -212);    // -434: -211.91, the half away from zero
    EXPECT_EQ(regular.capHeight, 688);   // 1409: 687.99
    // This value and the heavy face's both fit 50 + (weight / 65) squared, cut to a whole number:
    // 400 gives 87.87, and 700 gives 165.98.
    EXPECT_EQ(regular.stemV, 87);        // weight 400
    // Flags are those of a PDF font descriptor; 32 marks a nonsymbolic font.
    EXPECT_EQ(regular.flags, 32u);
    // Widths by WinAnsi code: A, space, the Euro at 0x80, the bullet at 0x95
    // and at the free codes, the micro sign read as Greek mu, a code the face
    // lacks (the .notdef advance, 1229).
    const std::pair<int, int> widths[] = {{'A', 556}, {' ', 277}, {0x80, 732}, {0x95, 488}, {0x7F, 488},
                                          {0x81, 488}, {0xB5, 585}, {'B', 600}, {'a', 500}};
    for (const auto& [code, width] : widths)
        EXPECT_EQ(regular.widths[std::size_t(code)], width) << code;

    const TrueTypeFontInfo heavy = read("quill-heavy.ttf");
    EXPECT_EQ(heavy.stemV, 165);   // weight 700
    // 0x40000 is the descriptor's force-bold bit, added to the nonsymbolic one.
    EXPECT_EQ(heavy.flags, 32u | 0x40000u);

    const TrueTypeFontInfo old = read("quill-old.ttf", "Quill Old SC");
    EXPECT_EQ(old.capHeight, 666);   // OS/2 version 1 has no cap height
    EXPECT_FLOAT_EQ(old.italicAngle, -12.5f);
    EXPECT_EQ(old.fixedPitch, 1);
    // Fixed pitch (1), nonsymbolic (32), italic (64) and small capitals (0x20000). The first and
    // third go with the pitch and the slant checked just above.
    EXPECT_EQ(old.flags, 1u | 32u | 64u | 0x20000u);

    const TrueTypeFontInfo symbol = read("quill-symbol.ttf");
    EXPECT_EQ(symbol.encodingIndex, -1);
    EXPECT_EQ(symbol.encodingName, "FontSpecific");
    // Symbolic (4) replaces nonsymbolic (32); a PDF font descriptor must not set both.
    EXPECT_EQ(symbol.flags, 4u);
    // Looked up at 0xF000 + code: the advance of glyph 0xF041 is 500 + 0x41.
    EXPECT_EQ(symbol.widths['A'], (500 + 0x41) * 1000 / 2048);

    EXPECT_EQ(read("quill-gb.ttf").charset, kCharsetGb2312);

    // The data is good here, so the name of 32 characters alone causes the refusal. The face name
    // stays empty, as after other failed reads.
    TrueTypeFontInfo info;
    EXPECT_EQ(FontMetricsFromData(std::string(32, 'x'), bytesOf(fonts::Installed().path("quill-regular.ttf")), info),
              0);
    EXPECT_TRUE(info.faceName.empty());
}

TEST_F(TrueTypeFonts, ACollectionFaceIsReadFromItsOwnDirectory)
{
    const std::vector<std::uint8_t> pair = bytesOf(fonts::Installed().path("pair.ttc"));
    TrueTypeFontInfo info;
    // Collection data read without a matching name gives the face whose A is 610 wide, the same
    // one that "Quill Pair One" finds below.
    ASSERT_EQ(FontMetricsFromData("Pair", pair, info), 1);
    EXPECT_EQ(info.widths['A'], 610);
    // The installed second face of the collection is the one matched.
    ASSERT_EQ(FontMetrics("Quill Pair Two", info), 1);
    EXPECT_EQ(info.widths['A'], 720);
    // The same info is filled again, so this also shows that the 720 of the other face does not
    // linger.
    ASSERT_EQ(FontMetrics("Quill Pair One", info), 1);
    EXPECT_EQ(info.widths['A'], 610);
}

// Every width of an installed face against fontTools' reading of its cmap
// and advances.
TEST_F(TrueTypeFonts, InstalledWidthsAgreeWithFontTools)
{
    // Works out the widths independently of the code under test. Codes below 32 ask for character
    // 0, and a character missing from the cmap takes the first glyph, .notdef. The free codes are
    // handled before the decode because Python's cp1252 raises an error for all of them but 0x7F.
    // The // division cuts as the toolkit does.
    const std::string script =
        "import sys\n"
        "from fontTools.ttLib import TTFont\n"
        "f = TTFont(sys.argv[1])\n"
        "cmap = f['cmap'].getcmap(3, 1).cmap\n"
        "upem = f['head'].unitsPerEm\n"
        "hmtx = f['hmtx'].metrics\n"
        "order = f.getGlyphOrder()\n"
        "out = []\n"
        "for c in range(256):\n"
        "    if c < 32: u = 0\n"
        "    elif c in (0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D): u = 0x2022\n"
        "    elif c == 0xA0: u = 0x20\n"
        "    elif c == 0xAD: u = 0x2D\n"
        "    elif c == 0xB5: u = 0x3BC\n"
        "    else: u = ord(bytes([c]).decode('cp1252'))\n"
        "    g = cmap.get(u, order[0])\n"
        "    out.append(str(hmtx[g][0] * 1000 // upem))\n"
        "print(' '.join(out))\n";
    fixtures::TempDir dir;
    fixtures::writeFile(dir / "widths.py", script);
    const std::string file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::string output;
    // The / binds tighter than +, so the script's path is joined first and then put between the
    // quotes.
    ASSERT_EQ(fixtures::run("/usr/bin/python3 '" + dir / "widths.py" + "' " + file, &output), 0) << output;
    std::istringstream expected(output);
    TrueTypeFontInfo info;
    ASSERT_EQ(FontMetrics("DejaVu Sans", info), 1);
    for (int c = 0; c < 256; ++c) {
        // When the output has run out, the extraction leaves -1 in place. No advance matches that,
        // so a short output fails instead of passing unnoticed.
        int width = -1;
        expected >> width;
        EXPECT_EQ(info.widths[std::size_t(c)], width) << c;
    }
    // An unknown name gives 0, not the metrics of some substitute face.
    EXPECT_EQ(FontMetrics("No Such Face Anywhere", info), 0);
}

// Damaged tables fail the read (or give glyph 0) and never read outside the
// data; the sanitizers watch every case.
TEST_F(TrueTypeFonts, DamagedTablesFailTheRead)
{
    const std::vector<std::uint8_t> good = bytesOf(fonts::Installed().path("quill-regular.ttf"));
    // Positions are taken once from the undamaged data. They hold for every case below because
    // each works on a fresh copy.
    const std::size_t cmap = tableOffset(good, "cmap"), head = tableOffset(good, "head"),
                      hhea = tableOffset(good, "hhea");
    // The Windows subtable's record: the cmap records are sorted, (3, 1) last.
    std::size_t winRecord = 0;
    // A cmap has a 4-byte header with the record count at +2, then 8-byte records of platform,
    // encoding and offset. The byte compared is the low half of the platform number, and the last
    // match is kept.
    for (std::size_t i = 0, n = (good[cmap + 2] << 8) | good[cmap + 3]; i < n; ++i)
        if (good[cmap + 4 + 8 * i + 1] == 3)
            winRecord = cmap + 4 + 8 * i;
    ASSERT_NE(winRecord, 0u);
    const std::size_t sub =
        cmap + ((std::size_t(good[winRecord + 6]) << 8) | good[winRecord + 7]);   // offsets here are small
    // Each case changes one field or tag and leaves the rest intact. The huge values also test the
    // arithmetic: 0xFFFFFF00 plus 0x100 wraps to 0 in 32 bits, so a bounds check that adds that
    // way would let it pass. With "ttcf" written over the start, the first face's offset at byte
    // 12 is read from the first table's tag, a number far beyond the file.
    struct Damage {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> apply;
    } damages[] = {
        {"unitsPerEm 0", [&](auto& d) { put16(d, head + 18, 0); }},
        {"no horizontal metrics", [&](auto& d) { put16(d, hhea + 34, 0); }},
        {"more metrics than hmtx holds", [&](auto& d) { put16(d, hhea + 34, 0xFFFF); }},
        {"subtable beyond the cmap", [&](auto& d) { put32(d, winRecord + 4, 0x7FFFFFF0); }},
        {"subtable length beyond the cmap", [&](auto& d) { put16(d, sub + 2, 0xFFF0); }},
        {"segment count beyond the subtable", [&](auto& d) { put16(d, sub + 6, 0xFFFE); }},
        {"too many encoding records", [&](auto& d) { put16(d, cmap + 2, 33); }},
        {"cmap record beyond the file", [&](auto& d) { put32(d, recordOf(d, "cmap") + 8, 0xFFFFFF00); }},
        {"cmap length beyond the file", [&](auto& d) { put32(d, recordOf(d, "cmap") + 12, 0xFFFFFF00); }},
        {"table count beyond the file", [&](auto& d) { put16(d, 4, 0xFFFF); }},
        {"not an sfnt", [&](auto& d) { d[0] = 'x'; }},
        {"collection without faces", [&](auto& d) { std::memcpy(d.data(), "ttcf", 4); }},
    };
    for (const Damage& damage : damages) {
        std::vector<std::uint8_t> data = good;
        damage.apply(data);
        TrueTypeFontInfo info;
        EXPECT_EQ(FontMetricsFromData("Face", data, info), 0) << damage.what;
        EXPECT_TRUE(info.faceName.empty()) << damage.what;
    }

    // A range offset that points past the glyph array gives glyph 0.
    SfntReader reader;
    // The directory is read from good data and the damage is then done in the reader's own arrays,
    // so the lookup is tested apart from the checks made while reading.
    ASSERT_EQ(ReadSfntDirectory(reader, good), 1);
    // A range offset of 0 would compute the glyph from the code alone. A nonzero one sends every
    // segment through the glyph array, here 32767 entries ahead.
    for (std::uint16_t& r : reader.idRangeOffsets)
        r = 0xFFFE;
    // Two ordinary codes, the last 16-bit code, and one that needs more than 16 bits.
    for (unsigned code : {0x20u, 0x41u, 0xFFFFu, 0x10000u})
        EXPECT_EQ(GlyphIndexFromCmap(reader, code), 0) << code;
    // With the array empty, even the smallest index is out of range.
    reader.glyphIds.clear();
    EXPECT_EQ(GlyphIndexFromCmap(reader, 0x41), 0);

    // Every truncation and many random byte changes: a result, never a read
    // outside the data.
    for (std::size_t n = 0; n < good.size(); ++n) {
        TrueTypeFontInfo info;
        // The cut data gets a vector of its own, so a read past the cut leaves the buffer, where a
        // sanitizer can see it. The result is not compared, since a cut may spare all that is
        // needed. Length 0 is included.
        FontMetricsFromData("Face", std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)), info);
    }
    // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> data = good;
        for (int k = 0; k < 4; ++k)
            data[random() % data.size()] = std::uint8_t(random());
        TrueTypeFontInfo info;
        FontMetricsFromData("Face", data, info);
    }
}

TEST(GlyphList, NamesGiveTheirUnicodeValues)
{
    // The names mu, Delta and Omega give the Greek letters, not the look-alike micro, increment
    // and ohm signs (0xB5, 0x2206, 0x2126). 0 means the name is unknown.
    const std::pair<const char*, unsigned> cases[] = {
        {"A", 0x41},      {"space", 0x20},  {"Euro", 0x20AC}, {"mu", 0x3BC},   {"Delta", 0x394},
        {"Omega", 0x3A9}, {"bullet", 0x2022}, {"zcaron", 0x17E}, {"nosuchglyph", 0}, {"", 0},
    };
    for (const auto& [name, value] : cases)
        EXPECT_EQ(GlyphNameToCode(name), value) << name;
    EXPECT_EQ(GlyphNameToCode(nullptr), 0u);
    // The WinAnsi vector is Windows-1252 but for the documented codes.
    const auto& unicode = WinAnsiUnicodeValues();
    // Control codes have no character and hold 0, which leads to the .notdef width.
    EXPECT_EQ(unicode[0x1F], 0);
    EXPECT_EQ(unicode[0x41], 0x41);
    EXPECT_EQ(unicode[0x80], 0x20AC);
    EXPECT_EQ(unicode[0x9F], 0x178);
    EXPECT_EQ(unicode[0xA0], 0x20);
    EXPECT_EQ(unicode[0xAD], 0x2D);
    EXPECT_EQ(unicode[0xB5], 0x3BC);
    for (int c : {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(unicode[std::size_t(c)], 0x2022) << c;
    // Code 0x27 is the straight quote in WinAnsi; Adobe's standard encoding has quoteright there.
    EXPECT_STREQ(WinAnsiGlyphName(0x27), "quotesingle");
    // A code without a character has a null name, so callers must test for it before using the
    // string.
    EXPECT_EQ(WinAnsiGlyphName(0x10), nullptr);
}

// The keys of a node's entries in order.
std::string keysOf(PdfObject* node)
{
    // Joining the keys into one string lets a single comparison check their names, number and
    // order.
    std::string keys;
    for (int i = 0; i < node->ChildCount(); ++i)
        keys += (i ? " " : "") + node->ChildAt(i)->GetKey();
    return keys;
}

TEST_F(TrueTypeFonts, FontObjectsOfInstalledFaces)
{
    PdfObjectTable table;
    table.NewObject();
    // Later sizes are compared with this one, so the object already in the table does not count.
    const int before = table.Size();
    // The italic suffix is passed before the bold one, yet the font name puts Bold first.
    const int simple = table.AddTrueTypeFont("Quill Test", "Italic", "Bold");
    ASSERT_GT(simple, 0);
    // A simple font takes two objects: the font dictionary, whose number is returned, and its
    // descriptor.
    EXPECT_EQ(table.Size(), before + 2);
    PdfObject* font = table.GetObject(simple);
    EXPECT_EQ(keysOf(font), "FirstChar LastChar Name Encoding BaseFont Type Subtype Widths FontDescriptor");
    EXPECT_EQ(font->GetValueOf("BaseFont"), "Quill#20Test,BoldItalic");
    EXPECT_EQ(font->GetValueOf("Subtype"), "TrueType");
    EXPECT_EQ(font->GetValueOf("Encoding"), "WinAnsiEncoding");
    EXPECT_EQ(font->GetValueOf("FirstChar"), "0");
    EXPECT_EQ(font->GetValueOf("LastChar"), "255");
    // A width for each code from FirstChar to LastChar: 255 - 0 + 1 = 256.
    EXPECT_EQ(font->Find("Widths")->ChildCount(), 256);
    PdfObject* descriptor = table.Resolve(font->Find("FontDescriptor"));
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(keysOf(descriptor), "FontName StemV Ascent Flags Descent ItalicAngle Type CapHeight FontBBox");
    EXPECT_EQ(descriptor->GetValueOf("FontName"), "Quill#20Test,BoldItalic");
    // The angle is the upright face's own although the name says BoldItalic: the style suffixes
    // change the name, not the measured values.
    EXPECT_EQ(descriptor->GetValueOf("ItalicAngle"), "0.000000");
    EXPECT_EQ(descriptor->GetValueOf("Ascent"), "905");

    // A one-character suffix is dropped; the weight alone is kept.
    const int plain = table.AddTrueTypeFont("Quill Test", "", "B");
    EXPECT_EQ(table.GetObject(plain)->GetValueOf("BaseFont"), "Quill#20Test");
    const int bold = table.AddTrueTypeFont("Quill Test", "", "Bold");
    EXPECT_EQ(table.GetObject(bold)->GetValueOf("BaseFont"), "Quill#20Test,Bold");

    const int size = table.Size();
    const int cid = table.AddTrueTypeFont("Quill Hei", "", "");
    ASSERT_GT(cid, 0);
    // A composite font takes three objects in a row: the Type0 font at the returned number, its
    // descendant at + 1 and the descriptor at + 2.
    EXPECT_EQ(table.Size(), size + 3);
    PdfObject* type0 = table.GetObject(cid);
    EXPECT_EQ(keysOf(type0), "Name Encoding BaseFont Type Subtype DescendantFonts");
    EXPECT_EQ(type0->GetValueOf("Encoding"), "GBK-EUC-H");
    PdfObject* descendant = table.GetObject(cid + 1);
    EXPECT_EQ(keysOf(descendant), "Type Subtype BaseFont WinCharSet CIDSystemInfo FontDescriptor");
    // 134 is the Windows number of the GB2312 character set.
    EXPECT_EQ(descendant->GetValueOf("WinCharSet"), "134");
    EXPECT_EQ(keysOf(table.GetObject(cid + 2)),
              "FontName StemV StdVW Ascent Descent Flags ItalicAngle Type CapHeight Leading MaxWidth AvgWidth "
              "FontBBox Style");

    // A refused font must leave no objects behind, so the size is compared after both failures.
    // Failure here is -1, not the 0 of FontMetrics.
    const int after = table.Size();
    EXPECT_EQ(table.AddTrueTypeFont("No Such Face Anywhere", "", ""), -1);
    EXPECT_EQ(table.AddTrueTypeFont(std::string(40, 'Q'), "", ""), -1);
    EXPECT_EQ(table.Size(), after);
}

// The objects written into a file: qpdf finds no fault, pdffonts lists each
// font with its kind, not embedded.
TEST_F(TrueTypeFonts, WrittenFontsAsPdffontsSeesThem)
{
    fixtures::TempDir dir;
    fixtures::writeFile(dir / "in.pdf", MakeTextPdf(1));
    PdfDocument doc;
    // Open and Save return 0 on success, the reverse of the metrics functions, which return 1.
    ASSERT_EQ(doc.Open(dir / "in.pdf"), 0);
    // Taken by reference, so the fonts are added to the document's own table, the one Save writes
    // out.
    PdfObjectTable& table = doc.objects;
    const int simple = table.AddTrueTypeFont("DejaVu Sans", "", "Bold");
    const int cid = table.AddTrueTypeFont("WenQuanYi Zen Hei", "", "");
    ASSERT_GT(simple, 0);
    ASSERT_GT(cid, 0);
    PdfObject* page = table.GetObject(doc.pages.pages[0]->objectNumber);
    PdfObject* fontDict = page->Find("Resources")->Find("Font");
    // The reference is given twice, as text and as object and generation numbers; the two must
    // agree.
    fontDict->AddChild("T1", std::to_string(simple) + " 0 R", KindReference, simple, 0);
    fontDict->AddChild("T2", std::to_string(cid) + " 0 R", KindReference, cid, 0);
    ASSERT_EQ(doc.Save(dir / "out.pdf"), 0);
    EXPECT_TRUE(QpdfCheck(dir / "out.pdf"));
    const ChildRun list = RunProgram({"/usr/bin/pdffonts", dir / "out.pdf"});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    std::istringstream lines(list.output);
    std::string line;
    int found = 0;
    while (std::getline(lines, line)) {
        // The listing may show the space in the name as #20 or as a plain space, and both are
        // accepted. Using rfind with position 0 tests only the start of the line.
        if (line.rfind("DejaVu#20Sans,Bold", 0) == 0 || line.rfind("DejaVu Sans,Bold", 0) == 0) {
            EXPECT_NE(line.find("TrueType"), std::string::npos) << line;
            EXPECT_NE(line.find("WinAnsi"), std::string::npos) << line;
            EXPECT_NE(line.find(" no "), std::string::npos) << line;
            ++found;
        }
        if (line.rfind("WenQuanYi", 0) == 0) {
            EXPECT_NE(line.find("CID TrueType"), std::string::npos) << line;
            ++found;
        }
    }
    // Without this count the loop would pass on a listing that names neither font.
    EXPECT_EQ(found, 2) << list.output;
}

} // namespace
