/*
 * Turns the bytes of a TrueType or OpenType font into PDF font metrics in thousandths of the em,
 * and writes PDF font objects from them. An installed face's bytes go through the table directory
 * into an SfntReader, whose cmap and advance arrays then give 256 character widths. The results
 * gather in a TrueTypeFontInfo, and the descriptor flags are worked out last because they depend
 * on its other fields. AddTrueTypeFont runs the whole path and picks a composite font for GB2312
 * faces, a simple one otherwise. Metric functions return 0 on failure, object writers -1.
 */
#include "toolkit/core/truetype_font.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/fonts/installed_fonts.h"
#include "toolkit/core/glyph_list_data.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/text_convert.h"

namespace {

// A table's bytes; every read is checked against them.
struct Bytes {
    // A null pointer means that the table is absent; the directory reader tests it before it
    // parses a table.
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    // The order matters: size - at would wrap if at were past the end, and at + n could overflow.
    // With size 10, at 8 and n 4, the test 4 <= 2 fails.
    bool has(std::size_t at, std::size_t n) const { return at <= size && n <= size - at; }
    std::uint16_t u16(std::size_t at) const
    {
        // Big-endian, as sfnt data is. A read past the end gives 0, which a caller can't tell from
        // a stored 0, so required fields need a has() test first.
        return has(at, 2) ? std::uint16_t((data[at] << 8) | data[at + 1]) : 0;
    }
    std::int16_t s16(std::size_t at) const { return std::int16_t(u16(at)); }
    std::uint32_t u32(std::size_t at) const
    {
        return has(at, 4) ? (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) |
                                (std::uint32_t(data[at + 2]) << 8) | data[at + 3]
                          : 0;
    }
    // A range that doesn't fit gives an empty view with a null pointer, not a shortened one.
    Bytes sub(std::size_t at, std::size_t n) const { return has(at, n) ? Bytes{data + at, n} : Bytes{}; }
};

// The cmap's first Windows subtable, when it is of format 4 and fits; false
// for a damaged table.
bool readCmap(SfntReader& reader, Bytes cmap)
{
    if (!cmap.has(0, 4))
        return false;
    const std::size_t records = cmap.u16(2);
    // More than 32 records count as damage, as does a record list that runs past the table.
    if (records > 32 || !cmap.has(4, 8 * records))
        return false;
    for (std::size_t i = 0; i < records; ++i) {
        const std::size_t rec = 4 + 8 * i;
        // Platform 3 is Windows; records for other platforms are passed over.
        if (cmap.u16(rec) != 3)
            continue;
        const int encodingId = cmap.u16(rec + 2);
        const std::size_t offset = cmap.u32(rec + 4);
        // The first Windows record decides, and later ones aren't tried. The result is true with
        // hasCmap still unset, so the directory reads successfully but FontMetricsFromData turns
        // the font down.
        if (offset == 0 || !cmap.has(offset, 14) || cmap.u16(offset) != 4)
            return true;   // no usable cmap
        const std::size_t length = cmap.u16(offset + 2);
        // The field holds twice the number of segments.
        const std::size_t segCount = cmap.u16(offset + 6) / 2;
        // The fixed part is 14 header bytes and a 2-byte pad after the end codes; four 2-byte
        // arrays take 8 bytes a segment. With 2 segments the arrays start at 14, 20, 24 and 28,
        // and the glyph IDs at 32.
        const std::size_t arrays = 16 + 8 * segCount;
        // Testing length against arrays also keeps the subtraction that sizes glyphIds from
        // wrapping.
        if (segCount == 0 || length < arrays || !cmap.has(offset, length))
            return false;
        const Bytes sub = cmap.sub(offset, length);
        auto readArray = [&](std::size_t at, std::size_t n, std::vector<std::uint16_t>& out) {
            out.resize(n);
            for (std::size_t k = 0; k < n; ++k)
                out[k] = sub.u16(at + 2 * k);
        };
        readArray(14, segCount, reader.endCodes);
        readArray(16 + 2 * segCount, segCount, reader.startCodes);
        readArray(16 + 4 * segCount, segCount, reader.idDeltas);
        readArray(16 + 6 * segCount, segCount, reader.idRangeOffsets);
        readArray(arrays, (length - arrays) / 2, reader.glyphIds);
        reader.segCount = int(segCount);
        reader.cmapEncodingId = encodingId;
        reader.hasCmap = true;
        return true;
    }
    // Having no Windows record isn't damage; hasCmap just stays unset.
    return true;
}

// Halves go away from zero.
int scaled(double value, int unitsPerEm)
{
    // unitsPerEm must not be 0; FontMetricsFromData checks it first. A value of -1 at 2000 units
    // per em is -0.5, and ceil(-1.0) makes it -1.
    const double v = value * 1000.0 / unitsPerEm;
    return int(v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5));
}

