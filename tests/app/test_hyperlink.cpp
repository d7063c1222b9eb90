// The About box's links, driven by real mouse events: colours, hover,
// tooltip, cursor, the open and its failure.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include "app/about_dlg.h"
#include "app/resource.h"
#include "main_dialog_fixture.h"
#include "platform/ui/dc.h"
#include "platform/ui/native.h"

using app_test::MainDialogTest;

// Checks the text for a failed open by its code. Code 99 stands for the unlisted ones, which are
// reported with their number, and 0 has a text of its own, so it must not be taken for success.
// The trailing space after the text for 26 belongs to the expected string.
TEST(HyperLink, ErrorTextsNameTheReason)
{
    const struct {
        int code;
        const char* reason;
    } cases[] = {
        {26, "A sharing violation occurred. "},
        {31, "There is no application associated\nwith the given filename extension."},
        {0, "The operating system is out\nof memory or resources."},
        {99, "Unknown Error (99) occurred."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HyperLinkErrorText(c.code), std::string("Unable to open hyperlink:\n\n") + c.reason) << c.code;
}

namespace {
// Sends a move event straight to the widget, with no button held. The event is handled before the
// call returns, and as it bypasses the window system, it reaches the widget even when the position
// lies outside it; that is how the tests let the pointer leave a link.
void moveMouse(QWidget* w, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}
} // namespace

TEST_F(MainDialogTest, AboutLinksHoverOpenAndReportFailures)
{
    // Records what is handed to the opener, and has to be in place before the dialog's links are
    // clicked.
    app_test::OpenRecorder opener(files);
    const ui::COLORREF link = ui::RGB(0, 0, 238), visited = ui::RGB(85, 26, 139);
    const ui::COLORREF hover = ui::GetSysColor(ui::COLOR_HIGHLIGHT);
    // Only queues the steps; they run when the About command at the end opens the dialog. The
    // locals captured by reference are therefore still alive at that time.
    modal.RunDialog([&](ui::Dialog& dialog) {
        // A cast to a reference throws if another dialog was opened, so the test cannot go on with
        // the wrong one.
        auto& about = dynamic_cast<CAboutDlg&>(dialog);
        for (CHyperLink* l : {&about.m_webLink, &about.m_mailLink}) {
            EXPECT_FALSE(l->IsUnderlined());
            EXPECT_TRUE(l->HasHandCursor());
            EXPECT_EQ(l->GetTextColor(), link);
        }
        EXPECT_EQ(about.m_webLink.GetToolTip(), "https://www.example.org/pelorin/");
        EXPECT_EQ(about.m_mailLink.GetToolTip(), "mailto:support@example.org");
        EXPECT_EQ(about.GetDlgItemText(IDC_WEB_LINK), "www.example.org/pelorin");

        QWidget* web = ui::NativeWidget(about.GetDlgItem(IDC_WEB_LINK));
        const QPoint inside(web->width() / 2, web->height() / 2);
        moveMouse(web, inside);
        EXPECT_EQ(about.m_webLink.GetTextColor(), hover);
        // Five pixels beyond the right edge counts as leaving, and an unvisited link returns to
        // its plain colour.
        moveMouse(web, QPoint(web->width() + 5, inside.y()));
        EXPECT_EQ(about.m_webLink.GetTextColor(), link);

        QTest::mouseClick(web, Qt::LeftButton, Qt::NoModifier, inside);
        EXPECT_EQ(about.m_webLink.GetVisited(), 1);
        // The pointer is still over the link after the click, so it has to leave before the
        // visited colour can show in place of the hover colour.
        moveMouse(web, QPoint(-3, -3));
        EXPECT_EQ(about.m_webLink.GetTextColor(), visited);

        // An opener that cannot be started and no browser: a beep and the reason.
        app_test::FakeBrowser none(files, app_test::FakeBrowser::kNone);
        // Replaces the opener for the rest of the test with a path where no file exists. Together
        // with the absent browser this leaves nothing that could open the mail link.
        setenv("PELORIN_OPEN", files.file("no-such-opener").c_str(), 1);
        const int beeps = ui::BeepCount();
        modal.MessageBoxAnswer(ui::IDOK, [](const ui::ModalRequest& r) {
            EXPECT_EQ(r.text, "Unable to open hyperlink:\n\nThere is no application associated\nwith the given "
                              "filename extension.");
            EXPECT_EQ(r.style, unsigned(ui::MB_ICONEXCLAMATION));
        });
        QWidget* mail = ui::NativeWidget(about.GetDlgItem(IDC_MAIL_LINK));
        QTest::mouseClick(mail, Qt::LeftButton, Qt::NoModifier, QPoint(mail->width() / 2, mail->height() / 2));
        EXPECT_EQ(ui::BeepCount(), beeps + 1);
        // A failed open must not mark the link as visited.
        EXPECT_EQ(about.m_mailLink.GetVisited(), 0);
        return ui::IDOK;
    });
    dlg->SimulateCommand(ID_ABOUT);
    // Only the web link's target was recorded; the mail link's failed open adds nothing.
    EXPECT_EQ(opener.Opened(1), (std::vector<std::string>{"https://www.example.org/pelorin/"}));
}

// When the desktop's opener cannot be started, a link goes to the default
// web browser with the target as its last argument; a browser whose program
// is gone is reported.
TEST_F(MainDialogTest, AboutLinksFallBackToTheDefaultBrowser)
{
    stamp_test::ScopedEnv noOpener("PELORIN_OPEN", files.file("no-such-opener"));
    modal.RunDialog([&](ui::Dialog& dialog) {
        auto& about = dynamic_cast<CAboutDlg&>(dialog);
        {
            // The block ends the recording browser before the missing one is set up, so the two
            // are not in force together.
            app_test::FakeBrowser browser(files, app_test::FakeBrowser::kRecording);
            about.GetDlgItem(IDC_WEB_LINK).SimulateClick();
            // An open through the browser counts as a success: the link becomes visited and no
            // message box is scripted for it.
            EXPECT_EQ(about.m_webLink.GetVisited(), 1);
            EXPECT_EQ(browser.Opened(1), (std::vector<std::string>{"--new-window https://www.example.org/pelorin/"}));
        }
        app_test::FakeBrowser gone(files, app_test::FakeBrowser::kMissing);
        modal.MessageBoxAnswer(ui::IDOK, [](const ui::ModalRequest& r) {
            // A browser that is configured but gone gives a different reason than no browser at
            // all, which is reported as no associated application in the test above.
            EXPECT_EQ(r.text, "Unable to open hyperlink:\n\nThe specified file was not found.");
        });
        about.GetDlgItem(IDC_MAIL_LINK).SimulateClick();
        EXPECT_EQ(about.m_mailLink.GetVisited(), 0);
        return ui::IDOK;
    });
    dlg->SimulateCommand(ID_ABOUT);
}
