#include "platform/ui/app.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QScreen>
#include <cmath>

#include "platform/ui/dialog.h"
#include "platform/ui/modal.h"

namespace ui {

Application::Application(int& argc, char** argv, std::string_view titleAnsi)
{
    if (!QApplication::instance())
        app_ = std::make_unique<QApplication>(argc, argv);
    AfxSetAppTitle(titleAnsi);
}

Application::~Application() = default;

bool Application::Exists() { return QApplication::instance() != nullptr; }

void PumpMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void MessageBeep(unsigned)
{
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
