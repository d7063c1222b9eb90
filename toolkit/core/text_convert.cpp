/*
 * Converts text between the bytes of PDF strings and a local form: Windows-1252, with characters
 * outside that code page written as references such as &#x4E2D;. The conversions meet in Unicode:
 * LocalToCharacters and AnsiToUtf16 read local text, and AppendLocalCharacter writes it.
 * LocalToPdfText encodes and then escapes, while PdfTextToLocal unescapes and then decodes; that
 * order matters, since encoded bytes can look like delimiters. The rest is byte searching, log
 * output, file path conversion and the parsing of page selections. No state is kept between calls,
 * except the flag that callers of AppendLocalCharacter carry along.
 */
#include "toolkit/core/text_convert.h"

#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/system.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_parser.h"

namespace {

// Unicode of the Windows-1252 bytes 0x80 to 0x9F; the five bytes the code
// page leaves undefined keep their own value, as the system's conversion does.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Unicode of the PDFDocEncoding bytes that differ from Latin-1: 0x18 to
// 0x1F (spacing accents) and 0x80 to 0xA0 (punctuation, ligatures, the
// euro).  0x9F is undefined and keeps its own value.
constexpr char16_t kPdfDocAccents[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
// The position is the byte minus 0x80, and both directions of the conversion rely on it, so
// entries must keep their order.
constexpr char16_t kPdfDocHigh[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x009F, 0x20AC,
};

// Byte 0xA0 gives index 32, the last entry, 0x20AC; a byte outside both ranges, such as 0x41, is
// its own Unicode value.
char16_t pdfDocToUnicode(unsigned char c)
{
    if (c >= 0x18 && c <= 0x1F)
        return kPdfDocAccents[c - 0x18];
    if (c >= 0x80 && c <= 0xA0)
        return kPdfDocHigh[c - 0x80];
    return c;
}

// The PDFDocEncoding byte of a character, or -1 when the encoding lacks it.
int unicodeToPdfDoc(char16_t u)
{
    // Values inside the two special ranges must go through the tables, because the bytes there
    // mean other characters. U+00A0 is in neither table and gives -1, while U+009F is found at
    // index 31 and gives 0x9F.
    if (u < 0x100 && !(u >= 0x18 && u <= 0x1F) && !(u >= 0x80 && u <= 0xA0))
        return u;
    for (int i = 0; i < 8; ++i)
        if (kPdfDocAccents[i] == u)
            return 0x18 + i;
    for (int i = 0; i < 33; ++i)
        if (kPdfDocHigh[i] == u)
            return 0x80 + i;
    return -1;
}

// Joins byte pairs into UTF-16 units: 20 AC is 0x20AC in big endian order and 0xAC20 in little
// endian order. An odd last byte is dropped.
std::u16string unitsFrom(std::string_view bytes, bool bigEndian)
{
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        unsigned char a = static_cast<unsigned char>(bytes[i]);
        unsigned char b = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    return units;
}

// Cuts the text at its first zero byte and leaves it whole if it has none.
std::string upToZero(std::string s)
{
    std::size_t zero = s.find('\0');
    if (zero != std::string::npos)
        s.resize(zero);
    return s;
}

} // namespace

// The Windows-1252 byte of a character, or -1 if the code page lacks it. U+20AC is the first table
// entry and gives 0x80, whereas U+0080 itself gives -1, as that byte is taken by the euro.
int CodePageByte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == c)
            return 0x80 + i;
    return -1;
}

namespace {

// The inverse of CodePageByte, defined for every byte: only 0x80 to 0x9F need the table.
char32_t codePageCharacter(unsigned char c)
{
    return c >= 0x80 && c < 0xA0 ? kHighControls[c - 0x80] : char32_t(c);
}

constexpr char32_t kLastCharacter = 0x10FFFF;

} // namespace

