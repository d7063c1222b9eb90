// Files with one object damaged by a byte or two: a stream whose
// "endstream" is misspelt or lost, a dictionary that gives a key twice or
// holds an array with no key of its own, a Length that does not fit.  The
// rewrite must pass qpdf --check and show what two of qpdf, poppler and
// MuPDF show alike of the damaged file, and no object of it may run into
// the next one.
#include <gtest/gtest.h>

#include <functional>

#include "pdf_fixtures.h"
#include "peer_reading.h"
#include "toolkit/core/pdf_document.h"

using namespace fixtures;

namespace {

// The sample file with an incremental update by PyMuPDF that gives page 1
// the text "Newer page one"; "" when PyMuPDF fails.
std::string updatedByPyMuPdf(const TempDir& dir)
{
    writeFile(dir / "base.pdf", samplePdf());
    writeFile(dir / "update.py", "import fitz, sys\n"
                                 "doc = fitz.open(sys.argv[1])\n"
                                 "xref = doc[0].get_contents()[0]\n"
                                 "data = doc.xref_stream(xref).replace(b'Hello page one', b'Newer page one')\n"
                                 "doc.update_stream(xref, data, compress=False)\n"
                                 "doc.save(sys.argv[1], incremental=True, encryption=0)\n");
    if (run("/usr/bin/python3 '" + dir / "update.py" + "' '" + dir / "base.pdf" + "'") != 0)
        return "";
    return readFile(dir / "base.pdf");
}

// Two pages by Ghostscript, whose content streams give their Length by
// reference; "" when Ghostscript fails.
std::string byGhostscript(const TempDir& dir)
{
    writeFile(dir / "pages.ps", "/Helvetica findfont 20 scalefont setfont\n"
                                "72 700 moveto (Ghost page one) show showpage\n"
                                "72 700 moveto (Ghost page two) show showpage\n");
    if (run("/usr/bin/gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dCompressPages=false -sOutputFile='" +
            dir / "gs.pdf" + "' '" + dir / "pages.ps" + "'") != 0)
        return "";
    return readFile(dir / "gs.pdf");
}

// The bytes with the last "endstream" at or after `from` spelt `spelling`.
std::string endstreamSpelt(std::string pdf, std::size_t from, const std::string& spelling, bool last = true)
{
    const std::size_t at = last ? pdf.rfind("endstream") : pdf.find("endstream", from);
    if (at == std::string::npos || at < from)
        return "";
    return pdf.replace(at, 9, spelling);
}

// Opens `in` and saves it as `out`.
void rewrite(const std::string& in, const std::string& out)
{
    CapturedMessages messages;
    PdfDocument doc;
    ASSERT_EQ(doc.Open(in), 0) << messages.text();
    ASSERT_EQ(doc.Save(out), 0) << messages.text();
}

struct Damage {
    const char* name;
    // The damaged file, made in the folder.
    std::function<std::string(const TempDir&)> bytes;
};

const Damage kStreamEnds[] = {
    // The newest update's content stream: its keyword's first byte set,
    // one inside it set, lost (the rows after it are a byte off) or doubled.
    {"update_keyword_first_byte_set",
     [](const TempDir& d) { return endstreamSpelt(updatedByPyMuPdf(d), 0, "Endstream"); }},
    {"update_keyword_byte_set", [](const TempDir& d) { return endstreamSpelt(updatedByPyMuPdf(d), 0, "endstrXam"); }},
    {"update_keyword_first_byte_lost",
     [](const TempDir& d) { return endstreamSpelt(updatedByPyMuPdf(d), 0, "ndstream"); }},
    {"update_keyword_byte_doubled",
     [](const TempDir& d) { return endstreamSpelt(updatedByPyMuPdf(d), 0, "endsttream"); }},
    // Page 1's stream of a file whose Lengths are given by reference.
    {"length_by_reference_keyword_byte_set",
     [](const TempDir& d) { return endstreamSpelt(byGhostscript(d), 0, "endstreXm", false); }},
    {"length_by_reference_keyword_first_byte_lost",
     [](const TempDir& d) { return endstreamSpelt(byGhostscript(d), 0, "ndstream", false); }},
};

TEST(DamagedObjects, StreamsWhoseEndIsDamagedAreReadAsOtherReadersReadThem)
{
    for (const Damage& damage : kStreamEnds) {
        SCOPED_TRACE(damage.name);
        TempDir dir;
        const std::string bytes = damage.bytes(dir);
        ASSERT_FALSE(bytes.empty());
        const std::string in = dir / "in.pdf", out = dir / "out.pdf";
        writeFile(in, bytes);
        // What two of the three readers show alike.
        auto seen = peers::readingsOf(in);
        const peers::Reading& agreed = seen["qpdf"].text == seen["mupdf"].text ? seen["qpdf"] : seen["poppler"];
        ASSERT_TRUE(agreed.opened);
        ASSERT_TRUE(agreed.text == seen["qpdf"].text || agreed.text == seen["mupdf"].text);
        ASSERT_NO_FATAL_FAILURE(rewrite(in, out));
        std::string text;
        EXPECT_EQ(run("qpdf --check '" + out + "'", &text), 0) << text;
        auto shown = peers::readingsOf(out);
        for (const char* reader : {"poppler", "mupdf"}) {
            EXPECT_EQ(shown[reader].text, agreed.text) << reader;
            EXPECT_EQ(shown[reader].sizes, agreed.sizes) << reader;
        }
        // Page 1 shows its own text only.
        ASSERT_EQ(run("pdftotext -f 1 -l 1 '" + out + "' -", &text), 0) << text;
        EXPECT_EQ(text.find("two"), std::string::npos) << text;
    }
}

// Page 1's dictionary with a stray array after its resources (an array
// with no key, where the last key read holds a value), page 2's with a key
// given twice.
std::string strayValuesPdf()
{
    std::vector<std::string> bodies = sampleBodies();
    bodies[2] = "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << /Font << /F1 5 0 R >> /ProcSet >>[/PDF "
                "/Text] >> >>";
    bodies[3] = "<< /Type /Page /Parent 2 0 R /Rotate 90 /Resources << /Font << /F1 5 0 R >> >> /Contents 7 0 R "
                "/Rotate 180 >>";
    return classicPdf(bodies);
}

TEST(DamagedObjects, ADictionaryIsWrittenWithEachKeyOnce)
{
    TempDir dir;
    const std::string in = dir / "in.pdf", out = dir / "out.pdf";
    writeFile(in, strayValuesPdf());
    CapturedMessages messages;
    {
        PdfDocument doc;
        ASSERT_EQ(doc.Open(in), 0) << messages.text();
        ASSERT_EQ(doc.Pages().pages.size(), 2u);
        // The rotation given last, as qpdf, poppler and MuPDF take it.
        EXPECT_EQ(doc.Pages().pages[1]->rotation, 180);
        ASSERT_EQ(doc.Save(out), 0) << messages.text();
    }
    std::string text;
    EXPECT_EQ(run("qpdf --check '" + out + "'", &text), 0) << text;
    ASSERT_EQ(run("pdfinfo -f 2 -l 2 '" + out + "'", &text), 0) << text;
    EXPECT_NE(text.find("Page    2 rot:   180"), std::string::npos) << text;
    // qpdf keeps the resources that come before the stray array, with
    // their font: so do the readers of the rewrite.
    ASSERT_EQ(run("qpdf --show-object=3 '" + in + "'", &text), 3) << text;
    EXPECT_NE(text.find("/Resources << /Font << /F1 5 0 R >> >>"), std::string::npos) << text;
    ASSERT_EQ(run("pdffonts -f 1 -l 1 '" + out + "'", &text), 0) << text;
    EXPECT_NE(text.find("Helvetica"), std::string::npos) << text;
    auto shown = peers::readingsOf(out);
    for (const char* reader : {"qpdf", "poppler", "mupdf"})
        EXPECT_NE(shown[reader].text.find("Hello page one"), std::string::npos) << reader;
}

// Values where a key of the trailer belongs: each goes, and the keys after
// it are read, as qpdf and poppler take them.
TEST(DamagedObjects, AValueWhereATrailerKeyBelongsIsDropped)
{
    TempDir dir;
    const std::string in = dir / "in.pdf", out = dir / "out.pdf";
    writeFile(in, classicPdf(sampleBodies(), " 2.5\t null 3 0 R/Info 8 0 R"));
    ASSERT_NO_FATAL_FAILURE(rewrite(in, out));
    std::string text;
    EXPECT_EQ(run("qpdf --check '" + out + "'", &text), 0) << text;
    for (const std::string& file : {in, out}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(run("pdfinfo '" + file + "' 2>/dev/null", &text), 0) << text;
        EXPECT_NE(text.find("Title:           Sample"), std::string::npos) << text;
    }
    run("qpdf --show-object=trailer '" + in + "' 2>/dev/null", &text);
    EXPECT_NE(text.find("/Info 8 0 R"), std::string::npos) << text;
    ASSERT_EQ(run("mutool info '" + out + "' 2>&1", &text), 0) << text;
    EXPECT_NE(text.find("/Title(Sample)"), std::string::npos) << text;
}

} // namespace

