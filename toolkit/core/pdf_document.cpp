#include "toolkit/core/pdf_document.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <csignal>
#include <fcntl.h>
// The plain digest functions: the general digest interface reads the
// library's configuration file first, a good share of the program's start.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_parser.h"
#include "toolkit/core/output_sink.h"
#include "toolkit/core/text_convert.h"
#include "toolkit/core/xref_reader.h"

namespace {

constexpr const char* kProducerComment = "%\xE2\xE3\xCF\xD3 quillet\n";
constexpr const char* kDefaultIdText = "quillet: a whole rewrite of a PDF document";

void message(const std::string& text)
{
    std::FILE* out = MessageOutput();
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

int lastError(int fallback)
{
    return errno != 0 ? errno : fallback;
}

std::string_view window(const MemoryFile& file, std::int64_t at, std::int64_t n)
{
    if (at < 0 || at >= file.Size())
        return {};
    n = std::min(n, file.Size() - at);
    return {file.Data() + at, static_cast<std::size_t>(n)};
}

// The number of decimal digits of a non-negative number.
std::int64_t decimalDigits(long long n)
{
    std::int64_t digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

// One row of the cross-reference table: the offset in ten digits (more
// when it needs them), the generation in five, the type and CR LF.  The
// row's length.
std::size_t tableRow(char* row, std::int64_t offset, int generation, char type)
{
    auto value = static_cast<unsigned long long>(offset < 0 ? 0 : offset);
    std::size_t at = 0;
    if (value < 10000000000ULL) {
        for (int i = 9; i >= 0; --i) {
            row[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        at = 10;
    } else {
        at = static_cast<std::size_t>(std::to_chars(row, row + 24, value).ptr - row);
    }
    row[at++] = ' ';
    for (int unit = 10000; unit > 0; unit /= 10)
        row[at++] = static_cast<char>('0' + generation / unit % 10);
    row[at++] = ' ';
    row[at++] = type;
    row[at++] = '\r';
    row[at++] = '\n';
    return at;
}

// Passes the bytes on, noting whether "Kids" occurs in those written since
// the last Restart (streams' data aside).  The writer of an object hands
// its text on in large pieces; the word may still straddle two of them.
class KidsWatch : public OutputSink {
public:
    explicit KidsWatch(OutputSink& out) : out_(out) {}
    void Write(const void* bytes, std::size_t n) override
    {
        scan(static_cast<const char*>(bytes), n);
        out_.Write(bytes, n);
    }
    // A stream's data is no part of its dictionary: no key can come from it.
    void WriteStreamData(const void* bytes, std::size_t n) override
    {
        out_.Write(bytes, n);
        matched_ = 0;
    }
    using OutputSink::Write;
    std::int64_t Position() const override { return out_.Position(); }
    bool Good() const override { return out_.Good(); }
    void Restart()
    {
        seen_ = false;
        matched_ = 0;
    }
    bool Seen() const { return seen_; }

private:
    void scan(const char* p, std::size_t n)
    {
        // "Kids" has no prefix that is also its suffix: after a mismatch
        // the word can only start again at the byte that failed.
        static constexpr char kWord[] = "Kids";
        const char* const end = p + n;
        while (!seen_ && p < end) {
            if (matched_ == 0) {
                p = static_cast<const char*>(std::memchr(p, 'K', static_cast<std::size_t>(end - p)));
                if (!p)
                    return;
                ++p;
                matched_ = 1;
            } else if (*p == kWord[matched_]) {
                ++p;
                if (++matched_ == 4)
                    seen_ = true;
            } else {
                matched_ = 0;
            }
        }
    }

    OutputSink& out_;
    bool seen_ = false;
    int matched_ = 0;   // how many letters of the word end the bytes scanned so far
};

} // namespace

PdfDocument::PdfDocument() : objects(this) {}

PdfDocument::~PdfDocument()
{
    objects.Close();
    file.Close();
}

int PdfDocument::CheckHeaderAndTrailer()
{
    return checkHeader() && checkTrailer();
}

int PdfDocument::checkHeader()
{
    // The first "%PDF-" followed by a version, which must be from 1.0 to
    // 1.7: junk before the header may hold the word alone (a mail or web
    // page that names the file's type).  A file without one in its first
    // 1024 bytes is read as version 1.4 with its offsets counted from its
    // first byte, as other readers do: whether it is a PDF file is for its
    // objects to tell.
    headerMissing_ = true;
    headerOffset = 0;
    version = 1.4;
    std::string_view head = window(file, 0, 1024);
    for (std::size_t at = head.find("%PDF-"); at != std::string_view::npos && at <= 1018;
         at = head.find("%PDF-", at + 1)) {
        std::size_t v = at + 5;
        std::size_t e = v;
        while (e < head.size() && !IsPdfWhite(static_cast<unsigned char>(head[e])))
            ++e;
        std::string_view number = head.substr(v, e - v);
        if (number.empty() || !((number[0] >= '0' && number[0] <= '9') || number[0] == '.'))
            continue;
        const double found = LeadingReal(number, 63);
        if (found < 1.0 || found > 1.7 + 1e-9)
            return 0;
        headerOffset = static_cast<std::int64_t>(at);
        version = found;
        headerMissing_ = false;
        return 1;
    }
    return 1;
}

int PdfDocument::checkTrailer()
{
    std::int64_t tailStart = std::max<std::int64_t>(0, file.Size() - 1024);
    std::string_view tail = window(file, tailStart, 1024);
    std::size_t eof = tail.rfind("%%EOF");
    if (eof == std::string_view::npos)
        return 0;
    std::size_t sx = tail.substr(0, eof).rfind("startxref");
    if (sx == std::string_view::npos)
        return 0;
    updateEnd_ = tailStart + static_cast<std::int64_t>(eof) + 5;
    long long start = LeadingInteger(tail.substr(sx + 10), 63);
    return seekSection(start);
}

int PdfDocument::seekSection(long long start)
{
    if (start < 0 || start >= file.Size())
        return 0;
    std::int64_t position = start + headerOffset;
    objects.firstXrefPosition = position;
    if (file.Seek(position, 0) != 0 || position >= file.Size())
        return 0;
    return 1;
}

namespace {

// Every "startxref" of the file with the value after it and the position
// just past its "%%EOF" (or of the value when none follows), newest first.
struct StartMark {
    std::int64_t at;
    long long value;
    std::int64_t end;
    bool complete;   // "%%EOF" follows
};

std::vector<StartMark> startMarks(const MemoryFile& file)
{
    std::vector<StartMark> marks;
    const char* data = file.Data();
    const char* end = data + file.Size();
    ForEachOccurrence(file, "startxref", [&](std::int64_t at) {
        const char* hit = data + at;
        const char* p = SkipWhite(hit + 9, end);
        const char* digits = p;
        while (p < end && *p >= '0' && *p <= '9' && p - digits < 18)
            ++p;
        if (p == digits)
            return;
        StartMark m{hit - data, LeadingInteger(std::string_view(digits, static_cast<std::size_t>(p - digits)), 20),
                    p - data, false};
        const char* q = SkipWhite(p, end);
        if (end - q >= 5 && std::memcmp(q, "%%EOF", 5) == 0) {
            m.complete = true;
            m.end = q + 5 - data;
        }
        marks.push_back(m);
    });
    std::reverse(marks.begin(), marks.end());
    return marks;
}

} // namespace

int PdfDocument::readSections()
{
    objects.xref.SetDenseLimit(file.Size() + 1024);
    // Sound files decode to some times their size; data that expands
    // without end is cut there.
    objects.SetDecodeBudget(std::max<std::size_t>(std::size_t(128) << 20, static_cast<std::size_t>(file.Size()) * 64));
    objects.xref.autoLoadArgument = 1;
    objects.xref.autoLoad = 0;
    tornAt_ = -1;
    // The section read, and where the update it belongs to ends.
    std::int64_t section = objects.firstXrefPosition;
    std::int64_t end = -1;
    objects.updateLimit = updateEnd_ >= 0 ? updateEnd_ : INT64_MAX;
    if (section >= 0 && objects.ReadXref(*this) != 0) {
        end = updateEnd_;
    } else {
        // The section that the last startxref names cannot be read: the
        // newest update whose startxref and section are sound is read, and
        // what follows it is looked at below.
        const std::int64_t failed = section;
        const std::int64_t failedEnd = updateEnd_;
        for (const StartMark& m : startMarks(file)) {
            if (!m.complete || m.value + headerOffset == failed)
                continue;
            objects.Close();
            // The update whose section could not be read is newer than
            // this one: what it defines after this section wins over the
            // rows read here.  (Without a startxref near the end, what
            // follows this update is looked at below.)
            objects.newerUpdateUnread = failed >= 0;
            objects.sectionsDamaged = failed >= 0;
            objects.updateLimit = failed >= 0 && failedEnd > m.end ? failedEnd : m.end;
            if (!seekSection(m.value) || objects.ReadXref(*this) == 0)
                continue;
            section = m.value + headerOffset;
            end = m.end;
            // A second reading of the sections starts from this one, and
            // its update ends here too.
            updateEnd_ = m.end;
            break;
        }
        if (end < 0) {
            objects.Close();
            return 0;
        }
    }
    const FileTail tail = ShapeOfTail(file, end);
    if (tail.wholeEnd > end) {
        // Updates written whole after it, to which no startxref leads: they
        // are the newest, read from the newest of their sections that can be
        // read (whose Prev leads back), else taken from their objects.
        const std::vector<std::int64_t> later = SectionsIn(file, end, tail.wholeEnd);
        bool followed = false;
        for (auto at = later.rbegin(); at != later.rend() && !followed; ++at) {
            objects.Close();
            objects.updateLimit = tail.wholeEnd;
            followed = file.Seek(*at, 0) == 0 && objects.ReadXref(*this) != 0;
        }
        if (!followed) {
            objects.Close();
            objects.updateLimit = end;
            file.Seek(section, 0);
            objects.ReadXref(*this);
            objects.TakeLaterObjects(*this, end, tail.wholeEnd);
        }
        message("warning: " + fileName + ": no startxref leads to the update after byte " + FormatInteger(end) +
                (followed ? "; its cross-reference section was found and read"
                          : "; its objects were taken from the file"));
    }
    // Bytes that the rows place objects in are part of the document,
    // whatever they look like.
    bool placed = false;
    if (tail.tornAt >= 0)
        objects.xref.ForEach([&](const PdfXrefEntry& e) {
            placed = placed || (e.entryType == EntryInFile && e.offset >= tail.tornAt);
        });
    if (tail.tornAt >= 0 && !placed) {
        tornAt_ = tail.tornAt;
        message("warning: " + fileName + ": the bytes after " + FormatInteger(tail.tornAt) +
                " hold no sound update; the file is read as it was before them");
    }
    return 1;
}

int PdfDocument::Open(const std::string& path)
{
    fileName = path;
    WriteLogLine("begin process file " + path);
    objects.Close();
    objects.RestartDecodeBudget();
    // Only a regular file is read: a pipe or device would block the load or
    // never end.
    if (int refused = platform::checkRegularInput(path)) {
        message("cannot read " + path + ": " +
                (refused == EINVAL ? std::string("it is not a regular file") : std::strerror(refused)));
        return refused;
    }
    errno = 0;
    if (!file.Load(path)) {
        int code = lastError(kOpenUnreadable);
        // An empty file is no PDF file: said as such, as any other file
        // without a PDF header.
        if (platform::fileSize(path) == 0) {
            message("cannot read " + path + ": the file is empty; it is not a PDF file");
            return kOpenUnreadable;
        }
        message("cannot read " + path + ": " + std::strerror(code));
        return code;
    }
    if (!checkHeader()) {
        message("cannot read " + path + ": no PDF header with a version from 1.0 to 1.7");
        return kOpenUnreadable;
    }
    if (headerMissing_)
        message("warning: " + path + ": no PDF header in its first 1024 bytes; it is read as version 1.4");
    objects.firstXrefPosition = -1;
    checkTrailer();
    const bool sections = readSections();
    if (sections)
        loadPages();
    // Sections that cannot be read, or read only in part, or a page tree
    // that they do not lead to whole: the table is rebuilt from the objects
    // found in the file, and kept when it leads to the whole page tree.
    if (!sections || objects.sectionsDamaged || !pageTreeWhole()) {
        const std::size_t before = sections ? pagesReached_ : 0;
        resetPages();
        // What the sections could be read for wins over the scan.
        PdfObjectTable::ReadData read;
        if (sections)
            read = objects.ReadPlacements();
        if (tornAt_ >= 0)
            read.scanEnd = tornAt_;
        const bool rebuilt = objects.Reconstruct(*this, &read) != 0;
        if (rebuilt)
            loadPages();
        if (rebuilt && pageTreeWhole() && pagesReached_ >= before) {
            message("warning: " + path + ": the cross-reference sections cannot be read" + (sections ? " whole" : "") +
                    "; the objects were found by a scan of the file");
        } else if (sections) {
            resetPages();
            objects.Close();
            readSections();
            loadPages();
        } else if (!rebuilt) {
            message("cannot read " + path + ": no startxref near its end, or no readable cross-reference section");
            return kOpenUnreadable;
        }
    }
    if (objects.encryptPresent) {
        objects.ReadEncryptDictionary();
        keyLengthFigure = objects.encryptKeyLength == 16 ? 128 : 64;
        return kOpenEncrypted;
    }
    return 0;
}

void PdfDocument::loadPages()
{
    objects.xref.autoLoad = 1;
    // The page walk keeps no page's tree: the commands and the save parse
    // again what they use.
    pageCount = pages.Load(objects);
    pagesReached_ = pages.countOnly_ ? pages.pagesCounted_ : pages.pages.size();
    pagesDeclared_ = pageCount;
}

void PdfDocument::resetPages()
{
    pages.pages.clear();
    pages.pageCount = 0;
    pages.pagesCounted_ = 0;
    pages.inheritedCache_.clear();
    pages.ForgetContentUses();
    pageCount = 0;
    pagesReached_ = 0;
    pagesDeclared_ = 0;
}

bool PdfDocument::pageTreeReachable()
{
    PdfObject* catalog = objects.GetObject(objects.rootNumber);
    if (catalog)
        catalog->EnsureParsed();
    if (!catalog || catalog->Kind() != KindDictionary)
        return false;
    PdfObject* root = objects.Resolve(catalog->Find("Pages"));
    if (root)
        root->EnsureParsed();
    return root && root->Kind() == KindDictionary;
}

bool PdfDocument::pageTreeWhole()
{
    return pageTreeReachable() && pagesDeclared_ > 0 && pagesReached_ >= static_cast<std::size_t>(pagesDeclared_);
}

// The identifier of a rewritten file: the MD5 digest of the fixed text, the
// file's name, the time and the process, so that every output gets one of
// its own.
void PdfDocument::MakeDefaultId()
{
    static unsigned long long counter = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::string text = kDefaultIdText;
    text += '\n';
    text += fileName;
    text += '\n' + std::to_string(now.tv_sec) + '.' + std::to_string(now.tv_nsec) + ' ' +
            std::to_string(::getpid()) + ' ' + std::to_string(++counter);
    MD5(reinterpret_cast<const unsigned char*>(text.data()), text.size(), fileId);
    if (fileId[0] == 0)
        fileId[0] = 1;   // a zero first byte means "not set"
}

namespace {

// True when a Length fits the data as it is written before "endstream":
// what it leaves out of the data, if anything, is the line end before the
// keyword.
bool lengthFits(PdfObject* data, long long declared)
{
    const long long n = static_cast<long long>(data->StreamLength());
    if (declared < 0 || declared > n || n - declared > 2)
        return false;
    for (long long i = declared; i < n; ++i)
        if (data->StreamBytes()[i] != '\r' && data->StreamBytes()[i] != '\n')
            return false;
    return true;
}

// The first stream data and the first entry keyed Length below the node, as
// FindStreamData and Find("Length") find them (pre-order, depth first), in
// one walk.
void firstDataAndLength(PdfObject* node, PdfObject*& data, PdfObject*& length)
{
    for (int i = 0, n = node->ChildCount(); i < n && !(data && length); ++i) {
        PdfObject* child = node->ChildAt(i);
        if (!child)
            continue;
        const PdfObjectKind kind = child->Kind();
        if (!data && kind == KindStreamData)
            data = child;
        if (!length && child->Key() == "Length")
            length = child;
        if (kind == KindArray || kind == KindDictionary)
            firstDataAndLength(child, data, length);
    }
}

// A direct Length that does not fit the data read up to "endstream" is
// written as the data's length, so the copy is not damaged; so is a Length
// that is missing, or that names an object holding no integer (one lost
// with a damaged row) or one that does not fit, which the copy would not
// have either.
void fitStreamLength(PdfObjectTable& objects, PdfObject* stream)
{
    PdfObject* data = nullptr;
    PdfObject* found = nullptr;
    firstDataAndLength(stream, data, found);
    if (!data)
        return;
    const long long measured = static_cast<long long>(data->StreamLength());
    if (found && found->Kind() == KindInteger) {
        if (!lengthFits(data, found->GetInteger()))
            objects.SetStreamLength(stream, measured);
        return;
    }
    PdfObject* length = nullptr;
    int dataAt = stream->ChildCount();
    for (int i = 0; i < stream->ChildCount(); ++i) {
        PdfObject* child = stream->GetChild(i);
        if (child == data)
            dataAt = i;
        else if (child && !length && child->Key() == "Length")
            length = child;
    }
    if (!length) {
        stream->InsertInteger(dataAt, "Length", measured);
        return;
    }
    if (length->Kind() != KindReference)
        return;
    // An object written already was read, and its tree is gone.
    const int number = length->ObjectNumber();
    if (const PdfXrefEntry* entry = objects.xref.Contains(number) ? objects.xref.Find(number) : nullptr;
        entry && entry->newOffset > 0)
        return;
    PdfObject* target = objects.GetObject(number, 0);
    if (target)
        target->EnsureParsed();
    PdfObject* value = target && target->GetChild(0) ? target->GetChild(0) : target;
    if (!value || value->Kind() != KindInteger || !lengthFits(data, value->GetInteger())) {
        length->SetKind(KindInteger);
        length->SetValue(FormatInteger(measured));
    }
}

// Ignores a signal while it lives.
struct SignalIgnored {
    int signal;
    struct sigaction previous {};
    explicit SignalIgnored(int s) : signal(s)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigemptyset(&ignore.sa_mask);
        ::sigaction(signal, &ignore, &previous);
    }
    ~SignalIgnored() { ::sigaction(signal, &previous, nullptr); }
};

// What a written object's tree held, for the content arrays of the pages
// written after it (its tree is gone by then).
enum WrittenContent : std::uint8_t { NotWritten, WroteContent, WroteNoContent };

// True when an object of the kind can be drawn as page content, or what it
// holds is not known: a stream, an array of streams, or a text that could
// not be read whole.
bool holdsContent(PdfObject* node, PdfObjectKind kind)
{
    return node->ParseWasIncomplete() || kind == KindStream || kind == KindArray;
}

// True when a node not parsed yet is a stream by its text: it ends in
// "endstream" and "endobj".  (Parsing it for the look would keep its tree,
// and the file's pages under it, until its own turn to be written.)  Any
// other text is parsed to tell.
bool streamByItsText(const PdfObject* node)
{
    const std::string_view text = node->PendingText();
    std::size_t e = text.size();
    auto skipWhiteBack = [&] {
        while (e > 0 && IsPdfWhite(static_cast<unsigned char>(text[e - 1])))
            --e;
    };
    skipWhiteBack();
    if (e < 6 || text.compare(e - 6, 6, "endobj") != 0)
        return false;
    e -= 6;
    skipWhiteBack();
    return e >= 9 && text.compare(e - 9, 9, "endstream") == 0;
}

// True when a content value surely names no stream: it is no reference
// (null, a number, a direct dictionary), or the object it names is one that
// no section defines, a free or deleted one, or one whose value is neither
// a stream nor an array.  An object whose row leads nowhere, or whose text
// could not be read whole, is not judged here: what it held is the save's
// to account for.  `named` is given the object named when it was looked
// at, or null when its text told a stream (it is left as it was otherwise).
bool namesNoStream(PdfObjectTable& objects, PdfObject* value, const std::vector<int>& unfound,
                   const std::vector<std::uint8_t>& written, PdfObject** named = nullptr)
{
    if (!value || value->Kind() != KindReference)
        return true;
    const int number = value->ObjectNumber();
    PdfXrefEntry* entry = objects.xref.Contains(number) ? objects.xref.Find(number) : nullptr;
    if (!entry || entry->entryType == EntryFree)
        return true;
    if (!unfound.empty() && std::binary_search(unfound.begin(), unfound.end(), number))
        return false;
    if (static_cast<std::size_t>(number) < written.size() && written[static_cast<std::size_t>(number)] != NotWritten)
        return written[static_cast<std::size_t>(number)] == WroteNoContent;
    // A node made already is the one GetObject would give.
    PdfObject* target = entry->node ? entry->node.get() : objects.GetObject(number);
    if (!target)
        return entry->entryType == EntryInFile;
    if (named)
        *named = target;
    if (streamByItsText(target)) {
        if (named)
            *named = nullptr;   // a stream: no array to look into
        return false;
    }
    return !holdsContent(target, target->Kind());
}

// True when the node's text is the word, as GetText tells it.
bool textIs(PdfObject* node, std::string_view word)
{
    const std::string_view value = node->Value();
    return value.empty() || value[0] != '(' ? value == word : node->GetText() == word;
}

// Leaves out of a page's Contents the references that name no stream (a
// Contents that is one such reference goes): readers that meet one may draw
// nothing of the page, and it holds nothing to keep.  An array object that
// is written already stays as it was written.  The page is a dictionary.
void dropContentsNamingNothing(PdfObjectTable& objects, PdfObject* page, const std::vector<int>& unfound,
                               const std::vector<std::uint8_t>& written)
{
    // The page's own entries, found in one pass: a /Type or /Contents of a
    // dictionary inside it (a font's, an annotation's) says nothing of the
    // page.
    PdfObject* type = nullptr;
    PdfObject* contents = nullptr;
    // (Stream data, which has no entry's key, is looked at only for a key
    // that matches.)
    for (int i = 0, n = page->ChildCount(); i < n && !(type && contents); ++i) {
        PdfObject* child = page->ChildAt(i);
        if (!child)
            continue;
        const std::string_view key = child->Key();
        if (!type && key == "Type" && child->Kind() != KindStreamData)
            type = child;
        else if (!contents && key == "Contents" && child->Kind() != KindStreamData)
            contents = child;
    }
    if (!contents || !type || !textIs(type, "Page"))
        return;
    PdfObject* array = contents->Kind() == KindArray ? contents : nullptr;
    if (contents->Kind() == KindReference) {
        PdfObject* const unlooked = page;   // any node but the one named
        PdfObject* named = unlooked;
        if (namesNoStream(objects, contents, unfound, written, &named)) {
            page->RemoveChild(contents);
            return;
        }
        const std::size_t number = static_cast<std::size_t>(contents->ObjectNumber());
        PdfObject* target = named == unlooked ? nullptr : named;
        if (named == unlooked && number < written.size() && written[number] == NotWritten)
            target = objects.GetObject(static_cast<int>(number));
        if (target && target->Kind() == KindArray)
            array = target;
    }
    for (int i = array ? array->ChildCount() - 1 : -1; i >= 0; --i)
        if (namesNoStream(objects, array->GetChild(i), unfound, written))
            array->RemoveAt(i);
}

} // namespace

std::string PdfDocument::soundnessOf(const std::string& written, std::vector<bool> withoutKids)
{
    PdfDocument check;
    check.fileName = written;
    // Only the catalog and the page tree are read: the rows of this
    // program's own table need no check (it would read the whole file).
    check.objects.checkRows = false;
    if (!check.file.Load(written))
        return "the written file cannot be read back";
    // Most pages are known to need no reading: the rest of the file is
    // mapped where it is read, a little at a time.
    check.file.SetReadAheadWindow(std::int64_t(2) << 20);
    if (!check.checkHeader() || !check.checkTrailer() || !check.readSections())
        return "the written file cannot be read back";
    check.objects.xref.autoLoad = 1;
    check.pages.countOnly_ = true;
    check.pages.keepPageTrees_ = false;
    check.pages.withoutKids_ = std::move(withoutKids);
    PdfObject* catalog = check.objects.GetObject(check.objects.rootNumber);
    if (!catalog || catalog->Kind() != KindDictionary)
        return "the written document would have no catalog";
    std::size_t reached = check.pages.Load(check.objects) >= 0 ? check.pages.pagesCounted_ : 0;
    if (reached < pagesReached_)
        return "the written document would have " + FormatInteger(static_cast<long long>(reached)) +
               " pages where the input has " + FormatInteger(static_cast<long long>(pagesReached_));
    return {};
}

int PdfDocument::Save(const std::string& path)
{
    if (objects.xref.Empty())
        return kSaveNothingToSave;
    if (objects.encryptPresent) {
        message("not saved " + path + ": " + fileName + " is encrypted");
        return kSaveRefusedEncrypted;
    }
    // What the reading lost is told once, before the save goes on or is
    // refused for what it caused.
    bool problemsTold = false;
    auto tellProblems = [&] {
        if (!problemsTold)
            for (const std::string& p : objects.Problems())
                message("warning: " + fileName + ": " + p);
        problemsTold = true;
    };
    // Pages that the page tree's Count promises but the walk did not reach
    // were lost while loading (objects that could not be read): the copy
    // would lack them, whatever the target.
    if (pagesDeclared_ > 0 && static_cast<std::size_t>(pagesDeclared_) > pagesReached_) {
        tellProblems();
        message("not saved " + path + ": the page tree gives " + FormatInteger(pagesDeclared_) +
                " pages, of which only " + FormatInteger(static_cast<long long>(pagesReached_)) + " could be read");
        return kSaveRefusedIncomplete;
    }
    // Without a page tree the copy would hold no page at all.
    if (!pageTreeReachable()) {
        tellProblems();
        PdfObject* catalog = objects.GetObject(objects.rootNumber);
        message("not saved " + path + ": " +
                (catalog && catalog->Kind() == KindDictionary ? "the page tree of " + fileName + " cannot be reached"
                                                              : std::string("the written document would have no catalog")));
        return kSaveRefusedUnsound;
    }
    // A table rebuilt from a scan of the file is trusted only as far as it
    // leads to every page.
    if (objects.reconstructed && !pageTreeWhole()) {
        tellProblems();
        message("not saved " + path + ": the objects of " + fileName +
                " were found by a scan of the file, and they do not make a whole page tree");
        return kSaveRefusedIncomplete;
    }
    PdfXrefList& xref = objects.xref;
    int count = xref.Size();
    // The first object whose text could not be read whole or taken from its
    // object stream: the copy would lack part of it.
    std::string lost;

    // Every member of an object stream is taken out of it first, so that no
    // container is written (or emptied) before its members are read.
    objects.ExpandObjectStreams();

    // The door refuses what may not be replaced: an input (unless this run
    // holds it for a change in place), a link at a name the program chose,
    // a read-only file, a file with other names.
    SignalIgnored noSizeSignal(SIGXFSZ);
    platform::OutputFile temp;
    platform::OutputFile::Options options;
    options.naming = outputNaming;
    options.inPlace = inPlaceLock;
    options.sync = syncOutput;
    errno = 0;
    if (!temp.open(path, options)) {
        int code = lastError(EIO);
        message("cannot write " + path + ": " + temp.problem());
        return code;
    }
    FileSink out(temp.fd());
    out.Write("%PDF-");
    out.Write(FormatFixed(version, 1));
    out.Write("\n");
    out.Write(kProducerComment);

    std::vector<int> emptied;
    // The objects whose rows lead to the input's cross-reference streams,
    // found at once for each object (a number that a later update gave to
    // another object is not among them).
    std::vector<bool> xrefStream(static_cast<std::size_t>(count), false);
    for (int n : objects.XrefStreamNumbers())
        if (n >= 0 && n < count)
            xrefStream[static_cast<std::size_t>(n)] = true;
    // The objects whose rows lead nowhere and that the file holds nowhere
    // else are a loss only when something refers to them: the references
    // of every object written are looked at for them.
    std::vector<int> unfound(objects.Unfound());
    std::sort(unfound.begin(), unfound.end());
    std::vector<bool> referenced(unfound.size(), false);
    auto noteReference = [&](int number) {
        const auto at = std::lower_bound(unfound.begin(), unfound.end(), number);
        if (at != unfound.end() && *at == number)
            referenced[static_cast<std::size_t>(at - unfound.begin())] = true;
    };
    auto noteReferences = [&](PdfObject* node) {
        std::vector<PdfObject*> pending{node};
        while (!pending.empty()) {
            PdfObject* n = pending.back();
            pending.pop_back();
            if (n->Kind() == KindReference)
                noteReference(n->ObjectNumber());
            for (int k = 0; k < n->ChildCount(); ++k)
                if (PdfObject* child = n->GetChild(k))
                    pending.push_back(child);
        }
    };
    noteReference(objects.rootNumber);
    noteReference(objects.infoNumber);
    // What the check of the written file need not read again: the objects
    // in whose written text "Kids" does not occur.
    std::vector<bool> withoutKids(static_cast<std::size_t>(count), false);
    std::vector<std::uint8_t> written(static_cast<std::size_t>(count), NotWritten);
    KidsWatch watch(out);
    // Objects are written in number order, which in most files is the order
    // of their offsets: the input is read from its start on.
    for (int i = 1; i < count; ++i) {
        PdfXrefEntry& entry = xref.At(i);
        entry.newOffset = 0;
        // What lies before the object in the input was copied already.
        if (entry.entryType == EntryInFile)
            file.ReleasePagesBefore(entry.offset);
        PdfObject* node = entry.node.get();
        if (!node) {
            if (entry.entryType == EntryInObjectStream) {
                std::string text = "object " + FormatInteger(i) + " could not be taken from its object stream";
                if (lost.empty())
                    lost = text;
                objects.AddProblem(std::move(text));
            }
            continue;
        }
        // Deleted objects, object streams whose members were taken out and
        // the input's cross-reference streams are not written.
        const PdfObjectKind kind = node->Kind();
        if (kind == KindDeleted || entry.entryType == EntryObjectStreamExpanded ||
            (i < static_cast<int>(xrefStream.size()) && xrefStream[static_cast<std::size_t>(i)]))
            continue;
        if (node->ObjectNumber() < 0 && node->ChildCount() == 0 && kind == KindDictionary &&
            entry.entryType == EntryInFile && entry.offset > 0) {
            // The row points at no object text: nothing to write.
            objects.AddProblem("object " + FormatInteger(i) + " is not at the offset its row gives");
            entry.node.reset();
            continue;
        }
        // A body kept as its raw text is written back as it was, but not a
        // member's dictionary that lost a key: readers that could not pair
        // its entries in the object stream take an older definition of the
        // object, which out of the stream they could no longer find.
        if (node->ParseWasIncomplete() &&
            (!node->KeptRawText() || (entry.entryType == EntryInObjectStream && node->LostAKey()))) {
            std::string text = "object " + FormatInteger(i) + " could not be read to its end";
            if (lost.empty())
                lost = text;
            objects.AddProblem(std::move(text));
        }
        if (kind == KindDictionary)
            dropContentsNamingNothing(objects, node, unfound, written);
        int generation = entry.entryType == EntryInObjectStream ? 0 : std::clamp(entry.generation, 0, 65535);
        entry.generation = generation;
        node->SetObjectNumber(i);
        node->SetGeneration(generation);
        if (kind == KindStream)
            fitStreamLength(objects, node);
        watch.Restart();
        std::int64_t at = out.Position();
        if (!unfound.empty())
            noteReferences(node);
        if (node->WriteIndirectObject(watch)) {
            withoutKids[static_cast<std::size_t>(i)] = !watch.Seen();
            entry.newOffset = at;
            entry.offset = at;
            // "N G obj\n" and "\nendobj\n" with nothing between them.
            std::int64_t frame = decimalDigits(i) + decimalDigits(generation) + 14;
            if (out.Position() - at <= frame)
                emptied.push_back(i);
        }
        if (node->DroppedStrayBytes())
            message("warning: " + fileName + ": stray bytes after the header of object " + FormatInteger(i) +
                    " were dropped");
        written[static_cast<std::size_t>(i)] = holdsContent(node, kind) ? WroteContent : WroteNoContent;
        // Saving consumes the tree: the written object's memory goes at once.
        entry.node.reset();
    }
    // The members' trees were written: their texts are not needed again.
    objects.ReleaseMemberTexts();

    std::int64_t xrefStart = out.Position();
    std::string text = "xref\n0 " + FormatInteger(count) + "\n";
    out.Write(text);
    char row[32];
    const PdfXrefEntry undefined{};
    for (int i = 0; i < count; ++i) {
        const PdfXrefEntry* found = xref.Find(i);
        const PdfXrefEntry& entry = found ? *found : undefined;
        if (i > 0 && entry.newOffset > 0)
            out.Write(row, tableRow(row, entry.newOffset, std::clamp(entry.generation, 0, 65535), 'n'));
        else
            out.Write(row, tableRow(row, 0, i == 0 ? 65535 : std::clamp(entry.generation, 0, 65535), 'f'));
    }
    // Generation 0, unless the object was written under another one.
    auto referenceTo = [&](int number) {
        const PdfXrefEntry* entry = xref.Contains(number) ? xref.Find(number) : nullptr;
        int generation = entry && entry->newOffset > 0 ? std::clamp(entry->generation, 0, 65535) : 0;
        return FormatInteger(number) + " " + FormatInteger(generation) + " R";
    };
    text = "trailer\n<</Size " + FormatInteger(count) + " /Root " + referenceTo(objects.rootNumber) + "\n";
    if (objects.infoNumber >= 1)
        text += "/Info " + referenceTo(objects.infoNumber) + "\n";
    if (fileId[0] == 0)
        MakeDefaultId();
    static const char* hex = "0123456789ABCDEF";
    std::string id;
    for (unsigned char b : fileId) {
        id.push_back(hex[b >> 4]);
        id.push_back(hex[b & 15]);
    }
    text += "/ID[<" + id + "><" + id + ">]\n >>\n";
    text += "startxref\n" + FormatInteger(xrefStart) + "\n%%EOF\n";
    out.Write(text);

    for (std::size_t k = 0; k < unfound.size(); ++k) {
        if (referenced[k])
            continue;
        objects.WithdrawProblem(PdfObjectTable::UnfoundProblem(unfound[k]));
        message("warning: " + fileName + ": object " + FormatInteger(unfound[k]) +
                " is nowhere in the file and nothing refers to it; it is left out");
    }
    const auto& problems = objects.Problems();
    tellProblems();
    // Pages of the input lost to another program's change read as zeros:
    // that, not the damage it leaves, is what went wrong.
    if (platform::inputChangedWhileRead()) {
        message("cannot write " + path + ": " + platform::kChangedWhileRead);
        return ESTALE;
    }
    if (!lost.empty()) {
        message("not saved " + path + ": " + lost);
        return kSaveRefusedIncomplete;
    }
    if (!problems.empty() && platform::isSameFile(path, fileName)) {
        message("not saved over " + path + ": the document did not load whole");
        return kSaveRefusedIncomplete;
    }
    errno = 0;
    // Written over its own input (the repair run), the new file must be on
    // the disk before it takes the only copy's place.
    if (!out.Flush()) {
        int code = out.Error() ? out.Error() : lastError(EIO);
        message("cannot write " + path + ": " + std::strerror(code));
        return code;
    }
    // The written bytes go to the disk while the check below reads them
    // back, so that the sync before the new file takes the target's place
    // waits for little.
    std::optional<platform::BackgroundSync> flush;
    if (options.sync) {
        flush.emplace(temp.fd());
        flush->request();
    }
    // The last check before the new file takes the target's place: it must
    // hold the document as it was read.  The input's pages were copied: the
    // memory they take is handed back before the written file is read.
    file.ReleasePages();
    std::string unsound = emptied.empty() ? soundnessOf(temp.tempPath(), std::move(withoutKids))
                                          : "object " + FormatInteger(emptied.front()) + " would be written empty";
    if (!unsound.empty()) {
        message("not saved " + path + ": " + unsound);
        return kSaveRefusedUnsound;
    }
    // A failure that the flush saw is not seen again by the sync of the commit.
    if (flush && !flush->finish()) {
        message("cannot write " + path + ": " + std::strerror(EIO));
        return EIO;
    }
    if (!temp.commit()) {
        int code = lastError(EIO);
        message("cannot write " + path + ": " + temp.problem());
        return code;
    }
    return 0;
}
