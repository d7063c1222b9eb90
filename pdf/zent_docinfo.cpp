// The texts of the document information dictionary: a PDF string (literal
// with its escapes, or hexadecimal; directly or through a reference) in
// PDFDocEncoding or UTF-16BE, turned into UTF-8.
#include <string>

#include "pdf/zent_internal.h"
#include "pdf/zent_load.h"
#include "pdf/zent_reader.h"
#include "pdf/zent_syntax.h"
#include "platform/text.h"

namespace {

// The longest text kept of one entry.
constexpr std::size_t kMaxInfoText = 65536;

// Covers code points up to 0xFFFF, enough for pdfDocChar, whose largest result is 0xFB02. For
// example, 0x20AC becomes the bytes E2 82 AC.
void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// PDFDocEncoding where it differs from Latin-1 (0 for no character).
unsigned pdfDocChar(unsigned char b) {
    static const unsigned low[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
    static const unsigned high[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039,
                                      0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A,
                                      0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0131,
                                      0x0142, 0x0153, 0x0161, 0x017E, 0,      0x20AC};
    if (b >= 0x18 && b <= 0x1F) return low[b - 0x18];
    if (b >= 0x80 && b <= 0xA0) return high[b - 0x80];
    if (b == 0xAD) return 0;
    // Other bytes keep their value as the code point, control characters below 0x18 included.
    return b;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of a hexadecimal string; white space between digits ignored, an
// odd last digit taken as followed by 0.
std::string hexBytes(std::string_view v) {
    std::string out;
    int high = -1;
    // Starts at 1 to step over the opening "<"; a string without ">" ends with the view.
    for (std::size_t i = 1; i < v.size() && v[i] != '>' && out.size() < kMaxInfoText; ++i) {
        const int d = hexDigit(v[i]);
        // Any character that is not a hex digit is skipped, not only white space.
        if (d < 0) continue;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<char>(high * 16 + d));
            high = -1;
        }
    }
    // "<414>" gives the bytes 41 40. This cannot exceed kMaxInfoText, because the loop reaches the
    // limit only by completing a pair, which leaves high at -1.
    if (high >= 0) out.push_back(static_cast<char>(high * 16));
    return out;
}

}  // namespace

// Finds the string value, decodes it to raw bytes, then picks the encoding by the leading byte
// order mark, with PDFDocEncoding when there is none. An empty result stands for an unusable value
// as well as for an empty text.
std::string zentDecodeInfoText(ZentContext* ctx, std::string_view value) {
    std::string raw;
    std::string referenced;
    if (zentSyntaxIsReference(value, 0)) {
        std::string object = zentReadObjectText(ctx, zentTextNumber(value, zentSyntaxSkipSpace(value, 0)));
        const std::size_t start = zentObjectValueStart(object);
        if (start == 0) return std::string();
        std::size_t end = zentSyntaxSkipValue(object, start);
        if (end == kZentSyntaxEnd) return std::string();
        referenced = object.substr(start, end - start);
        // The view now points into referenced, which is declared outside this block so that it
        // outlives it. Only one reference is followed: if the object holds another one, its first
        // character is neither "(" nor "<" and the result is empty.
        value = referenced;
    }
    const std::size_t start = zentSyntaxSkipSpace(value, 0);
    if (start >= value.size()) return std::string();
    if (value[start] == '(')
        zentDecodeLiteralString(raw, value, start, value.size(), kMaxInfoText);
    else if (value[start] == '<')
        raw = hexBytes(value.substr(start));
    else
        return std::string();

    std::string out;
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFE && static_cast<unsigned char>(raw[1]) == 0xFF) {
        std::string body = raw.substr(2);
        // UTF-16 needs whole byte pairs, so a lone last byte is dropped: FE FF 00 41 00 gives "A".
        if (body.size() % 2) body.pop_back();
        return platform::utf16ToUtf8(platform::bytesBEToUtf16(body));
    }
    // Already UTF-8 after its mark, so the rest is returned unchanged.
    if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return raw.substr(3);
    for (unsigned char b : raw) {
        const unsigned cp = pdfDocChar(b);
        // A zero byte also maps to 0 and so becomes "?", which keeps NUL out of the text. One byte
        // can grow to three here, so kMaxInfoText bounds the raw bytes and not the result.
        appendUtf8(out, cp == 0 ? '?' : cp);
    }
    return out;
}
