// Files that qpdf, poppler and MuPDF read whole although they are spelt or
// built unusually: keys and names written with "#xx" escapes, pages written
// into their parent's Kids, a misspelt "endobj", no PDF header.  Each is
// opened with a full walk of the page tree and with a walk that only counts
// (as a rewrite does), rewritten, and the rewrite checked with qpdf and
// poppler.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "pdf_fixtures.h"
#include "toolkit/core/pdf_document.h"

using namespace fixtures;

namespace {

// The bodies of the sample document with one body changed.
std::vector<std::string> sampleWith(std::initializer_list<std::pair<int, std::string>> changes)
{
    std::vector<std::string> bodies = sampleBodies();
    for (const auto& [number, body] : changes)
        bodies[static_cast<std::size_t>(number - 1)] = body;
    return bodies;
}

// The objects 1..n of the bodies, those in `packed` kept in one object
// stream (object n + 1), with a cross-reference stream (object n + 2).
std::string packedPdf(const std::vector<std::string>& bodies, const std::set<int>& packed)
{
    std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    const int n = static_cast<int>(bodies.size());
    std::vector<long long> at(static_cast<std::size_t>(n) + 3, 0);
    std::vector<std::pair<int, std::string>> members;
    for (int i = 1; i <= n; ++i) {
        if (packed.count(i)) {
            members.emplace_back(i, bodies[static_cast<std::size_t>(i - 1)]);
            continue;
        }
        at[static_cast<std::size_t>(i)] = static_cast<long long>(out.size());
        out += std::to_string(i) + " 0 obj\n" + bodies[static_cast<std::size_t>(i - 1)] + "\nendobj\n";
    }
    at[static_cast<std::size_t>(n) + 1] = static_cast<long long>(out.size());
    out += std::to_string(n + 1) + " 0 obj\n" + objectStream(members) + "\nendobj\n";
    at[static_cast<std::size_t>(n) + 2] = static_cast<long long>(out.size());
    std::string rows;
    int index = 0;
    for (int i = 0; i <= n + 2; ++i) {
        const bool member = packed.count(i) > 0;
        putField(rows, i == 0 ? 0 : member ? 2 : 1, 1);
        putField(rows, member ? static_cast<unsigned long long>(n + 1) : static_cast<unsigned long long>(at[i]), 4);
        putField(rows, i == 0 ? 65535 : member ? index++ : 0, 2);
    }
    out += std::to_string(n + 2) + " 0 obj\n" +
           streamObject(" /Type /XRef /Size " + std::to_string(n + 3) + " /W [1 4 2] /Root 1 0 R", rows) +
           "\nendobj\nstartxref\n" + std::to_string(at[static_cast<std::size_t>(n) + 2]) + "\n%%EOF\n";
    return out;
}

struct Shape {
    const char* name;
    std::function<std::string()> bytes;
};

// Escaped spellings of the keys and names the page walk and the readers
// look for: Pages, Kids, Count, Type, Parent and the page's own keys.
std::vector<std::string> escapedBodies()
{
    std::vector<std::string> b = sampleWith({
        {1, "<< /Type /Cat#61log /P#61ges 2 0 R >>"},
        {2, "<< /Type /Pages /K#69ds [3 0 R 9 0 R] /C#6funt 2 /M#65diaBox [0 0 612 792] >>"},
        {4, "<< /Type /P#61ge /P#61rent 9 0 R /R#65sources << /F#6fnt << /F1 5 0 R >> >> /C#6fntents 7 0 R "
            "/Rotate 90 >>"},
    });
    b.push_back("<< /Type /P#61ges /Parent 2 0 R /K#69ds [4 0 R] /Count 1 >>");
    return b;
}

const Shape kShapes[] = {
    {"escaped_keys", [] { return classicPdf(escapedBodies()); }},
    // The nodes and pages kept in an object stream: the counting walk takes
    // them from the stream's text.
    {"escaped_keys_in_object_stream", [] { return packedPdf(escapedBodies(), {2, 3, 4, 9}); }},
    // The first page written into the Kids of its parent (with Parent), the
    // second as well (without it, so it inherits through the node).
    {"pages_in_kids",
     [] {
         const std::vector<std::string> b = sampleBodies();
         return classicPdf(sampleWith({{2, "<< /Type /Pages /Kids [" + b[2] + " << /Type /Page /Resources << /Font << "
                                               "/F1 5 0 R >> >> /Contents 7 0 R /Rotate 90 >>] /Count 2 "
                                               "/MediaBox [0 0 612 792] >>"},
                                       {3, "<< /Unused true >>"},
                                       {4, "<< /Unused true >>"}}));
     }},
    // "endobj" misspelt after a stream whose Length is right, and after a
    // dictionary; bytes no reader takes between a dictionary and "endobj".
    {"endobj_misspelt",
     [] {
         std::string pdf = samplePdf();
         const std::size_t stream = pdf.find("endobj", pdf.find("6 0 obj"));
         pdf.replace(stream, 6, "endbj ");
         const std::size_t page = pdf.find("endobj", pdf.find("3 0 obj"));
         pdf.replace(page, 6, "enobj ");
         return pdf;
     }},
    {"junk_after_dictionary",
     [] { return classicPdf(sampleWith({{4, sampleBodies()[3] + " @@"}})); }},
    // No "%PDF-" line: the version line spoilt, or junk of more than 1024
    // bytes before the header (the rows then count from the file's start).
    {"header_spoilt",
     [] {
         std::string pdf = samplePdf();
         pdf.replace(0, 5, "%PDX-");
         return pdf;
     }},
    {"header_after_1024_bytes", [] { return std::string(1500, '#') + "\n" + samplePdf(); }},
};

TEST(LenientShapes, FilesOtherReadersTakeWholeAreRewrittenWhole)
{
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        TempDir dir;
        const std::string in = dir / "in.pdf";
        writeFile(in, shape.bytes());
        // qpdf takes the input whole (with warnings for some).
        std::string text;
        const int peer = run("(qpdf --show-npages '" + in + "' 2>/dev/null)", &text);
        EXPECT_TRUE(peer == 0 || peer == 3) << text;
        EXPECT_EQ(text, "2\n");
        for (bool countOnly : {false, true}) {
            SCOPED_TRACE(countOnly ? "counting walk" : "full walk");
            const std::string out = dir / (countOnly ? "counted.pdf" : "out.pdf");
            CapturedMessages messages;
            {
                PdfDocument doc;
                if (countOnly)
                    doc.CountPagesOnly();
                ASSERT_EQ(doc.Open(in), 0) << messages.text();
                EXPECT_EQ(doc.pageCount, 2);
                if (!countOnly) {
                    ASSERT_EQ(doc.Pages().pages.size(), 2u);
                    EXPECT_EQ(doc.Pages().pages[1]->rotation, 90);
                    EXPECT_EQ(doc.Pages().pages[1]->MediaBox[3], 792);
                }
                ASSERT_EQ(doc.Save(out), 0) << messages.text();
            }
            EXPECT_EQ(run("qpdf --check '" + out + "'", &text), 0) << text;
            ASSERT_EQ(run("pdftotext '" + out + "' -", &text), 0) << text;
            EXPECT_NE(text.find("Hello page one"), std::string::npos) << text;
            EXPECT_NE(text.find("Second (two)"), std::string::npos) << text;
            ASSERT_EQ(run("pdfinfo -f 2 -l 2 '" + out + "'", &text), 0) << text;
            EXPECT_NE(text.find("Pages:           2"), std::string::npos) << text;
            EXPECT_NE(text.find("Page    2 size:  612 x 792 pts"), std::string::npos) << text;
            EXPECT_NE(text.find("Page    2 rot:   90"), std::string::npos) << text;
        }
    }
}

