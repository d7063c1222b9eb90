// New font objects, the form's fonts, fonts added to resource dictionaries
// and the 14 standard fonts: one entry per key, one object per standard font,
// as qpdf and pdffonts read the saved file.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "tests/toolkit/commands/program_fixture.h"
#include "tests/toolkit/core/font_fixture.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/commands/font_resources.h"
#include "toolkit/commands/standard_fonts.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/pdf_document.h"

namespace {

// An object table built from object texts (object 0 stays empty).
struct Objects {
    PdfObjectTable table;
    // Built from table, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    CommandWorkspace ws{table};
    // Uses up number 0, so the first add() returns 1 and the numbers it hands out can stand in "n
    // 0 R" references.
    Objects() { table.NewObject(); }
    // Parses body as a whole indirect object and returns its number. A body can only name numbers
    // already handed out, so the tests add fonts first, then the dictionaries that refer to them,
    // and the catalog last.
    int add(const std::string& body)
    {
        // The number is taken before the text is built because the "n 0 obj" header has to carry
        // it.
        const int n = table.NewObject();
        const std::string text = std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
        table.GetObject(n)->ParseIndirectObject(text.data(), text.data() + text.size());
        return n;
    }
    PdfObject* at(int n) { return table.GetObject(n); }
    std::string text(int n) { return at(n)->ToText(); }
};

// Counts the entries of dict itself that have this key. Find returns a single entry and would hide
// a duplicate, which is what the callers look for. dict must not be null.
int countKey(PdfObject* dict, std::string_view key)
{
    int n = 0;
    for (int i = 0; i < dict->ChildCount(); ++i)
        n += dict->ChildAt(i)->Key() == key;
    return n;
}

TEST(NewFontDict, StandardInstalledAndMissingFaces)
{
    ASSERT_TRUE(fonts::Installed().ready);
    Objects o;
    const int helvetica = o.ws.NewFontDict("Helvetica", "", "");
    // The whole text is compared, so the order of the keys and the line breaks count as well as
    // the values.
    EXPECT_EQ(o.text(helvetica), std::to_string(helvetica) +
                                     " 0 obj\n<<\n/Type/Font\n/Subtype/Type1\n/Encoding/WinAnsiEncoding\n/BaseFont/"
                                     "Helvetica\n>>\nendobj\n");
    // The symbol fonts keep their built-in encodings.
    for (const char* name : {"Symbol", "ZapfDingbats"}) {
        PdfObject* font = o.at(o.ws.NewFontDict(name, "", ""));
        EXPECT_EQ(font->Find("Encoding"), nullptr) << name;
        EXPECT_EQ(font->GetValueOf("BaseFont"), name);
    }
    PdfObject* installed = o.at(o.ws.NewFontDict("Quill Test", "Italic", ""));
    // A space cannot stand in a PDF name and is written as #20, its hexadecimal code; the style
    // follows the face after a comma.
    EXPECT_EQ(installed->GetValueOf("BaseFont"), "Quill#20Test,Italic");
    EXPECT_NE(installed->Find("Widths"), nullptr);
    // A face that is not installed still gives a font object: a TrueType Arial without Widths, not
    // an error.
    PdfObject* missing = o.at(o.ws.NewFontDict("Nowhere Face", "", ""));
    EXPECT_EQ(missing->GetValueOf("Subtype"), "TrueType");
    EXPECT_EQ(missing->GetValueOf("BaseFont"), "Arial");
    EXPECT_EQ(missing->Find("Widths"), nullptr);
}

TEST(FormFonts, LookupsThroughTheFormResources)
{
    {
        Objects o;
        // A catalog without an AcroForm: both lookups answer with an empty string instead of
        // failing.
        o.table.rootNumber = o.add("<< /Type /Catalog >>");
        EXPECT_EQ(o.ws.LookupFormFont(""), "");
        EXPECT_EQ(o.ws.GetFontBaseName("Helv"), "");
    }
    {
        // DR held in an object of its own: only the base-name lookup goes
        // through it.
        Objects o;
        // This font carries a /Name equal to its resource key, while the next one has no /Name at
        // all. The lookups below depend on that difference.
        const int helv = o.add("<< /Type /Font /Name /Helv /BaseFont /Helvetica >>");
        const int nameless = o.add("<< /Type /Font /BaseFont /Courier >>");
        const int dr = o.add("<< /Font << /Cour " + std::to_string(nameless) + " 0 R /Helv " + std::to_string(helv) +
                             " 0 R >> >>");
        o.table.rootNumber = o.add("<< /Type /Catalog /AcroForm << /DR " + std::to_string(dr) + " 0 R >> >>");
        EXPECT_EQ(o.ws.LookupFormFont(""), "");
        EXPECT_EQ(o.ws.GetFontBaseName("Helv"), "Helvetica");
        // The key Cour exists in the Font dictionary, but its font has no /Name, so the key alone
        // does not find it. An empty name does not match that font either.
        EXPECT_EQ(o.ws.GetFontBaseName("Cour"), "");
        EXPECT_EQ(o.ws.GetFontBaseName(""), "");
    }
    {
        Objects o;
        const int helv = o.add("<< /Type /Font /Name /Helv /BaseFont /Helvetica >>");
        // The first entry, Direct, is a font dictionary written in place. It has no object number
        // and is passed over, so Helv is the answer below although it stands second.
        o.table.rootNumber = o.add("<< /Type /Catalog /AcroForm << /DR << /Font << /Direct << /Type /Font >> /Helv " +
                                   std::to_string(helv) + " 0 R >> >> >> >>");
        EXPECT_EQ(o.ws.LookupFormFont(""), "Helv");   // the first referenced font
        // Helv has this very BaseFont, yet asking for it by that name finds nothing here.
        EXPECT_EQ(o.ws.LookupFormFont("Helvetica"), "");
        EXPECT_EQ(o.ws.GetFontBaseName("Helv"), "Helvetica");
    }
}

TEST(FontResources, OneEntryPerKey)
{
    ASSERT_TRUE(fonts::Installed().ready);
    Objects o;
    const int resources = o.add("<< /ProcSet [/PDF] >>");
    const std::string key = o.ws.AddFontResource(o.at(resources), "Helvetica");
    EXPECT_EQ(key, "Helvetica");
    // Taken after the first call, so an equal size later shows that the repeated call created no
    // second font object.
    const int size = o.table.Size();
    // The same name again: the entry and its font are used as they are.
    EXPECT_EQ(o.ws.AddFontResource(o.at(resources), "Helvetica"), "Helvetica");
    EXPECT_EQ(o.table.Size(), size);
    PdfObject* fonts = o.at(resources)->Find("Font");
    EXPECT_EQ(countKey(fonts, "Helvetica"), 1);

    // A key that names another font: the new font gets a free key.
    const int times = o.add("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    const int courier = o.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    // Both Helvetica and Helvetica_1 point at Times-Roman, so neither can serve for Helvetica. The
    // suffix has to count past the taken key, which gives Helvetica_2.
    const int other = o.add("<< /Font << /Courier " + std::to_string(courier) + " 0 R /Helvetica " +
                            std::to_string(times) + " 0 R /Helvetica_1 " + std::to_string(times) + " 0 R >> >>");
    EXPECT_EQ(o.ws.AddFontResource(o.at(other), "Helvetica"), "Helvetica_2");
    // The entry holds a reference, so its object number leads to the font object whose BaseFont is
    // checked.
    EXPECT_EQ(o.at(o.at(other)->Find("Helvetica_2")->ObjectNumber())->GetValueOf("BaseFont"), "Helvetica");
    // A key naming that very font (an earlier run's) is used again.
    const int before = o.table.Size();
    EXPECT_EQ(o.ws.AddFontResource(o.at(other), "Courier"), "Courier");
    EXPECT_EQ(o.table.Size(), before);
    // A name that is no PDF name as it stands becomes one.
    EXPECT_EQ(o.ws.AddFontResource(o.at(resources), "Arial Narrow"), "Arial#20Narrow");
    // The key was added to this dictionary just above, so the first free one ends in _1; a key
    // that is not there comes back unchanged.
    EXPECT_EQ(FreeFontKey(fonts, "Arial#20Narrow"), "Arial#20Narrow_1");
    EXPECT_EQ(FreeFontKey(fonts, "Unused"), "Unused");

    // References to existing fonts: a key already there is pointed anew.
    o.ws.AddFontReferences(o.at(other), {{"Helvetica", courier}, {"ZaDb", times}});
    PdfObject* otherFonts = o.at(other)->Find("Font");
    EXPECT_EQ(countKey(otherFonts, "Helvetica"), 1);
    EXPECT_EQ(otherFonts->Find("Helvetica")->ObjectNumber(), courier);
    EXPECT_EQ(otherFonts->Find("ZaDb")->ObjectNumber(), times);
    EXPECT_EQ(o.text(other).find("/Helvetica " + std::to_string(courier) + " 0 R") != std::string::npos, true)
        << o.text(other);
}

TEST(StandardFonts, NamesWidthsAgainstPyMuPdf)
{
    EXPECT_EQ(StandardFontResourceName(0), "qmfTimes-Roman");
    EXPECT_EQ(StandardFontResourceName(7), "qmfDingbats");
    EXPECT_EQ(StandardFontName(7), "ZapfDingbats");
    // Rows run from 0 to 13; the first one past the end gives an empty name.
    EXPECT_EQ(StandardFontResourceName(14), "");
    // Goes into a single-quoted Python string below, so it must hold no single quote and no
    // backslash.
    const std::string sample = "Quillet & 14 fonts: {[(x)]} ~!?";
    std::string script = "import fitz\nfor n in [";
    for (int row = 0; row < kStandardFontCount; ++row)
        if (StandardFontName(row) != "Symbol" && StandardFontName(row) != "ZapfDingbats")
            script += "'" + std::string(StandardFontName(row)) + "',";
    script += "]:\n    print(n, fitz.get_text_length('" + sample + "', fontname=n, fontsize=11))\n";
    fixtures::TempDir dir;
    fixtures::writeFile(dir / "widths.py", script);
    std::string output;
    ASSERT_EQ(fixtures::run("/usr/bin/python3 '" + dir / "widths.py" + "'", &output), 0) << output;
    std::istringstream lines(output);
    std::string name;
    double width = 0;
    int rows = 0;
    // Each line of the script's output is a name and a width; the names hold no spaces, so two
    // reads take a line apart.
    while (lines >> name >> width) {
        EXPECT_NEAR(StandardTextWidth(name, sample, 11), width, 1e-3) << name;
        ++rows;
    }
    // 14 fonts less the two symbol fonts. Without this count, a script that printed nothing would
    // pass, as the loop would compare nothing.
    EXPECT_EQ(rows, 12);
    // Arial is not one of the standard fonts, and an unknown name measures 0.
    EXPECT_EQ(StandardTextWidth("Arial", sample, 11), 0);
    EXPECT_NE(FindStandardFontMetrics("ZapfDingbats"), nullptr);
}

// Symbol and ZapfDingbats are measured by their own codes, as the metrics of
// their URW counterparts give them (which add a Euro at 128 to Symbol); the
// control codes have no glyph and count 0 in every standard font.
TEST(StandardFonts, SymbolicCodesAndControlCodesAgainstUrwMetrics)
{
    const std::pair<const char*, const char*> fonts[] = {
        {"Symbol", "/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.afm"},
        {"ZapfDingbats", "/usr/share/fonts/type1/urw-base35/D050000L.afm"},
    };
    for (const auto& [font, afm] : fonts) {
        // Codes the metrics file does not list stay 0, so the comparison below also checks that
        // codes without a glyph have no width.
        int expected[256] = {};
        std::istringstream lines(fixtures::readFile(afm));
        std::string line;
        int glyphs = 0;
        while (std::getline(lines, line)) {
            int code = -1, width = 0;
            // Takes only glyph lines such as "C 32 ; WX 250 ; N space"; header lines do not yield
            // both numbers. Glyphs outside the built-in encoding have code -1 and are skipped,
            // which also keeps the index inside the array.
            if (std::sscanf(line.c_str(), "C %d ; WX %d", &code, &width) == 2 && code >= 0 && code < 256) {
                expected[code] = width;
                ++glyphs;
            }
        }
        // Stops here if few glyph lines were read, since a table left mostly at 0 would make the
        // comparison meaningless.
        ASSERT_GT(glyphs, 180) << afm;
        for (int c = 0; c < 256; ++c) {
            if (std::string_view(font) == "Symbol" && c == 128)
                continue;
            // Metrics are in thousandths of the font size, so at size 1000 a glyph of WX 250
            // measures exactly 250 and the values can be compared without a tolerance.
            EXPECT_EQ(StandardTextWidth(font, std::string(1, char(c)), 1000), expected[c]) << font << " " << c;
        }
    }
    for (int row = 0; row < kStandardFontCount; ++row) {
        EXPECT_EQ(StandardTextWidth(StandardFontName(row), std::string("\x01\t\n\x1f", 4), 12), 0)
            << StandardFontName(row);
        // The space does have a width, so the 0 above is not simply what every string gives.
        EXPECT_GT(StandardTextWidth(StandardFontName(row), " ", 12), 0) << StandardFontName(row);
    }
}

// Three pages: two share one Resources object whose Font dictionary is an
// object of its own; the third has direct resources with a graphics state
// whose Font array stands before the Font dictionary.
std::string SharedResourcesPdf()
{
    // The bodies become objects 1, 2, 3 and so on in this order: pages 3 to 5, the shared
    // Resources 6, the one font 7, the shared Font dictionary 8 and the content stream 9.
    // Inserting a body means renumbering the references.
    return fixtures::classicPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 300] >>",
        "<< /Type /Page /Parent 2 0 R /Resources 6 0 R /Contents 9 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Resources 6 0 R /Contents 9 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents 9 0 R /Resources << /ExtGState << /G1 << /Type /ExtGState "
        "/Font [7 0 R 12] >> >> /Font << /F1 7 0 R >> >> >>",
        "<< /Font 8 0 R >>",
        "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding >>",
        "<< /F1 7 0 R >>",
        fixtures::streamObject("", "BT /F1 12 Tf 20 20 Td (page) Tj ET"),
    }, "");
}

