// The quillet program run as a child: usage, exit codes, the repair run,
// batches, page sizes and the commands that are not built yet.
#include <gtest/gtest.h>

#include "tests/toolkit/commands/program_fixture.h"

namespace {

using fixtures::readFile;
using fixtures::TempDir;
using fixtures::writeFile;

const std::string kQuillet = std::string(PELORIN_BIN_DIR) + "/quillet";
const std::string kUsage = "quillet - PDF toolkit, Copyright (C) pelorin developers.\n";

class QuilletRun : public ::testing::Test {
protected:
    TempDir dir;
    TempDir home;

    ChildRun quillet(std::vector<std::string> args)
    {
        args.insert(args.begin(), kQuillet);
        return RunProgram(args, {"PELORIN_HOME=" + home.path});
    }
    std::string write(const std::string& name, const std::string& data)
    {
        const std::string path = dir / name;
        writeFile(path, data);
        return path;
    }
    bool exists(const std::string& path) { return std::ifstream(path).good(); }
};

} // namespace

TEST_F(QuilletRun, UsageLineAndExitCode)
{
    const std::string pdf = write("a.pdf", MakeTextPdf(1));
    const std::vector<std::vector<std::string>> cases = {
        {}, {"-v"}, {"-in", pdf, "-h"}, {"-in", pdf, "-form", "f.xml"}, {"-IN", pdf}, {"-o", pdf},
    };
    for (const auto& args : cases) {
        const ChildRun r = quillet(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, kUsage);
    }
}

TEST_F(QuilletRun, RepairRunRewritesObjectStreamsAsClassicFile)
{
    const std::string classic = write("classic.pdf", MakeTextPdf(4, "1.6"));
    const std::string target = dir / "repair.pdf";
    ASSERT_EQ(RunProgram({"/usr/bin/qpdf", "--object-streams=generate", classic, target}).exitCode, 0);
    ASSERT_NE(readFile(target).find("/ObjStm"), std::string::npos);

    const ChildRun r = quillet({"-in", target, "-o", target});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("Cann't open input file"), std::string::npos);
    const std::string out = readFile(target);
    EXPECT_EQ(out.substr(0, 9), "%PDF-1.4\n");
    EXPECT_EQ(out.find("/ObjStm"), std::string::npos);
    EXPECT_EQ(out.find("/XRef"), std::string::npos);
    EXPECT_TRUE(QpdfCheck(target));
    EXPECT_EQ(RunProgram({"/usr/bin/qpdf", "--show-npages", target}).output, "4\n");

    // A second run keeps a readable 1.4 file with one table.
    EXPECT_EQ(quillet({"-in", target, "-o", target}).exitCode, 0);
    EXPECT_TRUE(QpdfCheck(target));
    const std::string again = readFile(target);
    EXPECT_EQ(again.substr(0, 9), "%PDF-1.4\n");
    EXPECT_EQ(again.find("\nxref\n"), again.rfind("\nxref\n"));
    EXPECT_NE(again.find("\nxref\n"), std::string::npos);
}

TEST_F(QuilletRun, EncryptedAndMissingInputAreNotWritten)
{
    const std::string plain = write("plain.pdf", MakeTextPdf(2));
    const std::string encrypted = dir / "enc.pdf";
    ASSERT_EQ(RunProgram({"/usr/bin/qpdf", "--encrypt", "user", "owner", "256", "--", plain, encrypted}).exitCode, 0);
    const std::string before = readFile(encrypted);
    ChildRun r = quillet({"-in", encrypted, "-o", encrypted});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output.find("Cann't open input file"), std::string::npos);
    EXPECT_EQ(readFile(encrypted), before);
    const std::string copy = dir / "copy.pdf";
    EXPECT_EQ(quillet({"-in", encrypted, "-o", copy}).exitCode, 0);
    EXPECT_FALSE(exists(copy));

    // A missing file ends silently (no failure text) with a failure code.
    const std::string out = dir / "out.pdf";
    r = quillet({"-in", dir / "missing.pdf", "-o", out});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.output.find("Cann't open input file"), std::string::npos);
    EXPECT_FALSE(exists(out));
}

