/*
 * Turns the program's arguments and the compress.ini switches into one options record, and
 * supplies the usage text and a dated notice. ParseCommandLine calls OptionScanner in a loop; the
 * scanner matches words against kOptionSpec, and the parser then decides whether the word is a
 * full option name, whether its argument is acceptable and which field it fills. The first problem
 * ends parsing with usage set and a message in the result. ReadCompressIni fills other fields of
 * the same record, and RequestsCommand looks just at those set from the command line.
 */
#include "toolkit/commands/command_options.h"

#include <cstdio>

#include "platform/ini.h"
#include "platform/system.h"
#include "platform/text.h"

// A name followed by ":" takes an argument; the closing v, ? and h are single-letter flags. The
// scanner takes the first place where a word matches, so a new name must not contain an existing
// option's full text ahead of that option with a different ending.
const char kOptionSpec[] =
    "in:o:getform:writeform:getbookmark:setbookmark:getpagesize:getcomment:writecomment:getcontent:"
    "setcontent:addtocontent:getdocinfo:setdocinfo:deletefromcontent:log:v?h";

std::string OptionScanner::GetNextOption(std::string_view optionString)
{
    // Stops without moving optionIndex, so the caller can look at the argument that ended the
    // list.
    if (optionIndex >= argc_ || !argv_[optionIndex] || argv_[optionIndex][0] != '-')
        return {};
    const std::string_view word = argv_[optionIndex] + 1;
    for (std::size_t pos = 0; pos < optionString.size(); ++pos) {
        // Compares the word at each position, not just at the start of a name. "form" matches
        // inside "getform" and, as ":" follows, even takes an argument; ParseCommandLine rejects
        // such a word later.
        if (optionString[pos] == ':' || optionString.substr(pos, word.size()) != word)
            continue;
        const std::size_t after = pos + word.size();
        if (after < optionString.size() && optionString[after] == ':') {
            // The next argument is taken whatever it looks like, even with a leading "-". For an
            // option in last place hasArgument is false and the argument empty, which sets it
            // apart from an argument given as "".
            hasArgument = optionIndex + 1 < argc_ && argv_[optionIndex + 1];
            optionArgument = hasArgument ? argv_[optionIndex + 1] : "";
            // May step past argc when the option stands last; the bounds test at the top of the
            // next call covers that.
            optionIndex += 2;
        } else {
            hasArgument = false;
            optionArgument.clear();
            optionIndex += 1;
        }
        return std::string(word);
    }
    return {};
}

