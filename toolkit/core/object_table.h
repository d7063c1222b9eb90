#pragma once
// The document's index of indirect objects: one entry per object number,
// filled by the cross-reference reader; object-stream members are extracted
// on first access.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/memory.h"

#include "toolkit/core/pdf_object.h"

struct FilterDecode;
class PdfDocument;

// How a stream's filter chain was undone (PdfObjectTable::DecodeStream).
struct StreamDecoding {
    enum class Outcome {
        // Every filter and predictor undone; the data as it was written.
        Complete,
        // The data broke a filter's rules (cut short, a byte or code the
        // filter does not have): what decoded before the damage went on
        // through the rest of the chain.
        Damaged,
        // A filter or parameter the decoder does not follow: the chain
        // stops there, and the data is what the filters before it gave (a
        // predictor that cannot be undone: the data of its filter).
        NotFollowed,
        // The data would decode to more than the document may decode: no data.
        OverBudget,
    };
    Outcome outcome = Outcome::Complete;
    std::vector<std::uint8_t> data;
    // The chain's filters, full names, and how many of them, from the
    // first, were undone; with `images` a JPEG or JPEG 2000 filter at the
    // end stays encoded and is not counted.
    std::vector<std::string> filters;
    std::size_t undone = 0;
    // NotFollowed because of the predictor.
    bool predictorLeft = false;
};

struct StreamDecodeOptions {
    // Image data: CCITT fax data is decoded to rows of the stream's Width
    // and Height, and JPEG (DCTDecode) and JPEG 2000 (JPXDecode) data as
    // the last filter is kept encoded.  Otherwise those filters are not
    // followed.
    bool images = false;
    // The data as read up to "endstream", whatever the Length says.
    bool wholeData = false;
};
class PdfObjectTable;
struct TrueTypeFontInfo;

enum PdfXrefEntryType : int {
    EntryFree = 0,
    EntryInFile = 1,
    EntryInObjectStream = 2,
    EntryObjectStreamExpanded = 3,
    EntryObjectStreamFailed = 4,
};

struct PdfXrefEntry {
    // Entry type 1: offset of the object's text; 2: number of the containing
    // object stream; 0: next free object; -1 while undefined.
    std::int64_t offset = 0;
    std::int64_t newOffset = 0;     // where the save wrote the object, 0 when it did not
    std::unique_ptr<PdfObject> node;
    int objectNumber = 0;
    // Generation; the index inside the object stream for type 2 until the
    // object is extracted (then 0); -1 while undefined.
    int generation = 0;
    int pageNumber = 0;             // 1-based page position of a page object
    std::uint8_t formExported = 0;
    std::uint8_t entryType = EntryFree;   // a PdfXrefEntryType
    unsigned char typeChar = 'n';   // 'n', 'f', or 255 while undefined
    // Set once the node was made from the file text (so it is not made twice).
    bool nodeMade = false;

    bool Defined() const { return offset >= 0; }
};
static_assert(sizeof(PdfXrefEntry) <= 40, "one cross-reference entry per object: keep it small");

class PdfXrefList {
public:
    explicit PdfXrefList(PdfObjectTable* table) : table_(table) {}

