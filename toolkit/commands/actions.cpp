// Destinations as one line of text and actions as A elements, with the
// named-destination lookup through the document's name tree.
#include <charconv>
#include <optional>
#include <cstring>
#include <unordered_set>

#include "toolkit/commands/command_workspace.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/page_list.h"
#include "toolkit/core/text_convert.h"

namespace {

// Name trees deeper than this are taken as broken.
constexpr int kMaxTreeDepth = 64;

// Which numbers a destination type carries, in PDF order, as text fields
// (2 left, 3 top, 4 right, 5 bottom, 6 zoom).
std::vector<int> fieldsOfType(std::string_view type)
{
    // Types are compared in upper case, so "FitH" and "FITH" are the same type. The returned order
    // is the one in which both directions walk the destination array from its third element on.
    const std::string t = AsciiUpper(type);
    if (t == "XYZ")
        return {2, 3, 6};
    if (t == "FITH" || t == "FITBH")
        return {3};
    if (t == "FITV" || t == "FITBV")
        return {2};
    // PDF stores left, bottom, right, top, while the text has left, top, right, bottom. /FitR 10
    // 20 110 220 therefore fills fields 2, 5, 4, 3 and reads as 10, 220, 110, 20 before the page
    // height is applied.
    if (t == "FITR")
        return {2, 5, 4, 3};
    // Fit, FitB and unknown types carry no numbers; their array is just the page and the type.
    return {};
}

// Smallest length an array of this type may have, counting the page and the type name as the first
// two elements: FitH needs its one number, so 3, and FitR its four, so 6.
std::size_t minimumElements(std::string_view type)
{
    const std::string t = AsciiUpper(type);
    // An XYZ array may end early: the numbers it leaves out are unset.
    if (t == "XYZ")
        return 2;
    if (t == "FITH" || t == "FITBH" || t == "FITV" || t == "FITBV")
        return 3;
    if (t == "FITR")
        return 6;
    // No demand from the type here: ExportDestination still makes its own test on the page
    // reference and the count.
    return 0;
}

// Reads a number at the start of the text, independent of the locale. std::from_chars skips no
// blanks and takes no plus sign, so both are stepped over first. Characters after the number are
// ignored, and on failure `value` keeps what it held.
bool parseReal(const std::string& text, double& value)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const char* first = text.data() + i;
    if (i < text.size() && text[i] == '+')
        ++first;
    const auto result = std::from_chars(first, text.data() + text.size(), value);
    return result.ec == std::errc();
}

// "n g R": the text of a reference, which cannot be read back.
bool LooksLikeReference(const std::string& text)
{
    // The size test comes first because size() - 2 would wrap round on a shorter text and make
    // compare throw. "12 0 R" passes, "Chapter R" does not.
    return text.size() > 2 && text.compare(text.size() - 2, 2, " R") == 0 &&
           text.find_first_not_of("0123456789 R") == std::string::npos;
}

// The action types that travel through the XML files.
bool isActionType(std::string_view type)
{
    // The comparison is case-sensitive. ExportAction writes no element for a type outside this
    // list, and ImportAction returns before it gives such an action its S entry.
    static constexpr std::string_view kTypes[] = {
        "GoTo",        "GoToR",     "Launch", "Thread",     "URI",       "Sound",      "Movie",      "Hide",
        "Named",       "SetOCGState", "Rendition", "Trans", "SubmitForm", "ResetForm", "ImportData", "JavaScript"};
    for (std::string_view t : kTypes)
        if (t == type)
            return true;
    return false;
}

// A boolean attribute: the words true and false, or a number (not 0 is true).
bool booleanOf(const std::string& text)
{
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    return LeadingInteger(text) != 0;
}

// The entry is stored as a boolean whatever the attribute held, so "1" becomes true and "0"
// becomes false.
void addBoolean(PdfObject* object, std::string_view key, const std::string& text)
{
    object->AddChild(key, booleanOf(text) ? "true" : "false", KindBoolean);
}

