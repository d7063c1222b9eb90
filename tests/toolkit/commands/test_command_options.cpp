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
}

// What would leave part of the command line undone stops the run before
// anything runs, and the message says what was wrong.
TEST(ParseCommandLine, LeftOverWordsAndMissingArgumentsAreRefused)
{
    struct Case {
        std::vector<const char*> args;
        std::string problem;   // "" for a command line that runs
    } cases[] = {
        // A pattern the shell expanded: the second file ends the options.
        {{"-in", "docs/a.pdf", "docs/b.pdf", "docs/c.pdf", "-o", "out/"},
         "unexpected word docs/b.pdf; quote a pattern: -in 'docs/*.pdf'"},
        {{"-in", "a.PDF", "b.PDF"}, "unexpected word b.PDF; quote a pattern: -in '*.PDF'"},
        {{"-in", "a.pdf", "plain", "-getform", "f.xml"},
         "unexpected word plain; options begin with \"-\" and each takes at most one argument"},
        {{"-in", "a.pdf", "-o", "b.pdf", "stray"},
         "unexpected word stray; options begin with \"-\" and each takes at most one argument"},
        // An option whose argument was forgotten.
        {{"-in", "a.pdf", "-o"}, "the option -o needs its argument: -o OUTPUT"},
        {{"-in", "a.pdf", "-getpagesize"}, "the option -getpagesize needs its argument: -getpagesize FILE"},
        {{"-in", "a.pdf", "-o", "-getform", "f.xml"},
         "the option -o is followed by the option -getform, not by its argument: -o OUTPUT"},
        {{"-in", "-o", "b.pdf"}, "the option -in is followed by the option -o, not by its argument: -in INPUT"},
        // An empty argument that would make the option do nothing.
        {{"-in", "a.pdf", "-o", ""}, "the option -o needs its argument: -o OUTPUT"},
        {{"-in", "a.pdf", "-getform", ""}, "the option -getform needs its argument: -getform FILE"},
        {{"-in", "a.pdf", "-deletefromcontent", ""},
         "the option -deletefromcontent needs its argument: -deletefromcontent TEXT"},
        {{"-in", "a.pdf", "-log", ""}, "the option -log needs its argument: -log FILE"},
        {{"-in", "a.pdf", "-form", "f.xml"}, "unknown option -form"},
        {{"-o", "b.pdf"}, "no input given: -in INPUT"},
        {{"-in", ""}, "the option -in needs its argument: -in INPUT"},
        // The usage asked for is no problem.
        {{}, ""},
        {{"-h"}, ""},
        // An empty path prints the export; a text to blank out may look
        // like an option.
        {{"-in", "a.pdf", "-getpagesize", "", "-getdocinfo", "", "-getcomment", "", "-getbookmark", ""}, ""},
        {{"-in", "a.pdf", "-deletefromcontent", "-o", "-o", "b.pdf"}, ""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const char* a : c.args)
            joined += std::string(a) + " ";
        const CommandLine l = parse(c.args);
        EXPECT_EQ(l.problem, c.problem) << joined;
        EXPECT_EQ(l.usage, !c.problem.empty() || c.args.size() < 2) << joined;
    }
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

    // An empty argument to an export that can print sets its flag.
    l = parse({"-in", "a.pdf", "-getpagesize", ""});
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
