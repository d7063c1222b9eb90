// Stream data sources: image and palette data pulled chunk by chunk into the
// PDF stream being written, unchanged or through deflate.
#include "pdf/zent_internal.h"

int zentMemorySourceFill(ZentContext* ctx, ZentDataSource* source) {
    (void)ctx;
    if (!source || source->next)
        return 0;
    source->next = static_cast<const unsigned char*>(source->data);
    source->available = source->dataSize;
    if (!source->next) {
        // A memory source without a block delivers an empty chunk once.
        static const unsigned char empty = 0;
        source->next = &empty;
        source->available = 0;
    }
    return 1;
}

void zentMemorySourceNoop(ZentContext* ctx, ZentDataSource* source) {
    (void)ctx;
    (void)source;
}

namespace {

void copyLoop(ZentContext* ctx, ZentDataSource* source) {
    if (source->beginProc)
        source->beginProc(ctx, source);
    while (source->fillProc && source->fillProc(ctx, source)) {
        if (source->available > 0 && source->next)
            zentWriteBytes(ctx, source->next, source->available);
    }
    if (source->endProc)
        source->endProc(ctx, source);
}

}  // namespace

void zentCopyStreamData(ZentContext* ctx, ZentDataSource* source) {
    if (!zentValid(ctx) || !source)
        return;
    copyLoop(ctx, source);
}

void zentCopyStreamDeflated(ZentContext* ctx, ZentDataSource* source) {
    if (!zentValid(ctx) || !source)
        return;
    // Never nested: a stream already being compressed is left to its owner.
    const bool began = ctx->output && !ctx->output->compressing;
    if (began)
        zentBeginDeflate(ctx);
    copyLoop(ctx, source);
    if (began)
        zentEndDeflate(ctx);
}
