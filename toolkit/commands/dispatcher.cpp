#include "toolkit/commands/dispatcher.h"

#include <fnmatch.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system.h"
#include "toolkit/commands/bookmarks.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/commands/page_content.h"
#include "toolkit/commands/doc_info.h"
#include "toolkit/commands/recompress.h"
#include "toolkit/commands/removals.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/page_list.h"
#include "toolkit/core/pdf_document.h"
#include "toolkit/core/xml_document.h"

namespace {

const std::string kRule(99, '-');

void encryptedLeftAsItIs(const std::string& inputPath)
{
    std::fprintf(MessageOutput(), "The file %s is encrypted; it was left as it is.\n", inputPath.c_str());
}

// The getpagesize command: 0 when the page sizes were written, else a
// failure code with its message.
int writePageSizes(PdfDocument& document, const std::string& path)
{
    const PdfPageList& pages = document.Pages();
    if (pages.pages.empty()) {
        if (document.objects.encryptPresent) {
            std::fprintf(MessageOutput(), "The file %s is encrypted; its page sizes cannot be read.\n",
                         document.fileName.c_str());
            return PdfDocument::kOpenEncrypted;
        }
        std::fprintf(MessageOutput(), "The file %s has no pages; no page sizes were written.\n",
                     document.fileName.c_str());
        return 1;
    }
    const platform::ReplaceCheck check =
        path.empty() ? platform::ReplaceCheck::NotRegular : platform::checkReplaceTarget(path);
    const std::string where = path.empty() ? std::string("standard output") : path;
    errno = 0;
    // Standard output, a pipe or a device is written as it stands; only a
    // file is replaced.
    if (path.empty() || (check == platform::ReplaceCheck::NotRegular && !platform::isDirectory(path))) {
        if (pages.WritePageSizes(path))
            return 0;
    } else if (check != platform::ReplaceCheck::Ok) {
        std::fprintf(MessageOutput(), "cannot write the page sizes to %s: %s\n", path.c_str(),
                     platform::replaceCheckText(check));
        return platform::replaceCheckError(check, path);
    } else {
        platform::OutputFile file;
        if (file.open(path) && pages.PageSizesText([&file](std::string_view piece) { return file.write(piece); }) &&
            file.commit())
            return 0;
    }
    const int code = errno ? errno : EIO;
    std::fprintf(MessageOutput(), "cannot write the page sizes to %s: %s\n", where.c_str(), std::strerror(code));
    return code;
}

} // namespace

int ListPdfFiles(const std::string& folder, const std::string& pattern, std::vector<std::string>& list,
                 bool ignoreCase)
{
    list.clear();
    if (pattern.empty())
        return 0;
    std::vector<platform::DirEntry> entries;
    if (!platform::listDirectory(folder.empty() ? "." : folder, entries))
        return 0;
    for (const platform::DirEntry& e : entries) {
        // Hidden names (this program's own temporary and private copies
        // among them) are left out, as a shell's "*" leaves them out.
        if (e.name.empty() || e.name[0] == '.' ||
            fnmatch(pattern.c_str(), e.name.c_str(), ignoreCase ? FNM_CASEFOLD : 0) != 0)
            continue;
        const std::string path = folder.empty() ? e.name : platform::joinPath(folder, e.name);
        if (e.isDirectory || platform::isDirectory(path))
            continue;
        list.push_back(path);
    }
    std::sort(list.begin(), list.end());
    return int(list.size());
}

std::string BatchOutputPath(const std::string& outputPath, const std::string& inputFile)
{
    if (outputPath.empty())
        return {};
    const std::string name = platform::stem(inputFile) + ".pdf";
    // An existing folder is the folder to write into, with or without its
    // trailing "/".
    if (platform::isDirectory(outputPath))
        return platform::joinPath(outputPath, name);
    const std::size_t slash = outputPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : outputPath.substr(0, slash + 1);
    return folder + name;
}

