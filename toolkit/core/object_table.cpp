/*
 * Finds objects by number and makes their nodes when they are first asked for. PdfXrefList keeps
 * the rows, densely up to a limit and in a map beyond it, and makeNode gives a row's node the text
 * it will be parsed from. For an object in the file that text is a stretch of the file; for a
 * member of an object stream it comes from LoadObjectStream, which decodes the container once and
 * stores a framed copy of each member. Nodes borrow these texts, so the file data and the member
 * blocks must outlive them. GetObject forces a load, while Resolve follows the autoLoad switch.
 */
#include "toolkit/core/object_table.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "toolkit/core/number_text.h"
#include "toolkit/core/object_parser.h"
#include "toolkit/core/pdf_document.h"

// PdfXrefList ------------------------------------------------------------------

PdfXrefEntry& PdfXrefList::At(int objectNumber)
{
    // A number without a row gets the shared outside_ row, blanked at each such call, so nothing
    // written to it lasts.
    PdfXrefEntry* found = Contains(objectNumber) ? Find(objectNumber) : nullptr;
    if (!found) {
        outside_ = PdfXrefEntry();
        makeUndefined(outside_);
        outside_.objectNumber = objectNumber;
        return outside_;
    }
    PdfXrefEntry& entry = *found;
    if (autoLoad) {
        // Switched off during the load, so that calls of At made on the way do not start loads of
        // their own. With it off, a row's node is still made, but its object stream is not
        // expanded.
        autoLoad = 0;
        EnsureLoaded(objectNumber, autoLoadArgument);
        autoLoad = 1;
    } else {
        makeNode(entry);
    }
    return entry;
}

void PdfXrefList::makeUndefined(PdfXrefEntry& e)
{
    // Only the place and number fields are reset; node and entryType stay as they are.
    e.objectNumber = -1;
    e.offset = -1;
    e.generation = -1;
    e.newOffset = -1;
    e.typeChar = 255;
}

PdfXrefEntry& PdfXrefList::Raw(int objectNumber)
{
    // A negative number becomes a huge unsigned one and so falls through to the map. A row that is
    // made there does not change size_.
    if (static_cast<std::size_t>(objectNumber) < entries_.size())
        return entries_[static_cast<std::size_t>(objectNumber)];
    auto [it, added] = sparse_.try_emplace(objectNumber);
    if (added)
        makeUndefined(it->second);
    return it->second;
}

PdfXrefEntry* PdfXrefList::findSparse(int objectNumber)
{
    // Unlike Raw, this lookup never makes a row.
    if (objectNumber < 0)
        return nullptr;
    auto it = sparse_.find(objectNumber);
    return it == sparse_.end() ? nullptr : &it->second;
}

void PdfXrefList::Clear()
{
    entries_.clear();
    sparse_.clear();
    size_ = 0;
}

void PdfXrefList::makeNode(PdfXrefEntry& entry)
{
    // nodeMade records that a row was tried, so a row in the file is tried once even if it yields
    // no node. A member whose text is not there yet leaves the flag unset and can be tried again
    // after its stream is expanded.
    if (entry.nodeMade || entry.node)
        return;
    if (entry.entryType == EntryInObjectStream && table_) {
        // A member whose tree was dropped: made again from its text.
        if (std::string_view text = table_->MemberText(entry.objectNumber); !text.empty()) {
            entry.nodeMade = true;
            entry.node = std::make_unique<PdfObject>();
            entry.node->SetPendingText(text.data(), text.size(), true);
        }
        return;
    }
    if (entry.entryType != EntryInFile || entry.offset < 1)
        return;
    entry.nodeMade = true;
    PdfDocument* document = table_ ? table_->document : nullptr;
    if (!document || !document->file.Loaded())
        return;
    auto node = std::make_unique<PdfObject>();
    const MemoryFile& file = document->file;
    std::int64_t start = entry.offset;
    std::int64_t size = file.Size();
    // The reader checked every offset against the object's header.
    std::int64_t shift = 0;
    if (start + shift < size) {
        const auto& bounds = table_->boundaries_;
        // The object's text runs to the first boundary after its start. With boundaries 15, 80 and
        // 200, an object at 80 gets bytes 80 to 199, and the one at 200 gets the rest of the file.
        // This needs boundaries_ in ascending order.
        auto next = std::upper_bound(bounds.begin(), bounds.end(), start);
        std::int64_t end = next == bounds.end() ? size : std::min(*next + shift, size);
        start += shift;
        document->file.ReadAhead(start);
        if (end > start)
            node->SetPendingText(file.Data() + start, static_cast<std::size_t>(end - start));
    }
    // A start at or past the end of the file still gives a node, one without text.
    entry.node = std::move(node);
}