// Keys are kept with their escapes decoded, so that every reader of the
// toolkit finds them; a name that needs its escapes keeps them.
TEST(LenientShapes, EscapedNamesAreReadAsTheNamesTheyStandFor)
{
    const std::string text = "7 0 obj\n<< /Ty#70e /P#61ge /N#61me#20Two /A#23 /K#2Fx 1 /S#4a (x) >>\nendobj\n";
    PdfObject root;
    root.ParseIndirectObject(text.data(), text.data() + text.size());
    ASSERT_NE(root.Find("Type"), nullptr);
    EXPECT_EQ(root.Find("Type")->Value(), "Page");
    ASSERT_NE(root.Find("Name#20Two"), nullptr);
    EXPECT_EQ(root.Find("N#61me#20Two"), root.Find("Name#20Two"));
    EXPECT_EQ(root.Find("Name#20Two")->Value(), "A#23");
    EXPECT_NE(FindEntry(&root, "K#2Fx"), nullptr);
    EXPECT_NE(FindEntry(&root, "S#4A"), nullptr);
    EXPECT_EQ(FindEntry(&root, "SJ"), root.Find("S#4A"));
    EXPECT_EQ(root.ToText(), "7 0 obj\n<<\n/Type/Page\n/Name#20Two/A#23\n/K#2Fx 1\n/SJ (x)\n>>\nendobj\n");
}

} // namespace
