#include "toolkit/core/object_parser.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "toolkit/core/pdf_object.h"

const char* TokenEnd(const char* position, const char* end)
{
    while (position < end && !IsPdfDelimiter(static_cast<unsigned char>(*position)))
        ++position;
    return position;
}

std::string_view NameToken(const char* position, const char* end, std::string& holder, const char*& tokenEnd)
{
    // The delimiters and "#": a name without escapes ends at the first stop.
    static constexpr auto kStops = [] {
        std::array<bool, 256> table = kPdfDelimiters;
        table['#'] = true;
        return table;
    }();
    const char* p = position;
    while (p < end && !kStops[static_cast<unsigned char>(*p)])
        ++p;
    if (p < end && *p == '#') {
        tokenEnd = TokenEnd(p, end);
        return DecodedName(std::string_view(position, static_cast<std::size_t>(tokenEnd - position)),
                           static_cast<std::size_t>(p - position), holder);
    }
    tokenEnd = p;
    return std::string_view(position, static_cast<std::size_t>(p - position));
}

int IsDelimiter(const char* position)
{
    return IsPdfDelimiter(static_cast<unsigned char>(*position)) ? 1 : 0;
}

const char* FindSequence(const char* from, const char* end, const char* bytes, std::size_t n)
{
    if (!from || from >= end || n == 0 || static_cast<std::size_t>(end - from) < n)
        return nullptr;
    const char* last = end - n;
    const char* p = from;
    while (p <= last) {
        const void* hit = std::memchr(p, bytes[0], static_cast<std::size_t>(last - p) + 1);
        if (!hit)
            return nullptr;
        p = static_cast<const char*>(hit);
        if (std::memcmp(p, bytes, n) == 0)
            return p;
        ++p;
    }
    return nullptr;
}

namespace {

int hexDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// A byte that a name holds as itself, never as "#xx".
bool regularNameByte(int c)
{
    return c > 32 && c < 127 && !std::strchr("()<>[]{}/%#", c);
}

} // namespace

std::string_view DecodedName(std::string_view raw, std::size_t at, std::string& holder)
{
    holder.assign(raw.substr(0, at));
    for (; at < raw.size(); ++at) {
        const int high = raw[at] == '#' && at + 2 < raw.size() ? hexDigit(raw[at + 1]) : -1;
        const int low = high >= 0 ? hexDigit(raw[at + 2]) : -1;
        if (low >= 0 && regularNameByte(high * 16 + low)) {
            holder.push_back(static_cast<char>(high * 16 + low));
            at += 2;
        } else {
            holder.push_back(raw[at]);
        }
    }
    return holder;
}

bool MayHoldName(std::string_view text, std::string_view name)
{
    return text.find(name) != std::string_view::npos || text.find('#') != std::string_view::npos;
}

namespace {

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The run of digits and points of a number (after white space and one sign).
struct NumberRun {
    const char* first = nullptr;
    const char* last = nullptr;
    bool signedNumber = false;
};

NumberRun numberRun(const char* p, const char* end)
{
    NumberRun run;
    p = SkipWhite(p, end);
    if (p >= end)
        return run;
    if (*p == '-' || *p == '+') {
        run.signedNumber = true;
        ++p;
    }
    const char* q = p;
    while (q < end && q - p < 63 && (isDigit(*q) || *q == '.'))
        ++q;
    run.first = p;
    run.last = q;
    return run;
}

std::string_view keyword(const char* p, const char* end, std::string_view word)
{
    // Most bytes start no keyword: the first one is compared before the rest.
    if (static_cast<std::size_t>(end - p) >= word.size() && (word.empty() || *p == word[0]) &&
        std::memcmp(p, word.data(), word.size()) == 0)
        return word;
    return {};
}

bool startsWith(const char* p, const char* end, std::string_view word)
{
    return !keyword(p, end, word).empty();
}

} // namespace

double RealReading(const char* position, const char* end)
{
    NumberRun run = numberRun(position, end);
    if (!run.first || run.first == run.last)
        return 0;
    double v = 0;
    auto r = std::from_chars(run.first, run.last, v, std::chars_format::fixed);
    if (r.ec != std::errc())
        return 0;
    return v;
}

namespace {

// The value of the digits that start the run (LLONG_MAX past it).
long long digitsValue(const char* first, const char* last)
{
    long long v = 0;
    for (const char* p = first; p && p < last && isDigit(*p); ++p) {
        if (v > (LLONG_MAX - 9) / 10)
            return LLONG_MAX;
        v = v * 10 + (*p - '0');
    }
    return v;
}

} // namespace

