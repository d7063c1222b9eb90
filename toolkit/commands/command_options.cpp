#include "toolkit/commands/command_options.h"

#include <cstdio>

#include "platform/ini.h"
#include "platform/system.h"
#include "platform/text.h"

const char kOptionSpec[] =
    "in:o:getform:writeform:getbookmark:setbookmark:getpagesize:getcomment:writecomment:getcontent:"
    "setcontent:addtocontent:getdocinfo:setdocinfo:deletefromcontent:log:v?h";

std::string OptionScanner::GetNextOption(std::string_view optionString)
{
    if (optionIndex >= argc_ || !argv_[optionIndex] || argv_[optionIndex][0] != '-')
        return {};
    const std::string_view word = argv_[optionIndex] + 1;
    for (std::size_t pos = 0; pos < optionString.size(); ++pos) {
        if (optionString[pos] == ':' || optionString.substr(pos, word.size()) != word)
            continue;
        const std::size_t after = pos + word.size();
        if (after < optionString.size() && optionString[after] == ':') {
            hasArgument = optionIndex + 1 < argc_ && argv_[optionIndex + 1];
            optionArgument = hasArgument ? argv_[optionIndex + 1] : "";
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

CommandLine ParseCommandLine(int argc, const char* const* argv)
{
    CommandLine line;
    CommandOptions& o = line.options;
    OptionScanner scanner(argc, argv);
    for (;;) {
        const int at = scanner.optionIndex;
        const std::string word = scanner.GetNextOption(kOptionSpec);
        if (word.empty()) {
            // A mistyped option is said, not taken for the end of the list.
            if (at < argc && argv[at] && argv[at][0] == '-') {
                line.unknownOption = argv[at];
                line.usage = true;
                return line;
            }
            break;
        }
        // An option that stands last without its argument takes an empty one.
        const std::string& arg = scanner.optionArgument;
        if (word == "in") {
            line.inputPath = arg;
        } else if (word == "o") {
            line.outputPath = arg;
        } else if (word == "getform") {
            o.getFormPath = arg;
        } else if (word == "writeform") {
            o.writeFormPath = arg;
        } else if (word == "getbookmark") {
            o.bookmarkPath = arg;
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
            // The flags v, ? and h, and words that only match part of a name.
            line.usage = true;
            return line;
        }
    }
    if (line.inputPath.empty())
        line.usage = true;
    return line;
}

void ReadCompressIni(const std::string& path, CommandOptions& o)
{
    platform::IniFile ini;
    if (!ini.load(path))
        return;
    auto value = [&](const char* section, const char* key) { return int(ini.getInt(section, key, -1)); };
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

std::string UsageLine()
{
    return "quillet - PDF toolkit, Copyright (C) pelorin developers.\n";
}

void ShowCopyrightNotice()
{
    const std::tm now = platform::localTimeNow();
    if (now.tm_year != 101 || now.tm_mon != 0 || now.tm_mday != 1)
        return;
    // The console program has no message boxes: both notices go to standard error.
    std::fputs("quillet is made by the pelorin developers.\n", stderr);
    std::fputs((platform::utf8ToGbk("quillet \xE7\x94\xB1 pelorin \xE5\xBC\x80\xE5\x8F\x91\xE8\x80\x85\xE5\x88\xB6\xE4\xBD\x9C\xE3\x80\x82") + "\n").c_str(), stderr);
}
