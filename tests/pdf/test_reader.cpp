// The source reader's scans, token search, value extraction and string
// decoders, on small texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "pdf/zent_reader.h"
#include "pdf/zent_syntax.h"

namespace {

ZentSourceWindow textWindow(std::string_view t) {
    ZentSourceWindow w;
    w.data.assign(t);   // NUL bytes kept, as in a window read from a file
    return w;
}

} // namespace

TEST(SourceReader, TokenSearchStaysInsideTheObject) {
    struct Case {
        std::string text, token;
        int found;
        std::string at;   // text at the cursor afterwards
    };
    const std::string two = "1 0 obj << /Type /Page >> endobj 2 0 obj << /Contents 3 0 R >> endobj";
    const Case cases[] = {
        {two, "/Contents", 0, "endobj 2 0 obj"},
        {"<< /kids [1 0 R] >>", "/Kids", 1, "/kids"},
        {"<< /Font << >> >>", "/F", 1, "/Font"},
        {"<< /A 1 >> %EOF /B", "/B", 0, "%EOF"},
        // Stream data with NUL bytes before "endobj": found in its exact case only.
        {std::string("5 0 obj stream\0\0 /Key endobj", 29), "/Key", 1, "/Key"},
        {std::string("5 0 obj stream\0\0 /Key endobj", 29), "/KEY", 0, std::string("\0", 1)},
    };
    for (const Case& c : cases) {
        ZentSourceWindow w = textWindow(c.text);
        EXPECT_EQ(c.found, zentFindToken(w, c.token, true)) << c.token;
        EXPECT_EQ(c.at, w.data.substr(w.cursor, c.at.size())) << c.token;
    }
}

// The search compares many bytes at a time: a token or a stop at every
// place in a long text, in both letter cases, after look-alike bytes, gives
// what a plain byte-by-byte search gives.
TEST(SourceReader, TokenSearchAtEveryPlace) {
    const auto plain = [](const std::string& text, const std::string& token, std::size_t pos) {
        const auto at = [&](std::size_t p, const std::string& t) {
            if (text.size() - p < t.size()) return false;
            for (std::size_t i = 0; i < t.size(); ++i)
                if (std::tolower(static_cast<unsigned char>(text[p + i])) != std::tolower(static_cast<unsigned char>(t[i])))
                    return false;
            return true;
        };
        for (std::size_t p = pos; p < text.size(); ++p) {
            if (text[p] == '\0' || at(p, "endobj") || at(p, "%EOF")) return kZentNoPos;
            if (at(p, token)) return p;
        }
        return kZentNoPos;
    };
    const std::string filler = "/Typ e /Kid % en endob /RESOURCE 12 0 R [/MediaBo 0 0 9] ";
    const std::string pieces[] = {"/Resources", "/resources", "/RESOURCES", "endobj", "ENDOBJ", "%EOF", "%eof",
                                  std::string(1, '\0'), "/Res"};
    for (const std::string& piece : pieces) {
        for (std::size_t at = 0; at < 40; ++at) {
            std::string text = filler.substr(0, at) + piece + filler;
            for (const char* token : {"/Resources", "/MediaBox", "e", "%"}) {
                for (std::size_t pos : {std::size_t{0}, std::size_t{1}, at, at + 1}) {
                    EXPECT_EQ(plain(text, token, pos), zentFindTokenIn(text, token, pos))
                        << token << " in piece " << piece << " at " << at << " from " << pos;
                }
            }
        }
    }
}

TEST(SourceReader, NumbersAndSubsectionCounts) {
    ZentSourceWindow w = textWindow("-12.75 0 R");
    EXPECT_EQ(12, zentReadNumber(nullptr, w));
    EXPECT_EQ(' ', w.cur());
    EXPECT_EQ(0, zentReadNumber(nullptr, w = textWindow("  R")));
    // A header that runs into its first row: the last ten digits are the
    // first row's offset.
    w = textWindow("0 60000000000 65535 f");
    EXPECT_EQ(0, zentReadNumber(nullptr, w));
    EXPECT_EQ(6, zentReadSubsectionCount(nullptr, w));
    EXPECT_EQ(0, zentReadNumber(nullptr, w));
    EXPECT_EQ(65535, zentReadNumber(nullptr, w));
    w = textWindow("0 6\n0000000000 65535 f");
    zentReadNumber(nullptr, w);
    EXPECT_EQ(6, zentReadSubsectionCount(nullptr, w));
    // Far too many digits saturate instead of overflowing.
    EXPECT_GT(zentReadNumber(nullptr, w = textWindow("999999999999999999999999999")), 1000000000000LL);
}

