// Engine texts, PDF string and name escapes, and the resource configuration file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "engine_doc_fixture.h"

using enginetest::CapturedDoc;

TEST(ZentStrings, TextSizeOfSingleByteAndUtf16Texts) {
    const struct {
        std::string bytes;  // followed by the zero bytes below
        int size;
    } cases[] = {
        {std::string("abc"), 4},
        {std::string(""), 1},
        {std::string("\xFE\xFF\x00\x41\x00\x00", 6), 6},
        {std::string("\xFE\xFF\x4E\x00\x00\x41", 6), 5},  // the pair straddles two characters
        {std::string("\xFE\xFF\x00\x00", 4), 4},
        {std::string("\xFE", 1), 2},
    };
    for (const auto& c : cases) {
        std::string t = c.bytes;
        t.append(2, '\0');
        EXPECT_EQ(zentTextSize(t.c_str()), c.size) << "case of " << c.bytes.size() << " bytes";
    }
}

TEST(ZentStrings, StrDupKeepsUtf16EndAndAddsOneZero) {
    CapturedDoc d;
    const char utf16[] = "\xFE\xFF\x00\x41\x00\x00\x7F";
    char* copy = zentStrDup(d.ctx, utf16);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy, 7), std::string("\xFE\xFF\x00\x41\x00\x00\x00", 7));
    zentFree(d.ctx, copy);
    char* plain = zentStrDup(d.ctx, "plain");
    EXPECT_STREQ(plain, "plain");
    zentFree(d.ctx, plain);
    EXPECT_EQ(zentStrDup(d.ctx, nullptr), nullptr);
}

TEST(ZentStrings, LiteralAndNameEscapes) {
    CapturedDoc d;
    const auto literal = [&](const std::string& bytes) {
        d.clear();
        zentWriteLiteral(d.ctx, bytes.data(), bytes.size());
        return d.all();
    };
    EXPECT_EQ(literal("a(b)\\c\n"), "(a\\(b\\)\\\\c\\n)");
    EXPECT_EQ(literal("\r"), "(\\r)");
    EXPECT_EQ(literal(std::string("\x00\x01\xE9\t", 4)), std::string("(\x00\x01\xE9\t)", 6));
    EXPECT_EQ(literal(""), "()");
    // Strings about as long as what is put together at once, each byte
    // escaped.
    for (const std::size_t n : {std::size_t{254}, std::size_t{255}, std::size_t{256}, std::size_t{1000}}) {
        std::string escaped = "(";
        for (std::size_t i = 0; i < n; ++i) escaped += "\\)";
        EXPECT_EQ(literal(std::string(n, ')')), escaped + ")") << n;
    }

    const auto name = [&](const std::string& bytes) {
        d.clear();
        zentWriteNameEscaped(d.ctx, bytes.data(), bytes.size());
        return d.all();
    };
    EXPECT_EQ(name("Times New Roman"), "Times#20New#20Roman");
    EXPECT_EQ(name("A/B#C"), "A#2FB#23C");
    EXPECT_EQ(name("\xE9"), "#E9");
    EXPECT_EQ(name("()<>[]{}%~!"), "#28#29#3C#3E#5B#5D#7B#7D#25~!");
    EXPECT_EQ(name(std::string("\x00\x7F", 2)), "#00#7F");

    d.clear();
    zentWriteTextString(d.ctx, "\xFE\xFF\x00\x28\x00\x00");
    EXPECT_EQ(d.all(), std::string("(\xFE\xFF\x00\\()", 7));
}

namespace {

// Writes a resource file and points the environment variable at it for the
// lifetime of the object.
struct ResourceFile {
    std::string path;
    explicit ResourceFile(const std::string& body) {
        path = (std::filesystem::temp_directory_path() /
                ("zent_res_" + std::to_string(getpid()) + ".txt"))
                   .string();
        std::ofstream(path, std::ios::binary) << body;
        setenv(" ", path.c_str(), 1);
    }
    ~ResourceFile() {
        unsetenv(" ");
        std::filesystem::remove(path);
    }
};

std::string lookup(const std::string& body, const char* category, const char* key) {
    ResourceFile file(body);
    CapturedDoc d;
    const char* p = zentFindResource(d.ctx, category, key, 1);
    return p ? p : "<none>";
}

}  // namespace

