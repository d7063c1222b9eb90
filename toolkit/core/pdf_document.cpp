#include "toolkit/core/pdf_document.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/output_sink.h"
#include "toolkit/core/text_convert.h"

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

} // namespace

PdfDocument::PdfDocument() : objects(this) {}

PdfDocument::~PdfDocument()
{
    objects.Close();
    file.Close();
}

int PdfDocument::CheckHeaderAndTrailer()
{
    std::string_view head = window(file, 0, 1024);
    std::size_t at = head.find("%PDF-");
    if (at == std::string_view::npos || at > 1018)
        return 0;
    headerOffset = static_cast<std::int64_t>(at);
    std::size_t v = at + 5;
    std::size_t e = v;
    while (e < head.size() && head[e] != ' ' && head[e] != '\t' && head[e] != '\n' && head[e] != '\r')
        ++e;
    std::string_view number = head.substr(v, e - v);
    if (number.empty() || !((number[0] >= '0' && number[0] <= '9') || number[0] == '.'))
        return 0;
    version = LeadingReal(number, 63);
    if (version < 1.0 || version > 1.7 + 1e-9)
        return 0;
    std::int64_t tailStart = std::max<std::int64_t>(0, file.Size() - 1024);
    std::string_view tail = window(file, tailStart, 1024);
    std::size_t eof = tail.rfind("%%EOF");
    if (eof == std::string_view::npos)
        return 0;
    std::size_t sx = tail.substr(0, eof).rfind("startxref");
    if (sx == std::string_view::npos)
        return 0;
    long long start = LeadingInteger(tail.substr(sx + 10), 63);
    if (start < 0 || start >= file.Size())
        return 0;
    std::int64_t position = start + headerOffset;
    objects.firstXrefPosition = position;
    if (file.Seek(position, 0) != 0 || position >= file.Size())
        return 0;
    return 1;
}

int PdfDocument::Open(const std::string& path)
{
    fileName = path;
    WriteLogLine("begin process file " + path);
    objects.Close();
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
        message("cannot read " + path + ": " + std::strerror(code));
        return code;
    }
    if (!CheckHeaderAndTrailer()) {
        message("cannot read " + path + ": no PDF header with a version from 1.0 to 1.7, or no startxref near its end");
        return kOpenUnreadable;
    }
    objects.xref.SetMaxEntries(std::min<std::int64_t>(8388608, file.Size() + 1024));
    objects.xref.autoLoadArgument = 1;
    objects.xref.autoLoad = 0;
    if (objects.ReadXref(*this) == 0) {
        objects.Close();
        message("cannot read " + path + ": no readable cross-reference section");
        return kOpenUnreadable;
    }
    objects.xref.autoLoad = 1;
    pageCount = pages.Load(objects);
    // The page walk parsed the page tree; nothing holds its nodes and nothing
    // has changed, so they go back to their text in the file until used.
    objects.ReleaseFileTrees();
    ::malloc_trim(0);
    if (objects.encryptPresent) {
        objects.ReadEncryptDictionary();
        keyLengthFigure = objects.encryptKeyLength == 16 ? 128 : 64;
        return kOpenEncrypted;
    }
    return 0;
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
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), fileId, &n, EVP_md5(), nullptr);
    if (fileId[0] == 0)
        fileId[0] = 1;   // a zero first byte means "not set"
}

namespace {

// The temporary output beside the target; removed unless committed.
struct TemporaryOutput {
    std::string path;
    int fd = -1;

    ~TemporaryOutput()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.empty())
            ::unlink(path.c_str());
    }

    bool create(const std::string& target)
    {
        fd = platform::createTempBeside(target, 0666, path);
        if (fd < 0)
            return false;
        // The new file takes the mode of the file it replaces.
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::fchmod(fd, st.st_mode & 07777);
        return true;
    }
};

} // namespace