namespace {

// What each option that takes an argument expects, as the usage names it.
std::string_view argumentName(std::string_view option)
{
    if (option == "in")
        return "INPUT";
    if (option == "o")
        return "OUTPUT";
    if (option == "deletefromcontent")
        return "TEXT";
    return "FILE";
}

// True when the word (without its "-") names an option that takes an
// argument (a name followed by ":" in the option string).
bool takesArgument(std::string_view word)
{
    const std::string_view spec = kOptionSpec;
    // Cuts the option string at each ":" and compares whole names, so "form" is refused here
    // although the scanner matches it. The closing "v?h" has no ":" after it and is never
    // compared.
    for (std::size_t pos = 0, end; (end = spec.find(':', pos)) != std::string_view::npos; pos = end + 1)
        if (spec.substr(pos, end - pos) == word)
            return true;
    return false;
}

// The message for a word left over after the options.  Right after the
// input path it is most likely a file name the shell made of a pattern.
std::string leftOverWordProblem(const std::string& word, bool afterInput)
{
    std::string text = "unexpected word " + word;
    const std::size_t slash = word.rfind('/');
    const std::string name = slash == std::string::npos ? word : word.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (afterInput && dot != std::string::npos && dot > 0) {
        const std::string folder = slash == std::string::npos ? std::string() : word.substr(0, slash + 1);
        return text + "; quote a pattern: -in '" + folder + "*" + name.substr(dot) + "'";
    }
    return text + "; options begin with \"-\" and each takes at most one argument";
}

} // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv)
{
    CommandLine line;
    CommandOptions& o = line.options;
    OptionScanner scanner(argc, argv);
    // With -1 the test against inputArgumentAt + 1 compares with 0, which optionIndex, starting at
    // 1, never is; so no pattern is suggested before an -in was read.
    int inputArgumentAt = -1;   // the index of the last -in's argument
    for (;;) {
        // Saved before the scan because a lone "-" matches as an empty word and moves optionIndex
        // on; the checks below still need the argument it came from.
        const int at = scanner.optionIndex;
        const std::string word = scanner.GetNextOption(kOptionSpec);
        if (word.empty()) {
            // A mistyped option is said, not taken for the end of the list,
            // and so is a word left over after the options: the run does
            // not start with part of what was asked.
            if (at < argc && argv[at] && argv[at][0] == '-') {
                line.unknownOption = argv[at];
                line.problem = "unknown option " + line.unknownOption;
                line.usage = true;
                return line;
            }
            // Reached for a word without a leading "-", an empty argument included.
            if (at < argc && argv[at]) {
                line.problem = leftOverWordProblem(argv[at], at == inputArgumentAt + 1);
                line.usage = true;
                return line;
            }
            break;
        }
        const std::string& arg = scanner.optionArgument;
        if (takesArgument(word)) {
            // An option that stands last has no argument; one followed by
            // another option has forgotten its own (a text to blank out
            // may begin with "-").
            const bool takenOption =
                word != "deletefromcontent" && arg.size() > 1 && arg[0] == '-' && takesArgument(arg.substr(1));
            // An empty argument asks for standard output where an export
            // can print; anywhere else the option would do nothing.
            const bool emptyMeansNothing = arg.empty() && word != "getpagesize" && word != "getdocinfo" &&
                                           word != "getcomment" && word != "getbookmark";
            // For "-in -o out.pdf" the argument of -in is "-o", itself an option with an argument,
            // so the run is refused with "-in INPUT" as the hint. A flag such as -h is not caught
            // this way and becomes the argument. The four printable exports accept "" but are
            // still refused when they stand last with no argument at all.
            if (!scanner.hasArgument || takenOption || emptyMeansNothing) {
                const std::string wanted = "-" + word + " " + std::string(argumentName(word));
                line.problem = takenOption ? "the option -" + word + " is followed by the option " + arg +
                                                 ", not by its argument: " + wanted
                                           : "the option -" + word + " needs its argument: " + wanted;
                line.usage = true;
                return line;
            }
        }
        // A repeated option overwrites the earlier value, so the last one counts.
        if (word == "in") {
            line.inputPath = arg;
            inputArgumentAt = at + 1;
        } else if (word == "o") {
            line.outputPath = arg;
        } else if (word == "getform") {
            o.getFormPath = arg;
        } else if (word == "writeform") {
            o.writeFormPath = arg;
        } else if (word == "getbookmark") {
            o.bookmarkPath = arg;
            // The bit records which command filled bookmarkPath. The path alone could not show
            // that an export was asked for, since an empty one means standard output.
            o.commandFlags |= 1;
        } else if (word == "setbookmark") {
            o.bookmarkPath = arg;
            o.commandFlags |= 2;
        } else if (word == "getdocinfo") {
            o.docInfoPath = arg;
            o.commandFlags |= 4;
        } else if (word == "setdocinfo") {
            o.docInfoPath = arg;
            o.commandFlags |= 8;
        } else if (word == "getpagesize") {
            o.pageSizePath = arg;
            o.getPageSize = 1;
        } else if (word == "getcomment") {
            o.getCommentPath = arg;
            o.getComment = 1;
        } else if (word == "writecomment") {
            o.writeCommentPath = arg;
        } else if (word == "getcontent") {
            o.getContentArg = arg;
        } else if (word == "setcontent") {
            o.setContentPath = arg;
        } else if (word == "addtocontent") {
            o.addToContentPath = arg;
        } else if (word == "deletefromcontent") {
            o.deleteText = arg;
        } else if (word == "log") {
            line.logPath = arg;
            line.logGiven = true;
        } else {
            // The flags v, ? and h ask for the usage; a word that only
            // matches part of a name is mistyped.
            if (word != "v" && word != "?" && word != "h")
                line.problem = "unknown option -" + word;
            // Returns at once, so options after the flag are not read. A problem is set just for a
            // word that is none of the three flags, such as "form".
            line.usage = true;
            return line;
        }
    }
    if (line.inputPath.empty()) {
        // With no arguments at all the usage appears without a reason; with other options but no
        // -in the reason is given too.
        if (argc > 1)
            line.problem = "no input given: -in INPUT";
        line.usage = true;
    }
    return line;
}

bool RequestsCommand(const CommandOptions& o)
{
    // Commands that accept an empty path are recognised by their number or flag bit, the others by
    // a path or text that is not empty, which the parser guarantees for them. The compress.ini
    // switches do not count as commands.
    return o.getPageSize == 1 || o.commandFlags != 0 || !o.getFormPath.empty() || !o.writeFormPath.empty() ||
           o.getComment == 1 || !o.writeCommentPath.empty() || !o.getContentArg.empty() ||
           !o.setContentPath.empty() || !o.addToContentPath.empty() || !o.deleteText.empty();
}

