// Opening a document for stamping, with one repair run of the console
// toolkit for a file that the loader cannot read.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system.h"
#include "pdf/zent_internal.h"
#include "pdf/zent_stamp.h"

namespace {

const char* const kSrc = "pdf/main";
const std::string_view kFailureText = "Cann't open input file";

// Looks a bare program name up in the folders of PATH.
std::string findInPath(const std::string& name) {
    std::string path = platform::getEnv("PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = platform::joinPath(dir, name);
            if (platform::isRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

} // namespace

std::string zentPathBesideProgram(const std::string& fileName, bool fallback) {
    std::string beside = platform::programDirFile(fileName);
    if (!fallback || platform::fileExists(beside)) return beside;
    std::string found = findInPath(fileName);
    return found.empty() ? fileName : found;
}

int zentRunChildProcess(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return 0;
    std::string line;
    for (const std::string& a : argv) {
        // The command line as it is logged: options bare, paths quoted.
        if (!line.empty()) line += ' ';
        line += (!a.empty() && a[0] == '-') ? a : "\"" + a + "\"";
    }
    platform::debugOutput(line);

    platform::ChildSpec spec;
    // An argument vector: a file name is one argument whatever it holds.
    spec.argv = argv;
    // The child's environment holds only the caller's GS_LIB, when it is set.
    // The value is passed whole, however long.
    if (const char* gs = std::getenv("GS_LIB")) spec.env.push_back(std::string("GS_LIB=") + gs);
    spec.pollPauseMs = 100;
    spec.chunkSize = 8191;
    spec.timeoutMs = kZentRepairTimeoutMs;

    // The failure text is looked for across chunk boundaries: the end of the
    // previous chunk is kept in front of the next one.
    bool failed = false;
    std::string carry;
    spec.onOutput = [&](std::string_view chunk) {
        if (failed) return;
        std::string text = carry;
        text.append(chunk);
        for (char& c : text)
            if (c == '\b') c = ' ';
        if (text.find(kFailureText) != std::string::npos) {
            failed = true;
            return;
        }
        std::size_t keep = kFailureText.size() - 1;
        carry = text.size() > keep ? text.substr(text.size() - keep) : text;
    };
    platform::ChildResult result = platform::runChild(spec);
    if (!result.started || result.timedOut || failed) return 0;
    return 1;
}

int zentRepairWithToolkit(const char* path, const std::string& toolPath) {
    if (path == nullptr || *path == '\0') return 0;
    std::string tool = toolPath.empty() ? zentPathBesideProgram("quillet", true) : toolPath;
    if (!platform::isRegularFile(tool)) return 0;
    return zentRunChildProcess({tool, "-in", path, "-o", path});
}

int zentOpenStampWithTool(const char* path, const std::string& toolPath) {
    zentLogMessage("ZentOpenStamp: %s, %s:%d\n", path ? path : "", kSrc, __LINE__);
    if (path == nullptr || *path == '\0') return 0;
    ZentOpenResult r = zentOpenPdf_Stamp(path);
    if (r.code == -1) {
        if (zentRepairWithToolkit(path, toolPath) == 0) return -1;
        r = zentOpenPdf_Stamp(path);
        if (r.code == -1) return -1;
    }
    if (r.code == -2 || r.code == -3) return r.code;
    if (r.ctx == nullptr) return -1;
    zentLogMessage("ZentOpenStamp: %s:%d\n", kSrc, __LINE__);
    int handle = SetZentID(r.ctx);
    if (handle == 0) {
        zentLogMessage("ZentOpenStamp: SetZentID error %s:%d\n", kSrc, __LINE__);
        zentCloseAndDeleteContext(r.ctx);
        return -1;
    }
    zentSetDocumentDefaults(r.ctx, 0);
    zentLogMessage("ZentOpenStamp: return OK at here. %s:%d\n", kSrc, __LINE__);
    return handle;
}
