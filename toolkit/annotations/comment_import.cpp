// The writecomment command: the annotations of the kinds it writes are
// replaced by those of a comment XML file.
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "toolkit/annotations/annot_import.h"
#include "toolkit/annotations/annot_values.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/commands/xml_files.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/page_list.h"
#include "toolkit/core/text_convert.h"
#include "toolkit/core/xml_document.h"

namespace {

// Exact, case-sensitive match on the annotation's Subtype. Kinds outside the list, such as Widget
// or Highlight, stay on the page. Popup is not listed either: a popup leaves the page only
// together with the annotation that owns it, in RemovePageAnnots.
bool isImportedKind(std::string_view subtype)
{
    static constexpr std::string_view kinds[] = {"Circle", "Square", "Line", "Ink", "Stamp", "FreeText", "Text", "Link"};
    return std::find(std::begin(kinds), std::end(kinds), subtype) != std::end(kinds);
}

// Gives null for a number outside 1 to Size() - 1 and for a slot that is deleted or empty, so
// callers need only one null check before following a reference.
PdfObject* liveObject(PdfObjectTable& table, int number)
{
    if (number < 1 || number >= table.Size())
        return nullptr;
    PdfObject* node = table.GetObject(number);
    if (!node)
        return nullptr;
    const PdfObjectKind kind = node->Kind();
    return kind == KindDeleted || kind == KindEmpty ? nullptr : node;
}

// The slot stays in the object table and is only marked, so later lookups through liveObject give
// null and the numbers of other objects do not shift.
void deleteObject(PdfObject* node)
{
    node->FreeChildren();
    node->SetKind(KindDeleted);
}

// The page is a long long because WriteComment also reports page numbers that no document page
// has, read with a limit far above int.
void message(long long page, const std::string& text)
{
    std::fprintf(MessageOutput(), "Page %lld of the comment file: %s\n", page, text.c_str());
}

// Numbers of a point list joined by commas, each limited to the page range.
std::string pointListText(const std::vector<double>& values)
{
    std::string out;
    for (double v : values) {
        if (!out.empty())
            out.push_back(',');
        out += CompactNumber(std::clamp(v, -kMaxCoordinate, kMaxCoordinate));
    }
    return out;
}

// Accepts a null element, which reads as an empty value.
std::string attribute(const XmlElement* e, std::string_view name)
{
    return e ? e->GetAttribute(name) : std::string();
}

// Replaces the value where the attribute exists and adds it otherwise. The first call gets a copy
// of value, so the string is still whole when it is moved into AddAttribute.
void setAttribute(XmlElement* e, std::string_view name, std::string value)
{
    if (!e->SetAttribute(name, value))
        e->AddAttribute(std::string(name), std::move(value));
}

// Changes the child in place when there is one, so that a repeated call does not leave two
// children of the same name.
void setChildText(XmlElement* e, std::string_view name, std::string value)
{
    if (XmlElement* child = e->FindChild(name))
        child->text = std::move(value);
    else
        e->AddChild(std::string(name), std::move(value));
}

} // namespace

