// Stamp placement: the nine positions of the page box, the user's offsets,
// and the rotation of points and boxes.
#include <algorithm>
#include <climits>
#include <cmath>

#include "pdf/zent_internal.h"
#include "pdf/zent_stamp.h"

// Drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2, and holds the result within
// plus or minus kLimit.
int zentTruncCoord(double v) {
    // Far beyond any page, and far enough inside what an int holds that
    // the sums of a few such values in 64 bits convert back safely.
    constexpr double kLimit = 1073741824.0;
    // A NaN would pass both limit tests below and reach the cast, whose result is then undefined.
    if (!(v == v)) return 0;   // NaN
    if (v > kLimit) return static_cast<int>(kLimit);
    if (v < -kLimit) return -static_cast<int>(kLimit);
    return static_cast<int>(v);
}

void zentShiftOffsets(ZentContext* ctx, int shiftX, int shiftY, int& dx, int& dy) {
    (void)ctx;
    dx = shiftX;
    // The vertical shift changes sign: 10 becomes -10. INT_MIN has no positive counterpart in an
    // int, so it takes the nearest value, INT_MAX.
    dy = shiftY == INT_MIN ? INT_MAX : -shiftY;
}

// With y pointing up, a positive angle in degrees turns clockwise about the origin: (1, 0) at 90
// becomes about (0, -1).
void zentRotatePoint(float& x, float& y, int angle) {
    const float radians = static_cast<float>(angle) * 0.017453292f;
    const float c = static_cast<float>(std::cos(static_cast<double>(radians)));
    const float s = static_cast<float>(std::sin(static_cast<double>(radians)));
    const float nx = x * c + y * s;
    const float ny = y * c - x * s;
    x = nx;
    y = ny;
}

// Turns the four corners and measures their extent, so 100 by 50 at 90 degrees becomes about 50 by
// 100.
void zentRotatedBoxSize(float& width, float& height, int angle) {
    const int r = angle % 360;
    float xs[4] = {0, width, width, 0};
    float ys[4] = {0, 0, height, height};
    for (int i = 0; i < 4; ++i) zentRotatePoint(xs[i], ys[i], r);
    width = *std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4);
    height = *std::max_element(ys, ys + 4) - *std::min_element(ys, ys + 4);
}

ZentPlacement zentPlaceBox(int x, int y, int w, int h, float W, float H) {
    ZentPlacement p;
    const int hw = w / 2, hh = h / 2;
    p.a = x;
    p.b = y;
    p.cx = hw + 1;
    p.cy = hh + 1;
    // Only an equal pair from -1 to -9 selects a preset; (-1, -2) is kept as plain coordinates.
    if (x != y || x > -1 || x < -9) return p;
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    auto T = [](float v) { return zentTruncCoord(v); };   // truncation toward zero
    const int centreA = T((W - fw) * 0.5f);
    // The far edges keep one unit of margin, matching the 1 used at the near edges. With W 600, H
    // 800 and a 100 by 50 box, -5 gives corner (499, 749) and centre (549, 774).
    const int rightA = T(W - fw - 1.0f);
    const int centreB = T((H - fh) * 0.5f);
    const int bottomB = T(H - fh - 1.0f);
    const int centreX = T(W * 0.5f);
    const int rightX = T(W - static_cast<float>(hw) - 1.0f);
    const int centreY = T(H * 0.5f);
    const int bottomY = T(H - static_cast<float>(hh) - 1.0f);
    switch (x) {
    case -1: p = {1, 1, hw + 1, hh + 1}; break;
    case -2: p = {centreA, 1, centreX, hh + 1}; break;
    case -3: p = {rightA, 1, rightX, hh + 1}; break;
    case -4: p = {rightA, centreB, rightX, centreY}; break;
    case -5: p = {rightA, bottomB, rightX, bottomY}; break;
    case -6: p = {centreA, bottomB, centreX, bottomY}; break;
    case -7: p = {1, bottomB, hw + 1, bottomY}; break;
    case -8: p = {1, centreB, hw + 1, centreY}; break;
    case -9: p = {centreA, centreB, centreX, centreY}; break;
    default: break;
    }
    return p;
}
