// The workspace's page geometry: point conversions both ways, rotation in a
// box, page lookup, and the shared texts.
#include <gtest/gtest.h>

#include "toolkit/commands/command_workspace.h"
#include "tests/toolkit/core/pdf_fixtures.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/page_list.h"
#include "toolkit/core/pdf_document.h"
#include "toolkit/core/xml_document.h"

namespace {

// Records the box and rotation of one page directly, so the conversions can be tested without
// opening a document.
void AddPage(CommandWorkspace& ws, int number, float left, float bottom, float width, float height, int rotate)
{
    ws.SetPageGeometry(number, {left, bottom, width, height, rotate});
}

} // namespace

// Converts each point from XML space, whose y runs down from the top of the box, to PDF space and
// back with the same angle. On page 1 at angle 0, y 50 becomes 792 - 50 = 742.
TEST(CommandWorkspace, PointConversionsAndTheirRoundTrips)
{
    PdfObjectTable table;
    CommandWorkspace ws(table);
    AddPage(ws, 1, 0, 0, 612, 792, 0);
    AddPage(ws, 2, 10, 20, 600, 800, 0);
    AddPage(ws, 3, -100, -50, 400, 300, 0);
    struct Case {
        int page;
        float angle;
        float x, y;         // XML space
        // Worked for page 2 at -270: x is 10 + 600 - 40 = 570 and y is 20 + 800 - 30 = 790. At -90
        // the two coordinates swap before the origin is added, so 30, 40 gives 40 + 10 and 30 +
        // 20. An angle of -450 counts as -90.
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
        // Starts from the converted values still in x and y, so an error in either direction shows
        // up here.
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
        EXPECT_EQ(ws.FindPage(page), nullptr);
    }
    ASSERT_NE(ws.FindPage(2), nullptr);
    EXPECT_EQ(ws.FindPage(2)->left, 10);
}

