// The image stamp page: the file chooser, the scales as typed, the preview
// of a loaded image.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include <filesystem>

#include "app/image_stamp_page.h"
#include "main_dialog_fixture.h"
#include "platform/ui/native.h"
#include "tests/toolkit/commands/program_fixture.h"

using app_test::MainDialogTest;

// Follows one image from the file chooser through the stamp list to the preview, then edits its
// width scale with real key strokes.
TEST_F(MainDialogTest, ImagePageAddsAnImageAndTakesItsScalesAsTyped)
{
    dlg->ShowWindow(true);
    dlg->GetDlgItem(IDC_TAB).SimulateSelect(2);
    CImageStampPage& page = dlg->m_imagePage;
    const std::string png = files.file("red.png");
    RunProgram({"/usr/bin/convert", "-size", "500x250", "xc:red", png});
    // Stops here if the image was not produced; otherwise the later failures would point at the
    // page instead of the missing file.
    ASSERT_TRUE(std::filesystem::exists(png));

    EXPECT_TRUE(page.GetDlgItem(IDC_STAMP_ADD).IsWindowEnabled());
    EXPECT_FALSE(page.GetDlgItem(IDC_IMAGE_WIDTH_SCALE).IsWindowEnabled());
    modal.OpenFiles({png}, [](const ui::ModalRequest& r) {
        // The fatal form leaves only this callback, but it keeps the two index accesses below from
        // reading past the end of a shorter list. Index 18 is the last of the 19 filters, the one
        // that matches every file.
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
    // The preview shows the image at a fifth of its pixel size: 500 / 5 = 100 wide and 250 / 5 =
    // 50 high. The points (97, 47) and (104, 25) lie just inside and just outside the right edge,
    // and (50, 54) just below the box, which leaves a few pixels of tolerance at the borders.
    EXPECT_EQ(canvas.GetPixel(50, 25), red);
    EXPECT_EQ(canvas.GetPixel(97, 47), red);
    EXPECT_EQ(canvas.GetPixel(104, 25), white);
    EXPECT_EQ(canvas.GetPixel(50, 54), white);

    QLineEdit* width = qobject_cast<QComboBox*>(ui::NativeWidget(page.GetDlgItem(IDC_IMAGE_WIDTH_SCALE)))->lineEdit();
    width->setFocus();
    // Selects the old text, so that the next key replaces it instead of being appended.
    QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(width, "0");
    // A scale of 0 is not taken over: the stamp keeps 100 while the edit goes on showing what was
    // typed, so the field and the stamp may differ for a while.
    EXPECT_EQ(page.Stamps[0].zoomW, 100);
    EXPECT_EQ(width->text().toStdString(), "0") << "typing is not disturbed";
    QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(width, "12a");
    // The digits are taken and the letter is refused, so the text and the stamp both end at 12.
    EXPECT_EQ(page.Stamps[0].zoomW, 12);
    EXPECT_EQ(width->text().toStdString(), "12");

    const std::string dir = stamp_test::screenshotDir();
    EXPECT_TRUE(dlg->SaveScreenshot(dir + "/image_page.png"));
}

// The preview follows the image files when a page is shown again: a file
// deleted meanwhile is no longer drawn.
TEST_F(MainDialogTest, AGoneImageLeavesThePreviewWhenAPageIsShownAgain)
{
    dlg->ShowWindow(true);
    const std::string png = files.file("gone.png");
    RunProgram({"/usr/bin/convert", "-size", "500x250", "xc:red", png});
    // Finds the real tab bar inside the control, so that the page is changed by a mouse click just
    // as a user would do it.
    auto* tabs = ui::NativeWidget(dlg->GetDlgItem(IDC_TAB))->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(2).center());
    modal.OpenFiles({png});
    QTest::mouseClick(ui::NativeWidget(dlg->m_imagePage.GetDlgItem(IDC_STAMP_ADD)), Qt::LeftButton);
    const ui::COLORREF red = ui::RGB(255, 0, 0), white = ui::RGB(255, 255, 255);
    // Shows that the image was drawn at first; without this, a white pixel later could simply mean
    // that it never appeared.
    EXPECT_EQ(dlg->m_preview.GetPixel(50, 25), red);

    std::filesystem::remove(png);
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
    // Confirms that the click really changed the page, since the redraw depends on that change.
    EXPECT_EQ(dlg->GetDlgItem(IDC_TAB).GetCurTab(), 0);
    EXPECT_EQ(dlg->m_preview.GetPixel(50, 25), white) << "the preview is drawn again without the gone file";
}

// Each kind of file dialog opens in the folder that the last one of its
// kind took a file from: images, profiles and the files of open-file links.
TEST_F(MainDialogTest, FileDialogsStartWhereTheLastOfTheirKindEnded)
{
    dlg->ShowWindow(true);
    const std::string pictures = files.file("pictures"), profiles = files.file("profiles"), docs = files.file("docs");
    for (const std::string& d : {pictures, profiles, docs})
        std::filesystem::create_directories(d);
    const std::string png = pictures + "/red.png";
    RunProgram({"/usr/bin/convert", "-size", "20x20", "xc:red", png});
    // Builds a check for a dialog's start folder. The folder is captured by value because the
    // check runs later, when the dialog opens and the argument may be gone.
    auto startsIn = [](const std::string& folder) {
        return [folder](const ui::ModalRequest& r) { EXPECT_EQ(r.file.initialDir, folder); };
    };

    dlg->GetDlgItem(IDC_TAB).SimulateSelect(2);
    QWidget* addImage = ui::NativeWidget(dlg->m_imagePage.GetDlgItem(IDC_STAMP_ADD));
    modal.OpenFiles({png});
    QTest::mouseClick(addImage, Qt::LeftButton);
    // The first image dialog has no expectation, as nothing was chosen before it; the second must
    // start in the folder of the first. Choosing the same file twice gives two stamps.
    modal.OpenFiles({png}, startsIn(pictures));
    QTest::mouseClick(addImage, Qt::LeftButton);
    ASSERT_EQ(dlg->m_imagePage.Stamps.size(), 2u);

    // The profile dialog must not take over the image folder. Saving sets the folder for loading
    // as well, so both count as one kind.
    modal.SaveFile(profiles + "/set.spf", [&](const ui::ModalRequest& r) { EXPECT_NE(r.file.initialDir, pictures); });
    dlg->SimulateCommand(ID_SAVE_PROFILE);
    modal.OpenFiles({profiles + "/set.spf"}, startsIn(profiles));
    dlg->SimulateCommand(ID_LOAD_PROFILE);

    // An open-file link of the selected image stamp.
    CImageStampPage& page = dlg->m_imagePage;
    page.List().SimulateSelect(0);
    page.GetDlgItem(IDC_ACTION).SimulateSelect(3);
    QWidget* linkFile = ui::NativeWidget(page.GetDlgItem(IDC_LINK_FILE));
    // The link dialog has its own memory too, so its first start folder is neither of the other
    // two. The PDF files are never created; only their paths matter to the scripted dialog.
    modal.OpenFiles({docs + "/a.pdf"}, [&](const ui::ModalRequest& r) {
        EXPECT_NE(r.file.initialDir, pictures);
        EXPECT_NE(r.file.initialDir, profiles);
    });
    QTest::mouseClick(linkFile, Qt::LeftButton);
    modal.OpenFiles({docs + "/b.pdf"}, startsIn(docs));
    QTest::mouseClick(linkFile, Qt::LeftButton);
    // The second choice replaces the first one, and it goes to the stamp selected in the list.
    EXPECT_EQ(page.Stamps[0].link, docs + "/b.pdf");

    // Returns to the images after the profile and link dialogs, to show that their folders did not
    // overwrite the remembered one.
    modal.OpenFiles({png}, startsIn(pictures));
    dlg->GetDlgItem(IDC_TAB).SimulateSelect(2);
    QTest::mouseClick(addImage, Qt::LeftButton);
}

// A file that is no picture (a text file named .png, an empty one) is named
// in a message box when it is chosen, and no stamp is added; a real picture
// chosen next is added.
TEST_F(MainDialogTest, AFileThatIsNoPictureIsNotAddedAsAStamp)
{
    dlg->ShowWindow(true);
    dlg->GetDlgItem(IDC_TAB).SimulateSelect(2);
    CImageStampPage& page = dlg->m_imagePage;
    const std::string logo = files.file("logo.png"), empty = files.file("empty.jpg"), png = files.file("real.png");
    stamp_test::writeText(logo, "this is not a picture\n");
    stamp_test::writeText(empty, "");
    RunProgram({"/usr/bin/convert", "-size", "40x20", "xc:red", png});
    // Collects the text of each message box in order, and must be set up before the first file is
    // chosen.
    app_test::ShownMessageBoxes shown(modal, stamp_test::screenshotDir() + "/no-picture");
    // Both names carry a picture extension, so only the content can tell them apart from real
    // images: one holds plain text, the other no bytes at all. The stamps and the visible list are
    // checked separately because they must stay in step.
    for (const std::string& path : {logo, empty}) {
        modal.OpenFiles({path});
        QTest::mouseClick(ui::NativeWidget(page.GetDlgItem(IDC_STAMP_ADD)), Qt::LeftButton);
        EXPECT_TRUE(page.Stamps.empty()) << path;
        EXPECT_EQ(page.List().GetItemCount(), 0) << path;
    }
    EXPECT_EQ(shown.texts, (std::vector<std::string>{
                               "This file cannot be read as a picture, so no image stamp was added:\n" + logo,
                               "This file cannot be read as a picture, so no image stamp was added:\n" + empty}));
    modal.OpenFiles({png});
    QTest::mouseClick(ui::NativeWidget(page.GetDlgItem(IDC_STAMP_ADD)), Qt::LeftButton);
    // The two refusals leave nothing behind, so the real picture becomes the first and only stamp.
    ASSERT_EQ(page.Stamps.size(), 1u);
    EXPECT_EQ(page.Stamps[0].string, png);
    EXPECT_EQ(shown.texts.size(), 2u) << "a picture is taken without a word";
}
