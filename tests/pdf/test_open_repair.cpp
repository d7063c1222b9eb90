// Opening files for stamping: the version line, encryption, files that must
// not be stamped (read-only, special files, in use), torn updates, and the
// repair run of the console toolkit (small scripts stand in for it).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pdf/zent.h"
#include "pdf/zent_stamp.h"
#include "stamp_fixture.h"

using namespace stamptest;

namespace {

// A stand-in for the toolkit: a shell script (its environment holds no PATH,
// so it names every program by its full path).  It records that it ran.
std::string writeTool(const TempDir& dir, const std::string& body) {
    std::string path = dir.file("tool.sh");
    writeFile(path, "#!/bin/sh\n/bin/echo ran >> '" + dir.file("tool.ran") + "'\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
}

bool toolRan(const TempDir& dir) { return !readFile(dir.file("tool.ran")).empty(); }

std::string onePagePdf() { return simpleDocument({PageSpec{}}).build(); }

// A file the loader cannot read: its last section is a cross-reference
// stream.
std::string xrefStreamPdf(const TempDir& dir) {
    std::string plain = dir.file("plain-src.pdf"), packed = dir.file("packed-src.pdf");
    writeFile(plain, onePagePdf());
    run({"qpdf", "--object-streams=generate", plain, packed});
    return readFile(packed);
}

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> listNames(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The open's result, from a child process that is stopped when the open has
// not returned after ten seconds (INT_MIN then).
int openInChild(const std::string& path, const std::string& tool) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        int h = zentOpenStampWithTool(path.c_str(), tool);
        _exit(h > 0 ? 100 : h + 10);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return INT_MIN;
    return WEXITSTATUS(status) == 100 ? 1 : WEXITSTATUS(status) - 10;
}

} // namespace

TEST(OpenStamp, VersionLineAndPath) {
    TempDir dir;
    std::string tool = writeTool(dir, "");
    const std::string body = onePagePdf().substr(8);
    struct Case {
        std::string head;
        int result;   // > 0: a handle
    };
    const Case cases[] = {{"%PDF-1.4", 1}, {"%pdf-1.4", 1}, {"%PDF-1.0", 1}, {"%PDF-1.6", 1},
                          {"%PDF-1.7", -3}, {"%PDF-2.0", -3}, {" %PDF-1.", -3}};
    for (const Case& c : cases) {
        std::string path = dir.file("v.pdf");
        writeFile(path, c.head + body);
        int h = zentOpenStampWithTool(path.c_str(), tool);
        if (c.result > 0) {
            EXPECT_GT(h, 0) << c.head;
            ZentCloseStamp(h);
        } else {
            EXPECT_EQ(c.result, h) << c.head;
        }
    }
    std::string shortFile = dir.file("short.pdf");
    writeFile(shortFile, "%PDF-1");
    EXPECT_EQ(-3, zentOpenStampWithTool(shortFile.c_str(), tool));
    EXPECT_FALSE(toolRan(dir)) << "no repair run for a version refusal";
    EXPECT_EQ(0, ZentOpenStamp(nullptr));
    EXPECT_EQ(0, ZentOpenStamp(""));
}

// Files that cannot or must not be stamped give -1 at once, without a repair
// run, and stay as they were: their bytes, their mode, and a link stays a link.
TEST(OpenStamp, FilesThatCannotBeStampedAreLeftAsTheyWere) {
    TempDir dir;
    std::string tool = writeTool(dir, "");
    const std::string source = onePagePdf();
    std::string readOnly = dir.file("ro.pdf"), badVersion = dir.file("ro17.pdf"), link = dir.file("link.pdf");
    writeFile(readOnly, source);
    chmod(readOnly.c_str(), 0444);
    std::string newer = "%PDF-1.7" + source.substr(8);
    writeFile(badVersion, newer);
    chmod(badVersion.c_str(), 0444);
    ASSERT_EQ(0, symlink(readOnly.c_str(), link.c_str()));
    std::string fifo = dir.file("fifo.pdf"), folder = dir.file("folder.pdf");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));

    const std::string cases[] = {readOnly, link, badVersion, fifo, folder, "/dev/null", dir.file("absent.pdf")};
    for (const std::string& path : cases) {
        EXPECT_EQ(-1, openInChild(path, tool)) << path;
    }
    EXPECT_FALSE(toolRan(dir)) << "no repair run for a file that cannot be opened";
    EXPECT_EQ(0444u, modeOf(readOnly));
    EXPECT_EQ(0444u, modeOf(badVersion));
    EXPECT_EQ(source, readFile(readOnly));
    EXPECT_EQ(newer, readFile(badVersion));
    struct stat st {};
    ASSERT_EQ(0, lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(0, lstat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // Once writable it is stamped, through the link too, and keeps its mode.
    chmod(readOnly.c_str(), 0640);
    ASSERT_TRUE(stamp(link, {{.anchor = -1, .width = 2, .widthPercent = 100}}));
    EXPECT_EQ(1, ZentLastCloseAppended());
    EXPECT_GT(readFile(readOnly).size(), source.size());
    EXPECT_EQ(0640u, modeOf(readOnly));
    ASSERT_EQ(0, lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(qpdfCheck(readOnly));
}

// Two runs on one file: the second open is refused while the first holds
// the file, whether the first is another process or this one.
TEST(OpenStamp, FileInUseIsRefused) {
    TempDir dir;
    std::string tool = writeTool(dir, "");
    std::string path = dir.file("shared.pdf");
    writeFile(path, onePagePdf());

    int ready[2], go[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(go));
    pid_t pid = fork();
    if (pid == 0) {
        int h = zentOpenStampWithTool(path.c_str(), tool);
        char c = h > 0 ? '1' : '0';
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(2);
        ZentAddLineStamp(h, -9, -9, -9, -9, 4, 0, 0, 0, 0, 0, 50, 0);
        ZentCloseStamp(h);
        _exit(ZentLastCloseAppended() == 1 ? 0 : 3);
    }
    char c = 0;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    ASSERT_EQ('1', c);
    const std::string before = readFile(path);
    EXPECT_EQ(-1, zentOpenStampWithTool(path.c_str(), tool)) << "open while another run holds the file";
    EXPECT_EQ(before, readFile(path));
    ASSERT_EQ(1, write(go[1], "g", 1));
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    const std::string once = readFile(path);
    EXPECT_GT(once.size(), before.size());

    int h = zentOpenStampWithTool(path.c_str(), tool);
    ASSERT_GT(h, 0);
    EXPECT_EQ(-1, zentOpenStampWithTool(path.c_str(), tool)) << "second open in the same process";
    ZentCloseStamp(h);
    EXPECT_EQ(1, ZentLastCloseAppended());
    EXPECT_FALSE(toolRan(dir));
    EXPECT_TRUE(qpdfCheck(path));
}

// A run killed while it appended leaves part of an update after the
// document.  The next open reads the document as it was, and the close cuts
// the torn part off before appending, so the file holds the original bytes
// and one whole update.  Bytes after the document that do not begin an
// update, and an update that only lacks its end marker, stay.
TEST(OpenStamp, TornUpdateIsCutBack) {
    TempDir dir;
    std::string tool = writeTool(dir, "");
    const std::string original = simpleDocument({PageSpec{}, PageSpec{}}).build();
    std::string whole = dir.file("whole.pdf");
    writeFile(whole, original);
    ASSERT_TRUE(stamp(whole, {{.anchor = -5, .width = 4}}));
    const std::string update = readFile(whole).substr(original.size());
    ASSERT_GT(update.size(), 200u);
    const std::size_t number = update.rfind("startxref") + 11;

    struct Case {
        std::string name;
        std::size_t keep;   // bytes of the update left in the file
        bool cut;
    };
    const Case cases[] = {
        {"in the first object's header", 5, true},
        {"in the first object", 30, true},
        {"after the first object", update.find("endobj") + 7, true},
        {"in the table", update.find("xref") + 12, true},
        {"in the trailer", update.find("/Root"), true},
        {"in the offset", number + 2, true},
        {"in the end marker", update.size() - 4, false},
        {"after the end marker", update.size(), false},
    };
    for (const Case& c : cases) {
        std::string path = dir.file("torn.pdf");
        const std::string torn = original + update.substr(0, c.keep);
        writeFile(path, torn);
        ASSERT_TRUE(stamp(path, {{.anchor = -5, .width = 4}})) << c.name;
        EXPECT_EQ(1, ZentLastCloseAppended()) << c.name;
        const std::string result = readFile(path);
        std::string out;
        EXPECT_TRUE(qpdfCheck(path, &out)) << c.name << "\n" << out;
        const std::string& kept = c.cut ? original : torn;
        ASSERT_GE(result.size(), kept.size()) << c.name;
        EXPECT_EQ(kept, result.substr(0, kept.size())) << c.name;
        // What follows the original is one whole update like the first.
        if (c.cut) {
            EXPECT_EQ(update.size(), result.size() - original.size()) << c.name;
        }
    }
    EXPECT_FALSE(toolRan(dir));

    // Foreign bytes after the end are no update of ours and are kept.
    std::string path = dir.file("junk.pdf");
    const std::string junk = original + "garbage after the end\n";
    writeFile(path, junk);
    ASSERT_TRUE(stamp(path, {{.anchor = -5, .width = 4}}));
    EXPECT_EQ(junk, readFile(path).substr(0, junk.size()));

    // A torn file whose close fails is left as the original was.
    path = dir.file("torn-full.pdf");
    writeFile(path, original + update.substr(0, 40));
    pid_t pid = fork();
    if (pid == 0) {
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = original.size() + 10;
        setrlimit(RLIMIT_FSIZE, &lim);
        int h = zentOpenStampWithTool(path.c_str(), tool);
        if (h <= 0) _exit(2);
        ZentAddLineStamp(h, -5, -5, -5, -5, 4, 0, 0, 0, 0, 0, 50, 0);
        ZentCloseStamp(h);
        _exit(ZentLastCloseAppended() == 0 ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(original, readFile(path));
}

// The toolkit is looked for by full paths only: neither a relative PATH
// entry nor a bare or relative tool name runs a program from the working
// folder.
TEST(OpenStamp, ToolIsNeverFoundThroughARelativePath) {
    TempDir dir;
    std::string planted = dir.file("planted-tool");
    writeFile(planted, "#!/bin/sh\n/bin/echo ran >> '" + dir.file("tool.ran") + "'\n");
    chmod(planted.c_str(), 0755);
    std::string path = dir.file("packed.pdf");
    writeFile(path, xrefStreamPdf(dir));
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(dir.path.c_str()));
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    for (const char* entries : {".", ":", "./", "sub/..:."}) {
        setenv("PATH", entries, 1);
        EXPECT_NE('/', zentPathBesideProgram("planted-tool", true)[0]) << entries;
        EXPECT_NE(planted, zentPathBesideProgram("planted-tool", true)) << entries;
    }
    setenv("PATH", (dir.path + ":/usr/bin").c_str(), 1);
    EXPECT_EQ(planted, zentPathBesideProgram("planted-tool", true));
    setenv("PATH", oldPath.c_str(), 1);
    for (const char* name : {"planted-tool", "./planted-tool"})
        EXPECT_EQ(0, zentRepairWithToolkit(path.c_str(), name)) << name;
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_FALSE(toolRan(dir));
}

TEST(OpenStamp, EncryptedFileIsRefusedWithoutRepair) {
    TempDir dir;
    std::string plain = dir.file("plain.pdf"), enc = dir.file("enc.pdf");
    writeFile(plain, onePagePdf());
    ASSERT_EQ(0, run({"qpdf", "--object-streams=disable", "--encrypt", "u", "o", "128", "--use-aes=y", "--", plain, enc}));
    std::string tool = writeTool(dir, "");
    EXPECT_EQ(-2, zentOpenStampWithTool(enc.c_str(), tool));
    EXPECT_FALSE(toolRan(dir));
}

// A file the loader cannot read is rewritten by the tool into a file beside
// it, which replaces it (keeping its mode) once the engine loads it.
TEST(OpenStamp, RepairRunRewritesAndReopens) {
    TempDir dir;
    std::string path = dir.file("packed.pdf");
    writeFile(path, xrefStreamPdf(dir));
    chmod(path.c_str(), 0640);
    std::string tool = writeTool(dir, "/usr/bin/qpdf --object-streams=disable \"$2\" \"$4.tmp\" && /bin/mv \"$4.tmp\" \"$4\"");
    // What a killed run left goes; a living run's file stays.
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    const std::string stale = dir.file(".pelorin-repair-" + std::to_string(dead) + "-a1B2c3.pdf");
    const std::string living = ".pelorin-repair-" + std::to_string(getppid()) + "-d4E5f6.pdf";
    writeFile(stale, "left");
    writeFile(dir.file(living), "in use");
    std::vector<std::string> names = listNames(dir.path);
    names.erase(std::remove(names.begin(), names.end(), stale.substr(dir.path.size() + 1)), names.end());
    int h = zentOpenStampWithTool(path.c_str(), tool);
    ASSERT_GT(h, 0);
    EXPECT_TRUE(toolRan(dir));
    ZentAddLineStamp(h, -9, -9, -9, -9, 4, 0, 0, 0, 0, 0, 50, 0);
    ZentCloseStamp(h);
    std::string out;
    EXPECT_TRUE(qpdfCheck(path, &out)) << out;
    EXPECT_FALSE(boundingBox(renderPage(path, 1, dir.path), isDark).empty());
    EXPECT_EQ(0640u, modeOf(path));
    std::vector<std::string> after = listNames(dir.path);
    after.erase(std::remove(after.begin(), after.end(), "tool.ran"), after.end());
    after.erase(std::remove_if(after.begin(), after.end(), [](const std::string& n) { return n.rfind("render", 0) == 0; }),
                after.end());
    EXPECT_EQ(names, after) << "a temporary file was left";
}

// The input is replaced only by a result that the engine loads from a tool
// that reports success; otherwise the open gives -1 without a second try,
// the input keeps its bytes and no temporary file is left.
TEST(OpenStamp, RepairKeepsTheInputUnlessTheResultLoads) {
    const struct {
        const char* name;
        std::string body;
    } tools[] = {
        {"good result, failure exit code",
         "/usr/bin/qpdf --object-streams=disable \"$2\" \"$4.tmp\" && /bin/mv \"$4.tmp\" \"$4\"; exit 3"},
        {"result that is no PDF", "/bin/echo '%PDF-1.4 nothing here' > \"$4\""},
        {"result the engine cannot read", "/bin/cp \"$2\" \"$4\""},
        {"no result at all", "exit 0"},
        {"killed by a signal", "/bin/kill -9 $$"},
    };
    for (const auto& t : tools) {
        TempDir dir;
        std::string path = dir.file("packed.pdf");
        const std::string source = xrefStreamPdf(dir);
        writeFile(path, source);
        std::string tool = writeTool(dir, t.body);
        const std::vector<std::string> names = listNames(dir.path);
        EXPECT_EQ(-1, zentOpenStampWithTool(path.c_str(), tool)) << t.name;
        EXPECT_TRUE(toolRan(dir)) << t.name;
        EXPECT_EQ(source, readFile(path)) << t.name;
        std::vector<std::string> after = listNames(dir.path);
        after.erase(std::remove(after.begin(), after.end(), "tool.ran"), after.end());
        EXPECT_EQ(names, after) << t.name;
    }
}

// The tool's failure text ends the repair with -1 even when it arrives in
// two chunks or with backspaces between its words; the file stays as it was.
TEST(OpenStamp, RepairFailureText) {
    const std::string outputs[] = {
        "printf \"Cann't open input file x.pdf.\\n\"",
        "printf \"Cann't op\"; /bin/sleep 0.4; printf \"en input file x.pdf.\\n\"",
        "printf \"Cann't\\bopen input file x.pdf.\\n\"",
    };
    for (const std::string& out : outputs) {
        TempDir dir;
        std::string path = dir.file("packed.pdf");
        const std::string source = xrefStreamPdf(dir);
        writeFile(path, source);
        std::string tool = writeTool(dir, out);
        EXPECT_EQ(-1, zentOpenStampWithTool(path.c_str(), tool)) << out;
        EXPECT_TRUE(toolRan(dir));
        EXPECT_EQ(source, readFile(path));
    }
}

TEST(OpenStamp, RepairWithoutToolOrWithoutEffect) {
    TempDir dir;
    std::string path = dir.file("packed.pdf");
    writeFile(path, xrefStreamPdf(dir));
    EXPECT_EQ(-1, zentOpenStampWithTool(path.c_str(), dir.file("missing-tool")));
    // A tool that ends without repairing: the second open fails too.
    EXPECT_EQ(-1, zentOpenStampWithTool(path.c_str(), writeTool(dir, "exit 0")));
    EXPECT_TRUE(toolRan(dir));
    // A missing file.
    EXPECT_EQ(-1, zentOpenStampWithTool(dir.file("absent.pdf").c_str(), writeTool(dir, "")));
}

// The path reaches the tool as one argument whatever it holds, and the tool's
// environment holds only GS_LIB.
TEST(OpenStamp, RepairArgumentsAndEnvironment) {
    TempDir dir;
    std::string path = dir.file("it's \"odd\" -o x.pdf");
    writeFile(path, xrefStreamPdf(dir));
    std::string args = dir.file("args.txt"), env = dir.file("env.txt");
    std::string tool = writeTool(dir, "for a in \"$@\"; do /bin/echo \"[$a]\" >> '" + args + "'; done\n/usr/bin/env > '" + env + "'");
    setenv("GS_LIB", "/opt/gs lib", 1);
    setenv("ZENT_PARENT_ONLY", "1", 1);
    EXPECT_EQ(-1, zentOpenStampWithTool(path.c_str(), tool));
    unsetenv("GS_LIB");
    // -o names a new file beside the input, recognisable as the engine's,
    // removed when the rewrite did not load.
    const std::string given = readFile(args);
    const std::string expectHead = "[-in]\n[" + path + "]\n[-o]\n[" + dir.path + "/.pelorin-repair-" +
                                   std::to_string(getpid()) + "-";
    EXPECT_EQ(expectHead, given.substr(0, expectHead.size())) << given;
    EXPECT_EQ(".pdf]\n", given.substr(given.size() - 6)) << given;
    const std::string temp = given.substr(given.find("[-o]\n[") + 6, given.size() - given.find("[-o]\n[") - 8);
    EXPECT_NE(0, access(temp.c_str(), F_OK)) << temp;
    std::string environment = readFile(env);
    EXPECT_NE(std::string::npos, environment.find("GS_LIB=/opt/gs lib\n")) << environment;
    EXPECT_EQ(std::string::npos, environment.find("ZENT_PARENT_ONLY")) << environment;
    EXPECT_EQ(std::string::npos, environment.find("PATH=")) << environment;
    unsetenv("ZENT_PARENT_ONLY");

    // The value passes whole, however long; unset, the child gets no GS_LIB
    // at all.
    const struct {
        int length;
        std::string want;
    } values[] = {{259, "GS_LIB=" + std::string(259, 'g') + "\n"}, {260, "GS_LIB=" + std::string(260, 'g') + "\n"},
                    {4000, "GS_LIB=" + std::string(4000, 'g') + "\n"}, {-1, ""}};
    for (const auto& v : values) {
        if (v.length < 0)
            unsetenv("GS_LIB");
        else
            setenv("GS_LIB", std::string(static_cast<std::size_t>(v.length), 'g').c_str(), 1);
        std::remove(env.c_str());
        EXPECT_EQ(-1, zentOpenStampWithTool(path.c_str(), tool));
        // The shell adds PWD of its own; only the GS_LIB line is ours.
        std::string text = readFile(env), line;
        std::size_t at = text.rfind("GS_LIB=", 0) == 0 ? 0 : text.find("\nGS_LIB=");
        if (at != std::string::npos) {
            at += text[at] == '\n' ? 1 : 0;
            line = text.substr(at, text.find('\n', at) + 1 - at);
        }
        EXPECT_EQ(v.want, line) << v.length;
    }
    unsetenv("GS_LIB");
}

// The real toolkit beside the programs repairs a file the loader cannot read.
TEST(OpenStamp, RepairWithTheBuiltToolkit) {
    TempDir dir;
    std::string quillet = std::string(PELORIN_BIN_DIR) + "/quillet";
    struct stat st {};
    ASSERT_EQ(0, stat(quillet.c_str(), &st)) << "quillet is not built beside the tests: " << quillet;
    std::string path = dir.file("packed.pdf");
    writeFile(path, xrefStreamPdf(dir));
    int h = zentOpenStampWithTool(path.c_str(), quillet);
    ASSERT_GT(h, 0);
    ZentAddLineStamp(h, -9, -9, -9, -9, 4, 0, 0, 0, 0, 0, 50, 0);
    ZentCloseStamp(h);
    EXPECT_EQ(1, ZentLastCloseAppended());
    std::string out;
    EXPECT_TRUE(qpdfCheck(path, &out)) << out;
    EXPECT_FALSE(boundingBox(renderPage(path, 1, dir.path), isDark).empty());
}
