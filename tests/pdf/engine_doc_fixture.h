#pragma once
// A document context as the open leaves it, whose output goes to a string
// instead of a file, for tests of the writers.
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "pdf/zent_internal.h"

namespace enginetest {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::map<const ZentContext*, std::string>& capturedOutput() {
    static std::map<const ZentContext*, std::string> m;
    return m;
}

inline std::size_t captureWrite(ZentContext* ctx, const void* bytes, std::size_t length) {
    capturedOutput()[ctx].append(static_cast<const char*>(bytes), length);
    return length;
}

struct CapturedDoc {
    ZentContext* ctx = nullptr;
    CapturedDoc() {
        ctx = zentCreateContext();
        ctx->mode = ZENT_MODE_STAMP;
        zentInitDocument(ctx);
        ctx->writeProc = captureWrite;
    }
    ~CapturedDoc() {
        capturedOutput().erase(ctx);
        zentDeleteContext(ctx);
    }
    CapturedDoc(const CapturedDoc&) = delete;
    CapturedDoc& operator=(const CapturedDoc&) = delete;

    // Everything flushed so far plus what is still buffered.
    std::string all() const {
        std::string s = capturedOutput()[ctx];
        s.append(reinterpret_cast<const char*>(ctx->output->buffer.data()), ctx->output->used);
        return s;
    }
    // Clears what was written so far (flushed and buffered), keeping offsets.
    void clear() {
        zentFlushOutput(ctx);
        capturedOutput()[ctx].clear();
    }
    // Enters page scope with one open content stream, as a page begin does.
    void beginPage() {
        zentSetScope(ctx, ZENT_SCOPE_PAGE);
        ctx->gstateDepth = 0;
        zentResetGraphicsRecord(ctx);
        zentResetTextState(ctx);
        zentResetColors(ctx);
        ctx->streamOpen = ZENT_CONTENT_STREAM;
    }
};

}  // namespace enginetest
