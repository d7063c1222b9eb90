// AFM and PFM font metrics: Type1 fonts that the resource configuration
// file describes by a metrics file, read into a font record with widths and
// descriptor values (no font program).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/zent_internal.h"

namespace {

// The longest token or rest of a line kept.
constexpr std::size_t kAfmTokenMax = 4095;

// A word's index here is its Keyword value, so both lists must change together and keep the same
// order.
const char* const kAfmKeywords[] = {
    "Ascender", "B", "C", "CC", "CapHeight", "CharWidth", "Characters", "CharacterSet", "Comment",
    "Descender", "EncodingScheme", "EndCharMetrics", "EndComposites", "EndFontMetrics", "EndKernData",
    "EndKernPairs", "EndTrackKern", "FamilyName", "FontBBox", "FontName", "FullName", "IsFixedPitch",
    "ItalicAngle", "KP", "KPX", "L", "N", "Notice", "PCC", "StartCharMetrics", "StartComposites",
    "StartFontMetrics", "StartKernData", "StartKernPairs", "StartTrackKern", "StdHW", "StdVW", "TrackKern",
    "UnderlinePosition", "UnderlineThickness", "Version", "W", "WX", "Weight", "XHeight"};

// Numbered from kAscender = 0 to kXHeight = 44, with kNone outside the table as the answer for
// unknown words.
enum Keyword {
    kNone = -1, kAscender, kB, kC, kCC, kCapHeight, kCharWidth, kCharacters, kCharacterSet, kComment,
    kDescender, kEncodingScheme, kEndCharMetrics, kEndComposites, kEndFontMetrics, kEndKernData,
    kEndKernPairs, kEndTrackKern, kFamilyName, kFontBBox, kFontName, kFullName, kIsFixedPitch,
    kItalicAngle, kKP, kKPX, kL, kN, kNotice, kPCC, kStartCharMetrics, kStartComposites,
    kStartFontMetrics, kStartKernData, kStartKernPairs, kStartTrackKern, kStdHW, kStdVW, kTrackKern,
    kUnderlinePosition, kUnderlineThickness, kVersion, kW, kWX, kWeight, kXHeight
};

// Binary search by strcmp, which compares bytes: case matters and capitals come before small
// letters, so "CC" stands before "CapHeight". The first probe is index 22, "ItalicAngle".
int keyword(const std::string& word) {
    int lo = 0, hi = static_cast<int>(sizeof kAfmKeywords / sizeof kAfmKeywords[0]) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = std::strcmp(word.c_str(), kAfmKeywords[mid]);
        if (c == 0) return mid;
        if (c < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return kNone;
}

// A forward-only reader: the parsers share one instance by reference, and each goes on where the
// last one stopped.
class AfmReader {
public:
    explicit AfmReader(const std::string& text) : t_(text) {}

    // The next token; false at the end of the text with nothing collected.
    bool token(std::string& out) {
        // Cleared before anything else, so a caller that ignores the result, as next() does, gets
        // an empty string at the end of the text.
        out.clear();
        while (p_ < t_.size() && std::strchr(" \r\n\t,;", t_[p_]) && t_[p_] != '\0') ++p_;
        if (p_ >= t_.size()) return false;
        // A colon standing alone is a token of its own, while one that directly ends a word is
        // swallowed below: "a: b" gives "a" and "b", but "a : b" gives "a", ":" and "b".
        if (t_[p_] == ':') {
            ++p_;
            out = ":";
            return true;
        }
        while (p_ < t_.size() && !std::strchr(" \r\n\t:;", t_[p_])) {
            // An overlong token is cut to the limit but still read to its end, so its tail does
            // not come back as another token.
            if (out.size() < kAfmTokenMax) out.push_back(t_[p_]);
            ++p_;
        }
        if (p_ < t_.size() && t_[p_] == ':') ++p_;
        return true;
    }
    // Keeps the commas, colons and semicolons that token() would split at. The line end stays
    // unread; token() skips it as a separator.
    std::string restOfLine() {
        while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t')) ++p_;
        std::string out;
        while (p_ < t_.size() && t_[p_] != '\r' && t_[p_] != '\n') {
            if (out.size() < kAfmTokenMax) out.push_back(t_[p_]);
            ++p_;
        }
        return out;
    }
    std::string next() {
        std::string s;
        token(s);
        return s;
    }
    int integer() { return toInteger(next()); }
    float real() { return static_cast<float>(std::strtod(next().c_str(), nullptr)); }
    static int toInteger(const std::string& s) {
        // Reading stops at the first character that is not part of a whole number, so "12.7" gives
        // 12 and a word gives 0. Values too large for an int are held at 2147483647 or its
        // negative.
        const long long v = std::strtoll(s.c_str(), nullptr, 10);
        return static_cast<int>(std::clamp<long long>(v, -2147483647LL, 2147483647LL));
    }

private:
    // A reference, not a copy: the text must outlive the reader.
    const std::string& t_;
    std::size_t p_ = 0;
};

// How the header ended: at StartCharMetrics, at EndFontMetrics with no metrics section, or at the
// end of the text, which the caller treats as failure.
enum class End { Start, Finish, Eof };

End parseHeader(AfmReader& r, ZentFont& font) {
    std::string word, weight;
    End end = End::Eof;
    while (r.token(word)) {
        const int k = keyword(word);
        if (k == kStartCharMetrics) {
            end = End::Start;
            break;
        }
        if (k == kEndFontMetrics) {
            end = End::Finish;
            break;
        }
        switch (k) {
        case kAscender: font.ascender = r.integer(); break;
        case kCapHeight: font.capHeight = r.integer(); break;
        // Both numbers of the width are read past; the keyword's presence alone marks the font as
        // fixed pitch. A later IsFixedPitch line overrides this.
        case kCharWidth: r.next(); r.next(); font.fixedPitch = 1; break;
        case kCharacters: case kCharacterSet: case kStartFontMetrics: r.next(); break;
        // Free text has to be skipped as a whole line, since a word in it such as "Weight" would
        // otherwise be taken for a keyword.
        case kComment: case kFullName: case kNotice: case kVersion: r.restOfLine(); break;
        case kDescender: font.descender = r.integer(); break;
        case kEncodingScheme: {
            const std::string s = r.next();
            font.encodingScheme = s == "StandardEncoding" ? std::string("AdobeStandardEncoding") : s;
            break;
        }
        case kFamilyName: {
            const std::string s = r.restOfLine();
            // The size test asks for at least one character before the " MM" ending.
            if (s.size() >= 4 && s.compare(s.size() - 3, 3, " MM") == 0) font.kind = ZENT_FONT_MMTYPE1;
            break;
        }
        case kFontBBox: for (float& v : font.fontBBox) v = r.real(); break;
        case kFontName: font.name = r.next(); break;
        // Any word other than exactly "false" counts as fixed pitch.
        case kIsFixedPitch: font.fixedPitch = r.next() == "false" ? 0 : 1; break;
        case kItalicAngle: font.italicAngle = r.real(); break;
        case kStdHW: font.stemH = r.integer(); break;
        case kStdVW: font.stemV = r.integer(); break;
        case kUnderlinePosition: font.underlinePosition = r.integer(); break;
        case kUnderlineThickness: font.underlineThickness = r.integer(); break;
        case kWeight: weight = r.restOfLine(); break;
        case kXHeight: font.xHeight = r.integer(); break;
        default: break;
        }
    }
    // Done after the loop because Weight and StdVW may come in either order. Without a stem width
    // the weight name gives one: "Bold" gives 165, and a name not listed, or none, gives 109.
    if (font.stemV == 0) {
        const std::pair<const char*, int> stems[] = {
            {"Light", 71}, {"SemiBold", 135}, {"Bold", 165}, {"ExtraBold", 201}, {"Black", 241}};
        font.stemV = 109;
        for (const auto& [w, v] : stems)
            if (weight == w) font.stemV = v;
    }
    return end;
}

// 1 the section ended well, 0 it failed, 2 EndFontMetrics ended the file.
int parseCharMetrics(AfmReader& r, ZentFont& font, std::size_t count) {
    std::size_t filled = 0;
    // Null until the first C. Later keys fill the record that C opened, so in "C 65 ; WX 722 ; N
    // A" the width and name go to code 65; keys before any C are read and dropped.
    ZentCharMetric* current = nullptr;
    bool error = false;
    std::string word;
    while (r.token(word)) {
        const int k = keyword(word);
        switch (k) {
        case kComment: r.restOfLine(); break;
        case kC:
            // One record more than the announced count fails the parse instead of writing past the
            // end of metrics.
            if (filled == count) return 0;
            current = &font.metrics[filled++];
            current->code = r.integer();
            break;
        case kW: {
            // Declarators are evaluated from left to right, so the x width is read before the y
            // width.
            const int w = r.integer(), wy = r.integer();
            if (current) current->width = w, current->widthY = wy;
            break;
        }
        case kWX: {
            const int w = r.integer();
            if (current) current->width = w;
            break;
        }
        case kN: {
            std::string n = r.next();
            if (current) current->glyphName = std::move(n);
            break;
        }
        case kB: {
            float b[4];
            // Read as whole numbers, so any fraction in a box value is cut off.
            for (float& v : b) v = static_cast<float>(r.integer());
            if (current) std::copy(b, b + 4, current->bbox);
            break;
        }
        case kL: {
            // The braces matter: they fix the order of the two next() calls, which constructor
            // parentheses would not.
            ZentLigature l{r.next(), r.next()};
            if (current) current->ligatures.push_back(std::move(l));
            break;
        }
        // Fewer records than announced, or an unknown word anywhere in the section, makes it fail
        // here and not where it was met.
        case kEndCharMetrics: return (!error && filled == count) ? 1 : 0;
        // The file may end without EndCharMetrics; the records read so far are kept.
        case kEndFontMetrics: return 2;
        default: error = true; break;
        }
    }
    return 0;
}

// Reads a section past, up to one of its end keywords: 1 ended, 2 the file
// ended well inside it, 0 the text ended.
int skipSection(AfmReader& r, int end1, int end2) {
    std::string word;
    r.next();  // the section's count
    while (r.token(word)) {
        const int k = keyword(word);
        // The kerning sections may be closed by their own keyword or by EndKernData.
        if (k == end1 || k == end2) return 1;
        if (k == kEndFontMetrics) return 2;
    }
    return 0;
}

bool readWhole(const char* path, std::string& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // fread returns 0 both at the end and on an error, so ferror has to tell them apart. After a
    // failure out may hold part of the file; an empty file is a success.
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

// These readers do not check bounds: the caller must know that the bytes from at on exist, two for
// the 16-bit ones and four for le32.
unsigned le16(const std::vector<unsigned char>& d, std::size_t at) { return d[at] | (unsigned(d[at + 1]) << 8); }
// The cast brings back the sign: FF FF gives -1, not 65535.
int les16(const std::vector<unsigned char>& d, std::size_t at) { return static_cast<std::int16_t>(le16(d, at)); }
std::uint32_t le32(const std::vector<unsigned char>& d, std::size_t at) { return le16(d, at) | (std::uint32_t(le16(d, at + 2)) << 16); }

}  // namespace

int zentParseAfmText(ZentContext* ctx, const std::string& text, ZentFont& font) {
    // The font is emptied before parsing, so a failed parse leaves it changed.
    zentClearFont(ctx, font);
    font.kind = ZENT_FONT_TYPE1;
    AfmReader r(text);
    const End end = parseHeader(r, font);
    if (end == End::Eof) return 0;
    if (end == End::Start) {
        const std::string countText = r.next();
        const long long count = std::strtoll(countText.c_str(), nullptr, 10);
        // A count the text cannot hold is refused before anything is allocated.
        if (count < 0 || static_cast<unsigned long long>(count) > text.size() / 2) return 0;
        // All records are made now, and parseCharMetrics fills them by index. It keeps a pointer
        // into this vector, which therefore must not grow meanwhile.
        font.metrics.assign(static_cast<std::size_t>(count), ZentCharMetric{});
        const int cm = parseCharMetrics(r, font, static_cast<std::size_t>(count));
        if (cm == 0) return 0;
        // With 2 the closing EndFontMetrics is already consumed, so there is no tail left to read.
        if (cm == 1) {
            std::string word;
            bool finished = false;
            while (!finished && r.token(word)) {
                const int k = keyword(word);
                // -1 stands for no section skipped, apart from the 0 and 2 that skipSection may
                // return.
                int s = -1;
                if (k == kEndFontMetrics) finished = true;
                else if (k == kStartKernPairs) s = skipSection(r, kEndKernPairs, kEndKernData);
                else if (k == kStartTrackKern) s = skipSection(r, kEndTrackKern, kEndKernData);
                else if (k == kStartComposites) s = skipSection(r, kEndComposites, kNone);
                if (s == 0) return 0;
                if (s == 2) finished = true;
            }
            if (!finished) return 0;
        }
    }
    // After a successful parse the scheme always has a value; zentLoadAfmFont relies on that when
    // it dereferences it.
    if (!font.encodingScheme) font.encodingScheme = "FontSpecific";
    return 1;
}

int zentLoadAfmFont(ZentContext* ctx, ZentFont& font, const char* name, int encodingIndex, const char* path) {
    if (!zentValid(ctx) || !name || !path) return 0;
    std::string text;
    if (!readWhole(path, text)) return 0;
    // The file must hold metrics and carry exactly the name asked for. The font has been
    // overwritten by the time either test fails.
    if (zentParseAfmText(ctx, text, font) != 1 || font.metrics.empty() || font.name != name) return 0;
    // A font of its own encoding keeps it: its widths go by code.
    const bool ownEncoding = *font.encodingScheme == "FontSpecific";
    font.encodingIndex = ownEncoding ? ZENT_ENCODING_BUILTIN : encodingIndex;
    int defaultWidth = 250;
    std::unordered_map<std::string, int> byName;
    // emplace keeps the first entry, so of two records with the same glyph name the earlier one
    // gives the width.
    for (const ZentCharMetric& m : font.metrics) byName.emplace(m.glyphName, m.width);
    if (auto it = byName.find("space"); it != byName.end()) defaultWidth = it->second;
    // Every code starts with the width of "space", or 250 without such a glyph; codes that match
    // no metric keep it.
    for (int& w : font.widths) w = defaultWidth;
    if (ownEncoding) {
        // Walked backwards so that, of several records with one code, the first in the file is
        // written last and wins. Codes outside 0 to 255, such as -1, get no width.
        for (auto it = font.metrics.rbegin(); it != font.metrics.rend(); ++it)
            if (it->code >= 0 && it->code < 256) font.widths[it->code] = it->width;
    } else {
        // A negative index falls back to encoding 0. If no encoding is found, the loop does not
        // run and all codes keep the default width.
        const ZentEncoding* e = zentEncodingAt(ctx, encodingIndex >= 0 ? encodingIndex : 0);
        for (int c = 0; c < 256 && e; ++c) {
            if (!e->glyphNames[c]) continue;
            if (auto it = byName.find(e->glyphNames[c]); it != byName.end()) font.widths[c] = it->second;
        }
    }
    zentSetFontFlags(ctx, font);
    return 1;
}

int zentParsePfmBytes(ZentContext* ctx, const std::vector<unsigned char>& d, ZentFont& font) {
    // 209 is 199 plus the ten letters compared below; the other fixed offsets read here all lie
    // under it.
    if (d.size() < 209) return 0;
    const unsigned version = le16(d, 0);
    if (version != 0x100 && version != 0x200) return 0;
    if (std::memcmp(d.data() + 199, "PostScript", 10) != 0) return 0;
    // Despite its name, this offset is where the font name is read from below. An offset equal to
    // the file size gives an empty name.
    const std::size_t driver = le32(d, 139);
    if (driver > d.size()) return 0;
    const unsigned first = d[95], last = d[96];
    // Both ends count: codes 32 to 255 make 224 widths. A last code below the first makes none.
    const std::size_t count = last >= first ? last - first + 1 : 0;
    const std::size_t widthTable = le32(d, 123);
    // The left test must come first: it keeps the subtraction on the right from wrapping round.
    if (widthTable > d.size() || 2 * count > d.size() - widthTable) return 0;
    zentClearFont(ctx, font);
    font.kind = ZENT_FONT_TYPE1;
    const double weight = le16(d, 83) / 65.0;
    // The stem width grows with the square of the weight: 400 gives 87 and 700 gives 165, the same
    // as "Bold" in the AFM header.
    font.stemV = static_cast<int>(50 + weight * weight);
    unsigned charset = d[85];
    const unsigned family = d[90] & 0xF0;
    if (family == 0x10) font.flags |= 2;
    if (family == 0x40) font.flags |= 8;
    // This family overrides the charset byte, so the font is treated as having its own encoding
    // whatever that byte says.
    if (family == 0x50) charset = 2;
    if (charset == 0) {
        font.encodingIndex = 0;
        font.encodingScheme = "AdobeStandardEncoding";
    } else if (charset == 2) {
        font.encodingIndex = ZENT_ENCODING_BUILTIN;
        font.encodingScheme = "FontSpecific";
    } else {
        // Other charsets are refused, but only after the font was cleared.
        return 0;
    }
    std::size_t nameEnd = driver;
    while (nameEnd < d.size() && d[nameEnd] != 0) ++nameEnd;
    font.name.assign(reinterpret_cast<const char*>(d.data() + driver), nameEnd - driver);
    for (int& w : font.widths) w = 250;
    bool fixed = true;
    for (std::size_t i = 0; i < count; ++i) {
        const int w = static_cast<int>(le16(d, widthTable + 2 * i));
        // first + i cannot pass 255, since both ends of the range are single bytes.
        font.widths[first + i] = w;
        // Each width is compared with that of the first code; a single difference is enough to
        // clear the mark.
        fixed = fixed && w == font.widths[first];
    }
    font.fixedPitch = fixed ? 1 : 0;
    // The angle is stored in tenths of a degree: -120 gives -12.0. It is read only when byte 80 is
    // not zero.
    font.italicAngle = d[80] != 0 ? static_cast<float>(les16(d, 169) * 0.1) : 0.0f;
    font.capHeight = les16(d, 161);
    font.xHeight = les16(d, 163);
    // The sign is turned, so a stored 212 becomes -212.
    font.descender = -les16(d, 167);
    font.ascender = static_cast<int>(le16(d, 74));
    font.underlinePosition = -les16(d, 179);
    font.underlineThickness = les16(d, 181);
    // The box is put together from other values, so descender and ascender must be set before this
    // point.
    font.fontBBox[0] = -200;
    font.fontBBox[1] = static_cast<float>(font.descender);
    font.fontBBox[2] = static_cast<float>(le16(d, 93));
    font.fontBBox[3] = static_cast<float>(font.ascender);
    return 1;
}

int zentLoadPfmFont(ZentContext* ctx, ZentFont& font, const char* name, int encodingIndex, const char* path) {
    if (!zentValid(ctx) || !name || !path) return 0;
    std::string text;
    if (!readWhole(path, text)) return 0;
    // Copied to unsigned bytes so that values from 0x80 up do not turn negative in the offset
    // arithmetic.
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    if (zentParsePfmBytes(ctx, bytes, font) != 1) return 0;
    // Encoding 0 cannot be served by a font with its own encoding. Otherwise the index asked for
    // is not applied: the font keeps the encoding its charset gave.
    if (encodingIndex == 0 && font.encodingIndex == ZENT_ENCODING_BUILTIN) return 0;
    if (font.name != name) return 0;
    zentSetFontFlags(ctx, font);
    return 1;
}
