/*
 * Keeps PDF values as a tree of nodes and does the storing, searching and editing of that tree. A
 * root may start with only its raw text; the first call that goes through EnsureParsed runs
 * parsePending, which has ParseIndirectObject build the children. Child nodes, their text and the
 * child arrays are cut from one NodeArena in the root's Extra, found by walking parent_ upwards,
 * so a node must be linked to its parent before setText is used on it. Destroying a child runs its
 * destructor at once, but its memory comes back only when the arena is released.
 */
#include "toolkit/core/pdf_object.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <new>
#include <utility>

#include "toolkit/core/block_pool.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_parser.h"
#include "toolkit/core/text_convert.h"

PdfObject::PdfObject() = default;

// Member extra_, and the arena in a root's, is destroyed only after this body has run, so the
// child destructors still work on live memory.
PdfObject::~PdfObject()
{
    // The children first: they and their array live in the tree's arena.
    clearChildren();
    releaseStream();
    freeText();
}

NodeArena::~NodeArena()
{
    Release();
}

// Walks the chunks from newest to oldest. Destructors are not run here, so nodes that own stream
// bytes must be destroyed first. Afterwards the arena is as new and can be used again.
void NodeArena::Release()
{
    while (last_) {
        // The link lies inside the chunk, so it is read before the chunk is given back. PoolGive
        // gets the same size that PoolTake was asked for, which is why each chunk records it.
        Chunk* previous = last_->previous;
        PoolGive(last_, last_->size);
        last_ = previous;
    }
    next_ = nullptr;
    left_ = 0;
    chunkSize_ = kFirstChunk;
}

