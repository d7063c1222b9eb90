// The dialogs are laid out from the font: at a small and a large desktop
// font every text fits its control and every control lies inside its page.
// Screenshots of each tab at both sizes go to the test output folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include <filesystem>
#include <memory>

#include "app/about_dlg.h"
#include "app/resource.h"
#include "app/stamp_dlg.h"
#include "app_test_support.h"
#include "stamp_test_support.h"

namespace {

class FontScope {
public:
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

std::string screenshotDir()
{
    const std::string dir = std::string(PELORIN_BIN_DIR) + "/../screenshots";
    std::filesystem::create_directories(dir);
    return dir;
}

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
    modal.RunDialog([&](ui::Dialog& about) {
        EXPECT_EQ(joined(ui::LayoutProblems(about)), "") << "About box at " << points << " pt";
        about.SaveScreenshot(screenshotDir() + "/about_" + std::to_string(points) + "pt.png");
        return ui::IDOK;
    });
    dlg->SimulateCommand(ID_ABOUT);
    dlg->DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(FontSizes, LayoutTest, ::testing::Values(8, 13));
