// Object numbers and offsets of the new objects, content stream objects with
// their length objects, the rows of the source cross-reference, and the
// incremental update appended after the source's own bytes.
#include "pdf/zent_internal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unistd.h>

// The digest functions of libcrypto itself, without its provider layer: that
// layer reads the OpenSSL configuration and loads providers at its first use,
// which costs more than the whole update of a small file.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

std::size_t zentGrownCapacity(const ZentContext* ctx, std::size_t size, std::size_t first,
                              std::size_t limit) {
    if (size == 0)
        return first;
    std::size_t capacity = size * 2;
    // A stamp on page after page adds about as many entries to a table on
    // each page: the table is grown once to what the rest would need at
    // that rate (and a sixteenth more) rather than doubled again and again,
    // every doubling copying the whole table into fresh memory.
    const int done = ctx->currentPage;
    const int total = ctx->pageCount;
    if (done > 0 && total > done) {
        std::uint64_t estimate = static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(total) /
                                 static_cast<std::uint64_t>(done);
        estimate += estimate / 16;
        capacity = std::max<std::size_t>(capacity, static_cast<std::size_t>(std::min<std::uint64_t>(estimate, limit)));
    }
    return capacity;
}

int zentAllocObjectId(ZentContext* ctx) {
    if (!zentValid(ctx))
        return -1;
    auto& offsets = ctx->objectOffsets;
    if (offsets.empty())
        offsets.push_back(-1);  // entry 0, never used
    // Reserved, not filled: only the entries handed out are ever touched.
    if (offsets.size() == offsets.capacity())
        offsets.reserve(zentGrownCapacity(ctx, offsets.size(), 2048, ZENT_MAX_OBJECT_NUMBER + 2u));
    offsets.push_back(-1);
    ctx->objectCount = static_cast<int>(offsets.size() - 1);
    return ctx->objectCount;
}

