// Graphics state, matrices, paths and colours: operators are written in their
// PDF form and state operators only when the value changes.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_doc_fixture.h"

using enginetest::CapturedDoc;

namespace {

// Runs the graphics calls on an open page and compares the operators they write, draining the
// captured output after each step so that a comparison sees only the latest calls. The context
// remembers the current line width, colours, save depth and open text or path. This memory decides
// whether a call writes anything, so the order of calls within a test matters, and an empty string
// often is the expected result.
struct PageDoc : CapturedDoc {
    PageDoc() { beginPage(); }
    // What was written since the last call.
    std::string take() {
        std::string s = all();
        clear();
        return s;
    }
};

}  // namespace

TEST(ZentGraphics, SaveLevelsAreLimited) {
    PageDoc d;
    for (int i = 0; i < 9; ++i)
        zentSaveState(d.ctx);
    EXPECT_EQ(d.take(), "q q q q q q q q q ");
    zentSaveState(d.ctx);  // a tenth save is refused
    EXPECT_EQ(d.take(), "");
    // The refused save must not raise the depth, or the restores below would write a tenth Q
    // without a matching q.
    EXPECT_EQ(d.ctx->gstateDepth, 9);
    for (int i = 0; i < 9; ++i)
        zentRestoreState(d.ctx);
    zentRestoreState(d.ctx);  // nothing left to restore
    EXPECT_EQ(d.take(), "Q Q Q Q Q Q Q Q Q ");
    EXPECT_EQ(d.ctx->gstateDepth, 0);
}

TEST(ZentGraphics, MatrixOperators) {
    PageDoc d;
    // Identity operations write nothing, but a scale of 0 is not an identity and is still written.
    // Numbers are rounded to four decimals, so the tiny cosine left over at 90 degrees prints as 0
    // and 45 degrees as 0.7071.
    const struct {
        void (*op)(ZentContext*);
        const char* text;
    } cases[] = {
        {[](ZentContext* c) { zentTranslate(c, 0, 0); }, ""},
        {[](ZentContext* c) { zentTranslate(c, 0, 5); }, "1 0 0 1 0 5 cm "},
        {[](ZentContext* c) { zentTranslate(c, -12.5f, 300.25f); }, "1 0 0 1 -12.5 300.25 cm "},
        {[](ZentContext* c) { zentRotate(c, 0); }, ""},
        {[](ZentContext* c) { zentRotate(c, 90); }, "0 1 -1 0 0 0 cm "},
        {[](ZentContext* c) { zentRotate(c, 45); }, "0.7071 0.7071 -0.7071 0.7071 0 0 cm "},
        {[](ZentContext* c) { zentRotate(c, 180); }, "-1 0 0 -1 0 0 cm "},
        {[](ZentContext* c) { zentScale(c, 1, 1); }, ""},
        {[](ZentContext* c) { zentScale(c, 2, 0.5f); }, "2 0 0 0.5 0 0 cm "},
        {[](ZentContext* c) { zentScale(c, 0, 1); }, "0 0 0 1 0 0 cm "},
        {[](ZentContext* c) { zentConcatMatrix(c, 1, 0, 0, 1, 0, 0); }, ""},
    };
    for (const auto& c : cases) {
        c.op(d.ctx);
        EXPECT_EQ(d.take(), c.text);
    }
    EXPECT_EQ(zentIsIdentityMatrix(1, 0, 0, 1, 0, 0), 1);
    // The identity test has no tolerance at this size: an offset of 0.0001 already counts as a
    // real move.
    EXPECT_EQ(zentIsIdentityMatrix(1, 0, 0, 1, 0, 0.0001f), 0);
}

TEST(ZentGraphics, TextObjectIsClosedBeforeStateAndPathOperators) {
    PageDoc d;
    const struct {
        void (*op)(ZentContext*);
        const char* text;
    } cases[] = {
        {[](ZentContext* c) { zentConcatMatrix(c, 2, 0, 0, 2, 0, 0); }, "ET 2 0 0 2 0 0 cm "},
        {[](ZentContext* c) { zentSaveState(c); }, "ET q "},
        {[](ZentContext* c) { zentMoveTo(c, 1, 2); }, "ET 1 2 m "},
    };
    for (const auto& c : cases) {
        // The text state is set by hand without writing BT, so each expected string starts with
        // the ET that the operator itself adds.
        d.ctx->streamOpen = ZENT_CONTENT_TEXT;
        c.op(d.ctx);
        EXPECT_EQ(d.take(), c.text);
        // The state has to change along with the ET, or the next operator would close the same
        // text object twice.
        EXPECT_NE(d.ctx->streamOpen, ZENT_CONTENT_TEXT);
    }
}

