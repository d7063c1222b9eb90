#pragma once
// Where the desktop program's own files are.
#include <string>
#include <string_view>

// The path of a file that belongs beside the program.  What ships with the
// program (the help page, the toolkit) is in the folder of the running
// executable; the settings file and what the program writes ("setup.ini",
// "Error.log") are kept in the per-user folder instead, so that a program
// installed in a read-only folder still works.
std::string GetProgramDirFile(std::string_view name);