void ReadCompressIni(const std::string& path, CommandOptions& o)
{
    platform::IniFile ini;
    if (!ini.load(path))
        return;
    // A key missing from a section that is present yields -1, which keeps it apart from a key set
    // to 0.
    auto value = [&](const char* section, const char* key) { return int(ini.getInt(section, key, -1)); };
    // A section without lines is treated like an absent one: its fields and the present mark keep
    // their values.
    if (!ini.sectionLines("colorimage").empty()) {
        o.colorImagePresent = 1;
        o.colorQuality = value("colorimage", "quality");
        o.colorImageSize = value("colorimage", "imagesize");
        o.colorCompressFormat = value("colorimage", "compressformat");
    }
    if (!ini.sectionLines("monimage").empty()) {
        o.monoImagePresent = 1;
        o.monoQuality = value("monimage", "quality");
        o.monoImageSize = value("monimage", "imagesize");
        o.monoCompressFormat = value("monimage", "compressformat");
    }
    // This section has no present mark. With just removecomment=1 in it, removeComment becomes 1
    // and the nine other fields -1, so a switch has to be compared with 1; a test for non-zero
    // would take a missing key as switched on.
    if (!ini.sectionLines("data").empty()) {
        o.removeMetadata = value("data", "removemetadata");
        o.removeJavaScript = value("data", "removejavascript");
        o.removeThumb = value("data", "removethumb");
        o.removeComment = value("data", "removecomment");
        o.removeBookmarks = value("data", "removebookmarks");
        o.removePrivateData = value("data", "removeprivatedata");
        o.removeNamesDestination = value("data", "removenamesdestination");
        o.removeForm = value("data", "removeform");
        o.removeEmbeddedFile = value("data", "removeembeddedfile");
        o.compressStream = value("data", "compressstream");
    }
}

// The text is written by hand, so a change to kOptionSpec, to the argument names or to the options
// that accept "" (marked * here) has to be repeated in it.
std::string UsageLine()
{
    return "quillet - PDF toolkit, Copyright (C) pelorin developers.\n"
           "\n"
           "Usage: quillet -in INPUT [-o OUTPUT] [-log FILE] [commands]\n"
           "\n"
           "Input, output and messages:\n"
           "  -in INPUT        a PDF file, a folder (its *.pdf files) or a quoted pattern\n"
           "                   such as 'docs/*.pdf'; -in INPUT alone prints a report\n"
           "                   (version, pages, document information) of each file\n"
           "  -o OUTPUT        the PDF file to write (a version above 1.4 becomes 1.4);\n"
           "                   for a folder or a pattern, the folder to write into\n"
           "                   (end it with /); without -o nothing is saved\n"
           "  -log FILE        append the messages to FILE instead of standard error\n"
           "\n"
           "Exports (FILE \"\" prints to standard output where marked *):\n"
           "  -getpagesize FILE    page boxes and rotation as XML *\n"
           "  -getdocinfo FILE     document information (title, author, ...) as XML *\n"
           "  -getbookmark FILE    bookmarks as XML *\n"
           "  -getcomment FILE     annotations as XML *\n"
           "  -getform FILE        form field values as XML\n"
           "  -getcontent FILE[/PAGES]\n"
           "                       page contents as text files beside FILE, listed in\n"
           "                       FILE; PAGES such as 2,4-6 or -3 or 5- (default: all)\n"
           "\n"
           "Changes (saved only with -o):\n"
           "  -setdocinfo FILE     document information from XML\n"
           "  -setbookmark FILE    replace the bookmarks with those of FILE\n"
           "  -writecomment FILE   add the annotations of FILE\n"
           "  -writeform FILE      fill the form fields with the values of FILE\n"
           "  -setcontent FILE     replace page contents with the files FILE lists\n"
           "  -addtocontent FILE   draw the comments of FILE into the pages\n"
           "  -deletefromcontent TEXT\n"
           "                       blank out TEXT where page contents hold it as written\n"
           "\n"
           "Removals and recompression, applied by every run with -o: compress.ini in\n"
           "the settings folder ($PELORIN_HOME, else ~/.config/pelorin), each key =1:\n"
           "  [data] removecomment      annotations (not form fields)\n"
           "         removebookmarks    the outline\n"
           "         removemetadata     XML metadata streams\n"
           "         removejavascript   scripts (other actions stay)\n"
           "         removethumb        page thumbnails\n"
           "         removeembeddedfile attached files\n"
           "         removeprivatedata  page-piece dictionaries (private data)\n"
           "         removenamesdestination  the name trees (named destinations)\n"
           "         removeform         the form and its fields\n"
           "         compressstream     Flate-compress streams without a filter\n"
           "  [colorimage] [monimage]  compressformat, quality, imagesize: recompress\n"
           "                           colour and 1-bit images\n"
           "\n"
           "  -h, -v, -?       print this text\n";
}

void ShowCopyrightNotice()
{
    const std::tm now = platform::localTimeNow();
    // tm_year counts from 1900 and tm_mon from 0, so 101, 0 and 1 stand for 1 January 2001 in
    // local time.
    if (now.tm_year != 101 || now.tm_mon != 0 || now.tm_mday != 1)
        return;
    // The console program has no message boxes: both notices go to standard error.
    std::fputs("quillet is made by the pelorin developers.\n", stderr);
    // The joined string is a temporary that lives until the end of the statement, so the pointer
    // from c_str() stays valid during the call.
    std::fputs((platform::utf8ToGbk("quillet \xE7\x94\xB1 pelorin \xE5\xBC\x80\xE5\x8F\x91\xE8\x80\x85\xE5\x88\xB6\xE4\xBD\x9C\xE3\x80\x82") + "\n").c_str(), stderr);
}
