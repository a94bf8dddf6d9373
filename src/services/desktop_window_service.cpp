#include "services/desktop_window_service.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

QCoro::Task<void> DesktopWindowService::bootstrap(QMainWindow* window)
{
    window->setMinimumSize(kMinimumWidth, kMinimumHeight);
    window->setWindowTitle(QStringLiteral("Tulm Note"));
    co_return;
}

QCoro::Task<void> DesktopWindowService::restoreAndShowOnColdStart(QMainWindow* window)
{
    window->resize(kDefaultWidth, kDefaultHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        window->move(available.center() - window->rect().center());
    }
    window->show();
    co_return;
}