struct FontRow {
    std::string name, type, encoding;
};

// Reads the name, type and encoding columns of pdffonts' table, splitting at white space. "Type 1"
// is two words and ends up as "1", while "TrueType" is one word and stays as it is.
std::vector<FontRow> pdffonts(const std::string& path)
{
    const ChildRun r = RunProgram({"/usr/bin/pdffonts", path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<FontRow> rows;
    std::istringstream lines(r.output);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        // The first two lines are the column titles and the dashes under them.
        if (n++ < 2 || line.empty())
            continue;
        std::istringstream fields(line);
        FontRow row;
        fields >> row.name >> row.type;
        if (row.type == "Type")
            fields >> row.type;   // "Type 1"
        fields >> row.encoding;
        rows.push_back(row);
    }
    return rows;
}

// Adds the standard fonts to the resources of each page, saves the result to out and returns how
// many objects that created. Each call opens the file anew with a new workspace, so fonts from an
// earlier run can only be recognised from the document itself.
int AddStandardFontsToEveryPage(const std::string& in, const std::string& out)
{
    PdfDocument doc;
    EXPECT_EQ(doc.Open(in), 0);
    CommandWorkspace ws(doc.objects);
    const int before = doc.objects.Size();
    // Resources is passed as the page holds it: a reference on the first two pages, a direct
    // dictionary on the third. The second page reaches the dictionary the first one has just
    // filled, and the call must still return 1.
    for (const auto& page : doc.pages.pages)
        EXPECT_EQ(ws.AddStandardFonts(doc.objects.GetObject(page->objectNumber)->Find("Resources")), 1);
    const int added = doc.objects.Size() - before;
    // A separate pass after all additions, so that the shared dictionary is checked once both of
    // its pages have been through it.
    for (const auto& page : doc.pages.pages) {
        PdfObject* resources = doc.objects.Resolve(doc.objects.GetObject(page->objectNumber)->Find("Resources"));
        // Looks up the dictionary's own Font entry. Find also descends into nested dictionaries,
        // and on the third page it could meet the graphics state's Font array first.
        PdfObject* fonts = doc.objects.Resolve(FindEntry(resources, "Font"));
        for (int row = 0; row < kStandardFontCount; ++row)
            EXPECT_EQ(countKey(fonts, StandardFontResourceName(row)), 1) << StandardFontResourceName(row);
        // The 14 standard fonts and the F1 that was there before.
        EXPECT_EQ(fonts->ChildCount(), kStandardFontCount + 1);
    }
    EXPECT_EQ(doc.Save(out), 0);
    EXPECT_TRUE(QpdfCheck(out));
    return added;
}

TEST(StandardFonts, ListedOnceAcrossSharedResourcesAndRuns)
{
    fixtures::TempDir dir;
    fixtures::writeFile(dir / "in.pdf", SharedResourcesPdf());
    // Three pages but only 14 new objects: the third page's own dictionary refers to the same
    // fonts as the shared one. The second run starts from the first one's output and must create
    // none.
    EXPECT_EQ(AddStandardFontsToEveryPage(dir / "in.pdf", dir / "once.pdf"), kStandardFontCount);
    EXPECT_EQ(AddStandardFontsToEveryPage(dir / "once.pdf", dir / "twice.pdf"), 0);
    for (const char* file : {"once.pdf", "twice.pdf"}) {
        const std::vector<FontRow> rows = pdffonts(dir / file);
        EXPECT_EQ(rows.size(), std::size_t(kStandardFontCount + 1)) << file;
        for (int row = 0; row < kStandardFontCount; ++row) {
            const std::string name(StandardFontName(row));
            int seen = 0;
            // The Arial behind F1 matches no standard name, so it counts only in the number of
            // rows above.
            for (const FontRow& r : rows)
                if (r.name == name) {
                    ++seen;
                    EXPECT_EQ(r.type, "1") << name;
                    // The symbol fonts keep their built-in encodings.
                    EXPECT_EQ(r.encoding, name == "Symbol" || name == "ZapfDingbats" ? name : "WinAnsi")
                        << name;
                }
            EXPECT_EQ(seen, 1) << file << " " << name;
        }
    }
    // The graphics state's font array was left alone.
    PdfDocument doc;
    ASSERT_EQ(doc.Open(dir / "twice.pdf"), 0);
    PdfObject* page = doc.objects.GetObject(doc.pages.pages[2]->objectNumber);
    // Find reaches ExtGState through the page's direct Resources, and then the Font array inside
    // G1. Its two children are the font reference and the size 12; a font added there by mistake
    // would raise the count.
    EXPECT_EQ(page->Find("ExtGState")->Find("Font")->ChildCount(), 2);
}

} // namespace
