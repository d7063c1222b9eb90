// Installed fonts through fontconfig (see installed_fonts.h).
#include "platform/fonts/installed_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>

namespace platform {

namespace {

struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool isGeneric(const std::string& name) {
    static const char* const generic[] = {"sans-serif", "serif", "monospace", "cursive", "fantasy",
                                          "system-ui",  "emoji", "math",      "fangsong", "sans", "mono"};
    for (const char* g : generic)
        if (sameName(name, g)) return true;
    return false;
}

std::vector<std::string> families(FcPattern* p) {
    std::vector<std::string> out;
    FcChar8* s = nullptr;
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &s) == FcResultMatch; ++i)
        out.emplace_back(reinterpret_cast<const char*>(s));
    return out;
}

std::uint32_t be32(const std::vector<unsigned char>& d, std::size_t at) {
    return (std::uint32_t(d[at]) << 24) | (std::uint32_t(d[at + 1]) << 16) | (std::uint32_t(d[at + 2]) << 8) | d[at + 3];
}

void put32(std::vector<unsigned char>& d, std::size_t at, std::uint32_t v) {
    d[at] = static_cast<unsigned char>(v >> 24);
    d[at + 1] = static_cast<unsigned char>(v >> 16);
    d[at + 2] = static_cast<unsigned char>(v >> 8);
    d[at + 3] = static_cast<unsigned char>(v);
}

}  // namespace

std::optional<std::vector<unsigned char>> standaloneFace(const std::vector<unsigned char>& data, int index) {
    if (data.size() < 12 || data[0] != 't' || data[1] != 't' || data[2] != 'c' || data[3] != 'f') return data;
    const std::uint32_t count = be32(data, 8);
    if (index < 0 || static_cast<std::uint32_t>(index) >= count || 12 + 4 * static_cast<std::size_t>(count) > data.size())
        return std::nullopt;
    const std::size_t face = be32(data, 12 + 4 * static_cast<std::size_t>(index));
    if (face + 12 > data.size()) return std::nullopt;
    const std::size_t tables = (std::size_t(data[face + 4]) << 8) | data[face + 5];
    const std::size_t headerSize = 12 + 16 * tables;
    if (face + headerSize > data.size()) return std::nullopt;
    std::vector<unsigned char> out(data.begin() + static_cast<std::ptrdiff_t>(face),
                                   data.begin() + static_cast<std::ptrdiff_t>(face + headerSize));
    for (std::size_t t = 0; t < tables; ++t) {
        const std::size_t rec = 12 + 16 * t;
        const std::size_t offset = be32(out, rec + 8), length = be32(out, rec + 12);
        if (offset > data.size() || length > data.size() - offset) return std::nullopt;
        while (out.size() % 4) out.push_back(0);
        put32(out, rec + 8, static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
                   data.begin() + static_cast<std::ptrdiff_t>(offset + length));
    }
    return out;
}

// The file and face index of the installed face for family, by the rule of
// installedFontData.
std::optional<MatchedFace> matchInstalledFace(const std::string& family, bool bold, bool italic) {
    if (family.empty() || !FcInit()) return std::nullopt;
    FcConfig* config = FcConfigGetCurrent();
    Pattern pattern(FcPatternCreate());
    if (!pattern) return std::nullopt;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    // The names the configuration binds to the family: the family itself
    // and the aliases bound to it strongly or as the same face; the weak
    // ones (generic families and their preferences) are its last resort.
    std::vector<std::string> bound;
    FcValue value;
    FcValueBinding binding;
    for (int i = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
        if (value.type != FcTypeString || binding == FcValueBindingWeak) continue;
        const std::string f(reinterpret_cast<const char*>(value.u.s));
        if (!isGeneric(f)) bound.push_back(f);
    }
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(config, pattern.get(), &result));
    if (!match || result != FcResultMatch) return std::nullopt;
    bool found = false;
    for (const std::string& f : families(match.get()))
        for (const std::string& b : bound) found = found || sameName(f, b);
    if (!found) return std::nullopt;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    return MatchedFace{reinterpret_cast<const char*>(file), index & 0xFFFF};
}

std::optional<std::vector<unsigned char>> installedFontData(const std::string& family, bool bold, bool italic) {
    const std::optional<MatchedFace> face = matchInstalledFace(family, bold, italic);
    if (!face) return std::nullopt;
    std::ifstream in(face->file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return standaloneFace(data, face->index);
}

}  // namespace platform