    // The entry of an object number.  When automatic loading is on, an
    // object-stream member is extracted first, and the root node of an object
    // stored in the file is made on first access.  A number outside the table
    // gives an empty entry without a node (never an entry of the table).
    PdfXrefEntry& At(int objectNumber);
    // The entry's node, extracting an object-stream member first; null for a
    // number outside the table.
    PdfObject* EnsureLoaded(int objectNumber, int dropFlag);
    bool Contains(int objectNumber) const { return objectNumber >= 0 && objectNumber < size_; }
    int Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    // Makes the table at least count entries long (new entries undefined).
    // Refused beyond MaxEntries() (the largest object number a PDF file may
    // use, plus one); returns false then.
    bool Grow(std::int64_t count);
    static constexpr std::int64_t MaxEntries() { return kMaxEntries; }
    // Entries below this number are kept in one block; those above it only
    // when a section defines them, so that a few high object numbers in a
    // small file cost no more than the entries they have.
    void SetDenseLimit(std::int64_t n) { denseLimit_ = n; }
    PdfXrefEntry& Append();
    void Clear();
    // The entry without any loading (object streams stay as they are); an
    // entry that no section defined is made undefined on first use.
    PdfXrefEntry& Raw(int objectNumber);
    // The entry if the table holds one for the number (no loading), else null.
    PdfXrefEntry* Find(int objectNumber)
    {
        if (objectNumber >= 0 && static_cast<std::size_t>(objectNumber) < entries_.size())
            return &entries_[static_cast<std::size_t>(objectNumber)];
        return findSparse(objectNumber);
    }
    // Calls f(entry) for every entry held, dense ones in number order first.
    template <typename F>
    void ForEach(F&& f)
    {
        for (PdfXrefEntry& e : entries_)
            f(e);
        for (auto& [number, e] : sparse_)
            f(e);
    }

    int autoLoadArgument = 0;
    int autoLoad = 0;

private:
    friend class PdfObjectTable;
    void makeNode(PdfXrefEntry& entry);
    // For an object-stream member without a node: expands its object stream
    // (the number's container) unless that was done.
    void expandContainer(PdfXrefEntry& entry, int objectNumber, int dropFlag);

    PdfObjectTable* table_;
    static constexpr std::int64_t kMaxEntries = 8388608;
    static void makeUndefined(PdfXrefEntry& e);

    // A deque keeps references to entries valid while new objects are
    // appended; so does the map of entries above the dense block.
    PdfXrefEntry* findSparse(int objectNumber);
    std::deque<PdfXrefEntry, PoolAllocator<PdfXrefEntry>> entries_;
    std::unordered_map<int, PdfXrefEntry> sparse_;
    int size_ = 0;
    std::int64_t denseLimit_ = kMaxEntries;
    PdfXrefEntry outside_;
};

class PdfObjectTable {
public:
    explicit PdfObjectTable(PdfDocument* document = nullptr);
    ~PdfObjectTable();
    PdfObjectTable(const PdfObjectTable&) = delete;
    PdfObjectTable& operator=(const PdfObjectTable&) = delete;

    PdfDocument* document;
    std::int64_t firstXrefPosition = -1;
    PdfXrefList xref;
    int encryptV = 0;
    int encryptR = 0;
    int encryptKeyLength = 0;
    int encryptP = 0;
    int rootNumber = 0;
    int infoNumber = -1;
    int encryptNumber = -1;
    int encryptPresent = 0;
    // Whether ReadXref checks each row against its object's header (and
    // mends rows that miss); off only for files this program wrote itself.
    bool checkRows = true;

    int Size() const { return xref.Size(); }

