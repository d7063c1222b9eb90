// Stream data access of the object table: filter lists, the length that
// counts, decoding through the chain and the two setters.
#include <gtest/gtest.h>

#include "pdf_fixtures.h"
#include "toolkit/core/pdf_document.h"

using namespace fixtures;

namespace {

// Each entry becomes one stream object of a shared document. A negative `length` stands for the
// byte count of `data`; such a case names no /Length, and the test adds one.
struct StreamCase {
    const char* name;
    std::string dictionary;   // entries besides the stream data
    std::string data;         // bytes between "stream\n" and "endstream"
    // Names as the table reports them: an abbreviation such as /Fl or /A85 is expected back in its
    // full form.
    std::vector<std::string> filters;
    long long length;
    std::string decoded;
};

const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "not really a picture" + std::string("\xFF\xD9", 2);

// The order matters: entry 0 becomes object 10, and the setter checks at the end of the test use
// objects 13 (indirect length), 14 (no length) and 15 (two filters). Insert new cases after those.
// The first three entries pin how a wrong /Length is treated: 1000 holds against 1002 bytes ending
// in CR LF, 1003 replaces 1000 when no line end explains the gap, and 1002 is still reported when
// only 1000 bytes exist and decode.
const StreamCase kStreams[] = {
    {"length_two_short_of_the_data", "/Length 1000", std::string(1000, 'a') + "\r\n", {}, 1000, std::string(1000, 'a')},
    {"length_three_short_of_the_data", "/Length 1000", std::string(1003, 'b'), {}, 1003, std::string(1003, 'b')},
    {"length_beyond_the_data", "/Length 1002", std::string(1000, 'c'), {}, 1002, std::string(1000, 'c')},
    {"indirect_length", "/Length 9 0 R", "hello\n", {}, 5, "hello"},
    {"no_length", "", "ignored", {}, 0, ""},
    {"flate_then_ascii85", "/Filter [/Fl /A85]", deflate(ascii85("plain text")), {"FlateDecode", "ASCII85Decode"}, -1,
     "plain text"},
    {"flate_then_jpeg", "/Filter [/FlateDecode /DCTDecode]", deflate(kJpeg), {"FlateDecode", "DCTDecode"}, -1, kJpeg},
    {"one_abbreviated_name", "/Filter /A85", ascii85("xyz"), {"ASCII85Decode"}, -1, "xyz"},
};

TEST(StreamData, LengthsFiltersAndDecodedData)
{
    // Objects 1 to 3 make a document; each stream is object 10 onwards and
    // object 9 holds the indirect length.
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
        "null", "null", "null", "null", "null",
        "5",
    };
    for (const StreamCase& c : kStreams) {
        std::string dictionary = c.dictionary;
        if (c.length < 0 && dictionary.find("/Length") == std::string::npos)
            dictionary += " /Length " + std::to_string(c.data.size());
        // No line break is put before "endstream", so the data ends in one only where the case
        // supplies it.
        bodies.push_back("<< " + dictionary + " >>\nstream\n" + c.data + "endstream");
    }
    TempDir dir;
    writeFile(dir / "streams.pdf", classicPdf(bodies, ""));
    PdfDocument doc;
    ASSERT_EQ(doc.Open(dir / "streams.pdf"), 0);
    int number = 10;
    for (const StreamCase& c : kStreams) {
        SCOPED_TRACE(c.name);
        PdfObject* stream = doc.objects.GetObject(number++);
        ASSERT_NE(stream, nullptr);
        std::vector<std::string> names;
        doc.objects.GetFilterNames(stream, names);
        EXPECT_EQ(names, c.filters);
        long long expected = c.length < 0 ? static_cast<long long>(c.data.size()) : c.length;
        EXPECT_EQ(doc.objects.GetStreamLength(stream), expected);
        auto decoded = doc.objects.GetDecodedStream(stream);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.decoded);
    }
    // The setters: an indirect Length changes its object, a direct one its
    // value; a filter array becomes one name.
    PdfObject* indirect = doc.objects.GetObject(13);
    EXPECT_EQ(doc.objects.SetStreamLength(indirect, 6), 1);
    // Object 9 is a bare number, which the parser holds as the first child of the root node.
    EXPECT_EQ(doc.objects.GetObject(9)->GetChild(0)->Value(), "6");
    // Object 14 has no /Length entry, so nothing is there to change and the setter returns 0.
    EXPECT_EQ(doc.objects.SetStreamLength(doc.objects.GetObject(14), 3), 0);
    PdfObject* chained = doc.objects.GetObject(15);
    EXPECT_EQ(doc.objects.SetFilterName(chained, "FlateDecode"), 1);
    std::vector<std::string> names;
    doc.objects.GetFilterNames(chained, names);
    EXPECT_EQ(names, std::vector<std::string>{"FlateDecode"});
    // The written text shows a plain name, not an array with one element.
    EXPECT_NE(chained->ToText().find("\n/Filter/FlateDecode\n"), std::string::npos) << chained->ToText();
}

} // namespace