long long IntegerReading(const char* position, const char* end)
{
    NumberRun run = numberRun(position, end);
    return digitsValue(run.first, run.last);
}

bool StartsNumber(const char* position, const char* end)
{
    // A sign (plus or minus) and a run of digits and points holding at least
    // one digit: "0", "-0", ".0" and "+5" count as numbers like any other.
    const char* p = position;
    if (p < end && (*p == '-' || *p == '+'))
        ++p;
    for (; p < end && (isDigit(*p) || *p == '.'); ++p)
        if (isDigit(*p))
            return true;
    return false;
}

namespace {

// White space and comments: a comment runs from "%" to the end of its line
// and counts as white space wherever it stands.
const char* skipBlank(const char* p, const char* end)
{
    for (;;) {
        p = SkipWhite(p, end);
        if (p >= end || *p != '%')
            return p;
        while (p < end && *p != '\r' && *p != '\n')
            ++p;
    }
}


// Where the parts of "n g R" stand: the runs of digits of the object number
// and of the generation, and the "R".
struct ReferenceText {
    const char* number = nullptr;
    const char* numberEnd = nullptr;
    const char* generation = nullptr;
    const char* generationEnd = nullptr;
    const char* r = nullptr;
};

bool referenceAt(const char* start, const char* position, const char* end, ReferenceText& found)
{
    if (position > start && !IsPdfDelimiter(static_cast<unsigned char>(position[-1])))
        return false;
    const char* p = position;
    p = SkipWhite(p, end);
    found.number = p;
    while (p < end && isDigit(*p))
        ++p;
    if (p == found.number || p >= end || !IsPdfWhite(static_cast<unsigned char>(*p)))
        return false;
    found.numberEnd = p;
    p = SkipWhite(p, end);
    found.generation = p;
    while (p < end && isDigit(*p))
        ++p;
    if (p == found.generation || p >= end || !IsPdfWhite(static_cast<unsigned char>(*p)))
        return false;
    found.generationEnd = p;
    p = SkipWhite(p, end);
    found.r = p;
    return p < end && *p == 'R';
}

// The value of a run of digits as IntegerReading reads it (at most the
// first 63 bytes of a number count).
long long runValue(const char* first, const char* last)
{
    return digitsValue(first, last - first > 63 ? first + 63 : last);
}

} // namespace

bool LooksLikeReference(const char* start, const char* position, const char* end)
{
    ReferenceText found;
    return referenceAt(start, position, end, found);
}

// The parser proper ---------------------------------------------------------

struct ObjectParser {
    ObjectParser(const char* first, const char* last, bool borrow) : start(first), end(last), borrowStreams(borrow) {}

    const char* start;
    const char* end;
    bool borrowStreams;
    bool incomplete = false;
    // The object's own dictionary stopped at a value where a key belongs.
    bool keyLost = false;
    bool member = false;   // the text is a member's, framed by the table
    int depth = 0;
    std::string nameHolder;   // a name value being decoded (add() copies it)
    std::size_t nodes = 0;

    // An object with more values than this is kept as its text (it is
    // written back unchanged), so that one huge array cannot take memory
    // without bound.
    static constexpr std::size_t kMaxNodes = std::size_t(1) << 20;

    static bool isReal(const char* p, const char* end)
    {
        // A run of at most 15 digits without a point reads the same either
        // way; any other run is compared in full.
        NumberRun run = numberRun(p, end);
        if (run.first && run.last - run.first <= 15 &&
            std::memchr(run.first, '.', static_cast<std::size_t>(run.last - run.first)) == nullptr)
            return false;
        return RealReading(p, end) != static_cast<double>(IntegerReading(p, end));
    }

    // The children of the containers being read, innermost last: each
    // container takes its own at its end, in one allocation of the size
    // they need.
    std::vector<PdfNodePtr>& pending = scratch();
    PdfObject* collecting = nullptr;   // the container whose children are pending
    NodeArena* arena = nullptr;        // of the tree being read, once a node needed it
    std::size_t collectedFrom = 0;     // where its children start in `pending`

    // One list for every parse of the thread, so that its storage is
    // reused from object to object.
    static std::vector<PdfNodePtr>& scratch()
    {
        thread_local std::vector<PdfNodePtr> list;
        return list;
    }

