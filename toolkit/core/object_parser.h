#pragma once
// Lexical helpers of the object parser, shared with the readers of raw
// object text.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// NUL, TAB, LF, FF, CR and space: the white space of PDF syntax, between
// any two tokens.
inline bool IsPdfWhite(unsigned char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
// White space and ( ) / < > [ ], looked up in a table: the parser asks
// this of nearly every byte it reads.
inline constexpr auto kPdfDelimiters = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {' ', '\n', '\r', '\t', '\f', '\0', '(', ')', '/', '<', '>', '[', ']'})
        table[c] = true;
    return table;
}();
inline bool IsPdfDelimiter(unsigned char c)
{
    return kPdfDelimiters[c];
}
inline const char* SkipWhite(const char* position, const char* end)
{
    while (position < end && IsPdfWhite(static_cast<unsigned char>(*position)))
        ++position;
    return position;
}
const char* TokenEnd(const char* position, const char* end);
// The name token at position as CanonicalName keeps it, and where it ends
// (as TokenEnd): its bytes are looked at once.
std::string_view NameToken(const char* position, const char* end, std::string& holder, const char*& tokenEnd);
int IsDelimiter(const char* position);
// Deepest nesting of arrays and dictionaries that the parser reads.
constexpr int kMaxNesting = 256;
// Readings of the number at the position: magnitude of the run of digits and
// points after an optional sign (at most 63 bytes); 0 when no number starts.
double RealReading(const char* position, const char* end);
long long IntegerReading(const char* position, const char* end);
// True when a number token starts at the position.
bool StartsNumber(const char* position, const char* end);
// True when "n g R" starts at the position (start: the first byte of the text).
bool LooksLikeReference(const char* start, const char* position, const char* end);
// The first occurrence of the bytes in [from, end), or null.
const char* FindSequence(const char* from, const char* end, const char* bytes, std::size_t n);
// The name decoded into holder from its first "#" on (the bytes before it
// are kept as they are).
std::string_view DecodedName(std::string_view raw, std::size_t firstHash, std::string& holder);
// A name as the toolkit keeps it: each "#xx" that stands for a character
// a name needs no escape for is that character (so "K#69ds" is "Kids"),
// and every other byte stays as written.  Names are so compared as they
// are meant, however a writer spelt them.  The result is `raw` itself when
// nothing is to be decoded, else the bytes put in `holder`.
inline std::string_view CanonicalName(std::string_view raw, std::string& holder)
{
    // Nearly every name holds no "#": it is looked at here, without a call.
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (raw[i] == '#')
            return DecodedName(raw, i, holder);
    return raw;
}
// Whether an object's text may hold the name: it holds its bytes, or a
// name spelt with escapes, which may stand for it.
bool MayHoldName(std::string_view text, std::string_view name);