namespace {

// Page 1's content stream (its data and the line end before "endstream")
// with a Length over or under it by a byte or two, given directly or by
// reference: the rewrite gives the Length of the data it writes.
TEST(DamagedObjects, ALengthThatDoesNotFitTheDataIsWrittenAsTheData)
{
    const std::string data = "BT /F1 24 Tf 72 700 Td (Hello page one) Tj ET";
    const long long n = static_cast<long long>(data.size());
    const std::pair<const char*, std::string> lengths[] = {
        {"over_by_two", std::to_string(n + 2)},
        {"short_of_the_data", std::to_string(n - 1)},
        {"by_reference_over_by_two", "9 0 R"},
    };
    for (const auto& [name, length] : lengths) {
        SCOPED_TRACE(name);
        std::vector<std::string> bodies = sampleBodies();
        bodies[5] = "<< /Length " + length + " >>\nstream\n" + data + "\nendstream";
        bodies.push_back(std::to_string(n + 2));
        TempDir dir;
        const std::string in = dir / "in.pdf", out = dir / "out.pdf";
        writeFile(in, classicPdf(bodies));
        ASSERT_NO_FATAL_FAILURE(rewrite(in, out));
        std::string text;
        EXPECT_EQ(run("qpdf --check '" + out + "'", &text), 0) << text;
        ASSERT_EQ(run("pdftotext -f 1 -l 1 '" + out + "' -", &text), 0) << text;
        EXPECT_NE(text.find("Hello page one"), std::string::npos) << text;
    }
}

} // namespace

