/*
 * Moves a document's descriptive data between the PDF and readable text: a labelled report, a
 * DOCINFO XML export, and an import that writes such XML into the information dictionary.
 * FillInformationTexts copies the dictionary, the catalog and the first page into string members
 * of the PdfDocument; the report and the export both call it before reading those members. The
 * export also walks the dictionary itself, so keys outside the fixed set are carried too. The
 * import checks the XML before it touches the dictionary. Keys pass through UnescapePdfName on the
 * way out and EscapePdfName on the way in.
 */
#include "toolkit/commands/doc_info.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <unordered_set>
#include <utility>

#include "toolkit/commands/command_workspace.h"
#include "toolkit/commands/xml_files.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/pdf_document.h"
#include "toolkit/core/text_convert.h"
#include "toolkit/core/xml_document.h"

namespace {

// Follows one step only: if the object found is itself a reference, it is returned as it is. Null
// passes through, so the result of FindEntry can be handed in without a test.
PdfObject* resolve(PdfObjectTable& table, PdfObject* node)
{
    if (node && node->Kind() == KindReference)
        return table.GetObject(node->ObjectNumber());
    return node;
}

bool isString(PdfObject* node)
{
    return node && (node->Kind() == KindString || node->Kind() == KindHexString);
}

// A value as PDF-like text for the report: names with their slash, strings
// in the local code page, arrays and dictionaries with their elements
// (references as "n g R", not followed).  The strings of an encrypted
// document are left out (in a dictionary with their keys): without the key
// they are bytes that mean nothing.
std::string valueText(PdfObject* node, bool encrypted, int depth = 0)
{
    // A withheld string and a missing value look the same to the caller: both give an empty text.
    if (!node || (encrypted && isString(node)))
        return {};
    switch (node->Kind()) {
    case KindName:
        return "/" + node->GetText();
    case KindString:
    case KindHexString: {
        std::string text = node->GetText();
        PdfTextToLocal(text, node->Kind());
        return text;
    }
    case KindReference:
        return FormatInteger(node->ObjectNumber()) + " " + FormatInteger(node->Generation()) + " R";
    case KindArray:
    case KindDictionary: {
        // The outermost value has depth 0, so containers at depths 0 to 8 are written out and one
        // at depth 9 becomes "...". Without the limit a deeply nested value could exhaust the
        // stack.
        if (depth > 8)
            return "...";
        const bool array = node->Kind() == KindArray;
        std::string out = array ? "[" : "<<";
        const int n = node->ChildCount();
        bool first = true;
        for (int i = 0; i < n; ++i) {
            PdfObject* child = node->ChildAt(i);
            // A skipped child leaves first as it is, so an array starts without a blank even when
            // its first element is left out.
            if (!child || child->Kind() == KindStreamData || (encrypted && isString(child)))
                continue;
            // An array gets blanks only between its elements, a dictionary also one before its
            // first key: [0 0 612 792], but << /S /GoTo >>.
            if (!first || !array)
                out += " ";
            first = false;
            if (!array)
                out += "/" + child->GetKey() + " ";
            out += valueText(child, encrypted, depth + 1);
        }
        return out + (array ? "]" : " >>");
    }
    case KindStream:
        return "stream";
    default:
        return node->GetText();
    }
}

std::string boxText(const PdfBox& box)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += (i ? " " : "") + FormatGeneral(box[i]);
    return out;
}

// The key length of the encryption dictionary in bytes: its Length in bits
// divided by 8, 5 when it has none.
int encryptionKeyBytes(PdfDocument& document)
{
    PdfObject* encrypt = document.objects.encryptNumber > 0 ? document.objects.GetObject(document.objects.encryptNumber)
                                                            : nullptr;
    PdfObject* length = resolve(document.objects, FindEntry(encrypt, "Length"));
    const long long bits = length ? length->GetInteger() : 0;
    // A Length of 128 gives 16 bytes and one of 40 gives 5; a Length that is missing, zero or
    // negative gives 5 as well.
    return bits > 0 ? int(bits / 8) : 5;
}