PdfObject* PdfXrefList::EnsureLoaded(int objectNumber, int dropFlag)
{
    PdfXrefEntry* found = Contains(objectNumber) ? Find(objectNumber) : nullptr;
    if (!found)
        return nullptr;
    PdfXrefEntry& entry = *found;
    // Expansion comes first because it stores the member text that makeNode then looks for. The
    // result is owned by the row, and is null when there is no row or nothing to make.
    expandContainer(entry, objectNumber, dropFlag);
    makeNode(entry);
    return entry.node.get();
}

void PdfXrefList::expandContainer(PdfXrefEntry& entry, int objectNumber, int dropFlag)
{
    if (entry.entryType != EntryInObjectStream || entry.node)
        return;
    // For a member, offset holds the number of its object stream, not a place in the file. A row
    // that names itself is refused, as is a number outside the table.
    std::int64_t container = entry.offset;
    PdfXrefEntry* holder =
        container != objectNumber && container >= 0 && container < size_ ? Find(static_cast<int>(container)) : nullptr;
    if (holder) {
        // makeNode and not EnsureLoaded: a container that is itself said to be a member is not
        // expanded in turn.
        makeNode(*holder);
        if (holder->node)
            table_->LoadObjectStream(holder->node.get(), dropFlag);
    }
}

bool PdfXrefList::Grow(std::int64_t count)
{
    if (count <= size_)
        return true;
    // A count above kMaxEntries is cut to it and the result is false, but the table still grows
    // that far.
    bool fits = count <= kMaxEntries;
    std::int64_t target = fits ? count : kMaxEntries;
    std::int64_t dense = std::min(target, denseLimit_);
    // Dense rows are added only while they reach exactly to size_. Once size_ has moved past them,
    // rows may sit in the map, and a dense row of the same number would hide them. With a dense
    // limit of 1000, growing from 0 to 1500 makes 1000 rows and sets size_ to 1500.
    while (static_cast<std::int64_t>(entries_.size()) < dense && entries_.size() == static_cast<std::size_t>(size_)) {
        makeUndefined(entries_.emplace_back());
        ++size_;
    }
    size_ = static_cast<int>(std::max<std::int64_t>(size_, target));
    return fits;
}

PdfXrefEntry& PdfXrefList::Append()
{
    int number = size_++;
    // The new row is dense only if it directly follows the dense ones. It is default-made, not
    // marked undefined, so the caller fills it in.
    if (entries_.size() == static_cast<std::size_t>(number))
        return entries_.emplace_back();
    return sparse_[number];
}

// PdfObjectTable ---------------------------------------------------------------

PdfObjectTable::PdfObjectTable(PdfDocument* owner) : document(owner), xref(this) {}

PdfObjectTable::~PdfObjectTable() = default;

void PdfObjectTable::AddProblem(std::string text)
{
    // The set turns away repeats, and the list keeps the problems in the order they first came up.
    if (problemSet_.insert(text).second)
        problems_.push_back(std::move(text));
}

void PdfObjectTable::WithdrawProblem(const std::string& text)
{
    // A problem is found by its exact text, so the caller must build the same wording that was
    // added.
    if (problemSet_.erase(text))
        std::erase(problems_, text);
}

std::string PdfObjectTable::UnfoundProblem(int number)
{
    return "object " + FormatInteger(number) +
           " is neither where its cross-reference row says nor anywhere else in the file";
}

