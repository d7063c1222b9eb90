// Save levels of the graphics state, matrix concatenation, line width and the
// path operators of line stamps.  Operators are written with a trailing blank;
// the line width only when it changes.
#include "pdf/zent_internal.h"

#include <cmath>

namespace {

// Writes graphics state and path operators into the content stream and keeps a record of that
// state for each save level in the context. gstateDepth picks the record and moves with each q and
// Q written, so the two must stay in step. A path runs from zentMoveTo, which enters the path
// scope, through zentLineTo to zentStroke, which paints it and leaves the scope.
bool inScope(ZentContext* ctx, int scope) { return zentCurrentScope(ctx) == scope; }

void checkScope(ZentContext* ctx, int scope) {
    if (!inScope(ctx, scope))
        zentError(ctx, ZENT_ERR_RANGE, "operation outside its scope");
}

}  // namespace

void zentSaveState(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    // The depth runs from 0 to 9, so a tenth nested save is refused. The test comes before q is
    // written, which keeps output and record at the same depth.
    if (ctx->gstateDepth >= ZENT_GSTATE_LEVELS - 1) {
        zentError(ctx, ZENT_ERR_RANGE, "graphics state stack full");
        return;
    }
    zentEndText(ctx);
    zentPuts(ctx, "q ");
    const int from = ctx->gstateDepth++;
    // q leaves the current state in force, so the new level starts as a copy; zentSetLineWidth
    // then compares with the width really in effect.
    ctx->gstate[ctx->gstateDepth] = ctx->gstate[from];
    ctx->textState[ctx->gstateDepth] = ctx->textState[from];
    ctx->colorState[ctx->gstateDepth] = ctx->colorState[from];
}

void zentRestoreState(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    if (ctx->gstateDepth <= 0) {
        zentError(ctx, ZENT_ERR_RANGE, "restore without save");
        return;
    }
    zentEndText(ctx);
    zentPuts(ctx, "Q ");
    // zentSetLineWidth changes only the current level's record, so the outer width still matches
    // what Q brings back.
    --ctx->gstateDepth;
}

int zentIsIdentityMatrix(float a, float b, float c, float d, float e, float f) {
    return a == 1.0f && b == 0.0f && c == 0.0f && d == 1.0f && e == 0.0f && f == 0.0f;
}

void zentConcatMatrix(ZentContext* ctx, float a, float b, float c, float d, float e, float f) {
    if (!zentValid(ctx) || zentIsIdentityMatrix(a, b, c, d, e, f))
        return;
    zentEndText(ctx);
    const float m[6] = {a, b, c, d, e, f};
    zentWriteOperator(ctx, m, 6, "cm ");
}

void zentTranslate(ZentContext* ctx, float tx, float ty) {
    if (!zentValid(ctx) || (tx == 0.0f && ty == 0.0f))
        return;
    zentConcatMatrix(ctx, 1, 0, 0, 1, tx, ty);
}

void zentScale(ZentContext* ctx, float sx, float sy) {
    if (!zentValid(ctx))
        return;
    if (sx == 0.0f || sy == 0.0f)
        zentError(ctx, ZENT_ERR_RANGE, "scale factor 0");
    if (sx == 1.0f && sy == 1.0f)
        return;
    zentConcatMatrix(ctx, sx, 0, 0, sy, 0, 0);
}

void zentRotate(ZentContext* ctx, float angle) {
    if (!zentValid(ctx) || angle == 0.0f)
        return;
    const double r = angle * 0.017453292519943295;
    // The angle is in degrees and turns counterclockwise: 90 gives a cosine near 0 and a sine of
    // 1, which moves the x axis onto the y axis.
    const auto c = static_cast<float>(std::cos(r));
    const auto s = static_cast<float>(std::sin(r));
    zentConcatMatrix(ctx, c, s, -s, c, 0, 0);
}

void zentSetLineWidth(ZentContext* ctx, float width) {
    // The negated comparison refuses NaN as well as zero and negative widths.
    if (!zentValid(ctx) || !(width > 0.0f))
        return;
    ZentGraphicsState& g = ctx->gstate[ctx->gstateDepth];
    if (g.lineWidth == width)
        return;
    g.lineWidth = width;
    zentWriteOperator(ctx, &width, 1, "w ");
}

void zentEnterPath(ZentContext* ctx) {
    if (!zentValid(ctx) || inScope(ctx, ZENT_SCOPE_PATH))
        return;
    checkScope(ctx, ZENT_SCOPE_PAGE);
    zentEndText(ctx);
    ctx->streamOpen = ZENT_CONTENT_PATH;
    // The stack has indexes 0 to 3, so at level 3 no further scope fits.
    if (ctx->scopeLevel + 1 >= ZENT_SCOPE_STACK) {
        zentError(ctx, ZENT_ERR_RANGE, "scope stack full");
        return;
    }
    ctx->scope[++ctx->scopeLevel] = ZENT_SCOPE_PATH;
}

void zentMoveTo(ZentContext* ctx, float x, float y) {
    if (!zentValid(ctx))
        return;
    zentEnterPath(ctx);
    const float point[2] = {x, y};
    zentWriteOperator(ctx, point, 2, "m ");
}

void zentLineTo(ZentContext* ctx, float x, float y) {
    if (!zentValid(ctx))
        return;
    checkScope(ctx, ZENT_SCOPE_PATH);
    const float point[2] = {x, y};
    zentWriteOperator(ctx, point, 2, "l ");
}

void zentStroke(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    checkScope(ctx, ZENT_SCOPE_PATH);
    zentPuts(ctx, "S ");
    zentEndPath(ctx);
}

void zentEndPath(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    ctx->streamOpen = ZENT_CONTENT_STREAM;
    // Returns to the scope that was current before the path; the level does not drop below 0.
    if (ctx->scopeLevel > 0)
        --ctx->scopeLevel;
}

void zentResetGraphicsRecord(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    // No operator is written here: the record goes back to width 1, which is true only where the
    // width in the stream is 1 too.
    ctx->gstate[ctx->gstateDepth] = ZentGraphicsState{};
}

void zentResetLinkBorder(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    ctx->linkBorder = ZentLinkBorder{};
}
