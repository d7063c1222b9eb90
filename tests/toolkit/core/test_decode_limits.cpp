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

// Zeros deflated in pieces (no buffer of the whole size).
std::string deflatedZeros(std::size_t total)
{
    z_stream z{};
    deflateInit(&z, 1);
    std::string zeros(1 << 20, '\0'), out;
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
