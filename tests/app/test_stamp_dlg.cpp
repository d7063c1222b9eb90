// The main dialog: start state, menu greying, closing during a run, the
// About box, help and web commands, profiles, and a screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabBar>
#include <QTest>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/ui/native.h"
#include "app/about_dlg.h"
#include "app/hyperlink.h"
#include "app/text_stamp_page.h"
#include "app/stamp_app.h"
#include "main_dialog_fixture.h"
#include "platform/paths.h"

using app_test::MainDialogTest;

TEST_F(MainDialogTest, StartsWithTitleTabsAndTheFileListPage)
{
    EXPECT_EQ(dlg->GetWindowText(), "Zentrik Pelorin v2.0");
    ui::Wnd tab = dlg->GetDlgItem(IDC_TAB);
    ASSERT_EQ(tab.GetItemCount(), 5);
    EXPECT_EQ(tab.GetCurTab(), 0);
    // The titles are read from the Qt tab bar inside the control, so the check covers what is
    // drawn on screen. The null check must come first because the loop below uses the pointer.
    auto* bar = ui::NativeWidget(tab)->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    const char* titles[] = {"PDF File List", "Text Stamp", "Image Stamp", "Line Stamp", "Global"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bar->tabText(i).toStdString(), titles[i]) << i;
    EXPECT_EQ(dlg->GetDlgItemText(IDC_PREVIEW_GROUP), "Preview");
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(dlg->Page(i)->IsWindow());
        EXPECT_EQ(dlg->Page(i)->IsWindowVisible(), i == 0) << i;
    }
    // The pages lie over the tab's display area, below the tabs.
    const ui::Rect area = dlg->Page(0)->GetWindowRect();
    const ui::Rect tabRect = tab.GetWindowRect();
    // At the left and right the page is inset by exactly 2. The top is only required to lie more
    // than 3 below the control's edge, since the height of a tab row varies with font and style.
    EXPECT_EQ(area.left, tabRect.left + 2);
    EXPECT_EQ(area.right, tabRect.right - 2);
    EXPECT_GT(area.top, tabRect.top + 3);

    // Page 0 was the visible one until here, so the loop proves both halves of a switch: page 3
    // appears and the page shown before is hidden.
    tab.SimulateSelect(3);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dlg->Page(i)->IsWindowVisible(), i == 3) << i;

    // The window menu ends with a separator and the About entry.
    const ui::Menu& sys = dlg->GetSystemMenu();
    // The last two items are read by counting back from the end. With fewer than two items the
    // index count - 2 would be negative, so the test stops here in that case.
    ASSERT_GE(sys.GetMenuItemCount(), 2);
    EXPECT_TRUE(sys.GetItem(sys.GetMenuItemCount() - 2).IsSeparator());
    EXPECT_EQ(sys.GetItem(sys.GetMenuItemCount() - 1).id, int(ui::IDM_ABOUTBOX));
    EXPECT_EQ(sys.GetItem(sys.GetMenuItemCount() - 1).text, "Zentrik pelorin(&A)...");
}

// Every command of the menu bar with its id and text, in order.
TEST_F(MainDialogTest, MenuBarHoldsEveryCommand)
{
    using Lines = std::vector<std::string>;
    const ui::Menu* bar = dlg->GetMenu();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuItemCount(), 4);
    // Each expected line is the item's id, a space and its text, with the & mnemonic and the key
    // after a tab character; a lone "-" marks a separator. The lines are compared as whole
    // vectors, so a changed order fails as well as a changed text.
    const struct {
        const char* title;
        Lines items;
    } menus[] = {
        {"File(&F)",
         {"32771 &Add Files...\tInsert", "32772 Add &Directories...", "32773 &Stamping", "32786 &Preview PDF File",
          "-", "32774 &Exit"}},
        {"Edit(&E)",
         {"32787 &View Original PDF\tEnter", "32788 View &Stamped PDF", "-", "32791 Move &Up\tCTRL+O",
          "32792 Move &Down\tCTRL+P", "-", "32789 D&elete Selected Items\tDel", "32790 &Clear All Items"}},
        {"Option(&O)", {"32775 &Save Stamp Profile...", "32776 &Load Stamp Profile..."}},
        {"Help(&H)", {"32777 &Help", "-", "32780 &Technical Support...", "32781 &On the web", "-", "32782 &About..."}},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bar->GetItem(i).text, menus[i].title);
        EXPECT_EQ(app_test::MenuLines(bar->GetItem(i).popup), menus[i].items) << menus[i].title;
    }
}

