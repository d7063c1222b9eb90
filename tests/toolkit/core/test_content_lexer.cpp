// The content lexer on texts of its own: every kind of token, inline image
// data that holds bytes which read as operators, and content cut short.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/core/content_lexer.h"

namespace {

std::string printable(std::string_view text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// The tokens as "kind(text)", a blank between them; "~" marks a token that
// the content cuts short, "^n" one inside n arrays or dictionaries.
std::string tokens(std::string_view content)
{
    static const char* const names[] = {"end", "num", "name", "str", "hex", "[", "]", "<<", ">>",
                                        "kw",  "data", "com", "stray"};
    ContentLexer lexer(content);
    std::string out;
    for (ContentToken t = lexer.Next(); t.kind != ContentToken::End; t = lexer.Next()) {
        if (!out.empty())
            out += ' ';
        out += std::string(names[t.kind]) + "(" + printable(t.text) + ")";
        if (!t.closed)
            out += "~";
        if (t.depth)
            out += "^" + std::to_string(t.depth);
    }
    return out;
}

} // namespace

TEST(ContentLexer, ReadsEveryKindOfToken)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        // White space of every kind, comments wherever they stand, their
        // line break not part of them.
        {std::string("\0q\tQ\fq\r\nQ ", 10), "kw(q) kw(Q) kw(q) kw(Q)"},
        {"q% one (\n1 0 0 rg%two\r\nf %", "kw(q) com(% one () num(1) num(0) num(0) kw(rg) com(%two) kw(f) com(%)"},
        {"/F1%x\n12 Tf", "name(/F1) com(%x) num(12) kw(Tf)"},
        // Literal strings: nesting, escaped delimiters, comment and
        // operator text inside.
        {"(a(b)c) (x\\)y) (\\\\) (%no) (1 0 0 rg)Tj", "str((a(b)c)) str((x\\x5c)y)) str((\\x5c\\x5c)) str((%no)) str((1 0 0 rg)) kw(Tj)"},
        {"(line\\\nbreak(\\(\\))) '", "str((line\\x5c\\x0abreak(\\x5c(\\x5c)))) kw(')"},
        // Hexadecimal strings, empty ones and ones with white space.
        {"<48 65><><4142>Tj", "hex(<48 65>) hex(<>) hex(<4142>) kw(Tj)"},
        // Names end at any delimiter; # escapes stay as written.
        {"/A#20B/#2F /F#31 12 Tf / /a(b)", "name(/A#20B) name(/#2F) name(/F#31) num(12) kw(Tf) name(/) name(/a) str((b))"},
        // Numbers by the syntax; anything else of regular bytes is a keyword.
        {"1 -2 +3 .5 -.5 5. 1e3 1.2.3 - +-5 . true null \" T*", "num(1) num(-2) num(+3) num(.5) num(-.5) num(5.) kw(1e3) kw(1.2.3) kw(-) kw(+-5) kw(.) kw(true) kw(null) kw(\") kw(T*)"},
        // Arrays and dictionaries as operands, with the depth inside them;
        // a "]" or ">" in a string closes nothing.
        {"/P <</MCID 0 /A [1 (x]>) <41>]>> BDC [(a) -5 (b)] TJ",
         "name(/P) <<(<<) name(/MCID)^1 num(0)^1 name(/A)^1 [([)^1 num(1)^2 str((x]>))^2 hex(<41>)^2 ](])^1 >>(>>) kw(BDC) "
         "[([) str((a))^1 num(-5)^1 str((b))^1 ](]) kw(TJ)"},
        {"[1 m] q", "[([) num(1)^1 kw(m)^1 ](]) kw(q)"},
        // Delimiters that stand alone.
        {") > { } ] >> q", "stray()) stray(>) stray({) stray(}) ](]) >>(>>) kw(q)"},
        // Content cut short inside a string, a hex string, an array.
        {"(abc\\", "str((abc\\x5c)~"},
        {"(a(b)", "str((a(b))~"},
        {"<41", "hex(<41)~"},
        {"[1 (2", "[([) num(1)^1 str((2)~^1"},
        {"/", "name(/)"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokens(c.in), c.out) << printable(c.in);
}

