/*
 * Turns a PDF outline into a tree of BMK elements and builds outline objects back from such a
 * tree. Export follows the First and Next links from object to object with its own stack and adds
 * one element for each item. Import takes two passes over the XML: the first stores a new object
 * number in REFID on each node, the second fills those objects and links them by these numbers, so
 * numbering has to be finished before filling starts. Both directions work on the workspace's
 * object table and call BuildGeometry before they convert destinations.
 */
#include "toolkit/commands/bookmarks.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "toolkit/commands/command_workspace.h"
#include "toolkit/commands/removals.h"
#include "toolkit/commands/xml_files.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/page_list.h"
#include "toolkit/core/text_convert.h"

namespace {

// Follows one reference only; a null or a direct object comes back as it is, so callers still
// check the result for null.
PdfObject* resolve(PdfObjectTable& table, PdfObject* node)
{
    if (node && node->Kind() == KindReference)
        return table.GetObject(node->ObjectNumber());
    return node;
}

// The object a link entry names, or null.
PdfObject* linked(PdfObjectTable& table, PdfObject* item, const char* key)
{
    PdfObject* link = FindEntry(item, key);
    // A dictionary written in place counts as no link, because the walk goes by object number.
    if (!link || link->Kind() != KindReference)
        return nullptr;
    const int n = link->ObjectNumber();
    if (n <= 0 || n >= table.Size())
        return nullptr;
    PdfObject* target = table.GetObject(n);
    return target && target->Kind() == KindDictionary ? target : nullptr;
}

bool isItemElement(const XmlElement* e)
{
    return e && e->kind == XmlElement::KindElement && e->name == "BMK";
}

// Keeps document order, which later becomes the First, Prev, Next and Last order. The pointers
// stay owned by the element's children.
std::vector<XmlElement*> itemChildren(XmlElement* element)
{
    std::vector<XmlElement*> items;
    for (auto& child : element->children)
        if (isItemElement(child.get()))
            items.push_back(child.get());
    return items;
}

PdfObject* objectOf(CommandWorkspace& workspace, const XmlElement* element)
{
    const long long n = element->GetAttributeInteger("REFID");
    // The range is tested on the long long, before the cast, so a huge REFID cannot wrap round to
    // a valid object number.
    return n > 0 && n < workspace.objectTable.Size() ? workspace.objectTable.GetObject(int(n)) : nullptr;
}

// Unlike objectOf this checks no range; it relies on NumberOutlineNodes having set REFID.
int refIdOf(const XmlElement* element)
{
    return int(element->GetAttributeInteger("REFID"));
}

} // namespace

int ExportOutlineItem(CommandWorkspace& workspace, PdfObject* item, XmlElement* parent)
{
    PdfObjectTable& table = workspace.objectTable;
    struct Step {
        PdfObject* item;
        XmlElement* parent;
    };
    // An explicit stack takes the place of recursion, so a long chain of siblings or deep nesting
    // does not use up the call stack. Each step carries the XML element its item belongs under.
    std::vector<Step> pending{{item, parent}};
    std::unordered_set<PdfObject*> visited;
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        // An item met a second time closes a cycle: the walk ends there.
        if (!step.item || !visited.insert(step.item).second)
            continue;
        PdfObject* node = step.item;
        PdfObject* count = resolve(table, FindEntry(node, "Count"));
        std::string title;
        if (PdfObject* t = resolve(table, FindEntry(node, "Title"))) {
            const PdfObjectKind kind = t->Kind();   // parses an object read from the file
            title = t->GetText();
            PdfTextToLocal(title, kind);
        }
        XmlElement* element = step.parent->AddChild("BMK", "");
        element->AddAttribute("T", title);
        // A missing Count is written as 0, and the import adds no Count for 0, so the entry stays
        // absent after a round trip.
        element->AddAttributeInteger("CT", count ? count->GetInteger() : 0);
        PdfObject* colour = resolve(table, FindEntry(node, "C"));
        if (colour && colour->Kind() == KindArray) {
            auto component = [&](int i) {
                PdfObject* c = colour->ChildAt(i);
                return c ? c->GetReal() : 0.0;
            };
            // The small allowance keeps a colour read back from its six
            // decimals (127 / 255 as 0.498039) at the same byte.
            const double e = 0.001;
            // Packs blue highest and red lowest. For the array 1, 0.5, 0: blue gives 0, green
            // gives 0 * 256 + 127 = 127, red gives 127 * 256 + 255 = 32767. A missing component
            // counts as 0.
            double v = std::trunc(component(2) * 255 + e);
            v = std::trunc(v * 256 + component(1) * 255 + e);
            v = std::trunc(v * 256 + component(0) * 255 + e);
            element->AddAttributeInteger("C", static_cast<long long>(v));
        }
        if (PdfObject* flags = resolve(table, FindEntry(node, "F")))
            element->AddAttributeInteger("F", flags->GetInteger());
        if (PdfObject* dest = FindEntry(node, "Dest"))
            workspace.ExportDestination(dest, element, 0);
        if (PdfObject* action = FindEntry(node, "A"))
            workspace.ExportAction(action, element);
        // The next sibling waits until the children are written.
        if (PdfObject* next = linked(table, node, "Next"))
            pending.push_back({next, step.parent});
        // Pushed last and therefore popped first: for an item A with child B and next sibling C,
        // the elements are made in the order A, B, C.
        if (PdfObject* first = linked(table, node, "First"))
            pending.push_back({first, element});
    }
    return 1;
}

