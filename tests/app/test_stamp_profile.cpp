/*
 * Saves and loads stamp profiles as real files and checks both directions. Small builder functions
 * make sample text, image and line records; some tests save these, look at the result with
 * platform::IniFile and compare the lists that load() brings back. Other tests write ini text by
 * hand and check how the loader fills in, limits or refuses what it reads. In such a file the
 * section "stamp" holds the count num, and stamp1, stamp2 and so on hold one record each. Each
 * test works in its own TempDir, so none depends on the files of another.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/stamp_profile.h"
#include "platform/ini.h"
#include "stamp_test_support.h"

using stamp_test::TempDir;
using stamp_test::readText;
using stamp_test::writeText;

namespace {

// "Caf\xE9 \x80 \xAB" is "Café € «" in Windows-1252; "\xCB\xCE\xCC\xE5" is
// a Chinese face name in GBK.
const std::string kCp1252Text = "Caf\xE9 \x80 \xAB\\d\\p";
const std::string kGbkFace = "\xCB\xCE\xCC\xE5 Bold Italic";

// Leaves systemFont as NewStampRecord set it, so the save writes fontcode and no fontname.
// Fontcode 12 loads as it is, while 13 comes back as 0 in HostileProfileLoadsSafely. The negative
// shift and angle show that signs survive the file.
StampRecord textStandardFont()
{
    StampRecord r = NewStampRecord(kStampText);
    r.position = 8;
    r.string = kCp1252Text;
    r.color = 0x3366CC;
    r.alignment = kAlignRight;
    r.shift_lr = -12;
    r.shift_tb = 34;
    r.rotate = -45;
    r.layer = 1;
    r.hollow = 1;
    r.fontcode = 12;
    r.fontsize = 72;
    // A lone E9 byte is not valid UTF-8, so a save or load that converted the text would change it
    // and fail the comparison.
    r.link = "http://www.example.com/\xE9";
    r.action = kActionWebLink;
    return r;
}

// With systemFont set, the save writes fontname in place of fontcode. Leave fontcode unset here:
// the file does not hold it for such a stamp, so a value of its own would not come back.
StampRecord textSystemFont()
{
    StampRecord r = NewStampRecord(kStampText);
    r.position = 3;
    r.string = "Bates \\B(000001)";
    r.systemFont = 1;
    r.fontname = kGbkFace;
    r.fontsize = 9;
    r.alignment = kAlignLeft;
    // The target page is text, in the same string field that holds a web address or a path for the
    // other actions.
    r.link = "7";
    r.action = kActionGotoPage;
    return r;
}

// The two zooms differ from each other and from the 100 used when a zoom is missing, so a swapped
// or dropped key shows.
StampRecord imageStamp()
{
    StampRecord r = NewStampRecord(kStampImage);
    r.position = 6;
    r.string = "/data/pictures/logo \xC3\xA9.png";
    r.shift_lr = 5;
    r.shift_tb = -6;
    r.rotate = 90;
    r.layer = 1;
    r.zoomW = 250;
    r.zoomH = 40;
    r.link = "/docs/other.pdf";
    r.action = kActionOpenFile;
    return r;
}

// A line measured by width is stored with zoomW alone. Its zoomH has to stay at the value from
// NewStampRecord, or the round trip would not compare equal.
StampRecord lineByWidth()
{
    StampRecord r = NewStampRecord(kStampLine);
    r.position = 5;
    r.lineWidth = 3;
    r.color = 0x0000FF;
    r.shift_lr = 1;
    r.shift_tb = 2;
    r.rotate = 180;
    r.zoomW = 60;
    return r;
}

// lengthByHeight has no key of its own in the file: the loader sets it when the section has a
// zoomH key.
StampRecord lineByHeight()
{
    StampRecord r = NewStampRecord(kStampLine);
    r.position = 7;
    r.lineWidth = 10;
    r.color = 0x00FF00;
    r.layer = 1;
    r.lengthByHeight = 1;
    r.zoomH = 75;
    return r;
}

struct Lists {
    std::vector<StampRecord> text, image, line;
};

// A wrong return value is recorded but does not end the test, and the lists are returned either
// way. Callers therefore assert the list sizes before they index into them.
Lists load(const std::string& path, bool expectReplaced = true)
{
    Lists l;
    EXPECT_EQ(expectReplaced, LoadStampProfile(path, l.text, l.image, l.line));
    return l;
}

} // namespace

// Every stored field of every kind comes back as it was written, text bytes
// of both code pages included, and the file has the documented layout.
TEST(StampProfile, RoundTripsEveryFieldOfEveryKind)
{
    TempDir dir;
    const std::string path = dir.file("all.spf");
    const std::vector<StampRecord> text = {textStandardFont(), textSystemFont()};
    const std::vector<StampRecord> image = {imageStamp()};
    const std::vector<StampRecord> line = {lineByWidth(), lineByHeight()};
    ASSERT_TRUE(SaveStampProfile(path, text, image, line));

    platform::IniFile ini;
    ASSERT_TRUE(ini.load(path));
    // One count covers all kinds: 2 text, 1 image and 2 line stamps make 5, numbered through in
    // that order, so the image is stamp3 and the lines are stamp4 and stamp5.
    EXPECT_EQ(5, ini.getInt("stamp", "num", 0));
    using Keys = std::vector<std::string>;
    // The keys are compared as a list, so their order in the section counts as well as their
    // presence.
    EXPECT_EQ((Keys{"type", "position", "string", "color", "alignment", "shift_lr", "shift_tb",
                    "rotate", "layer", "hollow", "fontcode", "fontsize", "link", "action"}),
              ini.keys("stamp1"));
    EXPECT_EQ((Keys{"type", "position", "string", "color", "alignment", "shift_lr", "shift_tb",
                    "rotate", "layer", "hollow", "fontname", "fontsize", "link", "action"}),
              ini.keys("stamp2"));
    EXPECT_EQ((Keys{"type", "position", "string", "shift_lr", "shift_tb", "rotate", "layer",
                    "zoomW", "zoomH", "link", "action"}),
              ini.keys("stamp3"));
    EXPECT_EQ((Keys{"type", "position", "lineWidth", "color", "shift_lr", "shift_tb", "rotate",
                    "layer", "zoomW"}),
              ini.keys("stamp4"));
    EXPECT_EQ((Keys{"type", "position", "lineWidth", "color", "shift_lr", "shift_tb", "rotate",
                    "layer", "zoomH"}),
              ini.keys("stamp5"));
    // Read straight from the ini file: comparing only loaded records would miss a change that the
    // save makes and the load undoes.
    EXPECT_EQ(kGbkFace, ini.getString("stamp2", "fontname", ""));

    Lists back = load(path);
    EXPECT_EQ(text, back.text);
    EXPECT_EQ(image, back.image);
    EXPECT_EQ(line, back.line);
}

// The first save fills stamp1 to stamp4, the second needs only stamp1 and stamp2. A save that
// merged its keys into the file on disk would keep the two surplus sections.
TEST(StampProfile, SavingOverAnOlderProfileLeavesNoStaleKeys)
{
    TempDir dir;
    const std::string path = dir.file("p.spf");
    ASSERT_TRUE(SaveStampProfile(path, {textSystemFont(), textStandardFont()}, {imageStamp()},
                                 {lineByHeight()}));
    // The old stamp1 held fontname and the old line section zoomH: neither may
    // survive into the new, smaller profile.
    ASSERT_TRUE(SaveStampProfile(path, {textStandardFont()}, {}, {lineByWidth()}));

    platform::IniFile ini;
    ASSERT_TRUE(ini.load(path));
    EXPECT_EQ((std::vector<std::string>{"stamp", "stamp1", "stamp2"}), ini.sections());
    // A leftover fontname would turn the standard-font stamp into a system-font one at the next
    // load, and a leftover zoomH would turn the line into one measured by height.
    EXPECT_FALSE(ini.get("stamp1", "fontname"));
    EXPECT_FALSE(ini.get("stamp2", "zoomH"));

    Lists back = load(path);
    EXPECT_EQ(std::vector<StampRecord>{textStandardFont()}, back.text);
    EXPECT_TRUE(back.image.empty());
    EXPECT_EQ(std::vector<StampRecord>{lineByWidth()}, back.line);
}

TEST(StampProfile, FailedSaveIsReportedAndKeepsTheOldFile)
{
    TempDir dir;
    writeText(dir.file("plain"), "x");
    // The three targets are a path in a missing folder, a path below a plain file, and a folder
    // itself. None of these failures rests on file permissions, so they also occur for a
    // superuser.
    EXPECT_FALSE(SaveStampProfile(dir.file("missing/p.spf"), {textStandardFont()}, {}, {}));
    EXPECT_FALSE(SaveStampProfile(dir.file("plain/p.spf"), {textStandardFont()}, {}, {}));
    EXPECT_FALSE(SaveStampProfile(dir.path(), {textStandardFont()}, {}, {}));

    // A line break cannot be kept in an ini value: refused, old file intact.
    const std::string path = dir.file("old.spf");
    ASSERT_TRUE(SaveStampProfile(path, {textStandardFont()}, {}, {}));
    const std::string before = readText(path);
    for (const char* bad : {"two\nlines", "carriage\rreturn"}) {
        StampRecord r = imageStamp();
        r.link = bad;
        EXPECT_FALSE(SaveStampProfile(path, {}, {r}, {})) << bad;
        // Compared byte for byte: a save that emptied the file before it checked the values would
        // fail here.
        EXPECT_EQ(before, readText(path));
    }
}

// The reading rules for files written by hand or by older versions.
TEST(StampProfile, ReadsDefaultsAndKindsByTheRules)
{
    TempDir dir;
    const std::string path = dir.file("rules.spf");
    // The six sections make one image, two text and three line stamps. Each leaves out most keys,
    // so the checks below see the defaults.
    writeText(path,
              "[stamp]\nnum=6\n"
              // Image first: the text still leads the text list.
              "[stamp1]\ntype=1\n"
              "[stamp2]\ntype=2\nfontname=Arial Bold\nfontcode=4\n"
              "[stamp3]\ntype=2\nfontname=\nfontcode=4\n"
              "[stamp4]\ntype=3\nzoomW=0\n"
              "[stamp5]\ntype=3\nzoomH=0\nzoomW=30\n"
              "[stamp6]\ntype=3\nzoomH=50\n");
    Lists l = load(path);

    ASSERT_EQ(2u, l.text.size());
    // A fontname that is not empty wins over the fontcode=4 beside it, which is dropped to 0. In
    // stamp3 the fontname is empty and counts as none, so there the 4 is kept.
    EXPECT_EQ(1, l.text[0].systemFont);
    EXPECT_EQ("Arial Bold", l.text[0].fontname);
    EXPECT_EQ(0, l.text[0].fontcode);
    EXPECT_EQ(" ", l.text[0].string);   // no string: one blank
    EXPECT_EQ(0, l.text[1].systemFont);
    EXPECT_EQ(4, l.text[1].fontcode);
    EXPECT_EQ(kAlignCenter, l.text[1].alignment);
    EXPECT_EQ(16, l.text[1].fontsize);
    EXPECT_EQ(0, l.text[1].color);

    ASSERT_EQ(1u, l.image.size());
    EXPECT_EQ(" ", l.image[0].string);
    EXPECT_EQ(100, l.image[0].zoomW);
    EXPECT_EQ(100, l.image[0].zoomH);

    ASSERT_EQ(3u, l.line.size());
    EXPECT_EQ(0, l.line[0].lengthByHeight);
    EXPECT_EQ(100, l.line[0].zoomW);
    // The presence of zoomH decides, not its value: zoomH=0 still means by height, and the 0
    // itself loads as 100. The zoomW=30 beside it is read all the same.
    EXPECT_EQ(1, l.line[1].lengthByHeight);
    EXPECT_EQ(100, l.line[1].zoomH);
    EXPECT_EQ(30, l.line[1].zoomW);
    EXPECT_EQ(1, l.line[2].lengthByHeight);
    EXPECT_EQ(50, l.line[2].zoomH);
    EXPECT_EQ(1, l.line[2].lineWidth);

    // Saved again, the text stamps come first.
    const std::string again = dir.file("again.spf");
    ASSERT_TRUE(SaveStampProfile(again, l.text, l.image, l.line));
    platform::IniFile ini;
    ASSERT_TRUE(ini.load(again));
    // Type 2 is text, 1 image and 3 line. The image that was stamp1 now follows the two text
    // stamps as stamp3.
    EXPECT_EQ(2, ini.getInt("stamp1", "type", 0));
    EXPECT_EQ("Arial Bold", ini.getString("stamp1", "fontname", ""));
    EXPECT_EQ(1, ini.getInt("stamp3", "type", 0));
    EXPECT_EQ(3, ini.getInt("stamp4", "type", 0));
}

// When the load returns false the caller's lists must stay untouched; when it returns true they
// are replaced, even by empty ones.
TEST(StampProfile, WhenTheListsAreReplaced)
{
    TempDir dir;
    const Lists current{{textStandardFont()}, {imageStamp()}, {lineByWidth()}};
    struct Case {
        const char* name;
        const char* content;   // nullptr: no file
        bool replaced;
    };
    // A positive count is what makes a file a profile: "no count" and "count 0" hold a readable
    // stamp1 and are still refused, while num=3 with no known kind replaces the lists.
    const Case cases[] = {
        {"missing file", nullptr, false},
        {"no count", "[stamp1]\ntype=2\nstring=x\n", false},
        {"count 0", "[stamp]\nnum=0\n[stamp1]\ntype=2\nstring=x\n", false},
        {"negative count", "[stamp]\nnum=-3\n[stamp1]\ntype=2\nstring=x\n", false},
        {"only unknown kinds", "[stamp]\nnum=3\n[stamp1]\ntype=5\n[stamp2]\ntype=5\n[stamp3]\ntype=5\n", true},
    };
    for (const Case& c : cases) {
        // Each case has a file name of its own, so the "missing file" case cannot find what
        // another case wrote.
        const std::string path = dir.file(std::string(c.name) + ".spf");
        if (c.content)
            writeText(path, c.content);
        Lists l = current;
        EXPECT_EQ(c.replaced, LoadStampProfile(path, l.text, l.image, l.line)) << c.name;
        if (c.replaced) {
            EXPECT_TRUE(l.text.empty() && l.image.empty() && l.line.empty()) << c.name;
        } else {
            EXPECT_EQ(current.text, l.text) << c.name;
            EXPECT_EQ(current.image, l.image) << c.name;
            EXPECT_EQ(current.line, l.line) << c.name;
        }
    }
}

// Alignment codes 16..18 (with word wrap) and 0..2 (without) load as they
// are; other values load as centred.
TEST(StampProfile, AlignmentLoadsAsStoredWithinItsCodes)
{
    TempDir dir;
    // 3, 15 and 19 lie just outside the two ranges, -1 and -17 would pass if the sign were lost,
    // and the last value is empty.
    const struct {
        const char* stored;
        int loaded;
    } cases[] = {{"16", kAlignLeft}, {"17", kAlignCenter}, {"18", kAlignRight}, {"0", 0},
                 {"1", 1}, {"2", 2}, {"3", kAlignCenter}, {"15", kAlignCenter}, {"19", kAlignCenter},
                 {"-1", kAlignCenter}, {"-17", kAlignCenter}, {"", kAlignCenter}};
    for (const auto& c : cases) {
        const std::string path = dir.file("align.spf");
        writeText(path, std::string("[stamp]\nnum=1\n[stamp1]\ntype=2\nstring=a\nalignment=") + c.stored + "\n");
        Lists l = load(path);
        ASSERT_EQ(1u, l.text.size());
        EXPECT_EQ(c.loaded, l.text[0].alignment) << c.stored;
    }
}

// The report of a load: the count the file names and the stamps read.
TEST(StampProfile, LoadReportsStampsThatCouldNotBeRead)
{
    TempDir dir;
    // In the second case stamp2 has an unknown type and stamp3 has no section, so 1 of 3 is loaded
    // and the report says damaged. The last two report 0 of 0, which is not damaged: only the
    // return value tells that they were refused.
    const struct {
        const char* content;
        bool replaced;
        long long declared, loaded;
    } cases[] = {
        {"[stamp]\nnum=2\n[stamp1]\ntype=2\n[stamp2]\ntype=3\n", true, 2, 2},
        {"[stamp]\nnum=3\n[stamp1]\ntype=2\n[stamp2]\ntype=7\n", true, 3, 1},
        {"[stamp]\nnum=abc\n[stamp1]\ntype=2\n", false, 0, 0},
        {"\x89PNG\r\n\x1a\n binary", false, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("report.spf");
        writeText(path, c.content);
        Lists l;
        ProfileLoadReport report;
        EXPECT_EQ(c.replaced, LoadStampProfile(path, l.text, l.image, l.line, &report)) << c.content;
        EXPECT_EQ(c.declared, report.declared) << c.content;
        EXPECT_EQ(c.loaded, report.loaded) << c.content;
        EXPECT_EQ(c.loaded < c.declared, report.damaged()) << c.content;
    }
}

// A damaged or hostile file: a count far beyond the sections present, values
// outside every range, numbers beyond 32 bits, an overlong string, sections
// that only look like stamp sections.
TEST(StampProfile, HostileProfileLoadsSafely)
{
    TempDir dir;
    const std::string path = dir.file("hostile.spf");
    const std::string longText(5000, 'x');
    // The count is the largest signed 64-bit number, so the loader has to go by the sections
    // present, not count up to num. The number 4000000000 exceeds a signed 32-bit int and is still
    // a valid stamp.
    writeText(path,
              "[stamp]\nnum=9223372036854775807\n"
              "[stamp01]\ntype=2\nstring=leading zero\n"
              "[stamp-1]\ntype=2\nstring=negative\n"
              "[stamp0]\ntype=2\nstring=zero\n"
              "[stamp99999999999999999999]\ntype=2\nstring=too big\n"
              "[stamp7]\ntype=99999999999\n"
              "[stamp4000000000]\ntype=2\nstring=" + longText + "\nposition=9\nlayer=-1\n"
              "hollow=2\nalignment=19\ncolor=16777216\nfontcode=13\nfontsize=99999999999\n"
              "action=4\nshift_lr=99999999999\nshift_tb=-99999999999\nrotate=99999999999\n"
              "[stamp3]\ntype=1\nzoomW=-5\nzoomH=4294967396\nposition=-1\naction=-1\n"
              "[stamp2]\ntype=3\nlineWidth=0\ncolor=-1\nzoomW=99999\n"
              "[STAMP1]\ntype=3\nlineWidth=5000\nzoomH=-7\nrotate=-725\n");
    Lists l = load(path);

    // The four lookalike names all hold type=2, so accepting one of them would lengthen this list.
    ASSERT_EQ(1u, l.text.size());
    const StampRecord& t = l.text[0];
    EXPECT_EQ(std::string(1023, 'x'), t.string);
    // A code outside its range falls back to its default, not to the nearest valid code. The color
    // 16777216 is 0x1000000, one past the largest 24-bit value.
    EXPECT_EQ(0, t.position);
    EXPECT_EQ(0, t.layer);
    EXPECT_EQ(0, t.hollow);
    EXPECT_EQ(kAlignCenter, t.alignment);
    EXPECT_EQ(0, t.color);
    EXPECT_EQ(0, t.fontcode);
    // Measures, unlike codes, are brought to the nearest limit: 14400 here, and 14400 either way
    // for the shifts.
    EXPECT_EQ(14400, t.fontsize);
    EXPECT_EQ(kActionNone, t.action);
    EXPECT_EQ(14400, t.shift_lr);
    EXPECT_EQ(-14400, t.shift_tb);
    EXPECT_GT(360, t.rotate);
    EXPECT_LT(-360, t.rotate);

    ASSERT_EQ(1u, l.image.size());
    EXPECT_EQ(100, l.image[0].zoomW);
    // 4294967396 is 2^32 + 100. Cut to 32 bits it would pass as an ordinary 100, so 10000 shows
    // that the limit is applied to the full value.
    EXPECT_EQ(10000, l.image[0].zoomH);
    EXPECT_EQ(0, l.image[0].position);
    EXPECT_EQ(kActionNone, l.image[0].action);

    // stamp1 (found whatever its case) comes before stamp2.
    ASSERT_EQ(2u, l.line.size());
    EXPECT_EQ(1000, l.line[0].lineWidth);
    EXPECT_EQ(1, l.line[0].lengthByHeight);
    EXPECT_EQ(100, l.line[0].zoomH);
    // -725 is two full turns back and 5 degrees more, so -5 is left with its sign.
    EXPECT_EQ(-5, l.line[0].rotate);
    EXPECT_EQ(1, l.line[1].lineWidth);
    EXPECT_EQ(0, l.line[1].color);
    EXPECT_EQ(10000, l.line[1].zoomW);
    EXPECT_EQ(0, l.line[1].lengthByHeight);
}

// A long profile loads in one pass over the file: five thousand stamps
// (more than anyone keeps) come back in order, and save again.
TEST(StampProfile, LongProfileLoadsAndSaves)
{
    TempDir dir;
    const std::string path = dir.file("long.spf");
    const int n = 5000;
    std::string text = "[stamp]\nnum=" + std::to_string(n) + "\n";
    for (int i = n; i >= 1; --i)   // the file's order is not the stamps' order
        text += "[stamp" + std::to_string(i) + "]\ntype=2\nstring=stamp " + std::to_string(i) +
                "\nfontsize=" + std::to_string(i % 100 + 1) + "\n";
    writeText(path, text);

    Lists l = load(path);
    ASSERT_EQ(static_cast<std::size_t>(n), l.text.size());
    // Ordered by number, not by name or place in the file: as text, "999" would sort after "5000"
    // and end the list.
    EXPECT_EQ("stamp 1", l.text.front().string);
    EXPECT_EQ("stamp 5000", l.text.back().string);
    // Stamp 5000 was written with 5000 % 100 + 1 = 1, so the size shows that the section's other
    // keys stayed with its string.
    EXPECT_EQ(1, l.text.back().fontsize);

    ASSERT_TRUE(SaveStampProfile(path, l.text, l.image, l.line));
    Lists again = load(path);
    EXPECT_EQ(l.text, again.text);
}