// Rewrites the values that the builders put into PDF syntax or content in
// their PDF form; a value that cannot be read becomes empty (its default)
// or, for the text of a FreeText, a default of its own.  false (with the
// reason) when the element cannot be imported.
bool NormalizeAnnotElement(XmlElement* element, std::string& reason)
{
    const std::string type = element->GetChildText("type");
    const std::vector<double> rect = ReadNumberList(element->GetChildText("rect"), 4);
    if (rect.size() < 4) {
        reason = "a " + type + " annotation without a rect of four numbers is skipped.";
        return false;
    }
    // Written back before the streams are handled, because a stream without four numbers of its
    // own copies this text.
    setChildText(element, "rect", pointListText(rect));
    for (const char* name : {"color", "fontcolor"})
        if (XmlElement* child = element->FindChild(name))
            child->text = ColorText(child->text);
    if (XmlElement* ca = element->FindChild("ca"))
        ca->text = NumberText(ca->text, 0, 1);
    if (XmlElement* popup = element->FindChild("popup"))
        if (XmlElement* popupRect = popup->FindChild("rect"))
            popupRect->text = pointListText(ReadNumberList(popupRect->text, 4));

    // Strokes: the stream elements of an Ink, whose points need two numbers
    // each and at least two points; the others hold one rectangle or line.
    std::size_t strokes = 0;
    // The index advances only inside the body, since erasing a stream moves the next child into
    // its place. With rect, stream A, stream B, erasing A at index 1 leaves B at index 1, to be
    // looked at next.
    for (std::size_t i = 0; i < element->children.size();) {
        XmlElement* stream = element->children[i].get();
        if (stream->name != "stream" || stream->kind != XmlElement::KindElement) {
            ++i;
            continue;
        }
        // Attributes that are missing or empty are left alone here and for linew and lines, so
        // that none is added that the file did not give.
        if (!attribute(stream, "fillcolor").empty())
            setAttribute(stream, "fillcolor", ColorText(attribute(stream, "fillcolor")));
        if (!attribute(stream, "linew").empty())
            setAttribute(stream, "linew", NumberText(attribute(stream, "linew"), 0, 1000));
        if (!attribute(stream, "lines").empty())
            setAttribute(stream, "lines", FormatInteger(IntegerValue(attribute(stream, "lines"), 0, 6, 0)));
        if (type == "Ink") {
            std::vector<double> points = ReadNumberList(stream->text, std::size_t(-1));
            // Clearing the lowest bit drops a last x without its y: 5 numbers become 4, which is
            // two points, while 3 become 2 and the stroke is erased below.
            points.resize(points.size() & ~std::size_t(1));
            if (points.size() < 4) {
                element->children.erase(element->children.begin() + std::ptrdiff_t(i));
                continue;
            }
            stream->text = pointListText(points);
            ++strokes;
        } else if (type == "Custom") {
            // The text of a Custom stream is content, not a list of numbers, so it is passed on as
            // a whole instead of being parsed.
            stream->text = SanitizeContent(stream->text);
        } else if (type == "Line" || type == "Circle" || type == "Square" || type == "FreeText") {
            // Without four numbers a Line gets an empty text, while Circle, Square and FreeText
            // fall back to the annotation's rect, which is already in its normalized form.
            const std::vector<double> numbers = ReadNumberList(stream->text, 4);
            if (numbers.size() == 4)
                stream->text = pointListText(numbers);
            else if (type == "Line")
                stream->text.clear();
            else
                stream->text = element->GetChildText("rect");
        }
        ++i;
    }
    // Only strokes that survived the loop are counted, so an Ink whose streams were all erased
    // ends here too.
    if (type == "Ink" && strokes == 0) {
        reason = "an Ink annotation without a stroke of two points or more is skipped.";
        return false;
    }
    if (type == "FreeText") {
        XmlElement* size = element->FindChild("fontsize");
        const std::string fontSize = NumberText(size ? size->text : std::string(), 0.1, 1000);
        // The size has to be stored before the text origin is worked out below, which reads it
        // back from the element. A missing or unreadable size is therefore 12 there as well.
        setChildText(element, "fontsize", fontSize.empty() ? "12" : fontSize);
        if (XmlElement* height = element->FindChild("fontheight"))
            height->text = NumberText(height->text, 0, 1000);
        // Runs after the ColorText pass above, so a colour that was given but could not be read
        // gets the default just like a missing one.
        if (element->GetChildText("fontcolor").empty())
            setChildText(element, "fontcolor", "0 0 0");
        const auto [x, y] =
            DefaultTextOrigin(rect[0], rect[1], rect[2], rect[3], LeadingReal(element->GetChildText("fontsize")));
        const std::string tx = NumberText(element->GetChildText("tx"), -kMaxCoordinate, kMaxCoordinate);
        const std::string ty = NumberText(element->GetChildText("ty"), -kMaxCoordinate, kMaxCoordinate);
        // Each axis falls back by itself: with a readable tx and no ty, tx is kept and only ty
        // takes the computed origin.
        setChildText(element, "tx", tx.empty() ? CompactNumber(x) : tx);
        setChildText(element, "ty", ty.empty() ? CompactNumber(y) : ty);
    }
    return true;
}

