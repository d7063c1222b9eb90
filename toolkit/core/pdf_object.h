#pragma once
// One node type for every PDF value.  An indirect object is a tree of nodes:
// the root carries the object number, generation and kind of the body;
// dictionaries and arrays hold their entries as children; every other value
// is a leaf keeping the bytes of its token as written.  A root read from a
// file keeps its raw text until an operation first needs the tree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "toolkit/core/block_pool.h"
#include "toolkit/core/byte_buffer.h"

enum PdfObjectKind : int {
    KindBoolean = 0,
    KindInteger = 1,
    KindReal = 2,
    KindString = 3,
    KindHexString = 4,
    KindName = 5,
    KindNull = 6,
    KindArray = 7,
    KindDictionary = 8,
    KindStream = 9,
    KindStreamData = 10,
    KindReference = 11,
    KindEmpty = 13,
    KindDeleted = 15,
};

class OutputSink;
class PdfObject;

// The nodes of one object's tree come from one arena that its root owns
// and that goes at once with the root (or when the root drops its
// children), instead of node by node.
class NodeArena {
public:
    NodeArena() = default;
    ~NodeArena();
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;
    // Memory for `bytes` aligned to `align` (a power of two up to 16).
    void* Allocate(std::size_t bytes, std::size_t align = alignof(std::max_align_t));
    // True while no chunk is held.
    bool Empty() const { return last_ == nullptr; }
    // Gives every chunk back (no node may be left in them).
    void Release();
    // For an empty arena: one chunk that holds exactly `bytes` (allocated
    // eight-byte aligned in multiples of eight), so that a tree whose size
    // is known takes no more.
    void StartExact(std::size_t bytes);
    void Swap(NodeArena& other) noexcept;

    // The first chunk holds a small dictionary; each one after it is twice
    // the one before, up to the largest.
    static constexpr std::size_t kFirstChunk = 16 + 8 * 64;
    static constexpr std::size_t kLargestChunk = 256 * 1024;

private:
    // Each chunk starts with the link to the one before it and its size.
    struct Chunk {
        Chunk* previous;
        std::size_t size;
    };
    Chunk* last_ = nullptr;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
    std::uint32_t chunkSize_ = kFirstChunk;
};

// Destroys a child node: its memory goes back to the heap, or stays in its
// arena until the arena goes.
struct PdfNodeDelete {
    void operator()(PdfObject* node) const noexcept;
};
using PdfNodePtr = std::unique_ptr<PdfObject, PdfNodeDelete>;

class PdfObject : public Pooled {
public:
    PdfObject();
    ~PdfObject();
    PdfObject(const PdfObject&) = delete;
    PdfObject& operator=(const PdfObject&) = delete;

    // Lazy parse -----------------------------------------------------------
    // 1 when the node is parsed (or now becomes so), 0 when it is unparsed
    // and has no pending text.  (A parsed node is told without a call: every
    // look at a node asks this first.)
    int EnsureParsed() { return parsed_ ? 1 : parsePending(); }
    // Takes over the raw text of an indirect object (no parse).
    void SetPendingText(std::unique_ptr<ByteBuffer> text);
    // Borrows the text (it must outlive the node or its parse).  A member
    // of an object stream comes framed as "N 0 obj" and its bytes, with no
    // header of the file.
    void SetPendingText(const char* text, std::size_t length, bool member = false);
    bool HasPendingText() const { return extra_ && extra_->pending; }
    // The raw text a node not parsed yet will be parsed from; empty otherwise.
    std::string_view PendingText() const
    {
        return HasPendingText() ? std::string_view(extra_->pendingData, extra_->pendingLength) : std::string_view();
    }
    bool IsParsed() const { return parsed_; }
    // True when the last parse of this root could not read the whole body;
    // the body was then kept as raw text (see ParseIndirectObject).
    bool ParseWasIncomplete() const { return parseIncomplete_; }
    // True when such a body was kept whole as raw text.
    bool KeptRawText() const { return rawKept_; }
    // True when the parse dropped stray bytes glued to the header's "obj".
    bool DroppedStrayBytes() const { return strayDropped_; }
    // True when the body is a dictionary that stopped at a value without a
    // key (a key that lost its slash): no reader can pair its entries.
    bool LostAKey() const { return keyLost_; }