TEST(SourceReader, ReferencesAndBalancedValues) {
    const std::pair<const char*, int> refs[] = {{"12 0 R", 1},   {"5 1 R", 1},    {"12  0 R", 1}, {"12 2 R", 0},
                                                {"12 0  R", 0},  {"12 0 obj", 0}, {"12\n0 R", 0}};
    for (const auto& [text, want] : refs) EXPECT_EQ(want, zentIsReference(text)) << text;

    struct Case {
        const char *text, *open, *close;
        int closes;
        std::string value;
    };
    const Case cases[] = {{"<< /A << /B 1 >> >> /C 2", "<<", ">>", 1, "<< /A << /B 1 >> >>"},
                          {"[1 [2 3] 4] x", "[", "]", 1, "[1 [2 3] 4]"},
                          {"<< /A (a>>b) >>", "<<", ">>", 1, "<< /A (a>>"},
                          {"<< /A << /B 1 >>", "<<", ">>", 0, ""}};
    for (const Case& c : cases) {
        std::size_t end = 0;
        EXPECT_EQ(c.closes, zentFindKeyValue(c.text, c.open, c.close, end)) << c.text;
        if (c.closes) {
            EXPECT_EQ(c.value, std::string(c.text).substr(0, end));
        }
    }
}

// The copy of an object runs through "endobj" and a line feed, so that the
// next object written after it starts on a line of its own.
TEST(SourceReader, ObjectCopyEndsWithLineBreak) {
    ZentSourceWindow w = textWindow("12 0 obj << /Type /Page >> endobj13 0 obj << >> endobj");
    std::string copy;
    zentCopyObjectText(w, copy);
    EXPECT_EQ("12 0 obj << /Type /Page >> endobj\n", copy);
    EXPECT_EQ(0u, w.cursor);
    // No "endobj" within the window: the copy holds the window's bytes.
    w = textWindow("7 0 obj << /A 1");
    zentCopyObjectText(w, copy);
    EXPECT_EQ("7 0 obj << /A 1\n", copy);
}

TEST(SourceReader, StringDecoders) {
    struct Case {
        std::string text;
        std::string decoded;
        std::size_t next;   // position returned
    };
    const Case cases[] = {
        {"(a\\)b)", "a)b", 6},
        {"(a(b)c) x", "a(b)c", 7},
        {"(\\101\\102)", "AB", 10},
        {"(x\\0y)", "xy", 6},
        {"(one\\\r\ntwo)", "onetwo", 11},
        {"(\\n\\t\\q)", "\n\tq", 8},
        {"<48656C6C6F>", "Hello", 12},
        {"<48656C6C6F3>", "Hello", 13},
        {"<4865 6C>", std::string("He\x06", 3), 9},
        {"<00>", "", 4},
        {"<zz>", "", 1},
        {"(unclosed", "unclosed", 9},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(c.next, zentDecodeString(out, c.text, 0, c.text.size())) << c.text;
        EXPECT_EQ(c.decoded, out) << c.text;
    }
    // The cursor on the blank after "(" decodes the string; on blanks after
    // a closing ")" it comes back to that ")".
    std::string out;
    EXPECT_EQ(5u, zentDecodeString(out, "( ab) x", 1, 7));
    EXPECT_EQ(" ab", out);
    out.clear();
    EXPECT_EQ(2u, zentDecodeString(out, "(a)  x", 4, 6));
    EXPECT_EQ(kZentNoPos, zentDecodeString(out, "(a)", kZentNoPos, 3));
    // Never more than the caller's room.
    out.clear();
    zentDecodeString(out, "(abcdefgh)", 0, 10, 4);
    EXPECT_EQ("abcd", out);
}