InputSpec ReadInputPath(const std::string& inputPath)
{
    InputSpec spec;
    spec.path = inputPath;
    const bool exists = platform::fileExists(inputPath);
    // A folder stands for its PDF files, whatever the letter case of their
    // extension; so does a missing path that ends with "/".
    if (exists ? platform::isDirectory(inputPath) : !inputPath.empty() && inputPath.back() == '/') {
        if (spec.path.back() != '/')
            spec.path += '/';
        spec.path += "*.pdf";
        spec.folder = spec.path.substr(0, spec.path.size() - 5);
        spec.pattern = "*.pdf";
        spec.batch = true;
        spec.ignoreCase = true;
        return spec;
    }
    // A name that exists is that file, whatever it holds; any other whose
    // file name holds *, ? or [ is a pattern, read as the shell reads one.
    const std::size_t slash = inputPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : inputPath.substr(0, slash + 1);
    const std::string name = inputPath.substr(folder.size());
    if (!exists && folder.find_first_of("*?[") != std::string::npos && !platform::isDirectory(folder))
        spec.problem = "no folder is named " + folder + " (a pattern may only stand in the file name)";
    if (exists || name.find_first_of("*?[") == std::string::npos)
        return spec;
    spec.batch = true;
    spec.folder = folder;
    spec.pattern = name;
    return spec;
}

std::vector<std::string> InputFiles(const std::string& inputPath)
{
    const InputSpec spec = ReadInputPath(inputPath);
    if (!spec.batch)
        return {spec.path};
    std::vector<std::string> files;
    ListPdfFiles(spec.folder, spec.pattern, files, spec.ignoreCase);
    return files;
}

std::string OutputOverInputProblem(const CommandLine& line)
{
    const CommandOptions& o = line.options;
    // What the run reads besides its PDF files, by option.
    struct Named {
        const char* option;
        std::string path;
    };
    std::vector<Named> reads;
    auto read = [&](const char* option, const std::string& path) {
        if (!path.empty())
            reads.push_back({option, path});
    };
    read("writecomment", o.writeCommentPath);
    read("writeform", o.writeFormPath);
    read("setcontent", o.setContentPath);
    read("addtocontent", o.addToContentPath);
    // With both bookmark options only the export runs.
    if ((o.commandFlags & 2) && !(o.commandFlags & 1))
        read("setbookmark", o.bookmarkPath);
    if (o.commandFlags & 8)
        read("setdocinfo", o.docInfoPath);
    std::vector<Named> writes;
    auto write = [&](const char* option, const std::string& path) {
        if (!path.empty())
            writes.push_back({option, path});
    };
    if (o.getPageSize == 1)
        write("getpagesize", o.pageSizePath);
    if (o.commandFlags & 4)
        write("getdocinfo", o.docInfoPath);
    write("getform", o.getFormPath);
    if (o.commandFlags & 1)
        write("getbookmark", o.bookmarkPath);
    if (o.getComment == 1)
        write("getcomment", CommentExportPath(o.getCommentPath));
    if (!o.getContentArg.empty())
        write("getcontent", ContentIndexPath(o.getContentArg));
    if (line.logGiven)
        write("log", line.logPath);
    // The output PDF may be the input PDF (the repair run rewrites it in
    // place), but never one of the other files the run reads.
    for (const Named& r : reads)
        if (!line.outputPath.empty() && platform::isSameFile(line.outputPath, r.path))
            return "the output file " + line.outputPath + " is the file that -" + r.option +
                   " reads; nothing was done.";
    const std::vector<std::string> pdfs = line.inputPath.empty() || writes.empty() ? std::vector<std::string>()
                                                                                   : InputFiles(line.inputPath);
    for (const Named& w : writes) {
        for (const std::string& pdf : pdfs)
            if (platform::isSameFile(w.path, pdf))
                return "the file " + w.path + " that -" + w.option + " writes is the input file " + pdf +
                       "; nothing was done.";
        for (const Named& r : reads)
            // A document information file may be written and then read back
            // by the same option pair; any other overlap is refused.
            if (platform::isSameFile(w.path, r.path) &&
                !(std::string_view(w.option) == "getdocinfo" && std::string_view(r.option) == "setdocinfo"))
                return "the file " + w.path + " that -" + w.option + " writes is the file that -" + r.option +
                       " reads; nothing was done.";
    }
    return {};
}

