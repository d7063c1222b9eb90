#include "toolkit/commands/removals.h"

#include <functional>
#include <string_view>

#include "toolkit/commands/command_workspace.h"
#include "toolkit/core/object_table.h"

namespace {

// Script chains written inside one another deeper than this are left.
constexpr int kMaxScriptPasses = 64;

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

// A copy of a direct value (and what it holds) as a child of the parent.
PdfObject* copyValue(PdfObject* from, PdfObject* parent, std::string_view key, int position)
{
    const PdfObjectKind kind = from->Kind();
    const bool container = kind == KindArray || kind == KindDictionary;
    PdfObject* to = parent->InsertChild(position, key, container ? std::string_view() : from->Value(), kind,
                                        kind == KindReference ? from->ObjectNumber() : -1,
                                        kind == KindReference ? from->Generation() : -1);
    for (int i = 0; i < from->ChildCount(); ++i)
        if (PdfObject* child = from->ChildAt(i))
            copyValue(child, to, child->Key(), to->ChildCount());
    return to;
}

// Script actions taken out of action chains: a script's place goes to the
// actions chained after it (its Next, one action or an array of them),
// scripts among those skipped in turn.
struct ScriptChain {
    PdfObjectTable& table;
    const std::vector<std::uint8_t>& script;

    bool isScript(int n) const { return n > 0 && n < table.Size() && script[std::size_t(n)]; }

    // The actions that stand in for the node: itself when it is no script,
    // else what follows it.
    void successors(PdfObject* node, std::vector<PdfObject*>& out, std::vector<std::uint8_t>& seen) const
    {
        if (!node)
            return;
        if (node->Kind() == KindReference) {
            const int n = node->ObjectNumber();
            if (!isScript(n)) {
                out.push_back(node);
                return;
            }
            if (seen[std::size_t(n)])
                return;
            seen[std::size_t(n)] = 1;
            node = table.GetObject(n);
        } else if (!isJavaScriptAction(node)) {
            out.push_back(node);
            return;
        }
        PdfObject* next = node ? FindEntry(node, "Next") : nullptr;
        if (next && next->Kind() == KindArray) {
            for (int i = 0; i < next->ChildCount(); ++i)
                successors(next->ChildAt(i), out, seen);
        } else {
            successors(next, out, seen);
        }
    }

    // Puts the script's successors where the script was named.
    void replace(PdfObject* place, Collector& taken) const
    {
        PdfObject* parent = place->Parent();
        if (!parent)
            return;
        std::vector<PdfObject*> next;
        std::vector<std::uint8_t> seen(std::size_t(table.Size()), 0);
        successors(place, next, seen);
        const std::string key(place->Key());
        const int position = place->IndexInParent();
        if (parent->Kind() == KindArray || next.size() <= 1) {
            for (std::size_t i = 0; i < next.size(); ++i)
                copyValue(next[i], parent, key, position + int(i));
        } else {
            // A dictionary entry holds one action: the first, with the
            // others chained after its own.  It is written out in place, so
            // that an action object that others name keeps its chain.
            PdfObject* source = next.front();
            if (PdfObject* target = source->Kind() == KindReference ? table.GetObject(source->ObjectNumber()) : nullptr;
                target && target->Kind() == KindDictionary)
                source = target;
            PdfObject* head = copyValue(source, parent, key, position);
            if (head->Kind() == KindDictionary) {
                PdfObject* own = FindEntry(head, "Next");
                PdfObject* list = head->AddChild("Next", "", KindArray);
                if (own) {
                    if (own->Kind() == KindArray)
                        for (int i = 0; i < own->ChildCount(); ++i)
                            copyValue(own->ChildAt(i), list, "", list->ChildCount());
                    else
                        copyValue(own, list, "", 0);
                    head->RemoveChild(own);
                }
                for (std::size_t i = 1; i < next.size(); ++i)
                    copyValue(next[i], list, "", list->ChildCount());
            }
        }
        // A direct script goes with what it holds, a reference to one is
        // dropped (the script object itself goes whole).
        if (place->Kind() == KindReference)
            parent->RemoveChild(place);
        else
            taken.takeEntry(place);
        // An additional-actions dictionary left without actions goes too.
        if (parent->ChildCount() == 0 && parent->Key() == "AA" && parent->Parent())
            parent->Parent()->RemoveChild(parent);
    }
};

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
    // The document's JavaScript name tree.
    takeEveryEntry(table, "JavaScript", taken);
    // Script actions that are objects of their own go whole, whatever refers
    // to them; every place that names one (an OpenAction, an additional
    // action, a link's action, the Next of another action) takes the actions
    // chained after the script instead.
    std::vector<int> scripts;
    std::vector<std::uint8_t> script(std::size_t(table.Size()), 0);
    forEachObject(table, [&](int n, PdfObject* object) {
        if (isJavaScriptAction(object)) {
            scripts.push_back(n);
            script[std::size_t(n)] = 1;
        }
    });
    ScriptChain chain{table, script};
    // A chain written out in place can hold further scripts, which the next
    // pass finds.
    bool again = true;
    for (int pass = 0; again && pass < kMaxScriptPasses; ++pass) {
        again = false;
        forEachObject(table, [&](int n, PdfObject* object) {
            if (script[std::size_t(n)])
                return;
            std::vector<PdfObject*> found;
            forEachNode(object, [&](PdfObject* child) {
                const bool named = child->Kind() == KindReference && chain.isScript(child->ObjectNumber());
                if (named || (isJavaScriptAction(child) && child->Parent())) {
                    found.push_back(child);
                    return false;
                }
                return true;
            });
            // The walk meets a container's children from the last, so a
            // replacement never moves a place still to come.
            for (PdfObject* place : found)
                chain.replace(place, taken);
            again = again || !found.empty();
            // Other actions (renditions) lose their scripts.
            if (nameOf(object, "S") == "Rendition")
                taken.takeEntry(FindEntry(object, "JS"));
        });
    }
    // The scripts' own entries (their JS streams) go with them.
    for (int n : scripts)
        taken.addReachable(table.GetObject(n));
    DeleteObjectTree(table, taken.list, scripts);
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
