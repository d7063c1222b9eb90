// Data that expands without end: what one document may decode is bounded
// in all, the stream that would pass the bound fails alone, and an object
// with more values than the parser keeps as a tree is kept as its text.
#include <gtest/gtest.h>

#include "pdf_fixtures.h"
#include "tiff_strip.h"
#include "toolkit/core/filters.h"
#include "toolkit/core/pdf_document.h"

using namespace fixtures;

namespace {

// Bytes of one value deflated in pieces (no buffer of the whole size).
std::string deflatedZeros(std::size_t total, char byte = '\0')
{
    z_stream z{};
    deflateInit(&z, 1);
    std::string zeros(1 << 20, byte), out;
    char buffer[1 << 16];
    for (std::size_t done = 0; done < total;) {
        std::size_t n = std::min(zeros.size(), total - done);
        done += n;
        z.next_in = reinterpret_cast<Bytef*>(zeros.data());
        z.avail_in = static_cast<uInt>(n);
        int flush = done == total ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

// The sample document with an object stream (object 9) of the given filter
// and data beside it.
std::string withObjectStream(const std::string& filter, const std::string& data)
{
    auto bodies = sampleBodies();
    bodies.push_back("<< /Type /ObjStm /N 1 /First 4 /Filter " + filter + " /Length " + std::to_string(data.size()) +
                     " >>\nstream\n" + data + "\nendstream");
    return classicPdf(bodies);
}

TEST(DecodeLimits, ExpandingStreamsFailAloneAndNothingIsWrittenOverTheInput)
{
    // Both decode to 160 MB of zeros from a few kilobytes; the budget of a
    // small file is 128 MB.
    const std::size_t huge = std::size_t(160) << 20;
    std::vector<std::pair<std::string, std::string>> bombs;
    bombs.emplace_back("[/FlateDecode /FlateDecode]", deflate(deflatedZeros(huge)));
    {
        std::vector<std::uint8_t> zeros(huge, 0);
        std::vector<std::uint8_t> lzw = TiffRawStrip(8192, 20480, 8, COMPRESSION_LZW, 0, zeros.data());
        bombs.emplace_back("[/FlateDecode /LZWDecode]", deflate(std::string(lzw.begin(), lzw.end())));
    }
    for (const auto& [filter, data] : bombs) {
        SCOPED_TRACE(filter);
        TempDir dir;
        std::string in = dir / "in.pdf";
        std::string pdf = withObjectStream(filter, data);
        writeFile(in, pdf);
        CapturedMessages messages;
        {
            PdfDocument doc;
            ASSERT_EQ(doc.Open(in), 0);
            EXPECT_EQ(doc.objects.GetDecodedStream(doc.objects.GetObject(9)), std::nullopt);
            EXPECT_EQ(doc.Save(in), PdfDocument::kSaveRefusedIncomplete);
        }
        EXPECT_NE(messages.text().find("the stream of object 9 decodes to more than"), std::string::npos)
            << messages.text();
        EXPECT_EQ(readFile(in), pdf);
        std::string names;
        run("ls -A '" + dir.path + "'", &names);
        EXPECT_EQ(names, "in.pdf\n");
        // Written elsewhere, everything else is there and the container is
        // kept as it was.
        PdfDocument doc;
        ASSERT_EQ(doc.Open(in), 0);
        ASSERT_EQ(doc.Save(dir / "out.pdf"), 0);
        std::string text;
        EXPECT_EQ(run("qpdf --check '" + dir / "out.pdf" + "'", &text), 0) << text;
        ASSERT_EQ(run("pdftotext '" + dir / "out.pdf" + "' -", &text), 0) << text;
        EXPECT_NE(text.find("Hello page one"), std::string::npos) << text;
    }
}

// Runs quillet with the arguments (settings in the folder) through a
// program that tells the child's peak memory: the exit code, the output and
// the peak in KiB.
struct MeasuredRun {
    int exitCode;
    std::string output;
    long peakKiB;
};

MeasuredRun runMeasured(const TempDir& dir, const std::string& arguments)
{
    const std::string script = dir / "measure.py";
    writeFile(script, "import resource, subprocess, sys\n"
                      "r = subprocess.run(sys.argv[1:])\n"
                      "print('peak', resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
                      "sys.exit(r.returncode)\n");
    MeasuredRun r{};
    r.exitCode = run("PELORIN_HOME='" + dir.path + "' /usr/bin/python3 '" + script + "' '" PELORIN_BIN_DIR "/quillet' " +
                         arguments,
                     &r.output);
    const std::size_t at = r.output.rfind("peak ");
    r.peakKiB = at == std::string::npos ? -1 : std::stol(r.output.substr(at + 5));
    return r;
}

// A file of about 9 MB whose catalog and page tree are kept in an object
// stream that inflates to 600 MB: it fails once the stream passes its
// share of the budget, and no later reading (the scan of the file, the
// sections read again) decodes it again; memory stays far below the size it
// inflates to.
TEST(DecodeLimits, AnObjectStreamThatInflatesWithoutEndFailsOnceAndEarly)
{
    TempDir dir;
    std::string pdf = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    const std::string bomb = deflatedZeros(std::size_t(600) << 20);
    const long long bombAt = static_cast<long long>(pdf.size());
    pdf += "3 0 obj\n<< /Type /ObjStm /N 2 /First 10 /Filter /FlateDecode /Length " + std::to_string(bomb.size()) +
           " >>\nstream\n" + bomb + "\nendstream\nendobj\n";
    // Data that is never decoded makes the file large, and its budget with it.
    std::string padding(std::size_t(9) << 20, '\0');
    unsigned state = 12345;
    for (char& c : padding)
        c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    const long long paddingAt = static_cast<long long>(pdf.size());
    pdf += "4 0 obj\n" + streamObject("", padding) + "\nendobj\n";
    std::string rows;
    const long long xref = static_cast<long long>(pdf.size());
    const unsigned long long at[6] = {0, 3, 3, static_cast<unsigned long long>(bombAt),
                                      static_cast<unsigned long long>(paddingAt), static_cast<unsigned long long>(xref)};
    for (int n = 0; n < 6; ++n) {
        putField(rows, n == 0 ? 0 : n <= 2 ? 2 : 1, 1);
        putField(rows, at[n], 4);
        putField(rows, n == 0 ? 65535 : n == 2 ? 1 : 0, 2);
    }
    pdf += "5 0 obj\n" + streamObject(" /Type /XRef /Size 6 /W [1 4 2] /Root 1 0 R", rows) + "\nendobj\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    const std::string in = dir / "in.pdf";
    writeFile(in, pdf);
    const MeasuredRun r = runMeasured(dir, "-in '" + in + "' -o '" + dir / "out.pdf" + "'");
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("the stream of object 3 decodes to more than"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("would have no catalog"), std::string::npos) << r.output;
    EXPECT_EQ(readFile(in), pdf);
    ASSERT_GT(r.peakKiB, 0) << r.output;
    EXPECT_LT(r.peakKiB, 600L * 1024) << r.output;
}

// One page's content may decode to a share of the document's budget (a
// quarter, 32 MiB for a small file): a page whose content decodes to 64 MiB
// is left out of the export with a message saying why, and the export's
// other page is written; the content is never held whole.
TEST(DecodeLimits, APageWhoseContentDecodesToFarMoreThanItsFileIsNotExported)
{
    TempDir dir;
    const std::string huge = deflatedZeros(std::size_t(64) << 20, ' ');
    auto bodies = sampleBodies();
    bodies[5] = streamObject(" /Filter /FlateDecode", huge);
    const std::string in = dir / "in.pdf";
    writeFile(in, classicPdf(bodies));
    const MeasuredRun r = runMeasured(dir, "-in '" + in + "' -getcontent '" + dir / "index.xml" + "'");
    EXPECT_NE(r.output.find("page 1: its content decodes to more than one page may decode; it was not written."),
              std::string::npos)
        << r.output;
    EXPECT_EQ(readFile(dir / "page0.txt"), "");
    EXPECT_NE(readFile(dir / "page1.txt").find("Second"), std::string::npos);
    ASSERT_GT(r.peakKiB, 0) << r.output;
    EXPECT_LT(r.peakKiB, 400L * 1024) << r.output;
}

TEST(DecodeLimits, TheBudgetCountsEveryStreamOfTheDocument)
{
    // Each stream alone fits; together they pass the budget.
    PdfObjectTable table;
    table.SetDecodeBudget(1000);
    std::string z = deflate(std::string(400, 'x'));
    const auto* data = reinterpret_cast<const std::uint8_t*>(z.data());
    bool over = false;
    EXPECT_TRUE(table.DecodeFilter(data, z.size(), "FlateDecode", over));
    EXPECT_TRUE(table.DecodeFilter(data, z.size(), "FlateDecode", over));
    EXPECT_FALSE(over);
    EXPECT_FALSE(table.DecodeFilter(data, z.size(), "FlateDecode", over));
    EXPECT_TRUE(over);
    // The limit of a single decoder is back as it was.
    EXPECT_EQ(DecodedSizeLimit(), std::size_t(1) << 30);
}

TEST(DecodeLimits, HugeArrayIsKeptAsItsText)
{
    std::string elements;
    for (int i = 0; i < 1100000; ++i)
        elements += "0 ";
    const std::string text = "8 0 obj\n[" + elements + "]\nendobj\n";
    PdfObject root;
    root.ParseIndirectObject(text.data(), text.data() + text.size());
    EXPECT_EQ(root.Kind(), KindName);
    EXPECT_TRUE(root.KeptRawText());
    EXPECT_EQ(root.ChildCount(), 1);
    EXPECT_EQ(root.ToText(), "8 0 obj\n[" + elements + "]\n\nendobj\n");
}

} // namespace
