// Cross-reference sections as other producers and damage leave them: each
// file is opened, rewritten and checked with qpdf and poppler, and compared
// object by object with what qpdf reads from the input.
#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>

#include "pdf_fixtures.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/pdf_document.h"

using namespace fixtures;

namespace {

std::string sameDocumentScript()
{
    return std::string(PELORIN_TEST_DATA) + "/same_document.py";
}

long long startOf(const std::string& pdf)
{
    return std::stoll(pdf.substr(pdf.rfind("startxref") + 10));
}

std::string quillet()
{
    return std::string(PELORIN_BIN_DIR) + "/quillet";
}

// Files in a folder (hidden ones included).
std::vector<std::string> listing(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Appends an update to `pdf`: the objects (number, body) and a classic
// section with one subsection per object, written with `gap` between rows,
// subsection headers and the trailer keyword.
void appendClassicUpdate(std::string& pdf, const std::vector<std::pair<int, std::string>>& objects, int size,
                         const std::string& gap = "")
{
    long long prev = startOf(pdf);
    std::string table = "xref\n";
    for (const auto& [number, body] : objects) {
        long long at = static_cast<long long>(pdf.size());
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        table += gap + std::to_string(number) + " 1\n" + row(at, 0, 'n');
    }
    long long xref = static_cast<long long>(pdf.size());
    pdf += table + gap + "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /Info 8 0 R /Prev " +
           std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// Appends an update whose section is a cross-reference stream (object
// `streamNumber`) with Prev naming the previous section.
void appendStreamUpdate(std::string& pdf, int number, const std::string& body, int streamNumber)
{
    long long prev = startOf(pdf);
    long long at = static_cast<long long>(pdf.size());
    pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    long long streamAt = static_cast<long long>(pdf.size());
    std::string rows;
    putField(rows, 1, 1), putField(rows, static_cast<unsigned long long>(at), 4), putField(rows, 0, 1);
    putField(rows, 1, 1), putField(rows, static_cast<unsigned long long>(streamAt), 4), putField(rows, 0, 1);
    int size = streamNumber + 1;
    pdf += std::to_string(streamNumber) + " 0 obj\n" +
           streamObject(" /Type /XRef /Size " + std::to_string(size) + " /W [1 4 1] /Index [" +
                            std::to_string(number) + " 1 " + std::to_string(streamNumber) +
                            " 1] /Root 1 0 R /Info 8 0 R /Filter /FlateDecode /Prev " + std::to_string(prev),
                        deflate(rows)) +
           "\nendobj\nstartxref\n" + std::to_string(streamAt) + "\n%%EOF\n";
}

// Two incremental saves by PyMuPDF over a three-page file of its own.
bool pymupdfIncremental(const std::string& path)
{
    const std::string script =
        "import fitz, sys\n"
        "p = sys.argv[1]\n"
        "d = fitz.open()\n"
        "for i in range(3):\n"
        "    d.new_page().insert_text((72, 72), 'Page %d' % (i + 1))\n"
        "d.save(p)\n"
        "for k in range(2):\n"
        "    d = fitz.open(p)\n"
        "    d[k].insert_text((72, 200), 'added%d' % k)\n"
        "    d.saveIncr()\n"
        "    d.close()\n";
    writeFile(path + ".py", script);
    std::string text;
    bool ok = run("/usr/bin/python3 '" + path + ".py' '" + path + "'", &text) == 0;
    EXPECT_TRUE(ok) << text;
    return ok;
}

struct Case {
    const char* name;
    // Writes the input; false when it could not be made.
    std::function<bool(const std::string& path)> make;
    // Texts the rewritten pages show.
    std::vector<std::string> texts;
    int pages;
};

const Case kCases[] = {
    {"pymupdf_incremental_saves", pymupdfIncremental, {"Page 1", "added0", "added1", "Page 3"}, 3},
    {"blank_lines_comments_and_cr_in_an_older_table",
     [](const std::string& p) {
         std::string pdf = samplePdf();
         appendClassicUpdate(pdf,
                             {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
                              {8, "<< /Title (First update) >>"}},
                             9, "\n% written by hand\r\n\t\r\n");
         appendClassicUpdate(pdf, {{8, "<< /Title (Second update) >>"}}, 9);
         writeFile(p, pdf);
         return true;
     },
     {"Hello page one", "Second (two)"},
     2},
    {"stream_section_whose_prev_is_a_table",
     [](const std::string& p) {
         std::string pdf = samplePdf();
         appendStreamUpdate(pdf, 8, "<< /Title (Streamed update) >>", 9);
         writeFile(p, pdf);
         return true;
     },
     {"Hello page one", "Second (two)"},
     2},
    {"table_whose_prev_is_a_stream_section",
     [](const std::string& p) {
         std::string pdf = samplePdf();
         appendStreamUpdate(pdf, 8, "<< /Title (Streamed update) >>", 9);
         appendClassicUpdate(pdf, {{8, "<< /Title (Classic update) >>"}}, 10);
         appendStreamUpdate(pdf, 8, "<< /Title (Streamed again) >>", 10);
         writeFile(p, pdf);
         return true;
     },
     {"Hello page one", "Second (two)"},
     2},
    {"offsets_a_few_bytes_off",
     [](const std::string& p) {
         // Every row edited by hand to point five bytes before its object.
         auto bodies = sampleBodies();
         std::string pdf = "%PDF-1.4\n";
         std::vector<long long> offsets = appendObjects(pdf, bodies);
         long long xref = static_cast<long long>(pdf.size());
         pdf += "xref\n0 9\n" + row(0, 65535, 'f');
         for (long long o : offsets)
             pdf += row(o - 5, 0, 'n');
         pdf += "trailer\n<< /Size 9 /Root 1 0 R /Info 8 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
         writeFile(p, pdf);
         return true;
     },
     {"Hello page one", "Second (two)"},
     2},
    {"object_number_far_above_the_file_size",
     [](const std::string& p) {
         std::string pdf = "%PDF-1.4\n";
         std::vector<std::string> bodies = {
             "<< /Type /Catalog /Pages 2 0 R >>",
             "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
             "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 4 0 R >> >> /Contents 5000 0 R >>",
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         };
         std::vector<long long> offsets = appendObjects(pdf, bodies);
         long long content = static_cast<long long>(pdf.size());
         pdf += "5000 0 obj\n" + streamObject("", "BT /F1 20 Tf 20 150 Td (Far away) Tj ET") + "\nendobj\n";
         long long xref = static_cast<long long>(pdf.size());
         pdf += "xref\n0 5\n" + row(0, 65535, 'f');
         for (long long o : offsets)
             pdf += row(o, 0, 'n');
         pdf += "5000 1\n" + row(content, 0, 'n') + "trailer\n<< /Size 5001 /Root 1 0 R >>\nstartxref\n" +
                std::to_string(xref) + "\n%%EOF\n";
         writeFile(p, pdf);
         return pdf.size() < 1024;
     },
     {"Far away"},
     1},
    {"objects_stored_in_reverse_order",
     [](const std::string& p) {
         // Every object stands before the ones numbered below it, so that
         // the rows, read in number order, jump back through the file at
         // every step; some rows point a few bytes before their objects.
         constexpr int kPages = 300;
         std::vector<std::string> bodies = {
             "<< /Type /Catalog /Pages 2 0 R >>",
             "",
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         };
         std::string kids;
         for (int k = 0; k < kPages; ++k) {
             const int page = 4 + 2 * k;
             kids += std::to_string(page) + " 0 R ";
             bodies.push_back("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                              std::to_string(page + 1) + " 0 R >>");
             bodies.push_back(streamObject("", "BT /F1 20 Tf 20 150 Td (Page " + std::to_string(k + 1) + ") Tj ET"));
         }
         bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) +
                     " /MediaBox [0 0 300 300] >>";
         std::string pdf = "%PDF-1.4\n";
         std::vector<long long> offsets(bodies.size());
         for (std::size_t i = bodies.size(); i-- > 0;) {
             offsets[i] = static_cast<long long>(pdf.size());
             pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
         }
         long long xref = static_cast<long long>(pdf.size());
         pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n" + row(0, 65535, 'f');
         for (std::size_t i = 0; i < offsets.size(); ++i)
             pdf += row(offsets[i] - (i % 7 == 0 ? 5 : 0), 0, 'n');
         pdf += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
                std::to_string(xref) + "\n%%EOF\n";
         writeFile(p, pdf);
         return true;
     },
     {"Page 1", "Page 150", "Page 300"},
     300},
    {"stamped_4100_times",
     [](const std::string& p) {
         std::string pdf = samplePdf();
         for (int i = 0; i < 4100; ++i)
             appendClassicUpdate(pdf, {{8, "<< /Title (Stamp " + std::to_string(i) + ") >>"}}, 9);
         writeFile(p, pdf);
         return true;
     },
     {"Hello page one", "Second (two)"},
     2},
};

class SectionForms : public ::testing::TestWithParam<Case> {};

TEST_P(SectionForms, RewriteKeepsEveryObjectAndPage)
{
    const Case& c = GetParam();
    TempDir dir;
    std::string in = dir / "in.pdf", out = dir / "out.pdf";
    ASSERT_TRUE(c.make(in));
    {
        PdfDocument doc;
        ASSERT_EQ(doc.Open(in), 0);
        EXPECT_TRUE(doc.objects.Problems().empty()) << doc.objects.Problems().front();
        EXPECT_EQ(doc.pages.pages.size(), static_cast<std::size_t>(c.pages));
        ASSERT_EQ(doc.Save(out), 0);
    }
    std::string text;
    EXPECT_EQ(run("qpdf --check '" + out + "'", &text), 0) << text;
    EXPECT_EQ(run("/usr/bin/python3 '" + sameDocumentScript() + "' '" + in + "' '" + out + "'", &text), 0) << text;
    ASSERT_EQ(run("pdftotext '" + out + "' -", &text), 0) << text;
    for (const std::string& t : c.texts)
        EXPECT_NE(text.find(t), std::string::npos) << t << " in " << text;
    // The repair run (the file written over itself) is allowed too.
    PdfDocument again;
    ASSERT_EQ(again.Open(in), 0);
    EXPECT_EQ(again.Save(in), 0);
    EXPECT_EQ(run("qpdf --check '" + in + "'", &text), 0) << text;
}

INSTANTIATE_TEST_SUITE_P(Files, SectionForms, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A row that leads to no header of its object, whose object is nowhere else
// in the file: the object is lost, so the file is not written over itself.
TEST(SectionRecovery, ObjectFoundNowhereIsALossNotAnEmptyObject)
{
    TempDir dir;
    std::string in = dir / "in.pdf";
    std::string pdf = samplePdf();
    std::size_t header = pdf.find("\n6 0 obj") + 1;
    pdf.replace(header, 7, "6 0 job");
    writeFile(in, pdf);
    CapturedMessages messages;
    PdfDocument doc;
    ASSERT_EQ(doc.Open(in), 0);
    ASSERT_FALSE(doc.objects.Problems().empty());
    EXPECT_NE(doc.objects.Problems().front().find("object 6"), std::string::npos);
    EXPECT_EQ(doc.Save(in), PdfDocument::kSaveRefusedIncomplete);
    EXPECT_EQ(readFile(in), pdf);
}

// An update cut short while it was written (more than the last 1024 bytes,
// without startxref): the file is read as it was before the update.
TEST(SectionRecovery, TornUpdateFallsBackToTheLastSoundSection)
{
    TempDir dir;
    std::string in = dir / "in.pdf";
    std::string original = samplePdf();
    std::string torn = original + "9 0 obj\n<< /Length 4000 >>\nstream\n" + std::string(3000, 'x');
    writeFile(in, torn);
    {
        PdfDocument doc;
        ASSERT_EQ(doc.Open(in), 0);
        EXPECT_EQ(doc.pages.pages.size(), 2u);
        EXPECT_TRUE(doc.objects.Problems().empty());
        ASSERT_EQ(doc.Save(in), 0);
    }
    std::string text;
    EXPECT_EQ(run("qpdf --check '" + in + "'", &text), 0) << text;
    writeFile(dir / "original.pdf", original);
    EXPECT_EQ(run("/usr/bin/python3 '" + sameDocumentScript() + "' '" + dir / "original.pdf" + "' '" + in + "'", &text),
              0)
        << text;
}

// A save over the input that fails half way (the file size limit) leaves the
// input as it was and no temporary file.
TEST(SectionRecovery, FailedInPlaceSaveLeavesTheInputWhole)
{
    TempDir dir;
    std::string in = dir / "in.pdf";
    auto bodies = sampleBodies();
    bodies[5] = streamObject("", std::string(200000, ' ') + "BT /F1 24 Tf 72 700 Td (Hello page one) Tj ET");
    std::string pdf = classicPdf(bodies);
    writeFile(in, pdf);
    std::string text;
    // ulimit -f counts 1024-byte blocks in this shell; the input is ~200 KB.
    int code = run("cd '" + dir.path + "' && sh -c 'ulimit -f 150; exec \"$0\" -in in.pdf -o in.pdf' '" + quillet() + "'",
                   &text);
    EXPECT_NE(code, 0) << text;
    EXPECT_EQ(readFile(in), pdf);
    EXPECT_EQ(listing(dir.path), std::vector<std::string>{"in.pdf"});
}

} // namespace