// A number entry read back: the words true and false stay booleans.
void addIntegerOrBoolean(PdfObject* object, std::string_view key, const std::string& text)
{
    if (text == "true" || text == "false")
        object->AddChild(key, text, KindBoolean);
    else
        object->AddInteger(key, LeadingInteger(text));
}

// A number keeps its text, so that it reads back as it was written.
void addRealOrBoolean(PdfObject* object, std::string_view key, const std::string& text)
{
    // Plain digits, signs and points are kept literally, so "0.50" stays "0.50". A text such as
    // "1e3" parses but has a letter in it, and since PDF has no exponent notation it is formatted
    // anew. What cannot be parsed becomes 0.
    double number = 0;
    if (text == "true" || text == "false")
        object->AddChild(key, text, KindBoolean);
    else if (parseReal(text, number))
        object->AddChild(key, text.find_first_not_of("0123456789.+-") == std::string::npos ? text : FormatFixed(number),
                         KindReal);
    else
        object->AddReal(key, 0.0);
}

// The kind goes along with the text because the conversion takes both. It works in place, hence
// the copy, which leaves the caller's scalar as it was.
std::string localText(const CommandWorkspace::Scalar& entry)
{
    std::string text = entry.text;
    PdfTextToLocal(text, entry.kind);
    return text;
}

// Counterpart of localText for import: the parameter is taken by value because the conversion
// changes the string in place.
std::string pdfText(std::string text)
{
    LocalToPdfText(text);
    return text;
}

// A URI keeps to 7-bit bytes: others are written as %XX, a character the
// code page lacks as the bytes of its UTF-8 form.
std::string uriText(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    std::string bytes;
    for (char32_t character : LocalToCharacters(text)) {
        // A negative result means that the code page has no byte for the character, so its UTF-8
        // bytes are collected instead.
        if (const int b = CodePageByte(character); b >= 0)
            bytes.push_back(static_cast<char>(b));
        else
            AppendUtf8(bytes, character);
    }
    // The unsigned type matters: with a signed char the bytes from 0x80 up would be negative and
    // fail the test below. Byte 0xE9 becomes "%E9". A percent sign already in the text is copied
    // as it stands, so a URI that is already encoded is not encoded twice.
    for (unsigned char c : bytes) {
        if (c >= 0x80) {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(char(c));
        }
    }
    return EscapeLiteralString(out);
}

// Splits the destination text at its commas: at most seven fields.
std::vector<std::string> splitFields(std::string_view text)
{
    // After six commas the rest goes into the seventh field whole, commas included.
    // "3,10,92,,,0,XYZ" gives 3, 10, 92, two empty fields, 0 and XYZ. An empty text still gives
    // one empty field.
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (fields.size() < 6) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            break;
        fields.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    fields.emplace_back(text.substr(start));
    return fields;
}

} // namespace

// Follows a single reference and hands other nodes back unchanged. The result is null for a null
// node and can be null for a reference whose object is missing, so callers test it again after the
// call.
PdfObject* CommandWorkspace::resolve(PdfObject* node)
{
    if (node && node->Kind() == KindReference)
        return objectTable.GetObject(node->ObjectNumber());
    return node;
}

