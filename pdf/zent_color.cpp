// Current fill and stroke colours per save level; a colour operator is
// written only when the requested colour differs from the current one.
#include "pdf/zent_internal.h"

#include <cmath>
#include <cstring>

// Sets the fill and stroke colours of a page's content, leaving out operators that would change
// nothing. The public setters check the context and the components, turn RGB with three equal
// parts into gray, and pass the rest to applyColor. That compares each requested side with the
// record at the current gstateDepth, writes the operator where they differ and updates the record.
// The record must therefore match what the output already holds, since a stale one would suppress
// a needed operator.
const char* const zentColorSpaceNames[9] = {"DeviceGray", "DeviceRGB", "DeviceCMYK",
                                            "CalGray",    "CalRGB",    "Lab",
                                            "Indexed",    "Pattern",   "Separation"};

namespace {

// Slightly above 1, so a component that rounding has pushed just past 1 is still accepted.
constexpr float kComponentMax = 1.0000150203704834f;

bool validComponent(float v) { return !std::isnan(v) && v >= 0.0f && v <= kComponentMax; }

// Which sides a "which" text names: bit 0 fill, bit 1 stroke; 0 when unknown.
int sidesOf(const char* which) {
    if (!which)
        return 0;
    if (std::strcmp(which, "fill") == 0)
        return 1;
    if (std::strcmp(which, "stroke") == 0)
        return 2;
    if (std::strcmp(which, "both") == 0)
        return 3;
    return 0;
}

// Gives a reference into the context, so changes land in the level that is current at the call;
// ctx must already have passed zentValid.
ZentColorState& current(ZentContext* ctx) { return ctx->colorState[ctx->gstateDepth]; }

}  // namespace

// Red sits in the lowest byte: 0xFF8000 gives red 0, green 128/255 (about 0.502) and blue 1. Bits
// 24 to 31 are ignored.
void zentColorComponents(int colour, float& red, float& green, float& blue) {
    const auto value = static_cast<std::uint32_t>(colour);
    const double step = 0.00392156862745098;
    red = static_cast<float>((value & 0xFF) * step);
    green = static_cast<float>(((value >> 8) & 0xFF) * step);
    blue = static_cast<float>(((value >> 16) & 0xFF) * step);
}

void zentResetColors(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    ZentColorState& c = current(ctx);
    // Space 0 with component 0 is black, the colour a PDF page starts with, so nothing is written.
    // The other components may stay stale: a gray comparison reads only the first, and a change to
    // RGB overwrites all three.
    c.fillSpace = 0;
    c.strokeSpace = 0;
    c.fillComponents[0] = 0;
    c.strokeComponents[0] = 0;
}

namespace {

// Writes the fill and/or stroke operator of a colour (space 0: one gray
// component, 1: three RGB components) for each side on which it is not the
// current one, fill first, and records it.
void applyColor(ZentContext* ctx, const char* which, int space, const float* v) {
    const int sides = sidesOf(which);
    if (sides == 0) {
        zentError(ctx, ZENT_ERR_RANGE, "unknown colour side");
        return;
    }
    const int count = space == 0 ? 1 : 3;
    ZentColorState& c = current(ctx);
    struct Side {
        int bit;
        int* space;
        float* comp;
        const char* grayOp;
        const char* rgbOp;
    } list[] = {{1, &c.fillSpace, c.fillComponents, "g ", "rg "},
                {2, &c.strokeSpace, c.strokeComponents, "G ", "RG "}};
    for (Side& side : list) {
        if (!(sides & side.bit))
            continue;
        bool same = *side.space == space;
        // The comparison is exact, and a different space already counts as a change. With fill at
        // gray 0 and stroke at gray 1, "both" with 0 writes only the stroke operator.
        for (int i = 0; same && i < count; ++i)
            same = side.comp[i] == v[i];
        if (same)
            continue;
        zentWriteOperator(ctx, v, count, space == 0 ? side.grayOp : side.rgbOp);
        *side.space = space;
        for (int i = 0; i < count; ++i)
            side.comp[i] = v[i];
    }
}

}  // namespace

void zentSetGrayColor(ZentContext* ctx, const char* which, float v) {
    if (!zentValid(ctx))
        return;
    if (!validComponent(v)) {
        zentError(ctx, ZENT_ERR_COLOR, "gray component out of range");
        return;
    }
    applyColor(ctx, which, 0, &v);
}

void zentSetRgbColor(ZentContext* ctx, const char* which, float r, float g, float b) {
    if (!zentValid(ctx))
        return;
    if (!validComponent(r) || !validComponent(g) || !validComponent(b)) {
        zentError(ctx, ZENT_ERR_COLOR, "rgb component out of range");
        return;
    }
    // Recorded as gray, so RGB 0.5 0.5 0.5 after gray 0.5 writes nothing.
    if (r == g && g == b) {
        zentSetGrayColor(ctx, which, r);
        return;
    }
    const float v[3] = {r, g, b};
    applyColor(ctx, which, 1, v);
}

void zentSetColor(ZentContext* ctx, const char* which, const char* space, float c1, float c2,
                  float c3, float c4) {
    (void)c4;
    if (!zentValid(ctx))
        return;
    if (space && std::strcmp(space, "gray") == 0) {
        zentSetGrayColor(ctx, which, c1);
    } else if (space && std::strcmp(space, "rgb") == 0) {
        zentSetRgbColor(ctx, which, c1, c2, c3);
    } else {
        zentError(ctx, ZENT_ERR_RANGE, "unknown colour space");
    }
}