// Takes the list through four states and checks the greying in each: empty, rows with none
// selected, one row selected, and that row with a stamped file.
TEST_F(MainDialogTest, MenuItemsGreyByTheFileList)
{
    // These eight commands depend on the list's contents. The five in the second loop below do
    // not, so they must stay enabled even while the list is empty.
    const int all[] = {ID_STAMPING, ID_PREVIEW, ID_VIEW_ORIGINAL, ID_VIEW_STAMPED,
                       ID_MOVE_UP, ID_MOVE_DOWN, ID_DELETE_SELECTED, ID_CLEAR_ALL};
    for (int id : all)
        EXPECT_TRUE(greyed(id)) << "empty list: " << id;
    for (int id : {ID_ADD_FILES, ID_ADD_DIRECTORIES, ID_EXIT, ID_SAVE_PROFILE, ID_ABOUT})
        EXPECT_FALSE(greyed(id)) << id;

    addFiles({makeFile("g/a.pdf"), makeFile("g/b.pdf")});
    // The right-hand side is true for a command that must be grey. With rows but no selection only
    // ID_STAMPING and ID_CLEAR_ALL are enabled; ID_PREVIEW, for example, gives true and must be
    // grey because it needs a selected row.
    for (int id : all)
        EXPECT_EQ(greyed(id), id != ID_STAMPING && id != ID_CLEAR_ALL) << "rows, no selection: " << id;

    list().SimulateSelect(1);
    // Row 1 is the last of two rows, yet ID_MOVE_DOWN must be enabled: the greying looks at
    // whether a row is selected, not at where it stands. Only ID_VIEW_STAMPED stays grey, as the
    // row has no stamped file yet.
    for (int id : all)
        EXPECT_EQ(greyed(id), id == ID_VIEW_STAMPED) << "a row selected: " << id;

    // Column 2 holds the path of the stamped file. The cell is filled by hand here, with a file
    // that was really made, and UpdateButtons is then called to work out the state anew from the
    // selected row.
    list().SetItemText(1, 2, makeFile("g/out.pdf"));
    page().UpdateButtons();
    EXPECT_FALSE(greyed(ID_VIEW_STAMPED));
}

TEST_F(MainDialogTest, ClosingDuringARunAsksFirst)
{
    // Nothing is being stamped: setting the flag is enough to make the dialog behave as in a run,
    // which keeps the test free of threads and timing.
    page().m_bRunning = 1;
    // One checker serves both answers below, so the window's close and the Exit command must show
    // the same text, title and buttons.
    const auto question = [](const ui::ModalRequest& r) {
        EXPECT_EQ(r.text, "Are you sure to end conversion and quit?");
        EXPECT_EQ(r.caption, ui::AfxGetAppTitle());
        EXPECT_EQ(r.style, unsigned(ui::MB_YESNO | ui::MB_ICONQUESTION));
    };
    // The answer has to be queued before the close, because the modal question comes up and is
    // answered while SimulateClose is still running.
    modal.MessageBoxAnswer(ui::IDNO, question);
    dlg->SimulateClose();
    EXPECT_FALSE(dlg->IsEnded());
    EXPECT_EQ(page().m_bRunning, 1) << "No leaves the run going";

    modal.MessageBoxAnswer(ui::IDYES, question);
    dlg->SimulateCommand(ID_EXIT);
    EXPECT_TRUE(dlg->IsEnded());
    // Leaving by Exit after a Yes gives IDOK, while a plain close with no run going gives
    // IDCANCEL, as the next test checks. Yes also has to clear the running flag.
    EXPECT_EQ(dlg->EndCode(), ui::IDOK);
    EXPECT_EQ(page().m_bRunning, 0);
}

TEST_F(MainDialogTest, ClosingWithoutARunAsksNothing)
{
    // No answer is queued, since a close without a run must go through with no message box at all.
    dlg->SimulateClose();
    EXPECT_TRUE(dlg->IsEnded());
    EXPECT_EQ(dlg->EndCode(), ui::IDCANCEL);
}