// Reduces an entry to text plus kind, whether it is given directly or by reference. No value comes
// back for an absent entry, a missing object or an indirect null, and the export then writes no
// attribute.
std::optional<CommandWorkspace::Scalar> CommandWorkspace::scalarValue(PdfObject* node)
{
    PdfObject* value = resolve(node);
    if (!value)
        return std::nullopt;
    // This call has to precede the ChildCount test below, which looks at the children that parsing
    // produces.
    const PdfObjectKind kind = value->Kind();   // parses an object read from the file
    // A reference to an array, a dictionary or a stream stays a reference.
    if (value != node && (kind == KindArray || kind == KindDictionary || kind == KindStream))
        return Scalar{node->GetText(), KindReference};
    // Direct values, objects that sit inside another one, strings and objects without exactly one
    // child already give the right text themselves.
    if (value == node || value->Parent() || kind == KindString || value->ChildCount() != 1 || !value->ChildAt(0))
        return Scalar{value->GetText(), kind};
    // An indirect number, name, hex string or boolean keeps its token as the
    // one child of the object.
    const std::string token = TrimWhitespace(std::string(value->ChildAt(0)->Value()));
    if (kind == KindInteger || kind == KindReal)
        return Scalar{token, kind};
    // The delimiters are stripped so that an indirect value has bare text: "/Next" becomes Next,
    // and "<4142>" below becomes 4142. The test of the second character there keeps a dictionary's
    // "<<" from passing as a hex string.
    if (!token.empty() && token[0] == '/')
        return Scalar{token.substr(1), KindName};
    if (token.size() >= 2 && token[0] == '<' && token[1] != '<' && token.back() == '>')
        return Scalar{token.substr(1, token.size() - 2), KindHexString};
    if (token == "true" || token == "false")
        return Scalar{token, KindBoolean};
    // In PDF an entry whose value is null counts as absent.
    if (token == "null")
        return std::nullopt;
    return Scalar{token, kind};
}

// The destination held by a named destination's value: an array, or a
// dictionary's D entry (either given directly or by reference).
PdfObject* CommandWorkspace::destinationOfValue(PdfObject* value)
{
    value = resolve(value);
    if (!value)
        return nullptr;
    if (value->Kind() == KindArray)
        return value;
    if (value->Kind() == KindDictionary) {
        PdfObject* d = resolve(FindEntry(value, "D"));
        // D has to be an array. A name or string found here is not looked up again, so named
        // destinations cannot chain into one another.
        return d && d->Kind() == KindArray ? d : nullptr;
    }
    return nullptr;
}

// Writes "page,left,top,right,bottom,zoom,type", as attribute D for mode 1 and as a Dest child
// otherwise. The result is 0 just for a null argument; 1 does not prove that something was
// written.
int CommandWorkspace::ExportDestination(PdfObject* destination, XmlElement* parent, int mode, bool remote)
{
    if (!destination || !parent)
        return 0;
    destination = resolve(destination);
    // A name or string stands for a named destination and is swapped for its array here. Anything
    // else that is not an array is dropped.
    if (destination && destination->Kind() != KindArray) {
        const PdfObjectKind kind = destination->Kind();
        destination = (kind == KindName || kind == KindString || kind == KindHexString)
                          ? FindNamedDestination(destination->Value())
                          : nullptr;
    }
    // A name that leads nowhere ends here with nothing written to the parent.
    if (!destination)
        return 1;

    int page = 0;
    double numbers[7] = {0, 0, 0, 0, 0, 0, 0};   // indexed by text field
    bool isNull[7] = {false, false, false, false, false, false, false};
    std::string type;
    const int count = destination->ChildCount();
    PdfObject* first = destination->ChildAt(0);
    PdfObject* second = destination->ChildAt(1);
    const std::string typeText = second ? second->GetText() : std::string();
    const bool refersToPage = first && first->Kind() == KindReference && first->ObjectNumber() > 0;
    // A lone page reference is enough when no type follows, but a named type must bring its
    // numbers: [5 0 R] is usable, [5 0 R /FitH] has two elements where three are needed and gets
    // the placeholder text.
    const bool usable = (refersToPage || count >= 2) && std::size_t(count) >= minimumElements(typeText);
    if (!usable) {
        const std::string text = "0,0,0,0,0,0,";
        if (mode == 1)
            parent->AddAttribute("D", text);
        else
            parent->AddChild("Dest", text);
        return 1;
    }
    type = typeText;
    const std::vector<int> fields = fieldsOfType(type);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The numbers start after the page and the type. A missing element counts like a null, so
        // [5 0 R /XYZ 10] sets left to 10 and marks top and zoom as unset.
        PdfObject* element = destination->ChildAt(int(i) + 2);
        if (!element || element->Kind() == KindNull)
            isNull[fields[i]] = true;
        else
            numbers[fields[i]] = element->GetReal();
    }
    if (remote) {
        // A page of another file: its own 0-based number, no page height here.
        if (first && first->Kind() == KindInteger)
            page = int(first->GetInteger()) + 1;
    } else {
        if (refersToPage)
            page = objectTable.xref.At(first->ObjectNumber()).pageNumber;
        if (const PageGeometry* geometry = FindPage(page)) {
            const float height = geometry->height;
            // PDF measures upwards from the bottom of the page, the text downwards from the top:
            // on a page 792 high, a top of 700 is written as 92. Both fields are turned even if
            // the type has neither, which does no harm since import picks just the numbers of the
            // type.
            numbers[3] = height - numbers[3];
            numbers[5] = height - numbers[5];
        }
    }
    // Only an XYZ destination can leave a number unset (null): such a field
    // is written empty.
    const bool xyz = AsciiUpper(type) == "XYZ";
    // [5 0 R /XYZ 10 null 0] on page 1 with height 792 becomes "1,10,,0,792,0,XYZ". For other
    // types a null is written as the number it defaulted to, because import gives an empty field a
    // meaning for XYZ alone.
    auto field = [&](int i) { return xyz && isNull[i] ? std::string() : FormatGeneral(numbers[i]); };
    const std::string text = FormatInteger(page) + "," + field(2) + "," + field(3) + "," + field(4) + "," + field(5) +
                             "," + field(6) + "," + type;
    if (mode == 1)
        parent->AddAttribute("D", text);
    else
        parent->AddChild("Dest", text);
    return 1;
}