TEST(ZentResources, EntriesPrefixesCommentsAndContinuations) {
    const std::string head = "any header text\n% not a comment here = x\n.\n";
    const struct {
        std::string body;
        const char* key;
        const char* path;
    } cases[] = {
        {"FontAFM\nFoo=c:\\afm\\foo.afm\n.\n", "Foo", "c:\\afm\\foo.afm"},
        {"FontAFM\nFoo=c:\\afm\\foo.afm\n.\n", "foo", "<none>"},  // keys are case-sensitive
        {"/c:/fonts\nFontAFM\nFoo=foo.afm\n.\n", "Foo", "c:/fonts/foo.afm"},
        {"/c:/fonts\nFontAFM\nFoo==foo.afm\n.\n", "Foo", "foo.afm"},
        {"/./fonts\nFontAFM\nFoo=foo.afm\n.\n", "Foo", "fonts/foo.afm"},
        {"FontAFM\nFoo=./foo.afm\n.\n", "Foo", "foo.afm"},
        {"/\nFontAFM\nFoo=./foo.afm\n.\n", "Foo", "./foo.afm"},
        {"FontAFM\nFoo=a.afm % old\n.\n", "Foo", "a.afm"},
        {"FontAFM\nFoo=50\\%.afm\n.\n", "Foo", "50\\%.afm"},
        {"FontAFM\nFoo=c:\\fonts\\\nfoo.afm\n.\n", "Foo", "c:\\fontsfoo.afm"},
        {"FontAFM\nFoo=first.afm\nFoo=second.afm\n.\n", "Foo", "first.afm"},
        {"FontAFM\n=skip\nNoEquals\nA\\=B=v.afm\n.\n", "A\\=B", "v.afm"},
        {"FontAFM\r\nFoo=crlf.afm  \r\n.\r\n", "Foo", "crlf.afm"},
        {"Unknown\nFoo=x.afm\n.\nFontAFM\nBar=y.afm\n", "Foo", "<none>"},
        {"FontAFM\n\n   \nFoo=late.afm\n", "Foo", "late.afm"},  // end of file ends the category
    };
    for (const auto& c : cases)
        EXPECT_EQ(lookup(head + c.body, "FontAFM", c.key), c.path) << c.body;
}

TEST(ZentResources, HeaderAndLoadingRules) {
    // Without a "." line nothing is read.
    EXPECT_EQ(lookup("FontAFM\nFoo=x.afm\n", "FontAFM", "Foo"), "<none>");
    // A category that the file does not name.
    EXPECT_EQ(lookup(".\nFontAFM\nFoo=x.afm\n.\n", "FontPFM", "Foo"), "<none>");
    // A lookup that may not load finds nothing until one that may has run.
    ResourceFile file(".\nFontOutline\nFoo=foo.ttf\n.\n");
    CapturedDoc d;
    EXPECT_EQ(zentFindResource(d.ctx, "FontOutline", "Foo", 0), nullptr);
    const char* p = zentFindResource(d.ctx, "FontOutline", "Foo", 1);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "foo.ttf");
    EXPECT_STREQ(zentFindResource(d.ctx, "FontOutline", "Foo", 0), "foo.ttf");
}

TEST(ZentResources, LongLinesArriveInPieces) {
    // A 3000-byte line is read as pieces of 1023 bytes; the entry in the last
    // piece is still found and nothing overflows.
    std::string longLine(2046, 'k');
    longLine += "Foo=piece.afm";
    EXPECT_EQ(lookup(".\nFontAFM\n" + longLine + "\n.\n", "FontAFM", "Foo"), "piece.afm");
}