void PdfObjectTable::SetTextBoundaries(platform::LargeVector<std::int64_t> boundaries)
{
    // A table written in offset order (most are) needs no sorting.
    if (!std::is_sorted(boundaries.begin(), boundaries.end()))
        std::sort(boundaries.begin(), boundaries.end());
    // Equal offsets are merged: 80, 15, 80 ends as 15, 80.
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
    boundaries_ = std::move(boundaries);
}

PdfObject* PdfObjectTable::GetObject(int objectNumber, int dropFlag)
{
    if (!xref.Contains(objectNumber))
        return nullptr;
    // autoLoad is off while this loads and is then put back as it was, so the call works the same
    // inside another load.
    int saved = xref.autoLoad;
    xref.autoLoad = 0;
    PdfObject* node = xref.EnsureLoaded(objectNumber, dropFlag);
    xref.autoLoad = saved;
    return node;
}

PdfObject* PdfObjectTable::Resolve(PdfObject* node)
{
    // One step only: a reference that leads to another reference gives that second one. An unknown
    // number gives null, from the blank row of At.
    if (node && node->Kind() == KindReference)
        return xref.At(node->ObjectNumber()).node.get();
    return node;
}

PdfObject* PdfObjectTable::ResolveValue(PdfObject* node)
{
    if (!node || node->Kind() != KindReference)
        return node;
    // Goes through GetObject, so the target is loaded, and its object stream expanded, whatever
    // autoLoad says.
    PdfObject* target = GetObject(node->ObjectNumber());
    // An indirect number is the one child of its object.
    if (target && (target->Kind() == KindInteger || target->Kind() == KindReal) && target->ChildCount() == 1)
        return target->GetChild(0);
    return target;
}

int PdfObjectTable::NewObject()
{
    // The old size is the new number: a table of 12 rows gives object 12 and then has 13.
    int number = xref.Size();
    PdfXrefEntry& entry = xref.Append();
    entry.objectNumber = number;
    entry.typeChar = 'n';
    entry.entryType = EntryInFile;
    // The node exists in memory only, so makeNode must not look for its text in the file.
    entry.nodeMade = true;
    entry.node = std::make_unique<PdfObject>();
    entry.node->SetObjectNumber(number);
    entry.node->SetGeneration(0);
    return number;
}

namespace {

// The integer of a value node, through its object when it is a reference
// (the first value of the referenced object).
bool integerValue(PdfObjectTable& table, PdfObject* node, long long& value)
{
    // False means that the node is missing or its reference leads nowhere; value is then left as
    // it was.
    PdfObject* resolved = table.ResolveValue(node);
    if (!resolved)
        return false;
    value = resolved->GetInteger();
    return true;
}

void dropContainer(PdfObject* container)
{
    // The node itself stays in its row. Its deleted kind makes LoadObjectStream refuse it and
    // WriteIndirectObject skip it.
    container->FreeChildren();
    container->SetKind(KindDeleted);
}

} // namespace