namespace {

// The header of new object local ("%ld 0 obj\n") at at; returns its end.
char* objectHeader(const ZentContext* ctx, char* at, int local) {
    at = zentDecimal(at, static_cast<std::int64_t>(local) + ctx->sourceObjectCount);
    std::memcpy(at, " 0 obj\n", 7);
    return at + 7;
}

template <std::size_t N>
char* putLiteral(char* at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

}  // namespace

int zentBeginObject(ZentContext* ctx, int local) {
    if (!zentValid(ctx))
        return -1;
    if (local == 0)
        local = zentAllocObjectId(ctx);
    if (local < 1 || local > ctx->objectCount) {
        zentError(ctx, ZENT_ERR_RANGE, "object number never handed out");
        return -1;
    }
    ctx->objectOffsets.set(static_cast<std::size_t>(local), zentOutputOffset(ctx));
    char header[48];
    zentWriteBytes(ctx, header, static_cast<std::size_t>(objectHeader(ctx, header, local) - header));
    return local;
}

void zentBeginStream(ZentContext* ctx) {
    if (!zentValid(ctx) || ctx->streamOpen != 0)
        return;
    if (static_cast<std::size_t>(ctx->streamCount) >= ctx->streamIds.size()) {
        const std::size_t capacity = ctx->streamIds.empty() ? 64 : ctx->streamIds.size() * 2;
        ctx->streamIds.resize(capacity, 0);
        ctx->streamLayers.resize(capacity, 0);
    }
    // The object header and the stream dictionary in one piece:
    // "%ld 0 obj\n", " <<", "/Length %ld 0 R ", the filter, ">>\n", "stream\n".
    const int n = zentAllocObjectId(ctx);
    ctx->objectOffsets.set(static_cast<std::size_t>(n), zentOutputOffset(ctx));
    ctx->streamIds[static_cast<std::size_t>(ctx->streamCount)] = n;
    ctx->streamLayers[static_cast<std::size_t>(ctx->streamCount)] = 0;
    ctx->streamOpen = ZENT_CONTENT_STREAM;
    ctx->streamLengthId = zentAllocObjectId(ctx);
    char header[128];
    char* at = objectHeader(ctx, header, n);
    at = putLiteral(at, " <</Length ");
    at = zentDecimal(at, static_cast<std::int64_t>(ctx->streamLengthId) + ctx->sourceObjectCount);
    at = putLiteral(at, " 0 R ");
    if (ctx->compressLevel != 0)
        at = putLiteral(at, "/Filter /FlateDecode ");
    at = putLiteral(at, ">>\nstream\n");
    zentWriteBytes(ctx, header, static_cast<std::size_t>(at - header));
    if (ctx->compressLevel != 0)
        zentBeginDeflate(ctx);
    ctx->streamStart = zentOutputOffset(ctx);
    ++ctx->streamCount;
}

void zentEndStream(ZentContext* ctx) {
    if (!zentValid(ctx) || ctx->streamOpen == 0)
        return;
    zentEndText(ctx);
    ctx->streamOpen = 0;
    zentEndDeflate(ctx);
    const std::int64_t length = zentOutputOffset(ctx) - ctx->streamStart;
    const int local = ctx->streamLengthId;
    if (local < 1 || local > ctx->objectCount) {
        // (never so: the number was handed out with the stream)
        zentPuts(ctx, "endstream\nendobj\n");
        zentBeginObject(ctx, local);
        zentPrintf(ctx, "%ld endobj\n", length);
        return;
    }
    // "endstream\n", "endobj\n", then the length object: its header, "%ld ", "endobj\n".
    char text[96];
    char* at = putLiteral(text, "endstream\nendobj\n");
    ctx->objectOffsets.set(static_cast<std::size_t>(local), zentOutputOffset(ctx) + (at - text));
    at = objectHeader(ctx, at, local);
    at = zentDecimal(at, length);
    at = putLiteral(at, " endobj\n");
    zentWriteBytes(ctx, text, static_cast<std::size_t>(at - text));
}

int zentRecordSourceObject(ZentContext* ctx, int number, std::int64_t offset, int generation, bool inUse) {
    if (!zentValid(ctx))
        return 0;
    if (number < 0 || number > ZENT_MAX_OBJECT_NUMBER)
        return 0;
    auto& rows = ctx->sourceXref.rows;
    const std::size_t n = static_cast<std::size_t>(number);
    if (n >= rows.size()) {
        const std::size_t capacity = rows.empty() ? 10240 : rows.size();
        rows.resize(capacity * (n / capacity + 1), ZentSourceXrefRow{});
    }
    if (rows[n].offset == -1) {
        rows[n].offset = offset;
        rows[n].generation = generation;
        rows[n].free = !inUse;
    }
    return 1;
}

int zentSourceGeneration(const ZentContext* ctx, std::int64_t number) {
    if (ctx == nullptr || number <= 0 || number >= static_cast<std::int64_t>(ctx->sourceXref.rows.size())) return 0;
    return ctx->sourceXref.rows[static_cast<std::size_t>(number)].generation;
}

void zentGrowPageSlots(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    // Twice the capacity, or at once room for every page of the document.
    const std::size_t capacity =
        ctx->pageSlots.empty() ? 512
                               : std::max(ctx->pageSlots.size() * 2, static_cast<std::size_t>(std::max(ctx->pageCount, 0)) + 1);
    ctx->pageSlots.resize(capacity, -1);
}

void zentClearDocInfo(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    ctx->docInfo = ZentDocInfo{};
}

void zentFreeDocInfo(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    ctx->docInfo = ZentDocInfo{};
}

namespace {

// The new file identifier: MD5 over the offset of "xref", a snapshot of the
// context that differs between runs and files, and the output path.
void fileIdentifier(ZentContext* ctx, std::int64_t xrefOffset, unsigned char digest[16]) {
    unsigned char x[4];
    for (int i = 0; i < 4; ++i)
        x[i] = static_cast<unsigned char>((static_cast<std::uint64_t>(xrefOffset) >> (8 * i)) & 0xFF);
    static std::uint64_t runCounter = 0;
    struct Snapshot {
        const void* record;
        std::int64_t sourceLength;
        std::int64_t clock;
        std::uint64_t counter;
        int objectCount;
        int sourceObjectCount;
        int pageCount;
        int pagesStarted;
        int pid;
    } snap{};
    snap.record = ctx;
    snap.sourceLength = ctx->sourceLength;
    snap.clock = std::chrono::system_clock::now().time_since_epoch().count();
    snap.counter = ++runCounter;
    snap.objectCount = ctx->objectCount;
    snap.sourceObjectCount = ctx->sourceObjectCount;
    snap.pageCount = ctx->pageCount;
    snap.pagesStarted = ctx->pagesStarted;
    snap.pid = static_cast<int>(getpid());

    std::memset(digest, 0, 16);
    MD5_CTX md;
    if (MD5_Init(&md) != 1)
        return;
    MD5_Update(&md, x, sizeof x);
    MD5_Update(&md, &snap, sizeof snap);
    if (ctx->sourcePath && *ctx->sourcePath != "-")
        MD5_Update(&md, ctx->sourcePath->data(), ctx->sourcePath->size());
    MD5_Final(digest, &md);
}

}  // namespace

void zentWriteIncrementalUpdate(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    if (ctx->streamOpen != 0)
        zentEndStream(ctx);
    zentWriteFonts(ctx);
    // A number handed out but never written would leave a row without an
    // object; it gets a null object so that the table stays valid.
    for (int k = 1; k <= ctx->objectCount; ++k) {
        if (ctx->objectOffsets[static_cast<std::size_t>(k)] == -1) {
            zentBeginObject(ctx, k);
            zentPuts(ctx, "null\nendobj\n");
        }
    }

    // The numbers must stay within what the loader reads back: an update
    // past them would leave a file that the engine cannot open again.
    if (static_cast<std::int64_t>(ctx->sourceObjectCount) + ctx->objectCount > ZENT_MAX_OBJECT_NUMBER) {
        zentFailOutput(ctx, "object numbers beyond the highest the engine reads");
        return;
    }

    zentPuts(ctx, "\n");
    const std::int64_t xref = zentOutputOffset(ctx);
    zentPuts(ctx, "xref\n");
    zentPuts(ctx, "0 1\n");
    zentPuts(ctx, "0000000000 65535 f \n");
    // The rows are formatted as "%ld %ld\n" and "%010ld %05ld n \n" would
    // format them, and go out in blocks; a long table reaches the file while
    // it is written rather than all at the end.
    char block[16384];
    char* at = block;
    constexpr std::size_t kRowRoom = 96;  // the longest row, with its subsection line
    const auto putRows = [&](bool last) {
        if (!last && static_cast<std::size_t>(block + sizeof block - at) >= kRowRoom)
            return;
        zentWriteBytes(ctx, block, static_cast<std::size_t>(at - block));
        at = block;
        zentFlushWhenFull(ctx);
    };
    for (std::size_t i = 0; i < ctx->changedObjects.size(); ++i) {
        const int number = ctx->changedObjects[i];
        if (number == -1)
            break;
        if (number < 0 || static_cast<std::size_t>(number) >= ctx->sourceXref.rows.size())
            continue;
        const ZentSourceXrefRow& row = ctx->sourceXref.rows[static_cast<std::size_t>(number)];
        if (row.offset < 0)
            continue;
        at = zentDecimal(at, number);
        at = putLiteral(at, " 1\n");
        at = zentDecimal(at, row.offset, 10);
        *at++ = ' ';
        at = zentDecimal(at, row.generation, 5);
        at = putLiteral(at, " n \n");
        putRows(false);
    }
    at = zentDecimal(at, static_cast<std::int64_t>(ctx->sourceObjectCount) + 1);
    *at++ = ' ';
    at = zentDecimal(at, ctx->objectCount);
    *at++ = '\n';
    for (int k = 1; k <= ctx->objectCount; ++k) {
        at = zentDecimal(at, ctx->objectOffsets[static_cast<std::size_t>(k)], 10);
        at = putLiteral(at, " 00000 n \n");
        putRows(false);
    }
    putRows(true);

    zentPuts(ctx, "trailer");
    zentPuts(ctx, "\n");
    zentPuts(ctx, " <<");
    zentPuts(ctx, "\n");
    zentPrintf(ctx, "/Size %ld ",
               static_cast<std::int64_t>(ctx->sourceObjectCount) + ctx->objectCount + 1);
    zentPuts(ctx, "\n");
    // Each reference names the object's own generation.
    if (ctx->infoObject != 0)
        zentPrintf(ctx, "/Info %ld %d R ", ctx->infoObject, zentSourceGeneration(ctx, ctx->infoObject));
    zentPuts(ctx, "\n");
    if (ctx->rootObject != 0)
        zentPrintf(ctx, "/Root %ld %d R ", ctx->rootObject, zentSourceGeneration(ctx, ctx->rootObject));
    zentPuts(ctx, "\n");
    if (ctx->prevXrefOffset != 0)
        zentPrintf(ctx, "/Prev %ld ", ctx->prevXrefOffset);
    zentPuts(ctx, "\n");
    zentPrintf(ctx, "/Zentrik %ld ", ctx->sourceLength);
    zentPuts(ctx, "\n");

    unsigned char digest[16];
    fileIdentifier(ctx, xref, digest);
    std::string hex;
    for (unsigned char b : digest)
        zentFormatInteger(hex, b, 2, '0', 16);
    zentPuts(ctx, "/ID[<");
    zentPuts(ctx, hex);
    zentPuts(ctx, "><");
    zentPuts(ctx, hex);
    zentPuts(ctx, ">] ");
    zentPuts(ctx, "\n");
    zentPuts(ctx, ">>\n");
    zentPuts(ctx, "\nstartxref\n");
    zentPrintf(ctx, "\n%ld\n", xref);
    zentPuts(ctx, "%%EOF\r\n");
}
