// Fuzz target: the engine's JPEG, PNG, TIFF and GIF readers.  The first byte
// chooses the reader; the rest is the file, written to a temporary file that
// the reader opens.  The XObject output is discarded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "pdf/resources/zent_image.h"
#include "pdf/zent_internal.h"

namespace {

std::size_t discard(ZentContext*, const void*, std::size_t length) { return length; }

const std::string& scratchPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/fuzz-image-" + std::to_string(getpid());
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const char* const types[] = {"jpeg", "png", "tiff", "gif"};
    const char* type = types[data[0] % 4];
    const std::string& path = scratchPath();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    } else {
        return 0;
    }
    ZentContext* ctx = zentCreateContext();
    if (!ctx) return 0;
    ctx->mode = ZENT_MODE_STAMP;
    zentInitDocument(ctx);
    ctx->writeProc = discard;
    const int slot = zentOpenImageFile(ctx, type, path.c_str(), "page", 1 + data[0] / 4 % 3);
    if (slot >= 0) {
        zentSetScope(ctx, ZENT_SCOPE_PAGE);
        zentDrawImage(ctx, slot, 0, 0, 1);
        zentCloseImage(ctx, slot);
    }
    zentDeleteContext(ctx);
    std::remove(path.c_str());
    return 0;
}
