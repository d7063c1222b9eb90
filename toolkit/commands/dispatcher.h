#pragma once
// Input expansion (one file, a folder, a "*.pdf" pattern) and the per-file
// dispatcher that opens each file, runs the requested commands in their
// fixed order and saves the document.
#include <string>
#include <vector>

#include "toolkit/commands/command_options.h"

class Dispatcher {
public:
    // argumentCount: the number of command-line arguments after the program
    // name; exactly two (-in and its path) is report mode.
    Dispatcher(const CommandOptions& options, int argumentCount)
        : options_(options), argumentCount_(argumentCount) {}

    // The exit code: the single file's result; for a batch the first failed
    // file's result, 1 when nothing matched, else 0.
    int ProcessInput(std::string inputPath, const std::string& outputPath);
    int ProcessFile(const std::string& inputPath, const std::string& outputPath);
    int RunCommands(const std::string& inputPath, const std::string& outputPath);

    bool reportMode = false;
    int totalPageCount = 0;

private:
    const CommandOptions& options_;
    int argumentCount_;
    bool batchOutput_ = false;   // the output's name is made up from the input's
};

// Clears list and fills it with folder + "/" + name for every entry of the
// folder (not folders themselves) whose name matches pattern (a file-name
// pattern such as "*.pdf", letter case ignored, so that "a.PDF" is found),
// in name order, names beginning with a dot left out; the number of entries.  An empty pattern finds nothing;
// an empty folder stands for the current one.
int ListPdfFiles(const std::string& folder, const std::string& pattern, std::vector<std::string>& list);

// The output path of one file of a batch: outputPath itself when it names
// an existing folder, else its folder part (up to its last "/"), followed
// by the input's name with ".pdf"; "" when outputPath is empty.
std::string BatchOutputPath(const std::string& outputPath, const std::string& inputFile);

// The input argument with "*.pdf" added for a folder (or a missing path
// ending in "/"); it names a batch when it then holds "*.pdf".
std::string ExpandInputPath(std::string inputPath);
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
