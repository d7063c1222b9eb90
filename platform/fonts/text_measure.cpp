// Text measurement through FreeType (see text_measure.h).
#include "platform/fonts/text_measure.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

#include "platform/fonts/installed_fonts.h"

namespace platform {

namespace {

struct LibraryFree {
    void operator()(FT_Library l) const { FT_Done_FreeType(l); }
};
struct FaceFree {
    void operator()(FT_Face f) const { FT_Done_Face(f); }
};

}  // namespace

std::optional<double> measureTextWidth(const std::string& family, std::u16string_view text, double size) {
    const std::optional<MatchedFace> match = matchInstalledFace(family, false, false);
    if (!match) return std::nullopt;
    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary) != 0) return std::nullopt;
    std::unique_ptr<FT_LibraryRec_, LibraryFree> library(rawLibrary);
    FT_Face rawFace = nullptr;
    if (FT_New_Face(library.get(), match->file.c_str(), match->index, &rawFace) != 0) return std::nullopt;
    std::unique_ptr<FT_FaceRec_, FaceFree> face(rawFace);
    if (face->units_per_EM == 0) return std::nullopt;
    double units = 0;
    for (const char16_t c : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face.get(), c);
        if (FT_Load_Glyph(face.get(), glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) continue;
        units += double(face->glyph->advance.x);
    }
    return units * size / face->units_per_EM;
}

}  // namespace platform