// The kind an information entry is written with.  Trapped is a name (True,
// False or Unknown), a boolean in older files, which keeps its kind while
// its text is one; every other entry is a text string.
PdfObjectKind infoValueKind(PdfObject* old, const std::string& key, const std::string& text)
{
    if (key != "Trapped" || text.empty())
        return KindString;
    // With an old boolean the text "true" stays a boolean, while "Unknown" turns the entry into a
    // name. Without an old boolean even "true" is written as a name.
    if (old && old->Kind() == KindBoolean && (text == "true" || text == "false"))
        return KindBoolean;
    return KindName;
}

} // namespace

// The result is the byte length after conversion, so 0 stands both for no value and for an empty
// one. GetDocInfo relies on this to leave such entries out.
int GetInfoValueText(PdfObject* value, std::string& text)
{
    text.clear();
    if (!value)
        return 0;
    const PdfObjectKind kind = value->Kind();   // parses an object read from the file
    text = value->GetText();
    PdfTextToLocal(text, kind);
    return int(text.size());
}

// Bytes up to 0x21, bytes from 0x7E up and those listed in special become # and two hexadecimal
// digits, so "My Key" gives My#20Key. Since # is itself in the list, UnescapePdfName can restore
// the text exactly.
int EscapePdfName(const std::string& text, std::string& out)
{
    static const char hex[] = "0123456789ABCDEF";
    static const std::string_view special = "#/\\()<>,;";
    out.clear();
    // The byte is taken as unsigned so that values from 0x80 up index hex with 8 to 15; a signed
    // char would give a negative index.
    for (unsigned char c : text) {
        if (c <= 0x21 || c >= 0x7E || special.find(char(c)) != std::string_view::npos) {
            out.push_back('#');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(char(c));
        }
    }
    return 1;
}

// Reverses EscapePdfName: My#20Key gives "My Key". On failure out keeps the part converted so far,
// so a caller has to test the result before using the text.
int UnescapePdfName(const std::string& text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '#') {
            out.push_back(text[i]);
            continue;
        }
        // The position is tested before the byte is read, so a # among the last two bytes fails
        // instead of reading beyond the text.
        auto isHex = [&](std::size_t at) { return at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])); };
        if (!isHex(i + 1) || !isHex(i + 2))
            return 0;
        unsigned value = 0;
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        out.push_back(char(value));
        // Together with the loop's own step this passes the # and both digits.
        i += 2;
    }
    return 1;
}

// A source that is missing (information dictionary, catalog or first page) leaves its texts as
// they were; the others are overwritten, so the function can be called again after a change.
void FillInformationTexts(PdfDocument& document)
{
    PdfObjectTable& table = document.objects;
    PdfObject* info = document.objects.infoNumber >= 0 ? table.GetObject(table.infoNumber) : nullptr;
    if (info && info->Kind() == KindDictionary) {
        struct Field {
            const char* key;
            std::string* text;
        } fields[] = {{"Title", &document.title},       {"Keywords", &document.keywords},
                      {"Subject", &document.subject},   {"Creator", &document.creator},
                      {"Author", &document.author},     {"CreationDate", &document.creationDate},
                      {"Producer", &document.producer}, {"ModDate", &document.modDate},
                      {"SavedBy", &document.savedBy}};
        // GetInfoValueText clears its target first, so a key the dictionary lacks ends as an empty
        // text and not as an old one.
        for (const Field& f : fields)
            GetInfoValueText(resolve(table, FindEntry(info, f.key)), *f.text);
    }
    if (PdfObject* catalog = table.GetObject(table.rootNumber)) {
        const bool encrypted = table.encryptPresent != 0;
        // Metadata, PageMode and PageLayout are not resolved, so a metadata stream held by
        // reference shows as that reference, such as "12 0 R". ViewerPreferences and OpenAction
        // are resolved, and their contents are shown.
        document.metadata = valueText(FindEntry(catalog, "Metadata"), encrypted);
        document.pageMode = valueText(FindEntry(catalog, "PageMode"), encrypted);
        document.pageLayout = valueText(FindEntry(catalog, "PageLayout"), encrypted);
        document.viewReference = valueText(resolve(table, FindEntry(catalog, "ViewerPreferences")), encrypted);
        document.openAction = valueText(resolve(table, FindEntry(catalog, "OpenAction")), encrypted);
    }
    if (!document.pages.pages.empty()) {
        const PdfPageInfo& first = *document.pages.pages.front();
        document.mediaBox = boxText(first.MediaBox);
        const PdfBox& crop = first.CropBox;
        // A crop box of four zeros counts as absent and gives an empty text.
        document.cropBox = (crop[0] || crop[1] || crop[2] || crop[3]) ? boxText(crop) : std::string();
        document.rotate = FormatInteger(first.rotation);
    }
}

