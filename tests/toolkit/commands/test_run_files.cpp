// The files a quillet run reads and writes: no output replaces an input,
// batch outputs never collide, side files belong to their XML file, imports
// read only whole, regular, bounded and complete files, and a failed write
// fails the command and leaves nothing of what it wrote.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "tests/toolkit/annotations/export_fixture.h"
#include "tests/toolkit/commands/command_run.h"
#include "toolkit/core/xml_document.h"

namespace {

using fixtures::readFile;

// One page with an outline item whose action runs the script.
std::string ScriptOutlinePdf(const std::string& script)
{
    return PagesPdf({"/Contents 6 0 R"},
                    {"<< /Type /Outlines /First 5 0 R /Last 5 0 R /Count 1 >>",
                     "<< /Title (Go) /Parent 4 0 R /A << /S /JavaScript /JS (" + script + ") >> >>",
                     fixtures::streamObject("", "BT ET")},
                    " /Outlines 4 0 R");
}

// Two pages of squares and notes: five annotations on the first, four on
// the second.
std::string AnnotatedPdf()
{
    std::vector<std::string> bodies;
    std::string first, second;
    for (int i = 0; i < 9; ++i) {
        const int number = 5 + i;
        const std::string rect = "[" + std::to_string(50 + 40 * i) + " 100 " + std::to_string(80 + 40 * i) + " 130]";
        bodies.push_back(i % 2 ? "<< /Type /Annot /Subtype /Text /Rect " + rect + " /Contents (note " +
                                     std::to_string(i) + ") >>"
                               : "<< /Type /Annot /Subtype /Square /Rect " + rect + " /C [1 0 0] >>");
        (i < 5 ? first : second) += std::to_string(number) + " 0 R ";
    }
    return PagesPdf({"/Annots [" + first + "]", "/Annots [" + second + "]"}, bodies);
}

bool isRegular(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<platform::DirEntry> list;
    platform::listDirectory(folder, list);
    std::vector<std::string> names;
    for (const auto& e : list)
        names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
}

class RunFiles : public CommandRun {
protected:
    // quillet under a file-size limit: a write past it fails (EFBIG) as on
    // a full disk.
    ChildRun quilletWithFileLimit(long long bytes, std::vector<std::string> args)
    {
        args.insert(args.begin(),
                    {"/usr/bin/python3", "-c",
                     "import os, resource, signal, sys\n"
                     "n = int(sys.argv[1])\n"
                     "resource.setrlimit(resource.RLIMIT_FSIZE, (n, n))\n"
                     "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
                     "os.execv(sys.argv[2], sys.argv[2:])\n",
                     std::to_string(bytes), quilletPath()});
        return RunProgram(args, {"PELORIN_HOME=" + home.path});
    }
    // Per page and kind, how the annotations of two files differ ("page 1
    // /Square: 5 before, 3 after" for a changed count), by the comment
    // tests' helper script.
    std::string annotDifferences(const std::string& before, const std::string& after)
    {
        return tool({"/usr/bin/python3", std::string(PELORIN_SOURCE_DIR) + "/tests/toolkit/annotations/annot_tool.py",
                     "compare", before, after});
    }
    std::string pageCount(const std::string& pdf) { return tool({"/usr/bin/qpdf", "--show-npages", pdf}); }
};

} // namespace

