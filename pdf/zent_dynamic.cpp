// Dynamic text: the backslash codes of a stamp's text (dates, times, page
// numbers and counts, the document's title, author and subject, the source
// file's name, Bates numbers) replaced page by page.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "pdf/zent_internal.h"
#include "pdf/zent_reader.h"
#include "pdf/zent_text.h"
#include "platform/text.h"

// Walks a stamp's text once from left to right and replaces each known backslash code with its
// value for the current page; other characters and unknown codes pass through.
// zentExpandDynamicText takes page numbers, document texts and the source name from the context,
// and the time from zentClock, a function object that can be replaced. Bates templates go to
// zentFormatBates, which adds the shared zentBatesCounter digit by digit and then advances it, so
// the order and number of expansions decide which numbers are printed.
std::function<std::time_t()> zentClock = [] { return std::time(nullptr); };

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number at pos as a C conversion reads it: blanks, one sign, digits;
// saturated at the largest 32-bit value.
std::int64_t readNumber(const std::string& s, std::size_t pos) {
    std::size_t p = pos;
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\n' || s[p] == '\r' || s[p] == '\f' || s[p] == '\v')) ++p;
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
    std::int64_t v = 0;
    while (p < s.size() && isDigit(s[p])) {
        // The cap is applied after each digit, so v * 10 + 9 stays far inside 64 bits however many
        // digits follow, and adding the result to a page number cannot overflow either.
        v = std::min<std::int64_t>(v * 10 + (s[p] - '0'), 2147483647);
        ++p;
    }
    return negative ? -v : v;
}

std::size_t skipDigits(const std::string& s, std::size_t p) {
    while (p < s.size() && isDigit(s[p])) ++p;
    return p;
}

// The width counts the sign, and the zeros go between sign and digits: in width 3, -3 gives -03
// and 7 gives 007. A longer number is written whole.
void appendPadded(std::string& out, std::int64_t value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string sign = value < 0 ? "-" : "";
    const std::size_t total = sign.size() + digits.size();
    if (width > 0 && total < static_cast<std::size_t>(width)) digits.insert(0, static_cast<std::size_t>(width) - total, '0');
    out += sign + digits;
}

// A text of the document information or a file name (both kept in UTF-8)
// in the code page of the stamp's font.
std::string inCodePage(const std::string& utf8, bool gbk) {
    return gbk ? platform::utf8ToGbk(utf8) : platform::utf8ToCp1252(utf8);
}

