// The page-content commands: getcontent, setcontent and deletefromcontent,
// and the reading and storing of a page's content that the additions to
// page content use too.
#include "toolkit/commands/page_content.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/files.h"
#include "platform/paths.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/commands/xml_files.h"
#include "toolkit/core/byte_buffer.h"
#include "toolkit/core/filters.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/page_list.h"
#include "toolkit/core/pdf_object.h"
#include "toolkit/core/text_convert.h"

// How many references the document holds to each object that a page's
// Contents names, so that an object another page (or anything else) still
// uses is not deleted with one page's content.
struct PageContentUses {
    std::unordered_map<int, int> uses;
};

namespace {

PdfObject* resolve(PdfObjectTable& table, PdfObject* node)
{
    if (node && node->Kind() == KindReference)
        return table.GetObject(node->ObjectNumber());
    return node;
}

// The elements of a Contents value: the array itself, an array object, or
// null when the value is not an array.
PdfObject* contentsArray(PdfObject* value)
{
    if (!value)
        return nullptr;
    if (value->Kind() == KindArray)
        return value;
    if (!value->Parent() && value->ChildCount() == 1 && value->GetChild(0)->Kind() == KindArray)
        return value->GetChild(0);
    return nullptr;
}

PdfObject* pageNode(PdfObjectTable& table, const PdfPageList& list, int pageNumber)
{
    if (pageNumber < 1 || static_cast<std::size_t>(pageNumber) > list.pages.size())
        return nullptr;
    const int number = list.pages[static_cast<std::size_t>(pageNumber - 1)]->objectNumber;
    return number > 0 ? table.GetObject(number) : nullptr;
}

bool isContentStream(PdfObject* node)
{
    return node && node->Kind() == KindStream;
}

} // namespace

ContentRead ReadPageContent(PdfObjectTable& table, PdfObject* page, std::string& out)
{
    out.clear();
    PdfObject* entry = FindEntry(page, "Contents");
    if (!entry)
        return ContentRead::NoContent;
    PdfObject* value = resolve(table, entry);
    std::vector<std::uint8_t> decoded;
    // Content that decodes to far more than its file holds is refused once
    // it passes its share, instead of filling memory and the disk.
    PdfObjectTable::DecodeShare share(table);
    bool overBudget = false;
    auto failed = [&] {
        if (!overBudget)
            return ContentRead::Undecodable;
        return share.Cut() ? ContentRead::RunSpent : ContentRead::TooLarge;
    };
    if (PdfObject* array = contentsArray(value)) {
        bool first = true;
        for (int i = 0; i < array->ChildCount(); ++i) {
            PdfObject* element = array->GetChild(i);
            if (!element || element->Kind() != KindReference || element->ObjectNumber() <= 0)
                continue;
            PdfObject* stream = table.GetObject(element->ObjectNumber());
            if (!isContentStream(stream))
                continue;
            if (!DecodeStreamWhole(table, stream, decoded, &overBudget))
                return failed();
            // A line break between two streams keeps the last token of one
            // apart from the first of the next.
            if (!first)
                out.push_back('\n');
            first = false;
            out.append(reinterpret_cast<const char*>(decoded.data()), decoded.size());
        }
        return ContentRead::Ok;
    }
    if (!isContentStream(value))
        return ContentRead::NoContent;
    if (!DecodeStreamWhole(table, value, decoded, &overBudget))
        return failed();
    out.assign(reinterpret_cast<const char*>(decoded.data()), decoded.size());
    return ContentRead::Ok;
}

bool ContentReadFailed(ContentRead read)
{
    return read == ContentRead::Undecodable || read == ContentRead::TooLarge || read == ContentRead::RunSpent;
}

std::string ContentReadFailure(ContentRead read)
{
    switch (read) {
    case ContentRead::TooLarge:
        return "its content decodes to more than one page may decode";
    case ContentRead::RunSpent:
        return "its content is not decoded: what the run decoded before leaves too little of what one document may "
               "decode";
    default:
        return "its content cannot be decoded";
    }
}

