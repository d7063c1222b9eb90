// Page boxes, rotation, the rotation matrix and the procedure-set merge.
#include <gtest/gtest.h>

#include "engine_doc_fixture.h"
#include "pdf/zent_load.h"

using enginetest::CapturedDoc;

TEST(PageBox, BoxesFromThePageText) {
    CapturedDoc doc;
    struct Case {
        std::string text;
        float want[4];    // x0, y0, width, height
        float media[4];
    };
    const Case cases[] = {
        {"<< /MediaBox [0 0 612 792] >>", {0, 0, 612, 792}, {0, 0, 612, 792}},
        {"<< /MediaBox [0 0 612 792] /CropBox [36 36 576 756] >>", {36, 36, 540, 720}, {0, 0, 612, 792}},
        {"<< /MediaBox [-10.5 0 600 8e2] >>", {-10.5f, 0, 610.5f, 800}, {-10.5f, 0, 600, 800}},
        {"<< /mediabox [ 1 2 3 4 ] >>", {1, 2, 2, 2}, {1, 2, 3, 4}},
        // Signs, points and exponents; a whole number too long for the
        // short way; a reference to an object the text has not, which is 0.
        {"<< /MediaBox [+5 -0 612.25 792.] >>", {5, 0, 607.25f, 792}, {5, 0, 612.25f, 792}},
        {"<< /MediaBox [0 0 .5 1e1] >>", {0, 0, 0.5f, 10}, {0, 0, 0.5f, 10}},
        {"<< /MediaBox [0 0 1234567890 3 0 R] >>", {0, 0, 1234567890.0f, 0}, {0, 0, 1234567890.0f, 0}},
        // A token that only starts like a number is none: it counts as 0.
        {"<< /MediaBox [0 0 3r00 200] >>", {0, 0, 0, 200}, {0, 0, 0, 200}},
        {"<< /MediaBox [0 0 300 2j0 ] >>", {0, 0, 300, 0}, {0, 0, 300, 0}},
        {"<< /Type /Page >>", {7, 7, 7, 7}, {9, 9, 9, 9}},   // nothing found: values kept
    };
    for (const Case& c : cases) {
        float x = 7, y = 7, w = 7, h = 7, media[4] = {9, 9, 9, 9};
        EXPECT_EQ(1, zentReadPageBox(doc.ctx, c.text, x, y, w, h, media));
        const float got[4] = {x, y, w, h};
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(c.want[i], got[i]) << c.text << " #" << i;
            EXPECT_FLOAT_EQ(c.media[i], media[i]) << c.text << " media #" << i;
        }
    }
    float x = 1, y = 1, w = 1, h = 1;
    EXPECT_EQ(0, zentReadPageBox(doc.ctx, "", x, y, w, h));
}

// Any multiple of 90 degrees turns the page as displayed; -90 is 270.
TEST(PageBox, RotationAndItsMatrix) {
    CapturedDoc doc;
    struct Case {
        const char* text;
        int rotate;
        bool swapped;
    };
    const Case cases[] = {{"<< /Rotate 90 >>", 90, true},   {"<< /Rotate 180 >>", 180, false},
                          {"<< /Rotate -90 >>", 270, true}, {"<< /Rotate 450 >>", 90, true},
                          {"<< /Type /Page >>", 0, false},  {"<< /Rotate 45 >>", 45, false}};
    for (const Case& c : cases) {
        float a = 0, b = 10, cc = 612, d = 792;
        zentReadRotate(doc.ctx, c.text, a, b, cc, d);
        EXPECT_EQ(c.rotate, doc.ctx->pageRotate) << c.text;
        EXPECT_EQ(c.swapped ? 792.0f : 612.0f, cc) << c.text;
        EXPECT_EQ(c.swapped ? 10.0f : 0.0f, a) << c.text;
    }
    // The matrix maps the displayed box back onto the page's own box; the
    // box below is a crop box [30 40 230 290] turned by 90 or 270 degrees,
    // or left as it is for 180.
    struct Matrix {
        int rotate;
        float box[4];
        const char* want;
    };
    const Matrix matrices[] = {{90, {0, 0, 792, 612}, "0 1 -1 0 612 0 cm\n"},
                               {90, {40, 30, 250, 200}, "0 1 -1 0 260 0 cm\n"},
                               {180, {30, 40, 200, 250}, "-1 0 0 -1 260 330 cm\n"},
                               {270, {40, 30, 250, 200}, "0 -1 1 0 0 330 cm\n"},
                               {0, {0, 0, 612, 792}, ""},
                               {45, {0, 0, 612, 792}, ""}};
    for (const Matrix& m : matrices) {
        doc.clear();
        doc.ctx->pageRotate = m.rotate;
        for (int i = 0; i < 4; ++i) doc.ctx->pageBox[i] = m.box[i];
        zentWriteRotationMatrix(doc.ctx);
        EXPECT_EQ(m.want, doc.all()) << m.rotate;
    }
}

TEST(PageBox, ProcedureSetMerge) {
    CapturedDoc doc;
    struct Case {
        std::string text;
        int flags;
        std::string want;
    };
    const Case cases[] = {
        {"<< /Font << /F1 5 0 R >> >>", 8, "<</ProcSet[/PDF /Text]  /Font << /F1 5 0 R >> >>"},
        {"<< /ProcSet [/PDF /Text] >>", 2 | 8, "<< /ProcSet [/PDF /Text/ImageC] >>"},
        {"<< /ProcSet [/PDF /Text] >>", 0, "<< /ProcSet [/PDF /Text] >>"},
        {"<< >>", 0, "<</ProcSet[/PDF ]  >>"},
        {"<< >>", 1 | 2 | 4 | 8, "<</ProcSet[/PDF /ImageB/ImageC/ImageI/Text]  >>"},
    };
    for (const Case& c : cases) {
        doc.ctx->procSetFlags = c.flags;
        std::string text = c.text;
        zentMergeProcSet(doc.ctx, text);
        EXPECT_EQ(c.want, text) << c.text;
    }
    // Merged inside a page text, from the resources' "<<" on.
    doc.ctx->procSetFlags = 8;
    std::string page = "3 0 obj << /Type /Page /Resources << /Font 9 0 R >> >> endobj\n";
    zentMergeProcSet(doc.ctx, page, page.find("<< /Font"));
    EXPECT_EQ("3 0 obj << /Type /Page /Resources <</ProcSet[/PDF /Text]  /Font 9 0 R >> >> endobj\n", page);
}
