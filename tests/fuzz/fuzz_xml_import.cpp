// Fuzz target: every XML import command over one document.  The input is
// written to a file and handed, in turn, to writecomment, writeform,
// setbookmark, setdocinfo, setcontent and addtocontent, each on a fresh load
// of a two-page document with annotations, a form field, an outline and an
// information dictionary; what the import built is then serialized.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include "tests/toolkit/core/pdf_fixtures.h"
#include "toolkit/commands/bookmarks.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/commands/doc_info.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/pdf_document.h"

namespace {

// Feeds one XML input to each import command in turn, over a small PDF that is built once per
// process. The first call of setting() creates the work folder, the PDF and the message sink;
// later calls return the same paths. Each run overwrites the XML file, then for each entry of
// kImports opens the PDF anew, imports into it and serializes the objects left in memory. Nothing
// is saved back, so the PDF stays the same for the next import and the next run.
struct Setting {
    std::string dir;
    std::string pdf;
    std::string xml;
};

std::string documentBytes()
{
    const std::string content = "BT /F1 12 Tf 72 720 Td (Page) Tj ET";
    const std::string stream = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
    // The objects refer to each other by place in this list, counted from 1: the stream is 4, the
    // outline root 9 and its item 10. Inserting or moving an entry means renumbering the
    // references. Both pages share stream 4, and only the first has annotations.
    return fixtures::classicPdf(
        {"<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R /AcroForm << /Fields [7 0 R] >> >>",
         "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
         "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [6 0 R 7 0 R] /Resources << /Font << /F1 << /Type "
         "/Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
         stream,
         "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Rotate 90 >>",
         "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (note) /P 3 0 R >>",
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (value) /Rect [100 100 200 120] /P 3 0 R >>",
         "<< /Title (Info) /Author (someone) >>",
         "<< /Type /Outlines /First 10 0 R /Last 10 0 R /Count 1 >>",
         "<< /Title (One) /Parent 9 0 R /Dest [3 0 R /XYZ 0 792 0] >>"});
}

const Setting& setting()
{
    static const Setting s = [] {
        Setting t;
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        t.dir = std::string(base) + "/quillet_xml_import_fuzz_" + std::to_string(getpid());
        mkdir(t.dir.c_str(), 0700);
        // The target calls setting() before it opens a document, so this variable is in place by
        // then. The process number in the folder name keeps parallel fuzzing processes from
        // overwriting each other's files.
        setenv("PELORIN_HOME", t.dir.c_str(), 1);
        t.pdf = t.dir + "/document.pdf";
        t.xml = t.dir + "/input.xml";
        fixtures::writeFile(t.pdf, documentBytes());
        // The messages of the imports are of no interest here.
        SetMessageOutput(std::fopen("/dev/null", "w"));
        return t;
    }();
    return s;
}

using Import = int (*)(PdfDocument&, const std::string&);

// Gives the commands one signature, so that the target can loop over them; a new import needs only
// a new entry here.
const Import kImports[] = {
    [](PdfDocument& d, const std::string& p) { return CommandWorkspace(d.objects).WriteComment(d.Pages(), p); },
    [](PdfDocument& d, const std::string& p) { return CommandWorkspace(d.objects).WriteForm(d.Pages(), p); },
    [](PdfDocument& d, const std::string& p) {
        CommandWorkspace workspace(d.objects);
        return SetBookmark(workspace, p, d.Pages());
    },
    [](PdfDocument& d, const std::string& p) { return SetDocInfo(d, p); },
    [](PdfDocument& d, const std::string& p) { return d.Pages().SetContent(d.objects, p); },
    [](PdfDocument& d, const std::string& p) { return CommandWorkspace(d.objects).AddToContent(d.Pages(), p); },
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Setting& s = setting();
    fixtures::writeFile(s.xml, std::string(reinterpret_cast<const char*>(data), size));
    for (Import import : kImports) {
        // A new document for each import keeps the edits of one command from reaching the next.
        PdfDocument document;
        if (document.Open(s.pdf) != 0)
            std::abort();
        (void)import(document, s.xml);
        // Starts at 1 because object 0 is the head of the free list in a PDF; numbers without an
        // object give null and are passed over.
        for (int i = 1; i < document.objects.Size(); ++i)
            if (PdfObject* object = document.objects.GetObject(i))
                (void)object->ToText();
    }
    return 0;
}
