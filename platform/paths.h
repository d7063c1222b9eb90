#pragma once
// Locations and path handling with "/" separators.
#include <string>
#include <string_view>

namespace platform {

// Folder of the running executable (from /proc/self/exe), without a trailing "/".
std::string programDir();
// A file beside the running executable: programDir() + "/" + name.
std::string programDirFile(std::string_view name);

// The per-user folder for settings and for what the programs write:
// $PELORIN_HOME when set, else $XDG_CONFIG_HOME/pelorin, else ~/.config/pelorin.
// Created (with parents) on first use.  No trailing "/".
std::string userDir();
// A file in the per-user folder.
std::string userFile(std::string_view name);
// The same folder and files as a run that only reads its settings takes
// them (and as a child that is to read the same ones is told): nothing is
// created.
std::string userDirPath();
std::string userFilePath(std::string_view name);

// Joins a folder and a name with exactly one "/" between them; an empty
// folder gives the name alone.
std::string joinPath(std::string_view dir, std::string_view name);

// Path splitting.  For "/a/b/name.tar.pdf": dirName "/a/b", baseName
// "name.tar.pdf", stem "name.tar", extension ".pdf" (with the dot; empty when
// the name has no dot).  dirName of a bare name is "".
std::string dirName(std::string_view path);
std::string baseName(std::string_view path);
std::string stem(std::string_view path);
std::string extension(std::string_view path);

// Lower-case ASCII copy.
std::string asciiLower(std::string_view s);

} // namespace platform
