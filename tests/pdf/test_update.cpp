// Object numbering, content stream objects and the incremental update.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "engine_doc_fixture.h"
#include "pdf/zent.h"
#include "pdf/zent_stamp.h"

using enginetest::CapturedDoc;
using enginetest::readFile;

namespace {

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return "popen failed";
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int rc = pclose(p);
    if (rc != 0)
        out += "\n[exit " + std::to_string(rc) + "]";
    return out;
}

// The document state of the example in the writer's description: /Size 41,
// /Info 3, /Root 1, cross-reference at 99000, a source of 100000 bytes.
void exampleSource(ZentContext* ctx) {
    ctx->sourceObjectCount = 40;
    ctx->infoObject = 3;
    ctx->rootObject = 1;
    ctx->prevXrefOffset = 99000;
    ctx->sourceLength = 100000;
    ctx->output->flushedBytes = 100000;
}

// The identifier line: both elements, 32 upper-case hexadecimal digits each.
struct IdLine {
    std::string line, first, second;
};

bool findId(const std::string& out, IdLine& id) {
    const std::size_t at = out.find("/ID[<");
    if (at == std::string::npos || out.size() < at + 5 + 32 + 2 + 32 + 3)
        return false;
    id.line = out.substr(at, 5 + 32 + 2 + 32 + 3);
    id.first = id.line.substr(5, 32);
    id.second = id.line.substr(39, 32);
    if (id.line.compare(37, 2, "><") != 0 || id.line.compare(71, 3, ">] ") != 0)
        return false;
    for (char c : id.first + id.second)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::islower(static_cast<unsigned char>(c)))
            return false;
    return true;
}

}  // namespace

TEST(ZentUpdate, ObjectNumbersContinueAfterTheSource) {
    CapturedDoc d;
    exampleSource(d.ctx);
    EXPECT_EQ(zentAllocObjectId(d.ctx), 1);
    EXPECT_EQ(zentBeginObject(d.ctx, 0), 2);
    EXPECT_EQ(d.all(), "42 0 obj\n");
    EXPECT_EQ(d.ctx->objectOffsets[1], -1);
    EXPECT_EQ(d.ctx->objectOffsets[2], 100000);
    // The table doubles past its first capacity and keeps every offset.
    for (int i = 0; i < 5000; ++i)
        zentAllocObjectId(d.ctx);
    EXPECT_GE(d.ctx->objectOffsets.size(), 5003u);
    EXPECT_EQ(d.ctx->objectOffsets[2], 100000);
    EXPECT_EQ(zentBeginObject(d.ctx, 99999), -1);  // never handed out
}

TEST(ZentUpdate, ObjectOffsetsPastFourGibibytes) {
    // Offsets far apart, and one before the first, keep their values.
    ZentObjectOffsets offsets;
    const std::int64_t values[] = {-1, 100000, 100000 + 0xFFFFFFFELL, -1, 7000000000LL, 99999, 0};
    for (std::int64_t v : values)
        offsets.push_back(v);
    ASSERT_EQ(offsets.size(), std::size(values));
    for (std::size_t k = 0; k < std::size(values); ++k)
        EXPECT_EQ(offsets[k], values[k]) << k;
    offsets.set(3, 12345678901LL);
    EXPECT_EQ(offsets[3], 12345678901LL);
    EXPECT_EQ(offsets[1], 100000);
}