    // Collects the children of a container while it is read.
    struct Collect {
        ObjectParser& parser;
        PdfObject* savedNode;
        std::size_t savedFrom;
        Collect(ObjectParser& p, PdfObject* node) : parser(p), savedNode(p.collecting), savedFrom(p.collectedFrom)
        {
            parser.collecting = node;
            parser.collectedFrom = parser.pending.size();
        }
        // Hands the pending children to the container.
        void finish()
        {
            PdfObject* node = parser.collecting;
            auto first = parser.pending.begin() + static_cast<std::ptrdiff_t>(parser.collectedFrom);
            node->reserveChildren(node->childCount() + static_cast<std::size_t>(parser.pending.end() - first));
            for (auto it = first; it != parser.pending.end(); ++it)
                node->appendChild(std::move(*it));
            parser.pending.erase(first, parser.pending.end());
        }
        ~Collect()
        {
            // Unwinding: the children not handed over go with the parser.
            parser.pending.resize(parser.collectedFrom);
            parser.collecting = savedNode;
            parser.collectedFrom = savedFrom;
        }
    };

    PdfObject* add(PdfObject* node, std::string_view key, PdfObjectKind kind, std::string_view value = {})
    {
        ++nodes;
        if (node != collecting) {
            PdfObject* child = node->NewChild(static_cast<int>(node->childCount()), kind, -1, -1);
            child->setText(key, value);
            return child;
        }
        // Every node of the parse is of one tree, whose arena is found once.
        if (!arena)
            arena = &node->treeArena();
        PdfNodePtr child = PdfObject::makeNodeIn(*arena);
        child->parent_ = node;
        child->kind_ = kind;
        child->parsed_ = true;
        child->initText(*arena, key, value);
        pending.push_back(std::move(child));
        return pending.back().get();
    }

    static std::string_view span(const char* first, const char* last)
    {
        return {first, static_cast<std::size_t>(last - first)};
    }

    // The first child with the key and kind among the children read so far of the
    // node (pending while it is being read).
    const PdfObject* childWithKey(PdfObject* node, std::string_view key, PdfObjectKind kind) const
    {
        if (node == collecting) {
            for (std::size_t i = collectedFrom; i < pending.size(); ++i)
                if (pending[i]->key() == key && pending[i]->kind_ == kind)
                    return pending[i].get();
            return nullptr;
        }
        for (PdfObject* child : node->children())
            if (child && child->key() == key && child->kind_ == kind)
                return child;
        return nullptr;
    }

    void addName(PdfObject* node, std::string_view key, const char*& p)
    {
        if (p < end && *p == '/')
            ++p;
        p = SkipWhite(p, end);
        const char* e = nullptr;
        const std::string_view name = NameToken(p, end, nameHolder, e);
        add(node, key, KindName, name);
        p = e;
    }

    // From the byte after "(" to the balancing ")"; false when the range ends first.
    bool stringSpan(const char* p, const char*& first, const char*& last)
    {
        first = p;
        int level = 1;
        while (p < end) {
            char c = *p;
            if (c == '\\') {
                p += (p + 1 < end) ? 2 : 1;
                continue;
            }
            if (c == '(')
                ++level;
            else if (c == ')' && --level == 0) {
                last = p;
                return true;
            }
            ++p;
        }
        last = end;
        return false;
    }

    void addString(PdfObject* node, std::string_view key, const char*& p)
    {
        const char *first, *last;
        if (!stringSpan(p + 1, first, last))
            incomplete = true;
        add(node, key, KindString, span(first, last));
        p = last < end ? last + 1 : end;
    }

    void addHexString(PdfObject* node, std::string_view key, const char*& p)
    {
        const char* first = p + 1;
        const char* close = static_cast<const char*>(
            first < end ? std::memchr(first, '>', static_cast<std::size_t>(end - first)) : nullptr);
        if (!close) {
            incomplete = true;
            close = end;
        }
        add(node, key, KindHexString, span(first, close));
        p = close < end ? close + 1 : end;
    }

    void addToken(PdfObject* node, std::string_view key, const char*& p, PdfObjectKind kind)
    {
        const char* e = TokenEnd(p, end);
        add(node, key, kind, span(p, e));
        p = e;
    }

    void addNull(PdfObject* node, std::string_view key, const char*& p)
    {
        add(node, key, KindNull, "null");
        p = TokenEnd(p, end);
    }

    // The reference whose parts referenceAt found; p moves past its "R".
    void addReference(PdfObject* node, std::string_view key, const char*& p, const ReferenceText& found)
    {
        const long long number = runValue(found.number, found.numberEnd);
        const long long generation = runValue(found.generation, found.generationEnd);
        p = found.r + 1;
        PdfObject* child = add(node, key, KindReference, span(found.number, p));
        child->objectNumber_ = number > INT_MAX ? INT_MAX : static_cast<int>(number);
        child->generation_ = generation > INT_MAX ? INT_MAX : static_cast<int>(generation);
    }