// Appends to list the numbers of the objects reachable from node, walking with a stack of its own
// instead of recursion. The number of node itself is not added for being the start, so the caller
// appends it. The result is 0 only for a null node.
int CommandWorkspace::CollectAnnotObjects(PdfObject* node, std::vector<int>& list)
{
    if (!node)
        return 0;
    // Seeded with what the list already holds, so one list can serve several annotations without
    // repeats. Marking a number before its object is pushed also ends the walk on reference
    // cycles.
    std::unordered_set<int> seen(list.begin(), list.end());
    std::vector<PdfObject*> stack{node};
    while (!stack.empty()) {
        PdfObject* current = stack.back();
        stack.pop_back();
        const int count = current->ChildCount();
        // Children pushed last first, so that they are visited in order.
        for (int i = count - 1; i >= 0; --i) {
            PdfObject* child = current->ChildAt(i);
            if (!child)
                continue;
            const std::string_view key = child->Key();
            const PdfObjectKind kind = child->Kind();
            if (kind == KindReference) {
                // These keys lead out of the annotation, to its page, its parent or resources that
                // others may use. Following them would gather objects that are not its own.
                if (key == "P" || key == "Parent" || key == "Resources")
                    continue;
                const int number = child->ObjectNumber();
                PdfObject* target = liveObject(objectTable, number);
                // A page can also be reached under other keys, such as the destination of a link,
                // hence the test on Type. It comes before the insert, so a page is neither listed
                // nor walked.
                if (!target || target->GetValueOf("Type") == "Page" || !seen.insert(number).second)
                    continue;
                list.push_back(number);
                stack.push_back(target);
            } else if ((kind == KindArray || kind == KindDictionary) && key != "Resources") {
                // Direct arrays and dictionaries have no number to list, but they can hold
                // references and so are walked as well.
                stack.push_back(child);
            }
        }
    }
    return 1;
}

// Takes the imported kinds out of the page's Annots array and queues their objects for deletion.
// Returns 0 when there is no page or no Annots entry, and 1 otherwise, even if nothing was
// removed.
int CommandWorkspace::RemovePageAnnots(PdfObject* page)
{
    PdfObject* annots = page ? FindEntry(page, "Annots") : nullptr;
    if (!annots)
        return 0;
    if (annots->Kind() == KindReference)
        annots = liveObject(objectTable, annots->ObjectNumber());
    if (!annots || annots->Kind() != KindArray)
        return 1;
    std::vector<int> removed;
    // Runs from the end, so that removing an entry does not shift those still to be visited. The
    // count is read again each round because the body shortens the array.
    for (int i = annots->ChildCount() - 1; i >= 0 && i < annots->ChildCount(); --i) {
        PdfObject* entry = annots->ChildAt(i);
        // Only entries that are references are handled; an annotation written directly into the
        // array stays.
        if (!entry || entry->Kind() != KindReference)
            continue;
        PdfObject* target = liveObject(objectTable, entry->ObjectNumber());
        if (!target || target == page || !isImportedKind(target->GetValueOf("Subtype")))
            continue;
        const int number = entry->ObjectNumber();
        // Remembers which page the stamp was on, keyed by the stamp's object number, so that
        // RemovedStampAppearance can find it again while the objects still exist.
        if (target->GetValueOf("Subtype") == "Stamp")
            removedStamps_[number] = page->ObjectNumber();
        CollectAnnotObjects(target, removed);
        removed.push_back(number);
        // The popup has an array entry of its own, which would otherwise keep it reachable. For
        // [popup 8, Square 7, Highlight 9] at i = 1, entry 8 goes and i drops to 0. The search
        // below then finds 7 at index 0, and [9] is left.
        if (PdfObject* popup = FindEntry(target, "Popup"); popup && popup->Kind() == KindReference) {
            const int popupNumber = popup->ObjectNumber();
            for (int j = annots->ChildCount() - 1; j >= 0; --j) {
                PdfObject* other = annots->ChildAt(j);
                if (other && other->Kind() == KindReference && other->ObjectNumber() == popupNumber) {
                    annots->RemoveAt(j);
                    if (j < i)
                        --i;
                }
            }
        }
        // The entry moved when a popup entry before it went.
        for (int j = std::min(i, annots->ChildCount() - 1); j >= 0; --j) {
            PdfObject* own = annots->ChildAt(j);
            if (own && own->Kind() == KindReference && own->ObjectNumber() == number) {
                annots->RemoveAt(j);
                break;
            }
        }
    }
    removedAnnotObjects_.insert(removedAnnotObjects_.end(), removed.begin(), removed.end());
    // Within a batch the objects stay alive until the caller runs the deletion itself; otherwise
    // they go at once.
    if (!batchRemovals_)
        DeleteRemovedAnnotObjects();
    return 1;
}

