#pragma once
// Answers the folder browser that the Qt host shows as a user does, through
// real key and mouse events: clicks into its Directory field, selects what
// it holds, types a path at a typist's pace, waits for the completion list
// when asked, then presses Enter (first moving into the completion list or
// completing with Tab, when asked) or clicks the accept button.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <string>

namespace app_test {

class FolderKeys {
public:
    enum Finish { kEnter, kChooseButton, kPickCompletionThenEnter, kTabThenEnter };
    struct Result {
        bool dialogSeen = false;
        bool popupSeen = false;     // the completion list was showing when the key went
        bool stillOpen = false;     // the dialog did not close and was cancelled
    };

    // Acts on the next folder browser shown while the caller runs it.
    // screenshot: a PNG path for the dialog as it is when the key goes (and
    // "-completion.png" in place of ".png" for the completion list).
    FolderKeys(std::string typed, Finish finish, std::string screenshot = {})
        : typed_(std::move(typed)), finish_(finish), screenshot_(std::move(screenshot))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    const Result& result() const { return result_; }
    // The dialog's window loses the keyboard once the shown folder's path
    // is typed and gets it back before the last key, as it does when the
    // completion list's grab takes the focus away under a window manager:
    // the Directory field then no longer clears the selection its earlier
    // text made.
    void LeaveTheWindowMidway() { awayMidway_ = true; }

private:
    static void pump(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    void poll()
    {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg || acting_)
            return;
        acting_ = true;
        timer_.stop();
        result_.dialogSeen = true;
        (void)QTest::qWaitForWindowExposed(dlg, 2000);
        auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QWindow* window = dlg->windowHandle();
        if (!edit || !window) {
            dlg->reject();
            return;
        }
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        // At a typist's pace: the completion list comes up while the
        // path is typed.
        const QString typed = QString::fromStdString(typed_);
        // Where the shown folder's path ends: the part of the path after it
        // names the sub-folder.
        const int subFolder = typed.lastIndexOf(u'/', typed.size() - 2) + 1;
        QWidget elsewhere;
        for (int i = 0; i < typed.size(); ++i) {
            if (awayMidway_ && i == subFolder) {
                elsewhere.show();
                QApplication::setActiveWindow(&elsewhere);
                pump(20);
            }
            QTest::keyClick(window, typed[i].toLatin1());
            pump(15);
        }
        if (awayMidway_) {
            QApplication::setActiveWindow(dlg);
            pump(20);
        }
        QAbstractItemView* popup = edit->completer() ? edit->completer()->popup() : nullptr;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000 && !(popup && popup->isVisible()))
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        result_.popupSeen = popup && popup->isVisible();
        if (!screenshot_.empty()) {
            dlg->grab().save(QString::fromStdString(screenshot_));
            if (result_.popupSeen) {
                QString name = QString::fromStdString(screenshot_);
                name.replace(QStringLiteral(".png"), QStringLiteral("-completion.png"));
                popup->grab().save(name);
            }
        }
        if (finish_ == kTabThenEnter) {
            QTest::keyClick(window, Qt::Key_Tab);
            pump(20);
            QTest::keyClick(window, Qt::Key_Return);
        } else if (finish_ == kPickCompletionThenEnter) {
            QTest::keyClick(window, Qt::Key_Down);
            pump(20);
            QTest::keyClick(window, Qt::Key_Return);
        } else if (finish_ == kEnter) {
            QTest::keyClick(window, Qt::Key_Return);
        } else if (auto* box = dlg->findChild<QDialogButtonBox*>()) {
            QPushButton* accept = nullptr;
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    accept = qobject_cast<QPushButton*>(b);
            if (accept)
                QTest::mouseClick(accept, Qt::LeftButton);
        }
        // A dialog that stays open (it moved into the folder, or asks a
        // question) is told apart from one that closed.
        pump(200);
        if (QApplication::activeModalWidget() == dlg || dlg->isVisible()) {
            result_.stillOpen = true;
            if (QWidget* inner = QApplication::activeModalWidget(); inner && inner != dlg)
                inner->close();
            dlg->reject();
        }
    }

    std::string typed_;
    Finish finish_;
    std::string screenshot_;
    QTimer timer_;
    bool acting_ = false;
    bool awayMidway_ = false;
    Result result_;
};

} // namespace app_test