TEST_F(RunFiles, NoExportOrLogReplacesAnInput)
{
    const std::string pdf = write("a.pdf", AnnotatedPdf());
    const std::string original = readFile(pdf);
    ASSERT_EQ(::symlink("a.pdf", (dir / "link.pdf").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "batch").c_str(), 0700), 0);
    fixtures::writeFile(dir / "batch/b.pdf", original);
    struct Case {
        std::vector<std::string> args;
        std::string untouched;
    } cases[] = {
        {{"-in", pdf, "-getcomment", pdf}, pdf},
        {{"-in", pdf, "-getbookmark", pdf}, pdf},
        {{"-in", pdf, "-getdocinfo", pdf}, pdf},
        {{"-in", pdf, "-getpagesize", pdf}, pdf},
        {{"-in", pdf, "-getform", pdf}, pdf},
        {{"-in", pdf, "-getcontent", pdf}, pdf},
        {{"-in", pdf, "-getcomment", dir / "link.pdf"}, pdf},       // the same file through a link
        {{"-in", pdf, "-getcomment", dir / "./a.pdf"}, pdf},        // another spelling
        {{"-in", pdf, "-getcomment", "", "-log", pdf}, pdf},
        {{"-in", dir / "batch", "-getcomment", dir / "batch/b.pdf"}, dir / "batch/b.pdf"},   // one file of a batch
    };
    for (const Case& c : cases) {
        const ChildRun r = quillet(c.args);
        EXPECT_NE(r.exitCode, 0) << c.args[2] << " " << c.args[3] << ": " << r.output;
        EXPECT_NE(r.output.find("nothing was done"), std::string::npos) << r.output;
        EXPECT_EQ(readFile(c.untouched), original) << c.args[2] << " " << c.args[3];
    }

    // An XML file that an import reads is never the output, nor an export.
    ASSERT_EQ(quillet({"-in", pdf, "-getcomment", dir / "c.xml"}).exitCode, 0);
    const std::string xml = readFile(dir / "c.xml");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-in", pdf, "-writecomment", dir / "c.xml", "-o", dir / "c.xml"},
          std::vector<std::string>{"-in", pdf, "-addtocontent", dir / "c.xml", "-o", dir / "c.xml"},
          std::vector<std::string>{"-in", pdf, "-writecomment", dir / "c.xml", "-getform", dir / "c.xml"},
          std::vector<std::string>{"-in", pdf, "-writecomment", dir / "c.xml", "-log", dir / "c.xml"}}) {
        const ChildRun r = quillet(args);
        EXPECT_NE(r.exitCode, 0) << args[2] << " " << args[4] << ": " << r.output;
        EXPECT_EQ(readFile(dir / "c.xml"), xml) << args[2] << " " << args[4];
    }
    // The repair run rewrites its input in place, as before.
    EXPECT_EQ(quillet({"-in", pdf, "-o", pdf}).exitCode, 0);
    EXPECT_TRUE(QpdfCheck(pdf));
}

TEST_F(RunFiles, TwoInputsOfABatchNeverShareAnOutput)
{
    // a.PDF has one page, a.pdf two: which file an output came from shows.
    ASSERT_EQ(::mkdir((dir / "docs").c_str(), 0700), 0);
    fixtures::writeFile(dir / "docs/a.PDF", MakeTextPdf(1));
    fixtures::writeFile(dir / "docs/a.pdf", MakeTextPdf(2));
    const std::string upper = readFile(dir / "docs/a.PDF");

    // In place: a.PDF would be written over a.pdf; it is refused and a.pdf
    // is repaired as itself.
    ChildRun r = quillet({"-in", dir / "docs", "-o", dir / "docs/"});
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(dir / "docs/a.PDF was not processed"), std::string::npos) << r.output;
    EXPECT_EQ(readFile(dir / "docs/a.PDF"), upper);
    EXPECT_TRUE(QpdfCheck(dir / "docs/a.pdf"));
    EXPECT_EQ(pageCount(dir / "docs/a.pdf"), "2\n");

    // Into another folder: the first takes a.pdf, the second is refused.
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0700), 0);
    r = quillet({"-in", dir / "docs", "-o", dir / "out/"});
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(dir / "docs/a.pdf was not processed"), std::string::npos) << r.output;
    EXPECT_EQ(entriesOf(dir / "out"), std::vector<std::string>{"a.pdf"});
    EXPECT_EQ(pageCount(dir / "out/a.pdf"), "1\n");
}