TEST(ContentLexer, InlineImageDataIsNeverReadAsTokens)
{
    struct Case {
        const char* what;
        std::string in, out;
    };
    const Case cases[] = {
        {"unfiltered samples: their size from W, H, BPC and CS",
         "BI /W 4 /H 1 /BPC 8 /CS /G ID EI)  EI Q",
         "kw(BI) name(/W) num(4) name(/H) num(1) name(/BPC) num(8) name(/CS) name(/G) kw(ID) data(EI) ) kw(EI) kw(Q)"},
        {"the long names, three colours",
         "BI /Width 1 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB ID (Tj\nEI EI",
         "kw(BI) name(/Width) num(1) name(/Height) num(2) name(/BitsPerComponent) num(8) name(/ColorSpace) "
         "name(/DeviceRGB) kw(ID) data((Tj\\x0aEI) kw(EI)"},
        {"an indexed space given as an array",
         "BI /W 2 /H 1 /BPC 8 /CS [/I /RGB 1 <000000FFFFFF>] ID )( EI",
         "kw(BI) name(/W) num(2) name(/H) num(1) name(/BPC) num(8) name(/CS) [([) name(/I)^1 name(/RGB)^1 num(1)^1 "
         "hex(<000000FFFFFF>)^1 ](]) kw(ID) data()() kw(EI)"},
        {"a mask: one bit a sample",
         "BI /IM true /W 9 /H 2 ID EI Q EI\nQ",
         "kw(BI) name(/IM) kw(true) name(/W) num(9) name(/H) num(2) kw(ID) data(EI Q) kw(EI) kw(Q)"},
        {"the length given", "BI /W 2 /H 2 /F /Fl /L 6 ID (Tj EI EI",
         "kw(BI) name(/W) num(2) name(/H) num(2) name(/F) name(/Fl) name(/L) num(6) kw(ID) data((Tj EI) kw(EI)"},
        {"ASCII85 data to its end marker", "BI /W 1 /H 1 /F [/A85 /Fl] ID 9jqo EI ^~> EI",
         "kw(BI) name(/W) num(1) name(/H) num(1) name(/F) [([) name(/A85)^1 name(/Fl)^1 ](]) kw(ID) data(9jqo EI ^~>) "
         "kw(EI)"},
        {"ASCIIHex data to its end marker", "BI /F /AHx ID 41 42> EI",
         "kw(BI) name(/F) name(/AHx) kw(ID) data(41 42>) kw(EI)"},
        {"filtered data: EI only between white space",
         "BI /W 8 /H 8 /F /DCT ID \xff\xd8xEIy)Tj%\xff\xd9 EI Q",
         "kw(BI) name(/W) num(8) name(/H) num(8) name(/F) name(/DCT) kw(ID) data(\\xff\\xd8xEIy)Tj%\\xff\\xd9) kw(EI) "
         "kw(Q)"},
        {"a size the data does not have: EI between white space",
         "BI /W 99 /H 1 /BPC 8 /CS /G ID ab EI Q", "kw(BI) name(/W) num(99) name(/H) num(1) name(/BPC) num(8) "
                                                   "name(/CS) name(/G) kw(ID) data(ab) kw(EI) kw(Q)"},
        {"a dictionary value is passed over",
         "BI /W 2 /DP << /K -1 >> /H 1 /BPC 8 /CS /G ID EIEI EI",
         "kw(BI) name(/W) num(2) name(/DP) <<(<<) name(/K)^1 num(-1)^1 >>(>>) name(/H) num(1) name(/BPC) num(8) "
         "name(/CS) name(/G) kw(ID) data(EI) kw(EI) kw(EI)"},
        {"cut short", "BI /W 9 /H 9 /BPC 8 /CS /G ID ab(",
         "kw(BI) name(/W) num(9) name(/H) num(9) name(/BPC) num(8) name(/CS) name(/G) kw(ID) data(ab()~"},
        {"ID at the end", "BI ID", "kw(BI) kw(ID) data()~"},
        {"ID inside an array is no image", "[ID (x)] ID x", "[([) kw(ID)^1 str((x))^1 ](]) kw(ID) data(x)~"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokens(c.in), c.out) << c.what;
}

TEST(ContentLexer, OperationsGroupTheirOperands)
{
    // Keywords inside arrays and dictionaries, true, false and null are
    // operands; comments and image data are left out.
    const std::string content = "/Span <</A [x true]>> BDC % 1 g\n false [1 m] 0 d BI /W 1 /H 1 /CS /G /BPC 8 ID"
                                " g EI 1e3 Tf";
    std::string seen;
    ForEachContentOperation(
        content, [](const ContentToken& t) { return t.text == "1e3"; },
        [&](const ContentToken& op, const std::vector<ContentToken>& operands) {
            seen += std::string(op.text) + ":";
            for (const ContentToken& t : operands)
                seen += " " + std::string(t.text);
            seen += "\n";
        });
    EXPECT_EQ(seen, "BDC: /Span << /A [ x true ] >>\nd: false [ 1 m ] 0\nBI:\nID: /W 1 /H 1 /CS /G /BPC 8\nEI:\n"
                    "Tf: 1e3\n");
}

TEST(ContentLexer, EveryCutOfTheContentStaysInsideIt)
{
    // Each prefix is copied to a block of exactly its size, so that a read
    // past its end shows under the address sanitizer; the tokens come in
    // order, inside the block, with only white space between them.
    const std::string content = "q %c\n(a\\)(b)\\\\) Tj <41 42> [/N#20 (x) 3] TJ <</A 1>> BDC 1.5 -2 m BI /W 2 /H 1 "
                                "/BPC 8 /CS /G ID EI EI BI /F /AHx ID 4> EI BI /F /Fl ID x\ny EI Q";
    for (std::size_t n = 0; n <= content.size(); ++n) {
        std::unique_ptr<char[]> block(new char[n ? n : 1]);
        std::memcpy(block.get(), content.data(), n);
        ContentLexer lexer(std::string_view(block.get(), n));
        const char* at = block.get();
        int count = 0;
        for (ContentToken t = lexer.Next(); t.kind != ContentToken::End; t = lexer.Next()) {
            ASSERT_LT(++count, 200);
            ASSERT_GE(t.text.data(), at) << n;
            ASSERT_LE(t.text.data() + t.text.size(), block.get() + n) << n;
            for (; at < t.text.data(); ++at)
                EXPECT_TRUE(IsContentWhite(static_cast<unsigned char>(*at))) << n;
            at = t.text.data() + t.text.size();
            if (t.kind != ContentToken::ImageData) {
                EXPECT_FALSE(t.text.empty()) << n;
            }
        }
        EXPECT_TRUE(count > 0 || n == 0);
    }
}