TEST_F(QuilletRun, FoldersPatternsAndBatchOutput)
{
    TempDir in;
    writeFile(in / "one.pdf", MakeTextPdf(1));
    writeFile(in / "two.pdf", MakeTextPdf(2, "1.5"));
    writeFile(in / "notes.txt", "not a pdf");
    TempDir out;
    // A folder without a trailing "/", written into a folder given with one.
    ChildRun r = quillet({"-in", in.path, "-o", out.path + "/ignored-name"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(QpdfCheck(out / "one.pdf"));
    EXPECT_TRUE(QpdfCheck(out / "two.pdf"));
    EXPECT_EQ(readFile(out / "two.pdf").substr(0, 8), "%PDF-1.4");
    EXPECT_FALSE(exists(out / "notes.pdf"));

    // The pattern form in report mode counts the pages of every file.
    r = quillet({"-in", in.path + "/*.pdf"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("All Files Pages Count: 3.\n" + std::string(99, '-') + "\n"), std::string::npos) << r.output;

    // A single file in report mode.
    r = quillet({"-in", in / "two.pdf"});
    EXPECT_NE(r.output.find("File Pages Count: 2.\n" + std::string(99, '-') + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("PDF PageCount  : 2\n"), std::string::npos) << r.output;

    // The pattern test is case-sensitive: *.PDF names one file, which is missing.
    TempDir capitals;
    r = quillet({"-in", in.path + "/*.PDF", "-o", capitals.path + "/"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.output.find("cannot find input file(s)"), std::string::npos) << r.output;
    EXPECT_FALSE(exists(capitals / "one.pdf"));

    // A folder path that does not exist becomes a pattern that finds nothing.
    r = quillet({"-in", in.path + "/none/", "-o", out.path + "/"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("cannot find input file(s) " + in.path + "/none/*.pdf.\n"), std::string::npos) << r.output;
}

TEST_F(QuilletRun, PageSizesAndLog)
{
    const std::string pdf = write("a.pdf", MakeTextPdf(2));
    const std::string xml = dir / "sizes.xml";
    const std::string log = dir / "run.log";
    ChildRun r = quillet({"-in", pdf, "-getpagesize", xml, "-log", log});
    EXPECT_EQ(r.exitCode, 0);
    const std::string page = "\t\t<left>0.000000</left>\n\t\t<bottom>0.000000</bottom>\n"
                             "\t\t<width>612.000000</width>\n\t\t<height>792.000000</height>\n\t\t<rotate>0</rotate>\n";
    EXPECT_EQ(readFile(xml), "<pages>\n\t<page number=\"1\">\n" + page + "\t</page>\n\t<page number=\"2\">\n" + page +
                                 "\t</page>\n</pages>\n");
    // Messages went to the log, not to the output.
    EXPECT_EQ(r.output.find("begin process file"), std::string::npos);
    EXPECT_NE(readFile(log).find("begin process file " + pdf), std::string::npos);

    // A log that cannot be opened leaves the messages on standard error.
    r = quillet({"-in", pdf, "-log", dir / "missing/run.log"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("begin process file " + pdf), std::string::npos);

    // An empty path prints the XML.
    r = quillet({"-in", pdf, "-getpagesize", ""});
    EXPECT_NE(r.output.find("<pages>\n\t<page number=\"1\">\n"), std::string::npos);
}

TEST_F(QuilletRun, UnavailableCommandsAreReportedAndWriteNothing)
{
    const std::string pdf = write("a.pdf", MakeTextPdf(1));
    const std::string before = readFile(pdf);
    struct Case {
        std::vector<std::string> args;
        const char* option;
    } cases[] = {
        {{"-writecomment", dir / "c.xml"}, "writecomment"},
        {{"-deletefromcontent", "secret"}, "deletefromcontent"},
        {{"-getcomment", dir / "info.xml"}, "getcomment"},
        {{"-getform", dir / "bm.xml"}, "getform"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-in", pdf, "-o", pdf};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ChildRun r = quillet(args);
        EXPECT_NE(r.output.find(std::string("The command ") + c.option + " is not available"), std::string::npos)
            << r.output;
        EXPECT_FALSE(exists(dir / "info.xml"));
        EXPECT_FALSE(exists(dir / "bm.xml"));
    }
    // With both bookmark options only the export runs, so nothing stops the save.
    const std::string saved = dir / "saved.pdf";
    ChildRun both = quillet({"-in", pdf, "-getbookmark", dir / "a.xml", "-setbookmark", dir / "b.xml", "-o", saved});
    EXPECT_EQ(both.output.find("setbookmark"), std::string::npos) << both.output;
    EXPECT_EQ(both.exitCode, 0);
    EXPECT_TRUE(QpdfCheck(saved));

    // Commands that would have changed the document leave it unsaved.
    const std::string out = dir / "out.pdf";
    ChildRun r = quillet({"-in", pdf, "-writeform", dir / "bm.xml", "-o", out});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_FALSE(exists(out));
    EXPECT_EQ(readFile(pdf).substr(0, 9), before.substr(0, 9));
}

TEST_F(QuilletRun, CompressIniSwitchesDoNotStopTheRepair)
{
    writeFile(home / "compress.ini", "[data]\nremovemetadata=1\n[colorimage]\nquality=50\n");
    const std::string pdf = write("a.pdf", MakeTextPdf(1, "1.7"));
    const ChildRun r = quillet({"-in", pdf, "-o", pdf});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("not available"), std::string::npos);
    EXPECT_EQ(readFile(pdf).substr(0, 9), "%PDF-1.4\n");
    EXPECT_TRUE(QpdfCheck(pdf));
}