    void addNumber(PdfObject* node, std::string_view key, const char*& p)
    {
        if (ReferenceText found; referenceAt(start, p, end, found))
            addReference(node, key, p, found);
        else
            addToken(node, key, p, isReal(p, end) ? KindReal : KindInteger);
    }

    [[gnu::always_inline]] bool nested(PdfObject* node, std::string_view key, const char*& p, PdfObjectKind kind)
    {
        PdfObject* child = add(node, key, kind);
        if (depth >= kMaxNesting) {
            incomplete = true;
            return false;
        }
        ++depth;
        int ok = kind == KindArray ? array(child, p, "]") : dictionary(child, p, ">>");
        --depth;
        return ok != 0;
    }

    // Skips white space before the next item: false at the end of the range
    // or past the terminator (`closed` tells which).
    bool nextItem(const char*& p, std::string_view terminator, bool& closed)
    {
        p = SkipWhite(p, end);
        closed = false;
        if (p >= end)
            return false;
        if (nodes >= kMaxNodes) {
            incomplete = true;
            return false;
        }
        if (startsWith(p, end, terminator)) {
            p += terminator.size();
            closed = true;
            return false;
        }
        return true;
    }

    int array(PdfObject* node, const char*& p, std::string_view terminator)
    {
        Collect collect(*this, node);
        int result = arrayItems(node, p, terminator);
        collect.finish();
        return result;
    }

    int arrayItems(PdfObject* node, const char*& p, std::string_view terminator)
    {
        bool closed;
        while (nextItem(p, terminator, closed)) {
            char c = *p;
            if (StartsNumber(p, end)) {
                addNumber(node, {}, p);
            } else if (c == '%') {
                skipComment(p);
            } else if (c == '(') {
                addString(node, {}, p);
            } else if (c == '/') {
                addName(node, {}, p);
            } else if (startsWith(p, end, "<<")) {
                p += 2;
                if (!nested(node, {}, p, KindDictionary))
                    return 0;
            } else if (c == '<') {
                addHexString(node, {}, p);
            } else if (c == '[') {
                ++p;
                if (!nested(node, {}, p, KindArray))
                    return 0;
            } else if (startsWith(p, end, "null")) {
                addNull(node, {}, p);
            } else if (startsWith(p, end, "false") || startsWith(p, end, "true")) {
                addToken(node, {}, p, KindBoolean);
            } else if (IsPdfDelimiter(static_cast<unsigned char>(c))) {
                // The "]" of an object's array body: what follows it up to
                // "endobj" is no part of the value.
                bodyClosed = bodyClosed || (c == ']' && terminator == kObjectEnd);
                ++p;
            } else {
                return bodyClosed ? 1 : fail();
            }
        }
        return 1;
    }

    // The terminator of an object's body, and whether the bracket that
    // closes the body was passed: bytes after it that cannot be read (a
    // misspelt or missing "endobj") end the object instead of spoiling it,
    // as other readers take such an object.
    static constexpr std::string_view kObjectEnd = "endobj";
    bool bodyClosed = false;

    int fail()
    {
        incomplete = true;
        return 0;
    }

    void skipComment(const char*& p)
    {
        while (p < end && *p != '\r' && *p != '\n')
            ++p;
    }

    // The keys of the dictionary being read: a bitmap of a hash of each
    // entry's key, so that most keys are known to be new without a compare,
    // and a set once it has many entries, so that a key given twice is
    // found without a search.
    struct HeldKeys {
        std::uint64_t hashes = 0;
        std::unique_ptr<std::unordered_set<std::string_view>> keys;   // made when first needed
        std::size_t indexed = 0;   // its first pending entries, in `keys`
    };
    static constexpr std::size_t kNotHeld = std::size_t(-1);
    static constexpr std::size_t kSearchedEntries = 16;

    static std::uint64_t keyBit(std::string_view key)
    {
        const std::size_t n = key.size();
        const std::size_t h = n ? n * 5 + static_cast<unsigned char>(key[0]) + static_cast<unsigned char>(key[n - 1]) : 0;
        return std::uint64_t(1) << (h & 63);
    }

    // Where the entry with the key stands among the pending entries of the
    // dictionary being read before `upto`; kNotHeld when there is none.
    // `bit` is the key's keyBit.
    std::size_t heldEntry(std::string_view key, std::uint64_t bit, std::size_t upto, HeldKeys& held)
    {
        return held.hashes & bit ? searchedEntry(key, upto, held) : kNotHeld;
    }

