#pragma once
// The command line of quillet and the switches of compress.ini.
#include <string>
#include <string_view>

// Filled with zeros before the command line is read.  For compress.ini: 0
// while a section is absent, -1 for a key missing from a present section.
struct CommandOptions {
    int colorImagePresent = 0;
    int monoImagePresent = 0;
    int colorQuality = 0;
    int colorImageSize = 0;
    int colorCompressFormat = 0;
    int monoQuality = 0;
    int monoImageSize = 0;
    int monoCompressFormat = 0;
    int removeMetadata = 0;
    int removeJavaScript = 0;
    int removeComment = 0;
    int removeThumb = 0;
    int compressStream = 0;
    int removeEmbeddedFile = 0;
    int removeBookmarks = 0;
    int removePrivateData = 0;
    int removeNamesDestination = 0;
    int removeForm = 0;
    std::string getFormPath;
    std::string writeFormPath;
    std::string pageSizePath;
    int getPageSize = 0;
    std::string getCommentPath;
    int getComment = 0;
    std::string writeCommentPath;
    std::string getContentArg;
    std::string setContentPath;
    std::string addToContentPath;
    int commandFlags = 0;   // 1 getbookmark, 2 setbookmark, 4 getdocinfo, 8 setdocinfo
    std::string bookmarkPath;
    std::string docInfoPath;
    std::string deleteText;
};

// The option scanner: each call looks at the argument at optionIndex.
class OptionScanner {
public:
    OptionScanner(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}
    // The next option word as typed (without its "-"), or "" when the list
    // ends: at the end of the arguments, at an argument without "-", or at a
    // word found nowhere in the option string.  A word may match in the
    // middle of an option name.  When the matched text is followed by ":" in
    // the option string, the next argument is the option's argument.
    std::string GetNextOption(std::string_view optionString);

    int optionIndex = 1;
    bool hasArgument = false;
    std::string optionArgument;

private:
    int argc_;
    const char* const* argv_;
};

// What the command line asked for.
struct CommandLine {
    CommandOptions options;
    std::string inputPath;
    std::string outputPath;
    std::string logPath;
    bool logGiven = false;
    bool usage = false;   // print the usage line and exit with 1
    // A word with a leading "-" that is no option, at which the option list
    // ended ("-" alone included): reported, and the run does not start.
    std::string unknownOption;
    // Why the command line is refused, for the message before the usage:
    // an unknown option, a word that is neither an option nor the argument
    // of one, an option without its argument.  Empty when the usage was
    // asked for (-h) or no input was given.
    std::string problem;
};

extern const char kOptionSpec[];

CommandLine ParseCommandLine(int argc, const char* const* argv);
// True when the record asks for at least one document command (an export,
// an import or a change).
bool RequestsCommand(const CommandOptions& options);
// Reads the sections colorimage, monimage and data of an ini file into the
// record; a missing file or section leaves its fields as they are.
void ReadCompressIni(const std::string& path, CommandOptions& options);
// The usage: the copyright line, then the options and the removal switches
// of compress.ini, grouped, a few words each.
std::string UsageLine();
// The maker's notice, shown on 1 January 2001 only.
void ShowCopyrightNotice();
