/*
 * Loads a shared object found by the program's own location and hands back one of its functions,
 * passing failures on as text instead of ending the run.
 */
#include "platform/module.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/files.h"
#include "platform/paths.h"

namespace platform {

void* programModuleEntry(const char* name, const char* entry, std::string& problem) {
    problem.clear();
    const std::string dir = programDir();
    // programDir() answers "." when it cannot tell; refusing that keeps the search off the current
    // folder.
    if (dir.empty() || dir[0] != '/') {
        problem = "the program's folder is unknown";
        return nullptr;
    }
    for (const char* sub : {"/", "/../lib/"}) {
        const std::string path = dir + sub + name;
        if (!isRegularFile(path)) continue;
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            problem = why ? why : "cannot load " + path;
            continue;
        }
        if (void* found = ::dlsym(handle, entry)) return found;
        problem = path + " has no " + entry;
    }
    // Still empty only when neither path was a regular file; otherwise the last failure stands.
    if (problem.empty()) problem = std::string(name) + " is in neither " + dir + " nor " + dir + "/../lib";
    return nullptr;
}

void reportModuleProblem(const std::string& problem, const char* lost) {
    std::fprintf(stderr, "%s; %s\n", problem.c_str(), lost);
}

} // namespace platform