// Pages that are the same object share one geometry record, while lookup still goes by page
// number. The numbers must equal those of the page size XML exactly, rounding included, so that
// points converted here agree with the sizes a user reads there.
TEST(CommandWorkspace, GeometryIsOneRecordPerPageObjectWithTheValuesOfThePageSizeXml)
{
    // Page 3 stands three times among the root's kids and once under node
    // 4; page 5 has boxes whose numbers the XML text rounds.
    auto open = [](PdfDocument& doc, const fixtures::TempDir& dir, const std::vector<std::string>& bodies) {
        // The file name is fixed, so each document needs a folder of its own or the second would
        // overwrite the first.
        const std::string path = dir / "in.pdf";
        fixtures::writeFile(path, fixtures::classicPdf(bodies, ""));
        return doc.Open(path);
    };
    fixtures::TempDir dir;
    PdfDocument doc;
    ASSERT_EQ(open(doc, dir,
                   {"<< /Type /Catalog /Pages 2 0 R >>",
                    "<< /Type /Pages /Kids [3 0 R 3 0 R 3 0 R 4 0 R 5 0 R] /Count 5 /MediaBox [0 0 300 400] >>",
                    "<< /Type /Page /Parent 2 0 R /Rotate 90 >>",
                    "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0.25 0 100.5 200.0000004] "
                    "/CropBox [10 10.1234567 90.0000001 150] /Rotate 270 >>"}),
              0);
    const PdfPageList& pages = doc.Pages();
    ASSERT_EQ(pages.pages.size(), 5u);
    CommandWorkspace ws(doc.objects);
    ws.BuildGeometry(pages);
    EXPECT_EQ(ws.GeometryPageCount(), 5u);
    // Places 1 to 4 are all object 3 and place 5 is object 5: five pages, two records.
    EXPECT_EQ(ws.GeometryRecordCount(), 2u);
    XmlDocument xml;
    ASSERT_EQ(pages.BuildPagesXml(xml), 1);
    for (int n = 1; n <= 5; ++n) {
        // Page numbers start at 1 and the XML children at 0.
        const XmlElement& element = *xml.root->children[std::size_t(n - 1)];
        const CommandWorkspace::PageGeometry* g = ws.FindPage(n);
        ASSERT_NE(g, nullptr) << n;
        EXPECT_EQ(g->left, element.GetChildReal("left")) << n;
        EXPECT_EQ(g->bottom, element.GetChildReal("bottom")) << n;
        EXPECT_EQ(g->width, element.GetChildReal("width")) << n;
        EXPECT_EQ(g->height, element.GetChildReal("height")) << n;
        EXPECT_EQ(g->rotate, element.GetChildInteger("rotate")) << n;
    }
    EXPECT_EQ(ws.FindPage(6), nullptr);
    // An empty list leaves the geometry as it was.
    ws.BuildGeometry(PdfPageList());
    EXPECT_EQ(ws.GeometryPageCount(), 5u);

    // One page object listed 100000 times: one record, and its last place
    // converts points as its first does.
    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += "3 0 R ";
    fixtures::TempDir bigDir;
    PdfDocument big;
    ASSERT_EQ(open(big, bigDir,
                   {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [" + many + "] /Count 100000 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [5 6 210 300] /Rotate 90 >>"}),
              0);
    CommandWorkspace bigWs(big.objects);
    bigWs.BuildGeometry(big.Pages());
    EXPECT_EQ(bigWs.GeometryPageCount(), 100000u);
    // A record for each place instead of each object would make 100000 here.
    EXPECT_EQ(bigWs.GeometryRecordCount(), 1u);
    float x1 = 30, y1 = 40, x2 = 30, y2 = 40;
    ASSERT_EQ(bigWs.XmlToPdfPoint(1, &x1, &y1, -90), 1);
    ASSERT_EQ(bigWs.XmlToPdfPoint(100000, &x2, &y2, -90), 1);
    // Compared without a tolerance: the same record and the same input must give identical
    // results.
    EXPECT_EQ(x1, x2);
    EXPECT_EQ(y1, y2);
    // One past the last page is refused, like page 4 of 3 in the test above.
    EXPECT_EQ(bigWs.XmlToPdfPoint(100001, &x2, &y2, -90), 0);
}

// Turns the point 10, 20 in a box of 100 by 100. At 90 it becomes y and 100 - x, so 20, 90; at 270
// it becomes 100 - y and x, so 80, 10. Whole turns are dropped, which makes 450 the same as 90 and
// -90 the same as 270. An angle such as 45 leaves the point alone and still returns 1.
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
    // The style after the comma may be empty, but the comma stays.
    EXPECT_EQ(CommandWorkspace::GetWindowsFontFace("ZapfDingbats"), "Arial,");
    // Font names are matched by case, and an unknown one gives an empty text.
    EXPECT_EQ(CommandWorkspace::GetWindowsFontFace("helvetica"), "");
    EXPECT_EQ(CommandWorkspace::IsStandardFont("Courier"), 1);
    EXPECT_EQ(CommandWorkspace::IsStandardFont("Courier New"), 0);
    EXPECT_EQ(RotationMatrixText(90), "/Matrix[0.0 1.0 -1.0 0.0 0.0 0.0]");
    EXPECT_EQ(RotationMatrixText(45), "");
    // Unlike the point rotation above, -90 is not brought round to 270 here and gives no matrix.
    EXPECT_EQ(RotationMatrixText(-90), "");
    // The angle is in radians: cos 0.5 is 0.878 and sin 0.5 is 0.479. The trailing space is part
    // of the text.
    EXPECT_EQ(RotationText(0.5f), "0.878 -0.479 0.479 0.878 ");
    // Only the end is trimmed, and a NUL there counts as whitespace. It is added as a character
    // because a NUL inside the literal would end the string.
    EXPECT_EQ(TrimWhitespace(std::string("  Launch\n\t\t\r") + '\0'), "  Launch");
    EXPECT_EQ(TrimWhitespace("\n\t "), "");
}
