// The filter-chain decoder of the object table: every filter, chains,
// parameters given as a dictionary, an array with nulls or a reference,
// the PNG and TIFF predictors, damaged data of each filter, filters and
// parameters it does not follow, and the decode budget.  The encoders are
// zlib, libtiff, Ghostscript and the small encoders below.
#include <gtest/gtest.h>

#include "pdf_fixtures.h"
#include "tiff_strip.h"
#include "toolkit/core/filters.h"
#include "toolkit/core/pdf_document.h"

using namespace fixtures;

namespace {

using Outcome = StreamDecoding::Outcome;

// 4000 bytes of page content.
std::string pageText()
{
    std::string text;
    // The loop overshoots and the resize cuts the last line, giving exactly 4000 bytes. That is a
    // multiple of 10, which the row encoders below need for their 10-byte rows.
    for (int line = 1; text.size() < 4000; ++line)
        text += "BT /F1 10 Tf 72 " + std::to_string(800 - line) + " Td (Line " + std::to_string(line) + ") Tj ET\n";
    text.resize(4000);
    return text;
}

// Literal runs of up to 100 bytes, and a repeated run where bytes repeat.
std::string runLength(const std::string& data)
{
    std::string out;
    for (std::size_t i = 0; i < data.size();) {
        // Counts equal bytes from `i`, at most 128, the longest run that one length byte can
        // express.
        std::size_t same = 1;
        while (i + same < data.size() && same < 128 && data[i + same] == data[i])
            ++same;
        // A run of `same` bytes is written as 257 - same followed by the byte: 3 gives 254 and 128
        // gives 129. So 300 equal bytes met at the start of a run become runs of 128, 128 and 44.
        // Shorter repeats go into a literal run.
        if (same >= 3) {
            out += static_cast<char>(257 - same);
            out += data[i];
            i += same;
            continue;
        }
        // A literal run is not searched for repeats, so equal bytes inside it are copied as they
        // are. Its length byte is the count less one: 100 bytes are announced by 99.
        const std::size_t n = std::min<std::size_t>(100, data.size() - i);
        out += static_cast<char>(n - 1);
        out.append(data, i, n);
        i += n;
    }
    // Length byte 128 marks the end of the data.
    return out + '\x80';
}

// Rows of `columns` bytes, one byte per sample: PNG rows alternate between
// the Sub and Up types; TIFF rows hold differences to the left sample.
std::string pngRows(const std::string& data, std::size_t columns)
{
    std::string out;
    // Each pass reads a full row, so the data size must be a multiple of `columns`.
    for (std::size_t row = 0; row * columns < data.size(); ++row) {
        const int type = row % 2 ? 2 : 1;
        // Every row carries its own type byte, so 10 columns take 11 encoded bytes. Cutting the
        // encoded rows at 115 bytes therefore leaves ten whole rows and five bytes of the next,
        // which is what the case with the short last row relies on.
        out += static_cast<char>(type);
        for (std::size_t i = 0; i < columns; ++i) {
            const std::size_t at = row * columns + i;
            // Sub subtracts the byte to the left, with 0 before the first column; Up subtracts the
            // byte above. Row 0 of the page text starts "BT", so it is written as type 1, then 66,
            // then 84 - 66 = 18.
            const int before = type == 1 ? (i ? data[at - 1] : 0) : (row ? data[at - columns] : 0);
            // The cast keeps the difference modulo 256, so a negative difference still decodes to
            // the original byte.
            out += static_cast<char>(data[at] - before);
        }
    }
    return out;
}

// Unlike the PNG rows there is no type byte, so the result is as long as the input.
std::string tiffRows(const std::string& data, std::size_t columns)
{
    std::string out = data;
    // Differences are taken from `data`, not from `out`, whose left neighbour has already been
    // replaced by a difference. The first byte of each row stays as it is.
    for (std::size_t at = 0; at < data.size(); ++at)
        if (at % columns)
            out[at] = static_cast<char>(data[at] - data[at - 1]);
    return out;
}

std::string bytes(const std::vector<std::uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

// Hands the data to libtiff as a picture of 10 rows with 8-bit samples, so 4000 bytes make rows of
// 400. The size must be a multiple of 10 for the rows to cover all of it. These codes widen one
// code early, which matches both the default and /EarlyChange 1.
std::string lzw(const std::string& data)
{
    std::vector<std::uint8_t> rows(data.begin(), data.end());
    return bytes(TiffRawStrip(std::uint32_t(data.size() / 10), 10, 8, COMPRESSION_LZW, 0, rows.data()));
}

// Ghostscript's encoder with /EarlyChange 0.
std::string lzwLate(const TempDir& dir, const std::string& data)
{
    const std::string encoded = lzwByGhostscript(dir.path, data, 0);
    // An encoder that yields nothing is reported here, not only as a decoding mismatch later.
    // ASSERT_FALSE could not be used, as it needs a function that returns void.
    EXPECT_FALSE(encoded.empty());
    return encoded;
}

// One stream and what decoding it must give. The cases are filled in by position, so one that sets
// `good` has to spell out `images` before it.
struct DecoderCase {
    std::string name;
    std::string dictionary;   // entries besides /Length
    std::string data;
    Outcome outcome;
    std::string decoded;      // the whole data; when damaged, the data as written
    // How many filters from the front of the chain were undone. A filter whose data was damaged
    // still counts; one that is not followed does not, nor does a flate filter whose predictor
    // cannot be undone, even though its inflated data is returned.
    std::size_t undone;
    bool images = false;
    // Damaged: how many bytes at least decode as written (else the data
    // given is a beginning of the data as written).
    std::size_t good = std::string::npos;
};

// A document of the cases' streams, objects 10 onwards; object 4 holds
// parameters that a case names by reference.
class StreamDecoder : public ::testing::Test {
protected:
    // Puts all cases into one file and decodes them in the same order, so the object number alone
    // ties a result to its case. The nine fixed bodies must stay nine, or the streams no longer
    // start at object 10.
    void check(const std::vector<DecoderCase>& cases)
    {
        std::vector<std::string> bodies = {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
            "<< /Predictor 12 /Columns 10 >>",
            "null", "null", "null", "null", "null",
        };
        for (const DecoderCase& c : cases)
            bodies.push_back(streamObject(" " + c.dictionary, c.data));
        writeFile(dir / "streams.pdf", classicPdf(bodies, ""));
        PdfDocument doc;
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(doc.Open(dir / "streams.pdf"), 0);
        int number = 10;
        for (const DecoderCase& c : cases) {
            SCOPED_TRACE(c.name);
            StreamDecoding d = doc.objects.DecodeStream(doc.objects.GetObject(number++), StreamDecodeOptions{c.images});
            EXPECT_EQ(int(d.outcome), int(c.outcome));
            EXPECT_EQ(d.undone, c.undone);
            const std::string got = bytes(d.data);
            if (c.outcome == Outcome::Damaged) {
                // Without `good`, n is the size of the result, so everything returned must be a
                // beginning of the expected data; an empty result passes too. With `good`, only
                // that many bytes are compared and at least that many must be there, because bytes
                // decoded after the damage may differ. The broken flate byte, for example, must
                // leave the first 1000 bytes intact.
                const std::size_t n = std::min(got.size(), c.good);
                EXPECT_EQ(got.substr(0, n), c.decoded.substr(0, n));
                if (c.good != std::string::npos)
                    EXPECT_GE(got.size(), c.good);
            } else {
                EXPECT_EQ(got.size(), c.decoded.size());
                // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of bytes;
                // the sizes are reported by the line before.
                EXPECT_TRUE(got == c.decoded);
            }
        }
    }
    // Googletest builds a new fixture for each test, so tests do not share files.
    TempDir dir;
};

TEST_F(StreamDecoder, FiltersChainsAndParameters)
{
    const std::string text = pageText();
    const std::string late = lzwLate(dir, text);
    const std::string z = deflate(text);
    // A row of 64 one-bit pixels takes 8 bytes, and 16 rows make 128 bytes.
    std::vector<std::uint8_t> fax(64 / 8 * 16);
    // Since 37 and 7 share no factor, the condition holds for every seventh byte: 0, 7, 14, 21 and
    // so on. With 8 bytes to a row the odd byte moves one place left from row to row, so the rows
    // differ from each other.
    for (std::size_t i = 0; i < fax.size(); ++i)
        fax[i] = std::uint8_t(i * 37 % 7 == 0 ? 0xF0 : 0x0F);
    const std::string g4 = bytes(TiffRawStrip(64, 16, 1, COMPRESSION_CCITTFAX4, 0, fax.data()));
    std::string rows;   // black is 0 when BlackIs1 is false
    // The decoded fax data is expected inverted against the bitmap given to libtiff: 0x0F comes
    // out as 0xF0.
    for (std::uint8_t b : fax)
        rows += static_cast<char>(~b);
    // Only the markers at both ends are those of a JPEG. A case that ends Complete with this data
    // shows that it was passed on, not decoded.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "not really a picture" + std::string("\xFF\xD9", 2);

    // /Predictor 12 and 15 both read rows of mixed types, as each row's type byte decides. A
    // missing flate check value is accepted, a wrong one is damage. The bad LZW data, 20 E5 80,
    // splits into the 9-bit codes 65 and 406: the first gives "A", the second lies far above the
    // next free code, 258. In the cut run-length data, 09 announces ten literal bytes but three
    // follow, and FE announces a repeated byte that is not there.
    check({
        {"no filter", "", text, Outcome::Complete, text, 0},
        {"flate", "/Filter /FlateDecode", z, Outcome::Complete, text, 1},
        {"flate abbreviated, in an array", "/Filter [/Fl]", z, Outcome::Complete, text, 1},
        {"ascii85", "/Filter /ASCII85Decode", ascii85(text), Outcome::Complete, text, 1},
        {"run length", "/Filter /RunLengthDecode", runLength(text + std::string(300, ' ')), Outcome::Complete,
         text + std::string(300, ' '), 1},
        {"lzw, early change by default", "/Filter /LZWDecode", lzw(text), Outcome::Complete, text, 1},
        {"lzw, early change 1", "/Filter /LZW /DecodeParms << /EarlyChange 1 >>", lzw(text), Outcome::Complete, text, 1},
        {"lzw, early change 0", "/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>", late, Outcome::Complete, text, 1},
        {"ascii85 then lzw, parameters with a null", "/Filter [/A85 /LZWDecode] /DecodeParms [null << /EarlyChange 0 >>]",
         ascii85(late), Outcome::Complete, text, 2},
        {"flate then ascii85 then run length", "/Filter [/FlateDecode /ASCII85Decode /RL]",
         deflate(ascii85(runLength(text))), Outcome::Complete, text, 3},
        {"flate with the PNG predictor", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 10 >>",
         deflate(pngRows(text, 10)), Outcome::Complete, text, 1},
        {"flate with the PNG predictor, parameters by reference", "/Filter /FlateDecode /DecodeParms 4 0 R",
         deflate(pngRows(text, 10)), Outcome::Complete, text, 1},
        {"ascii85 then flate with the PNG predictor", "/Filter [/A85 /Fl] /DecodeParms [null << /Predictor 15 /Columns 10 >>]",
         ascii85(deflate(pngRows(text, 10))), Outcome::Complete, text, 2},
        {"flate with the TIFF predictor", "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 10 /Colors 1 >>",
         deflate(tiffRows(text, 10)), Outcome::Complete, text, 1},
        {"lzw with the TIFF predictor", "/Filter /LZWDecode /DecodeParms << /Predictor 2 /Columns 10 >>",
         lzw(tiffRows(text, 10)), Outcome::Complete, text, 1},
        {"flate with a check value missing", "/Filter /FlateDecode", z.substr(0, z.size() - 4), Outcome::Complete, text, 1},
        {"empty flate data", "/Filter /FlateDecode", "", Outcome::Complete, "", 1},
        {"a predictor on a filter that has none", "/Filter /A85 /DecodeParms << /Predictor 12 /Columns 10 >>",
         ascii85(text), Outcome::Complete, text, 1},
        // Damaged data: what decoded before the damage.
        {"flate cut in the middle", "/Filter /FlateDecode", z.substr(0, z.size() / 2), Outcome::Damaged, text, 1},
        {"flate with a broken byte", "/Filter /FlateDecode",
         z.substr(0, z.size() / 2) + std::string(8, '\xFF') + z.substr(z.size() / 2 + 8), Outcome::Damaged, text, 1, false,
         1000},
        {"flate with a wrong check value", "/Filter /FlateDecode", z.substr(0, z.size() - 1) + char(~z.back()),
         Outcome::Damaged, text, 1, false, text.size()},
        {"flate that is no flate", "/Filter /FlateDecode", text, Outcome::Damaged, "", 1},
        {"ascii85 with a byte that is no digit", "/Filter /ASCII85Decode",
         ascii85(text.substr(0, 400)).replace(200, 1, "x"), Outcome::Damaged, text.substr(0, 400), 1, false, 150},
        {"lzw with a code above the next free one", "/Filter /LZWDecode", std::string("\x20\xE5\x80", 3), Outcome::Damaged,
         "A?", 1},
        {"run length cut inside a literal run", "/Filter /RunLengthDecode", std::string("\x09" "abc", 4), Outcome::Damaged,
         "abcdefghij", 1},
        {"run length cut before a repeated byte", "/Filter /RunLengthDecode", std::string("\x02" "abc\xFE", 5),
         Outcome::Damaged, "abcd", 1},
        {"the predictor's last row cut short", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 10 >>",
         deflate(pngRows(text, 10).substr(0, 115)), Outcome::Damaged, text, 1},
        {"damage early in a chain goes on through the chain", "/Filter [/A85 /Fl]", ascii85(z.substr(0, z.size() / 2)),
         Outcome::Damaged, text, 2},
        // What the decoder does not follow: the data as far as it came.
        {"lzw, early change 2", "/Filter /LZWDecode /DecodeParms << /EarlyChange 2 >>", late, Outcome::NotFollowed, late, 0},
        {"an unknown filter", "/Filter /ASCIIHexDecode", "414243>", Outcome::NotFollowed, "414243>", 0},
        {"an unknown filter after flate", "/Filter [/FlateDecode /ASCIIHexDecode]", deflate("414243>"),
         Outcome::NotFollowed, "414243>", 1},
        {"a predictor that cannot be undone", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 0 >>", z,
         Outcome::NotFollowed, text, 0},
        {"jpeg data", "/Filter [/FlateDecode /DCTDecode]", deflate(jpeg), Outcome::NotFollowed, jpeg, 1},
        {"fax data", "/Filter /CCITTFaxDecode /Width 64 /Height 16 /DecodeParms << /K -1 >>", g4, Outcome::NotFollowed, g4,
         0},
        // Images: JPEG data at the end is kept, fax data is decoded.
        {"an image's jpeg data", "/Filter [/FlateDecode /DCTDecode]", deflate(jpeg), Outcome::Complete, jpeg, 1, true},
        {"an image's jpeg data with its first bytes swapped", "/Filter /DCTDecode", jpeg.substr(1, 1) + jpeg.substr(0, 1) +
         jpeg.substr(2), Outcome::Complete, jpeg, 0, true},
        {"an image's jpeg data before another filter", "/Filter [/DCTDecode /FlateDecode]", jpeg, Outcome::NotFollowed, jpeg,
         0, true},
        {"an image's fax data", "/Filter /CCITTFaxDecode /Width 64 /Height 16 /DecodeParms << /K -1 >>", g4,
         Outcome::Complete, rows, 1, true},
        {"an image's flate data with a predictor", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 10 >>",
         deflate(pngRows(text, 10)), Outcome::Complete, text, 1, true},
    });
}

// The whole chain, image data too, counts against one budget; data that
// passes the size limit of one decoder is cut and is no longer whole.
TEST_F(StreamDecoder, OneBudgetAndOneSizeLimitForEveryStream)
{
    // Decodes to 400 bytes, exactly what the 20 by 20 image with 8-bit gray samples needs.
    const std::string x = deflate(std::string(400, 'x'));
    const std::string image = "/Filter /FlateDecode /Subtype /Image /Width 20 /Height 20 /BitsPerComponent 8 "
                              "/ColorSpace /DeviceGray";
    // The two images become objects 4 and 5. Object 6 holds the same data deflated twice, so its
    // chain needs two decoding steps.
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
        streamObject(" " + image, x),
        streamObject(" " + image, x),
        streamObject(" /Filter [/FlateDecode /FlateDecode]", deflate(x)),
    };
    writeFile(dir / "budget.pdf", classicPdf(bodies, ""));
    PdfDocument doc;
    ASSERT_EQ(doc.Open(dir / "budget.pdf"), 0);
    // Each image takes 400 of the 1000 bytes, which leaves 200. The second step of object 6 would
    // give another 400 and passes the budget. The decoding order therefore matters.
    doc.objects.SetDecodeBudget(1000);
    EXPECT_EQ(int(doc.objects.DecodeStream(doc.objects.GetObject(4), {true}).outcome), int(Outcome::Complete));
    EXPECT_EQ(int(doc.objects.DecodeStream(doc.objects.GetObject(5), {true}).outcome), int(Outcome::Complete));
    StreamDecoding over = doc.objects.DecodeStream(doc.objects.GetObject(6));
    EXPECT_EQ(int(over.outcome), int(Outcome::OverBudget));
    // Going over the budget returns no data at all, while damaged data returns what was decoded so
    // far.
    EXPECT_TRUE(over.data.empty());

    // The first document has used up most of its budget, so the size limit is tested on a newly
    // opened one.
    PdfDocument fresh;
    ASSERT_EQ(fresh.Open(dir / "budget.pdf"), 0);
    {
        // The limit holds until the end of this block. Of 400 bytes the first 300 are kept, and
        // the outcome is Damaged because the data is no longer whole.
        DecodedSizeLimitScope limit(300);
        StreamDecoding cut = fresh.objects.DecodeStream(fresh.objects.GetObject(4));
        EXPECT_EQ(int(cut.outcome), int(Outcome::Damaged));
        EXPECT_EQ(bytes(cut.data), std::string(300, 'x'));
    }
    // The chain that went over the budget before now completes, so neither its data nor a lasting
    // size limit was the cause.
    EXPECT_EQ(int(fresh.objects.DecodeStream(fresh.objects.GetObject(6)).outcome), int(Outcome::Complete));
}

// The sample document with pages 3 and 4 and the font 5 in an object
// stream (9) of the given filter entries and encoded data, under a
// cross-reference stream (10).
std::string objectStreamPdf(const std::string& filter, const std::string& encoded)
{
    const std::vector<std::string> bodies = sampleBodies();
    std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    // Indexed by object number, 0 to 10. The entries for 3, 4 and 5 stay 0 and are not written,
    // because those objects are found through stream 9.
    std::vector<long long> offsets(11, 0);
    // Objects 3 to 5 are left out here, as they exist only inside the object stream. Body n is at
    // index n - 1.
    for (int n : {1, 2, 6, 7, 8}) {
        offsets[std::size_t(n)] = static_cast<long long>(out.size());
        out += std::to_string(n) + " 0 obj\n" + bodies[std::size_t(n - 1)] + "\nendobj\n";
    }
    offsets[9] = static_cast<long long>(out.size());
    // `filter` directly follows "/First ", so it must begin with that number; the filter entries
    // come after it.
    out += "9 0 obj\n" + streamObject(" /Type /ObjStm /N 3 /First " + filter, encoded) + "\nendobj\n";
    // Recorded before the rows are built, because the cross-reference stream lists its own
    // position too.
    offsets[10] = static_cast<long long>(out.size());
    std::string rows;
    for (int n = 0; n <= 10; ++n) {
        const bool member = n >= 3 && n <= 5;
        // Each row has the widths of /W [1 4 2], 7 bytes. The type is 0 for the free object 0, 2
        // for a member of the object stream and 1 for an object at a file offset.
        putField(rows, n == 0 ? 0 : member ? 2 : 1, 1);
        // For a member this field is the number of its object stream, 9, instead of an offset.
        putField(rows, member ? 9 : static_cast<unsigned long long>(offsets[std::size_t(n)]), 4);
        // For a member this is its index in the stream: object 3 has 0 and object 5 has 2.
        // Otherwise it is the generation, 65535 for the free entry.
        putField(rows, n == 0 ? 65535 : member ? static_cast<unsigned long long>(n - 3) : 0, 2);
    }
    out += "10 0 obj\n" + streamObject(" /Type /XRef /Size 11 /W [1 4 2] /Root 1 0 R /Info 8 0 R", rows) +
           "\nendobj\nstartxref\n" + std::to_string(offsets[10]) + "\n%%EOF\n";
    return out;
}

// Object streams whose rows are predicted or whose LZW codes widen late are
// read whole: their objects are there and the rewrite keeps the pages.
TEST_F(StreamDecoder, ObjectStreamsOfEveryEncodingExpand)
{
    const std::vector<std::string> bodies = sampleBodies();
    std::string header, members;
    for (int n = 3; n <= 5; ++n) {
        // The offset counts from the first member, not from the start of the stream, so it is
        // taken before the body is appended.
        header += std::to_string(n) + " " + std::to_string(members.size()) + " ";
        members += bodies[std::size_t(n - 1)] + "\n";
    }
    std::string content = header + members;
    // Pads with blanks to the next multiple of 10, 123 to 130 for example, so that the PNG rows
    // and their 10 columns come out even. Blanks after the last object do not change it.
    content.resize((content.size() + 9) / 10 * 10, ' ');
    // The header's length is where the first member begins, which is the value of /First.
    const std::string first = std::to_string(header.size());
    const struct {
        const char* name;
        std::string filter, data;
    } cases[] = {
        {"flate", first + " /Filter /FlateDecode", deflate(content)},
        {"flate with the PNG predictor", first + " /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 10 >>",
         deflate(pngRows(content, 10))},
        {"lzw, early change 0", first + " /Filter [/LZWDecode] /DecodeParms [<< /EarlyChange 0 >>]",
         lzwLate(dir, content)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "in.pdf", objectStreamPdf(c.filter, c.data));
        PdfDocument doc;
        ASSERT_EQ(doc.Open(dir / "in.pdf"), 0);
        // Object 5 exists only inside the object stream, so finding it proves that the stream was
        // decoded and split.
        PdfObject* font = doc.objects.GetObject(5);
        ASSERT_NE(font, nullptr);
        EXPECT_NE(font->ToText().find("Helvetica"), std::string::npos) << font->ToText();
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(doc.objects.Problems().empty()) << doc.objects.Problems().front();
        ASSERT_EQ(doc.Save(dir / "out.pdf"), 0);
        std::string text;
        // The saved file is also judged by outside tools: qpdf must find its structure sound, and
        // pdftotext must find the text of both pages, whose page objects came from the object
        // stream.
        EXPECT_EQ(run("qpdf --check '" + dir / "out.pdf" + "'", &text), 0) << text;
        ASSERT_EQ(run("pdftotext '" + dir / "out.pdf" + "' -", &text), 0) << text;
        EXPECT_NE(text.find("Hello page one"), std::string::npos) << text;
        EXPECT_NE(text.find("Second (two)"), std::string::npos) << text;
    }
}

} // namespace
