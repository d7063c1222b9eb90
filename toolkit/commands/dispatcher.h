#pragma once
// Input expansion (one file, a folder, a "*.pdf" pattern) and the per-file
// dispatcher that opens each file, runs the requested commands in their
// fixed order and saves the document.
#include <string>
#include <vector>

#include "toolkit/commands/command_options.h"

class Dispatcher {
public:
    // reportRun: the run prints the information report of each file and
    // does nothing else (it was given no command and no output).
    Dispatcher(const CommandOptions& options, bool reportRun) : options_(options), reportRun_(reportRun) {}

    // The exit code: the single file's result; for a batch the first failed
    // file's result, 1 when nothing matched, else 0.
    int ProcessInput(std::string inputPath, const std::string& outputPath);
    int ProcessFile(const std::string& inputPath, const std::string& outputPath);
    int RunCommands(const std::string& inputPath, const std::string& outputPath);

    bool reportMode = false;
    int totalPageCount = 0;

private:
    const CommandOptions& options_;
    bool reportRun_;
    bool batchOutput_ = false;   // the output's name is made up from the input's
};

// Clears list and fills it with folder + "/" + name for every entry of the
// folder (not folders themselves) whose name matches pattern (an fnmatch
// pattern such as "*.pdf"; with ignoreCase, "a.PDF" is found too), in name
// order, names beginning with a dot left out; the number of entries.  An
// empty pattern finds nothing; an empty folder stands for the current one.
int ListPdfFiles(const std::string& folder, const std::string& pattern, std::vector<std::string>& list,
                 bool ignoreCase = true);

// The output path of one file of a batch: outputPath itself when it names
// an existing folder, else its folder part (up to its last "/"), followed
// by the input's name with ".pdf"; "" when outputPath is empty.
std::string BatchOutputPath(const std::string& outputPath, const std::string& inputFile);

// What an input argument names.  A folder (or a missing path ending in "/")
// is a batch of its "*.pdf" files, letter case ignored; a path that names
// no file and whose file name holds *, ? or [ is a batch of the files that
// match it as the shell matches (letter case counts); any other path is one
// file.  problem: why the input cannot be read at all (a pattern in a
// folder name), "" when it can.
struct InputSpec {
    std::string path;      // the argument, with "*.pdf" added for a folder
    bool batch = false;
    std::string folder;    // of a batch: where to look ("" the current folder)
    std::string pattern;   // of a batch: the file-name pattern
    bool ignoreCase = false;
    std::string problem;
};
InputSpec ReadInputPath(const std::string& inputPath);
// The PDF files an input argument names: the path itself, or the files of
// its batch.
std::vector<std::string> InputFiles(const std::string& inputPath);
// "" when no file the command line writes (an export, the log, the output)
// is a file it reads (an input PDF file, an imported XML file), compared by
// device and inode with links followed; else the message that refuses the
// run.  The output may be the input PDF file itself (the repair run).
std::string OutputOverInputProblem(const CommandLine& line);
// Registers with the platform layer every file the run reads (its PDF
// files and the XML files of its imports), so that no write replaces one.
void RegisterRunInputs(const CommandLine& line);
