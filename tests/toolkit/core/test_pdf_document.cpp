// Opening and saving whole documents, checked with qpdf and poppler.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "pdf_fixtures.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/pdf_document.h"

using namespace fixtures;

namespace {

std::string scriptPath()
{
    return std::string(PELORIN_TEST_DATA) + "/same_document.py";
}

// The output passes qpdf's check, holds what the input holds and renders
// like the sample document that every fixture is made from (poppler itself
// misreads the hand-made hybrid input, so the input is not rendered).
void expectFaithfulCopy(const std::string& in, const std::string& out, const TempDir& dir)
{
    std::string sample = dir / "sample_render.pdf";
    writeFile(sample, samplePdf());
    std::string text;
    EXPECT_EQ(run("qpdf --check '" + out + "'", &text), 0) << text;
    EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
    EXPECT_EQ(run("python3 '" + scriptPath() + "' '" + in + "' '" + out + "'", &text), 0) << text;
    ASSERT_EQ(run("pdftoppm -r 24 '" + sample + "' '" + dir / "a" + "'", &text), 0) << text;
    ASSERT_EQ(run("pdftoppm -r 24 '" + out + "' '" + dir / "b" + "'", &text), 0) << text;
    for (const char* page : {"-1.ppm", "-2.ppm"})
        EXPECT_TRUE(readFile(dir / "a" + page) == readFile(dir / "b" + page)) << "page render " << page;
}

// A hybrid file: objects 5 and 8 live in object stream 9, which only the
// cross-reference stream (object 10, named by XRefStm) knows; the classic
// table shows them as free, as such files do for older readers.
std::string hybridPdf(bool filtered, const std::string& objectStreamBody = "")
{
    auto bodies = sampleBodies();
    std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    std::vector<long long> offsets;
    for (int i = 1; i <= 7; ++i) {
        if (i == 5) {
            offsets.push_back(0);
            continue;
        }
        offsets.push_back(static_cast<long long>(out.size()));
        out += std::to_string(i) + " 0 obj\n" + bodies[static_cast<std::size_t>(i - 1)] + "\nendobj\n";
    }
    offsets.push_back(0);   // 8
    offsets.push_back(static_cast<long long>(out.size()));
    out += "9 0 obj\n" + (objectStreamBody.empty() ? objectStream({{5, bodies[4]}, {8, bodies[7]}}) : objectStreamBody) +
           "\nendobj\n";
    long long streamAt = static_cast<long long>(out.size());
    std::string rows;
    for (int member = 0; member < 2; ++member) {
        putField(rows, 2, 1);
        putField(rows, 9, 2);
        putField(rows, static_cast<unsigned>(member), 1);
    }
    std::string filter = filtered ? " /Filter /FlateDecode" : "";
    out += "10 0 obj\n" +
           streamObject(" /Type /XRef /Size 11 /W [1 2 1] /Index [5 1 8 1]" + filter,
                        filtered ? deflate(rows) : rows) +
           "\nendobj\n";
    long long xref = static_cast<long long>(out.size());
    out += "xref\n0 11\n" + row(0, 65535, 'f');
    for (int i = 1; i <= 10; ++i) {
        long long o = i <= 9 ? offsets[static_cast<std::size_t>(i - 1)] : 0;
        out += o ? row(o, 0, 'n') : row(0, 0, 'f');
    }
    out += "trailer\n<< /Size 11 /Root 1 0 R /Info 8 0 R /XRefStm " + std::to_string(streamAt) +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// A file whose only cross-reference section is a stream without a filter.
// With `farRow`, the row of object 5 places it in an object stream numbered
// beyond 32 bits (fields of 8 bytes).
std::string plainXrefStreamPdf(bool farRow = false)
{
    int width = farRow ? 8 : 4;
    std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    std::vector<long long> offsets = appendObjects(out, sampleBodies());
    long long xrefAt = static_cast<long long>(out.size());
    std::string rows;
    putField(rows, 0, 1), putField(rows, 0, width), putField(rows, 65535, 2);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        bool far = farRow && i == 4;
        putField(rows, far ? 2 : 1, 1);
        putField(rows, far ? 0x100000001ull : static_cast<unsigned long long>(offsets[i]), width);
        putField(rows, 0, 2);
    }
    putField(rows, 1, 1), putField(rows, static_cast<unsigned long long>(xrefAt), width), putField(rows, 0, 2);
    out += "9 0 obj\n" +
           streamObject(" /Type /XRef /Size 10 /W [1 " + std::to_string(width) + " 2] /Root 1 0 R /Info 8 0 R", rows) +
           "\nendobj\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
    return out;
}

// An update over the file of plainXrefStreamPdf that gives the number of
// that file's cross-reference stream (9) to an object of the document: page
// one now draws its content from object 9.  The update's own section is a
// cross-reference stream as well (object 10).
std::string xrefStreamNumberReusedPdf()
{
    std::string out = plainXrefStreamPdf();
    const long long firstXref = std::stoll(out.substr(out.rfind("startxref") + 10));
    std::vector<std::string> bodies = sampleBodies();
    std::string page = bodies[2];
    page.replace(page.find("/Contents 6 0 R"), 15, "/Contents 9 0 R");
    const long long pageAt = static_cast<long long>(out.size());
    out += "3 0 obj\n" + page + "\nendobj\n";
    const long long contentAt = static_cast<long long>(out.size());
    out += "9 0 obj\n" + bodies[5] + "\nendobj\n";
    const long long xrefAt = static_cast<long long>(out.size());
    std::string rows;
    for (long long at : {pageAt, contentAt, xrefAt})
        putField(rows, 1, 1), putField(rows, static_cast<unsigned long long>(at), 4), putField(rows, 0, 2);
    appendXrefStream(out, 10,
                     " /Size 11 /W [1 4 2] /Index [3 1 9 2] /Root 1 0 R /Info 8 0 R /Prev " + std::to_string(firstXref),
                     rows);
    return out;
}

// Two incremental updates over the sample: the first gives the font an
// encoding and changes the title, the second changes the title again.
std::string updatedPdf()
{
    std::string out = samplePdf();
    long long firstXref = std::stoll(out.substr(out.rfind("startxref") + 10));
    long long font = static_cast<long long>(out.size());
    out += "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>\nendobj\n";
    long long info = static_cast<long long>(out.size());
    out += "8 0 obj\n<< /Title (First update) /Author (Tester) >>\nendobj\n";
    long long secondXref = static_cast<long long>(out.size());
    out += "xref\n0 1\n" + row(0, 65535, 'f') + "5 1\n" + row(font, 0, 'n') + "8 1\n" + row(info, 0, 'n') +
           "trailer\n<< /Size 9 /Root 1 0 R /Info 8 0 R /Prev " + std::to_string(firstXref) +
           " >>\nstartxref\n" + std::to_string(secondXref) + "\n%%EOF\n";
    long long info2 = static_cast<long long>(out.size());
    out += "8 0 obj\n<< /Title (Second update) /Author (Tester) >>\nendobj\n";
    long long thirdXref = static_cast<long long>(out.size());
    out += "xref\n8 1\n" + row(info2, 0, 'n') + "trailer\n<< /Size 9 /Root 1 0 R /Info 8 0 R /Prev " +
           std::to_string(secondXref) + " >>\nstartxref\n" + std::to_string(thirdXref) + "\n%%EOF\n";
    return out;
}

struct Form {
    const char* name;
    std::function<bool(const TempDir&, const std::string& path)> make;
};

bool viaQpdf(const TempDir& dir, const std::string& path, const std::string& options)
{
    writeFile(dir / "base.pdf", samplePdf());
    return run("qpdf " + options + " '" + dir / "base.pdf" + "' '" + path + "'") == 0;
}

const Form kForms[] = {
    {"classic", [](const TempDir&, const std::string& p) { writeFile(p, samplePdf()); return true; }},
    {"object_streams",
     [](const TempDir& d, const std::string& p) { return viaQpdf(d, p, "--object-streams=generate"); }},
    {"qdf", [](const TempDir& d, const std::string& p) { return viaQpdf(d, p, "--qdf"); }},
    {"hybrid", [](const TempDir&, const std::string& p) { writeFile(p, hybridPdf(true)); return true; }},
    {"unfiltered_xref_stream",
     [](const TempDir&, const std::string& p) { writeFile(p, plainXrefStreamPdf()); return true; }},
    // Comments after "obj", between a key and its value and before the end of
    // a dictionary, as hand-edited files have them.
    {"comments", [](const TempDir&, const std::string& p) {
         std::vector<std::string> bodies = sampleBodies();
         for (std::string& body : bodies)
             body = "% note\n" + body;
         bodies[0] = "%c\n<< /Type %c\n/Catalog /Pages %c\r\n2 0 R %c\n>>";
         writeFile(p, classicPdf(bodies));
         return true;
     }},
    // Blanks between "stream" and its line end, as some producers write
    // them; the compressed page shows its text only when they are no data.
    {"blanks_after_stream_keyword", [](const TempDir&, const std::string& p) {
         std::vector<std::string> bodies = sampleBodies();
         bodies[5].replace(bodies[5].find("stream\n"), 7, "stream\t\n");
         bodies[6].replace(bodies[6].find("stream\n"), 7, "stream \r\n");
         writeFile(p, classicPdf(bodies));
         return true;
     }},
    {"incremental_updates", [](const TempDir&, const std::string& p) { writeFile(p, updatedPdf()); return true; }},
    {"xref_stream_number_reused",
     [](const TempDir&, const std::string& p) { writeFile(p, xrefStreamNumberReusedPdf()); return true; }},
};

class DocumentForms : public ::testing::TestWithParam<Form> {};

TEST_P(DocumentForms, OpensAndSavesAFaithfulClassicFile)
{
    TempDir dir;
    std::string in = dir / "in.pdf", out = dir / "out.pdf";
    ASSERT_TRUE(GetParam().make(dir, in));
    CapturedMessages messages;
    {
        PdfDocument doc;
        ASSERT_EQ(doc.Open(in), 0);
        EXPECT_EQ(doc.pageCount, 2);
        EXPECT_EQ(doc.pages.pages.size(), 2u);
        EXPECT_TRUE(doc.objects.Problems().empty()) << doc.objects.Problems().front();
        doc.version = 1.4;
        ASSERT_EQ(doc.Save(out), 0) << messages.text();
    }
    std::string written = readFile(out);
    EXPECT_EQ(written.rfind("%PDF-1.4\n", 0), 0u);
    // One classic table, no cross-reference or object streams left.
    EXPECT_EQ(written.find("/XRefStm"), std::string::npos);
    EXPECT_EQ(written.find("/ObjStm"), std::string::npos);
    EXPECT_EQ(written.find("/XRef"), std::string::npos);
    expectFaithfulCopy(in, out, dir);
    EXPECT_NE(messages.text().find("begin process file " + in + ":"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Forms, DocumentForms, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

// A stray byte or two after "stream", before its line end or in place of
// it, as damage leaves them: where the Length ends the data only without
// them, they are no data, and both compressed pages show their text (qpdf
// and MuPDF take neither for a stream and draw nothing).
TEST(DocumentOpen, StrayBytesAfterTheStreamKeywordAreNoData)
{
    TempDir dir;
    std::vector<std::string> bodies = sampleBodies();
    bodies[5].replace(bodies[5].find("stream\n"), 7, "stream2\n");
    bodies[6].replace(bodies[6].find("stream\n"), 7, "stream\x95");
    writeFile(dir / "damaged.pdf", classicPdf(bodies));
    writeFile(dir / "whole.pdf", classicPdf(sampleBodies()));
    CapturedMessages messages;
    {
        PdfDocument doc;
        ASSERT_EQ(doc.Open(dir / "damaged.pdf"), 0) << messages.text();
        doc.version = 1.4;
        ASSERT_EQ(doc.Save(dir / "out.pdf"), 0) << messages.text();
    }
    expectFaithfulCopy(dir / "whole.pdf", dir / "out.pdf", dir);
}

TEST(DocumentOpen, NewestDefinitionWinsAcrossUpdates)
{
    TempDir dir;
    writeFile(dir / "in.pdf", updatedPdf());
    PdfDocument doc;
    ASSERT_EQ(doc.Open(dir / "in.pdf"), 0);
    EXPECT_EQ(doc.objects.GetObject(8)->GetValueOf("Title"), "Second update");
    EXPECT_EQ(doc.objects.GetObject(5)->GetValueOf("Encoding"), "WinAnsiEncoding");
    EXPECT_EQ(doc.objects.infoNumber, 8);
}

TEST(DocumentOpen, RowsOfAnotherLengthStillFindTheTrailer)
{
    // Rows ended by LF alone are 19 bytes long, so the trailer is not where
    // 20-byte rows would put it.
    std::string s = samplePdf();
    std::size_t rows = s.find("\nxref\n");
    std::string shortRows = s.substr(0, rows);
    for (std::size_t i = rows; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            shortRows.push_back(s[i]);
    std::size_t table = shortRows.find("\nxref\n") + 1;
    long long start = std::stoll(shortRows.substr(shortRows.rfind("startxref") + 10));
    ASSERT_EQ(start, static_cast<long long>(table));
    TempDir dir;
    writeFile(dir / "in.pdf", shortRows);
    PdfDocument doc;
    ASSERT_EQ(doc.Open(dir / "in.pdf"), 0);
    EXPECT_EQ(doc.pageCount, 2);
    EXPECT_EQ(doc.objects.infoNumber, 8);
    EXPECT_EQ(doc.objects.GetObject(7)->Kind(), KindStream);
}

TEST(DocumentOpen, HybridStreamRowsAreNotHiddenByFreeTableRows)
{
    TempDir dir;
    writeFile(dir / "in.pdf", hybridPdf(true));
    PdfDocument doc;
    ASSERT_EQ(doc.Open(dir / "in.pdf"), 0);
    EXPECT_EQ(doc.objects.xref.Raw(5).entryType, EntryInObjectStream);
    PdfObject* info = doc.objects.GetObject(8, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetValueOf("Title"), "Sample");
}

TEST(DocumentOpen, EncryptedFileIsRecognisedAndNeverWritten)
{
    TempDir dir;
    writeFile(dir / "plain.pdf", samplePdf());
    // The key length figure is 128 for a 16-byte key (Length 128), else 64.
    const std::pair<std::string, int> kinds[] = {{"256", 64}, {"128 --use-aes=n", 128}};
    for (const auto& [bits, figure] : kinds) {
        std::string in = dir / ("enc" + std::to_string(figure) + ".pdf");
        std::string text;
        ASSERT_EQ(run("qpdf --allow-weak-crypto --encrypt u o " + bits + " -- '" + dir / "plain.pdf" + "' '" + in + "'", &text), 0) << text;
        std::string before = readFile(in);
        CapturedMessages messages;
        PdfDocument doc;
        EXPECT_EQ(doc.Open(in), PdfDocument::kOpenEncrypted);
        EXPECT_EQ(doc.keyLengthFigure, figure);
        EXPECT_NE(doc.Save(dir / "out.pdf"), 0);
        EXPECT_NE(doc.Save(in), 0);
        EXPECT_FALSE(std::ifstream(dir / "out.pdf").good());
        EXPECT_EQ(readFile(in), before);
    }
}

TEST(DocumentOpen, FailuresAreNeverSuccessAndNameTheFile)
{
    TempDir dir;
    std::string sample = samplePdf();
    // Without a readable section the objects are looked for in the whole
    // file: in these they are not there either.
    std::string headless = sample;
    for (std::size_t at = headless.find(" 0 obj"); at != std::string::npos; at = headless.find(" 0 obj", at))
        headless.replace(at, 6, " 0 job");
    std::string noStartxref = headless.substr(0, headless.rfind("startxref")) + "%%EOF\n";
    std::string beyond = headless.substr(0, headless.rfind("startxref")) + "startxref\n999999\n%%EOF\n";
    std::string version18 = sample;
    version18[7] = '8';
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"not_pdf", "hello world\n"},
        {"version_1_8", version18},
        {"no_startxref", noStartxref},
        {"startxref_beyond_end", beyond},
        {"garbage_at_startxref", headless.substr(0, headless.rfind("startxref")) + "startxref\n20\n%%EOF\n"},
    };
    for (const auto& [name, bytes] : cases) {
        std::string path = dir / (std::string(name) + ".pdf");
        writeFile(path, bytes);
        CapturedMessages messages;
        PdfDocument doc;
        int result = doc.Open(path);
        EXPECT_NE(result, 0) << name;
        EXPECT_NE(result, PdfDocument::kOpenEncrypted) << name;
        EXPECT_TRUE(doc.objects.xref.Empty()) << name;
        EXPECT_NE(messages.text().find("cannot read " + path), std::string::npos) << name << messages.text();
        EXPECT_EQ(doc.Save(dir / "never.pdf"), PdfDocument::kSaveNothingToSave) << name;
    }
    PdfDocument doc;
    CapturedMessages messages;
    EXPECT_EQ(doc.Open(dir / "missing.pdf"), ENOENT);
    // Header at 1018 still opens.
    writeFile(dir / "at1018.pdf", std::string(1018, ' ') + sample);
    PdfDocument shifted;
    EXPECT_EQ(shifted.Open(dir / "at1018.pdf"), 0);
    EXPECT_EQ(shifted.pageCount, 2);
    // So does one at 1019, which the first 1024 bytes do not hold whole: as
    // other readers do, the file is read without it, as version 1.4.
    writeFile(dir / "at1019.pdf", std::string(1019, ' ') + sample);
    PdfDocument late;
    CapturedMessages told;
    EXPECT_EQ(late.Open(dir / "at1019.pdf"), 0);
    EXPECT_EQ(late.pageCount, 2);
    EXPECT_EQ(late.version, 1.4);
    EXPECT_NE(told.text().find("no PDF header in its first 1024 bytes"), std::string::npos) << told.text();
}

TEST(DocumentSave, FailedSaveLeavesEverythingAsItWas)
{
    TempDir dir;
    std::string in = dir / "in.pdf";
    writeFile(in, samplePdf());
    std::string before = readFile(in);
    ::mkdir((dir / "folder").c_str(), 0755);
    for (const std::string& target : {dir / "folder", dir / "missing/out.pdf"}) {
        CapturedMessages messages;
        PdfDocument doc;
        ASSERT_EQ(doc.Open(in), 0);
        int result = doc.Save(target);
        EXPECT_NE(result, 0) << target;
        EXPECT_NE(messages.text().find("cannot write " + target), std::string::npos) << messages.text();
    }
    EXPECT_EQ(readFile(in), before);
    std::string listing;
    run("ls -A '" + dir.path + "' '" + dir / "folder" + "'", &listing);
    EXPECT_EQ(listing.find(".in.pdf"), std::string::npos) << listing;   // no temporary left behind
    EXPECT_EQ(listing.find(".folder"), std::string::npos) << listing;
}

TEST(DocumentSave, RepairRunWritesOverItsOwnInput)
{
    TempDir dir;
    std::string in = dir / "in.pdf", original = dir / "original.pdf";
    ASSERT_TRUE(viaQpdf(dir, original, "--object-streams=generate"));
    run("cp '" + original + "' '" + in + "'");
    ::chmod(in.c_str(), 0640);
    {
        PdfDocument doc;
        ASSERT_EQ(doc.Open(in), 0);
        doc.version = 1.4;
        for (int i = 1; i < doc.objects.Size(); ++i)
            doc.objects.GetObject(i, 1);
        ASSERT_EQ(doc.Save(in), 0);
    }
    struct stat st {};
    ::stat(in.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    expectFaithfulCopy(original, in, dir);
}

TEST(DocumentSave, ALinkedTargetKeepsItsLink)
{
    TempDir dir;
    std::string real = dir / "real.pdf", link = dir / "link.pdf";
    writeFile(real, samplePdf());
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    PdfDocument doc;
    ASSERT_EQ(doc.Open(link), 0);
    ASSERT_EQ(doc.Save(link), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(real).rfind("%PDF-1.4\n%\xE2\xE3\xCF\xD3 quillet\n", 0), 0u);
    std::string text;
    EXPECT_EQ(run("qpdf --check '" + real + "'", &text), 0) << text;
}

TEST(DocumentSave, DocumentThatLoadedWithLossesIsNotWrittenOverItsInput)
{
    TempDir dir;
    // Object stream 9 holds the font and the information dictionary, but its
    // data is damaged, so they cannot be read.
    std::string in = dir / "in.pdf";
    std::string hybrid = hybridPdf(true);
    std::size_t data = hybrid.find("stream\n", hybrid.find("/ObjStm")) + 7;
    hybrid[data] = 'X';
    hybrid[data + 1] = 'X';
    writeFile(in, hybrid);
    std::string before = readFile(in);
    CapturedMessages messages;
    {
        PdfDocument doc;
        ASSERT_EQ(doc.Open(in), 0);
        EXPECT_EQ(doc.Save(in), PdfDocument::kSaveRefusedIncomplete);
    }
    EXPECT_EQ(readFile(in), before);
    EXPECT_NE(messages.text().find("not saved " + in), std::string::npos) << messages.text();
    EXPECT_NE(messages.text().find("object stream 9"), std::string::npos) << messages.text();
    // Nor is another target written: the copy would lack the objects.
    PdfDocument doc;
    ASSERT_EQ(doc.Open(in), 0);
    EXPECT_EQ(doc.Save(dir / "out.pdf"), PdfDocument::kSaveRefusedIncomplete);
    EXPECT_NE(messages.text().find("could not be taken from its object stream"), std::string::npos) << messages.text();
    EXPECT_FALSE(std::ifstream(dir / "out.pdf").good());
}

TEST(DocumentSave, ObjectThatCannotBeParsedIsWrittenBackUnchanged)
{
    TempDir dir;
    auto bodies = sampleBodies();
    // A number where a key belongs stops the parse of object 8.
    bodies[7] = "<< /Title (Odd) 12 /Author (Tester) >>";
    writeFile(dir / "in.pdf", classicPdf(bodies));
    PdfDocument doc;
    ASSERT_EQ(doc.Open(dir / "in.pdf"), 0);
    ASSERT_EQ(doc.Save(dir / "out.pdf"), 0);
    std::string out = readFile(dir / "out.pdf");
    EXPECT_NE(out.find("8 0 obj\n<< /Title (Odd) 12 /Author (Tester) >>\n"), std::string::npos) << out;
}

TEST(DocumentSave, LengthShorterThanItsStreamIsWrittenAsTheData)
{
    TempDir dir;
    auto bodies = sampleBodies();
    const std::string data = "BT /F1 24 Tf 72 700 Td (Hello page one) Tj ET\n0 0 1 rg 100 100 200 150 re f";
    bodies[5] = "<< /Length 43 >>\nstream\n" + data + "\nendstream";
    writeFile(dir / "in.pdf", classicPdf(bodies));
    PdfDocument doc;
    ASSERT_EQ(doc.Open(dir / "in.pdf"), 0);
    ASSERT_EQ(doc.Save(dir / "out.pdf"), 0);
    std::string text;
    EXPECT_EQ(run("qpdf --check '" + dir / "out.pdf" + "'", &text), 0) << text;
    EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
    EXPECT_EQ(run("pdftotext '" + dir / "out.pdf" + "' -", &text), 0);
    EXPECT_NE(text.find("Hello page one"), std::string::npos) << text;
}

// The Length the copy writes counts the bytes it writes up to "endstream":
// one that reaches past them (a byte lost to damage), directly or through
// an object, or that leaves out more than the line end before the keyword,
// becomes the data's length; one that leaves out just that line end stays.
TEST(DocumentSave, LengthThatDoesNotEndTheWrittenDataIsWrittenAsTheData)
{
    const std::string data = "BT /F1 24 Tf 72 700 Td (Hello page one) Tj ET\n0 0 1 rg 100 100 200 150 re f";
    const long long n = static_cast<long long>(data.size());
    struct Case {
        const char* name;
        std::string entries;  // the entries before the Length
        std::string length;   // the Length entry's value in the input
        std::string tail;     // bytes between the data and "endstream"
        long long written;    // the Length of the copy
    };
    const Case cases[] = {
        {"one_past_the_data", "", std::to_string(n + 2), "\n", n + 1},
        {"two_past_the_data", "", std::to_string(n + 3), "\n", n + 1},
        {"through_an_object_one_past", "", "9 0 R", "\n", n + 1},
        {"short_of_the_last_drawing", "", std::to_string(n), " Q", n + 2},
        {"short_of_the_line_end_only", "", std::to_string(n), "\r\n", n},
        // The stream's own Length, where arrays and dictionaries come first.
        {"after_nested_entries", "/Extra [1 [2]] /Other << /A << /B 1 >> >> ", std::to_string(n + 2), "\n", n + 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bodies = sampleBodies();
        bodies[5] = "<< " + c.entries + "/Length " + c.length + " >>\nstream\n" + data + c.tail + "endstream";
        bodies.push_back(std::to_string(n + 2));
        writeFile(dir / "in.pdf", classicPdf(bodies));
        {
            PdfDocument doc;
            ASSERT_EQ(doc.Open(dir / "in.pdf"), 0);
            ASSERT_EQ(doc.Save(dir / "out.pdf"), 0);
        }
        const std::string out = readFile(dir / "out.pdf");
        const std::size_t at = out.find("6 0 obj\n");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(out.find("/Length " + std::to_string(c.written) + ">>", at), out.find("/Length", at)) << out.substr(at, 60);
        std::string text;
        EXPECT_EQ(run("qpdf --check '" + dir / "out.pdf" + "'", &text), 0) << text;
        EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
        EXPECT_EQ(run("mutool draw -F txt -o /dev/null '" + dir / "out.pdf" + "'", &text), 0);
        EXPECT_EQ(text.find("Length"), std::string::npos) << text;
        EXPECT_EQ(run("pdftotext '" + dir / "out.pdf" + "' -", &text), 0);
        EXPECT_NE(text.find("Hello page one"), std::string::npos) << text;
    }
}

// Entries of a page's Contents that name no stream (a free or missing
// object, null, an object that holds no stream) are left out of the copy, so
// that every reader draws the page; a Contents that is one such reference
// goes, and the page is blank for every reader as it was.  The content
// streams stay.
TEST(DocumentSave, ContentsEntriesThatNameNoStreamAreLeftOut)
{
    TempDir dir;
    // The copy of the bodies, with object 9 a free row: it passes qpdf's
    // check, and poppler and MuPDF read it without a complaint; what poppler
    // shows of it.
    auto copyShows = [&](const std::vector<std::string>& bodies, const std::string& inputComplaint) {
        std::string in = classicPdf(bodies);
        in.replace(in.find("xref\n0 13\n") + 10 + 20 * 9, 20, row(0, 0, 'f'));
        writeFile(dir / "in.pdf", in);
        std::string text;
        EXPECT_EQ(run("pdftotext '" + dir / "in.pdf" + "' /dev/null", &text), 0);
        EXPECT_NE(text.find(inputComplaint), std::string::npos) << text;
        {
            PdfDocument doc;
            EXPECT_EQ(doc.Open(dir / "in.pdf"), 0);
            EXPECT_EQ(doc.Save(dir / "out.pdf"), 0);
        }
        EXPECT_EQ(run("qpdf --check '" + dir / "out.pdf" + "'", &text), 0) << text;
        EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
        EXPECT_EQ(run("mutool draw -F txt -o /dev/null '" + dir / "out.pdf" + "'", &text), 0);
        EXPECT_EQ(text.find("error"), std::string::npos) << text;
        EXPECT_EQ(run("pdftotext '" + dir / "out.pdf" + "' -", &text), 0);
        EXPECT_EQ(text.find("Error"), std::string::npos) << text;
        return text;
    };
    auto bodies = sampleBodies();
    // 9 free, 10 a number, 11 an array of the second page's streams, 12 a
    // dictionary without data, 40 beyond the table.
    bodies[2].replace(bodies[2].find("/Contents 6 0 R"), 15, "/Contents [9 0 R 6 0 R null 10 0 R 40 0 R 12 0 R]");
    bodies[3].replace(bodies[3].find("/Contents 7 0 R"), 15, "/Contents 11 0 R");
    bodies.push_back("null");
    bodies.push_back("42");
    bodies.push_back("[9 0 R 7 0 R]");
    bodies.push_back("<< /Length 0 >>");
    std::string text = copyShows(bodies, "Weird page contents");
    EXPECT_NE(text.find("Hello page one"), std::string::npos) << text;
    EXPECT_NE(text.find("Second (two)"), std::string::npos) << text;
    const std::string out = readFile(dir / "out.pdf");
    EXPECT_NE(out.find("/Contents[ 6 0 R]"), std::string::npos) << out;
    EXPECT_NE(out.find("10 0 obj"), std::string::npos) << out;
    EXPECT_NE(out.find("12 0 obj"), std::string::npos) << out;

    // A page whose Contents is one reference to nothing.
    bodies[2].replace(bodies[2].find("/Contents ["), std::string::npos, "/Contents 9 0 R >>");
    text = copyShows(bodies, "xref num 9 not found");
    EXPECT_NE(text.find("Second (two)"), std::string::npos) << text;
    EXPECT_EQ(readFile(dir / "out.pdf").find(" 9 0 R"), std::string::npos);

    // A page whose own Type and Contents come after dictionaries that hold
    // entries of those names (an inline font, an annotation's text): the
    // page's own entries are the ones looked at.
    bodies[2] = "<< /Parent 2 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"
                " /Annots [<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (note) >>]"
                " /Type /Page /Contents [9 0 R 6 0 R] >>";
    text = copyShows(bodies, "");
    EXPECT_NE(text.find("Hello page one"), std::string::npos) << text;
    const std::string inlined = readFile(dir / "out.pdf");
    EXPECT_NE(inlined.find("/Contents[ 6 0 R]"), std::string::npos) << inlined;
    EXPECT_NE(inlined.find("/Contents (note)"), std::string::npos) << inlined;
}

TEST(DocumentSave, WritesOneClassicTableWithTheInputsNumbers)
{
    TempDir dir;
    writeFile(dir / "in.pdf", samplePdf());
    PdfDocument doc;
    ASSERT_EQ(doc.Open(dir / "in.pdf"), 0);
    int added = doc.objects.NewObject();
    EXPECT_EQ(added, 9);
    doc.objects.GetObject(added)->AddChild("Note", "added", KindString);
    doc.objects.GetObject(6)->SetKind(KindDeleted);
    ASSERT_EQ(doc.Save(dir / "out.pdf"), 0);
    std::string out = readFile(dir / "out.pdf");
    EXPECT_NE(out.find("\nxref\n0 10\n0000000000 65535 f\r\n"), std::string::npos);
    EXPECT_NE(out.find("9 0 obj\n<<\n/Note (added)\n>>\nendobj\n"), std::string::npos);
    EXPECT_EQ(out.find("6 0 obj"), std::string::npos);
    // Row 6 is free; the trailer names the catalog, the information and an /ID.
    std::size_t rows = out.find("0000000000 65535 f\r\n");
    EXPECT_EQ(out.substr(rows + 20 * 6, 20), "0000000000 00000 f\r\n");
    EXPECT_NE(out.find("trailer\n<</Size 10 /Root 1 0 R\n/Info 8 0 R\n/ID[<"), std::string::npos);
    // The identifier twice in upper-case hexadecimal, then the end of the
    // trailer and the position of the table.
    const std::size_t idAt = out.rfind("\n/ID[<");
    ASSERT_NE(idAt, std::string::npos);
    const std::string id = out.substr(idAt + 6, 32);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
    const std::size_t xrefAt = out.rfind("\nxref\n0 10\n") + 1;
    EXPECT_EQ(out.substr(idAt), "\n/ID[<" + id + "><" + id + ">]\n >>\nstartxref\n" + std::to_string(xrefAt) +
                                    "\n%%EOF\n");
}

// Every rewrite gets a file identifier of its own.
TEST(DocumentSave, EachOutputGetsItsOwnIdentifier)
{
    TempDir dir;
    writeFile(dir / "in.pdf", samplePdf());
    auto idOf = [&](const std::string& name) {
        PdfDocument doc;
        EXPECT_EQ(doc.Open(dir / "in.pdf"), 0);
        EXPECT_EQ(doc.Save(dir / name), 0);
        std::string out = readFile(dir / name);
        std::size_t at = out.find("/ID[<");
        EXPECT_NE(at, std::string::npos);
        return at == std::string::npos ? std::string() : out.substr(at, 5 + 32 + 2 + 32 + 2);
    };
    std::string a = idOf("a.pdf"), b = idOf("b.pdf"), c = idOf("b.pdf");
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
}

// Damaged and hostile files: any result, but no crash, no hang, and never
// success for a file without a usable cross-reference section.
TEST(DocumentOpen, HostileFilesDoNotCrash)
{
    TempDir dir;
    auto bodies = sampleBodies();
    std::vector<std::pair<std::string, std::string>> cases;
    {
        auto b = bodies;
        b[7] = std::string(100000, '[') + std::string(100000, ']');
        cases.emplace_back("deep_arrays", classicPdf(b));
        b[7] = "<<" + std::string(200000, '<') ;
        cases.emplace_back("deep_dictionaries", classicPdf(b));
    }
    {
        auto b = bodies;
        b[1] = "<< /Type /Pages /Kids [3 0 R 999999 0 R 4 0 R -5 0 R 99999999999999999999 0 R] /Count 5 >>";
        cases.emplace_back("references_outside", classicPdf(b));
        b[1] = "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>";
        b[2] = "<< /Type /Page /Parent 2 0 R /Kids [2 0 R] >>";
        cases.emplace_back("page_tree_loop", classicPdf(b));
    }
    {
        std::string s = samplePdf();
        long long xref = std::stoll(s.substr(s.rfind("startxref") + 10));
        std::string loop = s;
        loop.insert(loop.rfind(" >>\nstartxref"), " /Prev " + std::to_string(xref));
        cases.emplace_back("prev_loop", loop);
        std::string many = s.substr(0, s.rfind("startxref"));
        long long previous = xref;
        for (int k = 0; k < 6000; ++k) {
            long long at = static_cast<long long>(many.size());
            many += "xref\n0 1\n" + row(0, 65535, 'f') + "trailer\n<< /Size 9 /Root 1 0 R /Prev " +
                    std::to_string(previous) + " >>\n";
            previous = at;
        }
        many += "startxref\n" + std::to_string(previous) + "\n%%EOF\n";
        cases.emplace_back("many_sections", many);
        std::string size = s;
        size.replace(size.find("/Size 9"), 7, "/Size 2000000000");
        cases.emplace_back("huge_size", size);
        std::string rows = s;
        rows.replace(rows.find("xref\n0 9"), 8, "xref\n0 99999999999999999999");
        cases.emplace_back("huge_row_count", rows);
        std::string first = s;
        first.replace(first.find("xref\n0 9"), 8, "xref\n99999999999999999999 9");
        cases.emplace_back("huge_first_object", first);
        std::string start = s.substr(0, s.rfind("startxref")) + "startxref\n9223372036854775807\n%%EOF\n";
        cases.emplace_back("huge_startxref", start);
        std::string length = s;
        length.replace(length.find("/Length"), 7, "/Length -9223372036854775808 /L");
        cases.emplace_back("most_negative_length", length);
        std::string offset = s;
        offset.replace(offset.find("\r\n", offset.find("65535 f")) + 2, 10, "99999999999");
        cases.emplace_back("offset_beyond_end", offset);
        cases.emplace_back("truncated", s.substr(0, s.size() / 2) + s.substr(s.rfind("startxref")));
        std::string open = s;
        open.replace(open.find("(Sample)"), 8, "(Sample(((");
        cases.emplace_back("open_string", open);
        std::string nostream = s;
        nostream.replace(nostream.find("endstream"), 9, "endstreaX");
        cases.emplace_back("missing_endstream", nostream);
    }
    {
        std::string x = plainXrefStreamPdf();
        std::string w0 = x, w9 = x, idx = x, sz = x;
        w0.replace(w0.find("/W [1 4 2]"), 10, "/W [0 0 0]");
        w9.replace(w9.find("/W [1 4 2]"), 10, "/W [9 4 2]");
        idx.insert(idx.find("/W [1 4 2]"), "/Index [0 2000000000 5 99999999999] ");
        sz.replace(sz.find("/Size 10"), 8, "/Size 99999999");
        cases.emplace_back("xref_widths_zero", w0);
        cases.emplace_back("xref_widths_nine", w9);
        cases.emplace_back("xref_huge_index", idx);
        cases.emplace_back("xref_huge_size", sz);
        std::string far = x;
        far.insert(far.find("/W [1 4 2]"), "/Index [9223372036854775807 5 0 10] ");
        cases.emplace_back("xref_index_at_the_limit", far);
        cases.emplace_back("xref_container_beyond_32_bits", plainXrefStreamPdf(true));
    }
    {
        auto b = bodies;
        b.push_back(objectStream({{5, b[4]}}, " /Extends 9 0 R"));
        std::string s = classicPdf(b);
        cases.emplace_back("object_stream_extends_itself", s);
        std::string n = s;
        n.replace(n.find("/N 1"), 4, "/N 999999999");
        cases.emplace_back("object_stream_huge_n", n);

    }
    {
        // Object streams that the cross-reference stream of a hybrid file
        // sends the reader to.
        std::string h = hybridPdf(true);
        auto edited = [&h](const std::string& from, const std::string& to) {
            std::string e = h;
            e.replace(e.find(from), from.size(), to);
            return e;
        };
        cases.emplace_back("object_stream_extends_itself", edited("/Type /ObjStm", "/Type /ObjStm /Extends 9 0 R"));
        cases.emplace_back("object_stream_huge_n", edited("/N 2", "/N 999999999"));
        cases.emplace_back("object_stream_first_at_the_limit", edited("/First ", "/First 9223372036854775807 /X "));
        cases.emplace_back("object_stream_negative_first", edited("/First ", "/First -5 /X "));
        auto bodies2 = sampleBodies();
        std::string header = "5 9223372036854775807 8 0 ";
        std::string stream = streamObject(" /Type /ObjStm /N 2 /First " + std::to_string(header.size()) +
                                              " /Filter /FlateDecode",
                                          deflate(header + bodies2[4] + "\n" + bodies2[7]));
        cases.emplace_back("object_stream_offset_at_the_limit", hybridPdf(true, stream));
    }
    {
        // A long chain of object streams, each extending the next.
        auto b = sampleBodies();
        std::string out = "%PDF-1.5\n";
        const int chain = 20000;
        std::vector<long long> offsets(static_cast<std::size_t>(10 + chain), 0);
        for (int i = 1; i <= 8; ++i) {
            if (i == 5 || i == 8)
                continue;
            offsets[static_cast<std::size_t>(i)] = static_cast<long long>(out.size());
            out += std::to_string(i) + " 0 obj\n" + b[static_cast<std::size_t>(i - 1)] + "\nendobj\n";
        }
        for (int k = 0; k < chain; ++k) {
            int number = 10 + k;
            offsets.push_back(0);
            offsets[static_cast<std::size_t>(number)] = static_cast<long long>(out.size());
            std::string body = k == 0 ? objectStream({{5, b[4]}, {8, b[7]}}, " /Extends 11 0 R")
                                      : objectStream({}, " /Extends " + std::to_string(number + 1) + " 0 R");
            out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        }
        long long streamAt = static_cast<long long>(out.size());
        std::string rows;
        for (int member = 0; member < 2; ++member)
            putField(rows, 2, 1), putField(rows, 10, 4), putField(rows, static_cast<unsigned>(member), 1);
        int size = 10 + chain;
        out += "9 0 obj\n" + streamObject(" /Type /XRef /Size " + std::to_string(size) + " /W [1 4 1] /Index [5 1 8 1]", rows) +
               "\nendobj\n";
        long long xref = static_cast<long long>(out.size());
        out += "xref\n0 " + std::to_string(size) + "\n" + row(0, 65535, 'f');
        for (int i = 1; i < size; ++i) {
            long long o = offsets[static_cast<std::size_t>(i)];
            out += o ? row(o, 0, 'n') : row(0, 0, 'f');
        }
        out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /XRefStm " + std::to_string(streamAt) +
               " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        cases.emplace_back("object_stream_extends_chain", out);
    }
    for (const auto& [name, bytes] : cases) {
        std::string path = dir / (name + ".pdf");
        writeFile(path, bytes);
        CapturedMessages messages;
        PdfDocument doc;
        int result = doc.Open(path);
        if (result == 0) {
            for (int i = 0; i < doc.objects.Size() + 2; ++i)
                doc.objects.GetObject(i, 1);
            doc.Save(dir / (name + ".out.pdf"));
        } else {
            EXPECT_TRUE(doc.objects.xref.Empty() || result == PdfDocument::kOpenEncrypted) << name;
        }
        SUCCEED() << name;
    }
}

} // namespace

namespace {

// Damaged copies of each fixture form (bytes overwritten, cut out or
// duplicated at random places, with a fixed seed): opening, expanding every
// object and saving must never crash or hang.
TEST(DocumentOpen, RandomlyDamagedFilesDoNotCrash)
{
    TempDir dir;
    std::vector<std::string> originals;
    for (const Form& form : kForms) {
        std::string path = dir / (std::string(form.name) + ".pdf");
        if (form.make(dir, path))
            originals.push_back(readFile(path));
    }
    unsigned long long state = 0x9E3779B97F4A7C15ull;
    auto random = [&state](std::size_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::size_t>(state % (bound ? bound : 1));
    };
    const char* tokens[] = {"<<", ">>", "[", "]", "(", ")", "obj", "endobj", "stream", "endstream", "R", "0 ", "/",
                            "9999999999", "-1", "xref", "trailer", "%"};
    CapturedMessages messages;
    int opened = 0;
    for (int round = 0; round < 300; ++round) {
        std::string bytes = originals[static_cast<std::size_t>(round) % originals.size()];
        int edits = 1 + static_cast<int>(random(4));
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            std::size_t at = random(bytes.size());
            switch (random(4)) {
            case 0: bytes[at] = static_cast<char>(random(256)); break;
            case 1: bytes.erase(at, random(64)); break;
            case 2: bytes.insert(at, tokens[random(sizeof tokens / sizeof *tokens)]); break;
            default: bytes.insert(at, bytes.substr(random(bytes.size()), random(200))); break;
            }
        }
        std::string path = dir / "damaged.pdf";
        writeFile(path, bytes);
        PdfDocument doc;
        int result = doc.Open(path);
        if (result != 0)
            continue;
        ++opened;
        for (int i = 0; i < doc.objects.Size(); ++i)
            if (PdfObject* node = doc.objects.GetObject(i, 1))
                node->ToText();
        doc.Save(dir / "damaged.out.pdf");
    }
    EXPECT_GT(opened, 0);
}

} // namespace

// Object-stream members that begin with a regular byte (a reference, a
// keyword, a number): no byte of them is stray, and each is read as qpdf
// reads it.
TEST(DocumentSave, MembersThatBeginWithARegularByteAreReadWhole)
{
    TempDir dir;
    std::string pdf = "%PDF-1.5\n";
    const std::vector<long long> offsets = appendObjects(
        pdf, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
              objectStream({{5, "1 0 R"}, {6, "true"}, {7, "-3"}})});
    std::string rows;
    putField(rows, 0, 1), putField(rows, 0, 4), putField(rows, 65535, 2);
    for (long long offset : offsets)
        putField(rows, 1, 1), putField(rows, static_cast<unsigned long long>(offset), 4), putField(rows, 0, 2);
    for (unsigned member = 0; member < 3; ++member)
        putField(rows, 2, 1), putField(rows, 4, 4), putField(rows, member, 2);
    putField(rows, 1, 1), putField(rows, static_cast<unsigned long long>(pdf.size()), 4), putField(rows, 0, 2);
    appendXrefStream(pdf, 8, " /Size 9 /W [1 4 2] /Root 1 0 R", rows);
    writeFile(dir / "in.pdf", pdf);
    CapturedMessages messages;
    {
        PdfDocument doc;
        ASSERT_EQ(doc.Open(dir / "in.pdf"), 0) << messages.text();
        ASSERT_EQ(doc.Save(dir / "out.pdf"), 0) << messages.text();
    }
    EXPECT_EQ(messages.text().find("stray"), std::string::npos) << messages.text();
    std::string text, meant;
    EXPECT_EQ(run("qpdf --check '" + dir / "out.pdf" + "'", &text), 0) << text;
    for (const char* number : {"5", "6", "7"}) {
        SCOPED_TRACE(number);
        ASSERT_EQ(run("qpdf --show-object=" + std::string(number) + " '" + dir / "in.pdf" + "'", &meant), 0) << meant;
        ASSERT_EQ(run("qpdf --show-object=" + std::string(number) + " '" + dir / "out.pdf" + "'", &text), 0) << text;
        EXPECT_EQ(text, meant);
    }
}

// Object-stream members and the trailer references, byte for byte: a member
// is written like an object of the file, with no blank line of its own, and
// the trailer names generation 0 for an object that was not written.
TEST(DocumentSave, MembersAndTrailerReferencesAsLaidOut)
{
    TempDir dir;
    const std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Producer (hand) >>",
    };
    std::string pdf = "%PDF-1.5\n";
    std::vector<long long> offsets;
    for (int i = 1; i <= 4; ++i) {
        offsets.push_back(static_cast<long long>(pdf.size()));
        pdf += std::to_string(i) + " 0 obj\n" + bodies[static_cast<std::size_t>(i - 1)] + "\nendobj\n";
    }
    // Members 5 (a dictionary), 6 (a name) and 7 (a number that ends the
    // stream's data without a line end) in object stream 9.
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\n", name = "/SomeName\n";
    std::string data = font + name + "42";
    std::string header = "5 0 6 " + std::to_string(font.size()) + " 7 " + std::to_string(font.size() + name.size()) + " ";
    offsets.push_back(static_cast<long long>(pdf.size()));
    pdf += "9 0 obj\n" +
           streamObject(" /Type /ObjStm /N 3 /First " + std::to_string(header.size()) + " /Filter /FlateDecode",
                        deflate(header + data)) +
           "\nendobj\n";
    long long xref = static_cast<long long>(pdf.size());
    pdf += "xref\n0 10\n" + row(0, 65535, 'f');
    for (int i = 0; i < 4; ++i)
        pdf += row(offsets[static_cast<std::size_t>(i)], 0, 'n');
    // The rows of the members are free in the table (only a stream would
    // place them); object 8, the information, was deleted under generation 1.
    pdf += row(0, 0, 'f') + row(0, 0, 'f') + row(0, 0, 'f') + row(0, 1, 'f') + row(offsets[4], 0, 'n');
    pdf += "trailer\n<< /Size 10 /Root 1 0 R /Info 8 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    // A second section, a stream, places the members.
    long long streamAt = static_cast<long long>(pdf.size());
    std::string rows;
    for (int member = 0; member < 3; ++member)
        putField(rows, 2, 1), putField(rows, 9, 2), putField(rows, static_cast<unsigned>(member), 1);
    putField(rows, 1, 1), putField(rows, static_cast<unsigned long long>(streamAt), 2), putField(rows, 0, 1);
    appendXrefStream(pdf, 10, " /Size 11 /W [1 2 1] /Index [5 3 10 1] /Root 1 0 R /Prev " + std::to_string(xref), rows);
    writeFile(dir / "in.pdf", pdf);
    PdfDocument doc;
    ASSERT_EQ(doc.Open(dir / "in.pdf"), 0);
    ASSERT_EQ(doc.Save(dir / "out.pdf"), 0);
    std::string out = readFile(dir / "out.pdf");
    EXPECT_NE(out.find("\nendobj\n5 0 obj\n<<\n/Type/Font\n/Subtype/Type1\n/BaseFont/Helvetica\n>>\nendobj\n"
                       "6 0 obj\n/SomeName\n\nendobj\n7 0 obj\n 42\nendobj\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("trailer\n<</Size 11 /Root 1 0 R\n/Info 8 0 R\n/ID[<"), std::string::npos) << out;
    std::string text;
    EXPECT_EQ(run("qpdf --check '" + dir / "out.pdf" + "'", &text), 0) << text;
}

// The last check before the rename: a document that would lose its catalog,
// a page or an object's body is not written, over its input or elsewhere,
// and the target keeps its bytes.
TEST(DocumentSave, RefusesToWriteLessThanItRead)
{
    struct Damage {
        const char* name;
        std::function<void(PdfDocument&)> apply;
        const char* reason;
    };
    const Damage damages[] = {
        {"catalog", [](PdfDocument& d) { d.objects.GetObject(1)->SetKind(KindDeleted); }, "no catalog"},
        {"catalog_not_a_dictionary", [](PdfDocument& d) { d.objects.GetObject(1)->SetKind(KindArray); }, "no catalog"},
        {"page", [](PdfDocument& d) { d.objects.GetObject(4)->SetKind(KindDeleted); }, "1 pages where the input has 2"},
        {"body", [](PdfDocument& d) { d.objects.GetObject(5)->SetKind(KindNull); }, "object 5 would be written empty"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        TempDir dir;
        std::string in = dir / "in.pdf", other = dir / "other.pdf";
        writeFile(in, samplePdf());
        writeFile(other, "keep me");
        for (const std::string& target : {in, other}) {
            CapturedMessages messages;
            PdfDocument doc;
            ASSERT_EQ(doc.Open(in), 0);
            damage.apply(doc);
            EXPECT_EQ(doc.Save(target), PdfDocument::kSaveRefusedUnsound);
            EXPECT_NE(messages.text().find("not saved " + target + ": "), std::string::npos) << messages.text();
            EXPECT_NE(messages.text().find(damage.reason), std::string::npos) << messages.text();
        }
        EXPECT_EQ(readFile(in), samplePdf());
        EXPECT_EQ(readFile(other), "keep me");
        std::string names;
        run("ls -A '" + dir.path + "'", &names);
        EXPECT_EQ(names, "in.pdf\nother.pdf\n");
    }
}

// Another program cuts the input shorter (an editor that saves by truncating
// and writing) after the open, while the save still reads it: the save fails
// with a message and leaves nothing, instead of the process ending on the
// first page it lost.
TEST(DocumentSave, AnInputCutShorterWhileItIsReadFailsTheSave)
{
    TempDir dir;
    const std::string in = dir / "in.pdf", out = dir / "out.pdf";
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
    for (int i = 0; i < 2000; ++i)
        bodies.push_back(streamObject("", std::string(2000, char('a' + i % 26))));
    writeFile(in, classicPdf(bodies, ""));
    CapturedMessages messages;
    PdfDocument doc;
    ASSERT_EQ(doc.Open(in), 0);
    ASSERT_EQ(::truncate(in.c_str(), 8192), 0);
    EXPECT_NE(doc.Save(out), 0);
    EXPECT_NE(messages.text().find("the file changed while it was read"), std::string::npos) << messages.text();
    std::string listing;
    run("ls -A '" + dir.path + "'", &listing);
    EXPECT_EQ(listing, "in.pdf\n");
    platform::clearInputChanged();
}
