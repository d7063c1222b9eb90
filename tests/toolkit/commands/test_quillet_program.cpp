// The quillet program run as a child: usage, exit codes, the repair run,
// batches, page sizes and the commands that are not built yet.
#include <gtest/gtest.h>
#include <algorithm>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/paths.h"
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
    // Asked for, the usage is all that is printed.
    const ChildRun asked = quillet({});
    EXPECT_EQ(asked.exitCode, 1);
    ASSERT_EQ(asked.output.substr(0, kUsage.size()), kUsage);
    const std::string usage = asked.output;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-v"}, {"-in", pdf, "-h"}}) {
        const ChildRun r = quillet(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, usage);
    }
    // It names every option with its argument and every switch of
    // compress.ini, so that a mistyped option is learnt there.
    for (const char* option :
         {"-in INPUT", "-o OUTPUT", "-log FILE", "-getform FILE", "-writeform FILE", "-getbookmark FILE",
          "-setbookmark FILE", "-getpagesize FILE", "-getcomment FILE", "-writecomment FILE", "-getcontent FILE",
          "-setcontent FILE", "-addtocontent FILE", "-getdocinfo FILE", "-setdocinfo FILE",
          "-deletefromcontent TEXT", "removemetadata", "removejavascript", "removecomment", "removethumb",
          "compressstream", "removeembeddedfile", "removebookmarks", "removeprivatedata", "removenamesdestination",
          "removeform", "[colorimage]", "[monimage]", "compressformat", "quality", "imagesize"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // A mistake is named before the usage.
    const struct {
        std::vector<std::string> args;
        std::string said;
    } mistakes[] = {
        {{"-IN", pdf}, "unknown option -IN\n"},
        {{"-in", pdf, "-form", "f.xml"}, "unknown option -form\n"},
        {{"-o", pdf}, "no input given: -in INPUT\n"},
    };
    for (const auto& m : mistakes) {
        const ChildRun r = quillet(m.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, m.said + usage);
    }
}

// A word left over after the options, or an option without its argument,
// stops the run before anything is read or written.
TEST_F(QuilletRun, WordsLeftOverStopTheRunBeforeAnythingRuns)
{
    TempDir docs;
    writeFile(docs / "a.pdf", MakeTextPdf(1));
    writeFile(docs / "b.pdf", MakeTextPdf(2));
    TempDir out;
    const std::string log = dir / "run.log";
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        // -in docs/*.pdf -o out/ as the shell hands it on.
        {{"-in", docs / "a.pdf", docs / "b.pdf", "-o", out.path + "/", "-log", log},
         "unexpected word " + (docs / "b.pdf") + "; quote a pattern: -in '" + docs.path + "/*.pdf'\n"},
        {{"-in", docs / "a.pdf", "-o", out / "a.pdf", "-log", log, "stray"}, "unexpected word stray;"},
        {{"-in", docs / "a.pdf", "-log", log, "-o"}, "the option -o needs its argument: -o OUTPUT\n"},
        {{"-in", docs / "a.pdf", "-log", log, "-o", "-getpagesize", out / "sizes.xml"},
         "the option -o is followed by the option -getpagesize, not by its argument: -o OUTPUT\n"},
        {{"-in", docs / "a.pdf", "-log", log, "-getform", ""}, "the option -getform needs its argument"},
    };
    for (const auto& c : cases) {
        const ChildRun r = quillet(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output.find(c.said), 0u) << r.output;
        EXPECT_NE(r.output.find(kUsage), std::string::npos);
        std::vector<platform::DirEntry> written;
        ASSERT_TRUE(platform::listDirectory(out.path, written));
        EXPECT_TRUE(written.empty()) << c.said;
        EXPECT_FALSE(exists(log)) << c.said;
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

TEST_F(QuilletRun, EncryptedInputIsLeftAsItIsAndSaid)
{
    const std::string plain = write("plain.pdf", MakeTextPdf(2));
    struct Input {
        const char* name;
        std::vector<std::string> qpdfOptions;
        bool pagesReadable;   // object streams are encrypted with the rest
    } inputs[] = {
        {"classic.pdf", {}, true},
        {"objstm.pdf", {"--object-streams=generate"}, false},
    };
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        const std::string encrypted = dir / in.name;
        std::vector<std::string> qpdf = {"/usr/bin/qpdf"};
        qpdf.insert(qpdf.end(), in.qpdfOptions.begin(), in.qpdfOptions.end());
        for (const char* a : {"--encrypt", "user", "owner", "256", "--"})
            qpdf.push_back(a);
        qpdf.push_back(plain);
        qpdf.push_back(encrypted);
        ASSERT_EQ(RunProgram(qpdf).exitCode, 0);
        const std::string before = readFile(encrypted);
        const std::string leftAlone = "The file " + encrypted + " is encrypted; it was left as it is.\n";

        // The repair run over the file itself: nothing to repair, success.
        ChildRun r = quillet({"-in", encrypted, "-o", encrypted});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find(leftAlone), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Cann't open input file"), std::string::npos);
        EXPECT_EQ(readFile(encrypted), before);

        // Asked for a copy: nothing is written, and that is a failure.
        const std::string copy = dir / "copy.pdf";
        r = quillet({"-in", encrypted, "-o", copy});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.output.find(leftAlone), std::string::npos) << r.output;
        EXPECT_FALSE(exists(copy));

        const std::string sizes = dir / "sizes.xml";
        r = quillet({"-in", encrypted, "-getpagesize", sizes});
        EXPECT_EQ(r.exitCode == 0, in.pagesReadable) << r.output;
        EXPECT_EQ(exists(sizes), in.pagesReadable);
        if (!in.pagesReadable) {
            EXPECT_NE(r.output.find("The file " + encrypted + " is encrypted; its page sizes cannot be read.\n"),
                      std::string::npos)
                << r.output;
        }
        std::remove(sizes.c_str());

        // Report mode says so instead of counting no pages.
        r = quillet({"-in", encrypted});
        EXPECT_EQ(r.exitCode == 0, in.pagesReadable) << r.output;
        EXPECT_NE(r.output.find("The file " + encrypted + " is encrypted"), std::string::npos) << r.output;
        if (in.pagesReadable) {
            EXPECT_NE(r.output.find("File Pages Count: 2.\n"), std::string::npos) << r.output;
        }
    }
}