    // Cross-reference reading --------------------------------------------
    // Reads every section from the file's current position; the number of
    // entries, 0 on failure.
    int ReadXref(PdfDocument& document);
    // Where the cross-reference data that was read places objects: rows
    // that lead to their objects' headers, members that rows place in
    // object streams, objects of a later update taken from the file; not
    // those that a scan of the file placed for rows that missed or for no
    // row at all.
    struct ReadPlacement {
        std::int64_t offset;   // or the object stream's number
        int number;
        int generation;        // or the index in the object stream
        std::uint8_t entryType;
        // Where the section that gave the row stands, when it is older than
        // the newest update (a definition found after it is newer); -1 for
        // the newest data.
        std::int64_t olderSection = -1;
    };
    struct ReadData {
        std::vector<ReadPlacement> placements;
        int root = 0;
        int info = -1;
        // Definitions from here on (those of a torn update) only stand in
        // for an object that nothing else defines.
        std::int64_t scanEnd = INT64_MAX;
    };
    ReadData ReadPlacements();
    // Rebuilds the table from the objects found in the file ("N G obj",
    // the last definition of a number winning; members of the object
    // streams found; the catalog of the last trailer that names one, else
    // the last catalog found).  What the cross-reference data that was read
    // (`read`) places wins over the scan: the scan only supplies what the
    // data leaves out.  The number of entries, 0 (table empty) when no
    // catalog was found.
    int Reconstruct(PdfDocument& document, const ReadData* read = nullptr);
    // Takes the objects that stand in [from, to) of the file, updates whose
    // sections cannot be read, as the newest definitions (the last one of a
    // number winning), with the catalog, information and encryption their
    // last trailer names.
    void TakeLaterObjects(PdfDocument& document, std::int64_t from, std::int64_t to);
    // Set before ReadXref when the sections it reads are not the newest
    // update's (whose section could not be read): every row read is older
    // than a definition found after its section.
    bool newerUpdateUnread = false;
    // Where the update whose sections ReadXref reads ends: definitions
    // found from there on (a torn update) never replace a row.
    std::int64_t updateLimit = INT64_MAX;
    // Where the section that gave an entry's row stands when that section
    // is older than the newest update; -1 for a row of the newest update's
    // sections or an entry that no row gave.  For a table's row that is not
    // in the usual form, in sections that cannot be read whole, and that
    // leads to an offset before the section older than its own (outside its
    // own update): where that older section stands, so that a definition
    // inside the row's own update wins over it.
    std::int64_t OlderSectionOf(int objectNumber) const;
    // Set by ReadXref when a section could not be read whole (a Prev chain
    // that loops, an earlier section that cannot be read, rows cut short):
    // the table may lack objects that the file holds.
    bool sectionsDamaged = false;
    // The table was rebuilt by Reconstruct.
    bool reconstructed = false;

    // Objects --------------------------------------------------------------
    // The node of an object number (extracting object-stream members), null
    // for a number outside the table or an object without a node.
    PdfObject* GetObject(int objectNumber, int dropFlag = 0);
    // Follows a reference node to its target's node; any other node is
    // returned as it is.
    PdfObject* Resolve(PdfObject* node);
    // A value as readers take it: a reference followed to its object (to
    // the number's node for an object that holds a number), any other node
    // as it is; null for a reference to no object.
    PdfObject* ResolveValue(PdfObject* node);
    // Appends an entry with a new empty dictionary root; its object number.
    int NewObject();
    // 0 when the object stream was expanded, -1 otherwise.
    int LoadObjectStream(PdfObject* container, int dropFlag);
    // Expands every object stream that still holds members which have no
    // node, giving up each container once its members are out; a member's
    // node is made when it is first asked for.
    void ExpandObjectStreams();
    // The text ("N 0 obj ... endobj ") an expanded object stream gave the
    // member, which stays until the table closes; empty for any other
    // object.
    std::string_view MemberText(int objectNumber) const;
    // The text of an object-stream member that has no node and was never
    // given one, its object stream expanded first as GetObject would; empty
    // for any other object.  No node is made.
    std::string_view UnmadeMemberText(int objectNumber);
    // Hands back the members' texts once no node borrows from them (every
    // member's tree was written and dropped, as the save does); false, with
    // nothing changed, while one does.  A member asked for later gets no
    // node, as any object whose tree the save consumed.
    bool ReleaseMemberTexts();
    void ReadEncryptDictionary();
    void Close();

    // TrueType font objects (truetype_font.cpp) ------------------------------
    // A new font object for the installed face: a Type0 font for a GB2312
    // face, else a simple TrueType font with WinAnsiEncoding and widths.  The
    // weight text followed by the style text (or the style text alone) is the
    // BaseFont suffix, written after a "," when longer than one character.
    // The font's object number, or -1 (nothing written) when the face cannot
    // be read.
    int AddTrueTypeFont(std::string_view face, std::string_view style, std::string_view weight);
    // The font objects for metrics already read; the font's object number.
    int WriteType0Font(const TrueTypeFontInfo& info, std::string_view suffix);
    int WriteTrueTypeFont(const TrueTypeFontInfo& info, std::string_view suffix);

