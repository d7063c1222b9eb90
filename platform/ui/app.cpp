/*
 * Owns the Qt application and turns SIGTERM and SIGINT into an ordinary closing of the windows
 * through a pipe: the handler writes a byte, and the event loop reads it and does the rest. Free
 * functions beside it run pending events together with an optional hook, count beeps, and ask Qt
 * for the screen resolution and the name of a file's type.
 */
#include "platform/ui/app.h"
#include "platform/ui/link.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QScreen>
#include <QSocketNotifier>
#include <csignal>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

#include "platform/ui/dialog.h"
#include "platform/ui/modal.h"

namespace ui {

namespace {
int g_signalPipe[2] = {-1, -1};

extern "C" void onTerminate(int)
{
    // Only write() is called here, as it is one of the few calls allowed in a signal handler. A
    // full pipe loses nothing: the bytes already waiting wake the event loop.
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}
} // namespace

Application::Application(int& argc, char** argv, std::string_view titleAnsi)
{
    if (!QApplication::instance())
        app_ = std::make_unique<QApplication>(argc, argv);
    AfxSetAppTitle(titleAnsi);
    // The handlers are installed only by the object that created the QApplication, and only while
    // no pipe exists.
    if (!app_ || g_signalPipe[0] >= 0 || ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // SIGTERM and SIGINT close the windows as the close box does, so that
    // the program ends the ordinary way (settings written, files removed).
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, app_.get());
    QObject::connect(notifier, &QSocketNotifier::activated, app_.get(), [] {
        char buf[16];
        // Empties the pipe, or the notifier would fire again; as the pipe is non-blocking, read
        // returns -1 once nothing is left.
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        QApplication::closeAllWindows();
    });
    struct sigaction sa {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

Application::~Application()
{
    if (app_ && g_signalPipe[0] >= 0) {
        // Order matters: the handlers go first so that none writes to a closed pipe, then the
        // notifier, then the descriptors.
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        app_.reset();
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }
}

bool Application::Exists() { return QApplication::instance() != nullptr; }

namespace {
std::function<void()> g_pumpHook;
bool g_inPumpHook = false;
} // namespace

void PumpMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    // A hook that pumps messages itself is not entered a second time from inside.
    if (g_pumpHook && !g_inPumpHook) {
        g_inPumpHook = true;
        const std::function<void()> hook = g_pumpHook;   // the hook may replace itself
        hook();
        g_inPumpHook = false;
    }
}

void SetPumpHook(std::function<void()> hook) { g_pumpHook = std::move(hook); }

namespace {
int g_beeps = 0;
}

int BeepCount() { return g_beeps; }

void MessageBeep(unsigned)
{
    ++g_beeps;
    if (QCoreApplication::instance())
        QApplication::beep();
}

int ScreenDpiY()
{
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const double dpi = s->logicalDotsPerInchY();
        if (dpi > 0)
            return int(std::lround(dpi));
    }
    return 96;
}

std::string ShellFileTypeName(const std::string& path)
{
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(QString::fromUtf8(path.c_str()));
    if (!type.isValid() || type.isDefault())
        return {};
    const QByteArray b = type.comment().toUtf8();
    return std::string(b.constData(), std::size_t(b.size()));
}

} // namespace ui