void clearInfo(TrueTypeFontInfo& info)
{
    // Clearing everything first keeps values of an earlier font out of a reused info when reading
    // fails.
    info = TrueTypeFontInfo{};
    info.encodingIndex = -1;
}

std::string baseFontSuffix(std::string_view style, std::string_view weight)
{
    // Weight comes before style: "Bold" and "Italic" give ",BoldItalic". A joined text of one
    // character or none gives no suffix.
    const std::string suffix = weight.empty() ? std::string(style) : std::string(weight) + std::string(style);
    return suffix.size() > 1 ? "," + suffix : std::string();
}

void addIntegerArray(PdfObject* parent, std::string_view key, const int* values, std::size_t n)
{
    PdfObject* array = parent->AddChild(key, "", KindArray);
    for (std::size_t i = 0; i < n; ++i)
        array->AddChild("", FormatInteger(values[i]), KindInteger);
}

void addBoundingBox(PdfObject* descriptor, const TrueTypeFontInfo& info)
{
    // FontMetricsFromData stores box values already rounded to whole numbers, so these casts drop
    // no fraction.
    const int box[4] = {int(info.bbox[0]), int(info.bbox[1]), int(info.bbox[2]), int(info.bbox[3])};
    addIntegerArray(descriptor, "FontBBox", box, 4);
}

} // namespace

// Works in two passes: the tables are located first and parsed afterwards, because hmtx needs the
// count from hhea whatever their order in the directory. A missing table isn't an error and leaves
// its fields untouched. On a return of 0 the reader may be partly filled.
int ReadSfntDirectory(SfntReader& reader, const std::vector<std::uint8_t>& data)
{
    const Bytes file{data.data(), data.size()};
    if (!file.has(0, 12))
        return 0;
    const std::size_t tables = file.u16(4);
    // Covers all the 16-byte records at once, so the tag comparisons below stay within the data.
    if (!file.has(12, 16 * tables))
        return 0;
    Bytes cmap, head, hhea, hmtx, post, os2;
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t rec = 12 + 16 * i;
        const char* tag = reinterpret_cast<const char*>(file.data + rec);
        Bytes* slot = std::memcmp(tag, "cmap", 4) == 0   ? &cmap
                      : std::memcmp(tag, "head", 4) == 0 ? &head
                      : std::memcmp(tag, "hhea", 4) == 0 ? &hhea
                      : std::memcmp(tag, "hmtx", 4) == 0 ? &hmtx
                      : std::memcmp(tag, "post", 4) == 0 ? &post
                      : std::memcmp(tag, "OS/2", 4) == 0 ? &os2
                                                         : nullptr;
        // Tables that aren't used are skipped before the range check, so a bad offset in one of
        // them doesn't reject the font. When a tag occurs twice, the later record wins.
        if (!slot)
            continue;
        const std::size_t offset = file.u32(rec + 8), length = file.u32(rec + 12);
        if (!file.has(offset, length))
            return 0;   // a table outside the data
        *slot = file.sub(offset, length);
    }
    if (cmap.data && !readCmap(reader, cmap))
        return 0;
    if (head.data) {
        // 44 bytes reach just past yMax, the last field read here.
        if (!head.has(0, 44))
            return 0;
        reader.unitsPerEm = head.u16(18);
        reader.xMin = head.s16(36);
        reader.yMin = head.s16(38);
        reader.xMax = head.s16(40);
        reader.yMax = head.s16(42);
    }
    if (hhea.data) {
        if (!hhea.has(0, 36))
            return 0;
        reader.numberOfHMetrics = hhea.u16(34);
    }
    if (hmtx.data) {
        const std::size_t n = std::size_t(reader.numberOfHMetrics);
        // An entry is 4 bytes, the advance and then the side bearing; only the advance is kept.
        if (!hmtx.has(0, 4 * n))
            return 0;
        reader.advances.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            reader.advances[i] = hmtx.u16(4 * i);
    }
    if (post.data) {
        if (!post.has(0, 16))
            return 0;
        // The angle is signed 16.16 fixed point: FFF40000 is -786432, which divided by 65536 is
        // -12 degrees.
        reader.italicAngle = std::int32_t(post.u32(4));
        reader.isFixedPitch = post.u32(12);
    }
    // An OS/2 table that is too short is ignored, unlike the tables above, where that fails the
    // whole read.
    if (os2.data && os2.has(0, 72)) {
        reader.hasOs2 = true;
        reader.os2Version = os2.u16(0);
        reader.usWeightClass = os2.u16(4);
        reader.usFirstCharIndex = os2.u16(64);
        reader.sTypoAscender = os2.s16(68);
        reader.sTypoDescender = os2.s16(70);
        // These later fields lie beyond the 72 bytes checked; if the table ends before them, the
        // read gives 0, which for the cap height leads to the fallback value.
        if (reader.os2Version >= 1)
            reader.codePageRange1 = os2.u32(78);
        if (reader.os2Version >= 2)
            reader.sCapHeight = os2.s16(88);
    }
    return 1;
}

