/*
 * Creates the global settings page on its own, drives its controls with simulated input and checks
 * the outcome in the page's public fields, in the controls' texts and check marks, and in the
 * setup.ini of a temporary home folder. Most tests share a fixture that points the home folder at
 * a fresh directory and scripts dialog answers; an answer has to be queued before the click that
 * opens the dialog. The last test opens the real folder browser instead, so its keystrokes are set
 * up before the click. Loading and saving the settings file is also tested without a page.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/global_page.h"
#include "platform/ini.h"
#include "platform/system.h"
#include "platform/ui/modal.h"
#include "stamp_test_support.h"
#include "folder_keys.h"
#include "platform/ui/native.h"

#include <QTest>
#include <filesystem>

using stamp_test::ScopedHome;
using stamp_test::TempDir;

namespace {

class GlobalPageTest : public ::testing::Test {
protected:
    // Runs before each test body and so before a page is created: the application object has to
    // exist before widgets do.
    void SetUp() override
    {
        stamp_test::ensureApplication();
        // Reports a scripting mismatch as a non-fatal failure, so the test carries on and shows
        // its other results too.
        modal_.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
    }
    std::string setupIni() const { return home_.file("setup.ini"); }

    // The order of declaration matters: scoped_ takes its path from home_, so home_ must be
    // constructed first, and it is destroyed after scoped_ has ended.
    TempDir home_;
    ScopedHome scoped_{home_.path()};
    ui::ScriptedModal modal_;   // any unscripted dialog fails the test
};

} // namespace

TEST_F(GlobalPageTest, SettingsSurviveARestart)
{
    // A space and two accented letters in UTF-8 show that the path passes through the edit, the
    // file and the next page byte for byte. The trailing slash is typed here, so the text should
    // come back unchanged.
    const std::string folder = "/srv/stamped \xC3\xA9t\xC3\xA9/";
    {
        // The inner block ends this page's life before setup.ini is read, so everything must be on
        // disk by the time the page is destroyed.
        CGlobalPage page;
        ASSERT_TRUE(page.Create());
        EXPECT_EQ(kSaveAsk, page.SaveMode);
        EXPECT_EQ(0, page.AutoView);
        EXPECT_EQ(1, page.IsDlgButtonChecked(IDC_SAVE_ASK));
        EXPECT_FALSE(page.GetDlgItem(IDC_SAVE_PATH).IsWindowEnabled());

        page.GetDlgItem(IDC_SAVE_TO_FOLDER).SimulateClick();
        EXPECT_TRUE(page.GetDlgItem(IDC_SAVE_PATH).IsWindowEnabled());
        EXPECT_TRUE(page.GetDlgItem(IDC_BROWSE).IsWindowEnabled());
        page.GetDlgItem(IDC_SAVE_PATH).SimulateTyping(folder);
        page.GetDlgItem(IDC_VIEW_AFTER_STAMP).SimulateClick();
        // Moves the page range away from its default; without this click the check for "All Pages"
        // on the second page would prove nothing.
        page.GetDlgItem(IDC_RADIO_LAST_PAGE).SimulateClick();
    }
    // The default of -1 is no valid mode, so a missing key fails here instead of passing as a
    // stored value.
    EXPECT_EQ(3, platform::iniReadInt(setupIni(), "Public", "SaveMode", -1));
    EXPECT_EQ(folder, platform::iniReadString(setupIni(), "Public", "SavePath", ""));
    EXPECT_EQ("1", platform::iniReadString(setupIni(), "Public", "AutoView", ""));

    CGlobalPage again;
    ASSERT_TRUE(again.Create());
    EXPECT_EQ(kSaveToFolder, again.SaveMode);
    EXPECT_EQ(folder, again.SavePath);
    EXPECT_EQ(1, again.AutoView);
    EXPECT_EQ(1, again.IsDlgButtonChecked(IDC_SAVE_TO_FOLDER));
    EXPECT_EQ(0, again.IsDlgButtonChecked(IDC_SAVE_ASK));
    EXPECT_EQ(folder, again.GetDlgItemText(IDC_SAVE_PATH));
    EXPECT_EQ(1, again.IsDlgButtonChecked(IDC_VIEW_AFTER_STAMP));
    // The page range is not kept: every start is "All Pages".
    EXPECT_EQ(1, again.IsDlgButtonChecked(IDC_RADIO_ALL_PAGES));
    EXPECT_EQ((StampPageRange{0, 0, 0}), again.StampPageRange);
}

TEST_F(GlobalPageTest, SettingsFileValuesAreCheckedAndOtherContentKept)
{
    struct Case {
        const char* content;
        int saveMode;
        const char* savePath;   // nullptr: the home folder
        int autoView;
    };
    // Each row overwrites the whole file. Values out of range fall back one by one: in the third
    // row SaveMode 7 and AutoView 2 are dropped while SavePath is kept. The last row guards
    // against narrowing: 4294967299 is 2^32 + 3 and 4294967297 is 2^32 + 1, so cut to 32 bits they
    // would pass as the valid values 3 and 1.
    const Case cases[] = {
        {"", kSaveAsk, nullptr, 0},
        {"[Public]\nSaveMode=2\nAutoView=1\n", kSaveBackup, nullptr, 1},
        {"[Public]\nSaveMode=7\nSavePath=/x/\nAutoView=2\n", kSaveAsk, "/x/", 0},
        {"[Public]\nSaveMode=-1\nAutoView=-1\n", kSaveAsk, nullptr, 0},
        {"[Public]\nSaveMode=4294967299\nAutoView=4294967297\n", kSaveAsk, nullptr, 0},
    };
    // The default save path is the home folder with a trailing slash, so the expected value gets
    // one here only if HOME does not already end in it.
    std::string home = platform::getEnv("HOME");
    if (home.empty() || home.back() != '/')
        home += '/';
    for (const Case& c : cases) {
        stamp_test::writeText(setupIni(), c.content);
        GlobalSettings s = LoadGlobalSettings();
        EXPECT_EQ(c.saveMode, s.SaveMode) << c.content;
        EXPECT_EQ(c.savePath ? std::string(c.savePath) : home, s.SavePath) << c.content;
        EXPECT_EQ(c.autoView, s.AutoView) << c.content;
    }

    stamp_test::writeText(setupIni(), "[Other]\nkey=value\n[Public]\nSaveMode=1\n");
    // Saving replaces SaveMode 1 with 3 inside the existing section and must leave the foreign
    // section [Other] as it was.
    ASSERT_TRUE(SaveGlobalSettings({kSaveToFolder, "/out/", 1}));
    EXPECT_EQ("value", platform::iniReadString(setupIni(), "Other", "key", ""));
    EXPECT_EQ(3, platform::iniReadInt(setupIni(), "Public", "SaveMode", -1));
}

TEST_F(GlobalPageTest, ControlsCarryTheirIdsAndTexts)
{
    CGlobalPage page;
    ASSERT_TRUE(page.Create());
    // The ids are written as plain numbers, not as the IDC names, so renumbering a constant in the
    // resource header shows up as a failure here.
    const std::pair<int, const char*> controls[] = {
        {1032, "All Pages"},
        {1033, "Page"},
        {1034, "From Page"},
        {1036, "Odd Pages"},
        {1037, "Even Pages"},
        {1038, "First Page"},
        {1039, "Last Page"},
        {1040, "Always ask me"},
        {1041, "Stamp PDF files and overwrite original files"},
        {1042, "Stamp PDF files and backup original files (.bak)"},
        {1043, "Save to following directory"},
        {1044, "Browse"},
        {1046, "View after stamp"},
    };
    for (const auto& [id, text] : controls)
        EXPECT_EQ(text, page.GetDlgItemText(id)) << id;
    // The page edits start at 1.
    for (int id : {1062, 1031, 1035})
        EXPECT_EQ("1", page.GetDlgItemText(id)) << id;
}

// The page hands the run what the engine reads for the chosen pages, and
// enables each page edit only with its button.
TEST_F(GlobalPageTest, PageChoiceSetsTheRange)
{
    CGlobalPage page;
    ASSERT_TRUE(page.Create());
    for (int id : {IDC_PAGE_NUMBER, IDC_FROM_PAGE, IDC_TO_PAGE})
        EXPECT_FALSE(page.GetDlgItem(id).IsWindowEnabled()) << id;

    page.GetDlgItem(IDC_RADIO_PAGE).SimulateClick();
    EXPECT_TRUE(page.GetDlgItem(IDC_PAGE_NUMBER).IsWindowEnabled());
    EXPECT_FALSE(page.GetDlgItem(IDC_FROM_PAGE).IsWindowEnabled());
    page.GetDlgItem(IDC_PAGE_NUMBER).SimulateTyping("7");
    // For a page choice the last two values are the first page and the number of pages: page 7
    // gives 7 and 1, and pages 3 to 5 further down give 3 and 5 - 3 + 1 = 3. The range follows the
    // typing at once, with no apply step. The extra parentheses keep the macro from splitting its
    // arguments at the commas in the braces.
    EXPECT_EQ((StampPageRange{1, 7, 1}), page.StampPageRange);
    page.GetDlgItem(IDC_PAGE_NUMBER).SimulateTyping("9");
    EXPECT_EQ((StampPageRange{1, 9, 1}), page.StampPageRange);

    page.GetDlgItem(IDC_RADIO_FROM_PAGE).SimulateClick();
    EXPECT_FALSE(page.GetDlgItem(IDC_PAGE_NUMBER).IsWindowEnabled());
    page.GetDlgItem(IDC_FROM_PAGE).SimulateTyping("3");
    page.GetDlgItem(IDC_TO_PAGE).SimulateTyping("5");
    EXPECT_EQ((StampPageRange{1, 3, 3}), page.StampPageRange);   // pages 3 to 5
    EXPECT_EQ(1, page.IsDlgButtonChecked(IDC_RADIO_FROM_PAGE));
    EXPECT_EQ(0, page.IsDlgButtonChecked(IDC_RADIO_PAGE));

    page.GetDlgItem(IDC_RADIO_ODD_PAGES).SimulateClick();
    // Odd, even and last pages have no fixed numbers before a document is known, so they carry
    // negative values in place of a first page and a count.
    EXPECT_EQ((StampPageRange{3, -1, -1}), page.StampPageRange);
    page.GetDlgItem(IDC_RADIO_EVEN_PAGES).SimulateClick();
    EXPECT_EQ((StampPageRange{4, -2, -2}), page.StampPageRange);
    page.GetDlgItem(IDC_RADIO_LAST_PAGE).SimulateClick();
    EXPECT_EQ((StampPageRange{5, -3, -3}), page.StampPageRange);
}

TEST_F(GlobalPageTest, BrowseChoosesTheFolderAndSaveMode)
{
    CGlobalPage page;
    ASSERT_TRUE(page.Create());
    const std::string start = page.SavePath;

    page.GetDlgItem(IDC_SAVE_TO_FOLDER).SimulateClick();
    // A cancelled browser must leave the path untouched, even though saving to a folder is already
    // selected.
    modal_.Cancel(ui::ModalKind::Folder);
    page.GetDlgItem(IDC_BROWSE).SimulateClick();
    EXPECT_EQ(start, page.SavePath);

    modal_.Folder("/data/out", {"/data", ""}, [](const ui::ModalRequest& r) {
        EXPECT_EQ("Please select a folder,", r.folder.title);
        EXPECT_EQ(ui::BIF_RETURNONLYFSDIRS | ui::BIF_STATUSTEXT, r.folder.flags);
    });
    page.GetDlgItem(IDC_BROWSE).SimulateClick();
    EXPECT_EQ(kSaveToFolder, page.SaveMode);
    // The browser answers without a trailing slash; the page adds it, and both the field and the
    // edit show the result.
    EXPECT_EQ("/data/out/", page.SavePath);
    EXPECT_EQ("/data/out/", page.GetDlgItemText(IDC_SAVE_PATH));
    EXPECT_EQ(1, page.IsDlgButtonChecked(IDC_SAVE_TO_FOLDER));

    ASSERT_EQ(2u, modal_.Calls().size());
    // Index 0 is the cancelled call, index 1 the one that chose a folder. Its status texts begin
    // with the start folder and then follow the scripted selections, where an empty selection
    // gives an empty text.
    const ui::ModalCall& call = modal_.Calls()[1];
    EXPECT_EQ((std::vector<std::string>{start, "/data", ""}), call.statusTexts);
    EXPECT_EQ(std::vector<std::string>{start}, call.selections);
    EXPECT_EQ(0u, modal_.Pending());
}

// Browse takes the folder typed into the real browser, also a sub-folder of
// the one it shows while the completion list is up.
TEST(GlobalPageBrowse, TakesTheTypedSubFolder)
{
    // This test has no fixture, so it sets up the application and the home folder itself. It has
    // no scripted dialogs either, because the real browser has to open.
    stamp_test::ensureApplication();
    TempDir home, dir;
    ScopedHome scoped(home.path());
    for (int i = 0; i < 34; ++i)
        std::filesystem::create_directory(dir.file("out" + std::to_string(i)));
    CGlobalPage page;
    ASSERT_TRUE(page.Create());
    page.ShowWindow(true);
    page.SavePath = dir.path() + "/";
    page.GetDlgItem(IDC_SAVE_TO_FOLDER).SimulateClick();
    for (int round = 0; round < 4; ++round) {
        // The targets are out3, out10, out17 and out24. With 34 folders, "out3" is also the
        // beginning of out30 to out33, so a completion could offer a wrong folder for it.
        const std::string target = dir.file("out" + std::to_string(3 + round * 7));
        // The key sender must exist before the click, because the click returns only after the
        // browser has closed.
        app_test::FolderKeys keys(target, round % 2 ? app_test::FolderKeys::kChooseButton : app_test::FolderKeys::kEnter);
        QTest::mouseClick(ui::NativeWidget(page.GetDlgItem(IDC_BROWSE)), Qt::LeftButton);
        EXPECT_TRUE(keys.result().dialogSeen);
        EXPECT_EQ(page.SavePath, target + "/") << "round " << round;
        EXPECT_EQ(page.GetDlgItemText(IDC_SAVE_PATH), target + "/");
        // Goes back to the parent folder, so that every round types a sub-folder of the one shown
        // and not of the last choice.
        page.SavePath = dir.path() + "/";
    }
}