namespace {

// The bytes with the byte after the "obj" of the header of the last
// definition of the object that holds `marker` set to `stray` (or the
// stray bytes inserted there when `insert`); "" when there is no such header.
std::string strayAfterKeyword(std::string pdf, const std::string& marker, const std::string& stray, bool insert)
{
    const std::size_t held = pdf.rfind(marker);
    const std::size_t keyword = held == std::string::npos ? held : pdf.rfind(" obj", held);
    if (keyword == std::string::npos)
        return "";
    pdf.replace(keyword + 4, insert ? 0 : 1, stray);
    return pdf;
}

// Every "xref" keyword of a table misspelt: no section can be read.
std::string tablesLost(std::string pdf)
{
    std::size_t lost = 0;
    for (std::size_t at = pdf.find("\nxref\n"); at != std::string::npos; at = pdf.find("\nxref\n", at), ++lost)
        pdf[at + 3] = 'X';
    return lost ? pdf : "";
}

// A content stream's header with regular bytes glued to its "obj", in the
// newest update (qpdf and MuPDF then show the older definition, poppler
// none) or in the only definition (which all three then lose), found
// through the rows or by a scan: the header is still the object's, the
// bytes are dropped with a warning, and the rewrite shows what the file
// showed before the damage.
TEST(DamagedObjects, StrayBytesAfterAnObjectKeywordAreDropped)
{
    const std::function<std::string(const TempDir&)> updated = updatedByPyMuPdf;
    const std::function<std::string(const TempDir&)> sample = [](const TempDir&) { return samplePdf(); };
    const struct {
        const char* name;
        const std::function<std::string(const TempDir&)>& original;
        const char* marker;   // in the damaged object's data
        std::function<std::string(const std::string&, const char*)> damage;
    } cases[] = {
        {"update_byte_set", updated, "Newer",
         [](const std::string& f, const char* m) { return strayAfterKeyword(f, m, "\xa1", false); }},
        {"update_byte_inserted", updated, "Newer",
         [](const std::string& f, const char* m) { return strayAfterKeyword(f, m, "\xa1", true); }},
        {"update_digit_glued_to_the_dictionary", updated, "Newer",
         [](const std::string& f, const char* m) { return strayAfterKeyword(f, m, "9", false); }},
        {"update_bytes_inserted", updated, "Newer",
         [](const std::string& f, const char* m) { return strayAfterKeyword(f, m, "x4", true); }},
        {"update_found_by_a_scan", updated, "Newer",
         [](const std::string& f, const char* m) { return tablesLost(strayAfterKeyword(f, m, "\xa1", false)); }},
        {"only_definition", sample, "Hello",
         [](const std::string& f, const char* m) { return strayAfterKeyword(f, m, "7", false); }},
        {"only_definition_found_by_a_scan", sample, "Hello",
         [](const std::string& f, const char* m) { return tablesLost(strayAfterKeyword(f, m, "\xa1", false)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string original = c.original(dir);
        ASSERT_FALSE(original.empty());
        const std::string bytes = c.damage(original, c.marker);
        ASSERT_FALSE(bytes.empty());
        const std::string in = dir / "in.pdf", out = dir / "out.pdf", before = dir / "before.pdf";
        writeFile(in, bytes);
        writeFile(before, original);
        // The number of the damaged object, at the start of its header's line.
        const std::size_t line = bytes.rfind('\n', bytes.rfind(" obj", bytes.rfind(c.marker))) + 1;
        const std::string number = bytes.substr(line, bytes.find(' ', line) - line);
        CapturedMessages messages;
        {
            PdfDocument doc;
            ASSERT_EQ(doc.Open(in), 0) << messages.text();
            ASSERT_EQ(doc.Save(out), 0) << messages.text();
        }
        EXPECT_NE(messages.text().find("warning: " + in + ": stray bytes after the header of object " + number +
                                       " were dropped\n"),
                  std::string::npos)
            << messages.text();
        EXPECT_EQ(messages.text().find("found by a scan") != std::string::npos,
                  std::string_view(c.name).ends_with("scan"))
            << messages.text();
        std::string text;
        EXPECT_EQ(run("qpdf --check '" + out + "'", &text), 0) << text;
        auto shown = peers::readingsOf(out), meant = peers::readingsOf(before);
        for (const char* reader : {"qpdf", "poppler", "mupdf"}) {
            ASSERT_TRUE(meant[reader].opened) << reader;
            EXPECT_EQ(shown[reader].text, meant[reader].text) << reader;
            EXPECT_EQ(shown[reader].sizes, meant[reader].sizes) << reader;
        }
    }
}

} // namespace
