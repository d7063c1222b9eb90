// The dialogs are laid out from the font: at a small and a large desktop
// font every text fits its control and every control lies inside its page.
// Screenshots of each tab at both sizes go to the test output folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include <filesystem>
#include <memory>

#include "app/about_dlg.h"
#include "app/image_stamp_page.h"
#include "app/line_stamp_page.h"
#include "app/text_stamp_page.h"
#include "tests/toolkit/commands/program_fixture.h"
#include "app/resource.h"
#include "app/stamp_dlg.h"
#include "app_test_support.h"
#include "stamp_test_support.h"

namespace {

// Swaps the application-wide font for as long as the object lives. The tests build it before the
// dialog, so the dialog is laid out from the new font and, as locals are destroyed in reverse
// order, is gone before the old font comes back.
class FontScope {
public:
    // The initialiser copies the current font before the body replaces it; a copy taken after
    // setFont would only restore the test font.
    explicit FontScope(int pointSize) : old_(QApplication::font())
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSize(pointSize);
        QApplication::setFont(f);
    }
    ~FontScope() { QApplication::setFont(old_); }

private:
    QFont old_;
};

using stamp_test::screenshotDir;

// Gives one indented line per problem and "" for an empty list, so a comparison with "" passes
// when nothing is wrong and otherwise prints every problem at once.
std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += "  " + l + "\n";
    return out;
}

} // namespace

class LayoutTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { stamp_test::ensureApplication(); }
    stamp_test::TempDir home;
    // Takes its path from home, which must stay declared above it: members are built in
    // declaration order and destroyed in reverse.
    stamp_test::ScopedHome scopedHome{home.path()};
    app_test::StrictModal modal;
};

TEST_P(LayoutTest, EveryTextFitsAndEveryControlLiesInsideItsPage)
{
    const int points = GetParam();
    FontScope font(points);
    auto dlg = std::make_unique<CStampDlg>();
    ASSERT_TRUE(dlg->Create());
    dlg->ShowWindow(true);
    EXPECT_EQ(joined(ui::LayoutProblems(*dlg)), "") << "main dialog at " << points << " pt";
    for (int i = 0; i < 5; ++i) {
        // Selected first, so that the page measured and photographed is the one on show.
        dlg->GetDlgItem(IDC_TAB).SimulateSelect(i);
        ui::Dialog& page = *dlg->Page(i);
        EXPECT_EQ(joined(ui::LayoutProblems(page)), "") << kPageTitles[i] << " at " << points << " pt";
        // The page lies inside the tab's display area.
        const ui::Rect p = page.GetWindowRect();
        const ui::Rect tab = dlg->GetDlgItem(IDC_TAB).GetWindowRect();
        EXPECT_TRUE(p.left >= tab.left && p.top >= tab.top && p.right <= tab.right && p.bottom <= tab.bottom)
            << kPageTitles[i];
        EXPECT_TRUE(dlg->SaveScreenshot(screenshotDir() + "/tab" + std::to_string(i) + "_" + std::to_string(points) +
                                        "pt.png"));
    }
    // Set up ahead of the command below that opens the About box: the checks run inside the
    // callback, while the box is up, and the callback's IDOK is the box's answer.
    modal.RunDialog([&](ui::Dialog& about) {
        EXPECT_EQ(joined(ui::LayoutProblems(about)), "") << "About box at " << points << " pt";
        about.SaveScreenshot(screenshotDir() + "/about_" + std::to_string(points) + "pt.png");
        return ui::IDOK;
    });
    dlg->SimulateCommand(ID_ABOUT);
    dlg->DestroyWindow();
}

// Runs every TEST_P of this suite at 8 and at 13 points, including the one defined below this
// line.
INSTANTIATE_TEST_SUITE_P(FontSizes, LayoutTest, ::testing::Values(8, 13));

// With a stamp of each kind selected (every field enabled and filled, a link
// action chosen) the stamp pages still fit at both sizes; a screenshot of
// each such tab goes to the test output folder.
TEST_P(LayoutTest, StampPagesFitWithAStampSelected)
{
    const int points = GetParam();
    FontScope font(points);
    auto dlg = std::make_unique<CStampDlg>();
    ASSERT_TRUE(dlg->Create());
    dlg->ShowWindow(true);

    dlg->GetDlgItem(IDC_TAB).SimulateSelect(1);
    CTextStampPage& text = dlg->m_textPage;
    // Set before Add, which takes the new stamp's text from this field; the selections that follow
    // then change that stamp.
    text.SetDlgItemText(IDC_TEXT_STRING, "Page \\p of \\c");
    text.GetDlgItem(IDC_STAMP_ADD).SimulateClick();
    text.GetDlgItem(IDC_TEXT_STANDARD_FONT).SimulateSelect(11);   // the longest name
    text.GetDlgItem(IDC_ACTION).SimulateSelect(1);
    text.GetDlgItem(IDC_STAMP_POSITION).SimulateSelect(5);
    // The answer must be waiting before the click that asks for a colour.
    modal.Color(ui::RGB(200, 30, 30));
    text.GetDlgItem(IDC_STAMP_COLOR).SimulateClick();

    const std::string png = home.file("stamp.png");
    // Makes a real picture on disk, because the image stamp is added from the file that the
    // chooser's answer names.
    RunProgram({"/usr/bin/convert", "-size", "300x120", "gradient:navy-skyblue", png});
    dlg->GetDlgItem(IDC_TAB).SimulateSelect(2);
    modal.OpenFiles({png});
    dlg->m_imagePage.GetDlgItem(IDC_STAMP_ADD).SimulateClick();
    dlg->m_imagePage.GetDlgItem(IDC_ACTION).SimulateSelect(3);
    dlg->m_imagePage.GetDlgItem(IDC_STAMP_POSITION).SimulateSelect(4);

    dlg->GetDlgItem(IDC_TAB).SimulateSelect(3);
    CLineStampPage& line = dlg->m_linePage;
    line.GetDlgItem(IDC_STAMP_ADD).SimulateClick();
    line.GetDlgItem(IDC_LINE_LENGTH_BY).SimulateSelect(1);
    line.GetDlgItem(IDC_STAMP_POSITION).SimulateSelect(7);
    modal.Color(ui::RGB(0, 120, 0));
    line.GetDlgItem(IDC_STAMP_COLOR).SimulateClick();

    for (int i = 1; i <= 3; ++i) {
        dlg->GetDlgItem(IDC_TAB).SimulateSelect(i);
        // A reference cast throws std::bad_cast when the tab holds another kind of page, so a
        // wrong index fails here.
        auto& page = dynamic_cast<StampListPage&>(*dlg->Page(i));
        // Stops the test if no stamp is selected, since the layout check would then not cover the
        // filled and enabled fields it is meant for.
        ASSERT_TRUE(page.HasSelection()) << kPageTitles[i];
        EXPECT_TRUE(page.GetDlgItem(IDC_STAMP_POSITION).IsWindowEnabled()) << kPageTitles[i];
        EXPECT_EQ(joined(ui::LayoutProblems(page)), "") << kPageTitles[i] << " at " << points << " pt";
        // The stamp_ prefix keeps these pictures from overwriting those of the other test:
        // stamp_tab1_8pt.png lies beside tab1_8pt.png.
        EXPECT_TRUE(dlg->SaveScreenshot(screenshotDir() + "/stamp_tab" + std::to_string(i) + "_" +
                                        std::to_string(points) + "pt.png"));
    }
    dlg->DestroyWindow();
}