int GlyphIndexFromCmap(const SfntReader& reader, unsigned code)
{
    const std::size_t segCount = std::size_t(reader.segCount);
    for (std::size_t i = 0; i < segCount; ++i) {
        // Relies on segments sorted by end code: the first one that ends at or after the code is
        // the only candidate. If it starts after the code, the code lies in a gap and gets glyph
        // 0.
        if (reader.endCodes[i] < code)
            continue;
        if (reader.startCodes[i] > code)
            return 0;
        const unsigned delta = reader.idDeltas[i];
        const std::size_t r = reader.idRangeOffsets[i];
        // The delta wraps at 65536, which lets it act as a negative number: code 65 with delta
        // 65500 gives 65565, so glyph 29.
        if (r == 0)
            return int((code + delta) % 65536);
        // The entry idRangeOffset/2 + (code - start) places after the
        // segment's own idRangeOffset word, counted from the glyph ID array.
        const long long index =
            (long long)(r / 2) + (long long)(code - reader.startCodes[i]) - (long long)(segCount - i);
        // With 3 segments, segment 1, an offset of 8 and a code 2 past the start, the index is 4 +
        // 2 - 2 = 4. It is signed because an offset can point back into the offset array itself,
        // which would wrap an unsigned value.
        if (index < 0 || std::size_t(index) >= reader.glyphIds.size())
            return 0;
        const unsigned entry = reader.glyphIds[std::size_t(index)];
        // 0 means no glyph and must not get the delta, which would turn it into some other glyph.
        if (entry == 0)
            return 0;
        return int((entry + delta) % 65536);
    }
    return 0;
}

int GlyphAdvance(const SfntReader& reader, int glyph)
{
    if (reader.advances.empty() || reader.unitsPerEm == 0 || glyph < 0)
        return 0;
    // Glyphs past the last entry share its advance, which is how fixed-pitch fonts store a single
    // width. The empty test above keeps size() - 1 from wrapping.
    const std::size_t i = std::min(std::size_t(glyph), reader.advances.size() - 1);
    // Cuts off the fraction, where scaled() rounds: 1139 of 2048 units is 556.15 and gives 556.
    return int(std::int64_t(reader.advances[i]) * 1000 / reader.unitsPerEm);
}

