// The line stamp page through real clicks and keys: adding, the length
// fields, the line width, the colour, a profile's line and the preview.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <filesystem>

#include "app/line_stamp_page.h"
#include "app/stamp_profile.h"
#include "main_dialog_fixture.h"
#include "platform/ui/native.h"

using app_test::MainDialogTest;

namespace {
// Drives the page through its native Qt widgets, so a click or key takes the same path as a
// user's, and reads the outcome from the page's stamp records and controls.
class LinePageTest : public MainDialogTest {
protected:
    void SetUp() override
    {
        // The base comes first, as the lines below already use dlg. The window is then shown and
        // the line tab selected, so that the mouse and key events reach visible widgets.
        MainDialogTest::SetUp();
        dlg->ShowWindow(true);
        dlg->GetDlgItem(IDC_TAB).SimulateSelect(3);
    }
    CLineStampPage& page() { return dlg->m_linePage; }
    QWidget* native(int id) { return ui::NativeWidget(page().GetDlgItem(id)); }
    void click(int id) { QTest::mouseClick(native(id), Qt::LeftButton); }
    // Replaces a field's text key by key.
    void type(int id, const char* text)
    {
        QWidget* w = native(id);
        // A combo box takes its text in an inner line edit, so the keys go there. lineEdit() is
        // null for a combo box that is not editable; use this only on editable ones.
        if (auto* cb = qobject_cast<QComboBox*>(w))
            w = cb->lineEdit();
        w->setFocus();
        // Select all and Delete empty the field before the new text goes in. The page therefore
        // sees the steps on the way too: typing 30 over 1 passes through an empty field and 3.
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Delete);
        QTest::keyClicks(w, text);
    }
    bool enabled(int id) { return page().GetDlgItem(id).IsWindowEnabled(); }
};
} // namespace

TEST_F(LinePageTest, AddEnablesTheFieldsAndEditsTheSelectedLine)
{
    for (int id : {int(IDC_LINE_WIDTH), int(IDC_LINE_LENGTH_BY), int(IDC_STAMP_COLOR), int(IDC_STAMP_POSITION), int(IDC_STAMP_DEL)})
        EXPECT_FALSE(enabled(id)) << id;
    EXPECT_TRUE(enabled(IDC_STAMP_ADD));
    EXPECT_TRUE(enabled(IDC_LINE_LIST));
    EXPECT_EQ(page().GetDlgItemText(IDC_LINE_WIDTH), "0");

    click(IDC_STAMP_ADD);
    ASSERT_EQ(page().Stamps.size(), 1u);
    EXPECT_EQ(page().Selected, 0);
    const StampRecord& r = page().Stamps[0];
    EXPECT_EQ(r.lineWidth, 1);
    EXPECT_EQ(r.color, 0x010101);
    EXPECT_EQ(page().List().GetItemText(0, 0), "__________________");
    EXPECT_TRUE(enabled(IDC_LINE_WIDTH));
    EXPECT_EQ(page().GetDlgItemText(IDC_LINE_WIDTH), "1");

    type(IDC_LINE_LENGTH_SCALE, "30");
    // One scale field sets both zoomW and zoomH; the choice of width or height below changes only
    // lengthByHeight and leaves the 30 standing.
    EXPECT_EQ(page().Stamps[0].zoomW, 30);
    EXPECT_EQ(page().Stamps[0].zoomH, 30);
    page().GetDlgItem(IDC_LINE_LENGTH_BY).SimulateSelect(1);
    EXPECT_EQ(page().Stamps[0].lengthByHeight, 1);
    EXPECT_EQ(page().GetDlgItemText(IDC_LINE_LENGTH_SCALE), "30");

    // A field on its way to a number ("", "-") changes nothing and asks nothing.
    type(IDC_STAMP_ROTATE, "-");
    EXPECT_EQ(page().Stamps[0].rotate, 0);
    // Sent without clearing the field, so the digits join the minus sign already there and the
    // value becomes -45.
    QTest::keyClicks(native(IDC_STAMP_ROTATE), "45");
    EXPECT_EQ(page().Stamps[0].rotate, -45);
    type(IDC_LINE_WIDTH, "7");
    EXPECT_EQ(page().Stamps[0].lineWidth, 7);
    type(IDC_STAMP_SHIFT_Y, "12");
    EXPECT_EQ(page().Stamps[0].shift_tb, 12);
    page().GetDlgItem(IDC_STAMP_POSITION).SimulateSelect(8);
    EXPECT_EQ(page().Stamps[0].position, 8);

    // The callback checks the request itself: the chooser must start from the stamp's present
    // colour, 0x010101.
    modal.Color(ui::RGB(255, 0, 0), [](const ui::ModalRequest& q) {
        EXPECT_EQ(q.color, ui::COLORREF(0x010101));
        EXPECT_TRUE(q.fullOpen);
    });
    click(IDC_STAMP_COLOR);
    // A COLORREF keeps red in its lowest byte, so RGB(255, 0, 0) is 0x0000FF.
    EXPECT_EQ(page().Stamps[0].color, 0x0000FF);
    EXPECT_EQ(page().GetDlgItem(IDC_STAMP_SWATCH).GetFillColor(), ui::RGB(255, 0, 0));

    click(IDC_STAMP_DEL);
    EXPECT_TRUE(page().Stamps.empty());
    EXPECT_EQ(page().Selected, -1);
    EXPECT_FALSE(enabled(IDC_LINE_WIDTH));
}

