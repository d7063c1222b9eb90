// Line stamps: a horizontal line whose length follows the page width or
// height, at one of the nine positions, moved and optionally turned.
#include <cstdint>

#include "pdf/zent_internal.h"
#include "pdf/zent_load.h"
#include "pdf/zent_stamp.h"

int zentDrawLineStamp(ZentContext* ctx, int x1, int y1, int x2, int y2, int width, int colour,
                      int shiftX, int shiftY, int rotate, int layer, int widthPercent,
                      int heightPercent) {
    (void)x2;
    (void)y2;
    if (!zentValid(ctx)) return 1;
    const int remembered = ctx->streamCount;
    const float x0 = ctx->pageBox[0], y0 = ctx->pageBox[1];
    const float W = ctx->pageBox[2], H = ctx->pageBox[3];

    double length;
    if (heightPercent > 0)
        length = heightPercent * 0.01 * static_cast<double>(H);
    else if (widthPercent > 0)
        length = widthPercent * 0.01 * static_cast<double>(W);
    else
        length = W;
    const int len = zentTruncCoord(length);

    const ZentPlacement pl = zentPlaceBox(x1, y1, len, width, W, H);
    int dx = 0, dy = 0;
    zentShiftOffsets(ctx, shiftX, shiftY, dx, dy);
    // Sums of placement values and offsets in 64 bits: neither may wrap.
    auto sum = [](std::int64_t a, std::int64_t b) { return static_cast<float>(a + b); };

    zentSaveState(ctx);
    zentWriteRotationMatrix(ctx);
    const double unit = 0.00392156862745098;
    zentSetColor(ctx, "stroke", "rgb", static_cast<float>((colour & 0xFF) * unit),
                 static_cast<float>(((colour >> 8) & 0xFF) * unit),
                 static_cast<float>(((colour >> 16) & 0xFF) * unit), 0.0f);
    zentSetLineWidth(ctx, static_cast<float>(width));
    if (rotate == 0) {
        const float x = x0 + sum(dx, pl.a);
        const float y = y0 + static_cast<float>(dy) + H - static_cast<float>(width) - static_cast<float>(pl.b);
        zentMoveTo(ctx, x, y);
        zentLineTo(ctx, x + static_cast<float>(len), y);
    } else {
        zentTranslate(ctx, x0 + sum(dx, pl.cx), y0 + static_cast<float>(dy) + H - static_cast<float>(pl.cy));
        zentRotate(ctx, static_cast<float>(rotate));
        const std::int64_t sx = static_cast<std::int64_t>(pl.a) - pl.cx;
        const std::int64_t sy = static_cast<std::int64_t>(pl.b) + width / 2 - pl.cy;
        zentMoveTo(ctx, static_cast<float>(sx), static_cast<float>(sy));
        zentLineTo(ctx, sum(sx, len), static_cast<float>(sy));
    }
    zentStroke(ctx);
    zentRestoreState(ctx);

    zentEndStream(ctx);
    zentBeginStream(ctx);
    for (int i = remembered - 1; i <= ctx->streamCount - 2; ++i)
        if (i >= 0 && i < static_cast<int>(ctx->streamLayers.size())) ctx->streamLayers[i] = layer;
    return 1;
}