// During a run the stamping command turns into a stop request. It is tried once from the menu with
// No and once from the page's button with Yes, so both ways must lead to the same question.
TEST_F(MainDialogTest, StampingDuringARunAsksToStopIt)
{
    page().m_bRunning = 1;
    modal.MessageBoxAnswer(ui::IDNO, [](const ui::ModalRequest& r) {
        EXPECT_EQ(r.text, "Are you sure to end the current conversion?");
    });
    dlg->SimulateCommand(ID_STAMPING);
    EXPECT_EQ(page().m_bRunning, 1);
    modal.MessageBoxAnswer(ui::IDYES);
    // The list has no files in this test, so the button may be disabled, and a disabled button
    // ignores a click. It is enabled by hand to let the click through.
    page().GetDlgItem(IDC_STAMPING).EnableWindow(true);
    page().GetDlgItem(IDC_STAMPING).SimulateClick();
    EXPECT_EQ(page().m_bRunning, 0);
}

TEST_F(MainDialogTest, AboutBoxShowsBuildAndOpensItsLinks)
{
    // The recorder must be in place before the links are clicked, so that their targets are noted
    // and no real browser or mail program starts.
    app_test::OpenRecorder opener(files);
    auto script = [](ui::Dialog& about) {
        EXPECT_EQ(about.GetWindowText(), "Zentrik pelorin");
        EXPECT_EQ(about.GetDlgItemText(IDC_BUILD_TEXT), BuildDateText());
        // With a start position of 0, rfind can match only at index 0, so this is a prefix test: a
        // text starting with "Build: " gives 0, and one without it there gives npos.
        EXPECT_EQ(about.GetDlgItemText(IDC_BUILD_TEXT).rfind("Build: ", 0), 0u);
        EXPECT_EQ(about.GetDlgItemText(IDC_MAIL_LINK), "support@example.org");
        about.GetDlgItem(IDC_WEB_LINK).SimulateClick();
        about.GetDlgItem(IDC_MAIL_LINK).SimulateClick();
        about.GetDlgItem(ui::IDOK).SimulateClick();
        EXPECT_TRUE(about.IsEnded());
        return about.EndCode();
    };
    modal.RunDialog(script);
    dlg->SimulateCommand(ID_ABOUT);
    EXPECT_EQ(opener.Opened(2), (std::vector<std::string>{"https://www.example.org/pelorin/", "mailto:support@example.org"}));

    // The window menu's entry opens it too.
    modal.RunDialog([](ui::Dialog& about) { return ui::IDOK; });
    // In a system command the low four bits are reserved for the system's own use, so a handler
    // has to mask them off before comparing ids. The added 0x2 makes a plain comparison with
    // IDM_ABOUTBOX fail.
    dlg->SimulateSysCommand(ui::IDM_ABOUTBOX | 0x2);
}

TEST_F(MainDialogTest, HelpSupportAndWebGoToTheShell)
{
    app_test::OpenRecorder opener(files);
    dlg->SimulateCommand(ID_HELP_CONTENTS);
    // The records are asked for after each command, with the total expected so far, so that one
    // target is in before the next command starts. The list compared at the end depends on that
    // order.
    opener.Opened(1);
    dlg->SimulateCommand(ID_TECHNICAL_SUPPORT);
    opener.Opened(2);
    dlg->SimulateCommand(ID_ON_THE_WEB);
    EXPECT_EQ(opener.Opened(3), (std::vector<std::string>{platform::programDir() + "/pelorin_win.htm",
                                                         "mailto:support@example.org",
                                                         "https://www.example.org/pelorin/"}));
}

TEST_F(MainDialogTest, HelpPageLiesBesideTheProgramAndAFailedOpenIsShown)
{
    const std::string help = platform::programDir() + "/pelorin_win.htm";
    ASSERT_TRUE(std::filesystem::is_regular_file(help));
    EXPECT_NE(stamp_test::readText(help).find("<title>"), std::string::npos);

    // The variable names a program that does not exist, so starting the opener fails and the
    // fallback to a browser is reached.
    setenv("PELORIN_OPEN", files.file("no-such-opener").c_str(), 1);
    {
        // No opener: the default web browser shows the page.
        app_test::FakeBrowser browser(files, app_test::FakeBrowser::kRecording);
        dlg->SimulateCommand(ID_HELP_CONTENTS);
        // The browser gets two arguments, the switch and the page's path, which the record holds
        // as one line.
        EXPECT_EQ(browser.Opened(1), (std::vector<std::string>{"--new-window " + help}));
    }
    // The recording browser has gone with the block above. With neither an opener nor a browser
    // left, the only outcome is the message box.
    app_test::FakeBrowser none(files, app_test::FakeBrowser::kNone);
    modal.MessageBoxAnswer(ui::IDOK, [&](const ui::ModalRequest& r) {
        EXPECT_EQ(r.text, "Unable to open the help page " + help + ".");
        EXPECT_EQ(r.style, unsigned(ui::MB_OK | ui::MB_ICONERROR));
    });
    dlg->SimulateCommand(ID_HELP_CONTENTS);
    unsetenv("PELORIN_OPEN");
}

