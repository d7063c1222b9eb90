#pragma once
// Modules of our own (shared objects built with the programs), loaded on
// first use so that a run that never needs one never maps the libraries
// behind it.
#include <string>

namespace platform {

// The exported function `entry` of the module file `name`, looked for only
// beside the running program, then in ../lib from there (never along the
// library path, the environment or the current folder).  The module stays
// loaded to the end of the process.  Nothing, with the reason in `problem`,
// when it is missing or cannot be loaded.
void* programModuleEntry(const char* name, const char* entry, std::string& problem);

// Says once on stderr why a module cannot be used and what the run lacks.
void reportModuleProblem(const std::string& problem, const char* lost);

// The table that the module's entry point, `const T* entry(int revision)`,
// hands over; nothing (reported on stderr with `lost`) when the module cannot
// be loaded or was built with another revision of T.
template <class T>
const T* programModuleTable(const char* name, const char* entry, int revision, const char* lost) {
    std::string problem;
    const auto fn = reinterpret_cast<const T* (*)(int)>(programModuleEntry(name, entry, problem));
    const T* table = fn ? fn(revision) : nullptr;
    if (fn && !table) problem = std::string(name) + " belongs to another build";
    if (!table) reportModuleProblem(problem, lost);
    return table;
}

} // namespace platform