namespace {

// The object numbers that a Contents value names (the array object too).
void contentTargets(PdfObjectTable& table, PdfObject* entry, std::vector<int>& out)
{
    if (!entry)
        return;
    PdfObject* array = nullptr;
    if (entry->Kind() == KindReference) {
        if (entry->ObjectNumber() > 0)
            out.push_back(entry->ObjectNumber());
        array = contentsArray(table.GetObject(entry->ObjectNumber()));
    } else {
        array = contentsArray(entry);
    }
    if (!array)
        return;
    for (int i = 0; i < array->ChildCount(); ++i) {
        PdfObject* element = array->GetChild(i);
        if (element && element->Kind() == KindReference && element->ObjectNumber() > 0)
            out.push_back(element->ObjectNumber());
    }
}

void countReferences(PdfObject* node, std::unordered_map<int, int>& uses)
{
    const int n = node->ChildCount();
    for (int i = 0; i < n; ++i) {
        PdfObject* child = node->ChildAt(i);
        if (!child)
            continue;
        const PdfObjectKind kind = child->Kind();
        if (kind == KindReference) {
            auto it = uses.find(child->ObjectNumber());
            if (it != uses.end())
                ++it->second;
        } else if (kind == KindArray || kind == KindDictionary || kind == KindStream) {
            countReferences(child, uses);
        }
    }
}

void writeMessage(const std::string& text)
{
    std::fputs(text.c_str(), MessageOutput());
}

std::string pageText(int pageNumber)
{
    return "page " + FormatInteger(pageNumber) + ": ";
}

} // namespace

bool DecodeStreamWhole(PdfObjectTable& table, PdfObject* stream, std::vector<std::uint8_t>& out, bool* overBudget)
{
    out.clear();
    if (!stream)
        return false;
    if (!stream->FindStreamData())
        return stream->Kind() == KindStream;
    StreamDecoding decoded = table.DecodeStream(stream);
    if (overBudget)
        *overBudget = decoded.outcome == StreamDecoding::Outcome::OverBudget;
    if (decoded.outcome != StreamDecoding::Outcome::Complete)
        return false;
    out = std::move(decoded.data);
    return true;
}

void StoreStreamData(PdfObject* stream, const std::uint8_t* bytes, std::size_t length)
{
    std::optional<ByteVector> packed;
    if (length > 0)
        packed = DeflateBuffer(bytes, length);
    if (packed) {
        stream->AddInteger("Length", static_cast<long long>(packed->size()));
        stream->AddChild("Filter", "FlateDecode", KindName);
        stream->SetStreamData({}, packed->data(), packed->size());
    } else {
        stream->AddInteger("Length", static_cast<long long>(length));
        stream->SetStreamData({}, bytes, length);
    }
}

int AddPageMarker(PdfObject* page, int pageNumber)
{
    if (!page || pageNumber <= 0)
        return 0;
    if (FindEntry(page, "ZentrikFonts"))
        return 0;
    page->AddChild("ZentrikFonts", "ZentrikPage" + FormatInteger(pageNumber), KindName);
    return 1;
}

PdfObject* DictionaryEntry(PdfObjectTable& table, PdfObject* dictionary, const std::string& key)
{
    if (!dictionary)
        return nullptr;
    PdfObject* entry = FindEntry(dictionary, key);
    if (!entry)
        return dictionary->AddChild(key, "", KindDictionary);
    PdfObject* target = resolve(table, entry);
    if (target && target->Kind() == KindDictionary)
        return target;
    // Anything else under the key is not a dictionary: it makes way for one.
    dictionary->RemoveChild(entry);
    return dictionary->AddChild(key, "", KindDictionary);
}

PdfObject* PageResources(PdfObjectTable& table, PdfObject* page)
{
    if (!page)
        return nullptr;
    if (PdfObject* own = FindEntry(page, "Resources")) {
        PdfObject* target = resolve(table, own);
        if (target && target->Kind() == KindDictionary)
            return target;
        page->RemoveChild(own);
    }
    PdfObject* resources = page->AddChild("Resources", "", KindDictionary);
    std::unordered_set<PdfObject*> seen{page};
    for (PdfObject* node = resolve(table, FindEntry(page, "Parent")); node && seen.insert(node).second;
         node = resolve(table, FindEntry(node, "Parent"))) {
        PdfObject* inherited = resolve(table, FindEntry(node, "Resources"));
        if (inherited && inherited->Kind() == KindDictionary) {
            CopyEntries(inherited, resources);
            break;
        }
    }
    return resources;
}

std::unique_ptr<ByteBuffer> PdfPageList::GetPageContent(PdfObjectTable& table, int pageNumber)
{
    PdfObject* page = pageNode(table, *this, pageNumber);
    if (!page)
        return nullptr;
    std::string content;
    if (ReadPageContent(table, page, content) != ContentRead::Ok)
        return nullptr;
    auto buffer = std::make_unique<ByteBuffer>();
    buffer->AppendStdString(content);
    return buffer;
}

