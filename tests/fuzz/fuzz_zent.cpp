// Fuzz target: the engine's open, stamp and close of a whole file, on a
// temporary file and with no repair tool, and the round trip: a file that
// the engine opened and stamped opens and stamps again, and so does what
// each later run wrote.  A close that appended nothing leaves the file as
// the open read it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include "pdf/zent.h"
#include "pdf/zent_internal.h"
#include "pdf/zent_stamp.h"

namespace {

// Objects a run adds at most (two line stamps on a page, with the streams
// around the page's own content); a source numbered closer to the highest
// number the engine reads may see its update refused.
constexpr int kObjectsPerRun = 64;

const std::string& workDir() {
    static const std::string dir = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string d = std::string(base) + "/zent_fuzz_" + std::to_string(getpid());
        mkdir(d.c_str(), 0700);
        return d;
    }();
    return dir;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

[[noreturn]] void fail(const char* what, int value) {
    std::fprintf(stderr, "fuzz_zent: %s (%d)\n", what, value);
    std::abort();
}

// Opens the file, adds two line stamps (on the even pages only with
// evenPages: on a one-page file an update without objects) and closes it.
// Returns the open's result; appended tells whether the close appended its
// update, nearLimit whether the document is numbered so high that a refused
// update is right.
int stampOnce(const std::string& path, bool evenPages, bool& appended, bool& nearLimit) {
    const std::string noTool = workDir() + "/no-repair-tool";
    const int h = zentOpenStampWithTool(path.c_str(), noTool);
    appended = false;
    nearLimit = false;
    if (h <= 0) return h;
    ZentContext* ctx = zentLookupHandle(h);
    nearLimit = ctx && ctx->sourceObjectCount > ZENT_MAX_OBJECT_NUMBER - kObjectsPerRun;
    const std::string before = readAll(path);
    ZentSetOption(h, ZentOptSourceName, 0, 0, path.c_str(), nullptr);
    if (evenPages) ZentSetOption(h, ZentOptStampPageRange, -2, -2, nullptr, nullptr);
    ZentAddLineStamp(h, -1, -1, -1, -1, 3, 0xFF, 5, 5, 90, 0, 50, 0);
    ZentAddLineStamp(h, -5, -5, -5, -5, 2, 0xFF00, 0, 0, 0, 1, 0, 40);
    ZentCloseStamp(h);
    appended = ZentLastCloseAppended() == 1;
    if (!appended) {
        // Nothing appended: the file holds what was read, at most without a
        // torn update after the document.
        const std::string after = readAll(path);
        if (after.size() > before.size() || before.compare(0, after.size(), after) != 0)
            fail("a close that appended nothing changed the file", static_cast<int>(after.size()));
    }
    return h;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The engine's settings file goes to the work folder, not the user's.
    setenv("PELORIN_HOME", workDir().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = workDir() + "/input.pdf";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    bool appended = false, nearLimit = false;
    if (stampOnce(path, size % 2 == 1, appended, nearLimit) <= 0) return 0;
    // What the engine wrote (or left) it opens again, and stamps again.
    bool again = false;
    const int second = stampOnce(path, false, again, nearLimit);
    if (second <= 0) fail("the stamped file does not open again", second);
    if (!again && !nearLimit) fail("the second close appended nothing", 0);
    const int third = stampOnce(path, false, again, nearLimit);
    if (third <= 0) fail("the file stamped twice does not open again", third);
    // Every file the engine stamped opens again.
    const int fourth = zentOpenStampWithTool(path.c_str(), workDir() + "/no-repair-tool");
    if (fourth <= 0) fail("the file stamped three times does not open again", fourth);
    zentDiscardDocument(fourth);
    return 0;
}
