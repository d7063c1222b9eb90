#pragma once
// Text measurement in installed fonts: the advance width of a text in the
// installed face of a family, through FreeType.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The sum of the advance widths of the characters at the size, in the units
// of the size (a size in points gives points); kerning is not applied.
// nullopt when the family has no installed face (see installedFontData) or
// its file cannot be read.
std::optional<double> measureTextWidth(const std::string& family, std::u16string_view text, double size);

}  // namespace platform
