#include "toolkit/commands/removals.h"

#include <functional>
#include <string_view>

#include "toolkit/commands/command_workspace.h"
#include "toolkit/core/object_table.h"

namespace {

bool isContainer(PdfObjectKind k)
{
    return k == KindArray || k == KindDictionary || k == KindStream;
}

std::string_view nameOf(PdfObject* dictionary, std::string_view key)
{
    PdfObject* entry = FindEntry(dictionary, key);
    return entry && entry->Kind() == KindName ? entry->Value() : std::string_view();
}

// Visits every node below the object's root (not the root itself), depth
// first, without recursion; the visitor returns false to stay out of a
// container.
void forEachNode(PdfObject* root, const std::function<bool(PdfObject*)>& visit)
{
    if (!root)
        return;
    std::vector<PdfObject*> pending{root};
    while (!pending.empty()) {
        PdfObject* node = pending.back();
        pending.pop_back();
        const int n = node->ChildCount();
        for (int i = n - 1; i >= 0; --i) {
            PdfObject* child = node->ChildAt(i);
            if (!child || !visit(child))
                continue;
            if (isContainer(child->Kind()))
                pending.push_back(child);
        }
    }
}

// Marks every object reachable from the node (through references, not into
// the node itself); numbers already marked are not entered again.
void markReachable(PdfObjectTable& table, PdfObject* node, std::vector<std::uint8_t>& mark, bool skipParentKeys,
                   std::vector<int>* list = nullptr)
{
    std::vector<PdfObject*> objects{node};
    while (!objects.empty()) {
        PdfObject* object = objects.back();
        objects.pop_back();
        forEachNode(object, [&](PdfObject* child) {
            if (child->Kind() != KindReference)
                return true;
            if (skipParentKeys && (child->Key() == "Parent" || child->Key() == "P"))
                return false;
            const int n = child->ObjectNumber();
            if (n <= 0 || n >= table.Size() || mark[std::size_t(n)])
                return false;
            mark[std::size_t(n)] = 1;
            if (list)
                list->push_back(n);
            if (PdfObject* target = table.GetObject(n))
                objects.push_back(target);
            return false;
        });
    }
}

// The objects a switch takes, each once.
struct Collector {
    PdfObjectTable& table;
    std::vector<int> list;
    std::vector<std::uint8_t> mark;

    explicit Collector(PdfObjectTable& t) : table(t), mark(std::size_t(t.Size()), 0) {}

    void add(int n)
    {
        if (n <= 0 || n >= table.Size() || mark[std::size_t(n)])
            return;
        mark[std::size_t(n)] = 1;
        list.push_back(n);
        markReachable(table, table.GetObject(n), mark, true, &list);
    }
    void addReachable(PdfObject* node) { markReachable(table, node, mark, true, &list); }

    // Removes the entry from its parent and takes what it leads to: the
    // referenced object and everything reachable from it, or what a direct
    // value reaches.
    void takeEntry(PdfObject* entry)
    {
        if (!entry)
            return;
        if (entry->Kind() == KindReference)
            add(entry->ObjectNumber());
        else if (isContainer(entry->Kind()))
            addReachable(entry);
        if (PdfObject* parent = entry->Parent())
            parent->RemoveChild(entry);
    }
};

// Every loaded object of the table, in row order.
void forEachObject(PdfObjectTable& table, const std::function<void(int, PdfObject*)>& visit)
{
    const int size = table.Size();
    for (int i = 1; i < size; ++i) {
        PdfObject* object = table.GetObject(i);
        if (!object)
            continue;
        const PdfObjectKind kind = object->Kind();
        if (kind == KindDeleted || kind == KindEmpty)
            continue;
        visit(i, object);
    }
}

// Takes every entry with the key anywhere inside each object.
void takeEveryEntry(PdfObjectTable& table, std::string_view key, Collector& taken)
{
    forEachObject(table, [&](int, PdfObject* object) {
        std::vector<PdfObject*> found;
        forEachNode(object, [&](PdfObject* child) {
            if (child->Key() == key && child->Parent() && child->Parent()->Kind() != KindArray) {
                found.push_back(child);
                return false;
            }
            return true;
        });
        for (PdfObject* entry : found)
            taken.takeEntry(entry);
    });
}

PdfObject* catalogOf(PdfObjectTable& table)
{
    PdfObject* catalog = table.Size() > 0 ? table.GetObject(table.rootNumber) : nullptr;
    return catalog && catalog->Kind() == KindDictionary ? catalog : nullptr;
}

PdfObject* resolved(PdfObjectTable& table, PdfObject* node)
{
    if (node && node->Kind() == KindReference)
        return table.GetObject(node->ObjectNumber());
    return node;
}

bool isJavaScriptAction(PdfObject* dictionary)
{
    return dictionary && dictionary->Kind() == KindDictionary && nameOf(dictionary, "S") == "JavaScript";
}

} // namespace

