/*
 * Keeps one folder for each dialog kind in a map: RememberDialogFolder stores it,
 * StartInLastFolder puts it into the next request.
 */
#include "app/recent_folders.h"

#include <map>

#include "platform/paths.h"

namespace {
// The local static is built at the first call, so the map exists whenever it is used.
std::map<FileDialogKind, std::string>& folders()
{
    static std::map<FileDialogKind, std::string> last;
    return last;
}
} // namespace

std::string LastDialogFolder(FileDialogKind kind)
{
    const auto it = folders().find(kind);
    return it == folders().end() ? std::string() : it->second;
}

void RememberDialogFolder(FileDialogKind kind, const std::string& chosenPath)
{
    const std::string folder = platform::dirName(chosenPath);
    if (!folder.empty())
        folders()[kind] = folder;
}

ui::FileRequest StartInLastFolder(FileDialogKind kind, ui::FileRequest request)
{
    // With nothing remembered, the request keeps its own initial folder.
    if (const std::string folder = LastDialogFolder(kind); !folder.empty())
        request.initialDir = folder;
    return request;
}