// Stores the texts of a container's members and marks its row expanded or failed. Returns 0 when
// the stream is or already was expanded, else -1. The members' own nodes are left to makeNode.
int PdfObjectTable::LoadObjectStream(PdfObject* container, int dropFlag)
{
    if (!container)
        return -1;
    int number = container->ObjectNumber();
    if (container->Kind() == KindDeleted)
        return -1;
    if (!xref.Contains(number)) {
        dropContainer(container);
        return -1;
    }
    PdfXrefEntry* found = xref.Find(number);
    // The row must hold this very node; another node that carries the same number is not expanded.
    if (!found || found->node.get() != container)
        return -1;
    PdfXrefEntry& holder = *found;
    if (holder.node.get() != container)
        return -1;
    // Both outcomes are final, so a stream is decoded once however many members ask for it.
    if (holder.entryType == EntryObjectStreamExpanded || holder.entryType == EntryObjectStreamFailed)
        return holder.entryType == EntryObjectStreamExpanded ? 0 : -1;
    if (!IsObjectStream(container))
        return -1;
    // Reading N, First or the length can follow a reference back into this same stream, and
    // Extends can form a ring. The list of streams in progress stops both.
    if (std::find(expanding_.begin(), expanding_.end(), number) != expanding_.end())
        return -1;
    expanding_.push_back(number);

    long long n = 0, first = -1;
    // N and First may be references, so reading them can load other objects.
    bool haveN = integerValue(*this, container->Find("N"), n);
    bool haveFirst = integerValue(*this, container->Find("First"), first) && first >= 0;
    std::optional<std::vector<std::uint8_t>> data;
    if (haveN && haveFirst)
        data = DecodeObjectStream(container);
    long long pairsRead = 0;
    struct Taken {
        long long object, begin, stop;
    };
    std::vector<Taken> taken;
    if (data && n > 0) {
        const char* bytes = reinterpret_cast<const char*>(data->data());
        std::size_t length = data->size();
        // The pairs of number and offset stand before First. Digits beyond it belong to the
        // members and must not be read as pairs.
        std::size_t headerEnd = std::min<std::size_t>(static_cast<std::size_t>(first), length);
        std::vector<std::pair<long long, long long>> pairs;
        std::size_t p = 0;
        // Skips whatever is not a digit, then reads one run of digits: a header of "11 0 12 25 "
        // gives the pairs 11, 0 and 12, 25. False when the header is used up.
        auto nextInteger = [&](long long& out) {
            while (p < headerEnd && !(bytes[p] >= '0' && bytes[p] <= '9'))
                ++p;
            if (p >= headerEnd)
                return false;
            std::size_t e = p;
            unsigned long long value = 0;
            while (e < headerEnd && bytes[e] >= '0' && bytes[e] <= '9')
                value = value * 10 + static_cast<unsigned>(bytes[e++] - '0');
            // Exact up to 18 digits; a longer run is read again.
            out = e - p <= 18 ? static_cast<long long>(value) : LeadingInteger(std::string_view(bytes + p, e - p), 20);
            p = e;
            return true;
        };
        // Ends with the header as well as at N, so an N far too large costs no extra memory.
        while (static_cast<long long>(pairs.size()) < n) {
            long long object = 0, offset = 0;
            if (!nextInteger(object) || !nextInteger(offset))
                break;
            pairs.emplace_back(object, offset);
        }
        pairsRead = static_cast<long long>(pairs.size());
        const long long size = static_cast<long long>(length);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            long long object = pairs[i].first;
            // Both parts are compared with the size before they are added, so the sum below cannot
            // overflow.
            if (first >= size || pairs[i].second >= size)
                continue;
            long long begin = first + pairs[i].second;
            // A number too large for an int is asked for as -1, since the cast could otherwise
            // turn it into some other object's number.
            if (!xref.Contains(object > INT32_MAX ? -1 : static_cast<int>(object)) || begin < first ||
                begin >= static_cast<long long>(length))
                continue;
            // A member ends where the next one listed begins, or with the data. With First 11, 60
            // bytes, and offsets 0 and 25, the members are bytes 11 to 35 and 36 to 59. A next
            // offset that lies before this one is ignored, and the member runs to the end.
            long long stop = static_cast<long long>(length);
            if (i + 1 < pairs.size() && pairs[i + 1].second < size) {
                long long next = first + pairs[i + 1].second;
                if (next > begin && next < stop)
                    stop = next;
            }
            PdfXrefEntry* placed = xref.Find(static_cast<int>(object));
            if (!placed)
                continue;
            PdfXrefEntry& member = *placed;
            // Only the object that the cross-reference rows place in this stream
            // is taken from it; a newer definition elsewhere stays.
            if (member.node || member.entryType != EntryInObjectStream || member.offset != number ||
                !MemberText(static_cast<int>(object)).empty())
                continue;
            // Members have generation 0, which is also what the framed text says.
            member.generation = 0;
            taken.push_back({object, begin, stop});
        }
        // A number the stream lists again is taken from its first place
        // only; a sorted copy of the numbers tells at once that none is.
        std::vector<long long> numbers(taken.size());
        std::transform(taken.begin(), taken.end(), numbers.begin(), [](const Taken& t) { return t.object; });
        std::sort(numbers.begin(), numbers.end());
        if (std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end()) {
            // insert fails for a number already met, so 11, 12, 11 keeps its first two.
            std::unordered_set<long long> seen;
            std::erase_if(taken, [&](const Taken& t) { return !seen.insert(t.object).second; });
        }
        // Every member's text, "N 0 obj ... endobj ", in one block that the
        // table keeps: a member's node borrows its text from there, so its
        // tree can be dropped and made again (see MemberText).  Each member
        // is taken once, from its first place in the stream.
        auto frameOf = [&](const Taken& t, char* out) {
            // Called twice for each member: with a null out it only counts, then it writes. Both
            // passes go through the same steps, so the sizes agree. A member "42" of object 12
            // becomes "12 0 obj42 endobj ", 18 bytes.
            char digits[24];
            const std::string_view number(digits, static_cast<std::size_t>(
                                                      std::to_chars(digits, digits + sizeof digits, t.object).ptr - digits));
            std::size_t n = 0;
            auto put = [&](const char* from, std::size_t count) {
                if (out)
                    std::memcpy(out + n, from, count);
                n += count;
            };
            put(number.data(), number.size());
            put(" 0 obj", 6);
            put(bytes + t.begin, static_cast<std::size_t>(t.stop - t.begin));
            // A number that ends flush with the next member (or the data)
            // needs a separator, or it would run into the keyword.
            char last = bytes[t.stop - 1];
            if ((last >= '0' && last <= '9') || last == '.')
                put(" ", 1);
            put("endobj ", 7);
            return n;
        };
        std::size_t total = 0;
        for (const Taken& t : taken)
            total += frameOf(t, nullptr);
        if (total > 0) {
            // One block for the whole stream, cut into views by object number. It must stay in
            // place for as long as a view or a node points into it.
            char* at = memberBlocks_.Take(total);
            if (memberTexts_.size() < static_cast<std::size_t>(xref.Size()))
                memberTexts_.resize(static_cast<std::size_t>(xref.Size()));
            // The members' nodes are made when they are first asked for.
            for (const Taken& t : taken) {
                std::size_t n = frameOf(t, at);
                memberTexts_[static_cast<std::size_t>(t.object)] = std::string_view(at, n);
                at += n;
            }
        }
    }
    // Freed before the recursion below, so that a chain of extended streams does not hold all its
    // decoded data at once.
    data.reset();

    // The streams this one extends are expanded too; a long chain is cut
    // (their members are still reached through their own rows).
    // The streams this one extends are expanded too; a long chain is cut
    // (their members are still reached through their own rows).
    PdfObject* extends = container->Find("Extends");
    if (extends && extends->Kind() == KindReference && extends->ObjectNumber() > 0 &&
        xref.Contains(extends->ObjectNumber()) && expanding_.size() < 32) {
        if (PdfXrefEntry* parent = xref.Find(extends->ObjectNumber())) {
            xref.makeNode(*parent);
            // The parent keeps its tree (drop flag 0), and its failure does not make this stream
            // fail.
            if (parent->node)
                LoadObjectStream(parent->node.get(), 0);
        }
    }
    // Has to happen before either return, or this stream would count as still in progress.
    expanding_.erase(std::find(expanding_.begin(), expanding_.end(), number));

    // Success means that the header gave all N pairs. A member passed over because its row points
    // elsewhere does not spoil it. After a failure, the members that were read keep their texts.
    if (haveN && haveFirst && n > 0 && pairsRead == n) {
        // The container can go because the member texts are copies and borrow nothing from it.
        if (dropFlag)
            dropContainer(container);
        holder.entryType = EntryObjectStreamExpanded;
        return 0;
    }
    // The members that could not be read are lost; the container is kept
    // so that its bytes are not thrown away with them.
    holder.entryType = EntryObjectStreamFailed;
    AddProblem("object stream " + FormatInteger(number) + " could not be expanded");
    return -1;
}