// Takes the bytes by value and, on success, moves them into info.fontData. Nothing but the cleared
// state is written to info until the checks have passed.
int FontMetricsFromData(std::string_view face, std::vector<std::uint8_t> data, TrueTypeFontInfo& info)
{
    clearInfo(info);
    if (face.size() >= 32)
        return 0;
    // A collection's face is read as the standalone font that its own
    // table directory describes.
    std::optional<std::vector<std::uint8_t>> standalone = platform::standaloneFace(data, 0);
    if (!standalone)
        return 0;
    data = std::move(*standalone);
    static const std::uint8_t kTrueType[4] = {0, 1, 0, 0};
    // Accepts TrueType outlines (version 1.0) and "OTTO", the tag of CFF outlines. The size test
    // comes first so that the comparisons have bytes to read.
    if (data.size() < 10 ||
        (std::memcmp(data.data(), kTrueType, 4) != 0 && std::memcmp(data.data(), "OTTO", 4) != 0))
        return 0;
    SfntReader reader;
    reader.faceName = std::string(face);
    // A cmap is required because the widths below are looked up through it.
    if (!ReadSfntDirectory(reader, data) || !reader.hasCmap)
        return 0;
    // Without the em size or horizontal metrics nothing can be scaled.
    if (reader.unitsPerEm == 0 || reader.advances.empty())
        return 0;

    // Simplified Chinese faces (code page 936 in their OS/2 ranges) are
    // read in the GB2312 character set; symbol faces in the symbol set.
    info.charset = (reader.codePageRange1 & (1u << 18)) ? kCharsetGb2312
                   : reader.cmapEncodingId == 0        ? kCharsetSymbol
                                                       : kCharsetAnsi;
    // Independent of the character set chosen above: a face with the code page 936 bit and a
    // symbol cmap is GB2312 there but still maps its codes as a symbol font.
    const bool symbolic = reader.cmapEncodingId == 0;
    if (symbolic) {
        info.flags |= 4;
        info.encodingIndex = -1;
    } else {
        info.encodingIndex = 0;
    }
    info.faceName = std::string(face);
    info.fontKind = 2;
    // The factor is about 1/65. Weight 400 gives 6.15 squared plus 50, so 87; weight 700 gives
    // 165.
    const double weight = reader.usWeightClass * 0.015384615;
    info.stemV = int(50 + weight * weight);
    info.italicAngle = float(reader.italicAngle / 65536.0);
    info.fixedPitch = int(reader.isFixedPitch != 0);
    const int em = reader.unitsPerEm;
    info.bbox = {float(scaled(reader.xMin, em)), float(scaled(reader.yMin, em)), float(scaled(reader.xMax, em)),
                 float(scaled(reader.yMax, em))};
    // A cap height of 0 counts as unknown and becomes 666.
    info.capHeight = reader.sCapHeight != 0 ? scaled(reader.sCapHeight, em) : 666;
    info.ascent = scaled(reader.sTypoAscender, em);
    info.descent = scaled(reader.sTypoDescender, em);
    info.encodingName = reader.cmapEncodingId == 1 ? "AdobeStandardEncoding" : "FontSpecific";
    const auto& unicode = WinAnsiUnicodeValues();
    for (unsigned c = 0; c < 256; ++c) {
        // Symbol fonts keep their characters in a 256-code block named by the high byte of the
        // first character: F020 gives block F000, so code 41 hexadecimal is looked up as F041.
        const unsigned u = symbolic ? (unsigned(reader.usFirstCharIndex) & 0xFF00u) + c : unicode[c];
        // A code without a glyph resolves to glyph 0 and so gets that glyph's advance, not
        // necessarily 0.
        info.widths[c] = GlyphAdvance(reader, GlyphIndexFromCmap(reader, u));
    }
    info.fontData = std::move(data);
    // Must follow the settings of encodingName, italicAngle, fixedPitch, stemV and faceName, all
    // of which it reads.
    ComputeFontFlags(info);
    return 1;
}

int FontMetrics(std::string_view face, TrueTypeFontInfo& info)
{
    clearInfo(info);
    // An empty name is refused here, while FontMetricsFromData checks just the upper limit of 31
    // bytes.
    if (face.empty() || face.size() >= 32)
        return 0;
    std::optional<std::vector<unsigned char>> data = platform::installedFontData(std::string(face), false, false);
    if (!data)
        return 0;
    return FontMetricsFromData(face, std::move(*data), info);
}

