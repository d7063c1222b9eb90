// Context life cycle and the debug log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <unistd.h>

#include "engine_doc_fixture.h"
#include "platform/ini.h"

using enginetest::readFile;

namespace {

// A private per-user folder for the settings the engine touches.
struct UserHome {
    std::string dir;
    UserHome() {
        dir = (std::filesystem::temp_directory_path() / ("zent_home_" + std::to_string(getpid())))
                  .string();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        setenv("PELORIN_HOME", dir.c_str(), 1);
    }
    ~UserHome() { std::filesystem::remove_all(dir); }
};

}  // namespace

TEST(ZentContext, CreationDefaultsAndDocumentScope) {
    ZentContext* ctx = zentCreateContext();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->magic, ZENT_MAGIC);
    EXPECT_EQ(ctx->pdfVersion, 14);
    EXPECT_EQ(zentCurrentScope(ctx), ZENT_SCOPE_OBJECT);
    EXPECT_EQ(ctx->realDigits, 4);
    EXPECT_EQ(ctx->compressLevel, 6);
    EXPECT_EQ(ctx->flushMode, 1);
    zentInitDocument(ctx);
    EXPECT_EQ(zentCurrentScope(ctx), ZENT_SCOPE_DOCUMENT);
    EXPECT_EQ(ctx->output->buffer.size(), 65536u);
    EXPECT_EQ(ctx->sourceXref.rows.size(), 10240u);
    EXPECT_EQ(ctx->sourceXref.rows[77].offset, -1);
    EXPECT_EQ(ctx->pageSlots.size(), 512u);
    EXPECT_EQ(ctx->pageSlots[3], -1);
    EXPECT_EQ(ctx->changedObjects[0], -1);
    zentSetDocumentDefaults(ctx, 0);
    EXPECT_EQ(ctx->textEncoding, "host");
    EXPECT_EQ(ctx->pageBox[2], 594);
    EXPECT_EQ(ctx->pageBox[3], 792);
    ctx->pageBox[2] = 100;
    zentSetDocumentDefaults(ctx, 1);
    EXPECT_EQ(ctx->pageBox[2], 100);
    // Released with the document still open: everything it owns goes too.
    zentDeleteContext(ctx);
}

TEST(ZentContext, ReleaseClosesTheSourceFile) {
    // Opened without a recorded path (as a failed open may leave it): the
    // release still closes the file.
    ZentContext* ctx = zentCreateContext();
    ctx->mode = ZENT_MODE_STAMP;
    zentInitDocument(ctx);
    char path[] = "/tmp/zent_close_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ctx->sourceFile = std::fopen(path, "a+b");
    ctx->writeProc = zentFileWrite;
    const int descriptor = fileno(ctx->sourceFile);
    zentReleaseDocument(ctx);
    EXPECT_EQ(ctx->sourceFile, nullptr);
    EXPECT_EQ(fcntl(descriptor, F_GETFD), -1) << "descriptor left open";
    zentDeleteContext(ctx);
    std::remove(path);
}

TEST(ZentContext, CloseThenDeleteReleasesOnce) {
    enginetest::CapturedDoc d;
    zentCloseDocument(d.ctx);
    EXPECT_EQ(zentCurrentScope(d.ctx), ZENT_SCOPE_OBJECT);
    EXPECT_TRUE(d.ctx->stamps.empty());
    // The update was written and flushed by the close.
    EXPECT_NE(enginetest::capturedOutput()[d.ctx].find("startxref"), std::string::npos);
    // Internal operations refuse a context without its magic number.
    ZentContext fake{};
    zentPuts(&fake, "ignored");
    EXPECT_EQ(zentAllocObjectId(&fake), -1);
    zentDeleteContext(&fake);
    zentDeleteContext(nullptr);
}

TEST(ZentContext, DebugLogFollowsTheSwitchInConfig) {
    UserHome home;
    const std::string config = home.dir + "/config.ini";
    const std::string log = home.dir + "/lorvane.log";
    zentLogMessage("first %s:%d\n", "pdf/main", 12);
    EXPECT_EQ(platform::iniReadString(config, "debug", "outlog", "<missing>"), "No");
    EXPECT_FALSE(std::filesystem::exists(log));

    platform::iniWriteString(config, "debug", "outlog", "yes");
    zentLogMessage("ZentOpenStamp: %s, %s:%d\n", "a.pdf", "pdf/main", 40);
    zentLogMessage("second\n");
    EXPECT_EQ(readFile(log), "ZentOpenStamp: a.pdf, pdf/main:40\nsecond\n");
    EXPECT_EQ(platform::iniReadString(config, "debug", "outlog", ""), "yes");

    platform::iniWriteString(config, "debug", "outlog", "NO");
    zentLogMessage("not written\n");
    EXPECT_EQ(readFile(log), "ZentOpenStamp: a.pdf, pdf/main:40\nsecond\n");
}

// Inside a hold (the page-tree walk) the switch is read once; once the hold
// ends, a change is seen at the next call again.
TEST(ZentContext, DebugLogSwitchHeldWhileAHoldLives) {
    UserHome home;
    const std::string config = home.dir + "/config.ini";
    const std::string log = home.dir + "/lorvane.log";
    const struct {
        const char* held;
        const char* changed;
        const char* expected;
    } cases[] = {{"yes", "No", "one\ntwo\n"}, {"No", "Yes", "three\n"}};
    for (const auto& c : cases) {
        std::filesystem::remove(log);
        platform::iniWriteString(config, "debug", "outlog", c.held);
        {
            ZentLogHold hold;
            zentLogMessage("one\n");
            platform::iniWriteString(config, "debug", "outlog", c.changed);
            zentLogMessage("two\n");
        }
        zentLogMessage("three\n");
        EXPECT_EQ(readFile(log), c.expected) << c.held;
    }
}
