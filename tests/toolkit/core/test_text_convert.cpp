// Conversions between PDF text and local (Windows-1252) text.
#include <gtest/gtest.h>

#include "toolkit/core/message_output.h"
#include "toolkit/core/text_convert.h"

namespace {

TEST(TextConvert, TextStrings)
{
    EXPECT_EQ(HasHighBytes("\xE9"), 0);
    EXPECT_EQ(HasHighBytes("a\xE9"), 1);
    EXPECT_EQ(HasHighBytes("ab"), 0);
    // The mark alone is the empty text.
    EXPECT_EQ(TextStringToLocal(std::string("\xFE\xFF", 2)), "");
    EXPECT_EQ(TextStringToLocal(std::string("\xFE\xFF\x00\x41", 4)), "A");
    EXPECT_EQ(TextStringToLocal(std::string("\xFF\xFE\x41\x00", 4)), "A");
    // Euro sign (U+20AC) and e acute; a character the code page lacks.
    EXPECT_EQ(TextStringToLocal(std::string("\xFE\xFF\x20\xAC\x00\xE9\x4E\x2D", 8)), "\x80\xE9\xA1\xB0");
    // Cut at the first zero byte of the result.
    EXPECT_EQ(TextStringToLocal(std::string("\xFE\xFF\x00\x41\x00\x00\x00\x42", 8)), "A");
    EXPECT_EQ(LocalToUtf16Be("A"), std::string("\xFE\xFF\x00\x41", 4));
    EXPECT_EQ(LocalToUtf16Be("\x80"), std::string("\xFE\xFF\x20\xAC", 4));
    EXPECT_EQ(LocalToUtf16Be(""), std::string("\xFE\xFF", 2));
}

TEST(TextConvert, LiteralStrings)
{
    const std::pair<std::string, std::string> unescaped[] = {
        {"a\\101b", "aAb"},
        {"a\\\r\nb", "ab"},
        {"a\\\nb", "ab"},
        {"(a(b)c)", "a(b)c"},
        {"\\(\\)\\\\\\n\\t\\b\\f\\r\\q", "()\\\n\t\b\f\rq"},
        {"\\0053", std::string("\x05", 1) + "3"},
        {"\\777", "\xFF"},
        {"abc\\", "abc"},
    };
    for (const auto& [in, out] : unescaped)
        EXPECT_EQ(UnescapeLiteralStringToString(in.data(), in.size()), out) << in;
    std::string s = "(x)y)";
    std::string out;
    EXPECT_EQ(UnescapeLiteralString(out, s.data(), s.data() + s.size()), s.data() + 2);
    EXPECT_EQ(EscapeLiteralString("a(b)\\#\n\r\t"), "a\\(b\\)\\\\\\#\\n\\r\t");
    std::string text = "a(b";
    LocalToPdfText(text);
    EXPECT_EQ(text, "a\\(b");
    text = "\xE9(";
    LocalToPdfText(text);
    EXPECT_EQ(text, std::string("\xFE\xFF\x00\xE9\x00\\(", 7));
}

TEST(TextConvert, PdfTextToLocalForEachForm)
{
    const struct {
        std::string in;
        PdfObjectKind kind;
        std::string out;
    } cases[] = {
        {"caf\\351", KindString, "caf\xE9"},
        {std::string("\xFE\xFF\x00\x41\x00\\(", 7), KindString, "A("},
        // A UTF-16 string written with octal escapes is converted too.
        {"\\376\\377\\000A\\000B", KindString, "AB"},
        {"414", KindHexString, "A@"},
        {"FEFF0041 0042", KindHexString, "AB"},
        {"feff20ac", KindHexString, "\x80"},
        {"4g", KindHexString, "@"},
        // Strings without a byte-order mark are PDFDocEncoding.
        {"\\351\\240 x", KindString, "\xE9\x80 x"},   // e acute, euro
        {"\x80\x85\x8D\x8E\x92", KindString, "\x95\x96\x93\x94\x99"},   // bullet, en dash, quotes, trade mark
        {"\x96\x97\x9C\x83", KindString, "\x8C\x8A\x9C\x85"},   // OE, S caron, oe, ellipsis
        {"\x1A\x1F", KindString, "\x88\x98"},       // circumflex and tilde accents
        {"\x93\x18", KindString, "\xA1\xB0\xA1\xB0"},   // fi ligature and breve: not in the code page
        {"\xA1\xFF\xAD", KindString, "\xA1\xFF\xAD"},
        {"E9A02078", KindHexString, "\xE9\x80 x"},
        {"FEFF20AC", KindHexString, "\x80"},
        {"FE FF 20 AC", KindHexString, "\x80"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        PdfTextToLocal(text, c.kind);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

// Text written single-byte is PDFDocEncoding, which differs from the code
// page in 0x18 to 0x1F and 0x80 to 0xA0 (reading it: PdfTextToLocalForEachForm).
TEST(TextConvert, PdfDocEncodingByCharacter)
{
    const std::pair<std::string, std::string> written[] = {
        {"\x80", "\xA0"},
        {"\x95", "\x80"},
        {"\x88", "\x1A"},
        {"\xE9", "\xE9"},
        {"\xA0", std::string("\xFE\xFF\x00\xA0", 4)},   // no-break space: not in PDFDocEncoding
        {std::string("\x1A", 1), std::string("\xFE\xFF\x00\x1A", 4)},
        {"ab", "ab"},
    };
    for (const auto& [local, pdf] : written) {
        std::string text = local;
        LocalToPdfText(text);
        EXPECT_EQ(text, pdf) << local;
    }
    // Every byte of the code page, alone and beside another, reads back as
    // it was written (but for NUL in UTF-16 text, which ends it).
    for (int b = 0; b < 256; ++b)
        for (const std::string& local : {std::string(1, char(b)), std::string(1, char(b)) + "\xE9"}) {
            if (b == 0 && local.size() > 1)
                continue;
            std::string text = local;
            LocalToPdfText(text);
            PdfTextToLocal(text, KindString);
            EXPECT_EQ(text, local) << b;
        }
}

TEST(TextConvert, NamesPathsAndSearches)
{
    EXPECT_EQ(EscapeName("A B"), "A#20B");
    EXPECT_EQ(EscapeName("a/b#\xE9"), "a#2Fb#23#E9");
    EXPECT_EQ(DosPathToPdfPath("C:\\dir\\file.pdf"), "/C/dir/file.pdf");
    EXPECT_EQ(DosPathToPdfPath("\\\\server\\share"), "/server/share");
    EXPECT_EQ(DosPathToPdfPath("dir\\a/b"), "dir/a\\\\/b");
    EXPECT_EQ(PdfPathToDosPath("/C/dir/file.pdf"), "C:\\dir\\file.pdf");
    EXPECT_EQ(PdfPathToDosPath("/server/share"), "\\\\server\\share");
    std::string hay = "abcabc";
    EXPECT_EQ(FindBytes(hay.data(), hay.size(), "bc"), hay.data() + 1);
    EXPECT_EQ(FindBytesBackward(hay.data(), hay.size(), "bc"), hay.data() + 4);
    EXPECT_EQ(FindBytes(hay.data(), 2, "bc"), nullptr);
}

TEST(TextConvert, PageSelections)
{
    auto pages = [](std::string_view text, int n) {
        std::string s;
        for (int f : ParsePageSelection(text, n))
            s.push_back(f ? '1' : '0');
        return s;
    };
    EXPECT_EQ(pages("1,3-5", 10), "1011100000");
    EXPECT_EQ(pages("-3", 10), "1110000000");
    EXPECT_EQ(pages("8-", 10), "0000000111");
    EXPECT_EQ(pages("-", 10), "1111111111");
    EXPECT_EQ(pages("2_4", 5), "01110");
    EXPECT_EQ(pages("12", 10), "0100000000");
    EXPECT_EQ(pages("-20", 3), "111");
    EXPECT_EQ(pages("", 0), "");
}

TEST(TextConvert, LogLineCarriesTheTime)
{
    std::FILE* file = std::tmpfile();
    SetMessageOutput(file);
    WriteLogLine("begin process file a.pdf");
    SetMessageOutput(nullptr);
    std::rewind(file);
    char buf[256] = {};
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, file);
    std::fclose(file);
    std::string line(buf, n);
    // "text:Www Mmm dd hh:mm:ss yyyy\n"
    ASSERT_EQ(line.size(), std::string("begin process file a.pdf:").size() + 25) << line;
    EXPECT_EQ(line.rfind("begin process file a.pdf:", 0), 0u);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line[line.size() - 18], ' ');
    EXPECT_EQ(line[line.size() - 12], ':');
}

} // namespace
