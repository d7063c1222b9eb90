// Stamp placement: the nine presets, truncation, explicit positions, and the
// size of a rotated box.
#include <gtest/gtest.h>

#include <climits>

#include "pdf/zent_stamp.h"

TEST(Placement, PresetsOnALetterPage) {
    struct Case {
        int code, w, h;
        ZentPlacement want;
    };
    const Case cases[] = {
        {-1, 100, 20, {1, 1, 51, 11}},      {-2, 100, 20, {256, 1, 306, 11}},   {-3, 100, 20, {511, 1, 561, 11}},
        {-4, 100, 20, {511, 386, 561, 396}}, {-5, 100, 20, {511, 771, 561, 781}}, {-6, 100, 20, {256, 771, 306, 781}},
        {-7, 100, 20, {1, 771, 51, 781}},    {-8, 100, 20, {1, 386, 51, 396}},    {-9, 100, 20, {256, 386, 306, 396}},
        // Odd sizes truncate their halves.
        {-1, 101, 21, {1, 1, 51, 11}},
        // A box wider than the page: centring truncates toward zero.
        {-9, 700, 20, {-44, 386, 306, 396}},
        // A line of the full width at the bottom right keeps its one-point margin.
        {-5, 612, 4, {-1, 787, 305, 789}},
    };
    for (const Case& c : cases) {
        ZentPlacement p = zentPlaceBox(c.code, c.code, c.w, c.h, 612.0f, 792.0f);
        EXPECT_EQ(c.want.a, p.a) << c.code << " " << c.w;
        EXPECT_EQ(c.want.b, p.b) << c.code << " " << c.w;
        EXPECT_EQ(c.want.cx, p.cx) << c.code << " " << c.w;
        EXPECT_EQ(c.want.cy, p.cy) << c.code << " " << c.w;
    }
    // A pair that is no preset is taken as explicit coordinates.
    ZentPlacement p = zentPlaceBox(40, 70, 100, 20, 612.0f, 792.0f);
    EXPECT_EQ(40, p.a);
    EXPECT_EQ(70, p.b);
    EXPECT_EQ(51, p.cx);
    EXPECT_EQ(11, p.cy);
    p = zentPlaceBox(-1, -2, 100, 20, 612.0f, 792.0f);
    EXPECT_EQ(-1, p.a);
    EXPECT_EQ(-2, p.b);
}

TEST(Placement, RotatedBoxSizeAndOffsets) {
    struct Case {
        int angle;
        int w, h;
    };
    const Case cases[] = {{90, 20, 100}, {180, 100, 20}, {45, 84, 84}, {-90, 20, 100}, {0, 100, 20}};
    for (const Case& c : cases) {
        float w = 100, h = 20;
        zentRotatedBoxSize(w, h, c.angle);
        EXPECT_EQ(c.w, static_cast<int>(w)) << c.angle;
        EXPECT_EQ(c.h, static_cast<int>(h)) << c.angle;
    }
    int dx = 0, dy = 0;
    zentShiftOffsets(nullptr, 10, 10, dx, dy);
    EXPECT_EQ(10, dx);
    EXPECT_EQ(-10, dy);
}

// Page boxes and lengths far beyond what an int holds give placements that
// keep their sign and order instead of wrapping.
TEST(Placement, HugePageBoxesAndOffsets) {
    for (int code : {-5, -9}) {
        ZentPlacement p = zentPlaceBox(code, code, 100, 20, 3e10f, 3e10f);
        EXPECT_GT(p.a, 1000000) << code;
        EXPECT_GT(p.b, 1000000) << code;
        EXPECT_GT(p.cx, 1000000) << code;
        EXPECT_GT(p.cy, 1000000) << code;
    }
    // Top right of a page wider than an int: the length too is far too big.
    ZentPlacement top = zentPlaceBox(-3, -3, 1000000000, 20, 3e10f, 792.0f);
    EXPECT_GT(top.a, 1000000);
    EXPECT_EQ(1, top.b);
    ZentPlacement p = zentPlaceBox(-9, -9, 100, 20, -3e10f, -3e10f);
    EXPECT_LT(p.a, -1000000);
    EXPECT_LT(p.cy, -1000000);
    int dx = 0, dy = 0;
    zentShiftOffsets(nullptr, INT_MIN, INT_MIN, dx, dy);
    EXPECT_EQ(INT_MIN, dx);
    EXPECT_EQ(INT_MAX, dy);
}