TEST_F(RunFiles, SideFilesBelongToTheirXmlFile)
{
    const std::string x = write("x.pdf", ScriptOutlinePdf("app.alert\\('from x'\\)"));
    const std::string y = write("y.pdf", ScriptOutlinePdf("app.alert\\('from y'\\)"));
    ASSERT_EQ(::mkdir((dir / "one").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "two").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "three").c_str(), 0700), 0);
    // A link in the side file's place is refused, never followed.
    fixtures::TempDir outside;
    fixtures::writeFile(outside / "victim", "keep");
    ASSERT_EQ(::symlink((outside / "victim").c_str(), (dir / "three/c.xml.dat").c_str()), 0);
    const ChildRun refused = quillet({"-in", x, "-getbookmark", dir / "three/c.xml"});
    EXPECT_NE(refused.exitCode, 0) << refused.output;
    EXPECT_NE(refused.output.find("symbolic link"), std::string::npos) << refused.output;
    EXPECT_EQ(readFile(outside / "victim"), "keep");
    EXPECT_FALSE(exists(dir / "three/c.xml"));
    ASSERT_EQ(quillet({"-in", x, "-getbookmark", dir / "one/c.xml"}).exitCode, 0);
    ASSERT_EQ(quillet({"-in", y, "-getbookmark", dir / "two/c.xml"}).exitCode, 0);
    EXPECT_TRUE(isRegular(dir / "one/c.xml.dat"));

    const std::string plain = write("plain.pdf", MakeTextPdf(1));
    for (const char* folder : {"one", "two"}) {
        const std::string out = dir / (std::string(folder) + ".pdf");
        const ChildRun r = quillet({"-in", plain, "-setbookmark", dir / (std::string(folder) + "/c.xml"), "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(QpdfCheck(out));
        const std::string saved = readFile(out);
        const bool one = std::string(folder) == "one";
        EXPECT_EQ(saved.find("from x") != std::string::npos, one) << folder;
        EXPECT_EQ(saved.find("from y") != std::string::npos, !one) << folder;
    }
}

TEST_F(RunFiles, ContentExportsRefuseLinksInTheirFolderNeverWriteWhatTheyName)
{
    const std::string pdf = write("a.pdf", MakeTextPdf(2));
    fixtures::TempDir outside;
    fixtures::writeFile(outside / "victim", "keep");
    for (const char* name : {"page0.txt", "page1.txt"}) {
        SCOPED_TRACE(name);
        const std::string folder = dir / (std::string("out-") + name);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        // A link to a file, and one to nothing.
        ASSERT_EQ(::symlink((outside / (name == std::string("page0.txt") ? "victim" : "missing")).c_str(),
                            (folder + "/" + name).c_str()),
                  0);
        const ChildRun r = quillet({"-in", pdf, "-getcontent", folder + "/idx.xml"});
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("symbolic link"), std::string::npos) << r.output;
        EXPECT_EQ(readFile(outside / "victim"), "keep");
        EXPECT_FALSE(exists(outside / "missing"));
        EXPECT_EQ(entriesOf(folder), std::vector<std::string>{name});
    }
}