namespace {
// The text with every " obj" keyword misspelt.
std::string NoObjectHeaders(std::string text)
{
    for (std::size_t at = text.find(" obj"); at != std::string::npos; at = text.find(" obj", at))
        text.replace(at, 4, " ojb");
    return text;
}
}  // namespace

// The line the engine's repair run looks for comes with every failed open,
// whatever failed.
TEST_F(QuilletRun, EveryFailedOpenIsReportedAndFails)
{
    const std::string sound = MakeTextPdf(1);
    const std::string fifo = dir / "fifo.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string unreadable = write("unreadable.pdf", sound);
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    const bool privileged = ::geteuid() == 0;   // root reads a file of mode 0
    struct Case {
        std::string path;
        std::string why = {};   // what the open says, when it is checked
    } cases[] = {
        {dir / "missing.pdf", "No such file or directory"},
        {write("garbage.pdf", "not a PDF file at all\n")},
        // Without readable sections the objects are looked for one by one:
        // these hold no object header the scan could find either.
        {write("no-startxref.pdf", NoObjectHeaders(sound.substr(0, sound.rfind("startxref"))))},
        {write("bad-table.pdf", NoObjectHeaders(sound.substr(0, sound.rfind("xref\n0")) + "junk" +
                                                sound.substr(sound.rfind("xref\n0") + 4)))},
        {write("empty.pdf", ""), "the file is empty; it is not a PDF file"},
        {fifo},   // would block the open for ever
        {privileged ? std::string() : unreadable},
    };
    for (const Case& c : cases) {
        if (c.path.empty())
            continue;
        SCOPED_TRACE(c.path);
        const std::string out = dir / "out.pdf";
        const ChildRun r = quillet({"-in", c.path, "-o", out});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.output.find("Cann't open input file " + c.path + ".\n"), std::string::npos) << r.output;
        if (!c.why.empty()) {
            EXPECT_NE(r.output.find("cannot read " + c.path + ": " + c.why), std::string::npos) << r.output;
        }
        EXPECT_FALSE(exists(out));
    }
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// What a save would destroy or may not replace is refused with a message,
// and the target stays as it was.
TEST_F(QuilletRun, SaveRefusesTargetsItWouldDestroy)
{
    const std::string pdf = write("a.pdf", MakeTextPdf(1));
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = dir / "null";
    const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const std::string readOnly = write("read-only.pdf", "original");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    const std::string dangling = dir / "dangling.pdf";
    ASSERT_EQ(::symlink((dir / "nowhere.pdf").c_str(), dangling.c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
    struct Case {
        std::string target;
        const char* why;
        mode_t type;
    } cases[] = {
        {fifo, "it is not a regular file", S_IFIFO},
        {haveDevice ? device : std::string(), "it is not a regular file", S_IFCHR},
        {dir / "folder", "it is not a regular file", S_IFDIR},
        {readOnly, "it is read-only", S_IFREG},
        {dangling, "it is a symbolic link to a missing file", S_IFLNK},
    };
    for (const Case& c : cases) {
        if (c.target.empty())
            continue;
        SCOPED_TRACE(c.target);
        const ChildRun r = quillet({"-in", pdf, "-o", c.target});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.output.find("cannot write " + c.target + ": " + c.why), std::string::npos) << r.output;
        struct stat st {};
        ASSERT_EQ(::lstat(c.target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    }
    EXPECT_EQ(readFile(readOnly), "original");
    EXPECT_FALSE(exists(dir / "nowhere.pdf"));
    // A read-only input is not replaced by its repair run either.
    ASSERT_EQ(::chmod(pdf.c_str(), 0444), 0);
    const std::string before = readFile(pdf);
    EXPECT_NE(quillet({"-in", pdf, "-o", pdf}).exitCode, 0);
    EXPECT_EQ(readFile(pdf), before);
    // A link to a file is written through: the file is replaced, the link stays.
    const std::string linked = write("linked.pdf", "old");
    const std::string link = dir / "link.pdf";
    ASSERT_EQ(::symlink(linked.c_str(), link.c_str()), 0);
    EXPECT_EQ(quillet({"-in", pdf, "-o", link}).exitCode, 0);
    EXPECT_TRUE(QpdfCheck(linked));
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

namespace {

// Two pages under a page tree whose Count is 2; the page objects named in
// `lost` lie in an object stream whose data is damaged, so that they cannot
// be read.  Objects: 1 catalog, 2 page tree, 3 and 4 pages, 5 content, 6
// the object stream, 7 the cross-reference stream.
std::string pagesLostPdf(const std::vector<int>& lost)
{
    using fixtures::putField;
    const std::string page = "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>";
    const std::string bodies[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
        page,
        page,
        fixtures::streamObject("", "0 0 1 rg 100 100 200 150 re f"),
    };
    std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    std::string rows;
    putField(rows, 0, 1), putField(rows, 0, 4), putField(rows, 65535, 2);
    std::vector<std::pair<int, std::string>> members;
    for (int n = 1; n <= 5; ++n) {
        const bool packed = std::find(lost.begin(), lost.end(), n) != lost.end();
        if (packed) {
            putField(rows, 2, 1), putField(rows, 6, 4), putField(rows, members.size(), 2);
            members.push_back({n, bodies[n - 1]});
            continue;
        }
        putField(rows, 1, 1), putField(rows, out.size(), 4), putField(rows, 0, 2);
        out += std::to_string(n) + " 0 obj\n" + bodies[n - 1] + "\nendobj\n";
    }
    if (members.empty()) {
        putField(rows, 0, 1), putField(rows, 0, 4), putField(rows, 0, 2);
    } else {
        std::string holder = fixtures::objectStream(members);
        const std::size_t data = holder.find("stream\n") + 7;
        for (std::size_t i = data; i < holder.rfind("\nendstream"); ++i)
            holder[i] = 'x';
        putField(rows, 1, 1), putField(rows, out.size(), 4), putField(rows, 0, 2);
        out += "6 0 obj\n" + holder + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    putField(rows, 1, 1), putField(rows, xref, 4), putField(rows, 0, 2);
    out += "7 0 obj\n" + fixtures::streamObject(" /Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R", rows) +
           "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

} // namespace

// Pages that the page tree counts but that cannot be read are lost: the
// document is saved neither over its input nor anywhere else.
TEST_F(QuilletRun, PagesThePageTreeCountsButCannotBeReadAreNotSaved)
{
    const std::vector<int> losses[] = {{3, 4}, {4}};
    for (const std::vector<int>& lost : losses) {
        SCOPED_TRACE(lost.size());
        const std::string bytes = pagesLostPdf(lost);
        const std::string in = write("lost.pdf", bytes), out = dir / "out.pdf";
        for (const std::string& target : {out, in}) {
            const ChildRun r = quillet({"-in", in, "-o", target});
            EXPECT_NE(r.exitCode, 0) << r.output;
            EXPECT_NE(r.output.find("not saved " + target + ": "), std::string::npos) << r.output;
            EXPECT_FALSE(exists(out));
            EXPECT_EQ(readFile(in), bytes);
        }
        std::string names;
        fixtures::run("ls -A '" + dir.path + "'", &names);
        EXPECT_EQ(names, "lost.pdf\n");
    }
    // With every page read, the file is saved.
    const std::string whole = write("whole.pdf", pagesLostPdf({}));
    const ChildRun r = quillet({"-in", whole, "-o", dir / "whole-out.pdf"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(RunProgram({"/usr/bin/qpdf", "--show-npages", dir / "whole-out.pdf"}).output, "2\n");
}

// A rewrite reads no page it need not, and still counts every page: one
// whose text holds the word "Kids" (in a string, in a longer name) is a page
// all the same, and pages below a nested node are reached, in a classic file
// and with the nodes in object streams.
TEST_F(QuilletRun, RewriteCountsEveryPageWhateverItsTextHolds)
{
    const std::string bodies[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /T (Kids) /Contents 7 0 R >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 3 >>",
        "<< /Type /Page /Parent 4 0 R /KidsNote 1 /Contents 7 0 R >>",
        "<< /Type /Pages /Parent 4 0 R /Kids [8 0 R 9 0 R] /Count 2 >>",
        fixtures::streamObject("", "0 0 1 rg 100 100 200 150 re f"),
        "<< /Type /Page /Parent 6 0 R /Contents 7 0 R >>",
        "<< /Type /Page /Parent 6 0 R >>",
    };
    const std::string classic = write("classic.pdf", fixtures::classicPdf({std::begin(bodies), std::end(bodies)}, ""));
    const std::string packed = dir / "packed.pdf";
    ASSERT_EQ(RunProgram({"/usr/bin/qpdf", "--object-streams=generate", classic, packed}).exitCode, 0);
    for (const std::string& in : {classic, packed}) {
        SCOPED_TRACE(in);
        const std::string out = dir / "out.pdf";
        const ChildRun r = quillet({"-in", in, "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(RunProgram({"/usr/bin/qpdf", "--check", out}).exitCode, 0);
        EXPECT_EQ(RunProgram({"/usr/bin/qpdf", "--show-npages", out}).output, "4\n");
        // A page tree whose Count promises a page more is refused as before.
        std::string bytes = readFile(in);
        const std::size_t count = bytes.find("/Count 4");
        if (count != std::string::npos) {
            bytes[count + 7] = '5';
            const std::string more = write("more.pdf", bytes);
            const ChildRun refused = quillet({"-in", more, "-o", dir / "more-out.pdf"});
            EXPECT_NE(refused.exitCode, 0) << refused.output;
            EXPECT_NE(refused.output.find("of which only 4 could be read"), std::string::npos) << refused.output;
        }
    }
}

// A save cut short leaves no temporary file: past the file-size limit the
// write fails instead of the process dying, and what a killed save left is
// removed by the next save into that folder.
TEST_F(QuilletRun, NoTemporaryFileOutlivesItsSave)
{
    const std::string pdf = write("big.pdf", MakeTextPdf(400, "1.5"));
    ASSERT_GT(readFile(pdf).size(), 40u * 1024);
    const std::string before = readFile(pdf);
    // The limit (in blocks of at least 512 bytes) lies below the file's size.
    const ChildRun r = RunProgram({"/bin/sh", "-c", "ulimit -f 40 && exec \"$0\" -in \"$1\" -o \"$1\"", kQuillet, pdf},
                                  {"PELORIN_HOME=" + home.path});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("cannot write " + pdf), std::string::npos) << r.output;
    EXPECT_EQ(readFile(pdf), before);

    // What a killed save of a process that no longer runs left, and one of a
    // process that runs.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    const std::string stale = write(".pelorin-tmp-" + std::to_string(dead) + "-1f", "half a file");
    const std::string live = write(".pelorin-tmp-" + std::to_string(::getpid()) + "-2e", "being written");
    const std::string other = write(".pelorin-tmp-notes", "not ours");
    EXPECT_EQ(quillet({"-in", pdf, "-o", dir / "copy.pdf"}).exitCode, 0);
    EXPECT_FALSE(exists(stale));
    EXPECT_TRUE(exists(live));
    EXPECT_TRUE(exists(other));
    // The saves themselves left nothing behind.
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::listDirectory(dir.path, entries));
    std::vector<std::string> names;
    for (const platform::DirEntry& e : entries)
        names.push_back(e.name);
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {platform::baseName(other), platform::baseName(live), "big.pdf", "copy.pdf"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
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

    // A pattern matches as the shell matches it, letter case included.
    writeFile(in / "three_draft.pdf", MakeTextPdf(3));
    writeFile(in / "FOUR.PDF", MakeTextPdf(4));
    const struct {
        std::string pattern;
        std::vector<std::string> outputs;
    } patterns[] = {
        {"*_draft.pdf", {"three_draft.pdf"}},
        {"*.PDF", {"FOUR.pdf"}},
        {"[ot]*.pdf", {"one.pdf", "three_draft.pdf", "two.pdf"}},
        {"?wo.pdf", {"two.pdf"}},
    };
    for (const auto& p : patterns) {
        TempDir into;
        r = quillet({"-in", in.path + "/" + p.pattern, "-o", into.path + "/"});
        EXPECT_EQ(r.exitCode, 0) << p.pattern << ": " << r.output;
        std::vector<platform::DirEntry> written;
        ASSERT_TRUE(platform::listDirectory(into.path, written));
        std::vector<std::string> names;
        for (const platform::DirEntry& e : written)
            names.push_back(e.name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, p.outputs) << p.pattern;
        for (const std::string& name : names)
            EXPECT_TRUE(QpdfCheck(into / name)) << name;
    }
    // A pattern that matches nothing says so; one in a folder name is
    // refused with the rule.
    r = quillet({"-in", in.path + "/*.Pdf", "-o", out.path + "/"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("cannot find input file(s) " + in.path + "/*.Pdf.\n"), std::string::npos) << r.output;
    r = quillet({"-in", in.path + "*/*.pdf", "-o", out.path + "/"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("cannot read the input " + in.path + "*/*.pdf: no folder is named " + in.path +
                            "*/ (a pattern may only stand in the file name).\n"),
              std::string::npos)
        << r.output;

    // An existing output folder named without its trailing "/" is written into.
    TempDir parent;
    const std::string into = parent / "into";
    ASSERT_EQ(::mkdir(into.c_str(), 0700), 0);
    r = quillet({"-in", in.path, "-o", into});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(QpdfCheck(into + "/one.pdf"));
    EXPECT_TRUE(QpdfCheck(into + "/two.pdf"));
    EXPECT_FALSE(exists(parent / "one.pdf"));
}

TEST_F(QuilletRun, BatchFailuresFailTheRunAfterEveryFile)
{
    TempDir in;
    writeFile(in / "a-bad.pdf", "not a PDF file\n");
    writeFile(in / "b-good.pdf", MakeTextPdf(1));
    writeFile(in / "c-bad.pdf", NoObjectHeaders(MakeTextPdf(1).substr(0, 100)));
    TempDir out;
    ChildRun r = quillet({"-in", in.path, "-o", out.path + "/"});
    // The first failure's code: what one bad file alone gives.
    const int single = quillet({"-in", in / "a-bad.pdf", "-o", out / "single.pdf"}).exitCode;
    EXPECT_NE(single, 0);
    EXPECT_EQ(r.exitCode, single) << r.output;
    EXPECT_TRUE(QpdfCheck(out / "b-good.pdf"));
    EXPECT_NE(r.output.find("Cann't open input file " + in.path + "/c-bad.pdf."), std::string::npos) << r.output;

    TempDir none;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        // A folder path that does not exist becomes a pattern that finds nothing.
        {{"-in", in.path + "/none/", "-o", out.path + "/"}, "cannot find input file(s) " + in.path + "/none/*.pdf.\n"},
        {{"-in", none.path + "/*.pdf"}, "cannot find input file(s) " + none.path + "/*.pdf.\n"},
        {{"-in", in / "b-good.pdf", "-getpagesize", in / "none/sizes.xml"},
         "cannot write the page sizes to " + in / "none/sizes.xml"},
        {{"-in", in / "b-good.pdf", "-getpagesize", in / "none/sizes.xml", "-o", out / "saved.pdf"},
         "cannot write the page sizes to " + in / "none/sizes.xml"},
        {{"-in", in / "b-good.pdf", "-getpagesize", in.path},
         "cannot write the page sizes to " + in.path + ": it is not a regular file"},
        {{"-in", in / "b-good.pdf", "-getpagesize", in / "ro.xml"},
         "cannot write the page sizes to " + in / "ro.xml" + ": it is read-only"},
    };
    writeFile(in / "ro.xml", "kept");
    ASSERT_EQ(::chmod((in / "ro.xml").c_str(), 0444), 0);
    for (const Case& c : cases) {
        r = quillet(c.args);
        EXPECT_NE(r.exitCode, 0) << c.message;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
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

    // A log that cannot be opened leaves the messages on standard error,
    // and says so once.
    r = quillet({"-in", pdf, "-log", dir / "missing/run.log"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("begin process file " + pdf), std::string::npos);
    const std::string said = "cannot write the log file " + (dir / "missing/run.log") + ": the folder " +
                             (dir / "missing") + " does not exist; messages go to standard error.\n";
    EXPECT_EQ(r.output.find(said), 0u) << r.output;
    EXPECT_EQ(r.output.find(said, 1), std::string::npos) << r.output;
    r = quillet({"-in", pdf, "-log", dir.path});
    EXPECT_EQ(r.output.find("cannot write the log file " + dir.path + ": it is a folder;"), 0u) << r.output;

    // An empty path prints the XML.
    r = quillet({"-in", pdf, "-getpagesize", ""});
    EXPECT_NE(r.output.find("<pages>\n\t<page number=\"1\">\n"), std::string::npos);
    // An export with nothing to list prints its empty root.
    r = quillet({"-in", pdf, "-getcomment", ""});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("<annots>\r\n</annots>\r\n"), std::string::npos) << r.output;

    // Without a command, the report goes to the log.
    r = quillet({"-in", pdf, "-log", dir / "report.log"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_NE(readFile(dir / "report.log").find("PDF PageCount  : 2\nMediaBox       : 0 0 612 792\n"),
              std::string::npos);
    EXPECT_NE(readFile(dir / "report.log").find("File Pages Count: 2.\n"), std::string::npos);
}

TEST_F(QuilletRun, OnlyTheBookmarkExportRunsAndFailedChangesSaveNothing)
{
    const std::string pdf = write("a.pdf", MakeTextPdf(1));
    const std::string before = readFile(pdf);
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
    EXPECT_EQ(r.output.find("not available"), std::string::npos) << r.output;
    EXPECT_EQ(readFile(pdf).substr(0, 9), "%PDF-1.4\n");
    EXPECT_TRUE(QpdfCheck(pdf));
}

// Reading the settings makes no folder: a run whose settings folder is not
// there (named by PELORIN_HOME, by XDG_CONFIG_HOME or under HOME) rewrites
// its file, exports its comments and leaves that folder as it found it.
TEST_F(QuilletRun, ReadingTheSettingsCreatesNoFolder)
{
    const std::string pdf = write("a.pdf", MakeTextPdf(1));
    ASSERT_EQ(::mkdir((dir / "home").c_str(), 0700), 0);
    const struct {
        std::vector<std::string> env;
        std::string absent;
    } cases[] = {
        {{"PELORIN_HOME=" + dir / "settings"}, dir / "settings"},
        {{"XDG_CONFIG_HOME=" + dir / "xdg"}, dir / "xdg"},
        {{"HOME=" + dir / "home"}, dir / "home/.config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.absent);
        const std::string out = dir / "out.pdf", comments = dir / "c.xml";
        const ChildRun r = RunProgram({kQuillet, "-in", pdf, "-getcomment", comments, "-o", out}, c.env);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(QpdfCheck(out));
        EXPECT_TRUE(exists(comments));
        EXPECT_FALSE(platform::fileExists(c.absent));
        std::remove(out.c_str());
        std::remove(comments.c_str());
    }
}

// Values given by reference (a scanner's driver writes its files this way)
// are read through their objects, as qpdf reads them: the page-size export
// gives the rotation, the boxes and the numbers in them, a reference that
// names nothing counts as no value (the key comes from the parent), the
// page count is read through its object, and a stream whose Length names an
// object and whose data holds the word "endstream" keeps its data whole.
TEST_F(QuilletRun, ValuesGivenByReferenceAreReadThroughTheirObjects)
{
    const std::string ownText = "BT /F1 20 Tf 20 250 Td (Own 1) Tj ET";
    const std::string stream = "<< /Length " + std::to_string(ownText.size()) + " >>\nstream\n" + ownText + "\nendstream";
    const std::string tricky = "BT /F1 20 Tf 20 200 Td (endstream) Tj ET\n" + ownText;
    struct Case {
        const char* name;
        std::string node, page;            // the Pages node's extra keys, the page's keys
        std::vector<std::string> more;     // objects 6, 7, ...
        std::vector<std::string> expected; // left, bottom, width, height, rotate
        std::string count = "/Count 1";
        std::string contents = "";         // object 4 when not the plain stream
    } cases[] = {
        {"rotation", "", "/MediaBox [0 0 200 300] /Rotate 6 0 R", {"90"},
         {"0.000000", "0.000000", "200.000000", "300.000000", "90"}},
        {"rotation on the node", "/Rotate 6 0 R", "/MediaBox [0 0 200 300]", {"270"},
         {"0.000000", "0.000000", "200.000000", "300.000000", "270"}},
        {"rotation that names nothing", "/Rotate 90", "/MediaBox [0 0 200 300] /Rotate 8 0 R", {"1", "2", "3"},
         {"0.000000", "0.000000", "200.000000", "300.000000", "90"}},
        {"media box", "", "/MediaBox 6 0 R", {"[0 0 200 300]"},
         {"0.000000", "0.000000", "200.000000", "300.000000", "0"}},
        {"numbers of the media box", "", "/MediaBox [0 0 6 0 R 7 0 R]", {"200", "300.5"},
         {"0.000000", "0.000000", "200.000000", "300.500000", "0"}},
        {"media box on the node", "/MediaBox 6 0 R", "", {"[0 0 200 300]"},
         {"0.000000", "0.000000", "200.000000", "300.000000", "0"}},
        {"crop box", "", "/MediaBox [0 0 300 400] /CropBox 6 0 R", {"[10 20 210 320]"},
         {"10.000000", "20.000000", "200.000000", "300.000000", "0"}},
        {"numbers of the crop box", "", "/MediaBox [0 0 300 400] /CropBox [6 0 R 7 0 R 210 320]", {"10", "20"},
         {"10.000000", "20.000000", "200.000000", "300.000000", "0"}},
        {"crop box that names nothing", "/CropBox [10 20 210 320]", "/MediaBox [0 0 300 400] /CropBox 8 0 R",
         {"1", "2", "3"}, {"10.000000", "20.000000", "200.000000", "300.000000", "0"}},
        {"page count", "/MediaBox [0 0 200 300]", "", {"1"},
         {"0.000000", "0.000000", "200.000000", "300.000000", "0"}, "/Count 6 0 R"},
        {"stream length", "/MediaBox [0 0 200 300]", "", {std::to_string(tricky.size())},
         {"0.000000", "0.000000", "200.000000", "300.000000", "0"}, "/Count 1",
         "<< /Length 6 0 R >>\nstream\n" + tricky + "\nendstream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> bodies = {
            "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] " + c.count + " " + c.node + " >>",
            "<< /Type /Page /Parent 2 0 R " + c.page + " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
            c.contents.empty() ? stream : c.contents, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
        bodies.insert(bodies.end(), c.more.begin(), c.more.end());
        std::string pdf = fixtures::classicPdf(bodies, "");
        // With three more objects, "8 0 R" names a free row.
        if (c.more.size() == 3) {
            const std::size_t row = pdf.find("xref\n0 9\n") + 9 + 20 * 8;
            pdf.replace(row, 20, fixtures::row(0, 0, 'f'));
        }
        const std::string in = write("in.pdf", pdf), rewritten = dir / "out.pdf";
        ASSERT_TRUE(QpdfCheck(in));
        const std::string page = "<pages>\n\t<page number=\"1\">\n\t\t<left>" + c.expected[0] + "</left>\n\t\t<bottom>" +
                                 c.expected[1] + "</bottom>\n\t\t<width>" + c.expected[2] + "</width>\n\t\t<height>" +
                                 c.expected[3] + "</height>\n\t\t<rotate>" + c.expected[4] +
                                 "</rotate>\n\t</page>\n</pages>\n";
        ChildRun r = quillet({"-in", in, "-getpagesize", dir / "sizes.xml", "-o", rewritten});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(readFile(dir / "sizes.xml"), page);
        EXPECT_TRUE(QpdfCheck(rewritten));
        const std::string text = RunProgram({"/usr/bin/pdftotext", rewritten, "-"}).output;
        EXPECT_NE(text.find("Own 1"), std::string::npos) << text;
        // The rewrite reads the same.
        r = quillet({"-in", rewritten, "-getpagesize", dir / "again.xml"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(readFile(dir / "again.xml"), page);
        // The page's content is read whole.
        r = quillet({"-in", in, "-getcontent", dir / "content.xml"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(readFile(dir / "page0.txt").find("(Own 1) Tj ET"), std::string::npos) << readFile(dir / "page0.txt");
    }
}

// NUL, TAB, LF, FF, CR and space are white space between any two tokens,
// in references and before a "]" too: every command reads such a file, and
// the rewrite keeps both pages with their text.
TEST_F(QuilletRun, EveryKindOfWhiteSpaceBetweenTokens)
{
    const std::pair<const char*, char> blanks[] = {{"nul", '\0'}, {"tab", '\t'}, {"lf", '\n'},
                                                   {"ff", '\f'},  {"cr", '\r'},  {"space", ' '}};
    for (const auto& [name, blank] : blanks) {
        SCOPED_TRACE(name);
        const std::string in = write(std::string(name) + ".pdf", fixtures::blankSeparatedPdf(blank));
        ASSERT_TRUE(QpdfCheck(in));
        const std::string out = dir / "out.pdf";
        ChildRun r = quillet({"-in", in, "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(QpdfCheck(out));
        EXPECT_EQ(RunProgram({"/usr/bin/qpdf", "--show-npages", out}).output, "2\n");
        const std::string text = RunProgram({"/usr/bin/pdftotext", out, "-"}).output;
        EXPECT_NE(text.find("Own 1"), std::string::npos) << text;
        EXPECT_NE(text.find("Own 2"), std::string::npos) << text;

        r = quillet({"-in", in});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("Blanks"), std::string::npos) << r.output;
        r = quillet({"-in", in, "-getdocinfo", dir / "info.xml"});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(readFile(dir / "info.xml").find("Blanks"), std::string::npos);
        r = quillet({"-in", in, "-getpagesize", dir / "sizes.xml"});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        r = quillet({"-in", in, "-getcontent", dir / "content.xml/1-2"});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(readFile(dir / "page1.txt").find("(Own 2) Tj"), std::string::npos);
        r = quillet({"-in", in, "-deletefromcontent", "(Own 1) Tj", "-o", out});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(RunProgram({"/usr/bin/pdftotext", out, "-"}).output.find("Own 1"), std::string::npos);
    }
}
