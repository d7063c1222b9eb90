// The image stamp page: the file chooser, the scales as typed, the preview
// of a loaded image.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <filesystem>

#include "app/image_stamp_page.h"
#include "main_dialog_fixture.h"
#include "platform/ui/native.h"
#include "tests/toolkit/commands/program_fixture.h"

using app_test::MainDialogTest;

TEST_F(MainDialogTest, ImagePageAddsAnImageAndTakesItsScalesAsTyped)
{
    dlg->ShowWindow(true);
    dlg->GetDlgItem(IDC_TAB).SimulateSelect(2);
    CImageStampPage& page = dlg->m_imagePage;
    const std::string png = files.file("red.png");
    RunProgram({"/usr/bin/convert", "-size", "500x250", "xc:red", png});
    ASSERT_TRUE(std::filesystem::exists(png));

    EXPECT_TRUE(page.GetDlgItem(IDC_STAMP_ADD).IsWindowEnabled());
    EXPECT_FALSE(page.GetDlgItem(IDC_IMAGE_WIDTH_SCALE).IsWindowEnabled());
    modal.OpenFiles({png}, [](const ui::ModalRequest& r) {
        ASSERT_EQ(r.file.filters.size(), 19u);
        EXPECT_EQ(r.file.filters[1].description, "JPG File (*.jpg;*.jpeg)");
        EXPECT_EQ(r.file.filters[18].patterns, "*.*");
    });
    QTest::mouseClick(ui::NativeWidget(page.GetDlgItem(IDC_STAMP_ADD)), Qt::LeftButton);
    ASSERT_EQ(page.Stamps.size(), 1u);
    EXPECT_EQ(page.List().GetItemText(0, 0), png);

    // A 500 x 250 image at 100 percent previews as a 100 x 50 box at the top left.
    const ui::Bitmap& canvas = dlg->m_preview;
    const ui::COLORREF red = ui::RGB(255, 0, 0), white = ui::RGB(255, 255, 255);
    EXPECT_EQ(canvas.GetPixel(50, 25), red);
    EXPECT_EQ(canvas.GetPixel(97, 47), red);
    EXPECT_EQ(canvas.GetPixel(104, 25), white);
    EXPECT_EQ(canvas.GetPixel(50, 54), white);

    QLineEdit* width = qobject_cast<QComboBox*>(ui::NativeWidget(page.GetDlgItem(IDC_IMAGE_WIDTH_SCALE)))->lineEdit();
    width->setFocus();
    QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(width, "0");
    EXPECT_EQ(page.Stamps[0].zoomW, 100);
    EXPECT_EQ(width->text().toStdString(), "0") << "typing is not disturbed";
    QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(width, "12a");
    EXPECT_EQ(page.Stamps[0].zoomW, 12);
    EXPECT_EQ(width->text().toStdString(), "12");

    const std::string dir = std::string(PELORIN_BIN_DIR) + "/../screenshots";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(dlg->SaveScreenshot(dir + "/image_page.png"));
}
