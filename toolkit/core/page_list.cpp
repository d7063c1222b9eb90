#include "toolkit/core/page_list.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <unordered_set>

#include "toolkit/core/message_output.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_parser.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/pdf_object.h"
#include "toolkit/core/xml_document.h"

namespace {

// The node of a Kids (or other) value: the referenced object for a reference.
PdfObject* resolve(PdfObjectTable& table, PdfObject* node)
{
    if (node && node->Kind() == KindReference)
        return table.GetObject(node->ObjectNumber());
    return node;
}

// The four numbers of a box (an array, or a reference to one; each number
// may be given by reference too).  False, the box untouched, for a value
// that is no array (null, a reference to no object).
bool readBox(PdfObjectTable& table, PdfObject* node, PdfBox& box)
{
    PdfObject* array = table.ResolveValue(node);
    if (!array || array->Kind() != KindArray)
        return false;
    for (int i = 0; i < 4; ++i)
        if (PdfObject* v = table.ResolveValue(array->GetChild(i)))
            box[i] = v->GetReal();
    return true;
}

// The number a value gives (through its object when it is a reference);
// null for any other value.
PdfObject* numberValue(PdfObjectTable& table, PdfObject* node)
{
    PdfObject* v = table.ResolveValue(node);
    return v && (v->Kind() == KindInteger || v->Kind() == KindReal) ? v : nullptr;
}

// The first node (pre-order, depth first, as PdfObject::Find searches) of
// each key below the node; hits[i] stays null for a key that is not there.
template <std::size_t N>
int firstEntriesBelow(PdfObject* node, const std::string_view (&keys)[N], PdfObject* (&hits)[N], int missing)
{
    const int n = node->ChildCount();
    for (int i = 0; i < n && missing > 0; ++i) {
        PdfObject* child = node->ChildAt(i);
        if (!child)
            continue;
        const std::string_view key = child->Key();
        for (std::size_t k = 0; k < N; ++k) {
            if (!hits[k] && key == keys[k]) {
                hits[k] = child;
                --missing;
            }
        }
        const PdfObjectKind kind = child->Kind();
        if (missing > 0 && (kind == KindArray || kind == KindDictionary))
            missing = firstEntriesBelow(child, keys, hits, missing);
    }
    return missing;
}

template <std::size_t N>
void firstEntries(PdfObject* node, const std::string_view (&keys)[N], PdfObject* (&hits)[N])
{
    node->EnsureParsed();
    firstEntriesBelow(node, keys, hits, static_cast<int>(N));
}

// The nodes already met on a walk up the Parent chain: a few, looked
// through in order; a long chain goes to a set.
class VisitedNodes {
public:
    // False when the node was met before.
    bool insert(const PdfObject* node)
    {
        if (!many_.empty())
            return many_.insert(node).second;
        for (std::size_t i = 0; i < count_; ++i)
            if (few_[i] == node)
                return false;
        if (count_ < few_.size()) {
            few_[count_++] = node;
            return true;
        }
        many_.insert(few_.begin(), few_.end());
        return many_.insert(node).second;
    }

private:
    std::array<const PdfObject*, 32> few_{};
    std::size_t count_ = 0;
    std::unordered_set<const PdfObject*> many_;
};

} // namespace

int PdfPageList::Load(PdfObjectTable& table)
{
    if (table.xref.Empty())
        return 0;
    PdfObject* catalog = table.GetObject(table.rootNumber);
    if (!catalog)
        return 0;
    catalog->EnsureParsed();
    PdfObject* pagesEntry = catalog->Find("Pages");
    if (!pagesEntry)
        return 0;
    PdfObject* root = resolve(table, pagesEntry);
    if (!root)
        return pageCount;
    if (PdfObject* count = root->Find("Count")) {
        PdfObject* value = table.ResolveValue(count);
        pageCount = value ? int(value->GetInteger()) : 0;
    }
    PdfObject* kids = root->Find("Kids");
    if (!kids)
        return 0;
    loading_ = true;
    parentNumber_ = pagesEntry->Kind() == KindReference ? pagesEntry->ObjectNumber() : 0;
    CollectKids(table, resolve(table, kids));
    parentNumber_ = 0;
    loading_ = false;
    inheritedCache_.clear();
    return pageCount;
}