int PdfPageList::RemovePageContents(PdfObjectTable& table, PdfObject* page)
{
    PdfObject* entry = FindEntry(page, "Contents");
    if (!entry)
        return 0;
    if (!contentUses_) {
        contentUses_ = std::make_shared<PageContentUses>();
        std::vector<int> targets;
        for (const auto& info : pages)
            if (PdfObject* node = info->objectNumber > 0 ? table.GetObject(info->objectNumber) : nullptr)
                contentTargets(table, FindEntry(node, "Contents"), targets);
        for (int n : targets)
            contentUses_->uses.emplace(n, 0);
        for (int n = 1; n < table.Size(); ++n) {
            PdfObject* object = table.GetObject(n);
            if (object && object->Kind() != KindDeleted && object->Kind() != KindEmpty)
                countReferences(object, contentUses_->uses);
        }
    }
    std::vector<int> targets;
    contentTargets(table, entry, targets);
    page->RemoveChild(entry);
    // Each object goes once nothing refers to it any more; an array
    // object's elements were counted for this page already.
    for (int n : targets) {
        auto it = contentUses_->uses.find(n);
        if (it == contentUses_->uses.end() || --it->second > 0)
            continue;
        if (PdfObject* object = table.GetObject(n))
            object->SetKind(KindDeleted);
    }
    return 1;
}

int PdfPageList::PutPageContent(PdfObjectTable& table, int pageNumber, const ByteBuffer& buffer)
{
    PdfObject* page = pageNode(table, *this, pageNumber);
    if (!page)
        return 0;
    RemovePageContents(table, page);
    const int number = table.NewObject();
    PdfObject* stream = table.GetObject(number);
    StoreStreamData(stream, reinterpret_cast<const std::uint8_t*>(buffer.Data()), buffer.Length());
    AddReference(page, "Contents", number);
    if (contentUses_)
        contentUses_->uses[number] = 1;
    return 1;
}

namespace {

// Blanks every occurrence of the text in the content and stores it as the
// page's content: how many there were, or -1 when the page is not there.
long long blankAndStore(PdfPageList& list, PdfObjectTable& table, int pageNumber, std::string& content,
                        const std::string& text)
{
    long long found = 0;
    if (!text.empty())
        for (std::size_t at = content.find(text); at != std::string::npos; at = content.find(text, at + text.size())) {
            content.replace(at, text.size(), text.size(), ' ');
            ++found;
        }
    ByteBuffer buffer;
    buffer.AppendStdString(content);
    return list.PutPageContent(table, pageNumber, buffer) ? found : -1;
}

} // namespace

int PdfPageList::EraseText(PdfObjectTable& table, int pageNumber, const std::string& text)
{
    PdfObject* page = pageNode(table, *this, pageNumber);
    if (!page)
        return 0;
    std::string content;
    const ContentRead read = ReadPageContent(table, page, content);
    if (ContentReadFailed(read))
        writeMessage(pageText(pageNumber) + ContentReadFailure(read) + "; it was left as it is.\n");
    if (read != ContentRead::Ok)
        return 0;
    return blankAndStore(*this, table, pageNumber, content, text) >= 0;
}

int PdfPageList::DeleteFromContent(PdfObjectTable& table, const std::string& text)
{
    ForgetContentUses();
    // One page's content is held at a time.
    PdfObjectTable::PageByPage pageByPage(table);
    long long found = 0;
    int failed = 0;
    for (int n = 1; n <= static_cast<int>(pages.size()); ++n, pageByPage.PageDone()) {
        PdfObject* page = pageNode(table, *this, n);
        if (!page) {
            writeMessage(pageText(n) + "its page object cannot be read.\n");
            ++failed;
            continue;
        }
        std::string content;
        const ContentRead read = ReadPageContent(table, page, content);
        if (ContentReadFailed(read)) {
            writeMessage(pageText(n) + ContentReadFailure(read) + ".\n");
            ++failed;
            continue;
        }
        if (read != ContentRead::Ok)
            continue;   // a page without content
        const long long blanked = blankAndStore(*this, table, n, content, text);
        if (blanked < 0)
            ++failed;
        else
            found += blanked;
    }
    ForgetContentUses();
    if (failed > 0) {
        writeMessage("deletefromcontent: " + FormatInteger(failed) + (failed == 1 ? " page" : " pages") +
                     " could not be searched; the document is not saved.\n");
        return 0;
    }
    if (found == 0) {
        writeMessage("deletefromcontent: the text \"" + text +
                     "\" occurs on no page; nothing was blanked and the document is not saved.\n");
        return 0;
    }
    return 1;
}

