// The content transformer on content streams of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "toolkit/commands/content_transformer.h"
#include "toolkit/core/byte_buffer.h"

namespace {

struct Case {
    const char* in;
    const char* out;
};

std::string transform(const std::string& content)
{
    ContentTransformer t;
    ByteBuffer out;
    EXPECT_EQ(t.Transform(content.data(), content.data() + content.size(), out), 1);
    return std::string(out.View());
}

} // namespace

TEST(ContentTransformer, RewritesCoordinatesUnderCm)
{
    const Case cases[] = {
        // No cm: byte for byte the same, strings and arrays included.
        {"q 1 0 0 RG 10 20 m 30 40 l S Q\n(a) Tj [(b) 5] TJ <41> Tj\r\n", "q 1 0 0 RG 10 20 m 30 40 l S Q\n(a) Tj [(b) 5] TJ <41> Tj\r\n"},
        {"1 0 0 1 100 200 cm\n0 0 m\n10 0 l\nS\n", "\n100.000000 200.000000 m\n110.000000 200.000000 l\nS\n"},
        // Two cm multiply: scale 2, then a move by 10 10 that the scale doubles.
        {"2 0 0 2 0 0 cm 1 0 0 1 10 10 cm 1 1 m", "  22.000000 22.000000 m"},
        // A Q without its q ends the matrix: later coordinates are copied.
        {"1 0 0 1 5 5 cm 0 0 m Q 0 0 m", " 5.000000 5.000000 m Q 0 0 m"},
        // A matrix set inside q ... Q ends with it; one set outside stays.
        {"1 0 0 1 5 5 cm q 2 0 0 2 0 0 cm 1 1 l Q 1 1 l", " q  7.000000 7.000000 l Q 6.000000 6.000000 l"},
        {"q 1 0 0 1 5 5 cm 1 0 0 1 1 1 cm Q 1 1 l", "q   Q 1 1 l"},
        // Curves, rectangles, widths and text matrices.
        {"2 0 0 3 1 1 cm 1 1 2 2 3 3 c 1 1 2 2 v 1 1 2 2 y",
         " 3.000000 4.000000 5.000000 7.000000 7.000000 10.000000 c "
         "3.000000 4.000000 5.000000 7.000000 v 3.000000 4.000000 5.000000 7.000000 y"},
        {"2 0 0 3 1 1 cm 1 1 10 10 re 4 w 1 0 0 1 5 5 Tm BT",
         " 3.000000 4.000000 20.000000 30.000000 re 8.000000 w 2.000000 0.000000 0.000000 3.000000 11.000000 16.000000 Tm "
         "BT"},
        // Operator names inside strings, hex strings and arrays stay.
        {"1 0 0 1 9 9 cm (0 0 m) Tj <6d> Tj [(1 1 l)] TJ", " (0 0 m) Tj <6d> Tj [(1 1 l)] TJ"},
        // A string with escaped and nested parentheses is one operand.
        {"1 0 0 1 9 9 cm (a\\) 0 0 m (b) c) Tj 0 0 m", " (a\\) 0 0 m (b) c) Tj 9.000000 9.000000 m"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transform(c.in), c.out) << c.in;
    }
}