    // Stream data -------------------------------------------------------
    void GetFilterNames(PdfObject* stream, std::vector<std::string>& names);
    std::int64_t GetStreamLength(PdfObject* stream);
    // The stream's data through its filter chain with the parameters of each
    // filter (DecodeParms, a dictionary or an array with nulls): LZW's
    // EarlyChange 0 or 1, the PNG and TIFF predictors of Flate and LZW.  The
    // whole chain counts against the decode budget.
    StreamDecoding DecodeStream(PdfObject* stream, StreamDecodeOptions options = {});
    // The parameters of the filter at that place of the stream's chain: the
    // element of a DecodeParms array, or the single dictionary (either may
    // be an object of its own); null when there are none.
    PdfObject* FilterParms(PdfObject* stream, std::size_t index);
    // The stream's data decoded through its filter chain (a filter that
    // cannot be decoded ends the chain, damaged data gives what decoded
    // before the damage); nullopt when the node has no data or the data
    // passes the decode budget (a problem is noted).
    std::optional<std::vector<std::uint8_t>> GetDecodedStream(PdfObject* stream, StreamDecodeOptions options = {});
    int SetStreamLength(PdfObject* stream, std::int64_t length);
    // What the whole document may decode, all streams together (a guard
    // against data that expands without end); unlimited unless set.
    void SetDecodeBudget(std::size_t bytes) { decodeBudget_ = bytes; }
    std::size_t DecodeBudget() const { return decodeBudget_; }
    // What was decoded counts for the whole run over the document (every
    // read of its sections, the scan, the commands), since closing the
    // table does not forget it; this starts the count afresh, and forgets
    // the streams that passed the budget.
    void RestartDecodeBudget();
    // While it lives, what is decoded through the table may come to at most
    // one share of the budget (1 / kDecodeShare, less when less is left):
    // one object stream, or the content of one page, cannot take the whole
    // document's budget.
    class DecodeShare {
    public:
        explicit DecodeShare(PdfObjectTable& table);
        ~DecodeShare() { table_.decodeBudget_ = saved_; }
        DecodeShare(const DecodeShare&) = delete;
        DecodeShare& operator=(const DecodeShare&) = delete;
        // Whether less than a whole share was left: what was decoded before
        // took the rest.
        bool Cut() const { return cut_; }

    private:
        PdfObjectTable& table_;
        std::size_t saved_;
        bool cut_ = false;
    };
    static constexpr std::size_t kDecodeShare = 4;
    // A command that goes through the pages one after another holds one
    // page's data at a time.  While this lives, what a page decoded is given
    // back to the budget once the page is done (PageDone, and at the end),
    // so that the budget bounds what is held at once, not the sum of the
    // pages.  What is given back counts towards kPageByPageBytes for the
    // whole run, which bounds the time the pages may take: past it, pages
    // count against the budget as anything else does.
    class PageByPage {
    public:
        explicit PageByPage(PdfObjectTable& table) : table_(table), mark_(table.decoded_) {}
        ~PageByPage() { PageDone(); }
        PageByPage(const PageByPage&) = delete;
        PageByPage& operator=(const PageByPage&) = delete;
        void PageDone();