// Where an object ends, read as PDF syntax: strings, comments and stream
// data hold no end; an object without "endobj" stops at what certainly
// follows it.
TEST(SourceReader, ObjectEndPassesOverStringsAndStreams) {
    struct Case {
        std::string text;
        std::string before;   // the text up to the end found; "" for npos
        bool closed;
    };
    const std::string nul("(a\0b)", 5);
    const Case cases[] = {
        {"1 0 obj << /A (x endobj \\) y) >> endobj 2 0 obj", "1 0 obj << /A (x endobj \\) y) >> ", true},
        {"1 0 obj << /A " + nul + " >>endobj", "1 0 obj << /A " + nul + " >>", true},
        {"1 0 obj << /A <656e646f626a> >> % endobj\nendobj", "1 0 obj << /A <656e646f626a> >> % endobj\n", true},
        {"1 0 obj << /Length 6 >>\nstream\nendobj\nendstream\nendobj", "1 0 obj << /Length 6 >>\nstream\nendobj\nendstream\n", true},
        {"1 0 obj << /A 1 >>\n2 0 obj << >> endobj", "1 0 obj << /A 1 >>\n", false},
        {"1 0 obj << /A 1 >>\nxref\n0 1", "1 0 obj << /A 1 >>\n", false},
        {"1 0 obj << /A 1 >>\n%%EOF", "1 0 obj << /A 1 >>\n", false},
        {"1 0 obj << /A (open", "", false},
        {"1 0 obj << /A 1 >> endo", "", false},
    };
    for (const Case& c : cases) {
        bool closed = !c.closed;
        const std::size_t end = zentScanObjectEnd(c.text, 0, closed);
        if (c.before.empty()) {
            EXPECT_EQ(kZentNoPos, end) << c.text;
            continue;
        }
        ASSERT_NE(kZentNoPos, end) << c.text;
        EXPECT_EQ(c.before, c.text.substr(0, end)) << c.text;
        EXPECT_EQ(c.closed, closed) << c.text;
    }
}

// A dictionary's own keys, read once at its top level.
TEST(SourceReader, DictionaryTopLevelKeys) {
    const std::string text = "12 0 obj\n<< /Annots [<< /Contents (x) >>] /Kids 4 0 R /T (a>>b\\)) /N /Name "
                             "/Res << /Font << /F1 2 0 R >> >> /Empty >>\nendobj";
    ZentDict dict;
    ASSERT_TRUE(zentScanDict(text, 0, dict));
    EXPECT_EQ(text.rfind(">>"), dict.close);
    std::vector<std::pair<std::string, std::string>> got;
    for (const ZentDictEntry& e : dict.entries)
        got.emplace_back(text.substr(e.key, e.keyEnd - e.key), std::string(zentEntryValue(text, e)));
    const std::vector<std::pair<std::string, std::string>> want = {
        {"/Annots", "[<< /Contents (x) >>]"}, {"/Kids", "4 0 R"}, {"/T", "(a>>b\\))"},
        {"/N", "/Name"}, {"/Res", "<< /Font << /F1 2 0 R >> >>"}, {"/Empty", ""}};
    EXPECT_EQ(want, got);
    EXPECT_EQ(nullptr, dict.find(text, "/Contents"));
    ASSERT_NE(nullptr, dict.find(text, "/kids"));
    std::int64_t n = 0;
    EXPECT_TRUE(zentValueIsReference(zentEntryValue(text, *dict.find(text, "/Kids")), &n));
    EXPECT_EQ(4, n);
    for (const char* bad : {"12 0 obj [1 2]", "<< /A << /B 1 >>", "<< /A 1 endobj >>", "42"})
        EXPECT_FALSE(zentScanDict(bad, 0, dict)) << bad;
}