TEST(ZentUpdate, ContentStreamObjectAndItsLength) {
    CapturedDoc d;
    d.ctx->sourceObjectCount = 11;
    zentBeginStream(d.ctx);
    zentBeginStream(d.ctx);  // a second begin is ignored
    EXPECT_EQ(d.all(), "12 0 obj\n <</Length 13 0 R /Filter /FlateDecode >>\nstream\n");
    EXPECT_EQ(d.ctx->streamCount, 1);
    const std::size_t header = d.all().size();
    const std::string content = "q 1 0 0 RG 10 10 m 100 10 l S Q ";
    zentPuts(d.ctx, content.c_str());
    zentEndStream(d.ctx);
    const std::string out = d.all();
    const std::size_t end = out.find("endstream\nendobj\n13 0 obj\n");
    ASSERT_NE(end, std::string::npos) << out;
    const std::string data = out.substr(header, end - header);
    const std::string lengthObject = out.substr(end + 26);
    EXPECT_EQ(lengthObject, std::to_string(data.size()) + " endobj\n");
    // The data is one zlib stream holding the content.
    std::string back(content.size() + 10, '\0');
    uLongf backLen = back.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &backLen,
                         reinterpret_cast<const Bytef*>(data.data()), data.size()),
              Z_OK);
    EXPECT_EQ(back.substr(0, backLen), content);
    // An end without an open stream writes nothing.
    const std::size_t size = d.all().size();
    zentEndStream(d.ctx);
    EXPECT_EQ(d.all().size(), size);
}

TEST(ZentUpdate, StreamTablesGrowPastTheirCapacity) {
    CapturedDoc d;
    for (int i = 0; i < 70; ++i) {
        zentBeginStream(d.ctx);
        zentEndStream(d.ctx);
    }
    EXPECT_EQ(d.ctx->streamCount, 70);
    EXPECT_GE(d.ctx->streamIds.size(), 70u);
    EXPECT_EQ(d.ctx->streamIds[69], 139);
}

TEST(ZentUpdate, ChangedObjectsKeepTheirOrderAndAreListedOnce) {
    CapturedDoc d;
    exampleSource(d.ctx);
    // Entries put there directly come first; marked ones follow in order,
    // past the first capacity, each number once.
    d.ctx->changedObjects[0] = 5;
    d.ctx->changedObjects[1] = 12;
    std::vector<int> want = {5, 12};
    for (int n = 20; n < 420; ++n) {
        EXPECT_EQ(zentMarkObjectChanged(d.ctx, n), 1);
        want.push_back(n);
    }
    EXPECT_EQ(zentMarkObjectChanged(d.ctx, 20), 1);  // listed already
    std::vector<int> listed;
    for (int n : d.ctx->changedObjects) {
        if (n == -1) break;
        listed.push_back(n);
    }
    EXPECT_EQ(listed, want);
}

TEST(ZentUpdate, TailLayoutOfTheExample) {
    CapturedDoc d;
    exampleSource(d.ctx);
    zentRecordSourceObject(d.ctx, 5, 1234, 0);
    zentRecordSourceObject(d.ctx, 12, 5678, 2);
    for (int i = 0; i < 6; ++i) {
        zentBeginObject(d.ctx, 0);
        zentPuts(d.ctx, "null\nendobj\n");
    }
    // The rewritten objects' rows point at their new copies.
    d.ctx->sourceXref.rows[5].offset = 100100;
    d.ctx->sourceXref.rows[12].offset = 100200;
    d.ctx->changedObjects[0] = 5;
    d.ctx->changedObjects[1] = 12;
    const std::int64_t xref = zentOutputOffset(d.ctx) + 1;
    zentWriteIncrementalUpdate(d.ctx);
    std::string out = d.all();
    const std::size_t start = out.find("\nxref\n");
    ASSERT_NE(start, std::string::npos);
    out = out.substr(start);

    IdLine idLine;
    ASSERT_TRUE(findId(out, idLine)) << out;
    EXPECT_EQ(idLine.first, idLine.second);
    const std::string id = idLine.line;

    std::ostringstream want;
    want << "\nxref\n0 1\n0000000000 65535 f \n"
         << "5 1\n0000100100 00000 n \n"
         << "12 1\n0000100200 00002 n \n"
         << "41 6\n";
    for (int k = 1; k <= 6; ++k) {
        char row[32];
        std::snprintf(row, sizeof row, "%010lld 00000 n \n",
                      static_cast<long long>(d.ctx->objectOffsets[static_cast<std::size_t>(k)]));
        want << row;
    }
    want << "trailer\n <<\n/Size 47 \n/Info 3 0 R \n/Root 1 0 R \n/Prev 99000 \n/Zentrik 100000 \n"
         << id << "\n>>\n\nstartxref\n\n" << xref << "\n%%EOF\r\n";
    EXPECT_EQ(out, want.str());
}

