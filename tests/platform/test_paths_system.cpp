/*
 * Checks path joining and splitting, the lookup of the program's and the user's folders, and small
 * system services. Some tests steer the code through environment variables, which belong to the
 * whole process, so the user folder test unsets one variable before it tries the next source.
 */
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

using namespace platform;

TEST(Paths, JoinAndSplit)
{
    // Exactly one slash ends up between the parts, so /a/b// and /c give /a/b/c. An empty folder
    // adds none, which keeps the name relative.
    struct Join {
        const char* dir;
        const char* name;
        const char* expected;
    } joins[] = {{"/a/b", "c.ini", "/a/b/c.ini"}, {"/a/b/", "c.ini", "/a/b/c.ini"}, {"/a/b//", "/c", "/a/b/c"},
                 {"", "c.ini", "c.ini"},         {"/", "c", "/c"},                 {"rel", "x/y", "rel/x/y"}};
    for (const Join& j : joins)
        EXPECT_EQ(j.expected, joinPath(j.dir, j.name)) << j.dir << " + " << j.name;

    // The extension starts at the last dot of the base name and keeps its case; the dot in
    // a.dir/file belongs to the folder and does not count.
    struct Split {
        const char* path;
        const char* dir;
        const char* base;
        const char* stem;
        const char* ext;
    } splits[] = {{"/a/b/name.tar.pdf", "/a/b", "name.tar.pdf", "name.tar", ".pdf"},
                  {"name", "", "name", "name", ""},
                  {"/top.PDF", "/", "top.PDF", "top", ".PDF"},
                  {"a.dir/file", "a.dir", "file", "file", ""},
                  {"dir/", "dir", "", "", ""}};
    for (const Split& s : splits) {
        EXPECT_EQ(s.dir, dirName(s.path)) << s.path;
        EXPECT_EQ(s.base, baseName(s.path)) << s.path;
        EXPECT_EQ(s.stem, stem(s.path)) << s.path;
        EXPECT_EQ(s.ext, extension(s.path)) << s.path;
    }
    EXPECT_EQ("abc-\xC9z", asciiLower("AbC-\xC9Z"));
}

TEST(Paths, ProgramDirIsTheExecutablesFolder)
{
    // The tests are built into the programs' folder.
    EXPECT_EQ(std::filesystem::canonical(PELORIN_BIN_DIR).string(), programDir());
    EXPECT_EQ(programDir() + "/quillet", programDirFile("quillet"));
}

TEST(Paths, UserDirFollowsTheEnvironmentAndIsCreated)
{
    TempDir dir;
    std::string home = dir.file("home/deep/");
    ASSERT_EQ(0, ::setenv("PELORIN_HOME", home.c_str(), 1));
    EXPECT_EQ(dir.file("home/deep"), userDir());
    EXPECT_TRUE(isDirectory(dir.file("home/deep")));
    EXPECT_EQ(dir.file("home/deep/setup.ini"), userFile("setup.ini"));

    ::unsetenv("PELORIN_HOME");
    ASSERT_EQ(0, ::setenv("XDG_CONFIG_HOME", dir.file("xdg").c_str(), 1));
    // PELORIN_HOME is used as given, while pelorin is added to XDG_CONFIG_HOME and .config/pelorin
    // to HOME.
    EXPECT_EQ(dir.file("xdg/pelorin"), userDir());
    EXPECT_TRUE(isDirectory(dir.file("xdg/pelorin")));

    ::unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(0, ::setenv("HOME", dir.file("h").c_str(), 1));
    EXPECT_EQ(dir.file("h/.config/pelorin"), userDir());
    EXPECT_TRUE(isDirectory(dir.file("h/.config/pelorin")));
}

TEST(System, SmallServices)
{
    EXPECT_FALSE(userName().empty());
    std::uint64_t t0 = tickCountMs();
    EXPECT_LE(t0, tickCountMs());

    ASSERT_EQ(0, ::setenv("TZ", "UTC", 1));
    // 365 days after the epoch is 1 January 1971, and tm_year counts from 1900, hence 71. The zone
    // must be UTC, as one west of it would still show 31 December.
    std::tm tm = localTime(86400 * 365);
    EXPECT_EQ(71, tm.tm_year);
    EXPECT_EQ(0, tm.tm_mon);
    EXPECT_EQ(1, tm.tm_mday);
    EXPECT_GE(localTimeNow().tm_year, 120);

    ::unsetenv("PELORIN_UNSET_VARIABLE");
    EXPECT_EQ("", getEnv("PELORIN_UNSET_VARIABLE"));
    ::setenv("PELORIN_SET_VARIABLE", "v a l", 1);
    EXPECT_EQ("v a l", getEnv("PELORIN_SET_VARIABLE"));

    testing::internal::CaptureStderr();
    debugOutput("first line");
    // A line break is added only where the text lacks one.
    debugOutput("second\n");
    EXPECT_EQ("first line\nsecond\n", testing::internal::GetCapturedStderr());
}