TEST_F(LinePageTest, AProfilesLineShowsItsHeightLength)
{
    const std::string path = files.file("line.spf");
    // The profile gives zoomH and no zoomW, which must make the line one measured by height:
    // choice 1 in the list, with 50 in the scale field.
    stamp_test::writeText(path, "[stamp]\nnum=1\n[stamp1]\ntype=3\nzoomH=50\n");
    modal.OpenFiles({path});
    dlg->SimulateCommand(ID_LOAD_PROFILE);
    ASSERT_EQ(page().Stamps.size(), 1u);
    EXPECT_EQ(page().List().GetItemText(0, 0), "__________________");
    // The fields show the selected stamp, so the row is selected before they are read.
    page().List().SimulateSelect(0);
    EXPECT_EQ(page().Selected, 0);
    EXPECT_EQ(page().GetDlgItem(IDC_LINE_LENGTH_BY).GetCurSel(), 1);
    EXPECT_EQ(page().GetDlgItemText(IDC_LINE_LENGTH_SCALE), "50");
}

// A line at half the page width, centred: its left end at a quarter of the
// canvas, on the canvas's middle row; turned by 90 degrees it stands upright.
TEST_F(LinePageTest, PreviewDrawsTheLineWhereItLies)
{
    click(IDC_STAMP_ADD);
    page().GetDlgItem(IDC_STAMP_POSITION).SimulateSelect(8);
    type(IDC_LINE_LENGTH_SCALE, "50");
    modal.Color(ui::RGB(0, 0, 255));
    click(IDC_STAMP_COLOR);
    // Held by reference, so the later probes see the canvas as redrawn after each edit without
    // fetching it again.
    const ui::Bitmap& canvas = dlg->m_preview;
    const int W = canvas.Width(), H = canvas.Height();
    ASSERT_GT(W, 40);
    const ui::COLORREF blue = ui::RGB(0, 0, 255), white = ui::RGB(255, 255, 255);
    // With W = 200 the line is L = 100 long and starts at left = 50; with H = 281 the middle row
    // is y = 140.
    const int L = W / 2, left = (W - L) / 2, y = (H - 1) / 2;
    // The probes keep 2 or 3 pixels away from the computed ends to allow for rounding. For W =
    // 200, columns 52 and 147 are blue, while column 47 and a point ten rows above the line stay
    // white.
    EXPECT_EQ(canvas.GetPixel(left + 2, y), blue);
    EXPECT_EQ(canvas.GetPixel(left + L - 3, y), blue);
    EXPECT_EQ(canvas.GetPixel(left - 3, y), white);
    EXPECT_EQ(canvas.GetPixel(W / 2, y - 10), white);

    // Upright, the line keeps its length of half the page width and turns about its centre: for W
    // = 200 it is blue at column 100, 47 rows above and below the middle, and its former left end
    // is white again.
    type(IDC_STAMP_ROTATE, "90");
    EXPECT_EQ(canvas.GetPixel(left + 2, y), white);
    EXPECT_EQ(canvas.GetPixel(left + L / 2, y - L / 2 + 3), blue);
    EXPECT_EQ(canvas.GetPixel(left + L / 2, y + L / 2 - 3), blue);

    EXPECT_TRUE(dlg->SaveScreenshot(stamp_test::screenshotDir() + "/line_page.png"));
}
