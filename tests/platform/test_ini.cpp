/*
 * Checks INI files both on disk and in memory. The path-based calls work on files in a temporary
 * folder, and the bytes left behind are compared with the exact text expected. IniFile is driven
 * directly for edits, listings and removals, and IniIndex, built from an IniFile, is held against
 * IniFile::get. Many lookups spell names in another case than the text does, because matching must
 * ignore case.
 */
#include "platform/files.h"
#include "platform/ini.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Ini, WriteChangesOnlyItsKeyAndKeepsOddLines)
{
    TempDir dir;
    std::string path = dir.file("setup.ini");
    std::string longLine(100000, 'x');
    // [Other] comes first with its own SaveMode, so a search that ignored sections would change
    // the wrong line. The \xE9 bytes are not valid UTF-8 here and survive only if the text is kept
    // as raw bytes.
    std::string before = "; leading comment\n"
                         "garbage without equals\n"
                         "[Other]\n"
                         "SaveMode=7\n"
                         "\n"
                         "[Public]\n"
                         "  SaveMode = 1  \n"
                         "SavePath=C:\\out\\\n"
                         + longLine + "\n"
                         "; trailing comment\n"
                         "[Last]\n"
                         "k=\xE9t\xE9"; // no final line break
    writeBytes(path, before);

    EXPECT_TRUE(iniWriteString(path, "public", "savemode", "3"));
    std::string expected = before;
    // The padded text is 16 characters long and occurs only under [Public]. The rewritten line
    // keeps the file's spelling SaveMode, not the caller's savemode, and loses the blanks.
    expected.replace(expected.find("  SaveMode = 1  "), 16, "SaveMode=3");
    EXPECT_EQ(expected, readBytes(path));

    EXPECT_EQ(7, iniReadInt(path, "Other", "SaveMode", -1));
    EXPECT_EQ("\xE9t\xE9", iniReadString(path, "LAST", "K", ""));
    EXPECT_EQ("C:\\out\\", iniReadString(path, "Public", "SavePath", ""));

    // Nothing changed: every byte is written back, the missing final line
    // break included.
    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    EXPECT_EQ(expected, ini.text());
    ASSERT_TRUE(ini.save(path));
    EXPECT_EQ(expected, readBytes(path));

    // No temporary file is left beside it.
    std::vector<DirEntry> entries;
    ASSERT_TRUE(listDirectory(dir.path(), entries));
    EXPECT_EQ(1u, entries.size());
}

TEST(Ini, WritesCreateFileSectionAndKey)
{
    TempDir dir;
    std::string path = dir.file("new.ini");
    EXPECT_TRUE(iniWriteString(path, "stamp", "num", "2"));
    EXPECT_EQ("[stamp]\nnum=2\n", readBytes(path));

    // A new key goes after the last key of its section, before the blank
    // and comment lines that lead to the next section.
    writeBytes(path, "[a]\nx=1\n\n; about b\n[b]\ny=2");
    EXPECT_TRUE(iniWriteString(path, "A", "z", "3"));
    EXPECT_TRUE(iniWriteString(path, "c", "w", "4"));
    // y=2 had no line break, so one is added before [c]; without it the header would run on from
    // the value as y=2[c].
    EXPECT_EQ("[a]\nx=1\nz=3\n\n; about b\n[b]\ny=2\n[c]\nw=4\n", readBytes(path));

    // A file with CR LF line ends gets CR LF lines.
    writeBytes(path, "[a]\r\nx=1\r\n");
    EXPECT_TRUE(iniWriteString(path, "a", "x", "5"));
    EXPECT_TRUE(iniWriteString(path, "a", "y", "6"));
    EXPECT_EQ("[a]\r\nx=5\r\ny=6\r\n", readBytes(path));
    EXPECT_EQ(5, iniReadInt(path, "a", "x", 0));
}

