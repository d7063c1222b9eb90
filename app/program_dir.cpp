#include "app/program_dir.h"

#include <array>

#include "platform/paths.h"

namespace {
// Files that the program writes, compared without regard to case.
constexpr std::array<std::string_view, 2> kUserFiles = {"setup.ini", "error.log"};
}

std::string GetProgramDirFile(std::string_view name)
{
    const std::string lower = platform::asciiLower(name);
    for (std::string_view f : kUserFiles)
        if (lower == f)
            return platform::userFile(name);
    return platform::programDirFile(name);
}
