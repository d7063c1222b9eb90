// The TrueType and OpenType font reader: the font's names, kind, encoding
// scheme, descriptor metrics scaled to a 1000-unit em and the widths of the
// 256 codes, from a font file or from the installed font of a face name.
// Every read is checked against the end of the font data and of its table;
// a table's fields beyond its length read as 0.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pdf/zent_internal.h"
#include "platform/fonts/installed_fonts.h"

namespace {

struct Table {
    std::uint32_t offset = 0, length = 0;
};

struct Format4 {
    int encodingId = 0;
    int segCount = 0;
    std::vector<std::uint16_t> endCode, startCode, idDelta, idRangeOffset, glyphs;
};

// Big-endian reads over the font data; any read outside it marks the load
// as failed.
class TrueTypeReader {
public:
    explicit TrueTypeReader(const std::vector<unsigned char>& data) : d_(data) {}
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }
    std::uint32_t u8(std::size_t at) {
        if (at >= d_.size()) {
            ok_ = false;
            return 0;
        }
        return d_[at];
    }
    std::uint32_t u16(std::size_t at) { return (u8(at) << 8) | u8(at + 1); }
    std::int32_t s16(std::size_t at) { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at) { return (u16(at) << 16) | u16(at + 2); }
    // Field at `field` of a table, 0 when the table is shorter.
    std::uint32_t tu16(const Table& t, std::size_t field) { return field + 2 <= t.length ? u16(t.offset + field) : 0; }
    std::int32_t ts16(const Table& t, std::size_t field) { return static_cast<std::int16_t>(tu16(t, field)); }
    std::uint32_t tu32(const Table& t, std::size_t field) { return field + 4 <= t.length ? u32(t.offset + field) : 0; }
    std::string bytes(std::size_t at, std::size_t n) {
        if (at > d_.size() || n > d_.size() - at) {
            ok_ = false;
            return std::string();
        }
        return std::string(reinterpret_cast<const char*>(d_.data() + at), n);
    }
    std::size_t size() const { return d_.size(); }

private:
    const std::vector<unsigned char>& d_;
    bool ok_ = true;
};

int scaled(double v, int unitsPerEm) {
    const double x = v * 1000.0 / unitsPerEm;
    return static_cast<int>(x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5));
}

std::optional<Format4> readFormat4(TrueTypeReader& r, std::size_t at, int encodingId) {
    if (r.u16(at) != 4) return std::nullopt;
    const std::int64_t length = r.u16(at + 2);
    Format4 f;
    f.encodingId = encodingId;
    f.segCount = static_cast<int>(r.u16(at + 6) / 2);
    if (f.segCount == 0) return std::nullopt;
    const std::int64_t glyphCount = (length - 16 - 8 * static_cast<std::int64_t>(f.segCount)) / 2;
    if (glyphCount < 0 || glyphCount >= length) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(f.segCount);
    std::size_t p = at + 14;
    auto readArray = [&](std::vector<std::uint16_t>& a, std::size_t count) {
        if (p + 2 * count > r.size()) {
            r.fail();
            return;
        }
        a.resize(count);
        for (std::size_t i = 0; i < count; ++i, p += 2) a[i] = static_cast<std::uint16_t>(r.u16(p));
    };
    readArray(f.endCode, n);
    p += 2;  // reservedPad
    readArray(f.startCode, n);
    readArray(f.idDelta, n);
    readArray(f.idRangeOffset, n);
    // The glyph index array as far as the data holds it.
    const std::size_t available = p < r.size() ? (r.size() - p) / 2 : 0;
    readArray(f.glyphs, std::min<std::size_t>(static_cast<std::size_t>(glyphCount), available));
    if (!r.ok() || f.endCode.back() != 0xFFFF) return std::nullopt;
    return f;
}

// The glyph of a character; 0 for one without a glyph or whose entry lies
// outside the glyph index array.
unsigned glyphIndex(const Format4& f, unsigned ch) {
    for (int i = 0; i < f.segCount; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (ch > f.endCode[k]) continue;
        if (ch < f.startCode[k]) return 0;
        if (f.idRangeOffset[k] == 0) return (ch + f.idDelta[k]) & 0xFFFF;
        const std::int64_t at = f.idRangeOffset[k] / 2 + static_cast<std::int64_t>(ch - f.startCode[k]) -
                                (f.segCount - i);
        if (at < 0 || at >= static_cast<std::int64_t>(f.glyphs.size())) return 0;
        const unsigned e = f.glyphs[static_cast<std::size_t>(at)];
        return e == 0 ? 0 : (e + f.idDelta[k]) & 0xFFFF;
    }
    return 0;
}

}  // namespace