int ReportedPageCount(const PdfDocument& document)
{
    // The pages the walk of the page tree found, as every command sees
    // them: a Count that a tree reusing its nodes cannot reach is not
    // believed.  Only an encrypted file whose tree could not be walked keeps
    // the Count it states.
    if (document.pages.pages.empty() && document.objects.encryptPresent)
        return document.pageCount;
    return static_cast<int>(document.pages.pages.size());
}

void WriteInformationReport(PdfDocument& document)
{
    FillInformationTexts(document);
    const bool encrypted = document.objects.encryptPresent != 0;
    std::FILE* out = MessageOutput();
    auto line = [out](const char* label, const std::string& value) {
        std::fprintf(out, "%s: %s\n", label, value.c_str());
    };
    // The report is for the person at the terminal: the document's texts
    // are in the encoding of the user's locale, each character as itself.
    auto text = [&line](const char* label, const std::string& value) { line(label, LocalToMessageText(value)); };
    line("PDF FileName   ", document.fileName);
    line("PDF Version    ", FormatFixed(document.version, 1));
    line("PDF Security   ", encrypted ? "1" : "0");
    // The key length is given in bits here, but in bytes in the EncrypLen element of the export.
    if (encrypted)
        line("Encrypt Length ", FormatInteger(encryptionKeyBytes(document) * 8));
    line("PDF PageCount  ", FormatInteger(ReportedPageCount(document)));
    line("MediaBox       ", document.mediaBox);
    line("CropBox        ", document.cropBox);
    text("OpenAction     ", document.openAction);
    // FillInformationTexts stores these strings for an encrypted document too, so they have to be
    // held back here. The open action needs no such test, because valueText has already dropped
    // its strings.
    if (!encrypted) {
        const std::pair<const char*, const std::string*> texts[] = {
            {"Title          ", &document.title},    {"Keywords       ", &document.keywords},
            {"Subject        ", &document.subject},  {"Creator        ", &document.creator},
            {"Author         ", &document.author},   {"CreatedDate    ", &document.creationDate},
            {"Producer       ", &document.producer}, {"ModifyDate     ", &document.modDate},
            {"SavedBy        ", &document.savedBy}};
        for (const auto& [label, value] : texts)
            text(label, *value);
    }
    line("Rotate         ", document.rotate);
    text("PageMode       ", document.pageMode);
    text("ViewReference  ", document.viewReference);
    text("PageLayout     ", document.pageLayout);
    if (!encrypted)
        text("MetaData       ", document.metadata);
    // Gives three line ends, two from the argument and one from the format, which set this block
    // apart from whatever is printed next.
    std::fprintf(out, "%s\n", "\n\n");
}

