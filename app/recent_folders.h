#pragma once
// The folder that each kind of file dialog last took a file from, so that
// the next dialog of that kind opens there.  Kept while the program runs.
#include <string>

#include "platform/ui/modal.h"

enum class FileDialogKind { Image, Profile, LinkFile };

// "" until a dialog of that kind has been answered.
std::string LastDialogFolder(FileDialogKind kind);
// Remembers the folder of a chosen file.
void RememberDialogFolder(FileDialogKind kind, const std::string& chosenPath);
// request with its initial folder set to the last one of that kind.
ui::FileRequest StartInLastFolder(FileDialogKind kind, ui::FileRequest request);
