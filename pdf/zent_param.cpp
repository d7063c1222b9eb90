// Engine values reached by name: the parameter table and the image size
// queries.
#include <cstring>

#include "pdf/resources/zent_image.h"
#include "pdf/zent_internal.h"
#include "pdf/zent_text.h"

namespace {

// A row's position in kParameters is the index zentFindParameter returns, so moving or inserting
// rows changes its results.
struct ParameterRow {
    const char* name;
    unsigned modifierFlag;  // 0: a get names an object (an image slot)
    unsigned getScopes;
    unsigned setScopes;
};

// Rows of names without a use here carry no scopes.
const ParameterRow kParameters[] = {
    {"compress", 1, 0, 0},      {"flush", 1, 0, 0},          {"resourcefile", 1, 0, 0},
    {"debug", 1, 0, 0},         {"nodebug", 1, 0, 0},        {"compatibility", 1, 0, 0},
    {"prefix", 1, 0, 0},        {"warning", 1, 0, 0},        {"binding", 1, 0, 0},
    {"inerror", 1, 0, 0},       {"floatdigits", 1, 0, 0},    {"major", 1, 0, 0},
    {"minor", 1, 0, 0},         {"revision", 1, 0, 0},       {"version", 1, 0, 0},
    {"pagewidth", 1, 0, 0},     {"pageheight", 1, 0, 0},     {"CropBox.llx", 1, 0, 0},
    {"CropBox.lly", 1, 0, 0},   {"CropBox.urx", 1, 0, 0},    {"CropBox.ury", 1, 0, 0},
    {"BleedBox.llx", 1, 0, 0},  {"BleedBox.lly", 1, 0, 0},   {"BleedBox.urx", 1, 0, 0},
    {"BleedBox.ury", 1, 0, 0},  {"TrimBox.llx", 1, 0, 0},    {"TrimBox.lly", 1, 0, 0},
    {"TrimBox.urx", 1, 0, 0},   {"TrimBox.ury", 1, 0, 0},    {"ArtBox.llx", 1, 0, 0},
    {"ArtBox.lly", 1, 0, 0},    {"ArtBox.urx", 1, 0, 0},     {"ArtBox.ury", 1, 0, 0},
    {"FontAFM", 1, 0, 0},       {"FontPFM", 1, 0, 0},        {"FontOutline", 1, 0, 0},
    {"Encoding", 1, 0, 0},      {"textx", 1, 0, 0},          {"texty", 1, 0, 0},
    {"font", 1, 0, 0},          {"fontsize", 1, 0, 0},       {"leading", 1, 0, 0},
    {"textrise", 1, 0, 0},      {"horizscaling", 1, 0, 0},   {"textrendering", 1, 0x1C, 0x1C},
    {"charspacing", 1, 0, 0},   {"wordspacing", 1, 0, 0},    {"underline", 1, 0, 0},
    {"overline", 1, 0, 0},      {"strikeout", 1, 0, 0},      {"fontname", 1, 0, 0},
    {"fontencoding", 1, 0, 0},  {"capheight", 1, 0, 0},      {"ascender", 1, 0, 0},
    {"descender", 1, 0, 0},     {"nativeunicode", 1, 0, 0},  {"fontwarning", 1, 0, 0},
    {"currentx", 1, 0, 0},      {"currenty", 1, 0, 0},       {"fillrule", 1, 0, 0},
    {"imagewarning", 1, 0, 0},  {"inheritgstate", 1, 0, 0},  {"passthrough", 1, 0, 0},
    {"imagewidth", 0, 0x3E, 0x3E}, {"imageheight", 0, 0x3E, 0x3E}, {"resx", 1, 0, 0},
    {"resy", 1, 0, 0},          {"openaction", 1, 0, 0},     {"openmode", 1, 0, 0},
    {"bookmarkdest", 1, 0, 0},  {"transition", 1, 0, 0},     {"duration", 1, 0, 0},
    {"base", 1, 0, 0},
};

} // namespace

// The table is scanned from the top and names must match exactly, letter case included:
// "CropBox.llx" is found, "cropbox.llx" gives -1, as does a null name. An index of 0 or more says
// only that the name is known: "pagewidth" has a row, yet zentGetValue answers 0 for it.
int zentFindParameter(const char* name) {
    if (!name) return -1;
    for (std::size_t i = 0; i < sizeof kParameters / sizeof kParameters[0]; ++i)
        if (std::strcmp(kParameters[i].name, name) == 0) return static_cast<int>(i);
    return -1;
}

// Of the names in the table only "textrendering" has an effect here; the others are accepted and
// silently ignored. The value loses its fraction toward zero, so 2.9 sets mode 2.
void zentSetValue(ZentContext* ctx, const char* name, float value) {
    if (!zentValid(ctx) || !name || !*name || zentFindParameter(name) < 0) return;
    if (std::strcmp(name, "textrendering") == 0) zentSetTextRendering(ctx, static_cast<int>(value));
}

namespace {

// The width or height of the image in the slot that modifier names; 0 for
// a slot out of range or not in use.
float imageSize(ZentContext* ctx, bool width, float modifier) {
    // Both tests are negated so that a NaN, which fails every comparison, is turned away before
    // the cast to int. The lower bound is -1 and not 0 because the cast drops the fraction: -0.5
    // still means slot 0, and with a capacity of 10, 9.9 means slot 9 while 10.0 is refused.
    if (!(modifier > -1.0f) || !(modifier < static_cast<float>(ctx->imageCapacity))) return 0.0f;
    const int slot = static_cast<int>(modifier);
    // The vector's own size is checked besides the capacity, since the index below must lie inside
    // what imageSlots really holds.
    if (slot < 0 || slot >= ctx->imageCapacity || slot >= static_cast<int>(ctx->imageSlots.size())) return 0.0f;
    const ZentImageSlot& s = ctx->imageSlots[static_cast<std::size_t>(slot)];
    if (!s.inUse) return 0.0f;
    return width ? s.width : s.height;
}

} // namespace

// A result of 0 has several meanings that the caller cannot tell apart: an invalid context, an
// unknown name, a known name without a value here, or an image slot that is out of range or free.
float zentGetValue(ZentContext* ctx, const char* name, float modifier) {
    if (!zentValid(ctx) || !name || !*name || zentFindParameter(name) < 0) return 0.0f;
    const bool w = std::strcmp(name, "imagewidth") == 0;
    if (w || std::strcmp(name, "imageheight") == 0) return imageSize(ctx, w, modifier);
    return 0.0f;
}

float zentGetImageValue(ZentContext* ctx, int code, int slot) {
    // The size asked for by its code: no name to look up.
    if (!zentValid(ctx) || (code != 1 && code != 2)) return 0.0f;
    // Going through float keeps one set of range checks for both queries; a slot of -1 becomes
    // -1.0, fails the lower bound and gives 0.
    return imageSize(ctx, code == 1, static_cast<float>(slot));
}