PdfObjectTable::DecodeShare::DecodeShare(PdfObjectTable& table) : table_(table), saved_(table.decodeBudget_)
{
    // Lowers the budget so that one stream can use only a part of it. With a budget of 800, a
    // share of 100 and 300 already decoded, the limit becomes 400. With 750 decoded only 50
    // remain, less than a share, so the budget stays and cut_ is set.
    const std::size_t share = saved_ / kDecodeShare;
    if (table.decoded_ < saved_ && saved_ - table.decoded_ > share)
        table.decodeBudget_ = table.decoded_ + share;
    else
        cut_ = true;
}

void PdfObjectTable::PageByPage::PageDone()
{
    // Takes what was decoded since the mark back off the count: with the mark at 100 and 160
    // decoded, the count returns to 100 and 60 is noted as given back. The total given back is
    // held to kPageByPageBytes, so the subtraction below does not wrap. A cost beyond that stays
    // counted, and the mark moves up past it.
    if (table_.decoded_ > mark_) {
        const std::size_t cost = table_.decoded_ - mark_;
        if (cost <= kPageByPageBytes - table_.givenBack_) {
            table_.givenBack_ += cost;
            table_.decoded_ = mark_;
        }
    }
    mark_ = table_.decoded_;
}

std::optional<std::vector<std::uint8_t>> PdfObjectTable::DecodeObjectStream(PdfObject* container)
{
    // Object texts compress a few times over: one that inflates without end
    // fails early instead of filling memory.
    DecodeShare share(*this);
    // A Length that ends the data before more than the line end that comes
    // before "endstream" is wrong: the members are read from all of it.
    PdfObject* data = container ? container->FindStreamData() : nullptr;
    const std::int64_t declared = data ? GetStreamLength(container) : 0;
    const std::uint8_t* bytes = data ? data->StreamBytes() : nullptr;
    bool cutShort = false;
    // Looks for the first byte after the declared length that is not white space. With 100 bytes
    // stored and 98 declared, a final CR LF is no reason to doubt the length; with 60 declared and
    // object text after it, all 100 are read.
    for (std::size_t i = declared > 0 ? static_cast<std::size_t>(declared) : 0; bytes && i < data->StreamLength() && !cutShort; ++i)
        cutShort = !IsPdfWhite(bytes[i]);
    StreamDecodeOptions options;
    options.wholeData = cutShort;
    return GetDecodedStream(container, options);
}

