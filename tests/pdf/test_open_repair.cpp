// Opening files for stamping: the version line, encryption, read-only files,
// and the repair run of the console toolkit (small scripts stand in for it).
#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>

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

TEST(OpenStamp, ReadOnlyFileIsMadeWritable) {
    TempDir dir;
    std::string path = dir.file("ro.pdf");
    const std::string source = onePagePdf();
    writeFile(path, source);
    chmod(path.c_str(), 0444);
    ASSERT_TRUE(stamp(path, {{.anchor = -1, .width = 2, .widthPercent = 100}}));
    EXPECT_GT(readFile(path).size(), source.size());
    EXPECT_TRUE(qpdfCheck(path));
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

// A file the loader cannot read is rewritten by the tool and opened again.
TEST(OpenStamp, RepairRunRewritesAndReopens) {
    TempDir dir;
    std::string path = dir.file("packed.pdf");
    writeFile(path, xrefStreamPdf(dir));
    // The tool gets "-in path -o path" and rewrites the file in place.
    std::string tool = writeTool(dir, "/usr/bin/qpdf --object-streams=disable \"$2\" \"$4.tmp\" && /bin/mv \"$4.tmp\" \"$4\"");
    int h = zentOpenStampWithTool(path.c_str(), tool);
    ASSERT_GT(h, 0);
    EXPECT_TRUE(toolRan(dir));
    ZentAddLineStamp(h, -9, -9, -9, -9, 4, 0, 0, 0, 0, 0, 50, 0);
    ZentCloseStamp(h);
    std::string out;
    EXPECT_TRUE(qpdfCheck(path, &out)) << out;
    EXPECT_FALSE(boundingBox(renderPage(path, 1, dir.path), isDark).empty());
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
    // A missing file: the tool runs once, the open fails.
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
    EXPECT_EQ("[-in]\n[" + path + "]\n[-o]\n[" + path + "]\n", readFile(args));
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

// The real toolkit beside the programs, when it is built and repairs files.
TEST(OpenStamp, RepairWithTheBuiltToolkit) {
    TempDir dir;
    std::string quillet = std::string(PELORIN_BIN_DIR) + "/quillet";
    struct stat st {};
    if (stat(quillet.c_str(), &st) != 0) GTEST_SKIP() << "quillet is not built";
    std::string probe = dir.file("probe.pdf");
    writeFile(probe, xrefStreamPdf(dir));
    run({quillet, "-in", probe, "-o", probe});
    std::string check;
    if (readFile(probe).find("/Type /XRef") != std::string::npos || !qpdfCheck(probe, &check))
        GTEST_SKIP() << "quillet does not repair files yet";
    std::string path = dir.file("packed.pdf");
    writeFile(path, xrefStreamPdf(dir));
    int h = zentOpenStampWithTool(path.c_str(), quillet);
    ASSERT_GT(h, 0);
    ZentAddLineStamp(h, -9, -9, -9, -9, 4, 0, 0, 0, 0, 0, 50, 0);
    ZentCloseStamp(h);
    EXPECT_TRUE(qpdfCheck(path));
}