TEST_F(RunFiles, AFailedWriteFailsTheExportAndLeavesNothing)
{
    // Page 2's content is larger than the file-size limit.
    const std::string big(300000, '%');
    const std::string pdf =
        write("a.pdf", PagesPdf({"/Contents 5 0 R", "/Contents 6 0 R"},
                                {fixtures::streamObject("", "BT ET"),
                                 fixtures::streamObject(" /Filter /FlateDecode", fixtures::deflate(big))}));
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0700), 0);
    ChildRun r = quilletWithFileLimit(100000, {"-in", pdf, "-getcontent", dir / "out/idx.xml"});
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_EQ(entriesOf(dir / "out"), std::vector<std::string>{}) << r.output;

    // Stamp pictures: two small ones are written before a large one fails;
    // none of them stays, and no comment file is written.
    auto stamp = [](int form) {
        return "<< /Type /Annot /Subtype /Stamp /Rect [100 100 200 200] /AP << /N " + std::to_string(form) + " 0 R >> >>";
    };
    auto form = [](int image) {
        return fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Resources << /XObject << /Im0 " +
                                          std::to_string(image) + " 0 R >> >>",
                                      "q 20 0 0 20 0 0 cm /Im0 Do Q");
    };
    auto image = [](int side, char value) {
        return fixtures::streamObject(" /Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " +
                                          std::to_string(side) + " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                      std::string(std::size_t(side) * std::size_t(side) * 3, value));
    };
    // Objects: 4-6 the stamps, 7-9 their forms, 10-12 the pictures.
    const std::string stamps = write(
        "stamps.pdf", AnnotsPdf({stamp(7), stamp(8), stamp(9), form(10), form(11), form(12), image(2, 'a'),
                                 image(2, 'b'), image(300, 'c')}));
    r = quilletWithFileLimit(100000, {"-in", stamps, "-getcomment", dir / "c.xml"});
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_FALSE(exists(dir / "c.xml"));
    EXPECT_EQ(entriesOf(home / "work"), std::vector<std::string>{}) << r.output;
    // Without the limit the same export writes all three.
    r = quillet({"-in", stamps, "-getcomment", dir / "c.xml"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(entriesOf(home / "work").size(), 3u);
}

TEST_F(RunFiles, ImportsReadOnlyWholeRegularBoundedFiles)
{
    const std::string pdf = write("a.pdf", AnnotatedPdf());
    ASSERT_EQ(quillet({"-in", pdf, "-getcomment", dir / "c.xml"}).exitCode, 0);
    const std::string xml = readFile(dir / "c.xml");
    // A comment file cut after its first page's start: complete as far as
    // it goes, but not closed.
    write("cut.xml", xml.substr(0, xml.find("</page>")));
    ASSERT_EQ(::mkfifo((dir / "fifo.xml").c_str(), 0600), 0);
    const std::string sparse = dir / "sparse.xml";
    write("sparse.xml", "<annots>\r\n");
    ASSERT_EQ(::truncate(sparse.c_str(), XmlDocument::kMaxFileBytes + 1), 0);
    // Files within the size bound whose elements or texts would cost more
    // than an import may spend.
    std::string many = "<annots>\r\n";
    for (int i = 0; i < 250000; ++i)
        many += "<a></a>";
    write("many.xml", many + "</annots>\r\n");
    write("long.xml", "<annots>\r\n<page number=\"1\">\r\n\t<annot>\n\t\t<type>Text</type>\n\t\t<contents>" +
                          std::string((std::size_t(16) << 20) + 1, 'x') + "</contents>\n\t</annot>\r\n</page>\r\n</annots>\r\n");
    struct Bad {
        std::string path;
        std::string why;
    } bad[] = {
        {dir / "many.xml", "more than 250000 elements"},
        {dir / "long.xml", "a text of more than 16777216 bytes"},
        {dir / "cut.xml", "is not closed"},
        {dir / "fifo.xml", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {sparse, "larger than"},
        {dir / "missing.xml", "does not exist"},
    };
    for (const char* option : {"-writecomment", "-addtocontent", "-writeform", "-setbookmark", "-setdocinfo",
                               "-setcontent"}) {
        for (const Bad& b : bad) {
            const std::string out = dir / "out.pdf";
            const ChildRun r = quillet({"-in", pdf, option, b.path, "-o", out});
            EXPECT_NE(r.exitCode, 0) << option << " " << b.path << ": " << r.output;
            EXPECT_NE(r.output.find(b.why), std::string::npos) << option << " " << b.path << ": " << r.output;
            EXPECT_FALSE(exists(out)) << option << " " << b.path;
        }
    }
    // The whole file still replaces the annotations: as many of each kind
    // on each page.
    const std::string out = dir / "out.pdf";
    ASSERT_EQ(quillet({"-in", pdf, "-writecomment", dir / "c.xml", "-o", out}).exitCode, 0);
    EXPECT_TRUE(QpdfCheck(out));
    const std::string differences = annotDifferences(pdf, out);
    EXPECT_EQ(differences.find(" before, "), std::string::npos) << differences;
}

TEST_F(RunFiles, PicturesThatArePipesOrTooLargeAreRefusedWithAMessage)
{
    const std::string pdf = write("a.pdf", MakeTextPdf(1));
    ASSERT_EQ(::mkfifo((dir / "pipe.bmp").c_str(), 0600), 0);
    const std::string huge = dir / "huge.bmp";
    write("huge.bmp", "BM");
    ASSERT_EQ(::truncate(huge.c_str(), platform::kMaxWholeFileBytes + 1), 0);
    struct Case {
        std::string picture;
        std::string why;
    } cases[] = {{dir / "pipe.bmp", "not a regular file"}, {huge, "larger than"}};
    for (const Case& c : cases) {
        const std::string xml = write("stamp.xml", "<annots>\r\n<page number=\"1\">\r\n\t<annot>\n\t\t<type>Stamp</type>\n"
                                                   "\t\t<rect>10,10,110,60</rect>\n\t\t<image type=\"bmp\">" +
                                                       c.picture + "</image>\n\t</annot>\n</page>\r\n</annots>\r\n");
        for (const char* option : {"-writecomment", "-addtocontent"}) {
            const ChildRun r = quillet({"-in", pdf, option, xml, "-o", dir / "out.pdf"});
            EXPECT_NE(r.output.find(c.why), std::string::npos) << option << " " << c.picture << ": " << r.output;
        }
    }
}

TEST_F(RunFiles, PageNumbersAndCountsAreReportedAsTheyAre)
{
    // A page number past the 32-bit range is named as written.
    const std::string pdf = write("a.pdf", MakeTextPdf(1));
    const std::string xml = write("c.xml", "<annots>\r\n<page number=\"2147483648\">\r\n\t<annot>\n\t\t<type>Square</type>\n"
                                           "\t\t<rect>10,10,110,60</rect>\n\t</annot>\n</page>\r\n</annots>\r\n");
    ChildRun r = quillet({"-in", pdf, "-writecomment", xml, "-o", dir / "out.pdf"});
    EXPECT_NE(r.output.find("Page 2147483648 of the comment file"), std::string::npos) << r.output;
    r = quillet({"-in", pdf, "-addtocontent", xml, "-o", dir / "out.pdf"});
    EXPECT_NE(r.output.find("page 2147483648: there is no such page"), std::string::npos) << r.output;

    // getdocinfo without an information dictionary says so.
    r = quillet({"-in", pdf, "-getdocinfo", dir / "info.xml"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("has no information dictionary"), std::string::npos) << r.output;
    EXPECT_FALSE(exists(dir / "info.xml"));

    // A page tree that lists one node of five pages twice, with a Count of
    // 100000000: every command sees ten pages, and so does the report.
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 100000000 /MediaBox [0 0 612 792] >>",
                                       "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 4 0 R 4 0 R 4 0 R 4 0 R] /Count 5 >>",
                                       "<< /Type /Page /Parent 3 0 R >>"};
    const std::string shared = write("shared.pdf", fixtures::classicPdf(bodies, ""));
    r = quillet({"-in", shared, "-getpagesize", dir / "sizes.xml"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const int sized = Occurrences(readFile(dir / "sizes.xml"), "<page ");
    r = quillet({"-in", shared});
    EXPECT_NE(r.output.find("PDF PageCount  : " + std::to_string(sized) + "\n"), std::string::npos)
        << sized << "\n" << r.output;
}

// Every command that writes a file, against the files of the run itself:
// no target that is an input (by any name) is replaced, no link at a name
// the program made up is written through, and nothing is left behind.
TEST_F(RunFiles, NoWriterReplacesAnInputOrWritesThroughALinkAtItsOwnName)
{
    fixtures::TempDir outside;
    const std::string script = ScriptOutlinePdf("app.alert\\('x'\\)");
    const std::string text = MakeTextPdf(2);
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "in").c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;                   // a PDF that must keep its bytes
        std::vector<std::string> links;      // link name -> target, pairs
    } cases[] = {
        {"the side file of the export is the input",
         {"-in", dir / "b.xml.dat", "-getbookmark", dir / "b.xml"}, dir / "b.xml.dat", {}},
        {"a page file of the export is the input",
         {"-in", dir / "out/page0.txt", "-getcontent", dir / "out/idx.xml"}, dir / "out/page0.txt", {}},
        {"a batch output is a link to a file elsewhere",
         {"-in", dir / "in", "-o", dir / "out/"}, dir / "in/a.pdf", {dir / "out/a.pdf", outside / "victim"}},
        {"a batch output is a link to nothing",
         {"-in", dir / "in", "-o", dir / "out/"}, dir / "in/a.pdf", {dir / "out/a.pdf", outside / "missing"}},
        {"the output is a second name of the input",
         {"-in", dir / "in/a.pdf", "-o", dir / "hard.pdf"}, dir / "in/a.pdf", {}},
        {"the output is a link to the input",
         {"-in", dir / "in/a.pdf", "-o", dir / "soft.pdf"}, dir / "in/a.pdf", {dir / "soft.pdf", dir / "in/a.pdf"}},
        {"the log is a link to the input",
         {"-in", dir / "in/a.pdf", "-getdocinfo", "", "-log", dir / "soft.pdf"}, dir / "in/a.pdf",
         {dir / "soft.pdf", dir / "in/a.pdf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& p : {dir / "b.xml.dat", dir / "b.xml", dir / "out/page0.txt", dir / "out/idx.xml",
                                     dir / "out/a.pdf", dir / "in/a.pdf", dir / "hard.pdf", dir / "soft.pdf"})
            ::unlink(p.c_str());
        fixtures::writeFile(dir / "b.xml.dat", script);
        fixtures::writeFile(dir / "out/page0.txt", text);
        fixtures::writeFile(dir / "in/a.pdf", text);
        ASSERT_EQ(::link((dir / "in/a.pdf").c_str(), (dir / "hard.pdf").c_str()), 0);
        fixtures::writeFile(outside / "victim", "keep");
        for (std::size_t i = 0; i + 1 < c.links.size(); i += 2)
            ASSERT_EQ(::symlink(c.links[i + 1].c_str(), c.links[i].c_str()), 0);
        const std::string before = readFile(c.input);
        const auto outBefore = entriesOf(dir / "out");
        const ChildRun r = quillet(c.args);
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_EQ(readFile(c.input), before);
        EXPECT_EQ(readFile(outside / "victim"), "keep");
        EXPECT_FALSE(exists(outside / "missing"));
        for (const std::string& folder : {dir.path, dir / "out", dir / "in"})
            for (const std::string& name : entriesOf(folder))
                EXPECT_EQ(name.find(".pelorin-"), std::string::npos) << folder << "/" << name;
    }
}

// Two changes in place at once: the second run finds the file locked and
// refuses (the lock is the one the stamping engine takes), so no run that
// reports success has lost its change.
TEST_F(RunFiles, AChangeInPlaceTakesTheLockOfTheFile)
{
    const std::string pdf = write("w.pdf", MakeTextPdf(1));
    const std::string info = write("i.xml", "<DOCINFO><Title>changed</Title></DOCINFO>");
    const std::string original = readFile(pdf);
    {
        platform::ChangeLock held;
        ASSERT_EQ(held.acquire(pdf), 0);
        const ChildRun r = quillet({"-in", pdf, "-setdocinfo", info, "-o", pdf});
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("another program is changing it"), std::string::npos) << r.output;
        EXPECT_EQ(readFile(pdf), original);
    }
    const ChildRun r = quillet({"-in", pdf, "-setdocinfo", info, "-o", pdf});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(readFile(pdf).find("changed"), std::string::npos);
    EXPECT_TRUE(QpdfCheck(pdf));
}

// A folder batch leaves out hidden names, as a shell's "*" does: a private
// copy that a killed run left is never taken for a document.
TEST_F(RunFiles, FolderBatchesLeaveOutHiddenNames)
{
    ASSERT_EQ(::mkdir((dir / "docs").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0700), 0);
    fixtures::writeFile(dir / "docs/a.pdf", MakeTextPdf(1));
    fixtures::writeFile(dir / "docs/.pelorin-repair-99999-abcdef.pdf", MakeTextPdf(1));
    fixtures::writeFile(dir / "docs/.hidden.pdf", MakeTextPdf(1));
    const ChildRun r = quillet({"-in", dir / "docs", "-o", dir / "out/"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(entriesOf(dir / "out"), std::vector<std::string>{"a.pdf"});
}