TEST(ContentTransformer, CommentsStringsAndImageDataHideNoOperator)
{
    const Case cases[] = {
        // A comment is white space: its words set nothing, its parenthesis
        // opens no string; it goes out as it stands, or with the operands
        // it stands among when those are rewritten.
        {"1 0 0 1 5 5 cm % q (\n0 0 m Q 0 0 m", " % q (\n5.000000 5.000000 m Q 0 0 m"},
        {"1 0 0 1 5 5 cm 0 % x\n0 m", " 5.000000 5.000000 m"},
        {"1 0 0 1 5 5 cm 0 0 m%x\r\n1 1 l", " 5.000000 5.000000 m%x\r\n6.000000 6.000000 l"},
        // A "]" inside a string of an array ends neither.
        {"1 0 0 1 5 5 cm [(a] 1 1 l)] TJ 0 0 m", " [(a] 1 1 l)] TJ 5.000000 5.000000 m"},
        // Inline image data is copied as it is, whatever its bytes read as.
        {"1 0 0 1 5 5 cm BI /W 8 /H 1 /BPC 8 /CS /G ID 1 2 m (x EI 0 0 m",
         " BI /W 8 /H 1 /BPC 8 /CS /G ID 1 2 m (x EI 5.000000 5.000000 m"},
        {"1 0 0 1 5 5 cm BI /F /Fl ID 1 2 l <EI\nEI 0 0 m", " BI /F /Fl ID 1 2 l <EI\nEI 5.000000 5.000000 m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(transform(c.in), c.out) << c.in;
}

TEST(ContentTransformer, OperandsThatDoNotFitLeaveTheOperator)
{
    // Too few, too many or non-numeric operands: the operator is copied as
    // it stands, and a bad cm sets no matrix.
    const char* cases[][2] = {
        {"1 0 0 1 5 5 cm 7 m", " 7 m"},
        {"1 0 0 1 5 5 cm 1 2 3 m", " 1 2 3 m"},
        {"1 0 0 1 5 5 cm /X 2 l", " /X 2 l"},
        {"1 0 cm 1 1 m", "1 0 cm 1 1 m"},
        {"0 0 1 x cm 1 1 m", "0 0 1 x cm 1 1 m"},
        {"1 0 0 1 5 5 cm 1e3 2 m", " 1e3 2 m"},
        {"1 0 0 1 5 5 cm re", " re"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transform(c[0]), c[1]) << c[0];
}

TEST(ContentTransformer, UnclosedSyntaxEndsAtTheData)
{
    // Each input stops short inside a string, hex string or array; the
    // scan ends at the last byte and the rest is copied.
    for (const std::string in : {"1 0 0 1 5 5 cm (abc\\", "1 0 0 1 5 5 cm <4142", "1 0 0 1 5 5 cm [1 2",
                                 "1 0 0 1 5 5 cm (a(b)", "q", "1 0 0 1 5 5 cm 0"}) {
        // A heap copy of exactly the bytes, so that a read past them shows.
        std::string copy(in);
        const std::string out = transform(copy);
        EXPECT_EQ(out, in.substr(in.find("cm") == std::string::npos ? 0 : in.find("cm") + 2)) << in;
    }
    EXPECT_EQ(transform(""), "");
}

TEST(ContentTransformer, OperatorTable)
{
    EXPECT_EQ(ContentTransformer::FindOperator("\""), 0);
    EXPECT_EQ(ContentTransformer::FindOperator("y"), 72);
    EXPECT_EQ(ContentTransformer::OperatorName(ContentTransformer::FindOperator("scn")), "scn");
    for (const char* word : {"", "Tjx", "cM", "BTT", "true"})
        EXPECT_EQ(ContentTransformer::FindOperator(word), -1) << word;
    int transforms = 0;
    for (int i = 0; i < 73; ++i)
        transforms += ContentTransformer::IsTransformOperator(i);
    EXPECT_EQ(transforms, 12);
    EXPECT_FALSE(ContentTransformer::IsTransformOperator(-1));
    EXPECT_FALSE(ContentTransformer::IsTransformOperator(73));
    ContentMatrix scale{2, 0, 0, 3, 0, 0};
    ContentMatrix move{1, 0, 0, 1, 10, 20};
    const ContentMatrix r = MultiplyMatrix(move, scale);
    EXPECT_FLOAT_EQ(r.e, 20);
    EXPECT_FLOAT_EQ(r.f, 60);
    EXPECT_EQ(r.nesting, 1);
}

TEST(ContentTransformer, EveryCutOfTheDataStaysInsideIt)
{
    // Each prefix is copied to a block of exactly its size, so that a read
    // past its end shows under the address sanitizer.
    const std::string content = "q 2 0 0 2 5 5 cm (a\\)b\\\\) Tj <41 42> Tj [(x) 3 (y)] TJ 1 2 m 3 4 l 1 2 3 4 re "
                                "0.5 w 1 0 0 1 9 9 Tm BT /F1 12 Tf ET 1 2 3 4 5 6 c Q 7 8 m";
    for (std::size_t n = 0; n <= content.size(); ++n) {
        std::unique_ptr<char[]> block(new char[n ? n : 1]);
        std::memcpy(block.get(), content.data(), n);
        ContentTransformer t;
        ByteBuffer out;
        EXPECT_EQ(t.Transform(block.get(), block.get() + n, out), 1);
        // Nothing under a matrix is lost: what is not rewritten is copied.
        if (n < content.find("cm"))
            EXPECT_EQ(std::string(out.View()), content.substr(0, n));
    }
}