TEST_F(MainDialogTest, ProfileMenuSavesAndLoadsTheStampLists)
{
    const std::string path = files.file("mine.spf");
    StampRecord text;
    text.type = kStampText;
    text.string = "Draft";
    // The stamp is put straight into Stamps without a Refresh, so the saved profile has to come
    // from that vector and not from the rows on screen.
    dlg->m_textPage.Stamps = {text};
    // The save and the load dialog share this check, so both must ask for the same extension,
    // pattern and flags. The flag for the overwrite prompt has an effect only when saving.
    const auto request = [](const ui::ModalRequest& r) {
        EXPECT_EQ(r.file.defaultExt, "spf");
        EXPECT_EQ(r.file.fileName, "*.spf");
        EXPECT_TRUE(r.file.flags & ui::OFN_OVERWRITEPROMPT);
        ASSERT_EQ(r.file.filters.size(), 1u);
        EXPECT_EQ(r.file.filters[0].description, "pelorin file (*.spf)");
        EXPECT_EQ(r.file.filters[0].patterns, "*.spf");
    };
    modal.SaveFile(path, request);
    dlg->SimulateCommand(ID_SAVE_PROFILE);
    ASSERT_TRUE(std::filesystem::exists(path));

    // As many stamps as before: the rows still show the loaded ones.
    text.string = "Other";
    dlg->m_textPage.Stamps = {text};
    dlg->m_textPage.Refresh();
    // The row has to read "Other" before the load; otherwise the last check could find a "Draft"
    // that was there all along and prove nothing about redrawing.
    ASSERT_EQ(dlg->m_textPage.List().GetItemText(0, 0), "Other");
    modal.OpenFiles({path}, request);
    dlg->SimulateCommand(ID_LOAD_PROFILE);
    ASSERT_EQ(dlg->m_textPage.Stamps.size(), 1u);
    EXPECT_EQ(dlg->m_textPage.Stamps[0].string, "Draft");
    EXPECT_EQ(dlg->m_textPage.List().GetItemText(0, 0), "Draft");
}

// A profile the loader cannot use, or one with stamps it could not read, is
// reported; what could be read is loaded.
TEST_F(MainDialogTest, LoadingADamagedProfileSaysSo)
{
    StampRecord kept;
    kept.type = kStampText;
    kept.string = "Kept";
    // This stamp shows what each load does to the present list: it must survive the file with no
    // stamp list and be replaced by the one that is partly readable.
    dlg->m_textPage.Stamps = {kept};

    const std::string empty = files.file("empty.spf");
    stamp_test::writeText(empty, "not a profile\n");
    modal.OpenFiles({empty});
    modal.MessageBoxAnswer(ui::IDOK, [&](const ui::ModalRequest& r) {
        EXPECT_EQ(r.text, "Cannot load the stamp profile " + empty + ": it holds no stamp list.");
        EXPECT_EQ(r.style, unsigned(ui::MB_OK | ui::MB_ICONERROR));
    });
    dlg->SimulateCommand(ID_LOAD_PROFILE);
    ASSERT_EQ(dlg->m_textPage.Stamps.size(), 1u);
    EXPECT_EQ(dlg->m_textPage.Stamps[0].string, "Kept");

    const std::string damaged = files.file("damaged.spf");
    // The header promises three stamps. The first is a text stamp and can be read, the second has
    // a type that is not accepted, and the third has no section, which gives the "1 of its 3" in
    // the message.
    stamp_test::writeText(damaged, "[stamp]\nnum=3\n[stamp1]\ntype=2\nstring=Read\n[stamp2]\ntype=9\n");
    modal.OpenFiles({damaged});
    modal.MessageBoxAnswer(ui::IDOK, [&](const ui::ModalRequest& r) {
        EXPECT_EQ(r.text, "The stamp profile " + damaged + " is damaged: 1 of its 3 stamps could be read.");
        // Some of the profile was loaded, so the box is a warning; the file with nothing to load
        // above gave an error icon.
        EXPECT_EQ(r.style, unsigned(ui::MB_OK | ui::MB_ICONWARNING));
    });
    dlg->SimulateCommand(ID_LOAD_PROFILE);
    ASSERT_EQ(dlg->m_textPage.Stamps.size(), 1u);
    EXPECT_EQ(dlg->m_textPage.Stamps[0].string, "Read");
}