// Reverses ExportDestination by appending page, type and numbers to `array`, which the caller
// passes in empty. On a result of 0 nothing has been appended.
int CommandWorkspace::ImportDestination(const PdfPageList& pages, PdfObject* array, std::string_view text,
                                        bool remote)
{
    if (text.empty() || !array)
        return 0;
    const std::vector<std::string> fields = splitFields(text);
    // Fields are numbered from 1 as in the text, so the index is one less. A field beyond the end
    // of a short text reads as empty but, unlike one that is present and empty, is not marked as
    // unset below.
    auto fieldText = [&](int i) { return std::size_t(i - 1) < fields.size() ? fields[std::size_t(i - 1)] : std::string(); };
    const long long pageNumber = LeadingInteger(fieldText(1));
    double numbers[7] = {0, 0, 0, 0, 0, 0, 0};
    bool isNull[7] = {false, false, false, false, false, false, false};
    for (int i = 2; i <= 6; ++i) {
        const std::string f = fieldText(i);
        // A field that is present but empty is an unset number.
        isNull[i] = std::size_t(i - 1) < fields.size() && TrimWhitespace(f).empty();
        if (!parseReal(f, numbers[i]))
            numbers[i] = 0;
    }
    const std::string type = TrimWhitespace(fieldText(7));
    const bool xyz = AsciiUpper(type) == "XYZ";

    if (remote) {
        // The text counts pages from 1 and the array from 0: page 3 is stored as 2. Zero and
        // negative numbers become the first page.
        array->AddInteger("", pageNumber > 0 ? pageNumber - 1 : 0);
    } else {
        // A page the document does not have gives no destination: the
        // array stays empty.
        const long long index = pageNumber - 1;
        if (index < 0 || index >= static_cast<long long>(pages.pages.size()))
            return 0;
        // FindPage counts from 1, the page list from 0. The same subtraction as in the export
        // undoes it: 792 - 92 gives 700 again.
        if (const PageGeometry* geometry = FindPage(int(index + 1))) {
            const float height = geometry->height;
            numbers[3] = height - numbers[3];
            numbers[5] = height - numbers[5];
        }
        AddReference(array, "", pages.pages[std::size_t(index)]->objectNumber);
    }
    // The type has to follow the page and precede the numbers, as the export reads it from the
    // second element.
    array->AddChild("", EscapeName(type), KindName);
    for (int i : fieldsOfType(type)) {
        if (xyz && isNull[i])
            array->AddChild("", "null", KindNull);
        else
            array->AddReal("", numbers[i]);
    }
    return 1;
}