int zentReadTrueTypeData(ZentContext* ctx, ZentFont& font, const char* name, int encodingIndex, bool fromFile) {
    (void)encodingIndex;
    if (!zentValid(ctx)) return 0;
    TrueTypeReader r(font.fontData);
    const std::size_t numTables = r.u16(4);
    if (!r.ok() || 12 + 16 * numTables > r.size()) return 0;
    auto find = [&](const char* tag) -> std::optional<Table> {
        for (std::size_t i = 0; i < numTables; ++i) {
            const std::size_t e = 12 + 16 * i;
            if (r.bytes(e, 4) != std::string(tag, 4)) continue;
            Table t{r.u32(e + 8), r.u32(e + 12)};
            if (t.offset > r.size() || t.length > r.size() - t.offset) return std::nullopt;
            return t;
        }
        return std::nullopt;
    };
    const auto cmap = find("cmap"), head = find("head"), hhea = find("hhea"), maxp = find("maxp"),
               hmtx = find("hmtx"), nameTable = find("name"), post = find("post"), os2 = find("OS/2"),
               cff = find("CFF ");
    if (!cmap || !head || !hhea || !maxp || !hmtx || !nameTable || !post || !os2) return 0;

    const int unitsPerEm = static_cast<int>(r.tu16(*head, 18));
    if (unitsPerEm == 0 || head->length < 44) return 0;
    const std::size_t metricsCount = r.tu16(*hhea, 34);
    const std::size_t numGlyphs = r.tu16(*maxp, 4);
    if (metricsCount == 0 || numGlyphs < metricsCount || maxp->length < 6 || hhea->length < 36) return 0;
    if (4 * metricsCount > hmtx->length) return 0;
    std::vector<unsigned> advances(metricsCount);
    for (std::size_t i = 0; i < metricsCount; ++i) advances[i] = r.u16(hmtx->offset + 4 * i);

    // cmap: the first (3, 1) subtable, else the first (3, 0) one.
    std::optional<Format4> windows;
    {
        const std::size_t records = r.tu16(*cmap, 2);
        for (int wanted : {1, 0}) {
            for (std::size_t i = 0; i < records && !windows; ++i) {
                const std::size_t rec = 4 + 8 * i;
                if (rec + 8 > cmap->length) break;
                if (r.tu16(*cmap, rec) != 3 || static_cast<int>(r.tu16(*cmap, rec + 2)) != wanted) continue;
                const std::uint32_t offset = r.tu32(*cmap, rec + 4);
                if (offset >= cmap->length) continue;
                windows = readFormat4(r, cmap->offset + offset, wanted);
                if (!windows) return 0;
            }
            if (windows) break;
        }
    }
    if (!windows || !r.ok()) return 0;

    // name: IDs 0 to 6, Windows US English or Macintosh first, any other
    // Windows language when neither is there.
    std::string names[7];
    int rank[7] = {0, 0, 0, 0, 0, 0, 0};
    if (r.tu16(*nameTable, 0) != 0) return 0;
    {
        const std::size_t count = r.tu16(*nameTable, 2);
        const std::size_t storage = nameTable->offset + r.tu16(*nameTable, 4);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t rec = 6 + 12 * i;
            if (rec + 12 > nameTable->length) break;
            const unsigned platformId = r.tu16(*nameTable, rec), language = r.tu16(*nameTable, rec + 4);
            const unsigned id = r.tu16(*nameTable, rec + 6);
            const std::size_t length = r.tu16(*nameTable, rec + 8), offset = r.tu16(*nameTable, rec + 10);
            if (id > 6) continue;
            int score = 0;
            if (platformId == 3 && language == 0x409) score = 2;
            else if (platformId == 1) score = 2;
            else if (platformId == 3) score = 1;
            if (score <= rank[id]) continue;
            if (platformId == 3 && length % 2) return 0;
            std::string s = r.bytes(storage + offset, length);
            if (!r.ok()) return 0;
            if (platformId == 3) {
                std::string low;
                for (std::size_t k = 1; k < s.size(); k += 2) low.push_back(s[k]);
                s = low;
            }
            const std::size_t nul = s.find('\0');
            if (nul != std::string::npos) s.resize(nul);
            names[id] = s;
            rank[id] = score;
        }
    }
    if (rank[4] == 0) return 0;

    int kind = ZENT_FONT_TRUETYPE;
    if (cff) {
        kind = ZENT_FONT_OPENTYPE_CFF;
    } else if (!find("glyf") || !find("loca")) {
        return 0;
    }

    const std::string requested = name ? name : "";
    std::vector<unsigned char> data = std::move(font.fontData);
    zentClearFont(ctx, font);
    font.fontData = std::move(data);
    TrueTypeReader m(font.fontData);
    font.kind = kind;
    if (cff) {
        font.cffOffset = cff->offset;
        font.cffLength = cff->length;
    }
    const bool symbolic = windows->encodingId == 0;
    font.encodingIndex = symbolic ? ZENT_ENCODING_BUILTIN : 0;
    if (symbolic) font.flags |= 4;
    font.name = fromFile ? names[4] : requested;
    font.familyName = rank[6] ? names[6] : names[4];
    font.italicAngle = static_cast<float>(static_cast<std::int32_t>(m.tu32(*post, 4)) / 65536.0);
    font.fixedPitch = m.tu32(*post, 12) != 0 ? 1 : 0;
    const float t = static_cast<float>(m.tu16(*os2, 4)) * 0.015384615f;
    font.stemV = static_cast<int>(50.0f + t * t);
    for (int i = 0; i < 4; ++i) font.fontBBox[i] = static_cast<float>(scaled(m.ts16(*head, 36 + 2 * static_cast<std::size_t>(i)), unitsPerEm));
    font.underlinePosition = scaled(m.ts16(*post, 8), unitsPerEm);
    font.underlineThickness = scaled(m.ts16(*post, 10), unitsPerEm);
    const unsigned os2Version = m.tu16(*os2, 0);
    const int capHeight = os2Version >= 2 ? m.ts16(*os2, 88) : 0;
    font.capHeight = capHeight == 0 ? 666 : scaled(capHeight, unitsPerEm);
    font.xHeight = os2Version >= 2 ? scaled(m.ts16(*os2, 86), unitsPerEm) : 0;
    font.ascender = scaled(m.ts16(*os2, 68), unitsPerEm);
    font.descender = scaled(m.ts16(*os2, 70), unitsPerEm);
    font.encodingScheme = windows->encodingId == 1 ? "AdobeStandardEncoding" : "FontSpecific";
    const unsigned firstChar = m.tu16(*os2, 64) & 0xFF00;
    const ZentEncoding* winansi = zentEncodingAt(ctx, 0);
    for (int c = 0; c < 256; ++c) {
        const unsigned ch = symbolic ? c + firstChar : (winansi ? winansi->unicode[c] : static_cast<unsigned>(c));
        const unsigned g = glyphIndex(*windows, ch);
        const unsigned advance = g < advances.size() ? advances[g] : advances.back();
        font.widths[c] = static_cast<int>(advance * 1000 / static_cast<unsigned>(unitsPerEm));
    }
    return m.ok() ? 1 : 0;
}