    std::size_t searchedEntry(std::string_view key, std::size_t upto, HeldKeys& held)
    {
        const std::size_t count = upto - collectedFrom;
        if (count > kSearchedEntries) {
            if (!held.keys)
                held.keys = std::make_unique<std::unordered_set<std::string_view>>();
            for (; held.indexed < count; ++held.indexed)
                held.keys->insert(pending[collectedFrom + held.indexed]->key());
            if (!held.keys->count(key))
                return kNotHeld;
        }
        for (std::size_t i = collectedFrom; i < upto; ++i)
            if (pending[i]->kind_ != KindStreamData && pending[i]->key() == key)
                return i;
        return kNotHeld;
    }

    void dropEntry(std::size_t at, HeldKeys& held)
    {
        if (at < collectedFrom + held.indexed) {
            held.keys->erase(pending[at]->key());
            --held.indexed;
        }
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(at));
    }

    int dictionary(PdfObject* node, const char*& p, std::string_view terminator)
    {
        Collect collect(*this, node);
        int result = dictionaryItems(node, p, terminator);
        collect.finish();
        return result;
    }

    int dictionaryItems(PdfObject* node, const char*& p, std::string_view terminator)
    {
        // Into the text being read, which outlives the parse, or into
        // keyHolder for a key spelt with escapes.
        std::string_view lastKey;
        std::string keyHolder;
        HeldKeys held;
        bool closed;
        while (nextItem(p, terminator, closed)) {
            char c = *p;
            if (c == '%') {
                skipComment(p);
            } else if (c == '/') {
                const char* k = p + 1;
                const char* ke = nullptr;
                lastKey = NameToken(k, end, keyHolder, ke);
                p = skipBlank(ke, end);
                if (p >= end)
                    return fail();
                char v = *p;
                if (StartsNumber(p, end)) {
                    addNumber(node, lastKey, p);
                } else if (startsWith(p, end, "<<")) {
                    p += 2;
                    if (!nested(node, lastKey, p, KindDictionary))
                        return 0;
                } else if (v == '[') {
                    ++p;
                    if (!nested(node, lastKey, p, KindArray))
                        return 0;
                } else if (v == '(') {
                    addString(node, lastKey, p);
                } else if (v == '<') {
                    addHexString(node, lastKey, p);
                } else if (startsWith(p, end, "false") || startsWith(p, end, "true")) {
                    addToken(node, lastKey, p, KindBoolean);
                } else if (startsWith(p, end, "null")) {
                    addNull(node, lastKey, p);
                } else if (v == '/' || !IsPdfDelimiter(static_cast<unsigned char>(v))) {
                    addName(node, lastKey, p);
                } else if (bodyClosed) {
                    return 1;
                } else {
                    // A key without a value (">", ")" or "]" follows it):
                    // other readers take the value as null, so the key is
                    // left out, and a stray byte with it; ">>" still ends
                    // the dictionary.
                    if (!startsWith(p, end, ">>"))
                        ++p;
                    continue;
                }
                // Each value read is the last pending entry.  A key given
                // twice keeps the value given last, as other readers take
                // it: the earlier entry goes.
                const std::uint64_t bit = keyBit(lastKey);
                if (std::size_t at = heldEntry(lastKey, bit, pending.size() - 1, held); at != kNotHeld)
                    dropEntry(at, held);
                // The bit of a key dropped may stand for another too: it stays.
                held.hashes |= bit;
            } else if (c == '[') {
                // An array without a key of its own is the last key's value
                // where that key was given none; where it holds one, that
                // value stays and the stray array goes, as other readers
                // take it.
                ++p;
                const std::size_t entries = pending.size();
                const std::uint64_t bit = keyBit(lastKey);
                const bool stray = heldEntry(lastKey, bit, entries, held) != kNotHeld;
                const int ok = nested(node, lastKey, p, KindArray);
                if (stray && pending.size() > entries)
                    dropEntry(entries, held);
                held.hashes |= bit;
                if (!ok)
                    return 0;
            } else if (startsWith(p, end, "stream")) {
                p += 6;
                if (!streamData(node, p))
                    return fail();
            } else if (IsPdfDelimiter(static_cast<unsigned char>(c))) {
                if (terminator == kObjectEnd && c == '>' && end - p >= 2 && p[1] == '>') {
                    bodyClosed = true;
                    ++p;
                }
                ++p;
            } else if (depth == 0 && terminator != kObjectEnd && skipStrayValue(p)) {
                // A value where a key of a trailer belongs has no key of its
                // own: it goes, and the next key is read, as other readers
                // take it.  (An object with one is written back as it is.)
            } else {
                if (!bodyClosed && depth == 0 && terminator == kObjectEnd)
                    keyLost = true;
                return bodyClosed ? 1 : fail();
            }
        }
        return 1;
    }

    // Past a number, a reference or a "true", "false" or "null" at p; false
    // (p left as it was) for anything else.
    bool skipStrayValue(const char*& p) const
    {
        if (StartsNumber(p, end)) {
            ReferenceText found;
            p = referenceAt(start, p, end, found) ? found.r + 1 : TokenEnd(p, end);
            return true;
        }
        const char* e = TokenEnd(p, end);
        const std::string_view word = span(p, e);
        if (word != "true" && word != "false" && word != "null")
            return false;
        p = e;
        return true;
    }

    // Past one CR and one LF at p.
    const char* lineEnd(const char* p) const
    {
        if (p < end && *p == '\r')
            ++p;
        if (p < end && *p == '\n')
            ++p;
        return p;
    }

    // Where the object that holds stream data starting at p ends before
    // `limit`: at its first "endobj", or at the header "n g obj" of another
    // object at the start of a line; null when neither comes first.
    const char* objectEnd(const char* p, const char* limit) const
    {
        const char* close = FindSequence(p, limit, "endobj", 6);
        const char* bound = close ? close : limit;
        for (const char* o = FindSequence(p, bound, "obj", 3); o; o = FindSequence(o + 3, bound, "obj", 3)) {
            // Back over "g", white space and "n" to a line start.
            const char* q = o;
            const char* blanks = q;
            while (q > p && IsPdfWhite(static_cast<unsigned char>(q[-1])))
                --q;
            if (q == blanks)
                continue;
            int runs = 0;
            while (runs < 2) {
                const char* digits = q;
                while (q > p && isDigit(q[-1]))
                    --q;
                if (q == digits)
                    break;
                ++runs;
                if (runs == 1) {
                    const char* white = q;
                    while (q > p && (q[-1] == ' ' || q[-1] == '\t'))
                        --q;
                    if (q == white)
                        break;
                }
            }
            if (runs == 2 && q > p && (q[-1] == '\n' || q[-1] == '\r'))
                return q;
        }
        return close;
    }

    // A token at p that reads as "endstream" with one or two bytes wrong,
    // lost or added ("ndstream", "endstrem", "endstreaam").
    bool damagedEndKeyword(const char* p) const
    {
        const char* e = TokenEnd(p, end);
        const std::string_view word = "endstream";
        const std::size_t n = static_cast<std::size_t>(e - p);
        if (n + 2 < word.size() || n > word.size() + 2)
            return false;
        // Edit distance, row by row.
        std::size_t row[12];
        for (std::size_t j = 0; j <= word.size(); ++j)
            row[j] = j;
        for (std::size_t i = 1; i <= n; ++i) {
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= word.size(); ++j) {
                const std::size_t above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (p[i - 1] == word[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        return row[word.size()] <= 2;
    }

    bool streamData(PdfObject* node, const char*& p)
    {
        // The data starts after the keyword's line end; spaces and tabs
        // that some producers write before it belong to the keyword's line.
        const char* keyword = p;
        const char* blanksEnd = p;
        while (blanksEnd < end && (*blanksEnd == ' ' || *blanksEnd == '\t'))
            ++blanksEnd;
        p = blanksEnd < end && (*blanksEnd == '\r' || *blanksEnd == '\n') ? lineEnd(blanksEnd) : lineEnd(keyword);
        // A direct Length that ends the data just before "endstream" is
        // trusted, so that data holding the word itself is kept whole; where
        // it ends the data so only when the blanks before the line end are
        // taken as data, they are.
        const char* byLength = nullptr;
        if (const PdfObject* child = childWithKey(node, "Length", KindInteger)) {
            long long length = IntegerReading(child->value().data(), child->value().data() + child->value().size());
            auto endsData = [&](const char* start) {
                return length > 0 && length <= end - start &&
                       startsWith(SkipWhite(start + length, end), end, "endstream");
            };
            if (p != lineEnd(keyword) && !endsData(p) && endsData(lineEnd(keyword)))
                p = lineEnd(keyword);
            // A stray byte or two between the keyword and its line end
            // ("streamx", "stream2"): where the Length ends the data from
            // that line end right at "endstream" or at the line end before
            // it, and not so from where it starts now, it starts there.
            auto endsDataRightThere = [&](const char* start) {
                if (length <= 0 || length > end - start)
                    return false;
                const char* q = start + length;
                return startsWith(q, end, "endstream") || startsWith(lineEnd(q), end, "endstream");
            };
            const char* eol = keyword;
            while (eol < end && eol - keyword < 8 && *eol != '\r' && *eol != '\n')
                ++eol;
            if (eol > blanksEnd && eol < end && (*eol == '\r' || *eol == '\n') && !endsDataRightThere(p) &&
                endsDataRightThere(lineEnd(eol)))
                p = lineEnd(eol);
            // So too for a stray control or 8-bit byte or two in place of the
            // line end, where the keyword has none (a printable byte may be
            // the data's own first, as may any after a line end).
            auto stray = [](char c) {
                const auto b = static_cast<unsigned char>(c);
                return (b < 0x20 || b > 0x7e) && !IsPdfWhite(b);
            };
            if (p == keyword)
                for (int k = 1; k <= 2 && k <= end - keyword && stray(keyword[k - 1]) && !endsDataRightThere(p); ++k)
                    if (endsDataRightThere(keyword + k))
                        p = keyword + k;
            if (length > 0 && length <= end - p)
                byLength = p + length;
        }
        const char* from = byLength && startsWith(SkipWhite(byLength, end), end, "endstream") ? byLength : p;
        // The data of this object ends before its "endobj" or the header of
        // the object after it: an "endstream" beyond them is another's,
        // unless the Length ends the data just before it.
        const char* close = FindSequence(from, end, "endstream", 9);
        if (close && !(byLength && close == SkipWhite(byLength, end)) && objectEnd(p, close))
            close = nullptr;
        if (close && !byLength && childWithKey(node, "Length", KindReference)) {
            // A Length given by reference names an object that the parse of
            // this one does not read: the data runs to the "endstream" that
            // the object's "endobj" follows, where that Length ends it, so
            // that data holding the word itself is kept whole.  Without such
            // an "endstream" the first one ends it.
            const char* bound = objectEnd(close, end);
            for (const char* c = close; c && (!bound || c < bound); c = FindSequence(c + 9, end, "endstream", 9)) {
                if (startsWith(SkipWhite(c + 9, end), end, "endobj")) {
                    close = c;
                    break;
                }
            }
        }
        const char* after = close ? close + 9 : nullptr;
        if (!close && byLength) {
            // No "endstream" of this object: the Length is trusted when a
            // misspelt keyword, "endobj" or the end of the text follows the
            // data.
            const char* q = SkipWhite(byLength, end);
            if (q == end || startsWith(q, end, "endobj") || damagedEndKeyword(q) || startsWith(q, end, "end")) {
                close = byLength;
                after = startsWith(q, end, "endobj") ? q : TokenEnd(q, end);
            }
        }
        const char* bound = close ? nullptr : objectEnd(p, end);
        if (bound) {
            // Nor a Length that fits: the data runs to this object's end,
            // less a misspelt keyword on its last line (the line end before
            // it stays, as before "endstream"), as other readers take it.
            close = bound;
            after = startsWith(bound, end, "endobj") ? bound : end;
            const char* last = close;
            while (last > p && IsPdfWhite(static_cast<unsigned char>(last[-1])))
                --last;
            const char* token = last;
            while (token > p && !IsPdfWhite(static_cast<unsigned char>(token[-1])))
                --token;
            if (token < last && damagedEndKeyword(token) && TokenEnd(token, end) >= last)
                close = token;
        }
        if (!close)
            return false;
        PdfObject* data = add(node, {}, KindStreamData);
        std::size_t n = static_cast<std::size_t>(close - p);
        if (n) {
            if (borrowStreams) {
                data->setStream(reinterpret_cast<std::uint8_t*>(const_cast<char*>(p)), n, false);
            } else {
                auto* copy = static_cast<std::uint8_t*>(std::malloc(n));
                if (!copy)
                    throw std::bad_alloc();
                std::memcpy(copy, p, n);
                data->setStream(copy, n, true);
            }
        }
        node->kind_ = KindStream;
        p = after;
        return true;
    }

    // The whole object.  Returns 1 when "obj" was found.
    int indirect(PdfObject* root)
    {
        if (!start || start >= end)
            return 0;
        const char* obj = FindSequence(start, end, "obj", 3);
        if (!obj)
            return 0;
        root->parsed_ = true;
        // Regular bytes glued to the keyword of the header ("obj\xa1",
        // "obj9<<") are stray: the value is read after them.  When none can
        // be read there, the bytes are read as the value, as they stand.
        const char* stray = member ? obj + 3 : strayAfterKeyword(obj);
        if (stray != obj + 3) {
            const char* p = skipBlank(stray, end);
            if (p < end && !startsWith(p, end, "endobj")) {
                value(root, p);
                if (!incomplete && !root->rawKept_) {
                    root->strayDropped_ = true;
                    return 1;
                }
                root->clearChildren();
                root->releaseStream();
                root->assignValue(std::string_view{});
                root->rawKept_ = root->parseIncomplete_ = incomplete = keyLost = false;
            }
        }
        value(root, skipBlank(obj + 3, end));
        return 1;
    }

    // Where the regular bytes after the "obj" of a header "N G obj" at the
    // start of the text end (right after the keyword when none follow, or
    // when "obj" is no such header's).
    const char* strayAfterKeyword(const char* obj) const
    {
        // The common case first: nothing glued to the keyword.
        if (obj + 3 >= end || IsPdfDelimiter(static_cast<unsigned char>(obj[3])) || obj[3] == '%')
            return obj + 3;
        const char* p = SkipWhite(start, end);
        for (int part = 0; part < 2; ++part) {
            const char* digits = p;
            while (p < obj && isDigit(*p))
                ++p;
            const char* white = p;
            p = SkipWhite(p, obj);
            if (white == digits || p == white)
                return obj + 3;
        }
        if (p != obj)
            return obj + 3;
        p = obj + 3;
        while (p < end && !IsPdfDelimiter(static_cast<unsigned char>(*p)) && *p != '%')
            ++p;
        return p;
    }

    // The object's value, from p on.
    void value(PdfObject* root, const char* p)
    {
        const char* body = p;
        if (p < end && StartsNumber(p, end) && !LooksLikeReference(start, p, end)) {
            header(root, isReal(p, end) ? KindReal : KindInteger);
            addToken(root, {}, p, static_cast<PdfObjectKind>(root->kind_));
            return;
        }
        if (startsWith(p, end, "<<")) {
            header(root, KindDictionary);
            p += 2;
            if (!dictionary(root, p, "endobj") || incomplete)
                verbatim(root, body, p);
            return;
        }
        if (p < end && *p == '[') {
            header(root, KindArray);
            ++p;
            if (!array(root, p, "endobj") || incomplete)
                verbatim(root, body, p);
            return;
        }
        if (p < end && *p == '(') {
            header(root, KindString);
            const char *first, *last;
            if (!stringSpan(p + 1, first, last))
                incomplete = true;
            root->assignValue(first, last);
            return;
        }
        const char* close = FindSequence(start, end, "endobj", 6);
        if (close && close > body) {
            header(root, KindName);
            add(root, {}, KindName, span(body, close));
        } else {
            header(root, KindEmpty);
        }
    }

    void header(PdfObject* root, PdfObjectKind kind)
    {
        const char* p = SkipWhite(start, end);
        long long number = IntegerReading(p, end);
        p = TokenEnd(p, end);
        long long generation = IntegerReading(p, end);
        root->objectNumber_ = number > INT_MAX ? INT_MAX : static_cast<int>(number);
        root->generation_ = generation > INT_MAX ? INT_MAX : static_cast<int>(generation);
        root->kind_ = kind;
    }

    // The body could not be read to its end: keep it as raw bytes up to
    // "endobj" so that writing the object gives it back unchanged.
    void verbatim(PdfObject* root, const char* body, const char* stoppedAt)
    {
        root->parseIncomplete_ = true;
        const char* close = FindSequence(stoppedAt < body ? body : stoppedAt, end, "endobj", 6);
        if (!close)
            return;   // no end in sight: keep what was read
        root->clearChildren();
        root->releaseStream();
        root->kind_ = KindName;
        root->rawKept_ = true;
        add(root, {}, KindName, span(body, close));
    }
};

int PdfObject::ParseIndirectObject(const char* start, const char* end)
{
    ObjectParser parser{start, end, HasPendingText() && extra_->pendingBorrowed};
    parser.member = HasPendingText() && extra_->pendingMember;
    int result = parser.indirect(this);
    if (parser.incomplete)
        parseIncomplete_ = true;
    keyLost_ = parser.keyLost;
    return result;
}

void PdfObject::ParseHeader(const char* start, const char* end, PdfObjectKind kind)
{
    ObjectParser parser{start, end, false};
    parser.header(this, kind);
}

int PdfObject::ParseArray(PdfObject* node, const char*& position, const char* end, std::string_view terminator)
{
    ObjectParser parser{position, end, false};
    return parser.array(node, position, terminator);
}

int PdfObject::ParseDictionary(PdfObject* node, const char*& position, const char* end,
                               std::string_view terminator)
{
    ObjectParser parser{position, end, false};
    return parser.dictionary(node, position, terminator);
}
