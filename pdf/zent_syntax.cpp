// Token-level walks over PDF object syntax (see zent_syntax.h), over the
// source reader's scans of values and dictionaries.
#include "pdf/zent_syntax.h"

#include <string>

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

namespace {

// The last answers of the dictionary scans below, by the bytes scanned
// (from the dictionary's start to the text's end) and the key asked for:
// every stamped page has its resources scanned alike, and the resources of
// most pages read the same.  Short texts only, so that comparing the bytes
// costs little beside the scan.  One engine thread: kept per thread.
class ScanMemo {
public:
    static constexpr std::size_t kLongest = 4096;
    // The answer for the bytes and key (relative to the bytes' start), or
    // null when none is kept.  close: the question is where the bytes'
    // dictionary closes (no key).
    const std::size_t* find(std::string_view bytes, bool close, std::string_view key) const {
        for (const Entry& e : entries_)
            if (e.used && e.close == close && e.bytes.size() == bytes.size() && e.key == key && e.bytes == bytes)
                return e.answer;
        return nullptr;
    }
    void keep(std::string_view bytes, bool close, std::string_view key, std::size_t answer, std::size_t keyEnd) {
        if (bytes.size() > kLongest || key.size() > kLongest) return;
        Entry& e = entries_[next_];
        next_ = (next_ + 1) % kEntries;
        e.bytes.assign(bytes);
        e.close = close;
        e.key.assign(key);
        e.answer[0] = answer;
        e.answer[1] = keyEnd;
        e.used = true;
    }

private:
    struct Entry {
        std::string bytes, key;
        std::size_t answer[2] = {0, 0};
        bool close = false;
        bool used = false;
    };
    static constexpr std::size_t kEntries = 4;
    Entry entries_[kEntries];
    std::size_t next_ = 0;
};

thread_local ScanMemo scanMemo;

// An answer relative to the scan's start, as an absolute position.
std::size_t fromStart(std::size_t start, std::size_t relative) {
    return relative == kZentSyntaxEnd ? kZentSyntaxEnd : start + relative;
}
std::size_t toStart(std::size_t start, std::size_t absolute) {
    return absolute == kZentSyntaxEnd ? kZentSyntaxEnd : absolute - start;
}

// The close of the dictionary or array at open, as zentSyntaxClose gives it.
std::size_t scanClose(std::string_view t, std::size_t open) {
    const bool dict = t.substr(open, 2) == "<<";
    if (!dict && t[open] != '[') return kZentSyntaxEnd;
    const std::size_t e = zentValueEnd(t, open);
    return e == kZentNoPos ? kZentSyntaxEnd : e - (dict ? 2 : 1);
}

// The key's place (and its end) in the dictionary at open, as
// zentSyntaxFindKey gives them.
std::size_t scanKey(std::string_view t, std::size_t open, std::string_view key, std::size_t& keyEnd) {
    // The scanned entries' room is reused from call to call.
    thread_local ZentDict d;
    if (!zentScanDict(t, open, d)) return kZentSyntaxEnd;
    const ZentDictEntry* e = d.find(t, key);
    if (e == nullptr) return kZentSyntaxEnd;
    keyEnd = e->keyEnd;
    return e->key;
}

}  // namespace

std::size_t zentSyntaxClose(std::string_view t, std::size_t open) {
    if (open >= t.size()) return kZentSyntaxEnd;
    const std::string_view bytes = t.substr(open);
    if (const std::size_t* kept = scanMemo.find(bytes, true, std::string_view()))
        return fromStart(open, kept[0]);
    const std::size_t close = scanClose(t, open);
    scanMemo.keep(bytes, true, std::string_view(), toStart(open, close), 0);
    return close;
}

std::size_t zentSyntaxSkipValue(std::string_view t, std::size_t p) {
    p = zentSkipPdfSpace(t, p);
    if (p >= t.size()) return kZentSyntaxEnd;
    const std::size_t e = zentValueEnd(t, p);
    return e == kZentNoPos || e <= p ? kZentSyntaxEnd : e;
}

std::size_t zentSyntaxFindKey(std::string_view t, std::size_t open, std::string_view key, std::size_t* keyEnd) {
    if (t.substr(open, 2) != "<<") return kZentSyntaxEnd;
    const std::string_view bytes = t.substr(open);
    std::size_t found = kZentSyntaxEnd, end = 0;
    if (const std::size_t* kept = scanMemo.find(bytes, false, key)) {
        found = fromStart(open, kept[0]);
        end = open + kept[1];
    } else {
        found = scanKey(t, open, key, end);
        scanMemo.keep(bytes, false, key, toStart(open, found), found == kZentSyntaxEnd ? 0 : end - open);
    }
    if (found != kZentSyntaxEnd && keyEnd != nullptr) *keyEnd = end;
    return found;
}