// Adds bits to info.flags and clears none, so an info used for another font must be reset first.
// The values are the PDF descriptor flags: 1 fixed pitch, 4 symbolic, 32 nonsymbolic, 64 italic,
// 20000 hexadecimal small capitals, 40000 hexadecimal forced bold.
void ComputeFontFlags(TrueTypeFontInfo& info)
{
    if (info.fixedPitch)
        info.flags |= 1;
    info.flags |= info.encodingName == "AdobeStandardEncoding" ? 32 : 4;
    // PDF angles are negative for type that leans to the right.
    if (info.italicAngle < 0)
        info.flags |= 64;
    const std::string& name = info.faceName;
    if (name.find("Caps") != std::string::npos || (name.size() >= 2 && name.compare(name.size() - 2, 2, "SC") == 0))
        info.flags |= 0x20000;
    // By the stemV formula weight 600 comes to 135 and isn't bold by itself, while 700 comes to
    // 165 and is.
    if (name.find("Bold") != std::string::npos || info.stemV > 135)
        info.flags |= 0x40000;
}

unsigned GlyphNameToCode(const char* name)
{
    if (!name)
        return 0;
    // Binary search, so kGlyphList must stay in strcmp order; an entry out of place could be
    // missed. A result of 0 means that the name is null or unknown.
    int lo = 0, hi = kGlyphListSize - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = std::strcmp(kGlyphList[mid].name, name);
        if (c == 0)
            return kGlyphList[mid].unicode;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0;
}

const char* WinAnsiGlyphName(int code)
{
    return code >= 0 && code < 256 ? kWinAnsiGlyphNames[code] : nullptr;
}

const std::array<std::uint16_t, 256>& WinAnsiUnicodeValues()
{
    // Built on the first call and shared afterwards. A code whose glyph name isn't in the list
    // holds 0.
    static const std::array<std::uint16_t, 256> values = [] {
        std::array<std::uint16_t, 256> v{};
        for (int c = 0; c < 256; ++c)
            v[std::size_t(c)] = std::uint16_t(GlyphNameToCode(kWinAnsiGlyphNames[c]));
        return v;
    }();
    return values;
}

int PdfObjectTable::AddTrueTypeFont(std::string_view face, std::string_view style, std::string_view weight)
{
    TrueTypeFontInfo info;
    // Metrics are read before any object is created, so a font that can't be read adds nothing to
    // the table.
    if (!FontMetrics(face, info))
        return -1;
    const std::string suffix = baseFontSuffix(style, weight);
    return info.charset == kCharsetGb2312 ? WriteType0Font(info, suffix) : WriteTrueTypeFont(info, suffix);
}

