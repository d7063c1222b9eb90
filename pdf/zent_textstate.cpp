// The text-object state that the graphics operators share with text output:
// resetting the current level's record and closing an open text object.
#include "pdf/zent_internal.h"

void zentResetTextState(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    ctx->textState[ctx->gstateDepth] = ZentTextState{};
    ctx->spacingWritten = 0;
}

void zentEndText(ZentContext* ctx) {
    if (!zentValid(ctx) || ctx->streamOpen != ZENT_CONTENT_TEXT)
        return;
    zentPuts(ctx, "ET ");
    ctx->streamOpen = ZENT_CONTENT_STREAM;
}