int zentLoadTrueTypeFont(ZentContext* ctx, ZentFont& font, const char* name, int encodingIndex, const char* path,
                         int embed) {
    (void)embed;
    if (!zentValid(ctx)) return 0;
    font.fontData.clear();
    if (path) {
        std::FILE* f = std::fopen(path, "rb");
        if (!f) return 0;
        std::vector<unsigned char> data;
        unsigned char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
        const bool readError = std::ferror(f) != 0;
        std::fclose(f);
        if (readError || data.empty()) return 0;
        auto face = platform::standaloneFace(data, 0);
        if (!face) return 0;
        font.fontData = std::move(*face);
    } else if (zentLoadInstalledFont(ctx, name, font) != 1) {
        return 0;
    }
    if (zentReadTrueTypeData(ctx, font, name, encodingIndex, path != nullptr) != 1) {
        font.fontData = {};
        return 0;
    }
    zentSetFontFlags(ctx, font);
    return 1;
}

int zentLoadInstalledFont(ZentContext* ctx, const char* name, ZentFont& font) {
    (void)ctx;
    font.fontData.clear();
    if (!name || std::strlen(name) >= 32) return 0;
    const std::string full = name;
    const bool bold = full.find(",Bold") != std::string::npos;
    const bool italic = full.find(",Italic") != std::string::npos;
    const std::string face = full.substr(0, full.find(','));
    // A face whose data is not TrueType or OpenType (a Type 1 font the
    // configuration binds to the name) counts as not found.
    auto usable = [](const std::optional<std::vector<unsigned char>>& d) {
        if (!d || d->size() < 10) return false;
        const unsigned char* b = d->data();
        return (b[0] == 0 && b[1] == 1 && b[2] == 0 && b[3] == 0) || std::memcmp(b, "OTTO", 4) == 0;
    };
    auto data = platform::installedFontData(face, bold, italic);
    if (!usable(data)) data = platform::installedFontData("Times New Roman", bold, italic);
    if (!usable(data)) return 0;
    font.fontData = std::move(*data);
    return 1;
}