// A key's place and a dictionary's close are told from the bytes that are
// scanned wherever they stand: the same dictionary after other bytes, asked
// for other keys, one byte changed, many texts in turn and again, each as a
// scan of its own gives it.
TEST(SourceReader, KeyAndCloseFollowTheBytesScanned) {
    const auto scannedKey = [](std::string_view t, std::size_t open, std::string_view key, std::size_t& keyEnd) {
        ZentDict d;
        keyEnd = 0;
        if (t.substr(open, 2) != "<<" || !zentScanDict(t, open, d)) return kZentSyntaxEnd;
        const ZentDictEntry* e = d.find(t, key);
        if (e != nullptr) keyEnd = e->keyEnd;
        return e != nullptr ? e->key : kZentSyntaxEnd;
    };
    const auto scannedClose = [](std::string_view t, std::size_t open) {
        const std::size_t e = zentValueEnd(t, open);
        return e == kZentNoPos ? kZentSyntaxEnd : e - 2;
    };
    const std::string dictionaries[] = {
        "<< /Font << /F1 3 0 R >> >>",   "<< /Font << /F1 3 0 R >> /ProcSet [/PDF] >>",
        "<< /Fonu << /F1 3 0 R >> >>",   "<< /F#6fnt << /F0 3 0 R /F1 4 0 R >> >>",
        "<< /Font 7 0 R /XObject << >> >>", "<< /Font << /F1 3 0 R >>",
        "<< /A (>>) /Font << /F0 2 0 R >> >>", "<< >>"};
    const std::string before[] = {"", "x", "12 0 obj\n", "<< /Resources "};
    for (int round = 0; round < 2; ++round)
        for (const std::string& b : before)
            for (const std::string& dict : dictionaries) {
                const std::string text = b + dict + " >>";
                const std::size_t open = b.size();
                EXPECT_EQ(scannedClose(text, open), zentSyntaxClose(text, open)) << text;
                for (const char* key : {"/Font", "/F0", "/F1", "/XObject", "/ProcSet"}) {
                    std::size_t wantEnd = 0, gotEnd = 0;
                    const std::size_t want = scannedKey(text, open, key, wantEnd);
                    EXPECT_EQ(want, zentSyntaxFindKey(text, open, key, &gotEnd)) << key << " in " << text;
                    if (want != kZentSyntaxEnd) EXPECT_EQ(wantEnd, gotEnd) << key << " in " << text;
                    const std::size_t inner = zentSyntaxSkipSpace(text, gotEnd);
                    if (want != kZentSyntaxEnd && text.compare(inner, 2, "<<") == 0) {
                        EXPECT_EQ(scannedClose(text, inner), zentSyntaxClose(text, inner)) << text;
                        EXPECT_EQ(scannedKey(text, inner, "/F1", wantEnd), zentSyntaxFindKey(text, inner, "/F1"))
                            << text;
                    }
                }
                // The same bytes but one, just after: a key that is no longer there.
                std::string twin = text;
                const std::size_t font = twin.find("/Font");
                if (font == std::string::npos) continue;
                twin[font + 4] = 'u';
                std::size_t wantEnd = 0;
                EXPECT_NE(kZentSyntaxEnd, zentSyntaxFindKey(text, open, "/Font")) << text;
                EXPECT_EQ(scannedKey(twin, open, "/Font", wantEnd), zentSyntaxFindKey(twin, open, "/Font")) << twin;
            }
}

// The one-pass scan of a dictionary in plain syntax answers only where the
// two scans (its keys, then whether it reads whole) say it is whole, with the
// same keys and values; and it does answer for every such text of plain
// bytes.  Real page objects of two producers, then random texts of the
// pieces that either looks at.
TEST(SourceReader, PlainWholeDictionaryAgreesWithTheTwoScans) {
    const auto entries = [](std::string_view text, const ZentDict& d) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const ZentDictEntry& e : d.entries)
            out.emplace_back(text.substr(e.key, e.keyEnd - e.key), std::string(zentEntryValue(text, e)));
        return out;
    };
    // 1 plain and whole, 0 whole only by the two scans, -1 not whole.
    const auto check = [&](const std::string& text, bool plainBytes) -> int {
        ZentDict plain, dict;
        const bool fast = zentScanPlainWholeDict(text, plain);
        const bool whole = zentScanDict(text, 0, dict) && zentReadsWhole(text, dict.open);
        if (fast) {
            EXPECT_TRUE(whole) << "\"" << text << "\"";
            if (!whole) return -1;
            EXPECT_EQ(dict.open, plain.open) << "\"" << text << "\"";
            EXPECT_EQ(dict.close, plain.close) << "\"" << text << "\"";
            EXPECT_EQ(entries(text, dict), entries(text, plain)) << "\"" << text << "\"";
            return 1;
        }
        if (plainBytes) EXPECT_FALSE(whole) << "not taken in one pass: \"" << text << "\"";
        return whole ? 0 : -1;
    };
    for (const char* page : {
             "5 0 obj\n<<\n/Contents 10008 0 R /MediaBox [ 0 0 595.2756 841.8898 ] /Parent 10007 0 R /Resources "
             "<<\n/Font 1 0 R /ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ]\n>> /Rotate 0 /Trans <<\n\n>> \n  "
             "/Type /Page\n>>\nendobj\n",
             "4 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>\nendobj\n",
             "2 0 obj<</Type/Pages/Kids[4 0 R 6 0 R]/Count 2/MediaBox[0 0 612 792]/X true/Y null/Z -.5>>endobj",
             "<< /Type /Page /Annots [ << /A [ [ 1 2 R ] ] >> ] >>"})
        EXPECT_EQ(1, check(page, true)) << page;

    const std::vector<std::string> plainPieces = {"<<", ">>", "[", "]", " ", "\n", "\0", "/K", "/Type", "/",
                                                  "1", "0", "12", "R", "R ", "5 0 R", "-1.5", "+2", ".",
                                                  "true", "false", "null", "abc", "obj", "endobj", "9x"};
    const std::vector<std::string> otherPieces = {"%c\n", "(", ")", "(a\\)b)", "<", ">", "<0a>", "<zz>",
                                                  "{", "}", "endstream"};
    std::uint32_t seed = 4242;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int answered = 0;
    for (int i = 0; i < 150000; ++i) {
        const bool plainBytes = i % 3 != 0;
        std::string text = next() % 8 == 0 ? "" : "4 0 obj ";
        text += "<< ";
        const std::size_t count = next() % 12;
        for (std::size_t k = 0; k < count; ++k) {
            const auto& from = !plainBytes && next() % 3 == 0 ? otherPieces : plainPieces;
            const std::string& piece = from[next() % from.size()];
            text += piece.empty() ? std::string(1, '\0') : piece;
            if (next() % 2 == 0) text += ' ';
        }
        switch (next() % 4) {
        case 0: text += ">>\nendobj\n"; break;
        case 1: text += ">>"; break;
        case 2: text += " >> >>endobj"; break;
        default: text += "] >> endobj"; break;
        }
        if (check(text, plainBytes) == 1) ++answered;
    }
    EXPECT_GT(answered, 3000);
}