int CollectReachableObjects(PdfObjectTable& table, PdfObject* node, std::vector<int>& list)
{
    if (!node)
        return 0;
    std::vector<std::uint8_t> mark(std::size_t(table.Size()), 0);
    for (int n : list)
        if (n > 0 && n < table.Size())
            mark[std::size_t(n)] = 1;
    markReachable(table, node, mark, true, &list);
    return 1;
}

int CollectOutlineItems(PdfObjectTable& table, PdfObject* item, std::vector<int>& list)
{
    std::vector<std::uint8_t> seen(std::size_t(table.Size()), 0);
    for (int n : list)
        if (n > 0 && n < table.Size())
            seen[std::size_t(n)] = 1;
    std::vector<PdfObject*> pending{item};
    while (!pending.empty()) {
        PdfObject* node = pending.back();
        pending.pop_back();
        if (!node)
            continue;
        for (const char* key : {"Next", "First"}) {
            PdfObject* link = FindEntry(node, key);
            if (!link || link->Kind() != KindReference)
                continue;
            const int n = link->ObjectNumber();
            if (n <= 0 || n >= table.Size() || seen[std::size_t(n)])
                continue;
            seen[std::size_t(n)] = 1;
            list.push_back(n);
            pending.push_back(table.GetObject(n));
        }
    }
    return 1;
}

int DeleteObjectTree(PdfObjectTable& table, const std::vector<int>& list, const std::vector<int>& forced)
{
    if (list.empty() && forced.empty())
        return 0;
    const std::size_t size = std::size_t(table.Size());
    // What the document still reaches from its trailer; the forced objects
    // go whatever refers to them, so the walk does not pass through them.
    std::vector<std::uint8_t> live(size, 0);
    for (int n : forced)
        if (n > 0 && std::size_t(n) < size)
            live[std::size_t(n)] = 2;
    for (int root : {table.rootNumber, table.infoNumber}) {
        if (root <= 0 || std::size_t(root) >= size || live[std::size_t(root)])
            continue;
        live[std::size_t(root)] = 1;
        markReachable(table, table.GetObject(root), live, false);
    }
    std::vector<std::uint8_t> deleted(size, 0);
    int count = 0;
    std::vector<int> all = forced;
    all.insert(all.end(), list.begin(), list.end());
    for (int n : all) {
        if (n <= 0 || std::size_t(n) >= size || live[std::size_t(n)] == 1 || deleted[std::size_t(n)])
            continue;
        PdfObject* object = table.GetObject(n);
        if (!object)
            continue;
        object->FreeChildren();
        object->SetKind(KindDeleted);
        deleted[std::size_t(n)] = 1;
        ++count;
    }
    if (count == 0)
        return 0;
    // References left to what was deleted go too.
    forEachObject(table, [&](int, PdfObject* object) {
        std::vector<PdfObject*> stale;
        forEachNode(object, [&](PdfObject* child) {
            if (child->Kind() == KindReference) {
                const int n = child->ObjectNumber();
                if (n > 0 && std::size_t(n) < size && deleted[std::size_t(n)])
                    stale.push_back(child);
                return false;
            }
            return true;
        });
        for (PdfObject* child : stale)
            child->Parent()->RemoveChild(child);
    });
    return count;
}

int RemoveComment(PdfObjectTable& table)
{
    Collector taken(table);
    forEachObject(table, [&](int, PdfObject* object) {
        PdfObject* annots = FindEntry(object, "Annots");
        if (!annots)
            return;
        PdfObject* array = resolved(table, annots);
        if (!array || array->Kind() != KindArray)
            return;
        // Form widgets stay on their pages; every other annotation goes.
        std::vector<PdfObject*> gone;
        const int n = array->ChildCount();
        for (int i = 0; i < n; ++i) {
            PdfObject* element = array->ChildAt(i);
            PdfObject* annotation = resolved(table, element);
            if (annotation && annotation->Kind() == KindDictionary && nameOf(annotation, "Subtype") == "Widget")
                continue;
            gone.push_back(element);
        }
        for (PdfObject* element : gone)
            taken.takeEntry(element);
        if (array->ChildCount() == 0)
            taken.takeEntry(annots);
    });
    DeleteObjectTree(table, taken.list);
    return 1;
}

