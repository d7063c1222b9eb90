#pragma once
// Reading the source PDF file as text: windows over the file or over a copied
// object, token searches that stay inside one object, value extraction and
// the decoders of PDF strings.  No object model is built: every lookup scans
// the text of one object found through the source cross-reference offsets.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ZentContext;

// Where an object text lies among the source's bytes: the text is the
// `length` bytes from `offset` and a line feed (offset -1: not known).
struct ZentSourceBytes {
    std::int64_t offset = -1;
    std::size_t length = 0;
};

// Bytes read per file window.
inline constexpr std::size_t kZentWindowSize = 131072;

// A scan position over source text.  A file window holds bytes read from the
// source file and is refilled from the file position that follows its last
// byte when a scan reaches its end; a text window is a copy in memory and is
// never refilled.  `data` holds exactly the valid bytes (its c_str() supplies
// the terminating NUL).
struct ZentSourceWindow {
    std::string data;
    std::size_t cursor = 0;
    bool fileWindow = false;
    std::int64_t nextFileOffset = -1;   // file offset of the byte after data

    // Where the window's object ends ("endobj" or "%EOF") and its next NUL
    // byte, found once per content so that repeated searches in one long
    // object do not scan it again.  Whoever replaces `data` calls changed().
    struct ObjectEnd {
        bool known = false;
        std::size_t end = std::string::npos;
        std::size_t nulFrom = std::string::npos, nul = std::string::npos;
    } objectEnd;
    void changed() { objectEnd = ObjectEnd{}; }

    std::size_t length() const { return data.size(); }
    bool atEnd() const { return cursor >= data.size(); }
    unsigned char cur() const {
        return cursor < data.size() ? static_cast<unsigned char>(data[cursor]) : 0;
    }
    std::string_view rest() const {
        return cursor < data.size() ? std::string_view(data).substr(cursor) : std::string_view();
    }
    static ZentSourceWindow text(std::string_view t) {
        ZentSourceWindow w;
        // A text window ends at its first NUL, as a C text would.
        std::size_t nul = t.find('\0');
        w.data.assign(nul == std::string_view::npos ? t : t.substr(0, nul));
        return w;
    }
};

// ---- file callbacks over the source file ----------------------------------
std::size_t zentFileRead(ZentContext* ctx, void* buffer, std::size_t count);
int zentFileSeek(ZentContext* ctx, std::int64_t offset, int whence);
std::int64_t zentFileTell(ZentContext* ctx);

// Reads up to count bytes at offset (from the start of the file) into out.
// out holds exactly the bytes read.
void zentReadAt(ZentContext* ctx, std::int64_t offset, std::size_t count, std::string& out);

// Up to count bytes of the source's own bytes at offset, as far as the block
// of the read cache that holds offset reaches; empty past the source's
// length (where rewritten objects are read back from the output).
std::string_view zentCachedSource(ZentContext* ctx, std::int64_t offset, std::size_t count);

// True when text at pos begins with token, letter case ignored.
bool zentStartsWithNoCase(std::string_view text, std::size_t pos, std::string_view token);

// ---- names ----------------------------------------------------------------
// A name as written ("/" included) with each #xx escape replaced by its
// byte: "/K#69ds" is "/Kids".
std::string zentDecodeName(std::string_view name);
// True when the name written at pos (its "/" included; the name ends at
// the first delimiter or white space) begins with prefix once its escapes
// are decoded, letter case ignored.  end, when given, receives where the
// name ends.
bool zentNameStartsWith(std::string_view text, std::size_t pos, std::string_view prefix, std::size_t* end = nullptr);

// ---- byte classes ---------------------------------------------------------
bool zentIsWindowSpace(unsigned char c);   // NUL HT LF FF CR space
bool zentIsTextSpace(unsigned char c);     // HT LF FF CR space
bool zentIsTokenEnd(unsigned char c);      // NUL, white space, / [ ] < >

// ---- scans over a window (a file window is refilled at its end) -----------
void zentSkipWhitespace(ZentContext* ctx, ZentSourceWindow& w);
void zentSkipToDelimiter(ZentContext* ctx, ZentSourceWindow& w);
void zentSkipToChar(ZentContext* ctx, ZentSourceWindow& w, char c);
void zentAdvance(ZentContext* ctx, ZentSourceWindow& w);
// Non-negative decimal integer; 0 when no digit comes before the end of the
// data.  Values beyond what 64 bits hold saturate.
std::int64_t zentReadNumber(ZentContext* ctx, ZentSourceWindow& w);
std::int64_t zentReadSubsectionCount(ZentContext* ctx, ZentSourceWindow& w);

