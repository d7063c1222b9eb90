// The exports of quillet and their results: every write is checked, an
// export that could not write everything fails, a failed export leaves the
// old file whole in every mode, progress lines go only to a descriptor the
// caller opened, and the messages that say what a run left out or could
// not do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/toolkit/commands/command_run.h"

namespace {

using fixtures::readFile;

class ExportResults : public CommandRun {
protected:
    // quillet started by a shell that first runs `setup` and then starts
    // it with the redirections given (such as ">/dev/full" or "3>&-").
    ChildRun shellQuillet(const std::string& setup, const std::string& redirections, std::vector<std::string> args)
    {
        std::vector<std::string> argv = {"/bin/sh", "-c", setup + "\nexec \"$0\" \"$@\" " + redirections,
                                         quilletPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, {"PELORIN_HOME=" + home.path});
    }
    // One page with n Square annotations, which export to some hundred
    // bytes each.
    static std::string squaresPdf(int n)
    {
        std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>", ""};
        std::string refs;
        for (int i = 0; i < n; ++i) {
            refs += std::to_string(4 + i) + " 0 R ";
            bodies.push_back("<< /Type /Annot /Subtype /Square /Rect [10 10 " + std::to_string(20 + i) +
                             " 50] /T (Reviewer) /Contents (Square number " + std::to_string(i) + ") >>");
        }
        bodies[2] = "<< /Type /Page /Parent 2 0 R /Annots [" + refs + "] >>";
        return fixtures::classicPdf(bodies, "");
    }
};

} // namespace

TEST_F(ExportResults, EveryExportFailsWhereItsWriteFails)
{
    const std::string sample = write("sample.pdf", fixtures::samplePdf());
    // More page sizes than a pipe holds.
    const std::string many = write("many.pdf", MakeTextPdf(1500));
    const std::string fifo = dir / "sizes.fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    struct Case {
        const char* what;
        std::string setup, redirections;
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {"page sizes to a full device", "", "", {"-in", sample, "-getpagesize", "/dev/full"},
         "cannot write the page sizes to /dev/full: No space left on device"},
        {"page sizes to a full standard output", "", ">/dev/full", {"-in", sample, "-getpagesize", ""},
         "cannot write the page sizes to standard output: No space left on device"},
        {"page sizes to a pipe whose reader goes early", "head -c 1 '" + fifo + "' >/dev/null &", "",
         {"-in", many, "-getpagesize", fifo}, "cannot write the page sizes to " + fifo + ": Broken pipe"},
        {"document information to a full standard output", "", ">/dev/full", {"-in", sample, "-getdocinfo", ""},
         "cannot write to standard output: No space left on device"},
        {"the content index of page 1 to a full standard output", "cd '" + dir.path + "' || exit 9", ">/dev/full",
         {"-in", sample, "-getcontent", "/1"}, "cannot write to standard output: No space left on device"},
        {"comments to a full standard output", "", ">/dev/full", {"-in", sample, "-getcomment", ""},
         "getcomment: cannot write to standard output"},
        {"document information with the save after it", "", ">/dev/full",
         {"-in", sample, "-getdocinfo", "", "-o", dir / "saved.pdf"},
         "cannot write to standard output: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun r = shellQuillet(c.setup, c.redirections, c.args);
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    }
    // The page file of a content index that could not be written is not
    // left behind.
    EXPECT_FALSE(exists(dir / "page0.txt"));
}

TEST_F(ExportResults, AFailedExportLeavesTheOldFileWholeInEveryMode)
{
    const std::string pdf = write("a.pdf", squaresPdf(60));
    const std::string xml = dir / "c.xml";
    const std::string progress = dir / "progress.txt";
    for (const std::string argument : {xml, "1F4>3>>" + xml}) {
        SCOPED_TRACE(argument);
        fixtures::writeFile(xml, "old comments");
        // Past 2 blocks of the file-size limit every write fails.
        const ChildRun r = shellQuillet("ulimit -f 2", "3>'" + progress + "'", {"-in", pdf, "-getcomment", argument});
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("getcomment: cannot write " + xml), std::string::npos) << r.output;
        EXPECT_EQ(readFile(xml), "old comments");
        // No line announces bytes that were not written.
        EXPECT_EQ(readFile(progress), "");
    }
    // Written whole, the export replaces the old file, and the progress
    // lines name the page's bytes in it.
    const ChildRun r = shellQuillet("", "3>'" + progress + "'", {"-in", pdf, "-getcomment", "1F4>3>>" + xml});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string text = readFile(xml);
    ASSERT_GT(text.size(), 4000u);
    EXPECT_EQ(readFile(progress), "500 10 " + std::to_string(text.size() - std::string("</annots>\r\n").size()) + "\n");
}

TEST_F(ExportResults, ProgressLinesGoOnlyToADescriptorTheCallerOpened)
{
    // Without a descriptor 3 from the caller, the lock on the input that
    // the run takes gets that number: it must not take the lines.
    const std::string pdf = write("a.pdf", squaresPdf(3));
    const ChildRun r = shellQuillet("", "3>&-", {"-in", pdf, "-getcomment", "1>3>>" + (dir / "c.xml"), "-o", pdf});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(readFile(pdf).substr(0, 9), "%PDF-1.4\n");
    EXPECT_TRUE(QpdfCheck(pdf));
    EXPECT_NE(readFile(dir / "c.xml").find("Square&spc;number&spc;2"), std::string::npos);
}