int GetDocInfo(PdfDocument& document, const std::string& path)
{
    PdfObjectTable& table = document.objects;
    PdfObject* info = table.infoNumber >= 0 ? table.GetObject(table.infoNumber) : nullptr;
    if (!info || info->Kind() != KindDictionary) {
        std::fprintf(MessageOutput(), "getdocinfo: the file %s has no information dictionary; nothing was written.\n",
                     document.fileName.c_str());
        return -1;
    }
    FillInformationTexts(document);
    const bool encrypted = table.encryptPresent != 0;
    XmlDocument doc;
    doc.root->name = "DOCINFO";
    const int n = info->ChildCount();
    for (int i = 0; i < n; ++i) {
        PdfObject* entry = info->ChildAt(i);
        // The entry carries the key and the resolved object carries the value, so both are needed
        // below.
        PdfObject* value = resolve(table, entry);
        if (!value)
            continue;
        // The strings of an encrypted file are not readable without its key.
        if (encrypted && (value->Kind() == KindString || value->Kind() == KindHexString))
            continue;
        std::string text, key;
        // An entry with an empty text, an empty key or a malformed # in its key is left out, and
        // the export goes on with the next one.
        if (GetInfoValueText(value, text) == 0 || !UnescapePdfName(entry->GetKey(), key) || key.empty())
            continue;
        doc.root->AddChild(key, text);
    }
    doc.root->AddChildReal("Version", float(document.version));
    doc.root->AddChildInteger("PageCount", ReportedPageCount(document));
    // An encrypted document with a revision below 2 gets none of these elements, Security
    // included.
    if (encrypted && table.encryptR >= 2) {
        doc.root->AddChildInteger("Security", 1);
        doc.root->AddChildInteger("EncrypLen", encryptionKeyBytes(document));
        doc.root->AddChildInteger("EncrypV", table.encryptV);
        doc.root->AddChildInteger("EncrypR", table.encryptR);
        doc.root->AddChildInteger("EncrypP", table.encryptP);
    }
    if (!document.openAction.empty())
        doc.root->AddChild("OpenAction", document.openAction);
    return WriteXmlOutput(doc, path);
}

// Merges into what is there: entries the XML does not name are kept, and when two elements have
// the same name the later one wins.
int SetDocInfo(PdfDocument& document, const std::string& path)
{
    XmlDocument doc;
    std::string problem;
    if (LoadXmlForImport(path, XmlFileKind::DocInfo, doc, problem)) {
        bool any = false;
        // Only elements count, so a root that holds nothing but text is refused and not taken as
        // an import with nothing to do.
        for (const auto& child : doc.root->children)
            any = any || child->kind == XmlElement::KindElement;
        if (!any)
            problem = "its root element has no children";
    }
    if (!problem.empty()) {
        std::fprintf(MessageOutput(), "setdocinfo: cannot use the information file %s (%s); the information is left as it was.\n",
                     path.c_str(), problem.c_str());
        return -1;
    }
    PdfObjectTable& table = document.objects;
    PdfObject* info = table.infoNumber > 0 ? table.GetObject(table.infoNumber) : nullptr;
    if (!info || info->Kind() != KindDictionary) {
        // A document without an information dictionary gets one.
        table.infoNumber = table.NewObject();
        info = table.GetObject(table.infoNumber);
    }
    for (const auto& child : doc.root->children) {
        if (child->kind != XmlElement::KindElement)
            continue;
        // The conversion works on a copy, because the choice of kind and the boolean and name
        // branches below need the text as it was read.
        std::string value = child->text;
        LocalToPdfText(value);
        std::string key;
        EscapePdfName(child->name, key);
        // The kind has to be settled before the loop below removes the old entry, since an old
        // boolean has a say in it.
        const PdfObjectKind kind = infoValueKind(resolve(table, FindEntry(info, key)), key, child->text);
        // Loops because a key can occur more than once in a dictionary; a duplicate left behind
        // would compete with the new value.
        while (PdfObject* old = FindEntry(info, key))
            info->RemoveChild(old);
        // An element without text ends here whatever its key, Trapped included: its entry is
        // replaced, not removed.
        if (kind == KindString) {
            info->AddChild(key, value, KindString);
        } else if (kind == KindBoolean) {
            info->AddChild(key, child->text, KindBoolean);
        } else {
            info->AddChild(key, EscapeName(child->text), KindName);
        }
        // The text is in the dictionary now: a large file is not held twice.
        std::string().swap(child->text);
    }
    return 0;
}