std::string ContentIndexPath(const std::string& argument, std::string* selection)
{
    // The page list follows the last "/" when it is made of page numbers,
    // ranges and commas only; any other "/" belongs to the path.
    const std::size_t slash = argument.rfind('/');
    if (slash != std::string::npos && slash + 1 < argument.size() &&
        argument.find_first_not_of("0123456789,-_", slash + 1) == std::string::npos) {
        if (selection)
            *selection = argument.substr(slash + 1);
        return argument.substr(0, slash);
    }
    if (selection)
        selection->clear();
    return argument;
}

PageSelection SelectPages(std::string_view list, int pageCount)
{
    PageSelection result;
    result.selected.assign(pageCount > 0 ? static_cast<std::size_t>(pageCount) : 0, 0);
    constexpr long long kMany = 1LL << 40;   // beyond any page count
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        const std::string_view item = list.substr(start, end - start);
        start = end + 1;
        if (item.empty())
            continue;
        // The numbers of the item and whether it begins or ends with a dash
        // ("-" and "_" alike).
        std::vector<long long> numbers;
        bool leadingDash = false, trailingDash = false, inNumber = false;
        for (std::size_t i = 0; i < item.size(); ++i) {
            const char c = item[i];
            if (c >= '0' && c <= '9') {
                if (!inNumber)
                    numbers.push_back(0);
                inNumber = true;
                numbers.back() = std::min(kMany, numbers.back() * 10 + (c - '0'));
                continue;
            }
            inNumber = false;
            if (c != '-' && c != '_')
                continue;
            if (numbers.empty())
                leadingDash = true;
            else if (i + 1 == item.size())
                trailingDash = true;
        }
        long long from = 0, to = 0;
        if (numbers.empty()) {
            from = 1;                  // "-": every page
            to = kMany;
        } else if (leadingDash && numbers.size() == 1) {
            from = 1;                  // "-n": pages 1 to n (0 and below: all)
            to = numbers[0] > 0 ? numbers[0] : kMany;
        } else if (trailingDash && numbers.size() == 1) {
            from = numbers[0];         // "n-": page n to the end
            to = kMany;
        } else {
            // "n" or "a-b": a range written backwards is the pages between
            // its ends.
            from = *std::min_element(numbers.begin(), numbers.end());
            to = *std::max_element(numbers.begin(), numbers.end());
        }
        bool any = false;
        for (long long k = std::max(from, 1LL); k <= to && k <= pageCount; ++k) {
            result.selected[static_cast<std::size_t>(k - 1)] = 1;
            any = true;
        }
        if (!any)
            result.missing.emplace_back(item);
    }
    return result;
}

int PdfPageList::GetContent(PdfObjectTable& table, const std::string& argument)
{
    std::string selection;
    const std::string indexPath = ContentIndexPath(argument, &selection);
    std::vector<int> selected(pages.size(), 1);
    if (!selection.empty()) {
        const int count = static_cast<int>(pages.size());
        PageSelection chosen = SelectPages(selection, count);
        selected = std::move(chosen.selected);
        const std::string pagesText = FormatInteger(count) + (count == 1 ? " page" : " pages");
        if (std::find(selected.begin(), selected.end(), 1) == selected.end()) {
            writeMessage("getcontent: the page list " + selection + " names no page of the document (it has " +
                         pagesText + "); nothing was exported.\n");
            return 0;
        }
        for (const std::string& item : chosen.missing)
            writeMessage("getcontent: " + item + " in the page list " + selection +
                         " names no page of the document (it has " + pagesText + "); it was left out.\n");
    }
    const std::size_t folderEnd = indexPath.rfind('/');
    const std::string folder = folderEnd == std::string::npos ? std::string() : indexPath.substr(0, folderEnd + 1);

    XmlDocument index;
    index.root->name = "contents";
    platform::StagedFiles staged;
    // The pages that could not be written: the others are, and the index
    // lists just those, but the export fails.
    int missed = 0;
    // Each page's content goes to its file before the next is read.
    PdfObjectTable::PageByPage pageByPage(table);
    for (std::size_t i = 0; i < pages.size(); ++i, pageByPage.PageDone()) {
        if (!selected[i])
            continue;
        const int pageNumber = static_cast<int>(i) + 1;
        PdfObject* page = pageNode(table, *this, pageNumber);
        if (!page) {
            writeMessage(pageText(pageNumber) + "its page object cannot be read; it was not written.\n");
            ++missed;
            continue;
        }
        std::string content;
        if (const ContentRead read = ReadPageContent(table, page, content); ContentReadFailed(read)) {
            writeMessage(pageText(pageNumber) + ContentReadFailure(read) + "; it was not written.\n");
            ++missed;
            continue;
        }
        const std::string file = folder + "page" + FormatInteger(static_cast<long long>(i)) + ".txt";
        // A name this program made up: a link there is refused.
        errno = 0;
        if (!staged.add(file, content, platform::Naming::Program)) {
            writeMessage("cannot write the page content file " + file + ": " +
                         (staged.problem().empty() ? std::strerror(errno ? errno : EIO) : staged.problem()) + "\n");
            return 0;
        }
        XmlElement* element = index.root->AddChild("page", "");
        element->AddAttributeInteger("number", pageNumber);
        element->AddChild("content", file);
    }
    // The page files and the index are put in place together, once all of
    // them were written: a failed write leaves none of them.
    errno = 0;
    if (!indexPath.empty() && !staged.add(indexPath, index.ToText())) {
        writeMessage("cannot write " + indexPath + ": " + std::strerror(errno ? errno : EIO) + "\n");
        return 0;
    }
    // An index for standard output goes out first: when it cannot be
    // written, none of the page files is put in place.
    if (indexPath.empty() && WriteXmlOutput(index, indexPath) != 0)
        return 0;
    if (!staged.commit()) {
        writeMessage("cannot write the page content files of " + indexPath + ": " + std::strerror(errno ? errno : EIO) +
                     "\n");
        return 0;
    }
    if (missed > 0) {
        writeMessage("getcontent: " + FormatInteger(missed) + (missed == 1 ? " page" : " pages") +
                     " of the selection could not be written; the content export is not complete.\n");
        return 0;
    }
    return 1;
}

