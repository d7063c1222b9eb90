#include "toolkit/commands/dispatcher.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "platform/paths.h"
#include "toolkit/commands/bookmarks.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/commands/doc_info.h"
#include "toolkit/commands/removals.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/page_list.h"
#include "toolkit/core/pdf_document.h"

namespace {

const std::string kRule(99, '-');

// A command whose issue has not landed yet: said plainly, nothing written.
int notAvailable(const char* option)
{
    std::fprintf(MessageOutput(), "The command %s is not available in this version of quillet.\n", option);
    return -1;
}

} // namespace

int ListPdfFiles(const std::string& folder, const std::string& pattern, std::vector<std::string>& list)
{
    list.clear();
    if (pattern.empty())
        return 0;
    std::vector<platform::DirEntry> entries;
    if (!platform::listDirectory(folder.empty() ? "." : folder, entries))
        return 0;
    for (const platform::DirEntry& e : entries) {
        if (fnmatch(pattern.c_str(), e.name.c_str(), FNM_CASEFOLD) != 0)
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
    const std::size_t slash = outputPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : outputPath.substr(0, slash + 1);
    return folder + platform::stem(inputFile) + ".pdf";
}

int Dispatcher::ProcessInput(std::string inputPath, const std::string& outputPath)
{
    if (!platform::fileExists(inputPath)) {
        if (!inputPath.empty() && inputPath.back() == '/')
            inputPath += "*.pdf";
    } else if (platform::isDirectory(inputPath)) {
        if (inputPath.back() != '/')
            inputPath += '/';
        inputPath += "*.pdf";
    }
    if (inputPath.find("*.pdf") != std::string::npos) {
        const std::size_t slash = inputPath.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : inputPath.substr(0, slash + 1);
        const std::string pattern = slash == std::string::npos ? inputPath : inputPath.substr(slash + 1);
        std::vector<std::string> files;
        if (ListPdfFiles(folder, pattern, files) == 0)
            std::fprintf(MessageOutput(), "cannot find input file(s) %s.\n", inputPath.c_str());
        for (const std::string& file : files)
            ProcessFile(file, BatchOutputPath(outputPath, file));
        if (reportMode) {
            std::fprintf(MessageOutput(), "All Files Pages Count: %d.\n", totalPageCount);
            std::fprintf(MessageOutput(), "%s\n", kRule.c_str());
        }
        return 0;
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
    if (argumentCount_ == 2)
        reportMode = true;
    return RunCommands(inputPath, outputPath);
}

int Dispatcher::RunCommands(const std::string& inputPath, const std::string& outputPath)
{
    const CommandOptions& o = options_;
    PdfDocument document;
    const int opened = document.Open(inputPath);
    if (document.objects.xref.Empty())
        return opened;
    if (opened != 0 && opened != PdfDocument::kOpenEncrypted) {
        std::fprintf(MessageOutput(), "Cann't open input file %s.\n", inputPath.c_str());
        return opened;
    }
    if (reportMode) {
        WriteInformationReport(document);
        totalPageCount += document.pageCount;
        return 0;
    }

    int result = 0;
    // A requested command that would change the document but is not built
    // yet: the document is then not saved either.
    bool changeMissing = false;
    auto missingChange = [&](const char* option) {
        result = notAvailable(option);
        changeMissing = true;
    };

    if (o.getPageSize == 1)
        document.Pages().WritePageSizes(o.pageSizePath);
    if (o.commandFlags & 4)
        result = GetDocInfo(document, o.docInfoPath);
    if (document.objects.encryptPresent) {
        std::fflush(MessageOutput());
        return result;
    }
    // A change that failed (its input file unusable) leaves the document unsaved.
    bool changed = false;
    auto change = [&](int r) {
        result = r;
        changed = true;
        changeMissing = changeMissing || r != 0;
    };
    if (o.commandFlags & 8)
        change(SetDocInfo(document, o.docInfoPath));
    if (!o.getFormPath.empty())
        result = notAvailable("getform");
    if (o.commandFlags & 1) {
        CommandWorkspace workspace(document.objects);
        result = GetBookmark(workspace, o.bookmarkPath, document.Pages());
    } else if (o.commandFlags & 2) {
        CommandWorkspace workspace(document.objects);
        change(SetBookmark(workspace, o.bookmarkPath, document.Pages()));
    }
    if (o.getComment == 1)
        result = notAvailable("getcomment");
    if (!o.writeCommentPath.empty())
        missingChange("writecomment");
    if (!o.writeFormPath.empty())
        missingChange("writeform");
    if (!o.getContentArg.empty())
        result = notAvailable("getcontent");
    if (!o.setContentPath.empty())
        missingChange("setcontent");
    if (!o.addToContentPath.empty())
        missingChange("addtocontent");
    if (!o.deleteText.empty())
        missingChange("deletefromcontent");

    if (outputPath.empty() || changeMissing) {
        if (outputPath.empty() && changed && !changeMissing)
            std::fprintf(MessageOutput(), "No output file given (-o): the changes to %s are not saved.\n",
                         inputPath.c_str());
        std::fflush(MessageOutput());
        return result;
    }

    // The compress.ini passes are read but not built yet; the document is
    // saved without them, so that the repair run keeps working.
    if (o.colorImagePresent == 1 || o.monoImagePresent == 1)
        std::fprintf(MessageOutput(), "Image recompression of compress.ini is not available in this version of quillet.\n");
    if (o.compressStream == 1)
        std::fprintf(MessageOutput(), "The compressstream switch of compress.ini is not available in this version of quillet.\n");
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

    if (document.version > 1.4 + 1e-9) {
        document.version = 1.4;
        for (int i = 1; i < document.objects.Size(); ++i)
            document.objects.GetObject(i, 1);
    }
    result = document.Save(outputPath);
    std::fflush(MessageOutput());
    return result;
}
