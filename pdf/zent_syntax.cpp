// Token-level walks over PDF object syntax (see zent_syntax.h), over the
// source reader's scans of values and dictionaries.
#include "pdf/zent_syntax.h"

#include "pdf/zent_reader.h"

std::size_t zentSyntaxSkipSpace(std::string_view t, std::size_t p) { return zentSkipPdfSpace(t, p); }

bool zentSyntaxIsReference(std::string_view t, std::size_t p, std::size_t* end) {
    p = zentSkipPdfSpace(t, p);
    if (p >= t.size()) return false;
    const std::size_t e = zentValueEnd(t, p);
    if (e == kZentNoPos || !zentValueIsReference(t.substr(p, e - p))) return false;
    if (end) *end = e;
    return true;
}

std::size_t zentSyntaxClose(std::string_view t, std::size_t open) {
    if (open >= t.size()) return kZentSyntaxEnd;
    const bool dict = t.substr(open, 2) == "<<";
    if (!dict && t[open] != '[') return kZentSyntaxEnd;
    const std::size_t e = zentValueEnd(t, open);
    return e == kZentNoPos ? kZentSyntaxEnd : e - (dict ? 2 : 1);
}

std::size_t zentSyntaxSkipValue(std::string_view t, std::size_t p) {
    p = zentSkipPdfSpace(t, p);
    if (p >= t.size()) return kZentSyntaxEnd;
    const std::size_t e = zentValueEnd(t, p);
    return e == kZentNoPos || e <= p ? kZentSyntaxEnd : e;
}

std::size_t zentSyntaxFindKey(std::string_view t, std::size_t open, std::string_view key, std::size_t* keyEnd) {
    if (t.substr(open, 2) != "<<") return kZentSyntaxEnd;
    ZentDict d;
    if (!zentScanDict(t, open, d)) return kZentSyntaxEnd;
    const ZentDictEntry* e = d.find(t, key);
    if (e != nullptr && keyEnd != nullptr) *keyEnd = e->keyEnd;
    return e ? e->key : kZentSyntaxEnd;
}