namespace {

// A page (or node) written into its parent's Kids instead of as an object
// of its own becomes one, as other readers take it, so that it is read,
// counted and written as the page it is: the element turns into a
// reference to the new object.  A page without Parent is given its node,
// from which it inherits.  The new object's number.
int ownObject(PdfObjectTable& table, PdfObject* element, int parent)
{
    const int number = table.NewObject();
    PdfObject* object = table.GetObject(number);
    CopyEntries(element, object);
    if (parent > 0 && !FindEntry(object, "Parent"))
        object->AddChild("Parent", FormatInteger(parent) + " 0 R", KindReference, parent, 0);
    element->FreeChildren();
    element->SetKind(KindReference);
    element->SetValue(FormatInteger(number) + " 0 R");
    element->SetObjectNumber(number);
    element->SetGeneration(0);
    return number;
}

} // namespace

int PdfPageList::CollectKids(PdfObjectTable& table, PdfObject* kids)
{
    if (!kids)
        return 0;
    if (kids->Kind() != KindArray)
        return pageCount;
    // An explicit stack instead of recursion, so that a deep tree cannot
    // exhaust the call stack.  Each Kids array is entered once: a tree that
    // leads back to itself ends, and one that shares nodes cannot make the
    // walk explode.  Once the list is full nothing more can be collected.
    struct Level {
        PdfObject* kids;
        int next;
        int node;   // the object number of the node whose Kids these are
    };
    std::vector<Level> stack{{kids, 0, parentNumber_}};
    std::unordered_set<const PdfObject*> entered{kids};
    const bool countOnly = countOnly_;
    // A walk that only counts keeps no record of the pages.
    auto reached = [&] { return countOnly ? pagesCounted_ : pages.size(); };
    auto addPage = [&](int number, std::unique_ptr<PdfPageInfo> info) {
        if (countOnly) {
            ++pagesCounted_;
            return;
        }
        info->objectNumber = number;
        pages.push_back(std::move(info));
    };
    // A page object that the tree lists again is a page again (as viewers
    // count it), but it is not read again: it takes what its first place
    // found, and its entry keeps the number of that first place.  Only
    // numbers inside the table reach a place, so one bit per entry tells
    // which did (no allocation per page).
    std::vector<bool> placed(static_cast<std::size_t>(table.xref.Size()), false);
    auto placeFirst = [&](PdfXrefEntry& entry, int number) {
        entry.pageNumber = int(reached()) + 1;
        if (static_cast<std::size_t>(number) >= placed.size())
            placed.resize(static_cast<std::size_t>(number) + 1, false);
        placed[static_cast<std::size_t>(number)] = true;
    };
    while (!stack.empty() && int(reached()) < pageCount) {
        Level& level = stack.back();
        if (level.next >= level.kids->ChildCount()) {
            stack.pop_back();
            continue;
        }
        PdfObject* element = level.kids->GetChild(level.next++);
        int number = element ? element->ObjectNumber() : -1;
        if (element && number <= 0 && element->Kind() == KindDictionary)
            number = ownObject(table, element, level.node);
        if (number <= 0)
            continue;
        if (static_cast<std::size_t>(number) < placed.size() && placed[static_cast<std::size_t>(number)]) {
            const std::size_t first = static_cast<std::size_t>(table.xref.Raw(number).pageNumber) - 1;
            addPage(number, countOnly ? nullptr : std::make_unique<PdfPageInfo>(*pages[first]));
            continue;
        }
        // A walk that only counts need not read a page whose text is known
        // to hold no "Kids": no key of its tree can be that name.
        if (countOnly && static_cast<std::size_t>(number) < withoutKids_.size() && withoutKids_[number]) {
            PdfXrefEntry* entry = table.xref.Contains(number) ? table.xref.Find(number) : nullptr;
            if (entry && entry->entryType == EntryInFile && entry->offset >= 1 && !entry->node && !entry->nodeMade) {
                placeFirst(*entry, number);
                addPage(number, nullptr);
                continue;
            }
        }
        // Nor a member of an object stream whose text holds no "Kids": its
        // node would be made only to be dropped again at once.
        if (countOnly) {
            const std::string_view text = table.UnmadeMemberText(number);
            if (!text.empty() && !MayHoldName(text, "Kids")) {
                placeFirst(table.xref.Raw(number), number);
                ++pagesRead_;
                addPage(number, nullptr);
                continue;
            }
        }
        PdfObject* object = table.GetObject(number);
        if (!object)
            continue;
        const bool kidsPossible = !countOnly || object->IsParsed() || !object->HasPendingText() ||
                                  MayHoldName({object->extra_->pendingData, object->extra_->pendingLength}, "Kids");
        if (PdfObject* childKids = kidsPossible ? object->Find("Kids") : nullptr) {
            PdfObject* array = resolve(table, childKids);
            if (array && array->Kind() == KindArray && entered.insert(array).second)
                stack.push_back({array, 0, number});
            continue;
        }
        std::unique_ptr<PdfPageInfo> info;
        if (!countOnly) {
            info = std::make_unique<PdfPageInfo>();
            InheritAttributes(table, object, *info);
        }
        placeFirst(table.xref.At(number), number);
        ++pagesRead_;
        addPage(number, std::move(info));
        PdfXrefEntry& entry = table.xref.Raw(number);
        // A node the walk still holds (an ancestor, a Kids array) stays.
        if (entry.node.get() != object || inheritedCache_.contains(object) || entered.contains(object))
            continue;
        if (!keepPageTrees_ || (entry.entryType == EntryInFile && entry.offset >= 1) ||
            (entry.entryType == EntryInObjectStream && !table.MemberText(number).empty())) {
            // The page's tree goes at once: it is parsed again from its text
            // (the file's, or its object stream's) when it is needed (the
            // save, a command), which costs less than holding every page's
            // tree.
            entry.node.reset();
            entry.nodeMade = false;
        } else if (object->IsParsed()) {
            // A tree taken from an object stream is kept, in memory of the
            // size it needs (no pointer into it is kept but the table's).
            object->compactTree();
        }
    }
    return pageCount;
}