TEST_F(ExportResults, AContentExportThatLeavesAPageOutFails)
{
    std::vector<std::string> bodies = fixtures::sampleBodies();
    bodies[6] = fixtures::streamObject(" /Filter /FlateDecode", "these bytes are no deflate stream");
    const std::string pdf = write("a.pdf", fixtures::classicPdf(bodies));
    const ChildRun r = quillet({"-in", pdf, "-getcontent", dir / "idx.xml"});
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("page 2: its content cannot be decoded; it was not written."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("getcontent: 1 page of the selection could not be written"), std::string::npos) << r.output;
    // The page that could be read is written, and the index names it alone.
    EXPECT_NE(readFile(dir / "page0.txt").find("Hello page one"), std::string::npos);
    EXPECT_FALSE(exists(dir / "page1.txt"));
    const std::string index = readFile(dir / "idx.xml");
    EXPECT_NE(index.find("number=\"1\""), std::string::npos) << index;
    EXPECT_EQ(index.find("number=\"2\""), std::string::npos) << index;
}

TEST_F(ExportResults, AContentImportFindsItsPageFilesBesideTheIndex)
{
    const std::string pdf = write("a.pdf", fixtures::samplePdf());
    ASSERT_EQ(0, ::mkdir((dir / "out").c_str(), 0700));
    ASSERT_EQ(0, ::mkdir((dir / "elsewhere").c_str(), 0700));
    // Exported from the document's folder, with the index there and in a
    // folder below it: the index names the page files as seen from there.
    for (const std::string index : {"idx.xml", "out/idx.xml"}) {
        SCOPED_TRACE(index);
        const std::string folder = index == "idx.xml" ? dir.path : dir / "out";
        ChildRun r = shellQuillet("cd '" + dir.path + "' || exit 9", "", {"-in", "a.pdf", "-getcontent", index});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        fixtures::writeFile(folder + "/page0.txt", "BT /F1 24 Tf 72 700 Td (Changed page one) Tj ET");
        // Imported from another folder.
        const std::string out = dir / "changed.pdf";
        r = shellQuillet("cd '" + (dir / "elsewhere") + "' || exit 9", "",
                         {"-in", pdf, "-setcontent", dir / index, "-o", out});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(QpdfCheck(out));
        const std::string text = tool({"/usr/bin/pdftotext", out, "-"});
        EXPECT_NE(text.find("Changed page one"), std::string::npos) << text;
        EXPECT_NE(text.find("Second (two)"), std::string::npos) << text;
        std::remove(out.c_str());
    }
    // An index none of whose pages can be set fails, and saves nothing.
    for (const char* page : {"page0.txt", "page1.txt"}) {
        std::remove((dir / page).c_str());
        std::remove((dir / ("out/" + std::string(page))).c_str());
    }
    const ChildRun r = quillet({"-in", pdf, "-setcontent", dir / "idx.xml", "-o", dir / "unchanged.pdf"});
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("page 1: its content file \"page0.txt\" cannot be read (it does not exist)"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("setcontent: no page of the content index " + (dir / "idx.xml") + " could be set"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(exists(dir / "unchanged.pdf"));
}

TEST_F(ExportResults, AMistypedOptionIsSaidAndNothingRuns)
{
    const std::string pdf = write("a.pdf", MakeTextPdf(1));
    const std::string xml = dir / "c.xml";
    struct Case {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"-in", pdf, "-getcomments", xml}, "unknown option -getcomments\n"},
        {{"-in", pdf, "-o", dir / "o.pdf", "-x", "-getform", xml}, "unknown option -x\n"},
        {{"-IN", pdf, "-getcomment", xml}, "unknown option -IN\n"},
        {{"-", "-in", pdf, "-getcomment", xml}, "unknown option -\n"},
    };
    for (const Case& c : cases) {
        const ChildRun r = quillet(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output.find(c.said), 0u) << r.output;
        EXPECT_FALSE(exists(xml));
        EXPECT_FALSE(exists(dir / "o.pdf"));
    }
}

TEST_F(ExportResults, TheKindsAnExportLeavesOutAreSaid)
{
    // Two notes and a Highlight, made by PyMuPDF.
    const std::string pdf = dir / "notes.pdf";
    tool({"/usr/bin/python3", "-c",
          "import fitz, sys\n"
          "d = fitz.open(); p = d.new_page()\n"
          "p.insert_text((72, 100), 'Marked words on the page')\n"
          "p.add_text_annot((300, 300), 'first note')\n"
          "p.add_text_annot((350, 350), 'second note')\n"
          "p.add_highlight_annot(fitz.Rect(70, 85, 250, 105))\n"
          "d.save(sys.argv[1])\n",
          pdf});
    const std::string xml = dir / "c.xml";
    const ChildRun r = quillet({"-in", pdf, "-getcomment", xml});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("getcomment: left out 1 annotation of kinds a comment file does not hold: 1 Highlight.\n"),
              std::string::npos)
        << r.output;
    const std::string text = readFile(xml);
    EXPECT_NE(text.find("first&spc;note"), std::string::npos) << text;
    EXPECT_NE(text.find("second&spc;note"), std::string::npos) << text;
}
