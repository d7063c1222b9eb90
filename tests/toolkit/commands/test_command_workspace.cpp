// The workspace's page geometry: point conversions both ways, rotation in a
// box, page lookup, and the shared texts.
#include <gtest/gtest.h>

#include "toolkit/commands/command_workspace.h"
#include "toolkit/core/object_table.h"

namespace {

void AddPage(XmlDocument& doc, int number, float left, float bottom, float width, float height, int rotate)
{
    doc.root->name = "pages";
    XmlElement* page = doc.root->AddChild("page", "");
    page->AddAttributeInteger("number", number);
    page->AddChildReal("left", left);
    page->AddChildReal("bottom", bottom);
    page->AddChildReal("width", width);
    page->AddChildReal("height", height);
    page->AddChildInteger("rotate", rotate);
}

} // namespace

TEST(CommandWorkspace, PointConversionsAndTheirRoundTrips)
{
    PdfObjectTable table;
    CommandWorkspace ws(table);
    AddPage(ws.pageGeometry, 1, 0, 0, 612, 792, 0);
    AddPage(ws.pageGeometry, 2, 10, 20, 600, 800, 0);
    AddPage(ws.pageGeometry, 3, -100, -50, 400, 300, 0);
    struct Case {
        int page;
        float angle;
        float x, y;         // XML space
        float px, py;       // PDF user space
    } cases[] = {
        {1, 0, 100, 50, 100, 742},    {1, -90, 100, 50, 50, 100},  {1, -180, 100, 50, 512, 50},
        {1, -270, 100, 50, 562, 692}, {2, 0, 100, 50, 110, 770},   {1, -450, 100, 50, 50, 100},
        // A box away from the origin: the point is turned within the box,
        // then moved with it, on every rotation, and a negative origin
        // moves it down and left.
        {2, -90, 30, 40, 50, 50},     {2, -180, 30, 40, 580, 60},  {2, -270, 30, 40, 570, 790},
        {3, 0, 10, 20, -90, 230},
    };
    for (const Case& c : cases) {
        float x = c.x, y = c.y;
        ASSERT_EQ(ws.XmlToPdfPoint(c.page, &x, &y, c.angle), 1);
        EXPECT_NEAR(x, c.px, 1e-3) << c.page << " " << c.angle;
        EXPECT_NEAR(y, c.py, 1e-3) << c.page << " " << c.angle;
        ASSERT_EQ(ws.PdfToXmlPoint(c.page, &x, &y, c.angle), 1);
        EXPECT_NEAR(x, c.x, 1e-3) << c.page << " " << c.angle;
        EXPECT_NEAR(y, c.y, 1e-3) << c.page << " " << c.angle;
    }
    // Pages that are not there leave the point alone.
    for (int page : {0, -1, 4}) {
        float x = 1, y = 2;
        EXPECT_EQ(ws.XmlToPdfPoint(page, &x, &y, 0), 0);
        EXPECT_EQ(ws.PdfToXmlPoint(page, &x, &y, 0), 0);
        EXPECT_EQ(x, 1);
        EXPECT_EQ(y, 2);
        EXPECT_EQ(ws.FindXmlPage(page), nullptr);
    }
    EXPECT_EQ(ws.FindXmlPage(2), ws.pageGeometry.root->children[1].get());
}

TEST(CommandWorkspace, RotationInABox)
{
    struct Case {
        int rotation;
        float x, y;
    } cases[] = {{0, 10, 20}, {90, 20, 90}, {450, 20, 90}, {-90, 80, 10}, {270, 80, 10},
                 {180, 90, 80}, {360, 10, 20}, {-360, 10, 20}, {45, 10, 20}};
    for (const Case& c : cases) {
        float x = 10, y = 20;
        EXPECT_EQ(RotatePointInBox(0, 0, 100, 100, &x, &y, c.rotation), 1);
        EXPECT_EQ(x, c.x) << c.rotation;
        EXPECT_EQ(y, c.y) << c.rotation;
    }
}

TEST(CommandWorkspace, SharedTexts)
{
    EXPECT_EQ(CommandWorkspace::GetWindowsFontFace("Helvetica-Bold"), "Arial, bold");
    EXPECT_EQ(CommandWorkspace::GetWindowsFontFace("ZapfDingbats"), "Arial,");
    EXPECT_EQ(CommandWorkspace::GetWindowsFontFace("helvetica"), "");
    EXPECT_EQ(CommandWorkspace::IsStandardFont("Courier"), 1);
    EXPECT_EQ(CommandWorkspace::IsStandardFont("Courier New"), 0);
    EXPECT_EQ(RotationMatrixText(90), "/Matrix[0.0 1.0 -1.0 0.0 0.0 0.0]");
    EXPECT_EQ(RotationMatrixText(45), "");
    EXPECT_EQ(RotationMatrixText(-90), "");
    EXPECT_EQ(RotationText(0.5f), "0.878 -0.479 0.479 0.878 ");
    EXPECT_EQ(TrimWhitespace(std::string("  Launch\n\t\t\r") + '\0'), "  Launch");
    EXPECT_EQ(TrimWhitespace("\n\t "), "");
}