int GetBookmark(CommandWorkspace& workspace, const std::string& path, const PdfPageList& pages)
{
    PdfObjectTable& table = workspace.objectTable;
    if (table.Size() == 0)
        return 0;
    PdfObject* catalog = table.GetObject(table.rootNumber);
    if (!catalog)
        return 0;
    // A missing catalog, outline or first item returns 0 before anything is written, so the caller
    // cannot tell this from a finished export.
    PdfObject* outlines = linked(table, catalog, "Outlines");
    if (!outlines)
        return 0;
    PdfObject* first = linked(table, outlines, "First");
    if (!first)
        return 0;
    workspace.SetSideFileName(path);
    workspace.BuildGeometry(pages);
    XmlDocument doc;
    doc.root->name = "BMK";
    ExportOutlineItem(workspace, first, doc.root.get());
    if (PdfObject* mode = FindEntry(catalog, "PageMode"))
        doc.root->AddAttribute("PageMode", TrimWhitespace(mode->GetText()));
    // Cleared so that an error left by an earlier call is not reported for this write; if the
    // write fails without setting errno, the message falls back to EIO.
    errno = 0;
    if (workspace.PutExport(path, doc.ToText()) != 0) {
        std::fprintf(MessageOutput(), "cannot write %s: %s.\n", path.empty() ? "to standard output" : path.c_str(),
                     std::strerror(errno ? errno : EIO));
        return -1;
    }
    return 0;
}

int NumberOutlineNodes(CommandWorkspace& workspace, XmlElement* element)
{
    if (!element || element->kind == XmlElement::KindComment || workspace.objectTable.Size() == 0)
        return 0;
    // Dest and A elements get a number too, not just BMK ones. As numbering ends before any object
    // is filled, an item can refer to a sibling that comes after it.
    element->AddAttributeInteger("REFID", workspace.objectTable.NewObject());
    for (auto& child : element->children)
        NumberOutlineNodes(workspace, child.get());
    return 1;
}

