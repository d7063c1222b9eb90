#pragma once
// Helpers for the tests of the main dialog and the file list: a recorder
// that stands in for the desktop's opener, and a modal host that fails the
// test on every unscripted dialog.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/ui/menu.h"
#include "platform/ui/modal.h"
#include "stamp_test_support.h"

namespace app_test {

// Points PELORIN_OPEN at a small script that appends each target it is
// given to a file, one per line.
class OpenRecorder {
public:
    explicit OpenRecorder(const stamp_test::TempDir& dir)
        : script_(dir.file("opener.sh")), log_(dir.file("opened.txt"))
    {
        stamp_test::writeText(script_, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log_ + "'\n");
        ::chmod(script_.c_str(), 0755);
        if (const char* old = std::getenv("PELORIN_OPEN")) {
            had_ = true;
            old_ = old;
        }
        setenv("PELORIN_OPEN", script_.c_str(), 1);
    }
    ~OpenRecorder()
    {
        if (had_)
            setenv("PELORIN_OPEN", old_.c_str(), 1);
        else
            unsetenv("PELORIN_OPEN");
    }
    // The targets opened so far, after waiting until there are at least n
    // (the opener runs detached).
    std::vector<std::string> Opened(std::size_t n) const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < 200; ++i) {
            lines = split(stamp_test::readText(log_));
            if (lines.size() >= n)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return lines;
    }

private:
    static std::vector<std::string> split(const std::string& text)
    {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start < text.size()) {
            const auto nl = text.find('\n', start);
            if (nl == std::string::npos)
                break;
            out.push_back(text.substr(start, nl - start));
            start = nl + 1;
        }
        return out;
    }
    std::string script_;
    std::string log_;
    bool had_ = false;
    std::string old_;
};

// Stands in for the desktop's default web browser: an xdg-settings first on
// PATH names a desktop entry under XDG_DATA_HOME whose command records its
// arguments, one line per start.  With kNone xdg-settings knows no browser;
// with kMissing the entry names a program that is not there.
class FakeBrowser {
public:
    enum Kind { kNone, kRecording, kMissing };
    FakeBrowser(const stamp_test::TempDir& dir, Kind kind)
        : bin_(dir.file("fake-bin")), data_(dir.file("fake-data")), log_(dir.file("browser.txt")),
          path_("PATH", bin_ + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")),
          dataHome_("XDG_DATA_HOME", data_)
    {
        ::mkdir(bin_.c_str(), 0755);
        ::mkdir(data_.c_str(), 0755);
        ::mkdir((data_ + "/applications").c_str(), 0755);
        const std::string settings = bin_ + "/xdg-settings";
        stamp_test::writeText(settings, kind == kNone ? "#!/bin/sh\nexit 2\n" : "#!/bin/sh\necho fake-web.desktop\n");
        ::chmod(settings.c_str(), 0755);
        const std::string program = kind == kMissing ? bin_ + "/no-such-browser" : bin_ + "/browser";
        stamp_test::writeText(bin_ + "/browser", "#!/bin/sh\necho \"$*\" >> '" + log_ + "'\n");
        ::chmod((bin_ + "/browser").c_str(), 0755);
        stamp_test::writeText(data_ + "/applications/fake-web.desktop",
                              "[Desktop Entry]\nType=Application\nName=Web\nExec=" + program + " --new-window %u\n");
    }
    // The argument lines recorded so far, after waiting until there are at
    // least n (the browser runs detached).
    std::vector<std::string> Opened(std::size_t n) const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < 200; ++i) {
            lines.clear();
            const std::string text = stamp_test::readText(log_);
            for (std::size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
                lines.push_back(text.substr(start, nl - start));
            if (lines.size() >= n)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return lines;
    }

private:
    std::string bin_, data_, log_;
    stamp_test::ScopedEnv path_, dataHome_;
};

// A scripted modal host whose unscripted calls fail the running test, and
// whose unused answers fail it at the end.
class StrictModal : public ui::ScriptedModal {
public:
    StrictModal()
    {
        onFailure = [](const std::string& line) { ADD_FAILURE() << line; };
    }
    ~StrictModal() override { EXPECT_EQ(Pending(), 0u) << "scripted answers left unused"; }
};

// Shows the message boxes of a test as the program shows them (the Qt
// host's real box), saves each one as a PNG, records its text and presses
// its first button; every other modal call goes to the scripted host.
class ShownMessageBoxes : public ui::ModalHost {
public:
    ShownMessageBoxes(ui::ModalHost& scripted, std::string screenshot)
        : scripted_(scripted), screenshot_(std::move(screenshot))
    {
        previous_ = ui::SetModalHost(nullptr);
        qt_ = &ui::CurrentModalHost();
        ui::SetModalHost(this);
    }
    ~ShownMessageBoxes() override { ui::SetModalHost(previous_); }
    ui::ModalAnswer Run(ui::ModalRequest& request) override
    {
        if (request.kind != ui::ModalKind::MessageBox)
            return scripted_.Run(request);
        // The box is looked at once it is up, from its own event loop.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [this, &poll] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll.stop();
            (void)QTest::qWaitForWindowExposed(box, 2000);
            const std::string name = screenshot_ + (texts.empty() ? "" : "-" + std::to_string(texts.size())) + ".png";
            EXPECT_TRUE(box->grab().save(QString::fromStdString(name)));
            texts.push_back(box->text().toStdString());
            if (!box->buttons().isEmpty())
                QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        });
        poll.start();
        return qt_->Run(request);
    }
    std::vector<std::string> texts;

private:
    ui::ModalHost& scripted_;
    ui::ModalHost* previous_ = nullptr;
    ui::ModalHost* qt_ = nullptr;
    std::string screenshot_;
};

// The items of one menu level as "id text" lines ("-" for a separator), so
// that a menu compares with its expected texts and ids in one go.
inline std::vector<std::string> MenuLines(const std::vector<ui::MenuItem>& items)
{
    std::vector<std::string> out;
    for (const ui::MenuItem& item : items)
        out.push_back(item.IsSeparator() ? std::string("-") : std::to_string(item.id) + " " + item.text);
    return out;
}

} // namespace app_test