TEST_F(MainDialogTest, ScreenshotOfTheMainWindow)
{
    addFiles({makeFile("shot/report.pdf", 48000), makeFile("shot/letter.pdf", 2500), makeFile("shot/invoice.pdf", 900)});
    list().SimulateSelect(1);
    list().SimulateColumnClick(0);
    dlg->ShowWindow(true);
    const std::string dir = stamp_test::screenshotDir();
    const std::string png = dir + "/main.png";
    ASSERT_TRUE(dlg->SaveScreenshot(png));
    const std::string bytes = stamp_test::readText(png);
    ASSERT_GT(bytes.size(), 1000u);
    // A PNG file begins with a byte that is not a letter, followed by the letters PNG, so the
    // comparison starts at index 1. The size check before it also makes sure that substr has
    // enough to read.
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
}

TEST(StampApp, RunsTheMainDialogModallyAndEnds)
{
    // This test runs without the fixture, so it sets up the Qt application, a temporary home
    // folder and the modal script itself. All must be ready before InitInstance, which opens the
    // dialog.
    stamp_test::ensureApplication();
    stamp_test::TempDir home;
    stamp_test::ScopedHome scoped(home.path());
    app_test::StrictModal modal;
    // The script runs while InitInstance is inside the modal dialog. It has to close the dialog,
    // or InitInstance would not return.
    modal.RunDialog([](ui::Dialog& dlg) {
        EXPECT_EQ(dlg.GetWindowText(), "Zentrik Pelorin v2.0");
        EXPECT_NE(dlg.GetMenu(), nullptr);
        dlg.SimulateClose();
        return dlg.EndCode();
    });
    CStampApp app;
    // False is the usual result for a program that is only a dialog: the dialog has already ended,
    // so no message loop should start afterwards.
    EXPECT_FALSE(app.InitInstance());
}

// The position lists: the text page writes its first anchor "page.(default)",
// the image and line pages "page. (default)"; the other anchors alike.
TEST_F(MainDialogTest, PositionListsNameTheirDefaultAnchor)
{
    const struct {
        ui::Dialog* page;
        const char* first;
    } pages[] = {{&dlg->m_textPage, "Top-Left of the page.(default)"},
                 {&dlg->m_imagePage, "Top-Left of the page. (default)"},
                 {&dlg->m_linePage, "Top-Left of the page. (default)"}};
    for (const auto& p : pages) {
        ui::Wnd box = p.page->GetDlgItem(IDC_STAMP_POSITION);
        ASSERT_EQ(box.GetCount(), 9);
        EXPECT_EQ(box.GetLBText(0), p.first);
        EXPECT_EQ(box.GetLBText(8), "Center of the page.");
    }
}