int PdfDocument::Save(const std::string& path)
{
    if (objects.xref.Empty())
        return kSaveNothingToSave;
    if (objects.encryptPresent) {
        message("not saved " + path + ": " + fileName + " is encrypted");
        return kSaveRefusedEncrypted;
    }
    PdfXrefList& xref = objects.xref;
    int count = xref.Size();

    // Every member of an object stream is taken out of it first, so that no
    // container is written (or emptied) before its members are read.
    int savedAuto = xref.autoLoad;
    xref.autoLoad = 0;
    for (int i = 1; i < count; ++i)
        if (xref.Raw(i).entryType == EntryInObjectStream && !xref.Raw(i).node)
            xref.EnsureLoaded(i, 1);
    xref.autoLoad = savedAuto;

    // A target that is a symbolic link: the file it names is replaced, the
    // link stays.  What the rename would destroy or what may not be
    // replaced is refused.
    std::string target;
    switch (platform::checkReplaceTarget(path, &target)) {
    case platform::ReplaceCheck::Ok:
        break;
    case platform::ReplaceCheck::ReadOnly:
        message("cannot write " + path + ": it is read-only");
        return EACCES;
    case platform::ReplaceCheck::NotRegular:
        message("cannot write " + path + ": it is not a regular file");
        return platform::isDirectory(path) ? EISDIR : EINVAL;
    case platform::ReplaceCheck::DanglingLink:
        message("cannot write " + path + ": it is a symbolic link to a missing file");
        return ENOENT;
    }
    TemporaryOutput temp;
    errno = 0;
    if (!temp.create(target)) {
        int code = lastError(EIO);
        message("cannot write " + path + ": " + std::strerror(code));
        return code;
    }
    FileSink out(temp.fd);
    out.Write("%PDF-");
    out.Write(FormatFixed(version, 1));
    out.Write("\n");
    out.Write(kProducerComment);

    for (int i = 1; i < count; ++i) {
        PdfXrefEntry& entry = xref.At(i);
        entry.newOffset = 0;
        PdfObject* node = entry.node.get();
        if (!node) {
            if (entry.entryType == EntryInObjectStream)
                objects.AddProblem("object " + FormatInteger(i) + " could not be taken from its object stream");
            continue;
        }
        // Deleted objects, object streams whose members were taken out and
        // the input's cross-reference streams are not written.
        if (node->Kind() == KindDeleted || entry.entryType == EntryObjectStreamExpanded ||
            ContainsInteger(objects.XrefStreamNumbers(), i))
            continue;
        if (node->ObjectNumber() < 0 && node->ChildCount() == 0 && node->Kind() == KindDictionary &&
            entry.entryType == EntryInFile && entry.offset > 0) {
            // The row points at no object text: nothing to write.
            objects.AddProblem("object " + FormatInteger(i) + " is not at the offset its row gives");
            entry.node.reset();
            continue;
        }
        if (node->ParseWasIncomplete() && !node->KeptRawText())
            objects.AddProblem("object " + FormatInteger(i) + " could not be read to its end");
        int generation = entry.entryType == EntryInObjectStream ? 0 : std::clamp(entry.generation, 0, 65535);
        entry.generation = generation;
        node->SetObjectNumber(i);
        node->SetGeneration(generation);
        std::int64_t at = out.Position();
        if (node->WriteIndirectObject(out)) {
            entry.newOffset = at;
            entry.offset = at;
        }
        // Saving consumes the tree: the written object's memory goes at once.
        entry.node.reset();
    }

    std::int64_t xrefStart = out.Position();
    std::string text = "xref\n0 " + FormatInteger(count) + "\n";
    out.Write(text);
    char row[32];
    for (int i = 0; i < count; ++i) {
        const PdfXrefEntry& entry = xref.Raw(i);
        if (i > 0 && entry.newOffset > 0)
            std::snprintf(row, sizeof row, "%010lld %05d n\r\n", static_cast<long long>(entry.newOffset),
                          std::clamp(entry.generation, 0, 65535));
        else
            std::snprintf(row, sizeof row, "0000000000 %05d f\r\n",
                          i == 0 ? 65535 : std::clamp(entry.generation, 0, 65535));
        out.Write(row, std::strlen(row));
    }
    auto referenceTo = [&](int number) {
        int generation = xref.Contains(number) ? std::clamp(xref.Raw(number).generation, 0, 65535) : 0;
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

    const auto& problems = objects.Problems();
    for (const std::string& p : problems)
        message("warning: " + fileName + ": " + p);
    if (!problems.empty() && platform::isSameFile(path, fileName)) {
        message("not saved over " + path + ": the document did not load whole");
        return kSaveRefusedIncomplete;
    }
    errno = 0;
    // Written over its own input (the repair run), the new file must be on
    // the disk before it takes the only copy's place.
    bool overInput = platform::isSameFile(path, fileName);
    if (!out.Flush() || (overInput && ::fsync(temp.fd) != 0)) {
        int code = out.Error() ? out.Error() : lastError(EIO);
        message("cannot write " + path + ": " + std::strerror(code));
        return code;
    }
    int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0 || ::rename(temp.path.c_str(), target.c_str()) != 0) {
        int code = lastError(EIO);
        message("cannot write " + path + ": " + std::strerror(code));
        return code;
    }
    temp.path.clear();
    return 0;
}
