// Opening files for stamping: the version line, encryption, files that must
// not be stamped (read-only, special files, in use), torn updates, and the
// repair run of the console toolkit (small scripts stand in for it).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pdf/zent.h"
#include "pdf/zent_stamp.h"
#include "platform/paths.h"
#include "stamp_fixture.h"
#include "tests/toolkit/core/pdf_fixtures.h"
#include "tests/toolkit/core/peer_reading.h"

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

// An environment variable set while the object lives.
struct ScopedVariable {
    std::string name, old;
    bool had = false;
    ScopedVariable(std::string n, const std::string& value) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str())) {
            had = true;
            old = v;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

std::string onePagePdf() { return simpleDocument({PageSpec{}}).build(); }

// A file the loader cannot read: its last section is a cross-reference
// stream.
std::string xrefStreamPdf(const TempDir& dir) {
    std::string plain = dir.file("plain-src.pdf"), packed = dir.file("packed-src.pdf");
    writeFile(plain, onePagePdf());
    run({"qpdf", "--object-streams=generate", plain, packed});
    return readFile(packed);
}

// A PDF 1.5 file whose only cross-reference section is a stream (which the
// loader leaves to the repair run).  `plain` objects are written as they
// are; `packed` ones go into one object stream (numbered after every other
// object) whose data is encode(...) under `filter`.
struct PackedPdf {
    std::map<long long, std::string> plain, packed;
    std::string filter = "/FlateDecode";
    std::function<std::string(const std::string&)> encode = fixtures::deflate;
    std::string trailerExtra;

    std::string build() const {
        // The two streams follow the highest number below a million.
        long long last = 0;
        for (const auto* part : {&plain, &packed})
            for (const auto& entry : *part)
                if (entry.first < 1000000) last = std::max(last, entry.first);
        const long long holder = packed.empty() ? last : last + 1;
        const long long xrefNumber = holder + 1;
        std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
        // Per object: type, second and third field of its row.
        std::map<long long, std::array<long long, 3>> rows{{0, {0, 0, 65535}}};
        for (const auto& [n, body] : plain) {
            rows[n] = {1, static_cast<long long>(out.size()), 0};
            out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
        }
        if (!packed.empty()) {
            std::string head, data;
            long long index = 0;
            for (const auto& [n, body] : packed) {
                head += std::to_string(n) + " " + std::to_string(data.size()) + " ";
                data += body + "\n";
                rows[n] = {2, holder, index++};
            }
            const std::string encoded = encode(head + data);
            rows[holder] = {1, static_cast<long long>(out.size()), 0};
            out += std::to_string(holder) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(packed.size()) +
                   " /First " + std::to_string(head.size()) + " /Filter " + filter + " /Length " +
                   std::to_string(encoded.size()) + " >>\nstream\n" + encoded + "\nendstream\nendobj\n";
        }
        const long long xrefAt = static_cast<long long>(out.size());
        rows[xrefNumber] = {1, xrefAt, 0};
        // One subsection for each run of consecutive numbers.
        std::string index, data;
        long long runStart = -1, previous = -2;
        for (const auto& [n, row] : rows) {
            if (n != previous + 1) {
                if (runStart >= 0) index += std::to_string(runStart) + " " + std::to_string(previous - runStart + 1) + " ";
                runStart = n;
            }
            previous = n;
            fixtures::putField(data, static_cast<unsigned long long>(row[0]), 1);
            fixtures::putField(data, static_cast<unsigned long long>(row[1]), 4);
            fixtures::putField(data, static_cast<unsigned long long>(row[2]), 2);
        }
        index += std::to_string(runStart) + " " + std::to_string(previous - runStart + 1);
        out += std::to_string(xrefNumber) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(rows.rbegin()->first + 1) +
               " /Index [" + index + "] /W [1 4 2] /Root 1 0 R " + trailerExtra + " /Length " +
               std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" +
               std::to_string(xrefAt) + "\n%%EOF\n";
        return out;
    }

};

// One page with its own text (font and resources by reference), a note
// annotation and document information: catalog 1, pages 2, page 3,
// resources 4, font 5, content 6, annotation 7, information 8.
std::map<long long, std::string> notedPageObjects() {
    const std::string content = "BT /F1 24 Tf 20 250 Td (Own page text) Tj ET";
    return {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources 4 0 R /Contents 6 0 R /Annots [7 0 R] >>"},
        {4, "<< /Font << /F1 5 0 R >> >>"},
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {6, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"},
        {7, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (A note) >>"},
        {8, "<< /Title (Noted) >>"},
    };
}

// The noted page with the given objects moved into the object stream.
PackedPdf notedPage(const std::vector<long long>& packed) {
    PackedPdf pdf;
    pdf.plain = notedPageObjects();
    for (long long n : packed) {
        pdf.packed[n] = pdf.plain[n];
        pdf.plain.erase(n);
    }
    pdf.trailerExtra = "/Info 8 0 R";
    return pdf;
}

// Bytes that no filter decodes.
std::string damaged(const std::string& data) { return std::string(data.size() + 16, 'x'); }

std::string pageText(const std::string& pdf) {
    std::string out;
    run({"pdftotext", pdf, "-"}, &out);
    return out;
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

// Why a repair failed, in the tool's words, for the caller: its last line,
// without the name of the engine's private copy, which the user never sees
// (what follows "copy: ", or the line with the user's file in its place).
// An open that needs no repair, or whose repair succeeds, has no reason.
TEST(OpenStamp, TheRepairRunsReasonIsKept) {
    TempDir dir;
    const std::string path = dir.file("packed.pdf"), source = xrefStreamPdf(dir);
    const struct {
        std::string body, reason;
    } cases[] = {
        {"printf 'warning: %s: object 9 is odd\\nnot saved %s: object 13 could not be read to its end\\n' \"$2\" \"$2\"; "
         "exit 3",
         "object 13 could not be read to its end"},
        {"printf \"Cann't open input file %s.\\n\\n  \\n\" \"$2\"", "Cann't open input file " + path + "."},
        {"printf \"begin process file %s:Mon\\ncannot read %s: no startxref\\nCann't open input file %s.\\n\" \"$2\" "
         "\"$2\" \"$2\"",
         "no startxref"},
        {"printf 'half a line'; exit 1", "half a line"},
        {"exit 1", ""},
        {"/usr/bin/qpdf --object-streams=disable \"$2\" \"$4.tmp\" && /bin/mv \"$4.tmp\" \"$4\"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        writeFile(path, source);
        const int h = zentOpenStampWithTool(path.c_str(), writeTool(dir, c.body));
        EXPECT_EQ(c.reason, ZentLastRepairProblem());
        if (h > 0) ZentDiscardStamp(h);
        else EXPECT_EQ(source, readFile(path));
    }
    const std::string failing = writeTool(dir, "printf 'given up'; exit 1");
    EXPECT_EQ(-1, zentOpenStampWithTool(path.c_str(), failing));
    EXPECT_STREQ("given up", ZentLastRepairProblem());
    writeFile(path, onePagePdf());
    const int h = zentOpenStampWithTool(path.c_str(), failing);
    ASSERT_GT(h, 0);
    EXPECT_STREQ("", ZentLastRepairProblem());
    ZentDiscardStamp(h);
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

// The tool rewrites a private copy of the input beside it in place: -in and
// -o name that copy, one argument whatever its folder's name holds; and the
// tool's environment holds only GS_LIB, the caller's settings folder and
// the mark of a repair copy (which the engine syncs itself before it uses
// it).
TEST(OpenStamp, RepairArgumentsAndEnvironment) {
    TempDir dir;
    const std::string folder = dir.file("it's \"odd\" -o x");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    std::string path = folder + "/in.pdf";
    const std::string source = xrefStreamPdf(dir);
    writeFile(path, source);
    writeFile(dir.file("source.pdf"), source);
    std::string args = dir.file("args.txt"), env = dir.file("env.txt");
    std::string tool = writeTool(dir, "for a in \"$@\"; do /bin/echo \"[$a]\" >> '" + args + "'; done\n"
                                      "/usr/bin/cmp -s \"$2\" '" + dir.file("source.pdf") + "' && /bin/echo same >> '" +
                                      args + "'\n"
                                      "/usr/bin/env > '" + env + "'");
    setenv("GS_LIB", "/opt/gs lib", 1);
    setenv("ZENT_PARENT_ONLY", "1", 1);
    EXPECT_EQ(-1, zentOpenStampWithTool(path.c_str(), tool));
    unsetenv("GS_LIB");
    // The copy is a new file beside the input, recognisable as the engine's,
    // holding the input's bytes, and removed when the rewrite did not load.
    const std::string given = readFile(args);
    const std::string copyHead = folder + "/.pelorin-repair-" + std::to_string(getpid()) + "-";
    ASSERT_EQ("[-in]\n[" + copyHead, given.substr(0, copyHead.size() + 7)) << given;
    const std::string copy = given.substr(7, given.find("]\n", 7) - 7);
    EXPECT_EQ(copyHead.size() + 10, copy.size()) << copy;
    EXPECT_EQ(".pdf", copy.substr(copy.size() - 4)) << copy;
    EXPECT_EQ("[-in]\n[" + copy + "]\n[-o]\n[" + copy + "]\nsame\n", given);
    EXPECT_NE(0, access(copy.c_str(), F_OK)) << copy;
    EXPECT_EQ(source, readFile(path));
    EXPECT_EQ(std::vector<std::string>{"in.pdf"}, listNames(folder));
    std::string environment = readFile(env);
    EXPECT_NE(std::string::npos, environment.find("GS_LIB=/opt/gs lib\n")) << environment;
    EXPECT_NE(std::string::npos, environment.find("PELORIN_REPAIR_COPY=1\n")) << environment;
    // The caller's settings folder, so that the tool reads the caller's
    // settings and no others.
    const std::string lines = "\n" + environment;
    EXPECT_NE(std::string::npos, lines.find("\nPELORIN_HOME=" + platform::userDirPath() + "\n")) << environment;
    EXPECT_EQ(std::string::npos, lines.find("\nHOME=")) << environment;
    EXPECT_EQ(std::string::npos, lines.find("\nXDG_CONFIG_HOME=")) << environment;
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

// The repair run reads the settings of the run that started it and no
// others.  A file (made by PyMuPDF, packed by qpdf into an object stream
// and a cross-reference stream) with a note, a bookmark, an attached file
// and a picture: with a compress.ini that removes them and recompresses
// pictures as JPEG in the home folder (and under XDG_CONFIG_HOME) but none
// in the caller's settings folder, the stamped file keeps all four; with
// that compress.ini in the caller's folder, the rewrite follows it.
TEST(OpenStamp, RepairReadsTheSettingsOfTheRunThatStartedIt) {
    const std::string quillet = std::string(PELORIN_BIN_DIR) + "/quillet";
    TempDir dir;
    const std::string made = dir.file("made.pdf"), source = dir.file("source.pdf");
    ASSERT_EQ(0, run({"/usr/bin/python3", "-c",
                      "import fitz,sys\n"
                      "d=fitz.open()\np=d.new_page()\np.insert_text((72,72),'Settings')\n"
                      "pix=fitz.Pixmap(fitz.csRGB,fitz.IRect(0,0,64,64),False)\n"
                      "for y in range(64):\n"
                      "  for x in range(64): pix.set_pixel(x,y,(x*4,y*4,(x*y)%256))\n"
                      "p.insert_image(fitz.Rect(100,100,228,228),pixmap=pix)\n"
                      "p.add_text_annot((300,300),'a note')\n"
                      "d.set_toc([[1,'Chapter',1]])\n"
                      "d.embfile_add('data.txt',b'attached bytes')\n"
                      "d.save(sys.argv[1])",
                      made}));
    ASSERT_EQ(0, run({"qpdf", "--object-streams=generate", "--force-version=1.5", made, source}));
    const std::string settings = "[data]\nremovecomment=1\nremovebookmarks=1\nremoveembeddedfile=1\n"
                                 "[colorimage]\ncompressformat=2\nquality=5\n";
    // What a reader finds on the file: notes, bookmarks, attached files
    // and the filters of the first page's pictures.
    const auto summary = [&](const std::string& path) {
        std::string out;
        run({"/usr/bin/python3", "-c",
             "import fitz,sys\nd=fitz.open(sys.argv[1])\np=d[0]\n"
             "f=[d.xref_get_key(i[0],'Filter')[1] for i in p.get_images(full=True)]\n"
             "print('notes=%d bookmarks=%d files=%d pictures=%s'%(len(list(p.annots())),len(d.get_toc()),"
             "d.embfile_count(),','.join(f)))",
             path},
            &out);
        return out;
    };
    const std::string whole = "notes=1 bookmarks=1 files=1 pictures=/FlateDecode\n";
    ASSERT_EQ(whole, summary(source));
    const struct {
        bool callerHasSettings;
        std::string want;
    } cases[] = {{false, whole}, {true, "notes=0 bookmarks=0 files=0 pictures=/DCTDecode\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callerHasSettings);
        TempDir place;
        const std::string caller = place.file("caller"), home = place.file("home");
        ASSERT_EQ(0, mkdir(caller.c_str(), 0700));
        std::filesystem::create_directories(home + "/.config/pelorin");
        writeFile(home + "/.config/pelorin/compress.ini", settings);
        if (c.callerHasSettings) writeFile(caller + "/compress.ini", settings);
        const std::string path = place.file("w.pdf");
        std::filesystem::copy_file(source, path);
        int h = 0;
        {
            const ScopedVariable settingsFolder("PELORIN_HOME", caller), userHome("HOME", home),
                xdg("XDG_CONFIG_HOME", home + "/.config");
            h = zentOpenStampWithTool(path.c_str(), quillet);
        }
        ASSERT_GT(h, 0);
        ZentAddLineStamp(h, -9, -9, -9, -9, 4, 0, 0, 0, 0, 0, 50, 0);
        ZentCloseStamp(h);
        ASSERT_EQ(1, ZentLastCloseAppended());
        std::string out;
        EXPECT_TRUE(qpdfCheck(path, &out)) << out;
        EXPECT_EQ(c.want, summary(path));
        EXPECT_EQ(std::vector<std::string>{"compress.ini"}, listNames(home + "/.config/pelorin"));
    }
}

// A rewrite that lost anything never takes the input's place: objects
// numbered past what the toolkit reads, or an object stream that cannot be
// decoded, holding the page's resources, font, annotation and information,
// or holding the pages.  The open gives -1, the input keeps its bytes and
// nothing is left beside it.
TEST(OpenStamp, RepairThatLosesAnythingLeavesTheInput) {
    const std::string quillet = std::string(PELORIN_BIN_DIR) + "/quillet";
    PackedPdf far = notedPage({});
    far.plain[2147483646] = far.plain[5];
    far.plain[4] = "<< /Font << /F1 2147483646 0 R >> >>";
    far.plain[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources 4 0 R /Contents 6 0 R "
                   "/Annots [4294967297 0 R] >>";
    far.plain.erase(5);
    far.plain.erase(7);
    PackedPdf resources = notedPage({4, 5, 7, 8});
    resources.encode = damaged;
    PackedPdf pages = notedPage({3, 9});
    pages.plain[2] = "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>";
    pages.packed[9] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources 4 0 R /Contents 6 0 R >>";
    pages.encode = damaged;
    const std::pair<const char*, const PackedPdf*> cases[] = {
        {"objects past the toolkit's limit", &far},
        {"resources in an object stream that cannot be decoded", &resources},
        {"pages in an object stream that cannot be decoded", &pages},
    };
    for (const auto& [name, pdf] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir.file("lossy.pdf"), source = pdf->build();
        writeFile(path, source);
        const std::vector<std::string> names = listNames(dir.path);
        EXPECT_EQ(-1, zentOpenStampWithTool(path.c_str(), quillet));
        EXPECT_EQ(source, readFile(path));
        EXPECT_EQ(names, listNames(dir.path));
    }
}

// A sound file whose object stream is in hexadecimal (which other readers
// read whole): it is either stamped with the page's own text still drawn,
// or left as it was with -1.
TEST(OpenStamp, HexadecimalObjectStreamIsStampedWholeOrLeftAlone) {
    const std::string quillet = std::string(PELORIN_BIN_DIR) + "/quillet";
    TempDir dir;
    PackedPdf pdf = notedPage({4, 5, 7, 8});
    pdf.filter = "/ASCIIHexDecode";
    pdf.encode = [](const std::string& data) {
        static const char digits[] = "0123456789ABCDEF";
        std::string hex;
        for (unsigned char c : data) hex += {digits[c >> 4], digits[c & 15]};
        return hex + ">";
    };
    const std::string path = dir.file("hex.pdf"), source = pdf.build();
    writeFile(path, source);
    std::string out;
    ASSERT_TRUE(qpdfCheck(path, &out)) << out;
    ASSERT_NE(std::string::npos, pageText(path).find("Own page text"));

    const int h = zentOpenStampWithTool(path.c_str(), quillet);
    if (h <= 0) {
        EXPECT_EQ(-1, h);
        EXPECT_EQ(source, readFile(path));
        return;
    }
    ZentAddLineStamp(h, -1, -1, -1, -1, 6, 0x0000FF, 0, 0, 0, 0, 100, 0);
    ZentCloseStamp(h);
    EXPECT_EQ(1, ZentLastCloseAppended());
    EXPECT_TRUE(qpdfCheck(path, &out)) << out;
    EXPECT_NE(std::string::npos, pageText(path).find("Own page text"));
    const auto isRed = [](const unsigned char* p) { return p[0] > 150 && p[1] < 100 && p[2] < 100; };
    EXPECT_FALSE(boundingBox(renderPage(path, 1, dir.path), isRed).empty());
}

// A file that needed the repair run keeps its bytes until stamps are
// appended to the rewrite: a discarded document, or one whose stamp cannot
// be drawn, leaves it as it was and nothing beside it.  Stamped, the
// rewrite takes its place.
TEST(OpenStamp, RewriteTakesTheInputsPlaceOnlyWithItsStamps) {
    const std::string quillet = std::string(PELORIN_BIN_DIR) + "/quillet";
    TempDir dir;
    const std::string path = dir.file("packed.pdf"), source = xrefStreamPdf(dir);
    const std::string junk = dir.file("junk.png");
    writeFile(junk, "\x89PNG\r\n\x1a\n" + std::string(200, 'x'));
    const struct {
        const char* name;
        std::function<int(int)> finish;   // ZentLastCloseAppended after it
        int appended;
    } ways[] = {
        {"discarded", [](int h) { ZentDiscardStamp(h); return ZentLastCloseAppended(); }, 0},
        {"a picture that cannot be drawn",
         [&](int h) {
             ZentAddLineStamp(h, -1, -1, -1, -1, 6, 0, 0, 0, 0, 0, 100, 0);
             EXPECT_EQ(1, ZentAddImageStamp(h, -5, -5, 0, 0, junk.c_str(), 0, 0, 0, 0, 100, 100, 0, nullptr, 0));
             ZentCloseStamp(h);
             return ZentLastCloseAppended();
         },
         -1},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        writeFile(path, source);
        const std::vector<std::string> names = listNames(dir.path);
        const int h = zentOpenStampWithTool(path.c_str(), quillet);
        ASSERT_GT(h, 0);
        EXPECT_EQ(way.appended, way.finish(h));
        EXPECT_EQ(source, readFile(path));
        EXPECT_EQ(names, listNames(dir.path));
    }
    const std::vector<std::string> names = listNames(dir.path);
    const int h = zentOpenStampWithTool(path.c_str(), quillet);
    ASSERT_GT(h, 0);
    ZentAddLineStamp(h, -1, -1, -1, -1, 6, 0, 0, 0, 0, 0, 100, 0);
    ZentCloseStamp(h);
    EXPECT_EQ(1, ZentLastCloseAppended());
    std::string out;
    EXPECT_TRUE(qpdfCheck(path, &out)) << out;
    EXPECT_EQ(std::string::npos, readFile(path).find("/ObjStm"));
    EXPECT_FALSE(boundingBox(renderPage(path, 1, dir.path), isDark).empty());
    std::vector<std::string> after = listNames(dir.path);
    after.erase(std::remove_if(after.begin(), after.end(), [](const std::string& n) { return n.rfind("render", 0) == 0; }),
                after.end());
    EXPECT_EQ(names, after);
}

// Two runs at once on a file that needs the repair run: the file stays
// locked while the first one repairs it, so the second either fails with
// the file untouched or stamps the first one's result; no stamp that was
// reported appended is lost.
TEST(OpenStamp, TwoRunsOnAFileThatNeedsTheRepairKeepBothStamps) {
    TempDir dir;
    const std::string path = dir.file("shared.pdf"), source = xrefStreamPdf(dir);
    const std::string started = dir.file("started"), go = dir.file("go");
    // The first repair waits until the test lets it go, so that the second
    // run comes while it is under way.
    const std::string tool = writeTool(dir, "/bin/echo x >> '" + started + "'\n"
                                            "while [ ! -e '" + go + "' ]; do /bin/sleep 0.02; done\n"
                                            "/usr/bin/qpdf --object-streams=disable \"$2\" \"$4.tmp\" && /bin/mv \"$4.tmp\" \"$4\"");
    const auto lines = [](const std::string& file) {
        const std::string text = readFile(file);
        return std::count(text.begin(), text.end(), '\n');
    };
    // One run in a child: its line at the top (red) or bottom (blue); exit
    // 0 when its update was appended, 1 when the open failed, 2 otherwise.
    const auto runStamp = [&](int anchor, int colour) {
        const pid_t pid = fork();
        if (pid == 0) {
            const int h = zentOpenStampWithTool(path.c_str(), tool);
            if (h <= 0) _exit(1);
            ZentAddLineStamp(h, anchor, anchor, anchor, anchor, 8, colour, 0, 0, 0, 0, 100, 0);
            ZentCloseStamp(h);
            _exit(ZentLastCloseAppended() == 1 ? 0 : 2);
        }
        return pid;
    };
    const auto exitOf = [](pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const auto isRed = [](const unsigned char* p) { return p[0] > 150 && p[1] < 100 && p[2] < 100; };
    const auto isBlue = [](const unsigned char* p) { return p[2] > 150 && p[0] < 100 && p[1] < 100; };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        writeFile(path, source);
        std::remove(started.c_str());
        std::remove(go.c_str());
        const pid_t first = runStamp(-2, 0x0000FF);
        bool firstEnded = false;
        while (lines(started) < 1 && !firstEnded) {
            int status = 0;
            firstEnded = waitpid(first, &status, WNOHANG) == first;
            usleep(10000);
        }
        ASSERT_FALSE(firstEnded) << "the first run ended without a repair run";
        const pid_t second = runStamp(-8, 0xFF0000);
        // The second run ends, or its own repair starts, before the first
        // may go on.
        int secondResult = -1;
        for (;;) {
            int status = 0;
            if (waitpid(second, &status, WNOHANG) == second) {
                secondResult = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (lines(started) >= 2) break;
            usleep(10000);
        }
        if (secondResult == 1) EXPECT_EQ(source, readFile(path)) << "the refused run changed the file";
        writeFile(go, "");
        const int firstResult = exitOf(first);
        if (secondResult < 0) secondResult = exitOf(second);
        EXPECT_EQ(0, firstResult);
        EXPECT_TRUE(secondResult == 0 || secondResult == 1) << secondResult;
        std::string out;
        EXPECT_TRUE(qpdfCheck(path, &out)) << out;
        const Image page = renderPage(path, 1, dir.path);
        if (firstResult == 0) EXPECT_FALSE(boundingBox(page, isRed).empty()) << "the first run's stamp was lost";
        if (secondResult == 0) EXPECT_FALSE(boundingBox(page, isBlue).empty()) << "the second run's stamp was lost";
    }
}

// A file with a second name, and one of another owner, that needs the
// repair run: the stamped file is never a new file under one name only, and
// it keeps the owner, group and mode it had.
TEST(OpenStamp, RepairNeverSplitsAFileWithTwoNamesAndKeepsItsOwner) {
    TempDir dir;
    const std::string path = dir.file("packed.pdf"), other = dir.file("other-name.pdf"), source = xrefStreamPdf(dir);
    const std::string tool = writeTool(dir, "/usr/bin/qpdf --object-streams=disable \"$2\" \"$4.tmp\" && /bin/mv \"$4.tmp\" \"$4\"");
    writeFile(path, source);
    ASSERT_EQ(0, link(path.c_str(), other.c_str()));
    const std::vector<std::string> names = listNames(dir.path);
    EXPECT_EQ(-1, zentOpenStampWithTool(path.c_str(), tool));
    struct stat a {}, b {};
    ASSERT_EQ(0, stat(path.c_str(), &a));
    ASSERT_EQ(0, stat(other.c_str(), &b));
    EXPECT_EQ(a.st_ino, b.st_ino) << "the two names lead to two files";
    EXPECT_EQ(source, readFile(path));
    std::vector<std::string> after = listNames(dir.path);
    after.erase(std::remove(after.begin(), after.end(), "tool.ran"), after.end());
    EXPECT_EQ(names, after);
    ASSERT_EQ(0, unlink(other.c_str()));

    if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another owner";
    ASSERT_EQ(0, chown(path.c_str(), 4321, 4322));
    ASSERT_EQ(0, chmod(path.c_str(), 0664));
    const int h = zentOpenStampWithTool(path.c_str(), tool);
    ASSERT_GT(h, 0);
    ZentAddLineStamp(h, -9, -9, -9, -9, 4, 0, 0, 0, 0, 0, 50, 0);
    ZentCloseStamp(h);
    EXPECT_EQ(1, ZentLastCloseAppended());
    ASSERT_EQ(0, stat(path.c_str(), &a));
    EXPECT_EQ(4321u, a.st_uid);
    EXPECT_EQ(4322u, a.st_gid);
    EXPECT_EQ(0664u, a.st_mode & 07777);
    EXPECT_TRUE(qpdfCheck(path));
}

// The engine killed during the repair run: the toolkit's run ends with it,
// and the private copy it left is removed at the next open in the folder.
TEST(OpenStamp, RepairRunEndsWithTheEngineAndItsCopyGoesAtTheNextOpen) {
    TempDir dir;
    const std::string path = dir.file("packed.pdf"), pidFile = dir.file("tool.pid");
    writeFile(path, xrefStreamPdf(dir));
    const std::string tool =
        writeTool(dir, "/bin/echo $$ > '" + pidFile + ".tmp' && /bin/mv '" + pidFile + ".tmp' '" + pidFile +
                           "'\nexec /bin/sleep 600");
    const pid_t engine = fork();
    if (engine == 0) {
        zentOpenStampWithTool(path.c_str(), tool);
        _exit(0);
    }
    std::string text;
    for (int i = 0; i < 3000 && text.empty(); ++i) {
        usleep(10000);
        text = readFile(pidFile);
    }
    ASSERT_FALSE(text.empty()) << "the repair run did not start";
    const pid_t child = static_cast<pid_t>(std::stol(text));
    kill(engine, SIGKILL);
    waitpid(engine, nullptr, 0);
    bool gone = false;
    for (int i = 0; i < 3000 && !gone; ++i) {
        const std::string stat = readFile("/proc/" + std::to_string(child) + "/stat");
        gone = stat.empty() || stat.find(") Z ") != std::string::npos;
        if (!gone) usleep(10000);
    }
    EXPECT_TRUE(gone) << "the toolkit runs on without the engine";
    if (!gone) kill(child, SIGKILL);
    const auto copies = [&] {
        int n = 0;
        for (const std::string& name : listNames(dir.path)) n += name.rfind(".pelorin-repair-", 0) == 0;
        return n;
    };
    EXPECT_EQ(1, copies());
    const std::string plain = dir.file("plain.pdf");
    writeFile(plain, onePagePdf());
    const int h = zentOpenStampWithTool(plain.c_str(), tool);
    ASSERT_GT(h, 0);
    ZentDiscardStamp(h);
    EXPECT_EQ(0, copies());
}

// The close reports success only when the name still leads to the file the
// stamps were appended to.
TEST(OpenStamp, CloseFailsWhenTheFileWasReplacedMeanwhile) {
    TempDir dir;
    const std::string path = dir.file("a.pdf"), other = dir.file("b.pdf");
    const std::string tool = writeTool(dir, "");
    writeFile(path, onePagePdf());
    writeFile(other, onePagePdf());
    const int h = zentOpenStampWithTool(path.c_str(), tool);
    ASSERT_GT(h, 0);
    ASSERT_EQ(0, rename(other.c_str(), path.c_str()));
    ZentAddLineStamp(h, -9, -9, -9, -9, 4, 0, 0, 0, 0, 0, 50, 0);
    ZentCloseStamp(h);
    EXPECT_NE(1, ZentLastCloseAppended());
    EXPECT_EQ(onePagePdf(), readFile(path));
}

// A table that places a page in bytes after the document's end which begin
// as a torn update does: those bytes are cut off before the stamps are
// appended, so the page is never read from there (a page that gets no
// stamp is not written again, and would be lost).  The file goes to the
// repair run instead, and the stamped file holds both pages.
TEST(OpenStamp, APageTheTablePlacesAfterTheEndIsNotCutOff) {
    TempDir dir;
    const std::string quillet = std::string(PELORIN_BIN_DIR) + "/quillet";
    const std::string content = "0 g 20 20 40 40 re f";
    const std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 5 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    std::string head = "%PDF-1.4\n";
    std::vector<std::size_t> offsets(bodies.size() + 1, 0);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        if (i == 3) continue;   // page 2 comes after the end
        offsets[i + 1] = head.size();
        head += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const std::size_t xref = head.size();
    std::string table = "xref\n0 6\n0000000000 65535 f \n";
    // The page's offset is known once the document's end is.
    const std::string trailer = "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    const std::size_t tableSize = table.size() + 5 * 20;
    offsets[4] = head.size() + tableSize + trailer.size();
    char row[32];
    for (std::size_t n = 1; n <= 5; ++n) {
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", offsets[n]);
        table += row;
    }
    ASSERT_EQ(tableSize, table.size());
    const std::string bytes = head + table + trailer + "4 0 obj\n" + bodies[3] + "\nendobj\n";
    const std::string path = dir.file("after-the-end.pdf");
    writeFile(path, bytes);
    std::string pages;
    ASSERT_EQ(0, run({"qpdf", "--show-npages", path}, &pages));
    ASSERT_EQ("2\n", pages);

    const int h = zentOpenStampWithTool(path.c_str(), quillet);
    ASSERT_GT(h, 0);
    ZentSetOption(h, ZentOptStampPageRange, 1, 1, nullptr, nullptr);
    ZentAddLineStamp(h, -5, -5, -5, -5, 4, 0, 0, 0, 0, 0, 50, 0);
    ZentCloseStamp(h);
    EXPECT_EQ(1, ZentLastCloseAppended());
    std::string out;
    EXPECT_TRUE(qpdfCheck(path, &out)) << out;
    pages.clear();
    EXPECT_EQ(0, run({"qpdf", "--show-npages", path}, &pages));
    EXPECT_EQ("2\n", pages);
    // The black square of each page's content is there still.
    for (int page = 1; page <= 2; ++page)
        EXPECT_FALSE(boundingBox(renderPage(path, page, dir.path), isDark).empty()) << page;
}

// Cross-reference rows that lead to another object: the bytes at the row
// begin with the header of another number, or one damaged byte in the row
// makes its offset 0 (the start of the file).  Nothing read through such a
// row is written back: without the toolkit the open refuses the file (or,
// for what only the close reads, the close appends nothing), and with it the
// toolkit's rewrite is stamped, or the file is left as it was.  A stamped
// file holds the page tree, the page's own text and the stamps.
TEST(OpenStamp, RowsThatLeadToAnotherObject) {
    const std::string quillet = std::string(PELORIN_BIN_DIR) + "/quillet";
    const std::string content = "BT /F1 20 Tf 20 250 Td (Own page) Tj ET";
    const std::string font = "/F1 6 0 R";
    // Page 3, its content 4, Helvetica 6; object 5 is the one whose row is
    // damaged, `page` the page's keys besides /Type, /Parent and /MediaBox.
    struct Case {
        const char* name;
        int object;        // the object whose row leads elsewhere
        std::string page;  // the page's keys
        std::string body;  // object 5
        bool readAtOpen;   // the loader reads the object
    };
    const Case cases[] = {
        {"procedure sets", 5, "/Resources << /ProcSet 5 0 R /Font << " + font + " >> >> /Contents 4 0 R",
         "[/PDF /Text]", true},
        {"resources", 5, "/Resources 5 0 R /Contents 4 0 R", "<< /ProcSet [/PDF] /Font << " + font + " >> >>", true},
        {"font dictionary", 5, "/Resources << /Font 5 0 R >> /Contents 4 0 R", "<< " + font + " >>", true},
        {"contents array", 5, "/Resources << /Font << " + font + " >> >> /Contents 5 0 R", "[4 0 R]", true},
        {"annotations array", 5, "/Resources << /Font << " + font + " >> >> /Contents 4 0 R /Annots 5 0 R", "[]",
         false},
        {"information", 5, "/Resources << /Font << " + font + " >> >> /Contents 4 0 R", "<< /Title (T) >>", true},
        {"page", 3, "/Resources << /Font << " + font + " >> >> /Contents 4 0 R", "null", true},
        {"page tree", 2, "/Resources << /Font << " + font + " >> >> /Contents 4 0 R", "null", true},
        {"catalog", 1, "/Resources << /Font << " + font + " >> >> /Contents 4 0 R", "null", true},
    };
    for (const Case& c : cases) {
        PdfBuilder b;
        b.objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        b.objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        b.objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] " + c.page + " >>";
        b.objects[4] = streamObject(content);
        b.objects[5] = c.body;
        b.objects[6] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        if (std::string(c.name) == "information") b.trailerExtra = "/Info 5 0 R";
        const std::string sound = b.build();
        // The header of another number in the object's place, or a row
        // whose first digits hold a damaged byte.
        std::string decoy = sound;
        const std::string header = "\n" + std::to_string(c.object) + " 0 obj";
        decoy.replace(decoy.find(header), header.size(), "\n" + std::to_string(c.object == 1 ? 2 : 1) + " 0 obj");
        std::string damagedRow = sound;
        const std::size_t rows = damagedRow.find("0000000000 65535 f \n") + 20;
        damagedRow[rows + 20 * static_cast<std::size_t>(c.object - 1) + 1] = '\xc8';
        // A row past the file's end: once an update is appended, it would
        // lead into the update's bytes, whatever the loader reads now.
        std::string pastTheEnd = sound;
        const std::string offset = std::to_string(sound.size() + 4000);
        pastTheEnd.replace(rows + 20 * static_cast<std::size_t>(c.object - 1) + 10 - offset.size(), offset.size(), offset);
        for (const auto& [kind, bytes] : {std::pair<const char*, std::string>{"decoy", decoy},
                                          {"damaged row", damagedRow},
                                          {"past the end", pastTheEnd}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + kind);
            for (const bool withToolkit : {false, true}) {
                TempDir dir;
                const std::string path = dir.file("rows.pdf");
                writeFile(path, bytes);
                const int h = zentOpenStampWithTool(path.c_str(), withToolkit ? quillet : dir.file("no-tool"));
                if (!withToolkit && (c.readAtOpen || bytes == pastTheEnd)) EXPECT_EQ(-1, h);
                if (h <= 0) {
                    EXPECT_EQ(bytes, readFile(path));
                    continue;
                }
                ZentSetOption(h, 201, 0, 0, path.c_str(), nullptr);
                ASSERT_EQ(1, ZentAddTextStamp(h, -6, -6, 0, 0, "Stamp", 0, 17, 0, 0, 0, 0, 0, 0, "Helvetica", 14, 1,
                                              "http://example.com/", 0));
                ZentCloseStamp(h);
                const std::string after = readFile(path);
                if (ZentLastCloseAppended() != 1) {
                    EXPECT_EQ(bytes, after);
                    continue;
                }
                EXPECT_TRUE(withToolkit) << "stamped through a damaged row";
                std::string out;
                EXPECT_TRUE(qpdfCheck(path, &out)) << out;
                EXPECT_EQ(std::string::npos, out.find("WARNING")) << out;
                std::string text;
                run({"pdftotext", path, "-"}, &text);
                EXPECT_NE(std::string::npos, text.find("Own page")) << text;
                EXPECT_NE(std::string::npos, text.find("Stamp")) << text;
                // What was stamped opens again without the repair run.
                const int again = zentOpenStampWithTool(path.c_str(), dir.file("no-tool"));
                EXPECT_GT(again, 0);
                if (again > 0) ZentDiscardStamp(again);
            }
        }
    }
}

// The header a row leads to, spelt in each way the syntax allows or
// nearly so, for the page and for its content stream: any white space
// between its words, and before it, is its header; another number, another
// generation or a longer word is not (without the toolkit the open refuses
// the file and leaves it as it was).
TEST(OpenStamp, HeadersInEverySpelling) {
    struct Case {
        const char* header;  // %d: the object's number
        bool own;
    };
    const Case cases[] = {
        {"%d 0 obj\n", true},        {"%d  0  obj\n", true},    {"%d\r\n0\r\nobj\r\n", true},
        {"%d\t0\fobj ", true},       {"\n\n%d 0 obj\n", true}, {"00%d 0 obj\n", true},
        {"%d 0 obj", true},           {"1%d 0 obj\n", false},    {"%d 1 obj\n", false},
        {"%d 0 objx\n", false},       {"%d 00 ob\n", false},     {"%d0 obj\n", false},
    };
    for (const int object : {3, 4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(object) + ": " + c.header);
            PdfBuilder b;
            b.objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
            b.objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
            b.objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Resources << /Font << /F1 5 0 R >> >> "
                           "/Contents 4 0 R >>";
            b.objects[4] = streamObject("BT /F1 20 Tf 20 250 Td (Own page) Tj ET");
            b.objects[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
            char header[64];
            std::snprintf(header, sizeof header, c.header, object);
            b.headers[object] = header;
            const std::string bytes = b.build();
            TempDir dir;
            const std::string path = dir.file("headers.pdf");
            writeFile(path, bytes);
            const int h = zentOpenStampWithTool(path.c_str(), dir.file("no-tool"));
            if (!c.own) {
                EXPECT_EQ(-1, h);
                EXPECT_EQ(bytes, readFile(path));
                if (h > 0) ZentDiscardStamp(h);
                continue;
            }
            ASSERT_GT(h, 0);
            ZentSetOption(h, 201, 0, 0, path.c_str(), nullptr);
            ASSERT_EQ(1, ZentAddTextStamp(h, -6, -6, 0, 0, "Stamp", 0, 17, 0, 0, 0, 0, 0, 0, "Helvetica", 14, 1,
                                          "", 0));
            ZentCloseStamp(h);
            ASSERT_EQ(1, ZentLastCloseAppended());
            std::string out;
            EXPECT_TRUE(qpdfCheck(path, &out)) << out;
            std::string text;
            run({"pdftotext", path, "-"}, &text);
            EXPECT_NE(std::string::npos, text.find("Own page")) << text;
            EXPECT_NE(std::string::npos, text.find("Stamp")) << text;
        }
    }
}

// An encrypted file that the loader cannot read (its /Encrypt stands in a
// cross-reference stream, or its table cannot be found) is not rewritten by
// the toolkit: after the failed repair run the open says that the file is
// encrypted (-2) instead of unreadable.  A file whose /Encrypt is null, or
// whose only "/Encrypt" is text in a string, is unreadable as before.
TEST(OpenStamp, EncryptionIsFoundAfterAFailedRepair) {
    const std::string quillet = std::string(PELORIN_BIN_DIR) + "/quillet";
    TempDir dir;
    const std::string plain = dir.file("plain.pdf");
    writeFile(plain, onePagePdf());
    const auto encrypted = [&](const std::string& streams) {
        const std::string out = dir.file("enc-" + streams + ".pdf");
        EXPECT_EQ(0, run({"qpdf", "--object-streams=" + streams, "--encrypt", "u", "o", "128", "--use-aes=y", "--", plain, out}));
        return readFile(out);
    };
    const auto replaced = [](std::string s, const std::string& from, const std::string& to) {
        const std::size_t at = s.rfind(from);
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return s;
    };
    PackedPdf nullEncrypt = notedPage({});
    nullEncrypt.trailerExtra = "/Encrypt null";
    PackedPdf textOnly = notedPage({});
    textOnly.plain[8] = "<< /Title (trailer << /Encrypt 9 0 R >>) /Subject (/Type /XRef /Encrypt 9 0 R) >>";
    const struct {
        const char* name;
        std::string bytes;
        int result;
    } cases[] = {
        {"cross-reference stream", encrypted("generate"), -2},
        {"table without startxref", replaced(encrypted("disable"), "startxref", "startxrXf"), -2},
        {"cross-reference stream with a null /Encrypt", nullEncrypt.build(), -1},
        {"/Encrypt in strings only", textOnly.build(), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        const std::string path = here.file("in.pdf");
        writeFile(path, c.bytes);
        // The toolkit refuses the encrypted files; a tool that fails stands
        // in for it on the others.
        const std::string tool = c.result == -2 ? quillet : writeTool(here, "exit 3");
        EXPECT_EQ(c.result, zentOpenStampWithTool(path.c_str(), tool));
        EXPECT_EQ(c.bytes, readFile(path));
    }
}

namespace {

// Writes bytes to path: without the toolkit the engine does not stamp the
// file, which stays as it was.
void expectLeftToTheRepairRun(const TempDir& dir, const std::string& path, const std::string& bytes) {
    writeFile(path, bytes);
    const int own = zentOpenStampWithTool(path.c_str(), dir.file("no-tool"));
    EXPECT_EQ(-1, own);
    if (own > 0) ZentDiscardStamp(own);
    EXPECT_EQ(bytes, readFile(path));
}

}  // namespace

// A trailer that is not a whole dictionary (an array in it left open, a key
// run into its value, a key the loader reads in other letters; one that
// lacks only its ">>" is read as before), in the newest update or in the
// section before it, cannot be
// read whole: the engine does not stamp such a file itself (other readers
// that follow an update appended after it rebuild the file and may not see
// the update, or lose the objects it leads to), it leaves it to the repair
// run, whose stamped rewrite shows the newest update and the stamp.
TEST(OpenStamp, TrailerThatIsNoWholeDictionaryGoesToTheRepairRun) {
    const std::string quillet = std::string(PELORIN_BIN_DIR) + "/quillet";
    PdfBuilder b;
    b.objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    b.objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    b.objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 5 0 R >> >> "
                   "/Contents 4 0 R >>";
    b.objects[4] = streamObject("BT /F1 20 Tf 20 250 Td (Old text) Tj ET");
    b.objects[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const std::string base = b.build();
    const std::string updated = appendUpdate(base, {{4, streamObject("BT /F1 20 Tf 20 250 Td (New text) Tj ET")}}, 6);
    // The last trailer before `before`, its first `what` changed to `to`.
    const auto changeTrailer = [](std::string pdf, std::size_t before, const std::string& what,
                                  const std::string& to) {
        const std::size_t at = pdf.find(what, pdf.rfind("trailer", before));
        pdf.replace(at, what.size(), to);
        return pdf;
    };
    const std::size_t newest = updated.size(), older = base.size();
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"newest, an array left open", changeTrailer(updated, newest, "/Prev", "/ID [<0A><0B>[] /Prev")},
        {"older, an array left open", changeTrailer(updated, older, "/Root", "/ID [<0A><0B>[] /Root")},
        {"newest, the space after a key lost", changeTrailer(updated, newest, "/Size 6", "/Size6 ")},
        {"newest, a key in other letters", changeTrailer(updated, newest, "/Prev", "/PREV")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("trailer.pdf");
        expectLeftToTheRepairRun(dir, path, c.bytes);
        const int h = zentOpenStampWithTool(path.c_str(), quillet);
        ASSERT_GT(h, 0);
        ASSERT_EQ(1, ZentAddTextStamp(h, -5, -5, 0, 0, "Stamp", 0, 17, 0, 0, 0, 0, 0, 0, "Helvetica", 14, 0, nullptr, 0));
        ZentCloseStamp(h);
        ASSERT_EQ(1, ZentLastCloseAppended());
        std::string out;
        EXPECT_TRUE(qpdfCheck(path, &out)) << out;
        const auto readings = peers::readingsOf(path);
        for (const char* peer : {"qpdf", "poppler", "mupdf"}) {
            const auto it = readings.find(peer);
            ASSERT_NE(readings.end(), it) << peer;
            EXPECT_EQ("New text Stamp", it->second.text) << peer;
        }
    }
}

// A row of the newest section that is not in the usual form (a digit lost,
// a letter in it) may lead to an older definition of its object, whose
// header is the object's own: the engine does not stamp such a file itself
// (it would stamp the page as it was before the update), it leaves it to
// the repair run.  A file of one section is read through such a row as
// before.
TEST(OpenStamp, DamagedRowOfAnUpdatedFileGoesToTheRepairRun) {
    PdfBuilder b;
    b.objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    b.objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    b.objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R >>";
    b.objects[4] = streamObject("0 0 m 100 100 l S");
    const std::string base = b.build();
    const std::string updated = appendUpdate(
        base, {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Annots [5 0 R] >>"},
               {5, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>"}}, 6);
    // The newest row of object 3, and the offset of its older definition.
    const std::size_t row = updated.find("3 1\n", updated.rfind("\nxref\n")) + 4;
    const long long older = static_cast<long long>(base.find("\n3 0 obj"));
    char lostDigit[16];
    std::snprintf(lostDigit, sizeof lostDigit, "%09lld", older);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a digit lost, leading to the older header", std::string(updated).replace(row, 10, lostDigit)},
        {"a letter after the offset", std::string(updated).insert(row + 10, "r")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        expectLeftToTheRepairRun(dir, dir.file("row.pdf"), c.bytes);
    }
    // One section: the row's offset is the object's.  The engine stamps
    // the file itself, and the stamped file, whose oldest section still
    // holds that row, opens and stamps again without the repair run.
    std::string single = base;
    const std::size_t baseRow = single.find("0000000000 65535 f \n") + 20 * 3;
    std::snprintf(lostDigit, sizeof lostDigit, "%09lld", older + 1);
    single.replace(baseRow, 10, lostDigit);
    TempDir dir;
    const std::string path = dir.file("single.pdf");
    writeFile(path, single);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int h = zentOpenStampWithTool(path.c_str(), dir.file("no-tool"));
        ASSERT_GT(h, 0);
        ASSERT_EQ(1, ZentAddLineStamp(h, -1, -1, -1, -1, 3, 0xFF, 5, 5, 90, 0, 50, 0));
        ZentCloseStamp(h);
        ASSERT_EQ(1, ZentLastCloseAppended());
    }
}