TEST(ZentUpdate, EmptyUpdateAndAbsentKeys) {
    CapturedDoc d;
    exampleSource(d.ctx);
    d.ctx->infoObject = 0;
    zentWriteIncrementalUpdate(d.ctx);
    const std::string out = d.all();
    EXPECT_NE(out.find("xref\n0 1\n0000000000 65535 f \n41 0\ntrailer\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" <<\n/Size 41 \n\n/Root 1 0 R \n"), std::string::npos) << out;
}

TEST(ZentUpdate, IdentifierDiffersBetweenRuns) {
    std::string ids[2];
    for (auto& id : ids) {
        CapturedDoc d;
        exampleSource(d.ctx);
        d.ctx->sourcePath = "/same/path.pdf";
        zentWriteIncrementalUpdate(d.ctx);
        IdLine idLine;
        ASSERT_TRUE(findId(d.all(), idLine));
        id = idLine.first;
    }
    EXPECT_NE(ids[0], ids[1]);
}

TEST(ZentUpdate, SourceRowsKeepTheFirstOffsetAndRefuseHostileNumbers) {
    CapturedDoc d;
    EXPECT_EQ(zentRecordSourceObject(d.ctx, 7, 100, 0), 1);
    EXPECT_EQ(zentRecordSourceObject(d.ctx, 7, 200, 1), 1);
    EXPECT_EQ(d.ctx->sourceXref.rows[7].offset, 100);
    EXPECT_EQ(d.ctx->sourceXref.rows[7].generation, 0);
    // Growth goes to the next multiple of the capacity above the number.
    EXPECT_EQ(zentRecordSourceObject(d.ctx, 25000, 300, 0), 1);
    EXPECT_EQ(d.ctx->sourceXref.rows.size(), 30720u);
    EXPECT_EQ(d.ctx->sourceXref.rows[24999].offset, -1);
    // Offsets beyond 4 GiB are kept whole.
    EXPECT_EQ(zentRecordSourceObject(d.ctx, 8, std::int64_t{5} << 30, 0), 1);
    EXPECT_EQ(d.ctx->sourceXref.rows[8].offset, std::int64_t{5} << 30);
    EXPECT_EQ(zentRecordSourceObject(d.ctx, INT32_MAX, 1, 0), 0);
    EXPECT_EQ(zentRecordSourceObject(d.ctx, -1, 1, 0), 0);
    EXPECT_EQ(d.ctx->sourceXref.rows.size(), 30720u);
}

namespace {

// A one-page PDF written by hand, with its cross-reference offsets.
struct TinyPdf {
    std::string bytes;
    std::int64_t offsets[5] = {};
    std::int64_t xref = 0;
    TinyPdf() {
        const std::string content = "0 0 1 rg 20 20 40 40 re f\n";
        const std::string objs[] = {
            "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
            "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n",
            "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
            "/Resources << >> >>\nendobj\n",
            "4 0 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                "endstream\nendobj\n",
        };
        bytes = "%PDF-1.4\n";
        for (int i = 0; i < 4; ++i) {
            offsets[i + 1] = static_cast<std::int64_t>(bytes.size());
            bytes += objs[i];
        }
        xref = static_cast<std::int64_t>(bytes.size());
        bytes += "xref\n0 5\n0000000000 65535 f \n";
        for (int i = 1; i <= 4; ++i) {
            char row[32];
            std::snprintf(row, sizeof row, "%010lld 00000 n \n", static_cast<long long>(offsets[i]));
            bytes += row;
        }
        bytes += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
                 "\n%%EOF\n";
    }
};

}  // namespace

TEST(ZentUpdate, AppendedUpdateLeavesSourceBytesAndPassesQpdf) {
    const TinyPdf pdf;
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("zent_update_" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/tiny.pdf";
    std::ofstream(path, std::ios::binary) << pdf.bytes;

    // The state that opening and loading this file leaves behind.
    ZentContext* ctx = zentCreateContext();
    ctx->mode = ZENT_MODE_STAMP;
    zentInitDocument(ctx);
    ctx->sourceFile = std::fopen(path.c_str(), "a+b");
    ASSERT_NE(ctx->sourceFile, nullptr);
    ctx->sourcePath = path;
    ctx->writeProc = zentFileWrite;
    ctx->sourceLength = static_cast<std::int64_t>(pdf.bytes.size());
    ctx->output->flushedBytes = ctx->sourceLength;
    ctx->sourceObjectCount = 4;
    ctx->rootObject = 1;
    ctx->prevXrefOffset = pdf.xref;
    for (int i = 1; i <= 4; ++i)
        zentRecordSourceObject(ctx, i, pdf.offsets[i], 0);

    // One stamp stream: a red line across the page, 6 points wide.
    zentSetScope(ctx, ZENT_SCOPE_PAGE);
    zentBeginStream(ctx);
    const int stream = ctx->streamIds[0];
    zentSaveState(ctx);
    zentSetRgbColor(ctx, "stroke", 1, 0, 0);
    zentSetLineWidth(ctx, 6);
    zentMoveTo(ctx, 0, 150);
    zentLineTo(ctx, 200, 150);
    zentStroke(ctx);
    zentRestoreState(ctx);
    zentEndStream(ctx);
    zentAllocObjectId(ctx);  // a number that no writer begins
    // The page object rewritten with the stream added to its contents.
    ctx->sourceXref.rows[3].offset = zentOutputOffset(ctx);
    zentPrintf(ctx,
               "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
               "/Contents [4 0 R %d 0 R] /Resources << >> >>\nendobj\n",
               stream + ctx->sourceObjectCount);
    ctx->changedObjects[0] = 3;
    zentSetScope(ctx, ZENT_SCOPE_DOCUMENT);
    zentFlushOutput(ctx);
    zentCloseAndDeleteContext(ctx);

    const std::string result = readFile(path);
    ASSERT_GT(result.size(), pdf.bytes.size());
    EXPECT_EQ(result.compare(0, pdf.bytes.size(), pdf.bytes), 0) << "source bytes changed";
    const std::string check = run("qpdf --check '" + path + "'");
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
    EXPECT_NE(result.find("/Zentrik " + std::to_string(pdf.bytes.size()) + " "), std::string::npos);

    // The line is drawn: rendered at 72 dpi, row 50 (y = 150) is red across
    // the page; the source's blue square is still there.
    const std::string ppm = dir + "/page";
    ASSERT_EQ(run("pdftoppm -r 72 -singlefile '" + path + "' '" + ppm + "'"), "");
    const std::string image = readFile(ppm + ".ppm");
    ASSERT_TRUE(image.rfind("P6\n200 200\n255\n", 0) == 0) << image.substr(0, 20);
    const std::size_t header = std::string("P6\n200 200\n255\n").size();
    const auto pixel = [&](int x, int y) {
        const std::size_t at = header + (static_cast<std::size_t>(y) * 200 + x) * 3;
        return std::string(image, at, 3);
    };
    EXPECT_EQ(pixel(100, 50), std::string("\xFF\x00\x00", 3));
    EXPECT_EQ(pixel(5, 50), std::string("\xFF\x00\x00", 3));
    EXPECT_EQ(pixel(100, 100), std::string("\xFF\xFF\xFF", 3));
    EXPECT_EQ(pixel(40, 160), std::string("\x00\x00\xFF", 3));
    std::filesystem::remove_all(dir);
}

TEST(ZentUpdate, DiskFullWhileStampingLeavesTheFileAsItWas) {
    const TinyPdf pdf;
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("zent_full_" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir);
    const std::string tiny = dir + "/tiny.pdf";
    const std::string path = dir + "/pages.pdf";
    std::ofstream(tiny, std::ios::binary) << pdf.bytes;
    std::string pages;
    for (int i = 0; i < 60; ++i)
        pages += " '" + tiny + "'";
    ASSERT_EQ(run("qpdf --empty --pages" + pages + " -- '" + path + "'"), "");
    const std::string original = readFile(path);

    // The size limit stops the appending a few pages in; set in a child so
    // that it does not touch the tests.  The engine sees the failed write
    // whether or not the program ignores the size signal itself, cuts the
    // file back and tells its caller that nothing was appended.
    for (const bool programIgnoresSignal : {true, false}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (programIgnoresSignal)
                std::signal(SIGXFSZ, SIG_IGN);
            setenv("PELORIN_HOME", dir.c_str(), 1);
            rlimit lim{};
            lim.rlim_cur = lim.rlim_max = original.size() + 4000;
            setrlimit(RLIMIT_FSIZE, &lim);
            const int h = ZentOpenStamp(path.c_str());
            if (h <= 0)
                _exit(3);
            if (ZentAddLineStamp(h, -9, -9, -9, -9, 3, 0xFF, 0, 0, 0, 0, 80, 0) != 1)
                _exit(4);
            ZentCloseStamp(h);
            _exit(ZentLastCloseAppended() == 0 ? 0 : 5);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "stamping was stopped by a signal " << programIgnoresSignal;
        EXPECT_EQ(WEXITSTATUS(status), 0) << programIgnoresSignal;
        EXPECT_TRUE(readFile(path) == original) << "the file was changed";
    }

    // Without the limit the same stamping succeeds.
    ASSERT_EQ(setenv("PELORIN_HOME", dir.c_str(), 1), 0);
    const int h = ZentOpenStamp(path.c_str());
    ASSERT_GT(h, 0);
    ASSERT_EQ(ZentAddLineStamp(h, -9, -9, -9, -9, 3, 0xFF, 0, 0, 0, 0, 80, 0), 1);
    ZentCloseStamp(h);
    EXPECT_EQ(ZentLastCloseAppended(), 1);
    EXPECT_GT(readFile(path).size(), original.size() + 4000);
    const std::string check = run("qpdf --check '" + path + "'");
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    std::filesystem::remove_all(dir);
}

// What the engine appends it reads back: an update that would number objects
// past the highest number the loader accepts is not written, and the caller
// learns that nothing was appended.
TEST(ZentUpdate, ObjectNumbersStayWithinWhatTheLoaderReads) {
    const TinyPdf pdf;
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("zent_numbers_" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir);
    setenv("PELORIN_HOME", dir.c_str(), 1);
    const std::string path = dir + "/numbers.pdf";
    const struct {
        long long size;
        bool appended;
    } cases[] = {{8388608, false}, {8388606, false}, {8388590, true}};
    for (const auto& c : cases) {
        std::string bytes = pdf.bytes;
        bytes.replace(bytes.find("/Size 5"), 7, "/Size " + std::to_string(c.size));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        for (int round = 0; round < 2; ++round) {
            const std::string before = readFile(path);
            const int h = ZentOpenStamp(path.c_str());
            ASSERT_GT(h, 0) << c.size << " round " << round;
            ASSERT_EQ(ZentAddLineStamp(h, -9, -9, -9, -9, 3, 0xFF, 0, 0, 0, 0, 80, 0), 1);
            ZentCloseStamp(h);
            EXPECT_EQ(ZentLastCloseAppended(), c.appended ? 1 : 0) << c.size;
            if (!c.appended)
                EXPECT_TRUE(readFile(path) == before) << c.size;
            else
                EXPECT_GT(readFile(path).size(), before.size()) << c.size;
        }
    }
    // A handle that names no document appends nothing.
    ZentCloseStamp(77);
    EXPECT_EQ(ZentLastCloseAppended(), 0);
    std::filesystem::remove_all(dir);
}

// The driver program: the update is synced to the disk before the close
// returns, and a close that appended nothing ends the program with a
// non-zero exit code.
TEST(ZentUpdate, DriverProgramSyncsAndReportsAFailedAppend) {
    const TinyPdf pdf;
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("zent_driver_" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/driver.pdf";
    const std::string driver = std::string(PELORIN_BIN_DIR) + "/zentstamp";
    ASSERT_TRUE(std::filesystem::exists(driver)) << driver;
    const std::string line = "-9,0,0,0,3,0xFF,0,80,0";
    std::ofstream(path, std::ios::binary) << pdf.bytes;

    // The last write to the file is followed by a sync of it.
    const std::string trace = dir + "/trace.txt";
    const std::string out = run("env ASAN_OPTIONS=detect_leaks=0 PELORIN_HOME='" + dir + "' strace -f -e trace=openat,write,fsync,fdatasync,close -o '" +
                                trace + "' '" + driver + "' '" + path + "' --line " + line);
    EXPECT_EQ(out, "");
    std::istringstream lines(readFile(trace));
    std::string fd, l;
    bool wroteSinceSync = false, synced = false;
    while (std::getline(lines, l)) {
        const std::size_t open = l.find("openat(");
        if (open != std::string::npos && l.find(path) != std::string::npos && l.find("O_APPEND") != std::string::npos)
            fd = l.substr(l.rfind("= ") + 2);
        if (fd.empty())
            continue;
        if (l.find("write(" + fd + ",") != std::string::npos) {
            wroteSinceSync = true;
            synced = false;
        }
        if (l.find("fsync(" + fd + ")") != std::string::npos || l.find("fdatasync(" + fd + ")") != std::string::npos) {
            synced = wroteSinceSync;
        }
        if (l.find("close(" + fd + ")") != std::string::npos)
            break;
    }
    ASSERT_FALSE(fd.empty()) << readFile(trace);
    EXPECT_TRUE(synced) << readFile(trace);

    // A file size limit that the update does not fit under.
    const std::string before = readFile(path);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("PELORIN_HOME", dir.c_str(), 1);
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = before.size() + 200;
        setrlimit(RLIMIT_FSIZE, &lim);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        execl(driver.c_str(), driver.c_str(), path.c_str(), "--line", line.c_str(), static_cast<char*>(nullptr));
        _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(readFile(path) == before);
    std::filesystem::remove_all(dir);
}

// Files that once broke the round trip (found by fuzzing, or made after
// what it found): whatever the engine opens and appends to, it opens and
// stamps again.
TEST(ZentUpdate, StampedFilesOpenAgain) {
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("zent_roundtrip_" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir);
    setenv("PELORIN_HOME", dir.c_str(), 1);
    const std::string noTool = dir + "/no-repair-tool";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(PELORIN_TEST_DATA) + "/roundtrip")) {
        ++files;
        const std::string path = dir + "/" + entry.path().filename().string();
        std::filesystem::copy_file(entry.path(), path, std::filesystem::copy_options::overwrite_existing);
        for (int round = 0; round < 3; ++round) {
            const int h = zentOpenStampWithTool(path.c_str(), noTool);
            ASSERT_GT(h, 0) << path << " round " << round;
            // The first run stamps the even pages only: on a one-page file
            // its update holds no object, only the table and the trailer.
            if (round == 0)
                ZentSetOption(h, ZentOptStampPageRange, -2, -2, nullptr, nullptr);
            ASSERT_EQ(ZentAddLineStamp(h, -5, -5, -5, -5, 3, 0xFF, 0, 0, 0, 0, 50, 0), 1);
            ZentCloseStamp(h);
            EXPECT_EQ(ZentLastCloseAppended(), 1) << path << " round " << round;
        }
    }
    EXPECT_GT(files, 0);
    // Files the engine must refuse rather than append to (an update would
    // rewrite a page under the catalog's number): -1, the file as it was.
    files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(PELORIN_TEST_DATA) + "/refused")) {
        ++files;
        const std::string path = dir + "/" + entry.path().filename().string();
        std::filesystem::copy_file(entry.path(), path, std::filesystem::copy_options::overwrite_existing);
        const std::string before = readFile(path);
        const int h = zentOpenStampWithTool(path.c_str(), noTool);
        EXPECT_EQ(h, -1) << path;
        if (h > 0)
            ZentCloseStamp(h);
        EXPECT_TRUE(readFile(path) == before) << path;
    }
    EXPECT_GT(files, 0);
    std::filesystem::remove_all(dir);
}
