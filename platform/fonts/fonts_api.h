#pragma once
// The seam between the installed-font layer (linked into the programs) and
// its module over fontconfig and FreeType (fc/), loaded on the first look-up
// of an installed face, so that a run that needs none never maps them.  Both
// sides are built together from this header; the module refuses a caller of
// another revision.
#include <optional>
#include <string>
#include <string_view>

#include "platform/fonts/installed_fonts.h"

namespace platform::fonts_module {

// Raised whenever the table below changes.
inline constexpr int kRevision = 1;

// The module's file, looked for beside the running program, then in
// ../lib from there.
inline constexpr const char* kModuleFile = "pelorin_fonts_fc.so";

struct Api {
    // matchInstalledFace (installed_fonts.h).
    std::optional<MatchedFace> (*matchInstalledFace)(const std::string& family, bool bold, bool italic);
    // measureTextWidth (text_measure.h) in the face found.
    std::optional<double> (*measureTextWidth)(const MatchedFace& face, std::u16string_view text, double size);
};

// The module's one exported function: the table, or nothing when the caller
// was built against another revision.
//   extern "C" const Api* pelorin_fonts_fc(int revision);
inline constexpr const char* kEntryPoint = "pelorin_fonts_fc";

// The module's table, loaded on the first call (installed_fonts.cpp);
// nothing when the module cannot be used.
const Api* table();

} // namespace platform::fonts_module