PdfPageList::Inherited PdfPageList::lookUp(PdfObject* node, bool remember)
{
    if (remember)
        if (auto it = inheritedCache_.find(node); it != inheritedCache_.end())
            return it->second;
    // One walk of the node's tree finds what four searches would: the first
    // entry of each key in the same order.
    PdfObject* hits[4] = {nullptr, nullptr, nullptr, nullptr};
    firstEntries(node, {"MediaBox", "Rotate", "CropBox", "Parent"}, hits);
    const Inherited found{hits[0], hits[1], hits[2], hits[3]};
    if (remember)
        inheritedCache_.emplace(node, found);
    return found;
}

int PdfPageList::InheritAttributes(PdfObjectTable& table, PdfObject* page, PdfPageInfo& info)
{
    if (!page)
        return 0;
    // Each key is taken from the nearest level that has it: a page with a
    // box of its own still takes its rotation from above, and the other way
    // round.
    bool rotationSet = false, mediaBoxSet = false, cropBoxSet = false;
    VisitedNodes seen;
    for (PdfObject* node = page; node && seen.insert(node);) {
        // The ancestors are shared by many pages and their Kids arrays make
        // each search long: their results are kept while the list loads.
        const Inherited keys = lookUp(node, loading_ && node != page);
        // A value given by reference is read through its object; one that
        // names nothing (null, a reference to no object) counts as none, and
        // the key is taken from further up.
        if (PdfObject* rotate = keys.rotate && !rotationSet ? numberValue(table, keys.rotate) : nullptr) {
            info.rotation = int(rotate->GetInteger());
            rotationSet = true;
        }
        if (keys.mediaBox && !mediaBoxSet)
            mediaBoxSet = readBox(table, keys.mediaBox, info.MediaBox);
        if (keys.cropBox && !cropBoxSet)
            cropBoxSet = readBox(table, keys.cropBox, info.CropBox);
        if (rotationSet && mediaBoxSet && cropBoxSet)
            break;
        PdfObject* parent = keys.parent;
        node = parent && parent->ObjectNumber() > 0 ? table.GetObject(parent->ObjectNumber()) : nullptr;
    }
    return 1;
}