// ---- search and values ----------------------------------------------------
// With a window (withWindow true): first the exact search inside the object of
// the window when it holds NUL bytes, then the byte-by-byte search that stops
// at "endobj", "%EOF", a NUL or the window's end.  Without a window only the
// second stage runs, over the text up to its NUL.
int zentFindToken(ZentSourceWindow& w, std::string_view token, bool withWindow = true);
int zentFindTokenInObject(ZentSourceWindow& w, std::string_view token);
// Position of the first exact occurrence of token in data, npos when none.
std::size_t zentFindBytes(std::string_view data, std::string_view token);
// Convenience: token search over a plain text from pos; npos when not found.
// searchedAll (when given): set when the search reached the text's end, so
// that the token (letter case ignored) occurs nowhere after pos; clear when
// it stopped early (at a NUL, "endobj" or "%EOF") or found the token.
std::size_t zentFindTokenIn(std::string_view text, std::string_view token, std::size_t pos = 0,
                            bool* searchedAll = nullptr);

int zentIsReference(std::string_view text);
// text: its first opening token opens the construct.  1 with endPos just after
// the matching closing token; 0 when it does not close.
int zentFindKeyValue(std::string_view text, std::string_view open, std::string_view close,
                     std::size_t& endPos);
// The value of key in text: a balanced dictionary or array, or the whole text
// of the referenced object.  0 when the key is absent (out unchanged).
int zentCopyKeyValue(ZentContext* ctx, std::string_view text, std::string& out, std::string_view key);

// ---- objects --------------------------------------------------------------
// Window of kZentWindowSize bytes at the object's offset; an object number
// outside the table or without an offset gives an empty window.
void zentReadObjectWindow(ZentContext* ctx, ZentSourceWindow& w, std::int64_t objectNumber);
// The same with a window of `length` bytes.
void zentReadObjectAt(ZentContext* ctx, ZentSourceWindow& w, std::size_t length, std::int64_t objectNumber);
// Copy of the object that starts at the cursor, through "endobj" and a line
// feed (so that whatever is written after it starts on a line of its own).
void zentCopyObjectText(ZentSourceWindow& w, std::string& out);
// Where the value of an object begins in its text: past its header
// "n g obj" and the white space after it; 0 when the text does not begin
// with a header.
std::size_t zentObjectValueStart(std::string_view text);
// True when text, after white space other than NUL, begins with the object
// header "number generation obj".
bool zentHeaderIs(std::string_view text, std::int64_t number, int generation);
// True when text, read at the row of object number, begins with that row's
// own header.  Bytes that begin otherwise (another object's header, or
// none) make the row a damaged one: the first such number is recorded in
// ctx->misplacedObject.  A free row names no object: false, not recorded.
bool zentRowLeadsToObject(ZentContext* ctx, std::int64_t number, std::string_view text);
// Where the value of object number begins in text, read at its row: past
// its own header and the white space after it, the one check of
// zentRowLeadsToObject made once; npos where that is false.
std::size_t zentRowValueStart(ZentContext* ctx, std::int64_t number, std::string_view text);
// Reads an object and returns its text copy, from its first byte through
// "endobj" and a line feed, whatever its length and whatever bytes its
// strings hold (empty when it has no offset, or when its row leads to
// bytes that are not its own: see zentRowLeadsToObject).
std::string zentReadObjectText(ZentContext* ctx, std::int64_t objectNumber);
// The same text into out (its room kept); span, when given, receives where
// the text lies when it was taken straight from the source's bytes, which
// read the same until the document is closed.
void zentReadObjectTextInto(ZentContext* ctx, std::int64_t objectNumber, std::string& out, ZentSourceBytes* span);
// The bytes that span names, read again (valid until the next read of the
// source); empty when they cannot be read.
std::string_view zentSourceBytes(ZentContext* ctx, const ZentSourceBytes& span);

// ---- plain-text scans -----------------------------------------------------
// Past white space (NUL included).
std::size_t zentSkipSpaces(std::string_view text, std::size_t pos);
std::size_t zentSkipToken(std::string_view text, std::size_t pos);
// Leading decimal integer of the text at pos, as zentReadNumber reads it.
std::int64_t zentTextNumber(std::string_view text, std::size_t pos = 0);

// ---- strings --------------------------------------------------------------
// The decoders append to out, never beyond maxOut bytes (the rest is dropped).
// Positions are indexes into text; npos stands for "none".
inline constexpr std::size_t kZentNoPos = std::string_view::npos;
std::size_t zentDecodeString(std::string& out, std::string_view text, std::size_t cursor,
                             std::size_t end, std::size_t maxOut = 2048);
