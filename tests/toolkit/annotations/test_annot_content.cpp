// Appearance content given in the comment file is kept to what draws
// without resources.
#include <gtest/gtest.h>

#include "toolkit/annotations/annot_import.h"

TEST(AnnotContent, OnlyResourceFreeDrawingStays)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"1 0 0 rg 0 0 50 20 re f", "1 0 0 rg\n0 0 50 20 re\nf\n"},
        {"q 2 w [3 3] 0 d 0 0 m 10 10 l S Q", "q\n2 w\n[3 3] 0 d\n0 0 m\n10 10 l\nS\nQ\n"},
        // Operators that need resources, strings, names and unknown words go
        // with their operands.
        {"1 0 0 RG /X Do /GS0 gs BT /F1 12 Tf (hi) Tj ET 0 0 m", "1 0 0 RG\n0 0 m\n"},
        {"0.5>> 1 g 2 w", "2 w\n"},
        {"1 2 3 rg 1 2 re", "1 2 3 rg\n"},
        {"(unbalanced \\) 1 g", ""},
        {"Q Q q 1 g", "q\n1 g\nQ\n"},
        {"1e999 0 m 99999999999 0 l", "1000000 0 l\n"},
        {"[1 /A] 0 d 4 w", "4 w\n"},
        // Inline image data is no content, whatever its bytes read as.
        {"BI /W 13 /H 1 /BPC 8 /CS /G ID 0 0 9 9 re f EI 1 g", "1 g\n"},
        {"BI /F /DCT ID 0 0 m 9 9 l S\nEI 2 w", "2 w\n"},
        // Brackets and operators inside strings close and draw nothing.
        {"[(a] 0 0 m 5 5 l)] TJ 1 g", "1 g\n"},
        // true, false and null are operands, and an array stands as an
        // operand only of d.
        {"true 0 0 m null 1 g", ""},
        {"1 [2] 3 rg 1 2 [3] re", ""},
        // Comments and form feeds are white space inside arrays too.
        {"[3\f3] 0 d [1 %]\n2] 0 d", "[3 3] 0 d\n[1 2] 0 d\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SanitizeContent(c.in), c.out) << c.in;
}