// The desktop's opener starts detached and says nothing when it finds no
// program: with none for web pages and mail (and no default browser), Help
// and the About box's links say that they could not open; with one, the
// opener gets the target.
TEST_F(MainDialogTest, HelpAndLinksWithoutABrowserSaySo)
{
    const std::string help = platform::programDir() + "/pelorin_win.htm";
    // The guard covers the variable for the length of the test, and unsetenv then removes it, so
    // the code finds no opener of its own set and turns to the desktop's.
    stamp_test::ScopedEnv noOwnOpener("PELORIN_OPEN", "");
    unsetenv("PELORIN_OPEN");
    app_test::FakeBrowser none(files, app_test::FakeBrowser::kNone);
    const std::string bin = files.file("fake-bin");
    const std::string opened = files.file("xdg-opened.txt");
    stamp_test::writeText(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    // The script replaces the desktop's lookup tool, whose second argument is the kind of query.
    // "filetype" is answered with text/html; "default" prints the handler's name, or nothing when
    // handler is empty, which means that no program is registered.
    auto mime = [&](const std::string& handler) {
        stamp_test::writeText(bin + "/xdg-mime", "#!/bin/sh\ncase \"$2\" in\n  filetype) echo text/html ;;\n"
                                                 "  default) " + (handler.empty() ? std::string("exit 0") : "echo " + handler) +
                                                     " ;;\nesac\n");
        ::chmod((bin + "/xdg-mime").c_str(), 0755);
    };
    mime("");
    modal.MessageBoxAnswer(ui::IDOK, [&](const ui::ModalRequest& r) {
        EXPECT_EQ(r.text, "Unable to open the help page " + help + ".");
    });
    dlg->SimulateCommand(ID_HELP_CONTENTS);
    // The results follow the ShellExecute convention: a value above 32 is success, and 31 says
    // that no program is associated with the target.
    EXPECT_EQ(OpenWithShellOrBrowser("https://www.example.org/pelorin/"), 31);
    EXPECT_EQ(OpenWithShellOrBrowser("mailto:support@example.org"), 31);
    EXPECT_FALSE(std::filesystem::exists(opened)) << "nothing was handed to the opener";

    mime("firefox.desktop");
    dlg->SimulateCommand(ID_HELP_CONTENTS);
    EXPECT_GT(OpenWithShellOrBrowser("https://www.example.org/pelorin/"), 32);
    // The opener runs detached: wait until both targets are written.
    for (int i = 0; i < 200 && stamp_test::readText(opened).size() < help.size() + 34; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The wait above ends at help.size() + 34 characters: the web address has 32 and each of the
    // two lines ends in a newline. It gives up after 200 rounds of 50 ms, 10 seconds, and this
    // comparison then fails.
    EXPECT_EQ(stamp_test::readText(opened), help + "\nhttps://www.example.org/pelorin/\n");
}

// The web and support items open their address as the About box's links
// do: the desktop's opener only when it has a program for the address,
// else the default browser, else a message box that says so.
TEST_F(MainDialogTest, WebAndSupportItemsWithoutABrowserSaySo)
{
    stamp_test::ScopedEnv noOwnOpener("PELORIN_OPEN", "");
    unsetenv("PELORIN_OPEN");
    const std::string bin = files.file("fake-bin");
    const std::string opened = files.file("xdg-opened.txt");
    // No "filetype" branch is needed here: both targets are addresses, not files, so only the
    // default program for them is asked for.
    auto mime = [&](const std::string& handler) {
        stamp_test::writeText(bin + "/xdg-mime", "#!/bin/sh\ncase \"$2\" in\n  default) " +
                                                     (handler.empty() ? std::string("exit 0") : "echo " + handler) +
                                                     " ;;\nesac\n");
        ::chmod((bin + "/xdg-mime").c_str(), 0755);
    };
    // Polls for up to 10 seconds and returns whatever the file holds by then, so an opener that
    // never writes shows up as a failed comparison and not as a hang.
    auto waitFor = [](const std::string& path, std::size_t size) {
        for (int i = 0; i < 200 && stamp_test::readText(path).size() < size; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return stamp_test::readText(path);
    };
    const struct {
        int command;
        std::string address;
    } items[] = {{ID_ON_THE_WEB, "https://www.example.org/pelorin/"}, {ID_TECHNICAL_SUPPORT, "mailto:support@example.org"}};
    for (const auto& item : items) {
        SCOPED_TRACE(item.address);
        // Both records are cleared for each item, since the checks below rely on a missing file
        // and on exact contents. Removing a file that does not exist is no error, so the first
        // round passes too.
        std::filesystem::remove(opened);
        std::filesystem::remove(files.file("browser.txt"));   // the fake browser's record
        {
            // No program for the address, no browser: the failure is shown.
            app_test::FakeBrowser none(files, app_test::FakeBrowser::kNone);
            stamp_test::writeText(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
            ::chmod((bin + "/xdg-open").c_str(), 0755);
            mime("");
            // The checks in the lambda would be skipped without notice if no box came up. The
            // counter proves that it was shown, and only once.
            int shown = 0;
            modal.MessageBoxAnswer(ui::IDOK, [&](const ui::ModalRequest& r) {
                ++shown;
                EXPECT_EQ(r.text, HyperLinkErrorText(31));
                EXPECT_EQ(r.style, unsigned(ui::MB_ICONEXCLAMATION));
            });
            dlg->SimulateCommand(item.command);
            EXPECT_EQ(shown, 1);
            EXPECT_FALSE(std::filesystem::exists(opened)) << "nothing was handed to the opener";

            // A program for the address: the opener gets it, nothing is shown.
            mime("firefox.desktop");
            dlg->SimulateCommand(item.command);
            EXPECT_EQ(waitFor(opened, item.address.size() + 1), item.address + "\n");
        }
        // No program for the address, but a default browser: the browser
        // gets it.
        app_test::FakeBrowser browser(files, app_test::FakeBrowser::kRecording);
        // The handler set in the block above is still in the script, so it has to be emptied
        // again; otherwise the desktop's opener would take the address before the browser is
        // tried.
        mime("");
        dlg->SimulateCommand(item.command);
        EXPECT_EQ(browser.Opened(1), (std::vector<std::string>{"--new-window " + item.address}));
    }
}

// The help page lists every dynamic-text code with an example, and says
// where Error.log lies.
TEST(HelpPage, ListsTheDynamicTextCodesAndWhereTheLogLies)
{
    const std::string page = stamp_test::readText(platform::programDir() + "/pelorin_win.htm");
    for (const DynamicTextItem& d : kDynamicTextItems) {
        // Two codes are written differently on the page than in the table. \B( is cut before its
        // digits, so any sample number may follow, and \P+ is followed by an italic n for the
        // number. The search text has no closing tag, which is what lets the shortened code match.
        std::string code = d.code;
        if (code == "\\B(000001)")
            code = "\\B(";
        if (code == "\\P+")
            code = "\\P+</code><i>n</i>";
        EXPECT_NE(page.find("<tr><td><code>" + code), std::string::npos) << d.code;
    }
    // The page must give the configuration folder as the log's place, so the phrase that would put
    // it next to the program may not occur anywhere.
    EXPECT_EQ(page.find("beside the program"), std::string::npos);
    EXPECT_NE(page.find("<code>Error.log</code> lies in"), std::string::npos);
    EXPECT_NE(page.find("~/.config/pelorin"), std::string::npos);
    EXPECT_NE(page.find("version 1.0 to 1.6"), std::string::npos);
}

// The keys that the menu shows work from anywhere in the window: Insert
// from the text stamp page's field, Delete and Ctrl+P from a radio button
// of the Global page.  A text field keeps its own editing keys and Enter,
// and a button keeps Enter.
TEST_F(MainDialogTest, MenuKeysWorkAnywhereInTheWindow)
{
    dlg->ShowWindow(true);
    QWidget* window = ui::NativeClient(*dlg)->window();
    // In Qt a widget has the focus only while its window is the active one, so without this call
    // the hasFocus checks below would fail.
    QApplication::setActiveWindow(window);
    auto* tabs = ui::NativeWidget(dlg->GetDlgItem(IDC_TAB))->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    auto showTab = [tabs](int i) { QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(i).center()); };
    const std::string a = makeFile("keys/a.pdf"), b = makeFile("keys/b.pdf");
    app_test::OpenRecorder opener(files);

    showTab(1);
    QWidget* text = ui::NativeWidget(dlg->m_textPage.GetDlgItem(IDC_TEXT_STRING));
    QTest::mouseClick(text, Qt::LeftButton);
    // keyClick sends the key to the widget it is given, focused or not. Only with the focus really
    // there does the test show what a user's key press would do.
    ASSERT_TRUE(text->hasFocus());
    modal.OpenFiles({a, b});
    QTest::keyClick(text, Qt::Key_Insert);
    EXPECT_EQ(column(0), (std::vector<std::string>{"a.pdf", "b.pdf"})) << "Insert adds files from the text field";
    // With a row selected, a Delete or Enter that slipped past the field would delete or open
    // a.pdf, so the checks that follow can catch it.
    list().SimulateSelect(0);
    // End and then Home leave the cursor at the start with nothing selected, so Delete takes just
    // the first letter: "Text Stamp" becomes "ext Stamp".
    QTest::keyClick(text, Qt::Key_End);
    QTest::keyClick(text, Qt::Key_Home);
    QTest::keyClick(text, Qt::Key_Delete);
    EXPECT_EQ(dlg->m_textPage.GetDlgItemText(IDC_TEXT_STRING), "ext Stamp") << "Delete edits the field";
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(list().GetItemCount(), 2) << "Delete and Enter stay with the field";
    EXPECT_TRUE(opener.Opened(0).empty()) << "Enter in a field opens nothing";

    showTab(4);
    QWidget* radio = ui::NativeWidget(dlg->m_globalPage.GetDlgItem(IDC_SAVE_ASK));
    QTest::mouseClick(radio, Qt::LeftButton);
    ASSERT_TRUE(radio->hasFocus());
    // Row 0, a.pdf, is still selected from before. Moving it down gives b.pdf, a.pdf, and the
    // selection moves along with it, so the Delete that follows removes a.pdf and leaves b.pdf.
    QTest::keyClick(radio, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(column(0), (std::vector<std::string>{"b.pdf", "a.pdf"})) << "Ctrl+P moves the selected row down";
    QTest::keyClick(radio, Qt::Key_Delete);
    EXPECT_EQ(column(0), (std::vector<std::string>{"b.pdf"})) << "Delete deletes the selected row";
    // The deletion took the selected row away, so b.pdf is selected to give Enter something it
    // could open.
    list().SimulateSelect(0);
    QTest::keyClick(radio, Qt::Key_Return);
    // An opener started by mistake would need a moment to write its record; checking at once could
    // miss it.
    QTest::qWait(300);
    EXPECT_TRUE(opener.Opened(0).empty()) << "Enter on a button opens nothing";
}

// Escape closes the main window wherever the focus is: the tab row, the
// file list, the Add PDF Files button after its dialog was cancelled, a
// field of a stamp page.  The key goes to the focused control as a user's
// key does.
TEST_F(MainDialogTest, EscapeClosesTheWindowWhereverTheFocusIs)
{
    const std::string pdf = makeFile("esc/a.pdf");
    // Each function brings the focus to its place as a user would and returns the widget that
    // should have it. The dialog is a parameter because every case runs on a new one.
    const struct {
        const char* where;
        std::function<QWidget*(CStampDlg&)> focus;
    } cases[] = {
        {"tab row", [](CStampDlg& d) { return ui::NativeWidget(d.GetDlgItem(IDC_TAB))->findChild<QTabBar*>(); }},
        {"file list",
         [](CStampDlg& d) {
             QWidget* w = ui::NativeWidget(d.m_fileListPage.List());
             QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
             return w;
         }},
        {"Add PDF Files, cancelled",
         [this](CStampDlg& d) {
             // The click opens a modal file dialog, so its cancellation has to be queued first.
             // Afterwards the button is expected to have the focus again.
             modal.Cancel(ui::ModalKind::FileOpen);
             QWidget* w = ui::NativeWidget(d.m_fileListPage.GetDlgItem(IDC_ADD_FILES));
             QTest::mouseClick(w, Qt::LeftButton);
             return w;
         }},
        {"text stamp field",
         [](CStampDlg& d) {
             d.GetDlgItem(IDC_TAB).SimulateSelect(1);
             QWidget* w = ui::NativeWidget(d.m_textPage.GetDlgItem(IDC_TEXT_STRING));
             QTest::mouseClick(w, Qt::LeftButton);
             return w;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Escape ends the dialog, so no case can reuse the one before it. The old window is
        // destroyed before its object is replaced.
        dlg->DestroyWindow();
        dlg = std::make_unique<CStampDlg>();
        ASSERT_TRUE(dlg->Create());
        dlg->ShowWindow(true);
        addFiles({pdf});
        QApplication::setActiveWindow(ui::NativeWidget(dlg->GetDlgItem(IDC_TAB))->window());
        QWidget* target = c.focus(*dlg);
        ASSERT_NE(target, nullptr);
        target->setFocus();
        ui::PumpMessages();
        // The key goes to the widget that really has the focus. In a compound control such as the
        // list that can be a child of the target, which is why an ancestor is accepted below.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(focused == target || target->isAncestorOf(focused));
        QTest::keyClick(focused, Qt::Key_Escape);
        EXPECT_TRUE(dlg->IsEnded());
        EXPECT_EQ(dlg->EndCode(), ui::IDCANCEL);
    }
}