// Marks everything reachable, then deletes the queued objects that were not marked. The entries
// must already be out of their Annots arrays, or the walk would reach the annotations through
// their pages and keep them.
void CommandWorkspace::DeleteRemovedAnnotObjects()
{
    if (removedAnnotObjects_.empty())
        return;
    // What the document still reaches from its catalog and information
    // dictionary stays: an annotation that a kept one answers (IRT), an
    // appearance another annotation shares, optional-content groups, pages.
    std::vector<char> reached(std::size_t(objectTable.Size()), 0);
    std::vector<PdfObject*> stack;
    // Marks a number before pushing its object, so each object is walked at most once and cycles
    // such as page to parent and back come to an end.
    auto reach = [&](int number) {
        if (number < 1 || number >= objectTable.Size() || reached[std::size_t(number)])
            return;
        reached[std::size_t(number)] = 1;
        if (PdfObject* node = liveObject(objectTable, number))
            stack.push_back(node);
    };
    reach(objectTable.rootNumber);
    reach(objectTable.infoNumber);
    while (!stack.empty()) {
        PdfObject* node = stack.back();
        stack.pop_back();
        const int count = node->ChildCount();
        for (int i = 0; i < count; ++i) {
            PdfObject* child = node->ChildAt(i);
            if (!child)
                continue;
            const PdfObjectKind kind = child->Kind();
            if (kind == KindReference)
                reach(child->ObjectNumber());
            else if (kind == KindArray || kind == KindDictionary)
                stack.push_back(child);
        }
    }
    // A number may be queued more than once, for instance when pages share an object; the second
    // time liveObject gives null and nothing happens.
    for (int number : removedAnnotObjects_)
        if (number > 0 && number < objectTable.Size() && !reached[std::size_t(number)])
            if (PdfObject* node = liveObject(objectTable, number))
                deleteObject(node);
    removedAnnotObjects_.clear();
}

// Finds the normal appearance of a stamp removed in this run that the element describes. Returns
// the object number of its form and sets found, or returns 0 and leaves found untouched. It must
// be called before DeleteRemovedAnnotObjects, while the stamp is still live.
int CommandWorkspace::RemovedStampAppearance(PdfObject* page, const XmlElement* element, PdfObject** found)
{
    const long long id = IntegerValue(attribute(element, "id"), 0, 1LL << 31, 0);
    const auto removed = removedStamps_.find(int(id));
    // The stamp must have been removed from this same page. An id of 0 matches nothing, as only
    // numbers of live objects, from 1 up, are recorded.
    if (!page || removed == removedStamps_.end() || removed->second != page->ObjectNumber())
        return 0;
    PdfObject* stamp = liveObject(objectTable, removed->first);
    if (!stamp)
        return 0;
    std::string name;
    if (PdfObject* nm = FindEntry(stamp, "NM"); nm && (nm->Kind() == KindString || nm->Kind() == KindHexString)) {
        name = nm->GetText();
        PdfTextToLocal(name, nm->Kind());
    }
    // The id alone could point at another stamp, so the names must agree too. A stamp without a
    // text NM entry counts as having an empty name and matches only an element whose name is
    // empty.
    if (name != element->GetChildText("name"))
        return 0;
    PdfObject* ap = FindEntry(stamp, "AP");
    if (ap && ap->Kind() == KindReference)
        ap = liveObject(objectTable, ap->ObjectNumber());
    PdfObject* normal = ap && ap->Kind() == KindDictionary ? FindEntry(ap, "N") : nullptr;
    // The result is an object number, so an appearance held directly, such as a dictionary of
    // states, cannot be given back.
    if (!normal || normal->Kind() != KindReference)
        return 0;
    PdfObject* form = liveObject(objectTable, normal->ObjectNumber());
    if (!form || form->Kind() != KindStream)
        return 0;
    *found = stamp;
    return normal->ObjectNumber();
}