PdfPageGeometry PdfPageList::Geometry(std::size_t index) const
{
    const PdfPageInfo& p = *pages[index];
    const float x1 = float(p.MediaBox[0]), y1 = float(p.MediaBox[1]);
    const float x2 = float(p.MediaBox[2]), y2 = float(p.MediaBox[3]);
    const float cx1 = float(p.CropBox[0]), cy1 = float(p.CropBox[1]);
    const float cx2 = float(p.CropBox[2]), cy2 = float(p.CropBox[3]);
    const float left = x1 > cx1 ? x1 : cx1;
    const float bottom = y1 > cy1 ? y1 : cy1;
    const float right = ((x2 > cx2 && cx2 > 0) || x2 <= 0) ? cx2 : x2;
    const float top = ((y2 > cy2 && cy2 > 0) || y2 <= 0) ? cy2 : y2;
    return {left, bottom, right - left, top - bottom, p.rotation};
}

// The "page" element of one page, added to root.
void PdfPageList::addPageElement(XmlElement& root, std::size_t index) const
{
    const PdfPageGeometry g = Geometry(index);
    XmlElement* page = root.AddChild("page", "");
    page->AddAttributeInteger("number", static_cast<long long>(index) + 1);
    page->AddChildReal("left", g.left);
    page->AddChildReal("bottom", g.bottom);
    page->AddChildReal("width", g.width);
    page->AddChildReal("height", g.height);
    page->AddChildInteger("rotate", g.rotation);
}

int PdfPageList::BuildPagesXml(XmlDocument& doc) const
{
    if (pages.empty())
        return 0;
    XmlElement& root = *doc.root;
    root.Clear();
    root.name = "pages";
    for (std::size_t i = 0; i < pages.size(); ++i)
        addPageElement(root, i);
    return 1;
}

std::string PdfPageList::PageSizesText() const
{
    std::string out;
    PageSizesText([&out](std::string_view piece) {
        out += piece;
        return true;
    });
    return out;
}

bool PdfPageList::PageSizesText(const std::function<bool(std::string_view)>& sink, std::size_t piece) const
{
    if (pages.empty())
        return true;
    // One page's element at a time, so that a long list never stands in
    // memory as a tree: the text is what the whole tree would give.
    XmlDocument doc;
    XmlElement& root = *doc.root;
    root.name = "pages";
    std::string out = "<pages>\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        root.Clear();
        addPageElement(root, i);
        XmlDocument::Serialize(*root.children.front(), out);
        if (out.size() >= piece) {
            if (!sink(out))
                return false;
            out.clear();
        }
    }
    out += "</pages>\n";
    return sink(out);
}

int PdfPageList::WritePageSizes(const std::string& path) const
{
    if (pages.empty())
        return 0;
    if (path.empty())
        return WriteStandardOutput(PageSizesText()) ? 1 : 0;
    XmlDocument doc;
    BuildPagesXml(doc);
    return doc.Save(path);
}