    // Adding children (each returns the new child) -------------------------
    PdfObject* NewChild(int position, PdfObjectKind kind, int objectNumber = -1, int generation = -1);
    PdfObject* AddChild(std::string_view key, std::string_view value, PdfObjectKind kind,
                        int objectNumber = -1, int generation = -1);
    PdfObject* AddInteger(std::string_view key, long long value, PdfObjectKind kind = KindInteger,
                          int objectNumber = -1, int generation = -1);
    PdfObject* AddReal(std::string_view key, double value, PdfObjectKind kind = KindReal,
                       int objectNumber = -1, int generation = -1);
    PdfObject* AdoptChild(std::string key, std::string value, PdfObjectKind kind,
                          int objectNumber = -1, int generation = -1);
    PdfObject* AddRawChild(std::string_view key, std::string value, PdfObjectKind kind,
                           int objectNumber = -1, int generation = -1);
    PdfObject* InsertChild(int position, std::string_view key, std::string_view value, PdfObjectKind kind,
                           int objectNumber = -1, int generation = -1);
    PdfObject* InsertInteger(int position, std::string_view key, long long value,
                             PdfObjectKind kind = KindInteger, int objectNumber = -1, int generation = -1);
    // Appends a stream-data child holding the bytes; this node becomes a stream.
    PdfObject* SetStreamData(std::string_view key, std::vector<std::uint8_t> bytes);
    PdfObject* SetStreamData(std::string_view key, const void* bytes, std::size_t length);

    // Finding (pre-order, depth first; the node's own key is not compared) --
    PdfObject* Find(std::string_view key);
    PdfObject* FindValueContaining(std::string_view text);
    PdfObject* FindValue(std::string_view bytes);
    PdfObject* FindStreamData();
    PdfObject* ChildAt(int position)
    {
        EnsureParsed();
        if (position < 0 || static_cast<std::size_t>(position) >= childCount_)
            return nullptr;
        return children_[static_cast<std::size_t>(position)];
    }
    PdfObject* GetChild(int position) { return ChildAt(position); }
    int IndexInParent();

    // Reading values ------------------------------------------------------
    std::string GetValueOf(std::string_view key);
    std::string GetText() const;                       // no parse
    const char* ValueData() const { return text_ ? text_ + keyLength_ : ""; }
    int ValueLength() const { return static_cast<int>(textSize_ - keyLength_); }
    std::string_view Value() const { return value(); }
    std::string GetKey() const { return std::string(key()); }
    std::string_view Key() const { return key(); }
    long long GetInteger() const;                      // no parse
    double GetReal() const;                            // no parse
    int ValueEquals(std::string_view text) const;      // no parse
    int CompareValue(std::string_view text) const;     // no parse
    int ChildCount() { EnsureParsed(); return static_cast<int>(childCount_); }
    int ObjectNumber() { EnsureParsed(); return objectNumber_; }
    int Generation() { EnsureParsed(); return generation_; }
    PdfObjectKind Kind() { EnsureParsed(); return static_cast<PdfObjectKind>(kind_); }
    PdfObject* Parent() const { return parent_; }
    // Stream bytes of a stream-data node (borrowed from the loaded file or owned).
    const std::uint8_t* StreamBytes() const { return extra_ ? extra_->streamBytes : nullptr; }
    std::size_t StreamLength() const { return extra_ ? extra_->streamLength : 0; }

    // Changing values -----------------------------------------------------
    int SetValue(std::string_view bytes);
    int SetReal(double value);
    int SetValueOf(std::string_view key, std::string_view bytes);
    int SetValueAt(int position, std::string_view bytes);
    int SetIntegerOf(std::string_view key, long long value);
    int SetIntegerAt(int position, long long value);
    void SetObjectNumber(int n) { EnsureParsed(); objectNumber_ = n; }
    void SetGeneration(int g) { EnsureParsed(); generation_ = g; }
    void SetKind(PdfObjectKind k) { EnsureParsed(); kind_ = k; }
    void SetKey(std::string_view key) { assignKey(key); }

    // Removing ------------------------------------------------------------
    int RemoveChild(PdfObject* node);
    int RemoveKey(std::string_view key);
    int RemoveValue(std::string_view bytes);
    int RemoveAt(int position);
    int FreeChildren();   // no parse

    // Parser ---------------------------------------------------------------
    // Parses the text of one indirect object (from its header to "endobj")
    // into this root.  1 when "obj" was found, else 0.  When the body cannot
    // be read to its end, the root keeps the body as raw text (a name root
    // with one verbatim child), so that nothing is lost on writing, and
    // ParseWasIncomplete() becomes true.
    int ParseIndirectObject(const char* start, const char* end);
    void ParseHeader(const char* start, const char* end, PdfObjectKind kind);
    // Fill `node` from the position up to the terminator; position moves on.
    // 1 at the terminator or the end of the range, 0 at a byte that cannot be read.
    static int ParseArray(PdfObject* node, const char*& position, const char* end, std::string_view terminator);
    static int ParseDictionary(PdfObject* node, const char*& position, const char* end,
                               std::string_view terminator);