// The name tree is asked first and the catalog's own Dests dictionary second. The second is also
// tried when the tree holds the name but its value gives no array. Null means that neither had a
// usable destination.
PdfObject* CommandWorkspace::FindNamedDestination(std::string_view name)
{
    PdfObject* catalog = objectTable.GetObject(objectTable.rootNumber);
    if (!catalog)
        return nullptr;
    if (PdfObject* names = resolve(FindEntry(catalog, "Names")); names && names->Kind() == KindDictionary) {
        if (PdfObject* dests = resolve(FindEntry(names, "Dests")))
            if (PdfObject* found = LookupNameTree(dests, name))
                return found;
    }
    // The older form: a dictionary of names in the catalog.
    PdfObject* dests = resolve(FindEntry(catalog, "Dests"));
    if (dests && dests->Kind() == KindDictionary)
        return destinationOfValue(FindEntry(dests, name));
    return nullptr;
}

// Two binary searches: down the Kids by their Limits to a leaf, then through the key and value
// pairs of that leaf. Both rely on the sorted order that PDF demands of name trees. The leaf is
// kept in lastNameTreeLeaf between calls, so a run of neighbouring names skips the descent; the
// pointer is good just as long as that object lives.
PdfObject* CommandWorkspace::LookupNameTree(PdfObject* root, std::string_view name)
{
    auto contains = [&](PdfObject* node) {
        PdfObject* limits = resolve(FindEntry(node, "Limits"));
        if (!limits || limits->ChildCount() < 2)
            return 0;   // no limits
        // CompareValue is negative when the stored limit sorts before the name. With limits B and
        // F, the name D gives 1, H gives 2 and sends the search to later kids, A gives 3 and sends
        // it to earlier ones.
        const int low = limits->ChildAt(0)->CompareValue(name);
        const int high = limits->ChildAt(1)->CompareValue(name);
        if (low <= 0 && high >= 0)
            return 1;
        if (high < 0)
            return 2;   // both below the name
        if (low > 0)
            return 3;   // both above
        return 4;
    };
    auto validNumber = [&](int n) { return n >= 0 && n < objectTable.Size(); };

    PdfObject* leaf = nullptr;
    // A remembered leaf without limits yields 0 here and is not reused, since nothing shows that
    // it covers the name.
    if (lastNameTreeLeaf && contains(lastNameTreeLeaf) == 1) {
        leaf = lastNameTreeLeaf;
    } else {
        // Cleared before the descent, so a search that fails on the way down leaves no old leaf
        // behind.
        lastNameTreeLeaf = nullptr;
        PdfObject* node = resolve(root);
        std::unordered_set<PdfObject*> visited;
        while (node && !leaf) {
            // A node met twice means that the tree loops back on itself. As the set holds the
            // nodes of the current path, its size is also the depth.
            if (!visited.insert(node).second || int(visited.size()) > kMaxTreeDepth)
                return nullptr;
            PdfObject* kids = resolve(FindEntry(node, "Kids"));
            // A node without Kids is the leaf; in a small tree that can be the root itself.
            if (!kids) {
                leaf = node;
                break;
            }
            int lo = 0, hi = kids->ChildCount() - 1;
            PdfObject* next = nullptr;
            while (lo <= hi) {
                const int mid = (lo + hi) / 2;
                PdfObject* kid = kids->ChildAt(mid);
                // A kid that is not a reference to a valid object number ends the whole lookup,
                // because the search cannot decide which half to drop without its limits.
                if (!kid || kid->Kind() != KindReference || !validNumber(kid->ObjectNumber()))
                    return nullptr;
                PdfObject* target = objectTable.GetObject(kid->ObjectNumber());
                if (!target)
                    return nullptr;
                const int where = contains(target);
                if (where == 1) {
                    next = target;
                    break;
                }
                if (where == 2)
                    lo = mid + 1;
                else if (where == 3)
                    hi = mid - 1;
                else
                    return nullptr;
            }
            // The name falls into a gap between the limits of two kids, so the tree does not hold
            // it.
            if (!next)
                return nullptr;
            node = next;
        }
    }
    if (!leaf)
        return nullptr;
    PdfObject* names = resolve(FindEntry(leaf, "Names"));
    if (!names)
        return nullptr;
    // Remembered before the name is found, so a miss inside this leaf still speeds up the next
    // call. A leaf with no Limits, such as a lone root, passes the test below; one whose Limits
    // leave the name out does not.
    lastNameTreeLeaf = leaf;
    if (FindEntry(leaf, "Limits") && contains(leaf) != 1)
        return nullptr;
    // Names alternates key and value, so pair `mid` sits at 2 * mid and 2 * mid + 1. Six or seven
    // elements both give pairs 0 to 2; an odd last element is left aside.
    int lo = 0, hi = names->ChildCount() / 2 - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        PdfObject* key = names->ChildAt(2 * mid);
        if (!key || key->Kind() == KindReference)
            return nullptr;
        const int c = key->CompareValue(name);
        if (c == 0)
            return destinationOfValue(names->ChildAt(2 * mid + 1));
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// Walks the Next chain and writes each listed action as an A element directly under `parent`, so
// the chain becomes a row of siblings in order. The result is 1 if at least one element was
// written.
int CommandWorkspace::ExportAction(PdfObject* action, XmlElement* parent)
{
    if (!action || !parent)
        return 0;
    std::unordered_set<PdfObject*> visited;
    int written = 0;
    while (action) {
        action = resolve(action);
        // A Next that leads back to an action already written would otherwise loop forever.
        if (!action || !visited.insert(action).second)
            break;
        PdfObject* s = FindEntry(action, "S");
        if (!s)
            break;
        const std::string type = s->GetText();
        // A value given by reference is written as the object it names; one
        // whose object is missing is left out.
        auto text = [&](PdfObject* dict, const char* key, const char* attribute = nullptr) {
            // The attribute goes to the parent's last child, so these helpers may be called just
            // after the A element of the current action has been added.
            if (const auto entry = scalarValue(FindEntry(dict, key)))
                parent->children.back()->AddAttribute(attribute ? attribute : key, entry->text);
        };
        auto local = [&](PdfObject* dict, const char* key, const char* attribute = nullptr) {
            if (const auto entry = scalarValue(FindEntry(dict, key)))
                parent->children.back()->AddAttribute(attribute ? attribute : key, localText(*entry));
        };
        auto side = [&](const char* key) {
            PdfObject* entry = FindEntry(action, key);
            std::int64_t offset = 0;
            if (!entry)
                return;
            // Larger values go to the side data, and the element records kind, offset and length,
            // which ImportAction hands to ReadSideData. A referenced value is recorded as a
            // stream. A negative length means that nothing was stored and no attributes are
            // written.
            const PdfObjectKind kind = entry->Kind() == KindReference ? KindStream : entry->Kind();
            const int length = AppendSideData(entry, &offset);
            if (length < 0)
                return;
            XmlElement* e = parent->children.back().get();
            e->AddAttributeInteger("Type", kind);
            e->AddAttributeInteger("Offset", offset);
            e->AddAttributeInteger("Len", length);
        };
        if (isActionType(type)) {
            XmlElement* element = parent->AddChild("A", type);
            ++written;
            if (type == "GoTo") {
                ExportDestination(FindEntry(action, "D"), element, 1);
            } else if (type == "GoToR") {
                ExportDestination(FindEntry(action, "D"), element, 1, true);
                text(action, "NewWindow");
                ExportFileSpec(action, element);
            } else if (type == "Launch") {
                text(action, "NewWindow");
                // The Win entries are flattened onto the A element. F is renamed to FPath, and
                // that attribute decides on import whether a Win dictionary is built again.
                if (PdfObject* win = resolve(FindEntry(action, "Win")); win && win->Kind() == KindDictionary) {
                    local(win, "F", "FPath");
                    local(win, "D");
                    local(win, "O");
                    local(win, "P");
                }
                ExportFileSpec(action, element);
            } else if (type == "Thread") {
                ExportFileSpec(action, element);
                // A direct array is left out. One given by reference arrives with the kind of a
                // reference, so its reference text is written.
                for (const char* key : {"D", "B"})
                    if (const auto entry = scalarValue(FindEntry(action, key)); entry && entry->kind != KindArray)
                        element->AddAttribute(key, entry->text);
            } else if (type == "URI") {
                local(action, "URI");
                text(action, "IsMap");
            } else if (type == "Sound") {
                side("Sound");
                for (const char* key : {"Volume", "Synchronous", "Repeat", "Mix"})
                    text(action, key);
            } else if (type == "Movie") {
                text(action, "Annotation");
                local(action, "T");
                text(action, "Operation");
            } else if (type == "Hide") {
                if (const auto t = scalarValue(FindEntry(action, "T")); t && t->kind != KindDictionary)
                    element->AddAttribute("T", localText(*t));
                text(action, "H");
            } else if (type == "Named") {
                text(action, "N");
            } else if (type == "SetOCGState") {
                text(action, "PreserveRB");
            } else if (type == "Rendition") {
                text(action, "OP");
                side("JS");
            } else if (type == "Trans") {
                // The transition's own S can share the element with the action because the action
                // type is the element's text, not an attribute.
                if (PdfObject* trans = resolve(FindEntry(action, "Trans")); trans && trans->Kind() == KindDictionary)
                    for (const char* key : {"S", "D", "Dm", "M", "Di", "SS", "B"})
                        text(trans, key);
            } else if (type == "SubmitForm") {
                text(action, "Flags");
                ExportFileSpec(action, element);
            } else if (type == "ResetForm") {
                text(action, "Flags");
            } else if (type == "ImportData") {
                ExportFileSpec(action, element);
            } else if (type == "JavaScript") {
                side("JS");
            }
        }
        // Reached for unlisted types too, so an action that is not exported does not cut off those
        // behind it. An array of next actions ends the walk.
        PdfObject* next = FindEntry(action, "Next");
        if (!next || next->Kind() == KindArray)
            break;
        action = next;
    }
    return written > 0 ? 1 : 0;
}

// Builds one action from an A element and links it: as Next of `previous` if that is given,
// otherwise as A of `owner`. The returned object can serve as `previous` for the following
// element, which rebuilds the chain that ExportAction laid out as siblings.
PdfObject* CommandWorkspace::ImportAction(const PdfPageList& pages, XmlElement* element, PdfObject* owner,
                                          PdfObject* previous)
{
    if (!element || (!owner && !previous))
        return nullptr;
    // A REFID within the table reuses that object number; zero, negative or too large values get a
    // new object.
    const long long refid = element->GetAttributeInteger("REFID");
    const int number = refid > 0 && refid < objectTable.Size() ? int(refid) : objectTable.NewObject();
    AddReference(previous ? previous : owner, previous ? "Next" : "A", number);
    PdfObject* action = objectTable.GetObject(number);
    if (!action)
        return nullptr;
    const std::string type = TrimWhitespace(element->text);
    auto attr = [&](const char* name) { return element->GetAttribute(name); };
    auto integer = [&](const char* name) { return LeadingInteger(attr(name)); };
    // Tells an attribute that is present but empty from one that is absent, which the text alone
    // does not show.
    auto has = [&](std::string_view name) {
        for (const XmlAttribute& a : element->attributes)
            if (a.name == name)
                return true;
        return false;
    };
    // Without a Len the export stored no side data, so the entry is left out rather than read from
    // offset 0.
    auto side = [&](const char* key) {
        const std::string len = attr("Len");
        if (len.empty())
            return;
        ReadSideData(action, key, int(integer("Type")), integer("Offset"), integer("Len"));
    };
    // The array joins the action before it is filled, and stays there empty if the page does not
    // exist in the document.
    auto destination = [&](bool remote) {
        PdfObject* d = action->AddChild("D", "", KindArray);
        ImportDestination(pages, d, attr("D"), remote);
    };
    // The object is already linked at this point, so even an unlisted type gives the caller
    // something to hang the next action on.
    if (!isActionType(type))
        return action;
    action->AddChild("S", EscapeName(type), KindName);
    if (type == "GoTo") {
        destination(false);
    } else if (type == "GoToR") {
        destination(true);
        if (has("NewWindow"))
            addBoolean(action, "NewWindow", attr("NewWindow"));
        ImportFileSpec(action, element);
    } else if (type == "Launch") {
        if (!attr("NewWindow").empty())
            addBoolean(action, "NewWindow", attr("NewWindow"));
        if (!attr("FPath").empty()) {
            PdfObject* win = action->AddChild("Win", "", KindDictionary);
            win->AddChild("F", pdfText(attr("FPath")), KindString);
            for (const char* key : {"D", "O", "P"})
                if (!attr(key).empty())
                    win->AddChild(key, pdfText(attr(key)), KindString);
        }
        ImportFileSpec(action, element);
    } else if (type == "Thread") {
        ImportFileSpec(action, element);
        for (const char* key : {"D", "B"})
            if (has(key))
                action->AddInteger(key, integer(key));
    } else if (type == "URI") {
        // uriText does its own percent encoding and escaping, so pdfText is not applied as well.
        action->AddChild("URI", uriText(attr("URI")), KindString);
        if (has("IsMap"))
            addBoolean(action, "IsMap", attr("IsMap"));
    } else if (type == "Sound") {
        side("Sound");
        if (has("Volume"))
            addRealOrBoolean(action, "Volume", attr("Volume"));
        for (const char* key : {"Synchronous", "Repeat", "Mix"})
            if (has(key))
                addBoolean(action, key, attr(key));
    } else if (type == "Movie" || type == "Hide") {
        // A title or field name given as text comes back as a string.
        if (has("T") && !LooksLikeReference(attr("T")))
            action->AddChild("T", pdfText(attr("T")), KindString);
        if (type == "Movie" && has("Operation"))
            action->AddChild("Operation", EscapeName(attr("Operation")), KindName);
        if (type == "Hide" && has("H"))
            addBoolean(action, "H", attr("H"));
    } else if (type == "Named") {
        action->AddChild("N", EscapeName(attr("N")), KindName);
    } else if (type == "SetOCGState") {
        if (has("PreserveRB"))
            addIntegerOrBoolean(action, "PreserveRB", attr("PreserveRB"));
    } else if (type == "Rendition") {
        if (has("OP"))
            action->AddInteger("OP", integer("OP"));
        side("JS");
    } else if (type == "Trans") {
        PdfObject* trans = action->AddChild("Trans", "", KindDictionary);
        if (!attr("S").empty())
            trans->AddChild("S", EscapeName(attr("S")), KindName);
        for (const char* key : {"D", "Dm", "M", "Di", "SS", "B"}) {
            const std::string value = attr(key);
            if (value.empty())
                continue;
            const std::string_view k(key);
            // These three entries may hold a name or a number, and the text decides: Di "90" is
            // stored as a number, Dm "H" as a name.
            if (k == "Dm" || k == "M" || k == "Di") {
                double number = 0;
                if (parseReal(value, number))
                    trans->AddChild(key, value, KindReal);
                else
                    trans->AddChild(key, EscapeName(value), KindName);
            } else {
                addRealOrBoolean(trans, key, value);
            }
        }
    } else if (type == "SubmitForm" || type == "ResetForm") {
        if (type == "SubmitForm")
            ImportFileSpec(action, element);
        // Zero is the default for Flags in PDF, so the entry is written just for other values.
        if (integer("Flags") != 0)
            action->AddInteger("Flags", integer("Flags"));
    } else if (type == "ImportData") {
        ImportFileSpec(action, element);
    } else if (type == "JavaScript") {
        side("JS");
    }
    return action;
}