TEST(ZentGraphics, PathScopeAndLineWidth) {
    PageDoc d;
    zentMoveTo(d.ctx, 10, 20);
    EXPECT_EQ(d.ctx->streamOpen, ZENT_CONTENT_PATH);
    EXPECT_EQ(zentCurrentScope(d.ctx), ZENT_SCOPE_PATH);
    zentMoveTo(d.ctx, 11, 21);  // already in a path: no second push
    EXPECT_EQ(d.ctx->scopeLevel, 1);
    zentLineTo(d.ctx, 30.5f, 20);
    zentStroke(d.ctx);
    EXPECT_EQ(d.take(), "10 20 m 11 21 m 30.5 20 l S ");
    // Painting ends the path: the stroke pops the path scope and returns the content state, so
    // that page operators are allowed again.
    EXPECT_EQ(d.ctx->streamOpen, ZENT_CONTENT_STREAM);
    EXPECT_EQ(zentCurrentScope(d.ctx), ZENT_SCOPE_PAGE);
    zentEndPath(d.ctx);  // never pops the last scope
    EXPECT_EQ(d.ctx->scopeLevel, 0);

    // Width 1 is current after the page reset; a change inside q is forgotten
    // at Q.
    zentSaveState(d.ctx);
    // Of these five calls only the first 3 is written: 1 is already current, the second 3 repeats
    // it, and 0 and -2 are refused. Q brings the width back to 1, so the 3 after it must be
    // written again.
    zentSetLineWidth(d.ctx, 1);
    zentSetLineWidth(d.ctx, 3);
    zentSetLineWidth(d.ctx, 3);
    zentSetLineWidth(d.ctx, 0);
    zentSetLineWidth(d.ctx, -2);
    zentRestoreState(d.ctx);
    zentSetLineWidth(d.ctx, 3);
    EXPECT_EQ(d.take(), "q 3 w Q 3 w ");
}

TEST(ZentColor, StampColoursBecomeOperators) {
    // Colours keep red in the low byte, so 0x0000FF is red, and a set top byte is ignored. Each
    // part is divided by 255: 0x80 gives 128 / 255 = 0.502. Three equal parts take the shorter
    // gray operator, and "both" writes fill before stroke.
    const struct {
        int colour;
        const char* which;
        const char* text;
    } cases[] = {
        {0x010101, "both", "0.0039 g 0.0039 G "},
        {0x0000FF, "stroke", "1 0 0 RG "},
        {0xFF0000, "stroke", "0 0 1 RG "},
        {0x010101, "stroke", "0.0039 G "},
        {0x808080, "both", "0.502 g 0.502 G "},
        {0x00FF8000, "both", "0 0.502 1 rg 0 0.502 1 RG "},
        {static_cast<int>(0xFFFF8000), "both", "0 0.502 1 rg 0 0.502 1 RG "},
        {0x000000, "both", ""},  // black is current after the reset
        {0xFFFFFF, "fill", "1 g "},
    };
    for (const auto& c : cases) {
        // A new page for each case puts black back as the current colour; otherwise a case could
        // be skipped as unchanged because of the one before it.
        PageDoc d;
        float r, g, b;
        zentColorComponents(c.colour, r, g, b);
        zentSetRgbColor(d.ctx, c.which, r, g, b);
        EXPECT_EQ(d.take(), c.text) << std::hex << c.colour;
        zentSetRgbColor(d.ctx, c.which, r, g, b);  // the same colour again
        EXPECT_EQ(d.take(), "");
    }
}

TEST(ZentColor, StateFollowsSaveLevelsAndRefusals) {
    PageDoc d;
    zentSaveState(d.ctx);
    zentSetColor(d.ctx, "fill", "rgb", 1, 0, 0, 0);
    zentRestoreState(d.ctx);
    zentSetColor(d.ctx, "fill", "rgb", 1, 0, 0, 0);  // forgotten at Q: written again
    EXPECT_EQ(d.take(), "q 1 0 0 rg Q 1 0 0 rg ");

    // Refused calls must neither write nor alter the remembered colour. NaN needs its own case
    // because it compares false with both limits, so a plain "below 0 or above 1" test would let
    // it pass.
    zentSetColor(d.ctx, "fill", "rgb", 1.2f, 0, 0, 0);
    zentSetColor(d.ctx, "fill", "gray", -0.1f, 0, 0, 0);
    zentSetColor(d.ctx, "fill", "rgb", NAN, 0, 0, 0);
    zentSetColor(d.ctx, "fill", "cmyk", 0, 0, 0, 0);
    zentSetColor(d.ctx, "side", "gray", 0.5f, 0, 0, 0);
    zentSetColor(d.ctx, nullptr, "gray", 0.5f, 0, 0, 0);
    EXPECT_EQ(d.take(), "");
    // The previous colour is still current; 1.000015 still counts as 1.
    zentSetColor(d.ctx, "fill", "rgb", 1, 0, 0, 0);
    // The small excess is accepted as rounding error and written as 1, where 1.2 was refused; the
    // fill call before it writes nothing because red is still current.
    zentSetColor(d.ctx, "stroke", "gray", 1.000015f, 0, 0, 0);
    EXPECT_EQ(d.take(), "1 G ");
    // The reset makes black current for fill and stroke without writing an operator, so asking for
    // gray 0 afterwards adds nothing.
    zentResetColors(d.ctx);
    zentSetGrayColor(d.ctx, "both", 0);
    EXPECT_EQ(d.take(), "");
    EXPECT_STREQ(zentColorSpaceNames[2], "DeviceCMYK");
}
