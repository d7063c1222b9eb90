/*
 * Looks up names and widths of the 14 standard fonts and puts the fonts into resource
 * dictionaries. One row number ties the data together: kRowFonts, kResourceNames, the metrics
 * table and the workspace's standardFonts list share an order, so moving a font in one means
 * moving it in the others. Width queries find their row by font name in a metrics table built from
 * the shared core metrics.
 */
#include "toolkit/commands/standard_fonts.h"

#include "pdf/resources/fontdata/font_tables.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/commands/font_resources.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/text_convert.h"

namespace {

// The standard fonts in the order of the workspace's standard-font list.
constexpr std::string_view kRowFonts[kStandardFontCount] = {
    "Times-Roman",  "Helvetica",         "Courier",         "Symbol",
    "Times-Bold",   "Helvetica-Bold",    "Courier-Bold",    "ZapfDingbats",
    "Times-Italic", "Helvetica-Oblique", "Courier-Oblique", "Times-BoldItalic",
    "Helvetica-BoldOblique", "Courier-BoldOblique",
};

// The shared core font metrics in row order; the control codes, which have
// no glyph, count 0.
const std::array<StandardFontMetrics, kStandardFontCount>& standardFontMetrics()
{
    // Built on the first call and kept until the program ends, so the pointers
    // FindStandardFontMetrics returns stay valid.
    static const std::array<StandardFontMetrics, kStandardFontCount> table = [] {
        std::array<StandardFontMetrics, kStandardFontCount> t{};
        for (int row = 0; row < kStandardFontCount; ++row) {
            for (const CoreFontMetrics& f : coreFontMetrics) {
                if (f.name != kRowFonts[row])
                    continue;
                StandardFontMetrics& m = t[std::size_t(row)];
                m = {f.name, f.flags, f.italicAngle, f.capHeight, f.xHeight, f.ascender, f.descender, f.stemV,
                     {f.fontBBox[0], f.fontBBox[1], f.fontBBox[2], f.fontBBox[3]}, {}};
                for (int c = 32; c < 256; ++c)
                    m.widths[std::size_t(c)] = std::uint16_t(f.widths[c]);
            }
        }
        return t;
    }();
    return table;
}

// Row 7 is qmfDingbats, not qmf plus ZapfDingbats, so these names cannot be derived from
// kRowFonts.
constexpr std::string_view kResourceNames[kStandardFontCount] = {
    "qmfTimes-Roman",     "qmfHelvetica",        "qmfCourier",       "qmfSymbol",
    "qmfTimes-Bold",      "qmfHelvetica-Bold",   "qmfCourier-Bold",  "qmfDingbats",
    "qmfTimes-Italic",    "qmfHelvetica-Oblique", "qmfCourier-Oblique", "qmfTimes-BoldItalic",
    "qmfHelvetica-BoldOblique", "qmfCourier-BoldOblique",
};

} // namespace

std::string_view StandardFontResourceName(int row)
{
    return row >= 0 && row < kStandardFontCount ? kResourceNames[row] : std::string_view();
}

std::string_view StandardFontName(int row)
{
    return row >= 0 && row < kStandardFontCount ? standardFontMetrics()[std::size_t(row)].name : std::string_view();
}

const StandardFontMetrics* FindStandardFontMetrics(std::string_view name)
{
    for (const StandardFontMetrics& m : standardFontMetrics())
        if (m.name == name)
            return &m;
    return nullptr;
}

// Sums whole units and scales once at the end: three codes of 600 units at size 12 give 1800 * 12
// / 1000 = 21.6 points.
double StandardTextWidth(std::string_view font, std::string_view text, double size)
{
    const StandardFontMetrics* m = FindStandardFontMetrics(font);
    if (!m)
        return 0;
    long long units = 0;
    // Plain char may be signed; without the cast a byte above 127 could index before the array.
    for (char c : text)
        units += m->widths[static_cast<unsigned char>(c)];
    return double(units) * size / 1000.0;
}

int CommandWorkspace::CreateStandardFonts()
{
    standardFonts.clear();
    // Pushes each result unchecked, so that index and row stay the same; AddStandardFonts skips
    // numbers that are not positive.
    for (int row = 0; row < kStandardFontCount; ++row)
        standardFonts.push_back(NewFontDict(EscapeName(StandardFontName(row)), "", ""));
    return 1;
}

int CommandWorkspace::AddStandardFonts(PdfObject* resources)
{
    PdfObject* fonts = ResourceFontDictionary(objectTable, resources);
    if (!fonts)
        return 0;
    for (int row = 0; row < kStandardFontCount; ++row) {
        const std::string_view key = StandardFontResourceName(row);
        if (FindEntry(fonts, key))
            continue;   // an earlier run or a page sharing these resources added it
        // Waits until a key is missing, so resources that already hold all the fonts cause no new
        // objects.
        if (standardFonts.size() != std::size_t(kStandardFontCount))
            CreateStandardFonts();
        if (standardFonts[std::size_t(row)] > 0)
            AddReference(fonts, key, standardFonts[std::size_t(row)]);
    }
    return 1;
}