namespace {

// Covers high halves from 0xD800 and low halves from 0xDC00; the end 0xE000 is outside.
constexpr bool isSurrogate(std::uint32_t v)
{
    return v >= 0xD800 && v < 0xE000;
}

// The length of the reference text starts with and its value, whatever the
// value (a surrogate too); 0 when it starts with none.
std::size_t referenceAt(std::string_view text, std::uint32_t& value)
{
    // The shortest reference, such as "&#1;", has four characters.
    if (text.size() < 4 || text[0] != '&' || text[1] != '#')
        return 0;
    const bool hex = text[2] == 'x' || text[2] == 'X';
    std::size_t i = hex ? 3 : 2;
    const std::size_t digits = i;
    std::uint32_t v = 0;
    for (; i < text.size(); ++i) {
        const int d = hex ? HexDigitValue(static_cast<unsigned char>(text[i]))
                          : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (d < 0)
            break;
        v = v * (hex ? 16 : 10) + std::uint32_t(d);
        // Testing after each digit also prevents overflow: v is at most 0x10FFFF before the next
        // multiplication, so the result fits 32 bits however many digits follow.
        if (v > kLastCharacter)
            return 0;
    }
    // At least one digit, a closing semicolon and a value other than zero are required. "&#x41;"
    // passes and gives value 0x41 and length 6.
    if (i == digits || i >= text.size() || text[i] != ';' || v == 0)
        return 0;
    value = v;
    return i + 1;
}

} // namespace

// Returns the length of the reference, or 0 with value left unchanged. A surrogate pair written as
// two references counts as one: "&#xD83D;&#xDE00;" gives length 16 and U+1F600.
std::size_t CharacterReferenceAt(std::string_view text, char32_t& value)
{
    std::uint32_t v = 0;
    const std::size_t n = referenceAt(text, v);
    if (n == 0)
        return 0;
    if (!isSurrogate(v)) {
        value = char32_t(v);
        return n;
    }
    // A surrogate is half of a UTF-16 pair, no character: only a high one
    // that a reference to a low one follows stands for one (the pair's).
    std::uint32_t low = 0;
    // The second reference must start right where the first ends. A low half in front is refused
    // without looking further.
    const std::size_t m = v < 0xDC00 ? referenceAt(text.substr(n), low) : 0;
    if (m == 0 || low < 0xDC00 || low >= 0xE000)
        return 0;
    value = char32_t(0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00));
    return n + m;
}

// Writes one character so that LocalToCharacters can read it back. The caller starts bareAmpersand
// at false and passes the same flag and string for the whole text, because the flag says that out
// ends in an ampersand written as itself.
void AppendLocalCharacter(std::string& out, char32_t c, bool& bareAmpersand)
{
    // Half of a UTF-16 pair alone is no character: it shows as the
    // replacement character.
    if (isSurrogate(std::uint32_t(c)))
        c = 0xFFFD;
    // A plain "&" followed by "#" would later read as the start of a reference, so the ampersand
    // already written is replaced. The characters "&#65;" are thus stored as "&#x26;#65;" and do
    // not turn into "A".
    if (c == '#' && bareAmpersand) {
        out.pop_back();
        out += "&#x26;";
    }
    bareAmpersand = c == '&';
    const int b = CodePageByte(c);
    if (b >= 0) {
        out.push_back(static_cast<char>(b));
        return;
    }
    static const char* hex = "0123456789ABCDEF";
    char digits[8];
    int n = 0;
    // Digits come out lowest first and are written in reverse below. Zero never gets here, since
    // CodePageByte gives it a byte, and 8 digits are enough for 32 bits.
    for (std::uint32_t v = std::uint32_t(c); v; v >>= 4)
        digits[n++] = hex[v & 15];
    out += "&#x";
    while (n)
        out.push_back(digits[--n]);
    out.push_back(';');
}

// Reads local text into whole characters. An ampersand that starts no complete reference is kept
// as an ordinary character, and reading goes on right behind it.
std::u32string LocalToCharacters(std::string_view text)
{
    std::u32string characters;
    characters.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t n = text[i] == '&' ? CharacterReferenceAt(text.substr(i), c) : 0;
        if (n) {
            characters.push_back(c);
            i += n;
        } else {
            characters.push_back(codePageCharacter(static_cast<unsigned char>(text[i++])));
        }
    }
    return characters;
}