int RemoveBookmarks(PdfObjectTable& table)
{
    PdfObject* catalog = catalogOf(table);
    if (!catalog)
        return 1;
    PdfObject* outlines = FindEntry(catalog, "Outlines");
    if (!outlines)
        return 1;
    Collector taken(table);
    if (outlines->Kind() == KindReference) {
        const int n = outlines->ObjectNumber();
        if (PdfObject* root = n > 0 && n < table.Size() ? table.GetObject(n) : nullptr) {
            std::vector<int> items{n};
            CollectOutlineItems(table, root, items);
            // What the items lead to (their actions, say) goes with them
            // unless the rest of the document uses it too.
            for (int item : items)
                taken.add(item);
        }
    }
    catalog->RemoveChild(outlines);
    DeleteObjectTree(table, taken.list);
    return 1;
}

int RemoveMetadata(PdfObjectTable& table)
{
    Collector taken(table);
    takeEveryEntry(table, "Metadata", taken);
    forEachObject(table, [&](int n, PdfObject* object) {
        if (nameOf(object, "Type") == "Metadata")
            taken.add(n);
    });
    DeleteObjectTree(table, taken.list);
    return 1;
}

int RemoveJavaScript(PdfObjectTable& table)
{
    Collector taken(table);
    std::vector<int> actions;
    // The document's JavaScript name tree and every additional-actions entry.
    takeEveryEntry(table, "JavaScript", taken);
    takeEveryEntry(table, "AA", taken);
    forEachObject(table, [&](int n, PdfObject* object) {
        // An action object of its own goes whole, whatever refers to it.
        if (isJavaScriptAction(object)) {
            actions.push_back(n);
            taken.addReachable(object);
            return;
        }
        // A script action written inside another object goes as its entry.
        std::vector<PdfObject*> found;
        forEachNode(object, [&](PdfObject* child) {
            if (isJavaScriptAction(child) && child->Parent() && child->Parent()->Kind() != KindArray) {
                found.push_back(child);
                return false;
            }
            return true;
        });
        for (PdfObject* entry : found)
            taken.takeEntry(entry);
        // Other actions (renditions) lose their scripts.
        if (nameOf(object, "S") == "Rendition")
            taken.takeEntry(FindEntry(object, "JS"));
    });
    DeleteObjectTree(table, taken.list, actions);
    return 1;
}

int RemoveThumb(PdfObjectTable& table)
{
    Collector taken(table);
    forEachObject(table, [&](int, PdfObject* object) {
        PdfObject* thumb = FindEntry(object, "Thumb");
        if (thumb && thumb->Kind() == KindReference && thumb->ObjectNumber() > 0)
            taken.takeEntry(thumb);
    });
    DeleteObjectTree(table, taken.list);
    return 1;
}

int RemoveEmbeddedFile(PdfObjectTable& table)
{
    Collector taken(table);
    takeEveryEntry(table, "EmbeddedFiles", taken);
    DeleteObjectTree(table, taken.list);
    return 1;
}

int RemovePrivateData(PdfObjectTable& table)
{
    Collector taken(table);
    forEachObject(table, [&](int, PdfObject* object) {
        std::vector<PdfObject*> found;
        forEachNode(object, [&](PdfObject* child) {
            if (child->Key() == "PieceInfo" && child->Parent() && child->Parent()->Kind() != KindArray) {
                // A reference to an object 0 or below is left.
                if (child->Kind() != KindReference || child->ObjectNumber() > 0)
                    found.push_back(child);
                return false;
            }
            return true;
        });
        for (PdfObject* entry : found)
            taken.takeEntry(entry);
    });
    DeleteObjectTree(table, taken.list);
    return 1;
}

int RemoveNamesDestination(PdfObjectTable& table)
{
    Collector taken(table);
    forEachObject(table, [&](int, PdfObject* object) {
        PdfObject* names = FindEntry(object, "Names");
        if (names && names->Kind() == KindReference && names->ObjectNumber() > 0)
            taken.takeEntry(names);
    });
    // The older form of named destinations, a dictionary in the catalog.
    if (PdfObject* catalog = catalogOf(table))
        taken.takeEntry(FindEntry(catalog, "Dests"));
    DeleteObjectTree(table, taken.list);
    return 1;
}

int RemoveForm(PdfObjectTable& table)
{
    PdfObject* catalog = catalogOf(table);
    if (!catalog)
        return 1;
    PdfObject* form = FindEntry(catalog, "AcroForm");
    if (!form || (form->Kind() == KindReference && form->ObjectNumber() <= 0))
        return 1;
    Collector taken(table);
    taken.takeEntry(form);
    DeleteObjectTree(table, taken.list);
    return 1;
}