TEST(Ini, ReadsDefaultsAndLeadingIntegers)
{
    TempDir dir;
    std::string path = dir.file("p.spf");
    EXPECT_EQ("dflt", iniReadString(path, "s", "k", "dflt")); // no file
    EXPECT_EQ(-1, iniReadInt(path, "s", "k", -1));
    EXPECT_FALSE(fileExists(path));

    writeBytes(path, "[ S ]\n"
                     "num = 12abc\n"
                     "neg=-5\n"
                     "plus= +7 \n"
                     "word=abc\n"
                     "empty=\n"
                     "big=99999999999999999999\n"
                     ";hidden=1\n"
                     "eq=a=b\n");
    // The default 42 tells a key without a number from an absent one: word=abc reads as 0, while
    // empty= and missing give 42. The line ;hidden=1 is a comment, so its key counts as missing.
    struct Case {
        const char* key;
        long long expected;
    } cases[] = {{"NUM", 12}, {"neg", -5}, {"plus", 7}, {"word", 0},
                 {"empty", 42}, {"missing", 42}, {"hidden", 42}, {"eq", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, iniReadInt(path, "s", c.key, 42)) << c.key;
    // The value has 20 digits and exceeds 64 bits. Only its sign is checked, which rules out the
    // default 0 and a wrap to a negative number.
    EXPECT_GT(iniReadInt(path, "s", "big", 0), 0);
    EXPECT_EQ(42, iniReadInt(path, "other", "num", 42));
    EXPECT_EQ("", iniReadString(path, "s", "empty", "d"));
    EXPECT_EQ("a=b", iniReadString(path, "s", "eq", ""));
    EXPECT_EQ("12abc", iniReadString(path, "S", "Num", ""));
}

TEST(Ini, ValuesCannotBreakTheLineStructure)
{
    IniFile ini;
    ini.set("s", "k", "a\r\n[evil]\nz=1");
    // The value is cut at the first line break and the rest is dropped, so [evil] does not become
    // a line of its own.
    EXPECT_EQ("a", ini.getString("s", "k", ""));
    EXPECT_FALSE(ini.hasSection("evil"));
    ini.set("s", "padded", "  v  ");
    EXPECT_EQ("v", ini.getString("s", "padded", ""));
}

TEST(Ini, ListsAndRemoves)
{
    IniFile ini;
    ini.set("One", "a", "1");
    ini.set("one", "B", "2");
    ini.set("one", "A", "3");
    ini.set("Two", "c", "4");
    EXPECT_EQ((std::vector<std::string>{"One", "Two"}), ini.sections());
    // Setting A finds the existing a, so only the value changes from 1 to 3; the first spelling
    // and the place in the section stay.
    EXPECT_EQ((std::vector<std::string>{"a", "B"}), ini.keys("ONE"));
    EXPECT_EQ("3", ini.getString("one", "a", ""));
    EXPECT_EQ((std::vector<std::string>{"a=3", "B=2"}), ini.sectionLines("one"));
    EXPECT_TRUE(ini.sectionLines("none").empty());

    ini.removeKey("ONE", "b");
    EXPECT_FALSE(ini.get("one", "b"));
    ini.removeSection("one");
    EXPECT_FALSE(ini.hasSection("One"));
    EXPECT_EQ("[Two]\nc=4\n", ini.text());
}

TEST(Ini, UnreadableFileIsNotReplaced)
{
    TempDir dir;
    // A folder stands in for a file that exists but cannot be read.
    std::string path = dir.file("folder.ini");
    ASSERT_TRUE(makeDirectories(path));
    EXPECT_FALSE(iniWriteString(path, "s", "k", "v"));
    EXPECT_TRUE(isDirectory(path));
    // The write does not make missing parent folders, so it fails.
    EXPECT_FALSE(iniWriteString(dir.file("missing/dir/x.ini"), "s", "k", "v"));
}

// The one-pass index answers as get does: names without regard to case and
// blanks, the first section and the first key of a name counting.
TEST(Ini, IndexAnswersAsGetDoes)
{
    IniFile ini;
    // The append calls do not look for an existing name as set does, so type and STAMP1 stay in
    // the text as duplicates for the index to resolve.
    ini.appendSection(" Stamp1 ");
    ini.appendKey("Type", " 2 ");
    ini.appendKey("type", "3");
    ini.appendKey("text", "two\nlines");
    ini.appendSection("other");
    ini.appendKey("k", "v");
    ini.appendSection("STAMP1");
    ini.appendKey("late", "x");
    EXPECT_EQ("[Stamp1]\nType=2\ntype=3\ntext=two\n[other]\nk=v\n[STAMP1]\nlate=x\n", ini.text());

    const IniIndex index(ini);
    EXPECT_EQ((std::vector<std::string>{"Stamp1", "other"}), index.sections());
    const struct {
        const char* section;
        const char* key;
    } lookups[] = {{"stamp1", "TYPE"}, {" STAMP1", "text "}, {"stamp1", "late"}, {"other", "k"},
                   {"none", "k"}, {"other", "none"}};
    for (const auto& l : lookups) {
        const std::optional<std::string> viaGet = ini.get(l.section, l.key);
        const std::optional<std::string_view> viaIndex = IniIndex::get(index.find(l.section), l.key);
        // A mismatch ends the test here, so *viaIndex below is dereferenced only when it holds a
        // value.
        ASSERT_EQ(viaGet.has_value(), viaIndex.has_value()) << l.section << "/" << l.key;
        if (viaGet) {
            EXPECT_EQ(*viaGet, *viaIndex) << l.section << "/" << l.key;
        }
    }
}
