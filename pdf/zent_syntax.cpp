// Token-level walks over PDF object syntax (see zent_syntax.h).
#include "pdf/zent_syntax.h"

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
bool isDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

std::size_t skipRegular(std::string_view t, std::size_t p) {
    while (p < t.size() && !isSpace(t[p]) && !isDelimiter(t[p])) ++p;
    return p;
}

std::size_t skipLiteral(std::string_view t, std::size_t p) {
    int depth = 0;
    for (; p < t.size(); ++p) {
        const char c = t[p];
        if (c == '\\') {
            ++p;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) return p + 1;
        }
    }
    return kZentSyntaxEnd;
}

bool allDigits(std::string_view t, std::size_t from, std::size_t to) {
    if (from >= to) return false;
    for (std::size_t i = from; i < to; ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

}  // namespace

std::size_t zentSyntaxSkipSpace(std::string_view t, std::size_t p) {
    while (p < t.size()) {
        if (isSpace(t[p])) {
            ++p;
        } else if (t[p] == '%') {
            while (p < t.size() && t[p] != '\n' && t[p] != '\r') ++p;
        } else {
            break;
        }
    }
    return p;
}

bool zentSyntaxIsReference(std::string_view t, std::size_t p, std::size_t* end) {
    p = zentSyntaxSkipSpace(t, p);
    std::size_t a = skipRegular(t, p);
    if (!allDigits(t, p, a)) return false;
    std::size_t q = zentSyntaxSkipSpace(t, a);
    if (q == a) return false;
    std::size_t b = skipRegular(t, q);
    if (!allDigits(t, q, b)) return false;
    std::size_t r = zentSyntaxSkipSpace(t, b);
    if (r == b || r >= t.size() || t[r] != 'R') return false;
    if (r + 1 < t.size() && !isSpace(t[r + 1]) && !isDelimiter(t[r + 1])) return false;
    if (end) *end = r + 1;
    return true;
}

std::size_t zentSyntaxClose(std::string_view t, std::size_t open) {
    const bool dict = t.substr(open, 2) == "<<";
    std::size_t p = open + (dict ? 2 : 1);
    for (;;) {
        p = zentSyntaxSkipSpace(t, p);
        if (p >= t.size()) return kZentSyntaxEnd;
        if (dict && t.substr(p, 2) == ">>") return p;
        if (!dict && t[p] == ']') return p;
        if (t[p] == ']' || t[p] == '>' || t[p] == ')' || t[p] == '}' || t[p] == '{') {
            ++p;  // a stray bracket: passed over
            continue;
        }
        std::size_t next = zentSyntaxSkipValue(t, p);
        if (next == kZentSyntaxEnd || next <= p) return kZentSyntaxEnd;
        p = next;
    }
}

std::size_t zentSyntaxSkipValue(std::string_view t, std::size_t p) {
    p = zentSyntaxSkipSpace(t, p);
    if (p >= t.size()) return kZentSyntaxEnd;
    const char c = t[p];
    if (t.substr(p, 2) == "<<" || c == '[') {
        std::size_t close = zentSyntaxClose(t, p);
        return close == kZentSyntaxEnd ? close : close + (c == '[' ? 1 : 2);
    }
    if (c == '<') {
        std::size_t e = t.find('>', p);
        return e == std::string_view::npos ? kZentSyntaxEnd : e + 1;
    }
    if (c == '(') return skipLiteral(t, p);
    if (c == '/') return skipRegular(t, p + 1);
    std::size_t end = 0;
    if (zentSyntaxIsReference(t, p, &end)) return end;
    std::size_t e = skipRegular(t, p);
    return e == p ? p + 1 : e;
}

std::size_t zentSyntaxFindKey(std::string_view t, std::size_t open, std::string_view key) {
    if (t.substr(open, 2) != "<<") return kZentSyntaxEnd;
    std::size_t p = open + 2;
    for (;;) {
        p = zentSyntaxSkipSpace(t, p);
        if (p >= t.size() || t.substr(p, 2) == ">>") return kZentSyntaxEnd;
        if (t[p] != '/') {
            // Not a key where one belongs: passed over as a value.
            std::size_t next = zentSyntaxSkipValue(t, p);
            if (next == kZentSyntaxEnd || next <= p) return kZentSyntaxEnd;
            p = next;
            continue;
        }
        std::size_t nameEnd = skipRegular(t, p + 1);
        if (t.substr(p, nameEnd - p) == key) return p;
        std::size_t next = zentSyntaxSkipValue(t, nameEnd);
        if (next == kZentSyntaxEnd) return kZentSyntaxEnd;
        p = next;
    }
}
