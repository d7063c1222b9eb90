// Text measurement (see text_measure.h): the face is measured by the fonts
// module (fonts_api.h).
#include "platform/fonts/text_measure.h"

#include "platform/fonts/fonts_api.h"
#include "platform/fonts/installed_fonts.h"

namespace platform {

std::optional<double> measureTextWidth(const std::string& family, std::u16string_view text, double size) {
    const std::optional<MatchedFace> match = matchInstalledFace(family, false, false);
    if (!match) return std::nullopt;
    return fonts_module::table()->measureTextWidth(*match, text, size);
}

}  // namespace platform
