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
    EXPECT_EQ(TextStringToLocal(std::string("\xFE\xFF\x20\xAC\x00\xE9\x4E\x2D", 8)), "\x80\xE9&#x4E2D;");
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
        {"\x93\x18", KindString, "&#xFB01;&#x2D8;"},   // fi ligature and breve: not in the code page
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

// A character the code page lacks is held as a character reference, and an
// "&" before a "#" as a reference too, so that local text carries every
// character of a PDF text string there and back.
TEST(TextConvert, LocalTextHoldsEveryCharacter)
{
    auto utf16 = [](std::u16string_view units) {
        std::string bytes("\xFE\xFF", 2);
        for (char16_t u : units) {
            bytes.push_back(char(u >> 8));
            bytes.push_back(char(u & 0xFF));
        }
        return bytes;
    };
    const struct {
        std::u16string units;
        std::string local;
    } cases[] = {
        {u"\u4E2D\u6587 \u03A9\u03BC\u03AD\u03B3\u03B1", "&#x4E2D;&#x6587; &#x3A9;&#x3BC;&#x3AD;&#x3B3;&#x3B1;"},
        {u"\u041F\u0440\u0438\u0432\u0435\u0442", "&#x41F;&#x440;&#x438;&#x432;&#x435;&#x442;"},
        {u"Jos\u00E9 \u20AC\u2122", "Jos\xE9 \x80\x99"},
        {u"\U0001F600!", "&#x1F600;!"},           // a surrogate pair is one character
        {u"&#x41; && &#", "&#x26;#x41; && &#x26;#"},
        {u"&\u4E2D&", "&&#x4E2D;&"},
    };
    for (const auto& c : cases) {
        const std::string pdf = utf16(c.units);
        EXPECT_EQ(TextStringToLocal(pdf), c.local) << c.local;
        EXPECT_EQ(LocalToUtf16Be(c.local), pdf) << c.local;
        std::string text = c.local;
        LocalToPdfText(text);
        PdfTextToLocal(text, KindString);
        EXPECT_EQ(text, c.local);
    }
    // Half a pair alone, or the halves reversed, is no character: it reads
    // as the replacement character, so no lone half is ever written back.
    for (const std::u16string& units : {std::u16string(u"a\xD800" u"b"), std::u16string(u"a\xDC00\xD800" u"b"),
                                        std::u16string(u"a\xDFFF" u"b")}) {
        const std::string local = TextStringToLocal(utf16(units));
        EXPECT_EQ(local.substr(0, 9), "a&#xFFFD;") << local;
        EXPECT_EQ(local.back(), 'b');
        EXPECT_EQ(LocalToUtf16Be(local).find('\xD8'), std::string::npos);
        EXPECT_EQ(LocalToUtf16Be(local).find('\xDC'), std::string::npos);
    }
    // Single-byte text where the characters allow it: the fi ligature and
    // the euro sign are PDFDocEncoding bytes; CJK takes UTF-16.
    const std::pair<std::string, std::string> written[] = {
        {"&#xFB01;", "\x93"},
        {"&#x26;#x41;", "&\\#x41;"},
        {"&#x4E2D;", std::string("\xFE\xFF\x4E\x2D", 4)},
    };
    for (const auto& [local, pdf] : written) {
        std::string text = local;
        LocalToPdfText(text);
        EXPECT_EQ(text, pdf) << local;
    }
    // Hexadecimal strings and PDFDocEncoding bytes read the same way.
    std::string hex = "FEFF4E2D0026002300410042";
    PdfTextToLocal(hex, KindHexString);
    EXPECT_EQ(hex, "&#x4E2D;&#x26;#AB");
}

TEST(TextConvert, CharacterReferences)
{
    const struct {
        std::string text;
        std::size_t length;
        char32_t value;
    } cases[] = {
        {"&#x4E2D;", 8, 0x4E2D}, {"&#X4e2d;rest", 8, 0x4E2D}, {"&#20013;", 8, 0x4E2D}, {"&#233;", 6, 0xE9},
        {"&#x10FFFF;", 10, 0x10FFFF}, {"&#x110000;", 0, 0}, {"&#0;", 0, 0}, {"&#x;", 0, 0}, {"&#;", 0, 0},
        {"&#12", 0, 0}, {"&#1a;", 0, 0}, {"&#x99999999999;", 0, 0}, {"&x41;", 0, 0},
        // Surrogates are no characters; a high one and a low one in this
        // order are the pair's.
        {"&#xD800;", 0, 0}, {"&#55296;b", 0, 0}, {"&#xDFFF;", 0, 0}, {"&#xDC00;&#xD800;", 0, 0},
        {"&#xD800;b&#xDC00;", 0, 0}, {"&#xD800;&#x41;", 0, 0}, {"&#xD800;&#xD800;", 0, 0},
        {"&#xD83D;&#xDE00;", 16, 0x1F600}, {"&#55357;&#xde00;!", 16, 0x1F600},
    };
    for (const auto& c : cases) {
        char32_t value = 0;
        EXPECT_EQ(CharacterReferenceAt(c.text, value), c.length) << c.text;
        if (c.length) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // What the code page cannot show becomes its default character, and is named.
    std::u32string lacking;
    EXPECT_EQ(LocalToCodePage("&#x4E2D;\xE9&#x26;#&#x4E2D;&#233;", &lacking), "\xA1\xB0\xE9&#\xA1\xB0\xE9");
    EXPECT_EQ(CharacterNames(lacking), "U+4E2D");
    EXPECT_EQ(LocalToCodePage("plain \xE9"), "plain \xE9");
    EXPECT_EQ(LocalToUtf8("\xE9&#x4E2D;&#x1F600;"), "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(CharacterNames(U"\u00E9\U0001F600"), "U+00E9, U+1F600");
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
    // A path already in DOS form is kept.
    for (const char* dos : {"C:\\dos\\f.pdf", "..\\dos\\f.pdf", "\\\\server\\share\\f.pdf", "C:\\a/b.pdf"})
        EXPECT_EQ(PdfPathToDosPath(dos), dos);
    // A character the code page lacks takes the UTF-16 form; PDFDocEncoding
    // bytes stand for the characters of the code page.
    EXPECT_EQ(DosPathToPdfPath("C:\\&#x4E2D;.pdf"), std::string("\xFE\xFF\0/\0C\0/N-\0.\0p\0d\0f", 18));
    EXPECT_EQ(DosPathToPdfPath("C:\\\x95.pdf"), "/C/\x80.pdf");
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
