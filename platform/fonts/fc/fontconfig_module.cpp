// The installed-font layer's module: face matching through fontconfig and
// text measurement through FreeType (see fonts_api.h).
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/fonts/fonts_api.h"

namespace platform {

namespace {

// Owns patterns made here, so that each early return below destroys them. Patterns reached through
// an FcFontSet belong to the set and must not be wrapped in this.
struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

// The size test comes first because std::equal takes no end for b and would read past a shorter
// one. Bytes go through unsigned char, since std::tolower is undefined for negative values.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The whole name is compared, so "Sans" is generic while "DejaVu Sans" is not.
bool isGeneric(const std::string& name) {
    static const char* const generic[] = {"sans-serif", "serif", "monospace", "cursive", "fantasy",
                                          "system-ui",  "emoji", "math",      "fangsong", "sans", "mono"};
    for (const char* g : generic)
        if (sameName(name, g)) return true;
    return false;
}

// A pattern can carry several family names, read by index until one is missing. They are copied
// because s points into memory the pattern owns.
std::vector<std::string> families(FcPattern* p) {
    std::vector<std::string> out;
    FcChar8* s = nullptr;
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &s) == FcResultMatch; ++i)
        out.emplace_back(reinterpret_cast<const char*>(s));
    return out;
}

// The file and face index of the installed face whose full name is name,
// in any letter case.
bool faceByFullName(FcConfig* config, const std::string& name, std::string& file, int& index) {
    Pattern pattern(FcPatternCreate());
    if (!pattern) return false;
    FcPatternAddString(pattern.get(), FC_FULLNAME, reinterpret_cast<const FcChar8*>(name.c_str()));
    // The listed faces carry only the properties named here; FC_FULLNAME is among them for the
    // comparison in the loop. The nullptr ends the argument list.
    std::unique_ptr<FcObjectSet, void (*)(FcObjectSet*)> objects(
        FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FULLNAME, nullptr), FcObjectSetDestroy);
    if (!objects) return false;
    std::unique_ptr<FcFontSet, void (*)(FcFontSet*)> set(FcFontList(config, pattern.get(), objects.get()),
                                                          FcFontSetDestroy);
    if (!set) return false;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* face = set->fonts[i];
        FcChar8* full = nullptr;
        bool same = false;
        for (int k = 0; FcPatternGetString(face, FC_FULLNAME, k, &full) == FcResultMatch; ++k)
            same = same || sameName(reinterpret_cast<const char*>(full), name);
        FcChar8* path = nullptr;
        if (!same || FcPatternGetString(face, FC_FILE, 0, &path) != FcResultMatch) continue;
        // Copied before the set, which owns path, is destroyed on return. file and index are
        // written only when a face is found.
        file = reinterpret_cast<const char*>(path);
        index = 0;
        FcPatternGetInteger(face, FC_INDEX, 0, &index);
        return true;
    }
    return false;
}

struct LibraryFree {
    void operator()(FT_Library l) const { FT_Done_FreeType(l); }
};
struct FaceFree {
    void operator()(FT_Face f) const { FT_Done_Face(f); }
};

// The file and face index of the installed face for family, by the rule of
// installedFontData.
std::optional<MatchedFace> matchFace(const std::string& family, bool bold, bool italic) {
    if (family.empty() || !FcInit()) return std::nullopt;
    FcConfig* config = FcConfigGetCurrent();
    Pattern pattern(FcPatternCreate());
    if (!pattern) return std::nullopt;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Has to run before the names are collected, as it adds the configured aliases to the pattern.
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
        // Generic names are left out, so a request for "serif" is not satisfied by whatever face
        // stands in for it.
        if (!isGeneric(f)) bound.push_back(f);
    }
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // FcFontMatch returns the nearest face even when the family is not installed, so a result
    // alone proves nothing. Its family names must share one with bound; otherwise the requested
    // name is tried as a full face name, where bold and italic play no part.
    Pattern match(FcFontMatch(config, pattern.get(), &result));
    if (!match || result != FcResultMatch) return std::nullopt;
    bool found = false;
    for (const std::string& f : families(match.get()))
        for (const std::string& b : bound) found = found || sameName(f, b);
    std::string file;
    int index = 0;
    if (found) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(match.get(), FC_FILE, 0, &path) != FcResultMatch) return std::nullopt;
        file = reinterpret_cast<const char*>(path);
        FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    } else if (!faceByFullName(config, family, file, index)) {
        return std::nullopt;
    }
    // The upper 16 bits of a fontconfig index select a named instance of a variable font; only the
    // face number is kept, so 0x20001 becomes 1.
    return MatchedFace{file, index & 0xFFFF};
}

// The sum of the advance widths of the characters in the face, at the size.
std::optional<double> measureIn(const MatchedFace& match, std::u16string_view text, double size) {
    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary) != 0) return std::nullopt;
    // Declared before face so that it is destroyed after it: FT_Done_FreeType also frees the
    // library's remaining faces, and a later FT_Done_Face would touch freed memory.
    std::unique_ptr<FT_LibraryRec_, LibraryFree> library(rawLibrary);
    FT_Face rawFace = nullptr;
    if (FT_New_Face(library.get(), match.file.c_str(), match.index, &rawFace) != 0) return std::nullopt;
    std::unique_ptr<FT_FaceRec_, FaceFree> face(rawFace);
    // Faces without scalable outlines can have no em size, and the final division needs one.
    if (face->units_per_EM == 0) return std::nullopt;
    double units = 0;
    for (const char16_t c : text) {
        // A character the face lacks gives glyph 0, whose advance is counted like any other.
        const FT_UInt glyph = FT_Get_Char_Index(face.get(), c);
        // Unscaled loading gives advances in font units, so no size has to be set on the face. A
        // glyph that fails to load adds nothing.
        if (FT_Load_Glyph(face.get(), glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) continue;
        units += double(face->glyph->advance.x);
    }
    // With 1000 units per em, advances totalling 1500 at size 12 give 18. Empty text gives 0, not
    // nullopt.
    return units * size / face->units_per_EM;
}

}  // namespace

}  // namespace platform

// C linkage keeps the symbol name unmangled, so it can be looked up by name. Another revision gets
// null instead of a table whose layout it may not share; the table is static, so the pointer
// outlives the call.
extern "C" __attribute__((visibility("default"))) const platform::fonts_module::Api* pelorin_fonts_fc(int revision) {
    static const platform::fonts_module::Api api = {platform::matchFace, platform::measureIn};
    return revision == platform::fonts_module::kRevision ? &api : nullptr;
}