void PdfObjectTable::RestartDecodeBudget()
{
    // The count and what was given back start over together, as PageDone weighs one against the
    // other; the budget itself is unchanged.
    decoded_ = 0;
    givenBack_ = 0;
    overBudget_.clear();
}

void PdfObjectTable::ReadEncryptDictionary()
{
    if (encryptNumber < 1)
        return;
    // The container, if there is one, keeps its tree, as the drop flag is 0.
    PdfObject* node = GetObject(encryptNumber, 0);
    if (!node || node->Kind() != KindDictionary)
        return;
    auto integerOf = [node](const char* key) {
        PdfObject* found = node->Find(key);
        // A missing entry counts as 0.
        return found ? static_cast<int>(found->GetInteger()) : 0;
    };
    encryptV = integerOf("V");
    encryptR = integerOf("R");
    // Length is in bits and the key length in bytes: 128 gives 16, and any other value or none
    // gives 5.
    encryptKeyLength = integerOf("Length") == 128 ? 16 : 5;
    encryptP = integerOf("P");
}

void PdfObjectTable::ExpandObjectStreams()
{
    int savedAuto = xref.autoLoad;
    xref.autoLoad = 0;
    // The first member met expands its whole stream, so its siblings have their texts by the time
    // the loop reaches them and are passed over. The flag of 1 drops each container that was
    // expanded.
    for (int i = 1; i < xref.Size(); ++i)
        if (const PdfXrefEntry* e = xref.Find(i);
            e && e->entryType == EntryInObjectStream && !e->node && MemberText(i).empty())
            xref.EnsureLoaded(i, 1);
    xref.autoLoad = savedAuto;
}