void RegisterRunInputs(const CommandLine& line)
{
    const CommandOptions& o = line.options;
    for (const std::string& path : {o.writeCommentPath, o.writeFormPath, o.setContentPath, o.addToContentPath})
        if (!path.empty())
            platform::registerInput(path);
    if ((o.commandFlags & 2) && !(o.commandFlags & 1) && !o.bookmarkPath.empty())
        platform::registerInput(o.bookmarkPath);
    // A document information file that -getdocinfo writes first is not an
    // input of the run.
    if ((o.commandFlags & 8) && !(o.commandFlags & 4) && !o.docInfoPath.empty())
        platform::registerInput(o.docInfoPath);
    if (!line.inputPath.empty())
        for (const std::string& pdf : InputFiles(line.inputPath))
            platform::registerInput(pdf);
}

int Dispatcher::ProcessInput(std::string inputPath, const std::string& outputPath)
{
    const InputSpec spec = ReadInputPath(inputPath);
    if (!spec.problem.empty()) {
        std::fprintf(MessageOutput(), "cannot read the input %s: %s.\n", inputPath.c_str(), spec.problem.c_str());
        return 1;
    }
    inputPath = spec.path;
    if (spec.batch) {
        std::vector<std::string> files;
        // Every file is tried; the batch then fails with the first failure.
        int firstFailure = 0;
        if (ListPdfFiles(spec.folder, spec.pattern, files, spec.ignoreCase) == 0) {
            std::fprintf(MessageOutput(), "cannot find input file(s) %s.\n", inputPath.c_str());
            firstFailure = 1;
        }
        // Two inputs never share an output, and no input is written over by
        // the output of another (a.pdf and a.PDF both give a.pdf): such a
        // file is refused with a message.
        std::set<platform::FileId> inputIds;
        for (const std::string& file : files) {
            platform::FileId id;
            if (platform::fileId(file, id))
                inputIds.insert(id);
        }
        std::map<std::string, std::string> outputsTaken;   // output path -> the input it came from
        std::set<platform::FileId> outputIds;
        for (const std::string& file : files) {
            const std::string output = BatchOutputPath(outputPath, file);
            int result = 0;
            if (!output.empty()) {
                platform::FileId own, target;
                const bool ownKnown = platform::fileId(file, own);
                const bool exists = platform::fileId(output, target);
                const auto taken = outputsTaken.find(output);
                std::string other;
                if (taken != outputsTaken.end())
                    other = taken->second;
                else if (exists && outputIds.count(target))
                    other = "an earlier file of the batch";
                else if (exists && inputIds.count(target) && !(ownKnown && own == target))
                    other = "another input file of the batch";
                if (!other.empty()) {
                    std::fprintf(MessageOutput(),
                                 "The output file %s of %s is also that of %s; %s was not processed.\n",
                                 output.c_str(), file.c_str(), other.c_str(), file.c_str());
                    result = 1;
                }
            }
            if (result == 0) {
                batchOutput_ = true;
                result = ProcessFile(file, output);
                batchOutput_ = false;
                if (!output.empty()) {
                    outputsTaken.emplace(output, file);
                    platform::FileId written;
                    if (platform::fileId(output, written))
                        outputIds.insert(written);
                }
            }
            if (result != 0 && firstFailure == 0)
                firstFailure = result;
        }
        if (reportMode) {
            std::fprintf(MessageOutput(), "All Files Pages Count: %d.\n", totalPageCount);
            std::fprintf(MessageOutput(), "%s\n", kRule.c_str());
        }
        return firstFailure;
    }
    const int result = ProcessFile(inputPath, outputPath);
    if (reportMode) {
        std::fprintf(MessageOutput(), "File Pages Count: %d.\n", totalPageCount);
        std::fprintf(MessageOutput(), "%s\n", kRule.c_str());
    }
    return result;
}

