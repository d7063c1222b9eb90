// Cross-reference sections as other producers and damage leave them: each
// file is opened, rewritten and checked with qpdf and poppler, and compared
// object by object with what qpdf reads from the input.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <map>
#include <tuple>

#include "pdf_fixtures.h"
#include "peer_reading.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/pdf_document.h"
#include "toolkit/core/xref_reader.h"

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
    {"members_and_a_stream_section_whose_row_leads_to_white_space",
     [](const std::string& p) {
         // Objects kept in an object stream, and the cross-reference
         // stream's own row pointing at the blank lines before its header.
         const std::vector<std::pair<int, std::string>> members = {
             {1, "<< /Type /Catalog /Pages 2 0 R >>"},
             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
             {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R >> >> >>"},
             {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
         std::string header, body;
         for (const auto& [number, text] : members) {
             header += std::to_string(number) + " " + std::to_string(body.size()) + " ";
             body += text + "\n";
         }
         std::string pdf = "%PDF-1.5\n";
         const long long content = static_cast<long long>(pdf.size());
         pdf += "4 0 obj\n" + streamObject("", "BT /F1 12 Tf 20 150 Td (Hello members) Tj ET") + "\nendobj\n";
         const long long container = static_cast<long long>(pdf.size());
         pdf += "6 0 obj\n" +
                streamObject(" /Type /ObjStm /N 4 /First " + std::to_string(header.size()), header + body) +
                "\nendobj\n";
         const long long blank = static_cast<long long>(pdf.size());
         pdf += "\n\n";
         const long long streamAt = static_cast<long long>(pdf.size());
         std::string rows;
         auto put = [&](int type, unsigned long long field2, int field3) {
             putField(rows, static_cast<unsigned long long>(type), 1);
             putField(rows, field2, 4);
             putField(rows, static_cast<unsigned long long>(field3), 2);
         };
         put(0, 0, 65535);
         put(2, 6, 0), put(2, 6, 1), put(2, 6, 2);
         put(1, static_cast<unsigned long long>(content), 0);
         put(2, 6, 3);
         put(1, static_cast<unsigned long long>(container), 0);
         put(1, static_cast<unsigned long long>(blank), 0);
         pdf += "7 0 obj\n" + streamObject(" /Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R", rows) +
                "\nendobj\nstartxref\n" + std::to_string(streamAt) + "\n%%EOF\n";
         writeFile(p, pdf);
         return true;
     },
     {"Hello members"},
     1},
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

// Damaged files, rewritten by the program and by qpdf --------------------

// What a reader shows of a file: qpdf's page count, poppler's text and its
// list of images (without the object numbers, which a rewrite changes).
struct Reading {
    int pages = -1;
    std::string text, images;
};

Reading readingOf(const std::string& pdf)
{
    Reading r;
    std::string out;
    if (run("qpdf --show-npages '" + pdf + "'", &out) == 0)
        r.pages = std::stoi(out);
    run("pdftotext -q '" + pdf + "' -", &r.text);
    run("pdfimages -list '" + pdf + "' | tail -n +3 | awk '{print $1, $3, $4, $5, $6, $7, $8, $9}'", &r.images);
    return r;
}

// The sample document with an image on its first page (object 9).
std::vector<std::string> imageBodies()
{
    std::vector<std::string> bodies = sampleBodies();
    bodies[2] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 9 0 R >> >> "
                "/Contents 6 0 R >>";
    bodies[5] = streamObject("", "BT /F1 24 Tf 72 700 Td (Hello page one) Tj ET\nq 100 0 0 100 72 400 cm /Im1 Do Q");
    std::string pixels;
    for (int i = 0; i < 64; ++i)
        pixels += std::string(i % 2 ? "\xFF\x00\x00" : "\x00\x00\xFF", 3);
    bodies.push_back(streamObject(" /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                                  "/BitsPerComponent 8 /Filter /FlateDecode",
                                  deflate(pixels)));
    return bodies;
}

// A document of `count` pages, each with its own text.
std::string pagesPdf(int count)
{
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int k = 0; k < count; ++k) {
        kids += std::to_string(4 + 2 * k) + " 0 R ";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                         std::to_string(5 + 2 * k) + " 0 R >>");
        bodies.push_back(streamObject("", "BT /F1 20 Tf 20 150 Td (Page " + std::to_string(k + 1) + ") Tj ET"));
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " /MediaBox [0 0 300 300] >>";
    return classicPdf(bodies, "");
}

// The offset of the row of object n in the (last) classic table.
std::size_t rowOf(const std::string& pdf, int n)
{
    std::size_t table = pdf.rfind("\nxref\n") + 6;
    return pdf.find('\n', table) + 1 + 20 * static_cast<std::size_t>(n);
}

void replaceOnce(std::string& pdf, std::size_t from, const std::string& what, const std::string& by)
{
    std::size_t at = pdf.find(what, from);
    ASSERT_NE(at, std::string::npos) << what;
    pdf.replace(at, what.size(), by);
}

// The sample file in PDF 1.5 form: objects 1 to 8 in an object stream
// (object 9) but for those named in `direct`, which stand in the file after
// it, and a cross-reference stream (object 10) with the dictionary entries
// `xrefExtra`.  `streamExtra` gives the object stream's filter.
std::string sampleInObjectStream(const std::string& xrefExtra = " /Size 11",
                                 const std::string& streamExtra = " /Filter /FlateDecode",
                                 const std::vector<int>& direct = {6, 7})
{
    const std::vector<std::string> bodies = sampleBodies();
    auto isDirect = [&](int n) { return std::find(direct.begin(), direct.end(), n) != direct.end(); };
    std::string header, data;
    std::vector<int> index(9, -1);
    int members = 0;
    for (int n = 1; n <= 8; ++n) {
        if (isDirect(n))
            continue;
        index[static_cast<std::size_t>(n)] = members++;
        header += std::to_string(n) + " " + std::to_string(data.size()) + " ";
        data += bodies[static_cast<std::size_t>(n - 1)] + "\n";
    }
    std::string pdf = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    const long long container = static_cast<long long>(pdf.size());
    const bool hex = streamExtra.find("ASCIIHex") != std::string::npos;
    pdf += "9 0 obj\n" +
           streamObject(" /Type /ObjStm /N " + std::to_string(members) + " /First " + std::to_string(header.size()) +
                            streamExtra,
                        hex ? "zz not hexadecimal zz>" : deflate(header + data)) +
           "\nendobj\n";
    std::vector<long long> at(9, 0);
    for (int n : direct) {
        at[static_cast<std::size_t>(n)] = static_cast<long long>(pdf.size());
        pdf += std::to_string(n) + " 0 obj\n" + bodies[static_cast<std::size_t>(n - 1)] + "\nendobj\n";
    }
    const long long xref = static_cast<long long>(pdf.size());
    std::string r;
    putField(r, 0, 1), putField(r, 0, 4), putField(r, 255, 1);
    for (int n = 1; n <= 8; ++n) {
        if (isDirect(n))
            putField(r, 1, 1), putField(r, static_cast<unsigned long long>(at[static_cast<std::size_t>(n)]), 4), putField(r, 0, 1);
        else
            putField(r, 2, 1), putField(r, 9, 4), putField(r, static_cast<unsigned long long>(index[static_cast<std::size_t>(n)]), 1);
    }
    putField(r, 1, 1), putField(r, static_cast<unsigned long long>(container), 4), putField(r, 0, 1);
    putField(r, 1, 1), putField(r, static_cast<unsigned long long>(xref), 4), putField(r, 0, 1);
    pdf += "10 0 obj\n" + streamObject(" /Type /XRef /W [1 4 1] /Root 1 0 R" + xrefExtra, r) + "\nendobj\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

struct DamagedCase {
    const char* name;
    std::function<std::string()> make;
    int pages;
    std::vector<std::string> texts;
    // qpdf rewrites the file too, and ours must show what its rewrite shows.
    bool peerRecovers;
    // Where qpdf does not recover the file: it keeps every page but loses
    // some of their text (else it loses pages).
    bool peerLosesTextOnly = false;
};

const DamagedCase kDamaged[] = {
    {"page_tree_row_at_zero",
     [] {
         std::string pdf = classicPdf(imageBodies());
         pdf.replace(rowOf(pdf, 2), 10, "0000000000");
         return pdf;
     },
     2, {"Hello page one", "Second (two)"}, false},
    {"prev_chain_loops",
     [] {
         std::string pdf = pagesPdf(30);
         const std::string base = std::to_string(startOf(pdf));
         appendClassicUpdate(pdf, {{3, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}}, 65);
         const std::size_t first = pdf.rfind("trailer");
         appendClassicUpdate(pdf, {{3, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"}}, 65);
         // The older update's Prev names the newer one.
         std::string newest = std::to_string(startOf(pdf));
         newest.insert(0, base.size() - std::min(base.size(), newest.size()), '0');
         replaceOnce(pdf, first, "/Prev " + base, "/Prev " + newest);
         return pdf;
     },
     30, {"Page 1", "Page 17", "Page 30"}, true},
    {"table_bytes_damaged",
     [] {
         std::string pdf = classicPdf(imageBodies());
         for (std::size_t at = rowOf(pdf, 1); at < rowOf(pdf, 8); at += 7)
             pdf[at] = 'X';
         return pdf;
     },
     2, {"Hello page one", "Second (two)"}, true},
    {"endstream_misspelt",
     [] {
         std::string pdf = classicPdf(imageBodies());
         replaceOnce(pdf, pdf.find("6 0 obj"), "endstream", "endstreem");
         return pdf;
     },
     2, {"Hello page one", "Second (two)"}, true},
    {"update_whose_section_is_damaged",
     [] {
         std::string pdf = classicPdf(imageBodies());
         appendClassicUpdate(pdf, {{6, streamObject("", "BT /F1 24 Tf 72 700 Td (Newer text) Tj ET")}}, 10);
         pdf.replace(static_cast<std::size_t>(startOf(pdf)), 4, "xreF");
         return pdf;
     },
     2, {"Newer text", "Second (two)"}, true},
    {"earlier_section_unreadable",
     [] {
         std::string pdf = classicPdf(imageBodies());
         const std::size_t base = static_cast<std::size_t>(startOf(pdf));
         appendClassicUpdate(pdf, {{8, "<< /Title (Updated) >>"}}, 10);
         pdf.replace(base, 4, "xreF");
         return pdf;
     },
     2, {"Hello page one", "Second (two)"}, true},
    {"no_cross_reference_section",
     [] {
         std::string pdf = classicPdf(imageBodies());
         return pdf.substr(0, pdf.rfind("\nxref\n") + 1);
     },
     2, {"Hello page one", "Second (two)"}, false},
    {"header_after_junk_offsets_from_the_file_start",
     [] {
         const std::string junk = std::string("\x00\x01 mail header\r\n", 16) + std::string(100, 'j') + "\n";
         std::vector<std::string> bodies = imageBodies();
         std::string pdf = junk + "%PDF-1.4\n";
         std::vector<long long> offsets = appendObjects(pdf, bodies);
         long long xref = static_cast<long long>(pdf.size());
         pdf += "xref\n0 10\n" + row(0, 65535, 'f');
         for (long long o : offsets)
             pdf += row(o, 0, 'n');
         pdf += "trailer\n<< /Size 10 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
         return pdf;
     },
     2, {"Hello page one", "Second (two)"}, true},
    {"junk_before_the_header_that_names_the_type",
     [] { return "Subject: scan %PDF-attached\r\n\r\n" + classicPdf(imageBodies()); }, 2,
     {"Hello page one", "Second (two)"}, true},
    {"cross_reference_stream_with_a_null_filter",
     [] { return sampleInObjectStream(" /Size 11 /Filter null"); }, 2, {"Hello page one", "Second (two)"}, true},
    {"member_placed_in_a_missing_object_stream",
     [] {
         std::string pdf = sampleInObjectStream();
         // The row of object 2 (the page tree's root) names object 12 as
         // its container; the stream holds it all the same.
         std::size_t rows = pdf.find("stream\n", pdf.find("/Type /XRef")) + 7;
         pdf[rows + 6 * 2 + 4] = 12;
         return pdf;
     },
     2, {"Hello page one", "Second (two)"}, false},
    {"cross_reference_stream_size_far_beyond_its_rows",
     [] { return sampleInObjectStream(" /Size 2147483647"); }, 2, {"Hello page one", "Second (two)"}, false},
    {"page_tree_row_of_another_generation",
     [] {
         // The row says generation 2; the header and every reference say 0.
         std::string pdf = classicPdf(imageBodies());
         pdf.replace(rowOf(pdf, 2) + 11, 5, "00002");
         return pdf;
     },
     2, {"Hello page one", "Second (two)"}, true},
    {"subsection_shorter_than_its_count",
     [] {
         // The image's row was cut out; the subsection still counts it.
         std::string pdf = classicPdf(imageBodies());
         pdf.erase(rowOf(pdf, 9), 20);
         return pdf;
     },
     2, {"Hello page one", "Second (two)"}, true},
    {"image_row_at_zero_beside_a_row_past_the_end",
     [] {
         std::string pdf = classicPdf(imageBodies());
         pdf.replace(rowOf(pdf, 9), 10, "0000000000");
         pdf.replace(rowOf(pdf, 7), 10, "0009999999");
         return pdf;
     },
     2, {"Hello page one", "Second (two)"}, true},
    {"image_row_free_beside_a_row_past_the_end",
     [] {
         std::string pdf = classicPdf(imageBodies());
         pdf[rowOf(pdf, 9) + 17] = 'f';
         pdf.replace(rowOf(pdf, 7), 10, "0009999999");
         return pdf;
     },
     2, {"Hello page one", "Second (two)"}, true},
    {"cross_reference_stream_header_naming_a_member",
     [] {
         // The stream's own header names object 3 (a page, kept in the
         // object stream) instead of 10.
         std::string pdf = sampleInObjectStream();
         replaceOnce(pdf, 0, "\n10 0 obj", "\n3 0 obj");
         return pdf;
     },
     2, {"Hello page one", "Second (two)"}, true},
    {"table_cut_short_and_a_header_the_scan_cannot_see",
     [] {
         // A control byte in the row of object 7 (page two's content) ends
         // the table there; a byte run into page two's header keeps the scan
         // from finding it, so the rebuild alone would lose that page (qpdf's
         // loses its text).
         std::string pdf = classicPdf(imageBodies());
         pdf[rowOf(pdf, 7) + 1] = '\x16';
         replaceOnce(pdf, 0, "endobj\n4 0 obj", "endobj\xE8" "4 0 obj");
         return pdf;
     },
     2, {"Hello page one", "Second (two)"}, false, true},
    {"object_stream_whose_type_is_damaged",
     [] {
         // The rows place the catalog and the page tree in object 9, the
         // key of whose Type is damaged; its N and First are whole.
         std::string pdf = sampleInObjectStream();
         replaceOnce(pdf, 0, "/Type /ObjStm", "/TypE /ObjStm");
         return pdf;
     },
     2, {"Hello page one", "Second (two)"}, true},
    {"header_lost_after_a_comment_that_ends_in_numbers",
     [] {
         // As qpdf's --qdf form writes it, a comment names the original
         // number of the object after it, whose own number was lost.  The
         // object stands before the table, so startxref misses it and the
         // objects are found by a scan, which must not take the comment's
         // numbers for the image's.
         std::string pdf = classicPdf(imageBodies());
         pdf.insert(pdf.rfind("\nxref\n") + 1, "%% Original object ID: 9 0\nobj\n<< /Note (orphan) >>\nendobj\n");
         return pdf;
     },
     2, {"Hello page one", "Second (two)"}, true},
    {"stream_length_object_found_nowhere",
     [] {
         // Page one's content takes its Length from object 10, whose header
         // is damaged: the data still ends at "endstream".
         std::vector<std::string> bodies = imageBodies();
         const std::string content = "BT /F1 24 Tf 72 700 Td (Hello page one) Tj ET\nq 100 0 0 100 72 400 cm /Im1 Do Q";
         bodies[5] = "<< /Length 10 0 R >>\nstream\n" + content + "\nendstream";
         bodies.push_back(std::to_string(content.size()));
         std::string pdf = classicPdf(bodies);
         replaceOnce(pdf, 0, "\n10 0 obj", "\n10 0 job");
         return pdf;
     },
     2, {"Hello page one", "Second (two)"}, true},
    {"stream_length_key_misspelt",
     [] {
         std::string pdf = classicPdf(imageBodies());
         replaceOnce(pdf, pdf.find("\n6 0 obj"), "/Length", "/Lenxth");
         return pdf;
     },
     2, {"Hello page one", "Second (two)"}, true},
};

class DamagedFiles : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedFiles, RewriteShowsWhatTheFileHolds)
{
    const DamagedCase& c = GetParam();
    TempDir dir;
    const std::string in = dir / "in.pdf", ours = dir / "ours.pdf", peer = dir / "peer.pdf";
    const std::string input = c.make();
    ASSERT_FALSE(input.empty());
    writeFile(in, input);
    std::string text;
    ASSERT_EQ(run(quillet() + " -in '" + in + "' -o '" + ours + "'", &text), 0) << text;
    EXPECT_EQ(run("qpdf --check '" + ours + "'", &text), 0) << text;
    const Reading mine = readingOf(ours);
    EXPECT_EQ(mine.pages, c.pages);
    for (const std::string& t : c.texts)
        EXPECT_NE(mine.text.find(t), std::string::npos) << t << " in " << mine.text;
    // Never more written than a small multiple of what was read.
    EXPECT_LT(readFile(ours).size(), 4 * input.size() + 4096);
    // qpdf's own rewrite of the same file is the yardstick.
    run("qpdf '" + in + "' '" + peer + "'", &text);
    const Reading theirs = readingOf(peer);
    if (c.peerRecovers) {
        EXPECT_EQ(mine.pages, theirs.pages) << text;
        EXPECT_EQ(mine.text, theirs.text);
        EXPECT_EQ(mine.images, theirs.images);
    } else if (c.peerLosesTextOnly) {
        EXPECT_EQ(theirs.pages, c.pages);
        EXPECT_TRUE(std::any_of(c.texts.begin(), c.texts.end(),
                                [&](const std::string& t) { return theirs.text.find(t) == std::string::npos; }))
            << "qpdf recovers this one now: compare with it";
    } else {
        EXPECT_LT(theirs.pages, c.pages) << "qpdf recovers this one now: compare with it";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFiles, ::testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

// Files that cannot be recovered whole: the program says why, exits non-zero
// and writes nothing.
struct RefusedCase {
    const char* name;
    std::function<std::string()> make;
    const char* message;
};

const RefusedCase kRefused[] = {
    {"page_tree_root_in_an_object_stream_that_cannot_be_decoded",
     [] { return sampleInObjectStream(" /Size 11", " /Filter /ASCIIHexDecode", {1, 6, 7}); }, "page tree"},
    {"encrypted_file_whose_table_is_damaged",
     [] {
         std::vector<std::string> bodies = imageBodies();
         bodies.push_back("<< /Filter /Standard /V 1 /R 2 /O (0123456789abcdef0123456789abcdef) "
                          "/U (0123456789abcdef0123456789abcdef) /P -4 >>");
         std::string pdf = classicPdf(bodies, " /Encrypt 10 0 R /ID [<00112233445566778899AABBCCDDEEFF> "
                                              "<00112233445566778899AABBCCDDEEFF>]");
         pdf.replace(static_cast<std::size_t>(startOf(pdf)), 4, "xreF");
         return pdf;
     },
     "encrypted"},
    // No end mark in the last 1024 bytes: the sections are read from the
    // last sound "startxref ... %%EOF" before them.  A page that is nowhere
    // sends the file to the scan, which finds no more, and the sections are
    // read again from that same update.
    {"page_found_nowhere_in_a_file_without_an_end_mark_near_its_end",
     [] {
         std::string pdf = classicPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
                                      "");
         pdf.replace(pdf.find("4 0 obj"), 7, "4 0 xbj");
         for (int i = 0; i < 50; ++i)
             pdf += "bytes that are no update\n";
         return pdf;
     },
     "page"},
};

class RefusedFiles : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedFiles, NothingIsWritten)
{
    const RefusedCase& c = GetParam();
    TempDir dir;
    writeFile(dir / "in.pdf", c.make());
    std::string text;
    EXPECT_NE(run(quillet() + " -in '" + dir / "in.pdf" + "' -o '" + dir / "out.pdf" + "'", &text), 0) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(listing(dir.path), std::vector<std::string>{"in.pdf"});
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedFiles, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// What follows an update is looked at only from a place in the file.
TEST(SectionRecovery, NoTailIsReadBeforeTheFileOrAfterIt)
{
    const std::string pdf = classicPdf(imageBodies());
    MemoryFile file;
    ASSERT_EQ(file.LoadFromBuffer(pdf.data(), pdf.size()), 1);
    for (const std::int64_t from : {std::int64_t{-1}, std::int64_t{-4096}, static_cast<std::int64_t>(pdf.size()),
                                    static_cast<std::int64_t>(pdf.size()) + 10}) {
        const FileTail tail = ShapeOfTail(file, from);
        EXPECT_EQ(tail.wholeEnd, from);
        EXPECT_EQ(tail.tornAt, -1);
    }
}

// A large sparse file without a cross-reference section: the scan for
// objects reads the data around the hole, not the hole.
TEST(SectionRecovery, SparseFileIsScannedAroundItsHoles)
{
    TempDir dir;
    const std::string in = dir / "in.pdf", out = dir / "out.pdf";
    std::string pdf = classicPdf(imageBodies());
    pdf.resize(pdf.rfind("\nxref\n") + 1);
    const std::size_t cut = pdf.find("6 0 obj");
    writeFile(in, pdf.substr(0, cut));
    ASSERT_EQ(::truncate(in.c_str(), off_t(2) << 30), 0);
    {
        std::ofstream tail(in, std::ios::binary | std::ios::app);
        tail << "\n" << pdf.substr(cut);
    }
    std::string text;
    ASSERT_EQ(run(quillet() + " -in '" + in + "' -o '" + out + "'", &text), 0) << text;
    EXPECT_EQ(run("qpdf --check '" + out + "'", &text), 0) << text;
    const Reading r = readingOf(out);
    EXPECT_EQ(r.pages, 2);
    EXPECT_NE(r.text.find("Hello page one"), std::string::npos) << r.text;
    EXPECT_NE(r.images.find("1 image 8 8 rgb"), std::string::npos) << r.images;
}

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

// Objects defined more than once -------------------------------------------

std::string indirect(int number, const std::string& body)
{
    return std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
}

// Page 3 of the given height, its content in object 4 and its font in 5.
std::string decoyTestPage(int height)
{
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 " + std::to_string(height) +
           "] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>";
}

std::string shownText(const std::string& text)
{
    return streamObject("", "BT /F1 24 Tf 20 150 Td (" + text + ") Tj ET");
}

const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kPageTree = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// An object nothing refers to, whose stream data holds decoys of pages 3
// and 4: a scan of the file that reads stream data finds them last.
std::string decoyHolder(int number)
{
    return indirect(number, streamObject("", indirect(3, decoyTestPage(400)) + indirect(4, shownText("Decoy text"))));
}

// Stream data written through a filter: the dictionary entries that name
// it, and the bytes.
using Encoding = std::function<std::pair<std::string, std::string>(const std::string&)>;

// A cross-reference stream (fields 1, 4 and 2 bytes wide) with the rows
// given by number: type, offset or container, generation or index; written
// as they are, or through `encode`.
std::string xrefStreamOf(int number, const std::map<int, std::array<long long, 3>>& rows, int size,
                         const std::string& extra, const Encoding& encode = {})
{
    std::string index, data;
    for (auto at = rows.begin(); at != rows.end();) {
        auto run = at;
        int count = 0;
        for (; run != rows.end() && run->first == at->first + count; ++run, ++count) {
            putField(data, static_cast<unsigned long long>(run->second[0]), 1);
            putField(data, static_cast<unsigned long long>(run->second[1]), 4);
            putField(data, static_cast<unsigned long long>(run->second[2]), 2);
        }
        index += std::to_string(at->first) + " " + std::to_string(count) + " ";
        at = run;
    }
    std::string filter;
    if (encode)
        std::tie(filter, data) = encode(data);
    return indirect(number, streamObject(" /Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] /Index [" + index +
                                             "]" + filter + extra,
                                         data));
}

// A classic file of the meant objects 1 to 5 and the decoys in object 6,
// whose table has lost the line of its subsection ("0 7").
std::string tableWithoutItsSubsectionLine()
{
    std::string pdf = "%PDF-1.4\n";
    const std::vector<long long> offsets = appendObjects(
        pdf, {kCatalog, kPageTree, decoyTestPage(300), shownText("Meant text"), kHelvetica});
    const long long holder = static_cast<long long>(pdf.size());
    pdf += decoyHolder(6);
    const long long xref = static_cast<long long>(pdf.size());
    pdf += "xref\n" + row(0, 65535, 'f');
    for (long long o : offsets)
        pdf += row(o, 0, 'n');
    pdf += row(holder, 0, 'n') + "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// An older page (200 x 500, "Old text") and its section, a cross-reference
// stream; an update with the meant page (200 x `height`, "Meant text"), with
// `decoys` the decoys after it, and a second cross-reference stream whose
// Prev misses the first by `prevMiss` bytes.  Both streams are written
// through `encode`.
std::string streamChain(int height, bool decoys, int prevMiss, const Encoding& encode = {})
{
    std::string pdf = "%PDF-1.5\n";
    std::map<int, std::array<long long, 3>> rows{{0, {0, 0, 65535}}};
    const std::vector<std::string> older = {kCatalog, kPageTree, decoyTestPage(500), shownText("Old text"), kHelvetica};
    for (int n = 1; n <= 5; ++n) {
        rows[n] = {1, static_cast<long long>(pdf.size()), 0};
        pdf += indirect(n, older[static_cast<std::size_t>(n - 1)]);
    }
    const long long first = static_cast<long long>(pdf.size());
    rows[6] = {1, first, 0};
    pdf += xrefStreamOf(6, rows, 7, " /Root 1 0 R", encode) + "startxref\n" + std::to_string(first) + "\n%%EOF\n";
    rows = {{3, {1, static_cast<long long>(pdf.size()), 0}}};
    pdf += indirect(3, decoyTestPage(height));
    rows[4] = {1, static_cast<long long>(pdf.size()), 0};
    pdf += indirect(4, shownText("Meant text"));
    if (decoys) {
        rows[8] = {1, static_cast<long long>(pdf.size()), 0};
        pdf += decoyHolder(8);
    }
    const long long second = static_cast<long long>(pdf.size());
    rows[7] = {1, second, 0};
    pdf += xrefStreamOf(7, rows, decoys ? 9 : 8, " /Root 1 0 R /Prev " + std::to_string(first + prevMiss), encode) +
           "startxref\n" + std::to_string(second) + "\n%%EOF\n";
    return pdf;
}

// A hybrid file: the meant page in an object stream (9) that only the
// cross-reference stream named by the trailer's XRefStm lists, the decoys in
// object 8 after it.  `older`: the file has an older classic section before
// (page 200 x 500, "Old text"), which the newer one names by Prev; `damage`
// marks one place of the tables.
std::string hybridFile(bool older, const std::function<void(std::string&)>& damage)
{
    std::string pdf = "%PDF-1.5\n";
    std::map<int, long long> at;
    for (const auto& [n, body] : std::vector<std::pair<int, std::string>>{{1, kCatalog}, {2, kPageTree}, {5, kHelvetica}}) {
        at[n] = static_cast<long long>(pdf.size());
        pdf += indirect(n, body);
    }
    long long base = 0;
    if (older) {
        at[3] = static_cast<long long>(pdf.size());
        pdf += indirect(3, decoyTestPage(500));
        at[4] = static_cast<long long>(pdf.size());
        pdf += indirect(4, shownText("Old text"));
        base = static_cast<long long>(pdf.size());
        pdf += "xref\n0 6\n" + row(0, 65535, 'f');
        for (int n = 1; n <= 5; ++n)
            pdf += row(at[n], 0, 'n');
        pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(base) + "\n%%EOF\n";
    }
    const std::string members = "3 0 " + decoyTestPage(300) + "\n";
    const long long container = static_cast<long long>(pdf.size());
    pdf += indirect(9, streamObject(" /Type /ObjStm /N 1 /First 4", members));
    const long long content = static_cast<long long>(pdf.size());
    pdf += indirect(4, shownText("Meant text"));
    const long long holder = static_cast<long long>(pdf.size());
    pdf += decoyHolder(8);
    const long long stream = static_cast<long long>(pdf.size());
    pdf += xrefStreamOf(10, {{3, {2, 9, 0}}, {10, {1, stream, 0}}}, 11, "");
    const long long xref = static_cast<long long>(pdf.size());
    if (older)
        pdf += "xref\n0 1\n" + row(0, 65535, 'f') + "4 1\n" + row(content, 0, 'n');
    else
        pdf += "xref\n0 3\n" + row(0, 65535, 'f') + row(at[1], 0, 'n') + row(at[2], 0, 'n') + "4 2\n" +
               row(content, 0, 'n') + row(at[5], 0, 'n');
    pdf += "8 2\n" + row(holder, 0, 'n') + row(container, 0, 'n') + "trailer\n<< /Size 11 /Root 1 0 R " +
           (older ? "/Prev " + std::to_string(base) + " " : std::string()) + "/XRefStm " + std::to_string(stream) +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    damage(pdf);
    return pdf;
}

struct DecoyCase {
    const char* name;
    std::function<std::string()> make;
};

const DecoyCase kDecoys[] = {
    {"table_without_its_subsection_line", tableWithoutItsSubsectionLine},
    {"chain_of_cross_reference_streams", [] { return streamChain(300, true, 3); }},
    {"hybrid_file_whose_table_is_a_row_short",
     [] {
         return hybridFile(false, [](std::string& pdf) { replaceOnce(pdf, pdf.rfind("\nxref\n"), "\n8 2\n", "\n8 3\n"); });
     }},
    {"hybrid_file_whose_older_table_is_damaged",
     [] {
         return hybridFile(true, [](std::string& pdf) {
             const std::size_t rows = pdf.find("xref\n0 6\n") + 9 + 20;
             pdf.replace(rows, 10, "0000000X09");
         });
     }},
};

void PrintTo(const DecoyCase& c, std::ostream* os)
{
    *os << c.name;
}

// Rewrites `in` to `out` and expects a sound file whose pages every reader
// shows with these sizes and this text; what the program said.
std::string expectRewriteShows(const std::string& in, const std::string& out, const std::string& sizes,
                               const std::string& shown)
{
    std::string said, text;
    EXPECT_EQ(run(quillet() + " -in '" + in + "' -o '" + out + "'", &said), 0) << said;
    EXPECT_EQ(run("qpdf --check '" + out + "'", &text), 0) << text;
    const auto readings = peers::readingsOf(out);
    EXPECT_EQ(readings.size(), 3u);
    for (const auto& [peer, reading] : readings) {
        EXPECT_EQ(reading.sizes, sizes) << peer;
        EXPECT_EQ(reading.text, shown) << peer;
    }
    return said;
}

class DecoyFiles : public ::testing::TestWithParam<DecoyCase> {};

// Where the cross-reference data that can be read and a scan of the file
// disagree, the data wins: the rewrite shows the objects it points at.
TEST_P(DecoyFiles, WhatTheReadableDataPointsAtWins)
{
    TempDir dir;
    const std::string in = dir / "in.pdf", out = dir / "out.pdf";
    writeFile(in, GetParam().make());
    // MuPDF reads the file so; qpdf and poppler take the decoys, found last
    // by scans that read stream data.
    const peers::Reading theirs = peers::readingsOf(in)["mupdf"];
    EXPECT_EQ(theirs.sizes, "200x300");
    EXPECT_EQ(theirs.text, "Meant text");
    expectRewriteShows(in, out, "200x300", "Meant text");
}

INSTANTIATE_TEST_SUITE_P(Files, DecoyFiles, ::testing::ValuesIn(kDecoys),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes to `path` the hybrid update of the damage harness (ReportLab, then
// a hand-made update whose cross-reference stream places the page in object
// stream 11), with `damage` (Python over its bytes `d`) done to it.
void writeDamagedHybridUpdate(const std::string& path, const std::string& damage)
{
    std::string text;
    ASSERT_EQ(run("/usr/bin/python3 -c \"import sys; sys.path.insert(0, '" + std::string(PELORIN_SOURCE_DIR) +
                      "/tests/damage'); import random_damage as r; d = bytearray(r.hand_hybrid_update(r.reportlab_base())); " +
                      damage + "; open(sys.argv[1], 'wb').write(d)\" '" + path + "'",
                  &text),
              0)
        << text;
}

// The hybrid update with a line end added inside the object stream's data:
// its Length now ends the data before the page's dictionary closes.  qpdf
// and MuPDF read the data up to "endstream" and show the new page; so must
// the rewrite.
TEST(SectionRecovery, ObjectStreamDataLongerThanItsLengthIsReadWhole)
{
    TempDir dir;
    const std::string in = dir / "in.pdf", out = dir / "out.pdf";
    std::string text;
    writeDamagedHybridUpdate(in, "d.insert(d.index(b'/ImageI', d.index(b'11 0 obj')) + 3, 10)");
    for (const char* reader : {"qpdf", "mupdf"})
        EXPECT_EQ(peers::readingsOf(in)[reader].text, "VERSION 2 BRAVO SECOND PAGE") << reader;
    ASSERT_EQ(run(quillet() + " -in '" + in + "' -o '" + out + "'", &text), 0) << text;
    EXPECT_LE(run("qpdf --check '" + out + "'", &text), 3) << text;
    EXPECT_EQ(peers::readingsOf(out)["mupdf"].text, "VERSION 2 BRAVO SECOND PAGE");
}

// The newest page lies in an object stream and its dictionary lost a key's
// slash ("MediaBox [...]"): no reader can pair its entries (qpdf, MuPDF
// and poppler draw the older page or none).  Written out of the stream as it
// was read, it would be a page that no reader draws: the rewrite says that
// the object could not be read and writes nothing (nor does it take the
// older page).  A member that stops inside an array is still written as it was
// read, as the test before this one shows.
TEST(SectionRecovery, ObjectStreamMemberThatLostAKeyIsNotWritten)
{
    TempDir dir;
    const std::string in = dir / "in.pdf", out = dir / "out.pdf";
    std::string text;
    writeDamagedHybridUpdate(in, "del d[d.index(b'/MediaBox', d.index(b'/ObjStm'))]");
    for (const auto& [reader, seen] : peers::readingsOf(in))
        EXPECT_EQ(seen.text.find("VERSION 2"), std::string::npos) << reader << " draws the newest page";
    const std::string before = readFile(in);
    EXPECT_NE(run(quillet() + " -in '" + in + "' -o '" + out + "'", &text), 0) << text;
    EXPECT_NE(text.find("could not be read to its end"), std::string::npos) << text;
    EXPECT_NE(::access(out.c_str(), F_OK), 0);
    EXPECT_EQ(readFile(in), before);
}

// The newest data places page 3 in object stream 9, whose dictionary is
// damaged so that it cannot be read as one; an older definition of the page
// stands in the file before it.  Neither qpdf nor MuPDF shows the older page
// (they find no page 3): the rewrite must not show it either, but say that
// the page was lost and write nothing.
TEST(SectionRecovery, UnreadableObjectStreamIsNotReplacedByAnOlderDefinition)
{
    const std::pair<const char*, const char*> damages[] = {
        {"/First 4", "/Firs/t 4"},                 // a key split in two
        {"<< /Length", "<6< /Length"},            // no dictionary at all
        {"/Type /ObjStm /N 1", "/Type N/ObjStm /N 1"},
    };
    for (const auto& [what, by] : damages) {
        SCOPED_TRACE(by);
        TempDir dir;
        const std::string in = dir / "in.pdf";
        writeFile(in, hybridFile(true, [&, what = what, by = by](std::string& pdf) {
                      replaceOnce(pdf, pdf.find("9 0 obj"), what, by);
                  }));
        for (const auto& [reader, seen] : peers::readingsOf(in))
            EXPECT_EQ(seen.text.find("Old text"), std::string::npos) << reader << " shows the older page";
        std::string text;
        EXPECT_NE(run(quillet() + " -in '" + in + "' -o '" + dir / "out.pdf" + "'", &text), 0) << text;
        EXPECT_NE(text.find("page"), std::string::npos) << text;
        EXPECT_EQ(listing(dir.path), std::vector<std::string>{"in.pdf"});
    }
}

// Rows that lead nowhere (offset 0), of objects the file holds nowhere else:
// a loss, and a reason not to write the file over itself, only when
// something refers to such an object.
TEST(SectionRecovery, AnObjectFoundNowhereIsALossOnlyWhenSomethingRefersToIt)
{
    struct Case {
        const char* name;
        std::string trailerExtra;   // references from the trailer
        std::string pageExtra;      // and from page one
        bool saved;
    };
    const Case cases[] = {
        {"nothing_refers_to_them", "", "", true},
        {"the_trailer_refers_to_one", " /Info 10 0 R", "", false},
        {"a_page_refers_to_one", "", " /Thumb 11 0 R", false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string in = dir / "in.pdf";
        std::vector<std::string> bodies = sampleBodies();
        bodies.resize(7);
        bodies[2].insert(bodies[2].rfind(">>"), c.pageExtra);
        std::string pdf = "%PDF-1.4\n";
        const std::vector<long long> offsets = appendObjects(pdf, bodies);
        const long long xref = static_cast<long long>(pdf.size());
        pdf += "xref\n0 12\n" + row(0, 65535, 'f');
        for (long long o : offsets)
            pdf += row(o, 0, 'n');
        // Objects 8 to 11: rows at offset 0, in use, and no text anywhere.
        for (int n = 8; n <= 11; ++n)
            pdf += row(0, 0, 'n');
        pdf += "trailer\n<< /Size 12 /Root 1 0 R" + c.trailerExtra + " >>\nstartxref\n" + std::to_string(xref) +
               "\n%%EOF\n";
        writeFile(in, pdf);
        std::string text;
        const int code = run(quillet() + " -in '" + in + "' -o '" + in + "'", &text);
        if (c.saved) {
            EXPECT_EQ(code, 0) << c.name << "\n" << text;
            EXPECT_EQ(run("qpdf --check '" + in + "'", &text), 0) << c.name << "\n" << text;
            ASSERT_EQ(run("pdftotext '" + in + "' -", &text), 0) << c.name;
            EXPECT_NE(text.find("Hello page one"), std::string::npos) << c.name << text;
            EXPECT_NE(text.find("Second (two)"), std::string::npos) << c.name << text;
        } else {
            EXPECT_NE(code, 0) << c.name << "\n" << text;
            EXPECT_NE(text.find("did not load whole"), std::string::npos) << c.name << "\n" << text;
            EXPECT_EQ(readFile(in), pdf) << c.name;
        }
        // A copy beside it is written either way.
        EXPECT_EQ(run(quillet() + " -in '" + in + "' -o '" + dir / "copy.pdf" + "'", &text), 0) << c.name << text;
    }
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

// Definitions of one object in several updates -----------------------------

// A one-page file whose page (200 x 300) shows "SECRET 123" (object 4), and
// updates after it; each update's section is a classic table or a
// cross-reference stream (Flate, object `streamNumber`), its Prev naming
// the section before.
std::string secretFile()
{
    return classicPdf({kCatalog, kPageTree, decoyTestPage(300), shownText("SECRET 123"), kHelvetica}, "");
}

void appendUpdate(std::string& pdf, const std::map<int, std::string>& objects, int streamNumber = 0)
{
    const long long prev = startOf(pdf);
    std::map<int, std::array<long long, 3>> rows;
    for (const auto& [number, body] : objects) {
        rows[number] = {1, static_cast<long long>(pdf.size()), 0};
        pdf += indirect(number, body);
    }
    const long long section = static_cast<long long>(pdf.size());
    if (streamNumber > 0) {
        rows[streamNumber] = {1, section, 0};
        pdf += xrefStreamOf(streamNumber, rows, streamNumber + 1, " /Root 1 0 R /Prev " + std::to_string(prev),
                            [](const std::string& data) { return std::make_pair(std::string(" /Filter /FlateDecode"), deflate(data)); });
    } else {
        pdf += "xref\n";
        for (const auto& [number, r] : rows)
            pdf += std::to_string(number) + " 1\n" + row(r[1], 0, 'n');
        pdf += "trailer\n<< /Size " + std::to_string(rows.rbegin()->first + 1) + " /Root 1 0 R /Prev " +
               std::to_string(prev) + " >>\n";
    }
    pdf += "startxref\n" + std::to_string(section) + "\n%%EOF\n";
}

// The section of the newest update (its "xref", or its stream's header).
std::size_t newestSection(const std::string& pdf)
{
    return static_cast<std::size_t>(startOf(pdf));
}

struct UpdateCase {
    const char* name;
    // The update's section: a table (0), or a stream of this number.
    int streamNumber;
    std::function<void(std::string&)> damage;
};

// An update replaced "SECRET 123" by "REDACTED", and damage left its
// section unreadable, or readable only in part.
const UpdateCase kRedactions[] = {
    {"a_byte_of_the_row_damaged", 0, [](std::string& pdf) { pdf[newestSection(pdf) + 9 + 4] = 'X'; }},
    {"the_subsection_line_lost", 0,
     [](std::string& pdf) { replaceOnce(pdf, newestSection(pdf), "xref\n4 1\n", "xref\n"); }},
    {"the_middle_update_of_three_with_a_row_damaged", 0,
     [](std::string& pdf) {
         pdf[newestSection(pdf) + 9 + 2] = ' ';
         appendUpdate(pdf, {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Name /F1 >>"}});
     }},
    {"the_trailer_damaged", 0, [](std::string& pdf) { replaceOnce(pdf, newestSection(pdf), "/Size", "/Sizx"); }},
    {"startxref_leading_into_the_update_but_to_no_section", 0,
     [](std::string& pdf) {
         const std::string at = std::to_string(startOf(pdf));
         replaceOnce(pdf, pdf.rfind("startxref"), at, std::to_string(startOf(pdf) - 20));
     }},
    {"a_byte_of_the_flate_stream_damaged", 6,
     [](std::string& pdf) { pdf[pdf.find("stream\n", newestSection(pdf)) + 7 + 4] ^= 0x55; }},
    {"a_stream_whose_filter_cannot_be_decoded", 6,
     [](std::string& pdf) { replaceOnce(pdf, newestSection(pdf), "/FlateDecode", "/JBIG2Decode"); }},
};

void PrintTo(const UpdateCase& c, std::ostream* os)
{
    *os << c.name;
}

class RedactedUpdates : public ::testing::TestWithParam<UpdateCase> {};

// The newest definition of an object wins, whatever older section can be
// read: the rewrite shows what the update left, as every peer does.
TEST_P(RedactedUpdates, TheNewestDefinitionWins)
{
    TempDir dir;
    const std::string in = dir / "in.pdf", out = dir / "out.pdf";
    std::string pdf = secretFile();
    appendUpdate(pdf, {{4, shownText("REDACTED")}}, GetParam().streamNumber);
    GetParam().damage(pdf);
    writeFile(in, pdf);
    // (poppler does not rebuild a damaged stream's table.)
    auto theirs = peers::readingsOf(in);
    ASSERT_EQ(theirs["qpdf"].text, "REDACTED");
    ASSERT_EQ(theirs["mupdf"].text, "REDACTED");
    expectRewriteShows(in, out, "200x300", "REDACTED");
}

INSTANTIATE_TEST_SUITE_P(Files, RedactedUpdates, ::testing::ValuesIn(kRedactions),
                         [](const auto& info) { return std::string(info.param.name); });

// The REDACTED update also redefines the font (5), and damage hits both of
// its rows: the row of 4 lost a digit, its nine left leading to `older`, the
// line end before (or the header of) the "SECRET 123" definition; the row
// of 5 took a stray byte, so the table cannot be read to its end.
void damageRowsOfTheUpdate(std::string& pdf, long long older)
{
    const std::size_t section = newestSection(pdf);
    char nine[16];
    std::snprintf(nine, sizeof nine, "%09lld", older);
    const std::size_t four = pdf.find("\n4 1\n", section) + 5;
    pdf.replace(four, 10, nine);
    const std::size_t five = pdf.find("\n5 1\n", section) + 5;
    pdf.insert(five + 10, "r");
}

// A damaged row in a table that cannot be read whole is no data to hold
// against the scan: the update's own definition wins over the older one the
// row happens to lead to, as every peer shows.
TEST(SectionRecovery, ADamagedRowGivesWayToTheDefinitionInItsUpdate)
{
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Name /F1 >>";
    struct Case {
        const char* name;
        long long lead;   // from the older header
        bool newerUpdate;   // an update after the damaged one
    };
    for (const Case c : {Case{"row_leads_to_the_line_end_before_the_older_header", -1, false},
                         Case{"row_leads_to_the_older_header", 0, false},
                         Case{"middle_update_of_three", -1, true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir / "in.pdf", out = dir / "out.pdf";
        std::string pdf = secretFile();
        const long long older = static_cast<long long>(pdf.find("\n4 0 obj")) + 1;
        appendUpdate(pdf, {{4, shownText("REDACTED")}, {5, font}});
        damageRowsOfTheUpdate(pdf, older + c.lead);
        if (c.newerUpdate)
            appendUpdate(pdf, {{5, font}});
        writeFile(in, pdf);
        auto theirs = peers::readingsOf(in);
        ASSERT_EQ(theirs["qpdf"].text, "REDACTED");
        ASSERT_EQ(theirs["mupdf"].text, "REDACTED");
        expectRewriteShows(in, out, "200x300", "REDACTED");
    }
}

// A damaged row that still leads to its object inside its own update holds,
// as a sound row does, against a decoy after it in that update's stream data.
TEST(SectionRecovery, ADamagedRowIntoItsUpdateHoldsAgainstADecoy)
{
    TempDir dir;
    const std::string in = dir / "in.pdf", out = dir / "out.pdf";
    std::string pdf = secretFile();
    const long long redacted = static_cast<long long>(pdf.size());
    appendUpdate(pdf, {{4, shownText("REDACTED")},
                       {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Name /F1 >>"},
                       {6, streamObject("", indirect(4, shownText("Decoy text")))}});
    damageRowsOfTheUpdate(pdf, redacted);
    writeFile(in, pdf);
    // (qpdf and poppler take the decoy, found last by scans that read stream data.)
    ASSERT_EQ(peers::readingsOf(in)["mupdf"].text, "REDACTED");
    expectRewriteShows(in, out, "200x300", "REDACTED");
}

// Cross-reference streams through other filters ----------------------------

std::string hexOf(const std::string& data)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::size_t i = 0; i < data.size(); ++i) {
        hex += digits[static_cast<unsigned char>(data[i]) >> 4];
        hex += digits[static_cast<unsigned char>(data[i]) & 15];
        if (i % 32 == 31)
            hex += '\n';
    }
    return hex + ">";
}

// Rows of `columns` bytes, each after the PNG predictor "Up".
std::string pngUpRows(const std::string& data, std::size_t columns)
{
    std::string out, above(columns, '\0');
    for (std::size_t at = 0; at < data.size(); at += columns) {
        out += '\x02';
        for (std::size_t k = 0; k < columns; ++k) {
            const char c = at + k < data.size() ? data[at + k] : '\0';
            out += static_cast<char>(c - above[k]);
            above[k] = c;
        }
    }
    return out;
}

// The older page (200 x 300, "Old text") in a classic file, and an update
// that moves page 3 (now 200 x 350) into an object stream (9) that only
// the cross-reference stream named by the table's XRefStm lists; its new
// content ("Meant text") stands in the file.
std::string hybridUpdate(const Encoding& encode)
{
    std::string pdf = classicPdf({kCatalog, kPageTree, decoyTestPage(300), shownText("Old text"), kHelvetica}, "");
    const long long base = startOf(pdf);
    const long long content = static_cast<long long>(pdf.size());
    pdf += indirect(4, shownText("Meant text"));
    const std::string member = "3 0 " + decoyTestPage(350) + "\n";
    const long long container = static_cast<long long>(pdf.size());
    pdf += indirect(9, streamObject(" /Type /ObjStm /N 1 /First 4", member));
    const long long stream = static_cast<long long>(pdf.size());
    pdf += xrefStreamOf(10, {{3, {2, 9, 0}}, {9, {1, container, 0}}, {10, {1, stream, 0}}}, 11, "", encode);
    const long long xref = static_cast<long long>(pdf.size());
    pdf += "xref\n4 1\n" + row(content, 0, 'n') + "9 1\n" + row(container, 0, 'n') +
           "trailer\n<< /Size 11 /Root 1 0 R /Prev " + std::to_string(base) + " /XRefStm " + std::to_string(stream) +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

struct FilterCase {
    const char* name;
    Encoding encode;
    // The section cannot be read: a warning says so.
    bool unreadable = false;
};

std::pair<std::string, std::string> through(const std::string& filter, const std::string& bytes)
{
    return {filter, bytes};
}

const FilterCase kXrefFilters[] = {
    {"ascii_hex", [](const std::string& d) { return through(" /Filter /ASCIIHexDecode", hexOf(d)); }},
    {"ascii_hex_abbreviated", [](const std::string& d) { return through(" /Filter /AHx", hexOf(d)); }},
    {"ascii85", [](const std::string& d) { return through(" /Filter /ASCII85Decode", ascii85(d)); }},
    {"hex_then_flate_with_a_predictor",
     [](const std::string& d) {
         return through(" /Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 7 >>]",
                        hexOf(deflate(pngUpRows(d, 7))));
     }},
    {"lzw",
     [](const std::string& d) {
         TempDir gs;
         return through(" /Filter /LZWDecode", lzwByGhostscript(gs.path, d, 1));
     }},
    {"lzw_early_change_0",
     [](const std::string& d) {
         TempDir gs;
         return through(" /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>", lzwByGhostscript(gs.path, d, 0));
     }},
    {"a_filter_that_cannot_be_decoded", [](const std::string& d) { return through(" /Filter /JBIG2Decode", d); }, true},
};

void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}

class XrefStreamFilters : public ::testing::TestWithParam<FilterCase> {};

// A cross-reference stream is read through the filters it names; where it
// cannot be, the newest definitions are still found.
TEST_P(XrefStreamFilters, TheMeantPageIsRead)
{
    const FilterCase& c = GetParam();
    const std::function<std::string(const Encoding&)> makers[] = {
        hybridUpdate, [](const Encoding& encode) { return streamChain(350, false, 0, encode); }};
    for (const auto& make : makers) {
        TempDir dir;
        const std::string in = dir / "in.pdf", out = dir / "out.pdf";
        writeFile(in, make(c.encode));
        const peers::Reading theirs = peers::readingsOf(in)["mupdf"];
        ASSERT_EQ(theirs.sizes, "200x350");
        ASSERT_EQ(theirs.text, "Meant text");
        const std::string said = expectRewriteShows(in, out, "200x350", "Meant text");
        EXPECT_EQ(said.find("cannot be decoded") != std::string::npos, c.unreadable) << said;
        EXPECT_EQ(said.find("found by a scan") != std::string::npos, c.unreadable) << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, XrefStreamFilters, ::testing::ValuesIn(kXrefFilters),
                         [](const auto& info) { return std::string(info.param.name); });

// Where startxref leads to no section -----------------------------------------

// A one-page file whose startxref lands inside its table; `catalog` is the
// body of object 1.  Without `withPage`, the page's header is damaged.
std::string startxrefInsideTheTable(const std::string& catalog, bool withPage = true)
{
    std::vector<std::string> bodies = {catalog, kPageTree, decoyTestPage(300), shownText("Only page"), kHelvetica};
    std::string pdf = classicPdf(bodies, "");
    if (!withPage)
        replaceOnce(pdf, 0, "\n3 0 obj", "\n3 0 xbj");
    const std::string at = std::to_string(startOf(pdf));
    replaceOnce(pdf, pdf.rfind("startxref"), at, std::to_string(startOf(pdf) + 30));
    return pdf;
}

TEST(SectionRecovery, NoSectionWhereStartxrefLeadsIsRebuiltByTheScan)
{
    for (const std::string& catalog : {kCatalog, std::string("<< /Type /Font /Pages 2 0 R >>")}) {
        TempDir dir;
        const std::string in = dir / "in.pdf", out = dir / "out.pdf";
        writeFile(in, startxrefInsideTheTable(catalog));
        ASSERT_EQ(peers::readingsOf(in)["mupdf"].text, "Only page") << catalog;
        const std::string said = expectRewriteShows(in, out, "200x300", "Only page");
        EXPECT_NE(said.find("found by a scan"), std::string::npos) << catalog << said;
    }
    // A file in which the scan finds no page stays refused.
    TempDir dir;
    writeFile(dir / "in.pdf", startxrefInsideTheTable("<< /Type /Font /Pages 2 0 R >>", false));
    std::string text;
    EXPECT_NE(run(quillet() + " -in '" + dir / "in.pdf" + "' -o '" + dir / "out.pdf" + "'", &text), 0) << text;
    EXPECT_NE(text.find("page"), std::string::npos) << text;
    EXPECT_EQ(listing(dir.path), std::vector<std::string>{"in.pdf"});
}

} // namespace