// The part of a path after its last "/" or "\".
std::string fileNamePart(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Decimal texts without sign: comparison, sum and difference (a >= b),
// results without leading zeros ("0" for zero).
std::string stripZeros(std::string s) {
    const std::size_t nz = s.find_first_not_of('0');
    return nz == std::string::npos ? std::string("0") : s.substr(nz);
}

int decimalCompare(const std::string& x, const std::string& y) {
    // Without leading zeros the longer text is the larger number, and texts of equal length
    // compare as characters: 0099 against 100 becomes two digits against three, so the result is
    // -1.
    const std::string a = stripZeros(x), b = stripZeros(y);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

std::string decimalAdd(const std::string& a, const std::string& b) {
    std::string r;
    int carry = 0;
    // Runs from the last digit and goes on while a carry is left, so the sum may gain a digit: 999
    // + 1 gives three zeros, then the carried 1, which reads 1000 once reversed.
    for (std::size_t i = 0; i < a.size() || i < b.size() || carry; ++i) {
        int d = carry;
        if (i < a.size()) d += a[a.size() - 1 - i] - '0';
        if (i < b.size()) d += b[b.size() - 1 - i] - '0';
        r.push_back(static_cast<char>('0' + d % 10));
        carry = d / 10;
    }
    return stripZeros(std::string(r.rbegin(), r.rend()));
}

// Needs a >= b, as the loop covers only the digits of a and drops a borrow left at the end. 100 -
// 1 builds 9, 9, 0 from the right, and 099 is then stripped to 99.
std::string decimalSubtract(const std::string& a, const std::string& b) {
    std::string r;
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        int d = (a[a.size() - 1 - i] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        borrow = d < 0 ? 1 : 0;
        r.push_back(static_cast<char>('0' + (d + 10) % 10));
    }
    return stripZeros(std::string(r.rbegin(), r.rend()));
}

}  // namespace

void zentFormatBates(ZentContext* ctx, std::string& templ) {
    (void)ctx;
    // An empty template stays empty and uses up no number.
    if (templ.empty()) return;
    std::size_t start = templ.size();
    while (start > 0 && isDigit(templ[start - 1])) --start;
    // start was taken before this append, so it now marks the first added digit: Doc becomes
    // Doc000001 and counts from there.
    if (start == templ.size()) templ += "000001";
    const std::string digits = templ.substr(start);
    const std::int64_t counter = zentBatesCounter;
    // value + counter on the digit texts, so that any number of digits and
    // any counter add without overflow.
    const std::string magnitude = std::to_string(counter < 0 ? -counter : counter);
    std::string sum;
    bool negative = false;
    if (counter >= 0) {
        sum = decimalAdd(digits, magnitude);
    } else if (decimalCompare(digits, magnitude) >= 0) {
        sum = decimalSubtract(digits, magnitude);
    } else {
        sum = decimalSubtract(magnitude, digits);
        negative = true;
    }
    // At least as many digits as the template had, the sign counted.
    const std::size_t width = digits.size() - (negative && !digits.empty() ? 1 : 0);
    // The sum has lost its leading zeros. Doc0099 with counter 1 gives 100, padded to Doc0100;
    // Doc0005 with counter -8 gives 3, padded to 003 and written as Doc-003.
    if (sum.size() < width) sum.insert(0, width - sum.size(), '0');
    if (negative) sum = "-" + sum;
    templ = templ.substr(0, start) + sum;
    // Advanced for each non-empty template, so two codes on one page get consecutive numbers.
    ++zentBatesCounter;
}

void zentExpandDynamicText(ZentContext* ctx, const std::string& src, std::string& out, bool gbk) {
    // Emptied before the context check, so an invalid context gives an empty result; src must
    // therefore be a different string from out.
    out.clear();
    if (!zentValid(ctx)) return;
    for (std::size_t i = 0; i < src.size(); ++i) {
        const char ch = src[i];
        if (ch != '\\' || i + 1 >= src.size()) {
            out.push_back(ch);
            continue;
        }
        const char c = src[i + 1];
        std::size_t next = i + 2;  // where reading goes on
        std::tm tm{};
        auto now = [&] {
            const std::time_t t = zentClock();
            localtime_r(&t, &tm);
        };
        char buf[64];
        bool copied = false;
        auto copyCode = [&] {
            out.push_back('\\');
            out.push_back(c);
            copied = true;
        };
        switch (c) {
        case 't':
            now();
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
            out += buf;
            break;
        case 'd':
            now();
            std::snprintf(buf, sizeof buf, "%4d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
            out += buf;
            break;
        case 'D':
            now();
            std::snprintf(buf, sizeof buf, "%02d-%02d-%4d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
            out += buf;
            break;
        case 'p':
            out += std::to_string(ctx->currentPage);
            break;
        case 'c':
            out += std::to_string(ctx->pageCount);
            break;
        case 'P': {
            const std::int64_t page = ctx->currentPage;
            std::size_t q = i + 2;
            // Past the end both characters read as zero bytes, which match neither test below, so
            // a bare \P at the end gives the page number itself.
            const char a = q < src.size() ? src[q] : '\0';
            const char b = q + 1 < src.size() ? src[q + 1] : '\0';
            // On page 5, \P+3 gives 8; \P3+10, a width digit followed by a sign, gives 015; \P12
            // has no sign and adds the whole number, giving 17.
            if (a == '+' || a == '-') {
                const std::int64_t n = readNumber(src, q + 1);
                out += std::to_string(a == '+' ? page + n : page - n);
                next = skipDigits(src, q + 1);
            } else if (a >= '1' && a <= '9' && (b == '+' || b == '-')) {
                const std::int64_t n = readNumber(src, q + 2);
                appendPadded(out, b == '+' ? page + n : page - n, a - '0');
                next = skipDigits(src, q + 2);
            } else {
                out += std::to_string(page + readNumber(src, q));
                next = skipDigits(src, q);
            }
            break;
        }
        case 'T':
        case 'A':
        case 'S': {
            // An absent entry leaves its code in the text.
            const std::optional<std::string>& v =
                c == 'T' ? ctx->docInfo.title : c == 'A' ? ctx->docInfo.author : ctx->docInfo.subject;
            if (v)
                out += inCodePage(*v, gbk);
            else
                copyCode();
            break;
        }
        case '\\':
            out.push_back('\\');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'f':
            if (!ctx->sourceName.empty())
                out += inCodePage(fileNamePart(ctx->sourceName), gbk);
            else
                copyCode();
            break;
        case 'F':
            if (!ctx->sourceName.empty())
                out += inCodePage(ctx->sourceName, gbk);
            else
                copyCode();
            break;
        case 'B': {
            const std::size_t q = i + 2;
            // A \B without a bracketed string after it writes nothing.
            if (q < src.size() && (src[q] == '(' || src[q] == '<')) {
                std::string templ;
                std::size_t end = src[q] == '('
                                      ? zentDecodeLiteralString(templ, src, q, src.size(), 2048)
                                      : zentDecodeHexString(src, q, templ, 2048);
                // When the decoder ends no further than the opening bracket, only that bracket is
                // skipped, so reading still moves on.
                next = end > q ? end : q + 1;
                zentFormatBates(ctx, templ);
                out += templ;
            }
            break;
        }
        default:
            copyCode();
            break;
        }
        (void)copied;
        // The loop's own ++i then brings i to next.
        i = next - 1;
    }
}