int Dispatcher::ProcessFile(const std::string& inputPath, const std::string& outputPath)
{
    if (reportRun_)
        reportMode = true;
    // Every file is read anew: what changed under an earlier one's read does
    // not fail this one.
    platform::clearInputChanged();
    int result = RunCommands(inputPath, outputPath);
    if (platform::inputChangedWhileRead()) {
        std::fprintf(MessageOutput(), "%s: %s; nothing was written.\n", inputPath.c_str(), platform::kChangedWhileRead);
        std::fflush(MessageOutput());
        platform::clearInputChanged();
        if (result == 0)
            result = ESTALE;
    }
    return result;
}

int Dispatcher::RunCommands(const std::string& inputPath, const std::string& outputPath)
{
    const CommandOptions& o = options_;
    PdfDocument document;
    // Only the commands below that take the page list read it.
    const bool pagesRead = reportMode || o.getPageSize == 1 || (o.commandFlags & (1 | 2 | 4)) != 0 ||
                           !o.getFormPath.empty() || o.getComment == 1 || !o.writeCommentPath.empty() ||
                           !o.writeFormPath.empty() || !o.getContentArg.empty() || !o.setContentPath.empty() ||
                           !o.addToContentPath.empty() || !o.deleteText.empty();
    if (!pagesRead)
        document.CountPagesOnly();
    // Written over its own input, the file stays locked from the read to
    // the rename, as the stamping engine locks a file it stamps.
    platform::ChangeLock inPlace;
    if (!outputPath.empty() && platform::isSameFile(inputPath, outputPath)) {
        const int locked = inPlace.acquire(inputPath);
        if (locked != 0) {
            std::fprintf(MessageOutput(), "cannot write %s: %s; nothing was done.\n", outputPath.c_str(),
                         locked == EBUSY                ? "another program is changing it"
                         : platform::isReadOnly(inputPath) ? "it is read-only"
                                                           : std::strerror(locked));
            std::fflush(MessageOutput());
            return locked;
        }
        document.inPlaceLock = &inPlace;
        // The stamping engine's repair copy: the engine syncs the file
        // before it puts it in the place of the file it stamps, so the
        // rewrite is not synced twice.
        if (platform::getEnv(platform::kRepairCopyVariable) == "1")
            document.syncOutput = false;
    }
    if (batchOutput_)
        document.outputNaming = platform::Naming::Program;
    const int opened = document.Open(inputPath);
    const bool failed = opened != 0 && opened != PdfDocument::kOpenEncrypted;
    // The repair run of the stamping engine looks for this line: every
    // failed open prints it.
    if (failed || document.objects.xref.Empty()) {
        std::fprintf(MessageOutput(), "Cann't open input file %s.\n", inputPath.c_str());
        std::fflush(MessageOutput());
        return failed ? opened : PdfDocument::kOpenUnreadable;
    }
    const bool encrypted = document.objects.encryptPresent;
    if (reportMode) {
        int reported = 0;
        if (encrypted && ReportedPageCount(document) == 0) {
            std::fprintf(MessageOutput(), "The file %s is encrypted; its pages cannot be read.\n", inputPath.c_str());
            reported = PdfDocument::kOpenEncrypted;
        } else if (encrypted) {
            std::fprintf(MessageOutput(), "The file %s is encrypted.\n", inputPath.c_str());
        }
        WriteInformationReport(document);
        totalPageCount += ReportedPageCount(document);
        return reported;
    }

    int result = 0;
    // A change that failed (its input file unusable) leaves the document unsaved.
    bool changeFailed = false;

    // A failed export fails the run even when later steps succeed (the
    // save included): the first failure is the run's result.
    int exportResult = 0;
    auto exported = [&](int r) {
        if (exportResult == 0)
            exportResult = r;
        return r;
    };
    if (o.getPageSize == 1)
        exported(writePageSizes(document, o.pageSizePath));
    if (o.commandFlags & 4)
        result = exported(GetDocInfo(document, o.docInfoPath));
    if (encrypted) {
        // Nothing of an encrypted file is changed or saved.  The repair run
        // (the output is the input) has nothing to repair: it succeeds.
        if (!outputPath.empty()) {
            encryptedLeftAsItIs(inputPath);
            if (!platform::isSameFile(inputPath, outputPath))
                result = PdfDocument::kOpenEncrypted;
        }
        std::fflush(MessageOutput());
        return result != 0 ? result : exportResult;
    }
    bool changed = false;
    auto change = [&](int r) {
        result = r;
        changed = true;
        changeFailed = changeFailed || r != 0;
    };
    if (o.commandFlags & 8)
        change(SetDocInfo(document, o.docInfoPath));
    if (!o.getFormPath.empty()) {
        CommandWorkspace workspace(document.objects);
        result = exported(workspace.GetForm(document.Pages(), o.getFormPath));
    }
    if (o.commandFlags & 1) {
        CommandWorkspace workspace(document.objects);
        result = exported(GetBookmark(workspace, o.bookmarkPath, document.Pages()));
    } else if (o.commandFlags & 2) {
        CommandWorkspace workspace(document.objects);
        change(SetBookmark(workspace, o.bookmarkPath, document.Pages()));
    }
    if (o.getComment == 1) {
        CommandWorkspace workspace(document.objects);
        result = exported(workspace.GetComment(document.Pages(), o.getCommentPath));
    }
    if (!o.writeCommentPath.empty()) {
        CommandWorkspace workspace(document.objects);
        change(workspace.WriteComment(document.Pages(), o.writeCommentPath));
    }
    if (!o.writeFormPath.empty()) {
        CommandWorkspace workspace(document.objects);
        change(workspace.WriteForm(document.Pages(), o.writeFormPath));
    }
    if (!o.getContentArg.empty())
        result = exported(document.Pages().GetContent(document.objects, o.getContentArg) == 1 ? 0 : 1);
    if (!o.setContentPath.empty())
        change(document.Pages().SetContent(document.objects, o.setContentPath) == 1 ? 0 : 1);
    if (!o.addToContentPath.empty()) {
        CommandWorkspace workspace(document.objects);
        change(workspace.AddToContent(document.Pages(), o.addToContentPath) == 0 ? 0 : 1);
    }
    if (!o.deleteText.empty())
        change(document.Pages().DeleteFromContent(document.objects, o.deleteText) == 1 ? 0 : 1);

    if (outputPath.empty() || changeFailed) {
        if (outputPath.empty() && changed && !changeFailed)
            std::fprintf(MessageOutput(), "No output file given (-o): the changes to %s are not saved.\n",
                         inputPath.c_str());
        std::fflush(MessageOutput());
        return result != 0 ? result : exportResult;
    }

    if (o.colorImagePresent == 1)
        RecompressColorImages(document.objects, o.colorCompressFormat, o.colorQuality, o.colorImageSize);
    if (o.monoImagePresent == 1)
        RecompressMonoImages(document.objects, o.monoCompressFormat, o.monoQuality, o.monoImageSize);
    if (o.compressStream == 1)
        CompressStreams(document.objects);
    using Removal = int (*)(PdfObjectTable&);
    const std::pair<int, Removal> removals[] = {
        {o.removeComment, RemoveComment},       {o.removeBookmarks, RemoveBookmarks},
        {o.removeMetadata, RemoveMetadata},     {o.removeJavaScript, RemoveJavaScript},
        {o.removeThumb, RemoveThumb},           {o.removeEmbeddedFile, RemoveEmbeddedFile},
        {o.removePrivateData, RemovePrivateData}, {o.removeNamesDestination, RemoveNamesDestination},
        {o.removeForm, RemoveForm}};
    for (const auto& [value, removal] : removals)
        if (value == 1)
            removal(document.objects);

    // Written as PDF 1.4 (the save takes every member out of its object
    // stream).
    if (document.version > 1.4 + 1e-9)
        document.version = 1.4;
    result = document.Save(outputPath);
    std::fflush(MessageOutput());
    return result != 0 ? result : exportResult;
}