// Works in three steps: remove the old annotations from all pages, import the new ones, then
// delete what is no longer reachable. Returns 1 only when the file could not be loaded;
// annotations or pages skipped later are reported or passed over and still give 0.
int CommandWorkspace::WriteComment(const PdfPageList& pages, const std::string& path)
{
    // The file is read and checked whole first: when it cannot be read or
    // is not complete, nothing is removed.
    XmlDocument comments;
    std::string problem;
    if (!LoadXmlForImport(path, XmlFileKind::Comments, comments, problem) || !comments.root) {
        std::fprintf(MessageOutput(), "Cann't read the comment file %s (%s); no annotation was changed.\n",
                     path.c_str(), problem.c_str());
        return 1;
    }
    // Data of script and sound actions lies in the side file the export
    // wrote beside the comment file.
    SetSideFileName(path);
    BuildGeometry(pages);

    // Bounds the index into pages.pages in both loops below: a negative count becomes 0, and a
    // count of 5 with 3 stored pages gives 3.
    const std::size_t pageCount = std::min<std::size_t>(std::size_t(std::max(pages.Count(), 0)), pages.pages.size());
    batchRemovals_ = true;
    // Covers each page of the list, not just those named in the comment file, so a page the file
    // leaves out loses its annotations of these kinds.
    for (std::size_t i = 0; i < pageCount; ++i)
        if (PdfObject* page = liveObject(objectTable, pages.pages[i]->objectNumber))
            RemovePageAnnots(page);

    for (auto& pageElement : comments.root->children) {
        if (pageElement->kind != XmlElement::KindElement)
            continue;
        const long long n = IntegerValue(pageElement->GetAttribute("number"), -1, 1LL << 40, 0);
        // Page numbers in the file start at 1, and the lookup below subtracts 1. An element
        // without children has nothing to lose and is passed over without a message.
        if (n < 1 || std::size_t(n) > pageCount) {
            if (!pageElement->children.empty())
                message(n, "the document has no such page; its annotations are skipped.");
            continue;
        }
        const int pageNumber = int(n);
        PdfObject* page = liveObject(objectTable, pages.pages[std::size_t(n - 1)]->objectNumber);
        if (!page)
            continue;
        PdfObject* annots = FindEntry(page, "Annots");
        bool empty = !annots || annots->ChildCount() == 0;
        // The array's children hang on the object referred to, not on the reference, so that
        // object decides. A reference to a deleted object counts as empty and is replaced below.
        if (annots && empty && annots->Kind() == KindReference) {
            PdfObject* target = liveObject(objectTable, annots->ObjectNumber());
            empty = !target || target->ChildCount() == 0;
        }
        if (empty) {
            // The old entry has to go first, or the page would end up with two Annots keys.
            if (annots)
                page->RemoveChild(annots);
            const int number = objectTable.NewObject();
            if (PdfObject* array = objectTable.GetObject(number))
                array->SetKind(KindArray);
            annots = AddReference(page, "Annots", number);
        }
        PdfObject* array = annots;
        if (annots->Kind() == KindReference)
            array = liveObject(objectTable, annots->ObjectNumber());
        // Reached with a foreign object when Annots has children but is, for example, a
        // dictionary; such an entry is left as it is.
        if (!array || array->Kind() != KindArray) {
            message(pageNumber, "the page's Annots entry is not an array; its annotations are skipped.");
            continue;
        }
        for (auto& annot : pageElement->children) {
            if (annot->kind != XmlElement::KindElement)
                continue;
            const std::string type = annot->GetChildText("type");
            const bool drawn = type == "Circle" || type == "Line" || type == "Ink" || type == "Square" || type == "FreeText";
            // Other types are passed over without a message, before the normalization, so that its
            // reasons are printed only for types that are imported.
            if (!drawn && type != "Stamp" && type != "Text" && type != "Custom" && type != "Link")
                continue;
            std::string reason;
            if (!NormalizeAnnotElement(annot.get(), reason)) {
                message(pageNumber, reason);
                continue;
            }
            if (drawn)
                ImportDrawnAnnot(page, array, annot.get());
            else if (type == "Custom")
                ImportCustomStamp(page, array, annot.get());
            else if (type == "Link")
                ImportLinkAnnot(pages, array, annot.get());
            else if (type == "Stamp")
                ImportImageStamp(page, array, annot.get());
            else if (type == "Text")
                ImportNoteAnnot(page, array, annot.get());
        }
    }
    // The removed objects go once the import is done: an appearance that an
    // imported stamp took over stays.
    batchRemovals_ = false;
    DeleteRemovedAnnotObjects();
    // The recorded numbers are valid only for this run, since their stamps may just have been
    // deleted.
    removedStamps_.clear();
    return 0;
}
