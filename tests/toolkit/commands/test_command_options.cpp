// The command line of quillet and compress.ini.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "toolkit/commands/command_options.h"

namespace {

CommandLine parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "quillet");
    return ParseCommandLine(int(args.size()), args.data());
}

} // namespace

TEST(OptionScanner, MatchesWordsAnywhereInTheSpecification)
{
    const char* argv[] = {"quillet", "-form", "f.xml", "-h", "-zz", "plain"};
    OptionScanner s(6, argv);
    EXPECT_EQ(s.GetNextOption(kOptionSpec), "form");   // inside getform, with its argument
    EXPECT_TRUE(s.hasArgument);
    EXPECT_EQ(s.optionArgument, "f.xml");
    EXPECT_EQ(s.optionIndex, 3);
    EXPECT_EQ(s.GetNextOption(kOptionSpec), "h");      // a flag
    EXPECT_FALSE(s.hasArgument);
    EXPECT_EQ(s.optionIndex, 4);
    EXPECT_EQ(s.GetNextOption(kOptionSpec), "");       // found nowhere: the list ends
    EXPECT_EQ(s.optionIndex, 4);

    const char* plain[] = {"quillet", "plain"};
    OptionScanner p(2, plain);
    EXPECT_EQ(p.GetNextOption(kOptionSpec), "");
    EXPECT_EQ(p.optionIndex, 1);
}

TEST(ParseCommandLine, UsageCases)
{
    const std::vector<std::vector<const char*>> usage = {
        {},
        {"-v"},
        {"-?"},
        {"-in", "a.pdf", "-h"},
        {"-in", "a.pdf", "-form", "f.xml"},   // matches inside getform but is no option name
        {"-in", "a.pdf", "-get", "x"},
        {"-IN", "a.pdf"},                     // no option: names are lower case
        {"-in", ""},
        {"-o", "b.pdf"},
        {"-in"},                              // the option stands last without its path
        {"-", "-in", "a.pdf"},                // an empty word is no option
    };
    for (const auto& args : usage) {
        std::string joined;
        for (const char* a : args)
            joined += std::string(a) + " ";
        EXPECT_TRUE(parse(args).usage) << joined;
    }
}

TEST(ParseCommandLine, WordsThatAreNoOptionAreNamed)
{
    struct Case {
        std::vector<const char*> args;
        std::string unknown;
    } cases[] = {
        {{"-in", "a.pdf", "-o", "b.pdf", "-x", "-getform", "f.xml"}, "-x"},
        {{"-in", "a.pdf", "-getcomments", "c.xml"}, "-getcomments"},
        {{"-IN", "a.pdf"}, "-IN"},
        {{"-", "-in", "a.pdf"}, "-"},
        // Words that match part of an option name, and arguments that begin
        // with "-", are not.
        {{"-in", "a.pdf", "-form", "f.xml"}, ""},
        {{"-in", "a.pdf", "-deletefromcontent", "-x"}, ""},
    };
    for (const Case& c : cases) {
        const CommandLine l = parse(c.args);
        EXPECT_EQ(l.unknownOption, c.unknown) << c.args[c.args.size() - 2];
        EXPECT_TRUE(l.usage || c.unknown.empty());
    }
    // A word without "-" still ends the list.
    const CommandLine l = parse({"-in", "a.pdf", "plain", "-getform", "f.xml"});
    EXPECT_FALSE(l.usage);
    EXPECT_EQ(l.options.getFormPath, "");
}

TEST(ParseCommandLine, FillsTheRecord)
{
    CommandLine l = parse({"-in", "a.pdf", "-getbookmark", "a.xml", "-setbookmark", "b.xml", "-getdocinfo", "c.xml",
               "-setdocinfo", "d.xml", "-getpagesize", "", "-getcomment", "", "-writecomment", "w.xml",
               "-writeform", "wf.xml", "-getcontent", "dir/1-3", "-setcontent", "s.xml", "-addtocontent",
               "add.xml", "-deletefromcontent", "secret", "-log", "run.log", "-in", "z.pdf"});
    ASSERT_FALSE(l.usage);
    const CommandOptions& o = l.options;
    EXPECT_EQ(o.commandFlags, 1 | 2 | 4 | 8);
    EXPECT_EQ(o.bookmarkPath, "b.xml");
    EXPECT_EQ(o.docInfoPath, "d.xml");
    EXPECT_EQ(o.getPageSize, 1);
    EXPECT_EQ(o.pageSizePath, "");
    EXPECT_EQ(o.getComment, 1);
    EXPECT_EQ(o.writeCommentPath, "w.xml");
    EXPECT_EQ(o.writeFormPath, "wf.xml");
    EXPECT_EQ(o.getContentArg, "dir/1-3");
    EXPECT_EQ(o.setContentPath, "s.xml");
    EXPECT_EQ(o.addToContentPath, "add.xml");
    EXPECT_EQ(o.deleteText, "secret");
    EXPECT_TRUE(l.logGiven);
    EXPECT_EQ(l.logPath, "run.log");
    EXPECT_EQ(l.inputPath, "z.pdf");   // given twice: the last one
    EXPECT_EQ(l.outputPath, "");

    // The last option without its argument takes an empty one.
    l = parse({"-in", "a.pdf", "-getpagesize"});
    EXPECT_FALSE(l.usage);
    EXPECT_EQ(l.options.getPageSize, 1);
    EXPECT_EQ(l.options.pageSizePath, "");
}

TEST(ReadCompressIni, SectionsKeysAndDefaults)
{
    char path[] = "/tmp/quillet_ini_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream f(path);
        f << "[ColorImage]\ncompressformat=3\n"
             "[monimage]\n"
             "[data]\nremoveform=2\nRemoveMetadata = 1\ncompressstream=1x\n";
    }
    CommandOptions o;
    ReadCompressIni(path, o);
    unlink(path);
    EXPECT_EQ(o.colorImagePresent, 1);
    EXPECT_EQ(o.colorCompressFormat, 3);
    EXPECT_EQ(o.colorQuality, -1);
    EXPECT_EQ(o.colorImageSize, -1);
    // An empty section counts as absent.
    EXPECT_EQ(o.monoImagePresent, 0);
    EXPECT_EQ(o.monoQuality, 0);
    EXPECT_EQ(o.removeForm, 2);
    EXPECT_EQ(o.removeMetadata, 1);
    EXPECT_EQ(o.compressStream, 1);
    EXPECT_EQ(o.removeJavaScript, -1);
    EXPECT_EQ(o.removeEmbeddedFile, -1);

    CommandOptions none;
    ReadCompressIni("/nonexistent/compress.ini", none);
    EXPECT_EQ(none.colorImagePresent, 0);
    EXPECT_EQ(none.removeForm, 0);
}