std::string_view PdfObjectTable::UnmadeMemberText(int objectNumber)
{
    // Gives a member's text without making its node, expanding the stream if need be. A member
    // that has, or has had, a node gives nothing.
    PdfXrefEntry* entry = xref.Contains(objectNumber) ? xref.Find(objectNumber) : nullptr;
    if (!entry || entry->entryType != EntryInObjectStream || entry->node || entry->nodeMade)
        return {};
    // As GetObject expands it.
    int saved = xref.autoLoad;
    xref.autoLoad = 0;
    xref.expandContainer(*entry, objectNumber, 0);
    xref.autoLoad = saved;
    // The expansion may itself have loaded this member, for instance to read a length, so the node
    // is tested once more.
    return entry->node ? std::string_view() : MemberText(objectNumber);
}

std::string_view PdfObjectTable::MemberText(int objectNumber) const
{
    // The list grows only when a stream is expanded, so a valid number can lie beyond it. The view
    // is good until the member blocks are cleared.
    if (objectNumber < 0 || static_cast<std::size_t>(objectNumber) >= memberTexts_.size())
        return {};
    return memberTexts_[static_cast<std::size_t>(objectNumber)];
}

bool PdfObjectTable::ReleaseMemberTexts()
{
    if (memberBlocks_.Empty())
        return true;
    // One member node is enough to keep every block, as its text lies in one of them. False tells
    // that nothing was released.
    bool borrowed = false;
    xref.ForEach([&](const PdfXrefEntry& e) {
        borrowed = borrowed || (e.node && e.entryType == EntryInObjectStream);
    });
    if (borrowed)
        return false;
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    platform::LargeVector<std::string_view>().swap(memberTexts_);
    memberBlocks_.Clear();
    return true;
}

char* PdfObjectTable::TextStore::Take(std::size_t bytes)
{
    // A full piece is never enlarged, since that could move texts already handed out; what is left
    // of it stays unused.
    if (pieces_.empty() || pieces_.back().size - used_ < bytes) {
        // Each piece is as large as all before it, from a small first one
        // (a small file takes little) up to the largest.
        std::size_t held = 0;
        for (const Piece& piece : pieces_)
            held += piece.size;
        // With a first piece of 64 bytes and a largest of 1024, the sizes run 64, 64, 128, 256. A
        // request larger than the next size gets a piece of its own length.
        const std::size_t size = std::max(bytes, std::clamp(held, kFirstPiece, kPiece));
        auto* data = static_cast<char*>(platform::allocateLarge(size));
        if (!data)
            throw std::bad_alloc();
        pieces_.push_back({data, size});
        used_ = 0;
    }
    char* at = pieces_.back().data + used_;
    used_ += bytes;
    return at;
}

void PdfObjectTable::TextStore::Clear() noexcept
{
    // Every pointer that Take returned ends here, so no node may still borrow from the store.
    for (const Piece& piece : pieces_)
        platform::freeLarge(piece.data, piece.size);
    std::vector<Piece>().swap(pieces_);
    used_ = 0;
}

void PdfObjectTable::Close()
{
    // The rows go first: their nodes borrow from the member blocks released below.
    xref.Clear();
    sectionsDamaged = false;
    reconstructed = false;
    platform::LargeVector<std::string_view>().swap(memberTexts_);
    memberBlocks_.Clear();
    boundaries_.clear();
    problems_.clear();
    problemSet_.clear();
    xrefStreams_.clear();
    scanPlaced_.clear();
    unfound_.clear();
    platform::LargeVector<int>().swap(rowSection_);
    sectionPlaces_.clear();
    damagedRows_.clear();
    newerUpdateUnread = false;
    // The largest value stands for no limit.
    updateLimit = INT64_MAX;
}

bool IsObjectStream(PdfObject* stream)
{
    if (!stream || stream->Kind() != KindStream)
        return false;
    PdfObject* type = stream->Find("Type");
    // The type decides when it is there and known. Otherwise N and First are enough, so a stream
    // without a Type that has both is taken for an object stream; a cross-reference stream is not.
    if (type && type->GetText() == "ObjStm")
        return true;
    return !(type && type->GetText() == "XRef") && stream->Find("N") && stream->Find("First");
}

int ContainsInteger(const std::vector<int>& values, int value)
{
    // A linear search; an empty list gives 0.
    return std::find(values.begin(), values.end(), value) != values.end() ? 1 : 0;
}