    // Serializer ------------------------------------------------------------
    // 1 when written, 0 for a root of kind empty or deleted (nothing written).
    int WriteIndirectObject(OutputSink& out);
    int WriteIndirectObject(std::FILE* stream);
    // The object's text as WriteIndirectObject would write it.
    std::string ToText();

private:
    friend struct ObjectParser;
    friend struct ObjectSerializer;
    friend struct PdfNodeDelete;
    friend class PdfPageList;
    // EnsureParsed for a node not parsed yet.
    int parsePending();
    // A new node for this node's tree, from its root's arena.
    PdfNodePtr makeNode();
    // A new node from that arena (the one of the tree it will join).
    static PdfNodePtr makeNodeIn(NodeArena& arena);
    // The arena of this node's tree (its root's, made when missing).
    NodeArena& treeArena();
    // For a parsed root: moves its tree into one arena chunk of the size it
    // needs (a kept tree then takes no more than its nodes).  Every pointer
    // into the tree but the root's becomes invalid.
    void compactTree();
    static std::size_t treeBytes(const PdfObject* node);
    static PdfObject* copyInto(NodeArena& arena, PdfObject* from, PdfObject* parent);
    std::string_view key() const { return {text_ ? text_ : "", keyLength_}; }
    std::string_view value() const
    {
        return text_ ? std::string_view(text_ + keyLength_, textSize_ - keyLength_) : std::string_view();
    }
    // Replaces the key and the value bytes (either may point into the old ones).
    void setText(std::string_view key, std::string_view value);
    // The same for a node of that arena that has no text yet.
    void initText(NodeArena& arena, std::string_view key, std::string_view value);
    void assignKey(std::string_view key) { setText(key, value()); }
    void assignValue(std::string_view value) { setText(key(), value); }
    void assignValue(const char* first, const char* last)
    {
        assignValue(std::string_view(first, static_cast<std::size_t>(last - first)));
    }
    void freeText() noexcept;
    void releaseStream();
    // Takes the bytes as this node's stream data (owned: freed with it).
    void setStream(std::uint8_t* bytes, std::size_t length, bool owned);

    // The children: an array of nodes from the tree's arena.
    std::span<PdfObject* const> children() const { return {children_, childCount_}; }
    std::size_t childCount() const { return childCount_; }
    // Room for at least n children.
    void reserveChildren(std::size_t n);
    void appendChild(PdfNodePtr child);
    void insertChild(std::size_t at, PdfNodePtr child);
    // Destroys the child at the position and closes the gap.
    void eraseChild(std::size_t at);
    void replaceChild(std::size_t at, PdfNodePtr child);
    void clearChildren() noexcept;

    // What only stream data and unparsed roots need, kept apart so that the
    // many plain nodes stay small.
    struct Extra : Pooled {
        std::uint8_t* streamBytes = nullptr;
        std::size_t streamLength = 0;
        // The text of an unparsed root: borrowed from the loaded file, or
        // held by `pendingOwned`.
        const char* pendingData = nullptr;
        std::size_t pendingLength = 0;
        std::unique_ptr<ByteBuffer> pendingOwned;
        NodeArena arena;   // a root's: where its tree's nodes live
        bool streamOwned = false;
        bool pending = false;
        bool pendingBorrowed = false;
        bool pendingMember = false;
    };

    PdfObject* parent_ = nullptr;
    // The key and the value bytes in one block (the key first): from the
    // tree's arena for a node in one, else from the heap.
    char* text_ = nullptr;
    std::uint32_t textSize_ = 0;
    std::uint32_t keyLength_ = 0;
    PdfObject** children_ = nullptr;
    std::uint32_t childCount_ = 0;
    std::uint32_t childCapacity_ = 0;
    int objectNumber_ = -1;
    int generation_ = -1;
    std::uint8_t kind_ = KindDictionary;   // a PdfObjectKind, stored in one byte
    bool parsed_ = false;
    bool parseIncomplete_ = false;
    bool rawKept_ = false;
    bool inArena_ = false;
    bool strayDropped_ = false;
    bool keyLost_ = false;
    std::unique_ptr<Extra> extra_;
};

// The dictionary's own entry of that key (nested dictionaries are not
// searched), or null.
PdfObject* FindEntry(PdfObject* dictionary, std::string_view key);
// A deep copy of the entries of a dictionary (or the elements of an array)
// into another; stream data is not copied.
void CopyEntries(PdfObject* from, PdfObject* to);