// Numbers and references are told apart in one pass where the bytes are
// plain; that pass must end every value where the token walk ends it:
// random texts of digits, white space, comments, delimiters and words.
TEST(SourceReader, NumberAndReferenceEndsAgreeWithTheTokenWalk) {
    const auto isInteger = [](std::string_view t) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // "n g R" as the token walk finds it.
    const auto walkEnd = [&](std::string_view text) {
        const std::size_t n = text.size();
        const std::size_t first = zentTokenEnd(text, 0);
        if (!isInteger(text.substr(0, first))) return first;
        const std::size_t g = zentSkipPdfSpace(text, first);
        const std::size_t gEnd = zentTokenEnd(text, g);
        if (g <= first || !isInteger(text.substr(g, gEnd - g))) return first;
        const std::size_t r = zentSkipPdfSpace(text, gEnd);
        if (r > gEnd && r < n && text[r] == 'R' && zentTokenEnd(text, r) == r + 1) return r + 1;
        return first;
    };
    const std::string alphabet = "0123456789  \n\r\tR%/[]<>()a.";
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int i = 0; i < 200000; ++i) {
        std::string text(1, static_cast<char>('0' + next() % 10));
        const std::size_t length = next() % 12;
        for (std::size_t k = 0; k < length; ++k) text.push_back(alphabet[next() % alphabet.size()]);
        const std::size_t want = walkEnd(text);
        ASSERT_EQ(want, zentValueEnd(text, 0)) << "\"" << text << "\"";
        const bool reference =
            isInteger(std::string_view(text).substr(0, zentTokenEnd(text, 0))) && want == text.size() && text.back() == 'R';
        std::int64_t number = -1;
        ASSERT_EQ(reference, zentValueIsReference(text, &number)) << "\"" << text << "\"";
        if (reference) EXPECT_EQ(zentTextNumber(text, 0), number) << "\"" << text << "\"";
    }
}

// The plain search for an object's "endobj" answers only where the token
// walk gives the same answer: random texts of the words and bytes that
// either looks at.
TEST(SourceReader, PlainObjectEndAgreesWithTheTokenWalk) {
    const std::vector<std::string> pieces = {"endobj", "ENDOBJ", "Endobj", "obj", "stream\n", "endstream", "xref",
                                             "trailer", "startxref", "%%EOF", "% c\n", "(", ")", "\\", "<<", ">>",
                                             "<", ">", "[", "]", " ", "\n", "\r", "1", "0", "12", "/Type", "/K",
                                             "e", "s", "t", "o", "x", "R", "abc"};
    std::uint32_t seed = 777;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int closedCases = 0;
    for (int i = 0; i < 100000; ++i) {
        std::string text = "4 0 obj ";
        const std::size_t count = next() % 14;
        for (std::size_t k = 0; k < count; ++k) text += pieces[next() % pieces.size()];
        bool closed = false, closedByTokens = false;
        const std::size_t end = zentScanObjectEnd(text, 0, closed);
        const std::size_t byTokens = zentScanObjectEndByTokens(text, 0, closedByTokens);
        ASSERT_EQ(byTokens, end) << "\"" << text << "\"";
        ASSERT_EQ(closedByTokens, closed) << "\"" << text << "\"";
        if (closed) ++closedCases;
    }
    EXPECT_GT(closedCases, 1000);
}