    private:
        PdfObjectTable& table_;
        std::size_t mark_;
    };
    static constexpr std::size_t kPageByPageBytes = std::size_t(1) << 30;
    // An object stream's data decoded within one share of the budget.
    std::optional<std::vector<std::uint8_t>> DecodeObjectStream(PdfObject* container);
    // One filter of a chain, counted against the budget; nullopt for a
    // filter that cannot be decoded and, with `overBudget` set, for data
    // that would decode to more than the budget leaves.  `how` passes the
    // filter's parameters and tells whether the data kept its rules.
    std::optional<std::vector<std::uint8_t>> DecodeFilter(const std::uint8_t* data, std::size_t length,
                                                          std::string_view name, bool& overBudget,
                                                          FilterDecode* how = nullptr);
    int SetFilterName(PdfObject* stream, std::string_view name);

    // What the reading lost: one text per problem (an object stream that
    // would not expand, cross-reference rows that could not be read, ...).
    // A document with problems is not saved over its own input.
    const std::vector<std::string>& Problems() const { return problems_; }
    // Object numbers of the cross-reference streams that were read; a
    // whole rewrite with a classic table does not write them again.
    const std::vector<int>& XrefStreamNumbers() const { return xrefStreams_; }
    void AddProblem(std::string text);
    // Takes a problem back (a loss that turned out to be none).
    void WithdrawProblem(const std::string& text);
    // The objects whose rows lead nowhere and that the file holds nowhere
    // else, and the problem noted for each.
    const std::vector<int>& Unfound() const { return unfound_; }
    static std::string UnfoundProblem(int number);

    // Where the text of each object stored in the file may end at the
    // latest: the next object's offset, a cross-reference section or the end
    // of the file.  Set by the open once every section is read.
    void SetTextBoundaries(platform::LargeVector<std::int64_t> boundaries);

private:
    friend class PdfXrefList;
    friend struct XrefReader;
    std::vector<std::string> problems_;
    std::unordered_set<std::string> problemSet_;   // the same texts, to find one at once
    platform::LargeVector<std::int64_t> boundaries_;
    std::vector<int> xrefStreams_;
    // Numbers that ReadXref took from the scan of the file, and those it
    // found nowhere.
    std::vector<int> scanPlaced_;
    std::vector<int> unfound_;
    // Per entry, the section (counted from 1, the newest) whose row it
    // took, 0 for none; and where each section stands.
    platform::LargeVector<int> rowSection_;
    std::vector<std::int64_t> sectionPlaces_;
    // The numbers whose rows, in a table, were not in the usual form, and
    // the offsets those rows give (sorted once the sections are read).
    std::vector<std::pair<int, std::int64_t>> damagedRows_;
    std::vector<int> expanding_;   // object streams being expanded (Extends loops)
    // The members' texts, a block per object stream, carved from large
    // pieces that the system may back with huge pages.
    class TextStore {
    public:
        TextStore() = default;
        TextStore(const TextStore&) = delete;
        TextStore& operator=(const TextStore&) = delete;
        ~TextStore() { Clear(); }
        char* Take(std::size_t bytes);
        void Clear() noexcept;
        bool Empty() const { return pieces_.empty(); }

    private:
        static constexpr std::size_t kFirstPiece = std::size_t(256) << 10;
        static constexpr std::size_t kPiece = std::size_t(4) << 20;
        struct Piece {
            char* data;
            std::size_t size;
        };
        std::vector<Piece> pieces_;
        std::size_t used_ = 0;   // of the last piece
    };
    TextStore memberBlocks_;
    platform::LargeVector<std::string_view> memberTexts_;   // by object number, into those blocks
    std::size_t decodeBudget_ = SIZE_MAX;
    std::size_t decoded_ = 0;
    std::size_t givenBack_ = 0;   // by PageByPage, in the whole run
    // The data of the streams that passed the budget: read again (by a
    // scan after the sections, say), they fail at once.
    std::vector<std::pair<const std::uint8_t*, std::size_t>> overBudget_;
};

// 1 when the vector holds the value.
int ContainsInteger(const std::vector<int>& values, int value);

// Whether a stream is an object stream: its Type says so, or, its Type
// damaged or missing, it has the N and First an object stream has.
bool IsObjectStream(PdfObject* stream);