// The way back from LocalToCharacters; one flag spans the whole text, so an ampersand and a number
// sign are noticed though they arrive in separate steps.
std::string CharactersToLocal(std::u32string_view characters)
{
    std::string out;
    out.reserve(characters.size());
    bool bareAmpersand = false;
    for (char32_t c : characters)
        AppendLocalCharacter(out, c, bareAmpersand);
    return out;
}

// Turns references into code page bytes where there is one. Characters without a byte get a fixed
// two-byte substitute, so the result cannot be converted back.
std::string LocalToCodePage(std::string_view text, std::u32string* lacking)
{
    // Without "&#" the text holds no reference and already consists of code page bytes.
    if (text.find("&#") == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (char32_t c : LocalToCharacters(text)) {
        const int b = CodePageByte(c);
        if (b >= 0) {
            out.push_back(static_cast<char>(b));
            continue;
        }
        out += "\xA1\xB0";
        // Each lacking character is listed once, in order of first appearance. The string is not
        // cleared, so it can gather characters over several calls.
        if (lacking && lacking->find(c) == std::u32string::npos)
            lacking->push_back(c);
    }
    return out;
}

// Picks one to four bytes by the size of the value; U+20AC becomes E2 82 AC. Surrogates are not
// checked here, and LocalToCharacters yields none.
void AppendUtf8(std::string& out, char32_t c)
{
    const std::uint32_t v = std::uint32_t(c);
    if (v < 0x80) {
        out.push_back(static_cast<char>(v));
    } else if (v < 0x800) {
        out.push_back(static_cast<char>(0xC0 | v >> 6));
        out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else if (v < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | v >> 12));
        out.push_back(static_cast<char>(0x80 | (v >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | v >> 18));
        out.push_back(static_cast<char>(0x80 | (v >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (v >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    }
}

std::string LocalToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (char32_t c : LocalToCharacters(text))
        AppendUtf8(out, c);
    return out;
}

// Lists characters for a message, as in "U+0041, U+1F600".
std::string CharacterNames(std::u32string_view characters)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char32_t c : characters) {
        if (!out.empty())
            out += ", ";
        out += "U+";
        std::string digits;
        // Goes on until the value is used up and at least four digits stand, so zero gives 0000.
        for (std::uint32_t v = std::uint32_t(c); v || digits.size() < 4; v >>= 4)
            digits.insert(digits.begin(), hex[v & 15]);
        out += digits;
    }
    return out;
}

// Takes any sequence of units: a proper pair becomes one character, and a half without its partner
// reaches AppendLocalCharacter, which shows it as U+FFFD.
std::string Utf16ToAnsi(const std::u16string& units)
{
    std::string out;
    out.reserve(units.size());
    bool bareAmpersand = false;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // The increment inside the expression consumes the low half, so the loop does not visit it
        // again.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        AppendLocalCharacter(out, c, bareAmpersand);
    }
    return out;
}

std::u16string AnsiToUtf16(std::string_view text)
{
    std::u16string units;
    units.reserve(text.size());
    for (char32_t c : LocalToCharacters(text)) {
        // Characters from 0x10000 are split into ten high and ten low bits: U+1F600 leaves 0xF600
        // after the subtraction and gives 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    return units;
}

// Fewer than two bytes count as having no high byte, so LocalToPdfText sends a one-byte text
// through LocalToPdfString.
int HasHighBytes(const char* bytes, std::size_t n)
{
    if (!bytes || n < 2)
        return 0;
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return 1;
    return 0;
}

// Converts only text that starts with a byte order mark, and ends it at the first zero character.
// Other bytes come back unchanged, not decoded as PDFDocEncoding, which is why PdfTextToLocal
// tests for the mark first.
std::string TextStringToLocal(std::string_view text)
{
    // The mark alone is the empty text.
    if (text.size() >= 2) {
        unsigned char a = static_cast<unsigned char>(text[0]);
        unsigned char b = static_cast<unsigned char>(text[1]);
        if ((a == 0xFE && b == 0xFF) || (a == 0xFF && b == 0xFE))
            return upToZero(Utf16ToAnsi(unitsFrom(text.substr(2), a == 0xFE)));
    }
    return std::string(text);
}

// The mark is written even for empty text; TextStringToLocal reads it back as empty.
std::string LocalToUtf16Be(std::string_view text)
{
    std::string out("\xFE\xFF", 2);
    for (char16_t u : AnsiToUtf16(text)) {
        out.push_back(static_cast<char>(u >> 8));
        out.push_back(static_cast<char>(u & 0xFF));
    }
    return out;
}

// Goes through UTF-16 units so that characters missing from the code page, such as the fi
// ligature, become references.
std::string PdfDocToLocal(std::string_view bytes)
{
    std::u16string units;
    units.reserve(bytes.size());
    for (unsigned char c : bytes)
        units.push_back(pdfDocToUnicode(c));
    return Utf16ToAnsi(units);
}

// On false, out holds the part converted before the first character without a byte, so it may be
// used only after true. A character beyond 0xFFFF arrives as two surrogates and fails as well.
bool LocalToPdfDoc(std::string_view text, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    for (char16_t u : AnsiToUtf16(text)) {
        const int b = unicodeToPdfDoc(u);
        if (b < 0)
            return false;
        out.push_back(static_cast<char>(b));
    }
    return true;
}

// Prefers the single-byte form and uses UTF-16 when one character does not fit; empty text gives
// an empty string without a mark.
std::string LocalToPdfString(std::string_view text)
{
    std::string single;
    return LocalToPdfDoc(text, single) ? single : LocalToUtf16Be(text);
}

// Rewrites text in place as the content of a literal string, without the outer parentheses.
// Escaping comes last because UTF-16 bytes can be delimiters themselves: U+0128 is 01 28, and 0x28
// is "(".
int LocalToPdfText(std::string& text)
{
    // Text that stays single-byte is written in PDFDocEncoding, which
    // differs from the code page in 0x18 to 0x1F and 0x80 to 0xA0; a
    // character that encoding lacks takes the UTF-16 form.
    text = EscapeLiteralString(HasHighBytes(text) ? LocalToUtf16Be(text) : LocalToPdfString(text));
    return 1;
}

namespace {

bool hasByteOrderMark(std::string_view bytes)
{
    return bytes.size() >= 2 && ((bytes[0] == '\xFE' && bytes[1] == '\xFF') || (bytes[0] == '\xFF' && bytes[1] == '\xFE'));
}

} // namespace

// Rewrites the raw content of a PDF string, given without its delimiters, as local text. The kind
// decides between hex digits and literal escapes.
int PdfTextToLocal(std::string& text, PdfObjectKind kind)
{
    if (kind == KindHexString) {
        std::string wrapped = "<" + text + ">";
        std::string out;
        DecodeHexString(wrapped.data(), wrapped.data() + wrapped.size(), out);
        // DecodeHexString converts a UTF-16 string whose digits begin with
        // the mark; other bytes are converted like those of a literal.
        std::string mark = text.substr(0, 4);
        for (char& c : mark)
            if (c >= 'a' && c <= 'f')
                c = static_cast<char>(c - 'a' + 'A');
        // Here out is already local text, and a second conversion would spoil it. With white space
        // in the digits, as in "FE FF 00 41", neither this test nor DecodeHexString sees the mark;
        // out then holds the plain bytes, and the mark is found in those.
        if (mark == "FEFF" || mark == "FFFE")
            text = std::move(out);
        else
            text = hasByteOrderMark(out) ? TextStringToLocal(out) : PdfDocToLocal(out);
        return 1;
    }
    // A UTF-16 string is converted whether its bytes were written as they are
    // or as octal escapes; any other string is PDFDocEncoding.
    std::string bytes = UnescapeLiteralStringToString(text.data(), text.size());
    text = hasByteOrderMark(bytes) ? TextStringToLocal(bytes) : PdfDocToLocal(bytes);
    return 1;
}

// Makes bytes fit between parentheses in a form that UnescapeLiteralString reverses. Line ends
// must be escaped because a PDF reader takes a bare carriage return in a literal string for a line
// feed.
std::string EscapeLiteralString(const char* bytes, std::size_t n)
{
    std::string out;
    out.reserve(n + n / 8 + 4);
    for (std::size_t i = 0; i < n; ++i) {
        char c = bytes[i];
        if (c == '\n')
            out.append("\\n");
        else if (c == '\r')
            out.append("\\r");
        else {
            // Reading back drops the backslash before any of these characters, so each returns as
            // itself.
            if (c == '#' || c == '(' || c == ')' || c == '\\')
                out.push_back('\\');
            out.push_back(c);
        }
    }
    return out;
}

// Appends the decoded bytes to output and returns the position of the closing parenthesis, not the
// one behind it, or end if there is none. The opening parenthesis may be absent.
const char* UnescapeLiteralString(std::string& output, const char* start, const char* end)
{
    const char* p = start;
    if (p < end && *p == '(')
        ++p;
    // Starts at 1 whether or not an opening parenthesis was skipped. Balanced inner pairs are kept
    // as text, so "(a(b)c)" gives "a(b)c".
    int depth = 1;
    while (p < end) {
        char c = *p;
        if (c == '(') {
            ++depth;
            output.push_back(c);
            ++p;
        } else if (c == ')') {
            if (depth == 1)
                return p;
            --depth;
            output.push_back(c);
            ++p;
        } else if (c == '\\') {
            ++p;
            // A lone backslash at the very end adds nothing.
            if (p >= end)
                return p;
            char e = *p;
            // A backslash before a line end joins the lines: neither is output, and CR LF counts
            // as one line end.
            if (e == '\r') {
                ++p;
                if (p < end && *p == '\n')
                    ++p;
            } else if (e == '\n') {
                ++p;
            } else if (e >= '0' && e <= '7') {
                int v = 0;
                // Takes at most three octal digits, so "\0053" is byte 5 followed by the character
                // "3". A value above 255 keeps its low eight bits.
                for (int k = 0; k < 3 && p < end && *p >= '0' && *p <= '7'; ++k, ++p)
                    v = v * 8 + (*p - '0');
                output.push_back(static_cast<char>(v & 0xFF));
            } else {
                switch (e) {
                case 'b': output.push_back('\b'); break;
                case 'f': output.push_back('\f'); break;
                case 'n': output.push_back('\n'); break;
                case 'r': output.push_back('\r'); break;
                case 't': output.push_back('\t'); break;
                // An unknown escape loses its backslash and keeps the character; this also covers
                // parentheses and the backslash itself.
                default: output.push_back(e); break;
                }
                ++p;
            }
        } else {
            output.push_back(c);
            ++p;
        }
    }
    return p;
}

// A null start gives an empty string, and decoding ends early at an unmatched closing parenthesis.
std::string UnescapeLiteralStringToString(const char* start, std::size_t n)
{
    std::string out;
    if (start)
        UnescapeLiteralString(out, start, start + n);
    return out;
}

// Reads the digits up to ">" and returns the position of that sign, or end. Digits that begin with
// a byte order mark give local text, others the raw bytes.
const char* DecodeHexString(const char* position, const char* end, std::string& output)
{
    const char* p = position;
    if (p < end && *p == '<')
        ++p;
    // Output stays untouched when no digit comes first, as in the empty string "<>".
    if (p >= end || HexDigitValue(static_cast<unsigned char>(*p)) < 0)
        return p;
    int utf16 = 0;   // 1 big endian, 2 little endian
    if (end - p >= 4) {
        std::string four(p, 4);
        for (char& c : four)
            if (c >= 'a' && c <= 'f')
                c = static_cast<char>(c - 'a' + 'A');
        if (four == "FEFF")
            utf16 = 1;
        else if (four == "FFFE")
            utf16 = 2;
        if (utf16)
            p += 4;
    }
    std::string bytes;
    int pending = -1;
    for (; p < end && *p != '>'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (IsPdfWhite(c))
            continue;
        int v = HexDigitValue(c);
        // A character that is no hex digit counts as 0, so the pairing of the digits behind it is
        // kept.
        if (v < 0)
            v = 0;
        if (pending < 0)
            pending = v;
        else {
            bytes.push_back(static_cast<char>(pending << 4 | v));
            pending = -1;
        }
    }
    // An odd last digit is the high half of a byte whose low half is 0, as PDF requires: "<ABC>"
    // gives AB C0.
    if (pending >= 0)
        bytes.push_back(static_cast<char>(pending << 4));
    // UTF-16 text replaces output, while plain bytes are appended to it. Starting with an empty
    // string, as PdfTextToLocal does, makes both the same.
    if (utf16)
        output = Utf16ToAnsi(unitsFrom(bytes, utf16 == 1));
    else
        output.append(bytes);
    return p;
}

// Writes bytes outside the printable ASCII range, and delimiters, as a number sign and two hex
// digits: "A B" becomes "A#20B". The name must come without its leading slash, which would turn
// into "#2F".
std::string EscapeName(const char* bytes, std::size_t n)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The first test must stay in front: strchr also finds the terminating zero, though zero
        // is caught here before.
        if (c <= 32 || c >= 127 || std::strchr("()<>[]{}/%#", c)) {
            out.push_back('#');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// The result points into the caller's bytes and lasts as long as they do. An empty needle is not
// found, unlike with find itself.
const char* FindBytes(const char* bytes, std::size_t n, std::string_view needle)
{
    if (!bytes || needle.empty() || needle.size() > n)
        return nullptr;
    std::string_view hay(bytes, n);
    std::size_t at = hay.find(needle);
    return at == std::string_view::npos ? nullptr : bytes + at;
}

// Gives the last occurrence, under the same rules as FindBytes.
const char* FindBytesBackward(const char* bytes, std::size_t n, std::string_view needle)
{
    if (!bytes || needle.empty() || needle.size() > n)
        return nullptr;
    std::string_view hay(bytes, n);
    std::size_t at = hay.rfind(needle);
    return at == std::string_view::npos ? nullptr : bytes + at;
}

// A missing dictionary or Subtype entry counts as no image.
int IsImageXObject(PdfObject* dictionary)
{
    if (!dictionary)
        return 0;
    PdfObject* subtype = dictionary->Find("Subtype");
    return subtype && subtype->ValueEquals("Image") ? 1 : 0;
}

// Writes the text, a colon and the local time, in the style "Mon Jan  5 09:07:03 2015", as one
// line. The flush hands the line on at once, so it does not wait in the stream's buffer.
void WriteLogLine(std::string_view text)
{
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm t = platform::localTimeNow();
    char stamp[64];
    // The remainders keep both table indexes from running past the end, and tm_year counts from
    // 1900.
    std::snprintf(stamp, sizeof stamp, "%s %s %2d %02d:%02d:%02d %d", days[t.tm_wday % 7], months[t.tm_mon % 12],
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
    std::string line(text);
    line.push_back(':');
    line.append(stamp);
    line.push_back('\n');
    std::FILE* out = MessageOutput();
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

// Changes only a to z, whatever the locale, so accented letters of the code page stay as they are.
std::string AsciiUpper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Builds the content of a PDF file specification: "C:\docs\a.pdf" becomes "/C/docs/a.pdf". The
// path is converted first and then encoded and escaped, so the backslashes added here are doubled
// in the result.
std::string DosPathToPdfPath(std::string_view path)
{
    std::size_t i = 0;
    while (i < path.size() && path[i] == '2')
        ++i;
    path = path.substr(i);
    std::string out;
    std::string_view rest = path;
    if (path.size() >= 2 && path[1] == ':') {
        out.push_back('/');
        out.push_back(path[0]);
        rest = path.substr(2);
    } else if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        // Dropping one of the two backslashes leaves a single leading slash: "\\server\share"
        // becomes "/server/share".
        rest = path.substr(1);
    }
    for (char c : rest) {
        if (c == '\\')
            out.push_back('/');
        else if (c == '/')
            out.append("\\/");
        else
            out.push_back(c);
    }
    return EscapeLiteralString(LocalToPdfString(out));
}

// Turns "/C/docs/a.pdf" into "C:\docs\a.pdf", "/server/share" into "\\server\share" and a relative
// "../a.pdf" into "..\a.pdf".
std::string PdfPathToDosPath(std::string_view content)
{
    std::size_t i = 0;
    while (i < content.size() && content[i] == '2')
        ++i;
    content = content.substr(i);
    const bool drive = content.size() >= 3 && content[1] == ':' && content[2] == '\\';
    // A path that already has DOS form, by its drive or by having backslashes and no slash, is
    // returned unchanged; the loop below would strip its backslashes.
    if (drive || (content.find('\\') != std::string_view::npos && content.find('/') == std::string_view::npos))
        return std::string(content);
    std::string out;
    std::string_view rest = content;
    // One character between two slashes is taken for a drive. Rest keeps the second slash, which
    // becomes the backslash after the colon.
    if (content.size() >= 3 && content[0] == '/' && content[2] == '/') {
        out.push_back(content[1]);
        out.push_back(':');
        rest = content.substr(2);
    } else if (!content.empty() && content[0] == '/') {
        out.append("\\\\");
        rest = content.substr(1);
    }
    for (char c : rest) {
        if (c == '/')
            out.push_back('\\');
        else if (c != '\\')
            out.push_back(c);
    }
    return out;
}

// Returns one flag per page, page k at index k - 1. With 10 pages, "1-3,7" sets pages 1, 2, 3 and
// 7: the 1 is set alone, the dash adds 2 and 3, and the 7 follows. Characters that are neither
// digits, dashes nor underscores just separate.
std::vector<int> ParsePageSelection(std::string_view text, int pageCount)
{
    std::vector<int> flags(pageCount > 0 ? static_cast<std::size_t>(pageCount) : 0, 0);
    auto selectRange = [&](long long from, long long to) {
        // Both ends are cut to the existing pages, so the index stays within flags.
        for (long long k = from < 1 ? 1 : from; k <= to && k <= pageCount; ++k)
            flags[static_cast<std::size_t>(k - 1)] = 1;
    };
    auto digitsAt = [&](std::size_t at) {
        std::size_t e = at;
        while (e < text.size() && text[e] >= '0' && text[e] <= '9')
            ++e;
        return e;
    };
    std::size_t i = 0;
    // The last page set by a number on its own; a range starts right behind it.
    long long last = 0;
    // A leading dash starts at page 1, so "-3" sets pages 1 to 3. A number that comes out as 0 or
    // less extends the range to the last page.
    if (!text.empty() && text[0] == '-') {
        while (i < text.size() && text[i] == '-')
            ++i;
        std::size_t e = digitsAt(i);
        long long m = LeadingInteger(text.substr(i, e - i));
        if (m <= 0)
            m = pageCount;
        selectRange(1, m);
        last = m < pageCount ? m : pageCount;
        i = e;
    }
    while (i < text.size()) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            std::size_t e = digitsAt(i);
            long long k = LeadingInteger(text.substr(i, e - i));
            if (k >= 1 && k <= pageCount) {
                flags[static_cast<std::size_t>(k - 1)] = 1;
                last = k;
                i += FormatInteger(k).size();
            } else {
                ++i;
            }
        } else if (c == '-' || c == '_') {
            if (i + 1 >= text.size()) {
                // A dash at the very end leaves the range open: with 8 pages, "5-" sets 5 to 8.
                selectRange(last + 1, pageCount);
                ++i;
                continue;
            }
            std::size_t e = digitsAt(i + 1);
            long long d = LeadingInteger(text.substr(i + 1, e - i - 1));
            // A range that does not go up, such as "5-3", adds nothing between its ends.
            if (e > i + 1 && d > 0 && d > last)
                selectRange(last + 1, d);
            // Steps over the dash only, so the next round reads the end number itself, sets its
            // page and moves last to it.
            ++i;
        } else {
            ++i;
        }
    }
    return flags;
}