// Fills the object numbered for this element, then recurses into its BMK children. Returns 0 and
// changes nothing when the element is no BMK or its REFID names no object.
int ImportOutlineItem(CommandWorkspace& workspace, const PdfPageList& pages, XmlElement* element)
{
    PdfObjectTable& table = workspace.objectTable;
    if (table.Size() == 0 || !isItemElement(element))
        return 0;
    PdfObject* object = objectOf(workspace, element);
    if (!object)
        return 0;
    const std::vector<XmlElement*> items = itemChildren(element);
    // The root element stands for the outline dictionary itself, so it gets Type and Count but no
    // Parent, title or target.
    if (!element->parent) {
        const std::string type = TrimWhitespace(element->GetChildText("Type"));
        if (!type.empty())
            object->AddChild("Type", EscapeName(type), KindName);
        if (const long long count = element->GetAttributeInteger("CT"))
            object->AddInteger("Count", count);
    } else {
        AddReference(object, "Parent", refIdOf(element->parent));
        std::string title = element->GetAttribute("T");
        LocalToPdfText(title);
        object->AddChild("Title", title, KindString);
        if (const long long count = element->GetAttributeInteger("CT"))
            object->AddInteger("Count", count);
        if (const long long flags = element->GetAttributeInteger("F"))
            object->AddInteger("F", flags);
        // Undoes the packing of the export: 32767 gives red 255 / 255, green 127 / 255 and blue 0.
        // Black packs to 0 and gets no array, which is also the PDF default colour.
        if (const long long v = element->GetAttributeInteger("C")) {
            PdfObject* colour = object->AddChild("C", "", KindArray);
            colour->AddReal("", double(v & 255) / 255);
            colour->AddReal("", double((v >> 8) & 255) / 255);
            colour->AddReal("", double((v >> 16) & 255) / 255);
        }
        // A Dest element takes precedence: when there is one, the A elements are not read, even if
        // the destination is then dropped.
        if (XmlElement* dest = element->FindChild("Dest")) {
            // A destination that names no page of the document is left out.
            PdfObject* array = object->AddChild("Dest", "", KindArray);
            if (!workspace.ImportDestination(pages, array, TrimWhitespace(dest->text)))
                object->RemoveChild(array);
        } else {
            // The first action is handed the item object; each later one is handed the action
            // before it instead, which makes a chain. If an import returns null, the next A
            // element gets the item again.
            PdfObject* previous = nullptr;
            for (auto& child : element->children)
                if (child->kind == XmlElement::KindElement && child->name == "A")
                    previous = workspace.ImportAction(pages, child.get(), previous ? nullptr : object, previous);
        }
    }
    if (!items.empty()) {
        AddReference(object, "First", refIdOf(items.front()));
        AddReference(object, "Last", refIdOf(items.back()));
    }
    // Links each pair of neighbours both ways. Children numbered 5, 6, 7 give 6 a Prev of 5 and 5
    // a Next of 6, then the same for 7 and 6; the first gets no Prev and the last no Next.
    XmlElement* earlier = nullptr;
    for (XmlElement* child : items) {
        if (refIdOf(child) <= 0)
            continue;
        if (earlier) {
            if (PdfObject* current = objectOf(workspace, child))
                AddReference(current, "Prev", refIdOf(earlier));
            if (PdfObject* before = objectOf(workspace, earlier))
                AddReference(before, "Next", refIdOf(child));
        }
        ImportOutlineItem(workspace, pages, child);
        earlier = child;
    }
    return 1;
}

int SetBookmark(CommandWorkspace& workspace, const std::string& path, const PdfPageList& pages)
{
    PdfObjectTable& table = workspace.objectTable;
    if (table.Size() == 0)
        return 0;
    workspace.SetSideFileName(path);
    XmlDocument doc;
    std::string problem;
    // Loading comes before RemoveBookmarks, so an unusable file leaves the old outline in place.
    if (!LoadXmlForImport(path, XmlFileKind::Bookmarks, doc, problem)) {
        std::fprintf(MessageOutput(), "setbookmark: cannot use the bookmark file %s (%s); the outline is left as it was.\n",
                     path.c_str(), problem.c_str());
        return -1;
    }
    PdfObject* catalog = table.GetObject(table.rootNumber);
    if (!catalog)
        return 0;
    workspace.BuildGeometry(pages);
    RemoveBookmarks(table);
    NumberOutlineNodes(workspace, doc.root.get());
    ImportOutlineItem(workspace, pages, doc.root.get());
    // The root element's object becomes the outline dictionary the catalog points to.
    AddReference(catalog, "Outlines", refIdOf(doc.root.get()));
    const std::string mode = doc.root->GetAttribute("PageMode");
    // Any other value, or none, leaves the catalog's PageMode alone.
    if (mode == "UseOutlines" || mode == "UseNone") {
        // Loops because a dictionary may hold the key more than once; afterwards just the new
        // entry is left.
        while (PdfObject* old = FindEntry(catalog, "PageMode"))
            catalog->RemoveChild(old);
        catalog->AddChild("PageMode", mode, KindName);
    }
    return 0;
}