namespace {

// The file a content index names for a page.  getcontent names its page
// files as the index's folder was given to it, so a name relative to a
// folder the run does not stand in is looked up beside the index first (the
// name as relative to the index's folder, then the file's own name there),
// and then in the working folder.
std::string pageFileOfIndex(const std::string& indexPath, const std::string& file)
{
    const std::string folder = platform::dirName(indexPath);
    if (file.empty() || file[0] == '/' || folder.empty())
        return file;
    for (const std::string& beside : {platform::joinPath(folder, file), platform::joinPath(folder, platform::baseName(file))})
        if (platform::isRegularFile(beside))
            return beside;
    return file;
}

} // namespace

int PdfPageList::SetContent(PdfObjectTable& table, const std::string& indexPath)
{
    XmlDocument index;
    std::string problem;
    if (!LoadXmlForImport(indexPath, XmlFileKind::ContentIndex, index, problem)) {
        writeMessage("cannot read the content index " + indexPath + ": " + problem + "\n");
        return 0;
    }
    if (pages.empty() || !table.GetObject(table.rootNumber)) {
        writeMessage("the document has no pages; the content index " + indexPath + " is not applied.\n");
        return 0;
    }
    CommandWorkspace workspace(table);
    ForgetContentUses();
    int result = 1;
    int asked = 0, set = 0;
    for (const auto& element : index.root->children) {
        if (element->kind != XmlElement::KindElement)
            continue;
        const long long number = LeadingInteger(element->GetAttribute("number"));
        if (number < 1 || number > static_cast<long long>(pages.size())) {
            writeMessage("page " + FormatInteger(number) + " of the content index " + indexPath +
                         " is not a page of the document; the index is applied no further.\n");
            result = 0;
            break;
        }
        const int pageNumber = static_cast<int>(number);
        ++asked;
        PdfObject* page = pageNode(table, *this, pageNumber);
        if (!page)
            continue;
        // The file is read whole before the page loses anything.
        const std::string file = TrimWhitespace(element->GetChildText("content"));
        std::string bytes;
        errno = 0;
        if (file.empty() || !platform::readWholeFile(pageFileOfIndex(indexPath, file), bytes)) {
            const std::string why = file.empty() ? std::string() : " (" + ReadProblemText(errno, platform::kMaxWholeFileBytes) + ")";
            writeMessage(pageText(pageNumber) + "its content file \"" + file + "\" cannot be read" + why +
                         "; the page is left as it was.\n");
            continue;
        }
        ByteBuffer buffer;
        buffer.AppendStdString(bytes);
        PutPageContent(table, pageNumber, buffer);
        ++set;
        if (AddPageMarker(page, pageNumber))
            workspace.AddStandardFonts(PageResources(table, page));
    }
    ForgetContentUses();
    if (asked > 0 && set == 0) {
        writeMessage("setcontent: no page of the content index " + indexPath +
                     " could be set; the document is left as it was.\n");
        return 0;
    }
    return result;
}