void NodeArena::StartExact(std::size_t bytes)
{
    constexpr std::size_t header = (sizeof(Chunk) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    // With a chunk already held the call does nothing, and Allocate goes on as usual.
    if (last_)
        return;
    std::size_t size = header + bytes;
    auto* chunk = static_cast<Chunk*>(PoolTake(size));
    chunk->previous = nullptr;
    chunk->size = size;
    last_ = chunk;
    next_ = reinterpret_cast<std::byte*>(chunk) + header;
    left_ = bytes;
}

// Only the bookkeeping changes hands. The chunks stay where they are, so pointers into them remain
// valid and simply belong to the other arena.
void NodeArena::Swap(NodeArena& other) noexcept
{
    std::swap(last_, other.last_);
    std::swap(next_, other.next_);
    std::swap(left_, other.left_);
    std::swap(chunkSize_, other.chunkSize_);
}

// Cuts the bytes from the front of what the newest chunk has left. When they do not fit, a new
// chunk is linked in and the tail of the old one stays unused. Nothing handed out earlier moves,
// and no single allocation can be given back.
void* NodeArena::Allocate(std::size_t bytes, std::size_t align)
{
    constexpr std::size_t header = (sizeof(Chunk) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    // Bytes to skip to the next multiple of align: an address ending in 5 with align 8 gives (8 -
    // 5) & 7 = 3, and one already aligned gives 8 & 7 = 0.
    std::size_t pad = (align - (reinterpret_cast<std::uintptr_t>(next_) & (align - 1))) & (align - 1);
    if (bytes + pad > left_ || !next_) {
        // With a 16-byte header the first chunk is 528 bytes, 512 of them usable, then 1056, 2112
        // and so on, capped at 262144. A request that would not fit in such a chunk gets one of
        // its own size plus the header.
        std::size_t size = std::max<std::size_t>(bytes + header, chunkSize_);
        // Nodes are constructed in place: the chunk needs no clearing.
        auto* chunk = static_cast<Chunk*>(PoolTake(size));
        chunk->previous = last_;
        chunk->size = size;
        last_ = chunk;
        next_ = reinterpret_cast<std::byte*>(chunk) + header;
        left_ = size - header;
        chunkSize_ = static_cast<std::uint32_t>(std::min<std::size_t>(chunkSize_ * 2, kLargestChunk));
        // The padding was worked out for the old chunk; the space after the header is already
        // aligned.
        pad = 0;
    }
    next_ += pad;
    left_ -= pad;
    void* at = next_;
    next_ += bytes;
    left_ -= bytes;
    return at;
}

// A node in an arena is only destructed, since its memory is part of a chunk and must not reach
// delete. The node may not be null: inArena_ is read from it.
void PdfNodeDelete::operator()(PdfObject* node) const noexcept
{
    if (node->inArena_)
        node->~PdfObject();
    else
        delete node;
}

// The root is the node without a parent, so a node not linked yet counts as its own root and would
// get an arena of its own.
NodeArena& PdfObject::treeArena()
{
    PdfObject* root = this;
    while (root->parent_)
        root = root->parent_;
    if (!root->extra_)
        root->extra_ = std::make_unique<Extra>();
    return root->extra_->arena;
}

namespace {

constexpr std::size_t roundUp8(std::size_t n)
{
    return (n + 7) & ~std::size_t(7);
}

} // namespace

// Adds up what copyInto will allocate below this node, and must keep the same rounding: a child
// with 5 bytes of text counts 8 for it, besides its rounded node size and its own child array.
// Empty slots cost only their pointer. If the sum fell short, the copy would need a second chunk.
std::size_t PdfObject::treeBytes(const PdfObject* node)
{
    std::size_t bytes = node->childCount_ * sizeof(PdfObject*);
    for (const PdfObject* child : node->children())
        if (child)
            bytes += roundUp8(sizeof(PdfObject)) + roundUp8(child->textSize_) + treeBytes(child);
    return bytes;
}

// Copies the node and everything below it into the arena, in the order node, text, child array,
// children. An empty slot stays empty, so positions do not shift.
PdfObject* PdfObject::copyInto(NodeArena& arena, PdfObject* from, PdfObject* parent)
{
    if (!from)
        return nullptr;
    auto* node = new (arena.Allocate(roundUp8(sizeof(PdfObject)), 8)) PdfObject();
    node->inArena_ = true;
    node->parent_ = parent;
    node->kind_ = from->kind_;
    node->objectNumber_ = from->objectNumber_;
    node->generation_ = from->generation_;
    node->parsed_ = from->parsed_;
    node->parseIncomplete_ = from->parseIncomplete_;
    node->rawKept_ = from->rawKept_;
    node->strayDropped_ = from->strayDropped_;
    node->keyLost_ = from->keyLost_;
    if (from->textSize_) {
        node->text_ = static_cast<char*>(arena.Allocate(roundUp8(from->textSize_), 8));
        std::memcpy(node->text_, from->text_, from->textSize_);
        node->textSize_ = from->textSize_;
        node->keyLength_ = from->keyLength_;
    }
    // Moved rather than copied: the stream bytes keep one owner, and destroying the old node does
    // not free them.
    node->extra_ = std::move(from->extra_);
    if (from->childCount_) {
        node->children_ = static_cast<PdfObject**>(arena.Allocate(from->childCount_ * sizeof(PdfObject*), 8));
        for (std::uint32_t i = 0; i < from->childCount_; ++i)
            node->children_[i] = copyInto(arena, from->children_[i], node);
        node->childCount_ = node->childCapacity_ = from->childCount_;
    }
    return node;
}

void PdfObject::compactTree()
{
    // Only a parsed root with nodes in its arena has anything to gain. Before the parse there is
    // no tree to move.
    if (parent_ || !parsed_ || !extra_ || extra_->arena.Empty())
        return;
    NodeArena fresh;
    // The one allocation that can fail comes first: the copy then fits.
    fresh.StartExact(treeBytes(this));
    const std::uint32_t count = childCount_;
    PdfObject** array = count ? static_cast<PdfObject**>(fresh.Allocate(count * sizeof(PdfObject*), 8)) : nullptr;
    for (std::uint32_t i = 0; i < count; ++i)
        array[i] = copyInto(fresh, children_[i], this);
    // The old nodes gave their stream data to the copies: nothing of theirs
    // is left to free but the arena.
    clearChildren();
    children_ = array;
    childCount_ = childCapacity_ = count;
    // The old chunks pass to fresh, whose destructor gives them back on return. Until then the old
    // child array had to stay readable, because clearChildren goes through it.
    extra_->arena.Swap(fresh);
}

PdfNodePtr PdfObject::makeNode()
{
    return makeNodeIn(treeArena());
}

PdfNodePtr PdfObject::makeNodeIn(NodeArena& arena)
{
    PdfObject* node = new (arena.Allocate(sizeof(PdfObject), alignof(PdfObject))) PdfObject();
    // Set before the pointer takes over, since PdfNodeDelete picks destructor or delete by this
    // flag. The parent is still null here; the caller links it.
    node->inArena_ = true;
    return PdfNodePtr(node);
}

namespace {

// Size and key length are kept in 32 bits. The check comes before anything is written, so a value
// that is too long leaves the node as it was.
std::size_t textLength(std::string_view key, std::string_view value)
{
    const std::size_t n = key.size() + value.size();
    if (n > UINT32_MAX)
        throw std::length_error("PDF value too long");
    return n;
}

} // namespace

// Takes the arena as an argument, so it also works on a node with no parent yet. A key of 4 bytes
// and a value of 5 give textSize_ 9 and keyLength_ 4, with the value starting at byte 4.
void PdfObject::initText(NodeArena& arena, std::string_view key, std::string_view value)
{
    const std::size_t n = textLength(key, value);
    if (n > 0) {
        auto* block = static_cast<char*>(arena.Allocate(n, 1));
        if (!key.empty())
            std::memcpy(block, key.data(), key.size());
        if (!value.empty())
            std::memcpy(block + key.size(), value.data(), value.size());
        text_ = block;
    }
    textSize_ = static_cast<std::uint32_t>(n);
    keyLength_ = static_cast<std::uint32_t>(key.size());
}

// assignKey and assignValue pass the part they keep as a view into the current block. If that part
// is not empty, the overlap test sends the call to a new block. Writing in place therefore serves
// cases such as an array element without a key going from "12" to "7".
void PdfObject::setText(std::string_view key, std::string_view value)
{
    const std::size_t n = textLength(key, value);
    // True when the view shares at least one byte with the current block. Copying from it in place
    // could overwrite bytes not read yet.
    auto within = [this](std::string_view s) {
        return !s.empty() && s.data() < text_ + textSize_ && s.data() + s.size() > text_;
    };
    if (text_ && n <= textSize_ && !within(key) && !within(value)) {
        // Fits where the old bytes were and takes nothing from them.
        if (!key.empty())
            std::memcpy(text_, key.data(), key.size());
        if (!value.empty())
            std::memcpy(text_ + key.size(), value.data(), value.size());
    } else if (n == 0) {
        freeText();
    } else {
        char* block;
        if (inArena_) {
            block = static_cast<char*>(treeArena().Allocate(n, 1));
        } else {
            block = static_cast<char*>(std::malloc(n));
            if (!block)
                throw std::bad_alloc();
        }
        if (!key.empty())
            std::memcpy(block, key.data(), key.size());
        if (!value.empty())
            std::memcpy(block + key.size(), value.data(), value.size());
        // Only now may the old block go, because key or value may have been read from it.
        freeText();
        text_ = block;
    }
    textSize_ = static_cast<std::uint32_t>(n);
    keyLength_ = static_cast<std::uint32_t>(key.size());
}

void PdfObject::freeText() noexcept
{
    // Bytes in an arena go with it.
    if (!inArena_)
        std::free(text_);
    text_ = nullptr;
    textSize_ = 0;
    keyLength_ = 0;
}

// Adding to a full array doubles: 0 grows to 4, 5 needed gives 10, 11 gives 22. A request for 7
// from an empty array gets exactly 7.
void PdfObject::reserveChildren(std::size_t n)
{
    if (n <= childCapacity_)
        return;
    // Half the 32-bit range, so that the doubled capacity still fits childCapacity_.
    if (n > UINT32_MAX / 2)
        throw std::length_error("too many PDF values");
    // Growing one by one doubles the room; a known count gets what it needs.
    std::size_t capacity = n == std::size_t(childCapacity_) + 1 ? std::max<std::size_t>(n * 2, 4) : n;
    auto* array = static_cast<PdfObject**>(treeArena().Allocate(capacity * sizeof(PdfObject*), alignof(PdfObject*)));
    if (childCount_)
        std::memcpy(array, children_, childCount_ * sizeof(PdfObject*));
    // The old array stays in the arena until it goes.
    children_ = array;
    childCapacity_ = static_cast<std::uint32_t>(capacity);
}

void PdfObject::appendChild(PdfNodePtr child)
{
    // Room is made while the child still has its owner, so a failed allocation destroys the child
    // instead of losing it.
    if (childCount_ == childCapacity_)
        reserveChildren(std::size_t(childCount_) + 1);
    children_[childCount_++] = child.release();
}

// A position past the end is clamped to an append. The caller must have set parent_ on the child,
// as this only stores it.
void PdfObject::insertChild(std::size_t at, PdfNodePtr child)
{
    if (childCount_ == childCapacity_)
        reserveChildren(std::size_t(childCount_) + 1);
    at = std::min<std::size_t>(at, childCount_);
    std::memmove(children_ + at + 1, children_ + at, (childCount_ - at) * sizeof(PdfObject*));
    children_[at] = child.release();
    ++childCount_;
}

// The position must be below childCount_ and its slot must hold a node; RemoveChild makes sure of
// both. Pointers to the erased node and to nodes below it become invalid.
void PdfObject::eraseChild(std::size_t at)
{
    PdfObject* gone = children_[at];
    std::memmove(children_ + at, children_ + at + 1, (childCount_ - at - 1) * sizeof(PdfObject*));
    --childCount_;
    PdfNodeDelete{}(gone);
}

void PdfObject::replaceChild(std::size_t at, PdfNodePtr child)
{
    PdfObject* gone = children_[at];
    children_[at] = child.release();
    if (gone)
        PdfNodeDelete{}(gone);
}

// The array and its capacity are kept, so new children can reuse the room without going to the
// arena.
void PdfObject::clearChildren() noexcept
{
    for (std::uint32_t i = 0; i < childCount_; ++i)
        if (children_[i])
            PdfNodeDelete{}(children_[i]);
    childCount_ = 0;
}

void PdfObject::releaseStream()
{
    if (!extra_)
        return;
    if (extra_->streamOwned)
        std::free(extra_->streamBytes);
    extra_->streamBytes = nullptr;
    extra_->streamLength = 0;
    extra_->streamOwned = false;
}

// Owned bytes must come from malloc, because releaseStream frees them with std::free. They must
// not be the block this node already owns, which is freed first. Borrowed bytes have to outlive
// their use here.
void PdfObject::setStream(std::uint8_t* bytes, std::size_t length, bool owned)
{
    releaseStream();
    if (!extra_)
        extra_ = std::make_unique<Extra>();
    extra_->streamBytes = bytes;
    extra_->streamLength = length;
    extra_->streamOwned = owned;
}

int PdfObject::parsePending()
{
    if (!HasPendingText())
        return 0;
    // The parse reads the pending bytes, so their buffer is let go only afterwards. The result is
    // not looked at: the node counts as parsed either way and the text is parsed once.
    ParseIndirectObject(extra_->pendingData, extra_->pendingData + extra_->pendingLength);
    extra_->pending = false;
    extra_->pendingData = nullptr;
    extra_->pendingLength = 0;
    extra_->pendingOwned.reset();
    // Without stream bytes or an arena chunk nothing in the Extra is needed, and the root becomes
    // as small as a plain node.
    if (!extra_->streamBytes && extra_->arena.Empty())
        extra_.reset();
    parsed_ = true;
    return 1;
}

// A null buffer cancels the pending text. parsed_ is left alone, and EnsureParsed turns to the
// text only while that flag is false.
void PdfObject::SetPendingText(std::unique_ptr<ByteBuffer> text)
{
    if (!text) {
        if (extra_) {
            extra_->pending = false;
            extra_->pendingData = nullptr;
            extra_->pendingLength = 0;
            extra_->pendingOwned.reset();
        }
        return;
    }
    if (!extra_)
        extra_ = std::make_unique<Extra>();
    extra_->pending = true;
    extra_->pendingData = text->Data();
    extra_->pendingLength = text->Length();
    extra_->pendingBorrowed = text->Borrowed();
    extra_->pendingMember = false;
    // A borrowed buffer only names the bytes: it need not be kept.
    if (text->Borrowed())
        extra_->pendingOwned.reset();
    else
        extra_->pendingOwned = std::move(text);
}

void PdfObject::SetPendingText(const char* text, std::size_t length, bool member)
{
    if (!extra_)
        extra_ = std::make_unique<Extra>();
    // Frees a buffer held from an earlier call, so the new text must not point into it.
    extra_->pendingOwned.reset();
    extra_->pending = true;
    extra_->pendingData = text;
    // A null text still counts as pending, with length 0, so the next EnsureParsed parses an empty
    // range.
    extra_->pendingLength = text ? length : 0;
    extra_->pendingBorrowed = true;
    extra_->pendingMember = member;
}

// Adding --------------------------------------------------------------------

PdfObject* PdfObject::NewChild(int position, PdfObjectKind kind, int objectNumber, int generation)
{
    // With 3 children, position 1 destroys the second child and takes its place, while 3 or -1
    // appends. Nothing is parsed here, so AddChild, AdoptChild and SetStreamData call EnsureParsed
    // first.
    PdfNodePtr child = makeNode();
    child->parent_ = this;
    child->kind_ = kind;
    child->objectNumber_ = objectNumber;
    child->generation_ = generation;
    child->parsed_ = true;
    PdfObject* raw = child.get();
    if (position >= 0 && static_cast<std::size_t>(position) < childCount_)
        replaceChild(static_cast<std::size_t>(position), std::move(child));
    else
        appendChild(std::move(child));
    return raw;
}

// The bytes are copied by setText, so key and value need to last only for the call. Appending
// frees no text, so they may be views of other nodes in an already parsed tree.
PdfObject* PdfObject::AddChild(std::string_view key, std::string_view value, PdfObjectKind kind,
                               int objectNumber, int generation)
{
    EnsureParsed();
    PdfObject* child = NewChild(ChildCount(), kind, objectNumber, generation);
    child->setText(key, value);
    return child;
}

PdfObject* PdfObject::AddInteger(std::string_view key, long long value, PdfObjectKind kind, int objectNumber,
                                 int generation)
{
    return AddChild(key, FormatInteger(value), kind, objectNumber, generation);
}

PdfObject* PdfObject::AddReal(std::string_view key, double value, PdfObjectKind kind, int objectNumber,
                              int generation)
{
    return AddChild(key, FormatFixed(value, 6), kind, objectNumber, generation);
}

// The strings are this call's own copies, so they stay good even when EnsureParsed lets go of the
// buffer they were taken from.
PdfObject* PdfObject::AdoptChild(std::string key, std::string value, PdfObjectKind kind, int objectNumber,
                                 int generation)
{
    EnsureParsed();
    PdfObject* child = NewChild(ChildCount(), kind, objectNumber, generation);
    child->setText(key, value);
    return child;
}

PdfObject* PdfObject::AddRawChild(std::string_view key, std::string value, PdfObjectKind kind, int objectNumber,
                                  int generation)
{
    return AdoptChild(std::string(key), std::move(value), kind, objectNumber, generation);
}

PdfObject* PdfObject::InsertChild(int position, std::string_view key, std::string_view value, PdfObjectKind kind,
                                  int objectNumber, int generation)
{
    EnsureParsed();
    PdfNodePtr child = makeNode();
    child->parent_ = this;
    child->kind_ = kind;
    child->objectNumber_ = objectNumber;
    child->generation_ = generation;
    // Comes after parent_ is set, since setText finds the arena through it.
    child->setText(key, value);
    PdfObject* raw = child.get();
    // A negative position becomes 0 and one past the end becomes childCount_: with 4 children, -3
    // inserts at 0 and 99 at 4.
    std::size_t at = position < 0 ? 0 : std::min(static_cast<std::size_t>(position), std::size_t(childCount_));
    insertChild(at, std::move(child));
    return raw;
}

PdfObject* PdfObject::InsertInteger(int position, std::string_view key, long long value, PdfObjectKind kind,
                                    int objectNumber, int generation)
{
    return InsertChild(position, key, FormatInteger(value), kind, objectNumber, generation);
}

PdfObject* PdfObject::SetStreamData(std::string_view key, std::vector<std::uint8_t> bytes)
{
    return SetStreamData(key, bytes.data(), bytes.size());
}

PdfObject* PdfObject::SetStreamData(std::string_view key, const void* bytes, std::size_t length)
{
    EnsureParsed();
    PdfObject* child = NewChild(ChildCount(), KindStreamData, -1, -1);
    child->assignKey(key);
    // With no bytes the child is still added, and its StreamBytes() is null with length 0.
    if (length && bytes) {
        auto* copy = static_cast<std::uint8_t*>(std::malloc(length));
        if (!copy)
            throw std::bad_alloc();
        std::memcpy(copy, bytes, length);
        child->setStream(copy, length, true);
    }
    kind_ = KindStream;
    return child;
}

// Finding -------------------------------------------------------------------

namespace {

// A child is tested before the nodes below it, and its whole subtree before its next sibling. Only
// arrays and dictionaries are entered. If the first entry is a dictionary holding key K and the
// second entry is K itself, the nested one is found.
template <typename Match>
PdfObject* findInTree(PdfObject* node, const Match& match)
{
    int n = node->ChildCount();
    for (int i = 0; i < n; ++i) {
        PdfObject* child = node->ChildAt(i);
        if (!child)
            continue;
        if (match(child))
            return child;
        PdfObjectKind k = child->Kind();
        if (k == KindArray || k == KindDictionary) {
            if (PdfObject* found = findInTree(child, match))
                return found;
        }
    }
    return nullptr;
}

} // namespace

PdfObject* PdfObject::Find(std::string_view key)
{
    EnsureParsed();
    // Keys are kept with their escapes decoded; one asked for as written
    // (a name taken from page content, say) is decoded the same way.
    std::string holder;
    // The view returned may lie in holder, so holder has to live until the search ends.
    key = CanonicalName(key, holder);
    return findInTree(this, [key](PdfObject* c) { return c->key() == key; });
}

// Ignores ASCII case and looks only at the bytes before the first zero byte of a value. An empty
// text matches the first child there is.
PdfObject* PdfObject::FindValueContaining(std::string_view text)
{
    EnsureParsed();
    std::string needle = AsciiUpper(text);
    return findInTree(this, [&needle](PdfObject* c) {
        std::string_view v = c->value();
        std::size_t zero = v.find('\0');
        if (zero != std::string_view::npos)
            v = v.substr(0, zero);
        return AsciiUpper(v).find(needle) != std::string::npos;
    });
}

// Compares the start of the value only: "12" also finds "120". RemoveValue uses this search and
// removes the first such node.
PdfObject* PdfObject::FindValue(std::string_view bytes)
{
    EnsureParsed();
    return findInTree(this, [bytes](PdfObject* c) {
        return c->value().size() >= bytes.size() && c->value().substr(0, bytes.size()) == bytes;
    });
}

PdfObject* PdfObject::FindStreamData()
{
    EnsureParsed();
    return findInTree(this, [](PdfObject* c) { return c->kind_ == KindStreamData; });
}

int PdfObject::IndexInParent()
{
    EnsureParsed();
    if (!parent_)
        return -1;
    for (std::size_t i = 0; i < parent_->childCount_; ++i)
        if (parent_->children_[i] == this)
            return static_cast<int>(i);
    return -1;
}

// Reading -------------------------------------------------------------------

std::string PdfObject::GetValueOf(std::string_view key)
{
    PdfObject* found = Find(key);
    return found ? std::string(found->value()) : std::string();
}

// Takes off the outer parentheses of a literal string: "(a(b)c)" gives "a(b)c", because the last
// ")" is the one looked for. "(abc" without an end gives "abc". Escapes stay as written.
std::string PdfObject::GetText() const
{
    std::string_view v = value();
    if (v.empty())
        return {};
    if (v[0] == '(') {
        std::size_t close = v.rfind(')');
        if (close == std::string_view::npos || close == 0)
            return std::string(v.substr(1));
        return std::string(v.substr(1, close - 1));
    }
    return std::string(v);
}

long long PdfObject::GetInteger() const
{
    std::string_view v = value();
    // Nearly every integer is a run of a few digits: its value is read here
    // (at most 18 digits cannot overflow), any other text as a leading integer.
    if (!v.empty() && v.size() <= 18) {
        long long n = 0;
        std::size_t i = 0;
        for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i)
            n = n * 10 + (v[i] - '0');
        // A sign, a point or a blank stops the loop early, so "-12" and "12.5" go on to
        // LeadingInteger while "0042" returns 42 here.
        if (i == v.size())
            return n;
    }
    return v.empty() ? 0 : LeadingInteger(v, 63);
}

double PdfObject::GetReal() const
{
    std::string_view v = value();
    return v.empty() ? 0.0 : LeadingReal(v, 63);
}

// Tests whether the text begins with the value: a value "12" gives 1 for the text "120", and an
// empty value gives 1 for every text.
int PdfObject::ValueEquals(std::string_view text) const
{
    std::string_view v = value();
    return v.size() <= text.size() && text.substr(0, v.size()) == v ? 1 : 0;
}

// Orders by bytes, then the shorter value first: "ab" against "abc" gives -1. Only the sign of the
// result has a meaning, as memcmp may return any number.
int PdfObject::CompareValue(std::string_view text) const
{
    std::string_view v = value();
    std::size_t n = std::min(v.size(), text.size());
    int c = n ? std::memcmp(v.data(), text.data(), n) : 0;
    if (c != 0)
        return c;
    if (v.size() == text.size())
        return 0;
    return v.size() < text.size() ? -1 : 1;
}

// Changing ------------------------------------------------------------------

int PdfObject::SetValue(std::string_view bytes)
{
    // The parse has to come first: while parsed_ is false and text is pending, the next look at
    // the node would still run it after the change.
    EnsureParsed();
    assignValue(bytes);
    return 1;
}

int PdfObject::SetReal(double value)
{
    return SetValue(FormatFixed(value, 6));
}

// Find also enters nested dictionaries, so the entry changed may lie deeper than this node. A
// missing key is not added.
int PdfObject::SetValueOf(std::string_view key, std::string_view bytes)
{
    PdfObject* found = Find(key);
    if (!found)
        return 0;
    found->assignValue(bytes);
    return 1;
}

int PdfObject::SetValueAt(int position, std::string_view bytes)
{
    PdfObject* child = GetChild(position);
    if (!child)
        return 0;
    child->assignValue(bytes);
    return 1;
}

int PdfObject::SetIntegerOf(std::string_view key, long long value)
{
    SetValueOf(key, FormatInteger(value));
    return 1;
}

int PdfObject::SetIntegerAt(int position, long long value)
{
    SetValueAt(position, FormatInteger(value));
    return 1;
}

// Removing ------------------------------------------------------------------

int PdfObject::RemoveChild(PdfObject* node)
{
    EnsureParsed();
    if (!node)
        return 0;
    // The parent comes from the node itself, so a node at any depth can be removed. RemoveKey and
    // RemoveValue need this, as their searches go below the direct children. A null node or a root
    // gives 0.
    PdfObject* parent = node->parent_;
    if (!parent)
        return 0;
    for (std::size_t i = 0; i < parent->childCount_; ++i) {
        if (parent->children_[i] == node) {
            parent->eraseChild(i);
            return 1;
        }
    }
    return 0;
}

int PdfObject::RemoveKey(std::string_view key)
{
    return RemoveChild(Find(key));
}

int PdfObject::RemoveValue(std::string_view bytes)
{
    return RemoveChild(FindValue(bytes));
}

int PdfObject::RemoveAt(int position)
{
    return RemoveChild(GetChild(position));
}

// An unparsed root has no children yet, so this returns 0 and keeps its pending text. A nested
// node only destroys its children, because the arena also holds the rest of the tree.
int PdfObject::FreeChildren()
{
    if (childCount_ == 0)
        return 0;
    clearChildren();
    // A root without children has no node left in its arena (the array
    // that held them was in it too).
    if (!parent_ && extra_) {
        // With the old capacity left in place, the next appendChild would write into the array
        // just released.
        children_ = nullptr;
        childCapacity_ = 0;
        extra_->arena.Release();
    }
    return 1;
}

PdfObject* FindEntry(PdfObject* dictionary, std::string_view key)
{
    if (!dictionary)
        return nullptr;
    std::string holder;
    key = CanonicalName(key, holder);
    const int n = dictionary->ChildCount();
    for (int i = 0; i < n; ++i) {
        PdfObject* child = dictionary->ChildAt(i);
        // The stream-data child is no dictionary entry, so it is passed over whatever its key.
        if (child && child->Kind() != KindStreamData && child->Key() == key)
            return child;
    }
    return nullptr;
}

// Entries are appended and never replace one of the same key already in the target; FindEntry then
// still returns the earlier one. Both nodes must be non-null.
void CopyEntries(PdfObject* from, PdfObject* to)
{
    const int n = from->ChildCount();
    for (int i = 0; i < n; ++i) {
        PdfObject* child = from->ChildAt(i);
        if (!child || child->Kind() == KindStreamData)
            continue;
        PdfObject* copy =
            to->AddChild(child->Key(), child->Value(), child->Kind(), child->ObjectNumber(), child->Generation());
        // Other kinds carry their whole value in the text that AddChild has already copied, so
        // only these two need a further pass.
        if (child->Kind() == KindArray || child->Kind() == KindDictionary)
            CopyEntries(child, copy);
    }
}