// Builds a chain of three objects: the Type0 font refers to its descendant, and that to the
// descriptor. The caller gets the number of the Type0 font.
int PdfObjectTable::WriteType0Font(const TrueTypeFontInfo& info, std::string_view suffix)
{
    // The suffix is joined after escaping and must already be valid name text; WriteTrueTypeFont
    // escapes name and suffix together.
    const std::string baseFont = EscapeName(info.faceName) + std::string(suffix);
    const int fontNumber = NewObject();
    const int descendantNumber = NewObject();
    const int descriptorNumber = NewObject();
    // Pointers are fetched after all three numbers are taken, so none is held across a NewObject
    // call.
    PdfObject* font = GetObject(fontNumber);
    PdfObject* descendant = GetObject(descendantNumber);
    PdfObject* descriptor = GetObject(descriptorNumber);
    if (!font || !descendant || !descriptor)
        return -1;
    font->AddChild("Name", "F0", KindName);
    // This predefined CMap turns GBK codes into character identifiers of the Adobe-GB1 collection,
    // so the Registry and Ordering below must name that same collection.
    font->AddChild("Encoding", "GBK-EUC-H", KindName);
    font->AddChild("BaseFont", baseFont, KindName);
    font->AddChild("Type", "Font", KindName);
    font->AddChild("Subtype", "Type0", KindName);
    PdfObject* kids = font->AddChild("DescendantFonts", "", KindArray);
    kids->AddChild("", FormatInteger(descendantNumber) + " 0 R", KindReference, descendantNumber, 0);

    descendant->AddChild("Type", "Font", KindName);
    descendant->AddChild("Subtype", "CIDFontType2", KindName);
    descendant->AddChild("BaseFont", baseFont, KindName);
    descendant->AddInteger("WinCharSet", info.charset);
    PdfObject* system = descendant->AddChild("CIDSystemInfo", "", KindDictionary);
    system->AddChild("Registry", "Adobe", KindString);
    system->AddChild("Ordering", "GB1", KindString);
    system->AddInteger("Supplement", 2);
    descendant->AddChild("FontDescriptor", FormatInteger(descriptorNumber) + " 0 R", KindReference,
                         descriptorNumber, 0);

    descriptor->AddChild("FontName", baseFont, KindName);
    descriptor->AddInteger("StemV", info.stemV);
    descriptor->AddInteger("StdVW", info.stemV);
    descriptor->AddInteger("Ascent", info.ascent);
    descriptor->AddInteger("Descent", info.descent);
    descriptor->AddInteger("Flags", info.flags);
    descriptor->AddChild("ItalicAngle", FormatFixed(info.italicAngle), KindReal);
    descriptor->AddChild("Type", "FontDescriptor", KindName);
    descriptor->AddInteger("CapHeight", info.capHeight);
    // Leading and the two widths after it are fixed values, not measured from the font.
    descriptor->AddInteger("Leading", 141);
    descriptor->AddInteger("MaxWidth", 1000);
    descriptor->AddInteger("AvgWidth", 500);
    addBoundingBox(descriptor, info);
    PdfObject* style = descriptor->AddChild("Style", "", KindDictionary);
    style->AddChild("Panose", "000000000000000000000000", KindHexString);
    return fontNumber;
}

int PdfObjectTable::WriteTrueTypeFont(const TrueTypeFontInfo& info, std::string_view suffix)
{
    const std::string baseFont = EscapeName(info.faceName + std::string(suffix));
    // Trims zero widths from both ends. If all are 0, first stops at 255 and last stays there,
    // leaving one entry, so the Widths array is never empty.
    int first = 0;
    while (first < 255 && info.widths[std::size_t(first)] == 0)
        ++first;
    int last = 255;
    while (last > first && info.widths[std::size_t(last)] == 0)
        --last;
    const int fontNumber = NewObject();
    const int descriptorNumber = NewObject();
    PdfObject* font = GetObject(fontNumber);
    PdfObject* descriptor = GetObject(descriptorNumber);
    if (descriptorNumber < 1 || !font || !descriptor)
        return -1;
    font->AddInteger("FirstChar", first);
    font->AddInteger("LastChar", last);
    font->AddChild("Name", "F0", KindName);
    font->AddChild("Encoding", "WinAnsiEncoding", KindName);
    font->AddChild("BaseFont", baseFont, KindName);
    font->AddChild("Type", "Font", KindName);
    font->AddChild("Subtype", "TrueType", KindName);
    // The count must match FirstChar and LastChar: 32 to 255 needs 224 entries.
    addIntegerArray(font, "Widths", info.widths.data() + first, std::size_t(last - first + 1));
    font->AddChild("FontDescriptor", FormatInteger(descriptorNumber) + " 0 R", KindReference, descriptorNumber, 0);

    descriptor->AddChild("FontName", baseFont, KindName);
    descriptor->AddInteger("StemV", info.stemV);
    descriptor->AddInteger("Ascent", info.ascent);
    descriptor->AddInteger("Flags", info.flags);
    descriptor->AddInteger("Descent", info.descent);
    descriptor->AddChild("ItalicAngle", FormatFixed(info.italicAngle), KindReal);
    descriptor->AddChild("Type", "FontDescriptor", KindName);
    descriptor->AddInteger("CapHeight", info.capHeight);
    addBoundingBox(descriptor, info);
    return fontNumber;
}