std::size_t zentDecodeHexString(std::string_view text, std::size_t cursor, std::string& out,
                                std::size_t maxOut = 2048);
std::size_t zentDecodeLiteralString(std::string& out, std::string_view text, std::size_t cursor,
                                    std::size_t end, std::size_t maxOut = 2048);

// ---- the tokens of one object ---------------------------------------------
// These scans read PDF syntax rather than bytes: literal and hexadecimal
// strings (whatever bytes they hold, NUL included), comments and stream data
// are passed over whole, so that a delimiter or keyword inside them counts
// for nothing.

// True for the PDF delimiters ( ) < > [ ] { } / %.
bool zentIsPdfDelimiter(unsigned char c);
// Passes white space (NUL included) and comments from pos.
std::size_t zentSkipPdfSpace(std::string_view text, std::size_t pos);
// The end of the token that starts at pos: a literal or hexadecimal string
// (to the end of the text when it does not close), a name, "<<", ">>", one
// other delimiter, or a run of regular bytes.
std::size_t zentTokenEnd(std::string_view text, std::size_t pos);
// The end of the value that starts at pos: a dictionary or an array through
// its matching close, a reference through its "R", otherwise one token.
// npos when a dictionary or array does not close before the text ends (or
// before a keyword that cannot stand inside one: "endobj", "stream", "obj").
std::size_t zentValueEnd(std::string_view text, std::size_t pos);
// The end of the number written in place at pos (digits, sign, point) where
// zentValueEnd would end it; npos for anything else: a reference "n g R",
// another value, or one that needs zentValueEnd's closer look.
std::size_t zentDirectNumberEnd(std::string_view text, std::size_t pos);

// Where the object whose text starts at pos ends.  closed: the position of
// its "endobj".  Not closed: where the text of the object certainly stops
// (a "%EOF" comment, "xref", "trailer" or "startxref", or the next object's
// "n g obj").  npos when the text ends before either is seen: more bytes
// are needed to tell.
std::size_t zentScanObjectEnd(std::string_view text, std::size_t pos, bool& closed);
// The same answer from the token walk alone, without the plain search that
// zentScanObjectEnd tries first (the two must agree wherever that search
// answers).
std::size_t zentScanObjectEndByTokens(std::string_view text, std::size_t pos, bool& closed);

// One key of a dictionary and its value, as positions into the text.
struct ZentDictEntry {
    std::size_t key = 0, keyEnd = 0;       // the name, "/" included
    std::size_t value = 0, valueEnd = 0;   // empty when the key has no value
};

// A dictionary scanned at its top level: its own keys only, nested
// dictionaries, arrays and strings passed over as values.
struct ZentDict {
    std::size_t open = kZentNoPos;    // the "<<"
    std::size_t close = kZentNoPos;   // the closing ">>"
    std::vector<ZentDictEntry> entries;
    // The first entry whose key is key (letter case ignored, #xx escapes
    // decoded); null when none.
    const ZentDictEntry* find(std::string_view text, std::string_view key) const;
    // Whether the dictionary's bytes hold a "#" at all: -1 until a find
    // first needs to know (zentScanDict starts it over).
    mutable signed char escapes = -1;
};

// Scans the dictionary that the text holds from pos: its "<<" may follow an
// object header ("12 0 obj").  False when no dictionary opens there or it
// does not close.
bool zentScanDict(std::string_view text, std::size_t pos, ZentDict& out);

// True when an object's text, from its dictionary at `from`, is whole PDF
// syntax: each dictionary holds keys (names) each followed by a value,
// brackets close with their own kind, every other value is whole, and
// nothing but "endobj" follows the dictionary.  The value scan passes over
// such damage ("[4 0 R >>" reads as one array, "<< /A < /B 1 >>" as one
// entry, a dictionary closed early leaves the rest of its entries after
// it), and an object rewritten from that reading would splice new keys into
// it.
bool zentReadsWhole(std::string_view text, std::size_t from);
// zentScanDict from 0 and zentReadsWhole in one pass, for the common case of
// a dictionary written in plain syntax (names, numbers, references, true,
// false, null, arrays and dictionaries; no strings, comments or lone
// brackets): true when the text is so written and reads whole, with out as
// zentScanDict fills it.  False when it cannot tell (other syntax, or not
// whole): the two scans decide, and out is of no use.
bool zentScanPlainWholeDict(std::string_view text, ZentDict& out);

// The value text of an entry (empty for none).
inline std::string_view zentEntryValue(std::string_view text, const ZentDictEntry& e) {
    return text.substr(e.value, e.valueEnd - e.value);
}
// True when the value is a reference "n g R"; number receives n.
bool zentValueIsReference(std::string_view value, std::int64_t* number = nullptr);
