#include "services/desktop_window_service.h"

#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/completer.h"
#include "platform/logger.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const QString kTag = QStringLiteral("[DesktopWindowService] ");

// A stored number; absent gives none, anything that is not a finite number throws.
std::optional<double> readNumber(const QSettings& settings, const char* key) {
    const QString name = QLatin1String(key);
    if (!settings.contains(name))
        return std::nullopt;
    bool ok = false;
    const double value = settings.value(name).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw FormatError(QStringLiteral("%1 is not a number").arg(name));
    return value;
}

// The screen whose free area holds most of the square at a window's corner.
QScreen* screenUnder(const QPoint& topLeft) {
    const int extent = DesktopWindowService::kVisibleCornerExtent;
    const QRect corner(topLeft, QSize(extent, extent));
    QScreen* best = nullptr;
    int bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect shared = corner.intersected(screen->availableGeometry());
        const int area = shared.isEmpty() ? 0 : shared.width() * shared.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best;
}

} // namespace

DesktopWindowService::DesktopWindowService() {
    m_persistTimer.setSingleShot(true);
    QObject::connect(&m_persistTimer, &QTimer::timeout, [this] {
        fireAndForget(persistNow(), QStringLiteral("[DesktopWindowService] persistNow"));
    });
}

DesktopWindowService::~DesktopWindowService() = default;

QCoro::Task<void> DesktopWindowService::bootstrap(QMainWindow* window) {
    m_window = window;
    window->setMinimumSize(kMinimumWidth, kMinimumHeight);
    window->setWindowTitle(QStringLiteral("Tulm Note"));
    co_return;
}

QCoro::Task<void> DesktopWindowService::restoreAndShowOnColdStart(QMainWindow* window) {
    if (window)
        m_window = window;
    else
        window = m_window;
    if (!window) {
        appLog().error(kTag + QStringLiteral("no window to show"));
        co_return;
    }

    const std::optional<SavedState> saved = readSavedState();
    const QSizeF size = saved ? saved->size : QSizeF(kDefaultWidth, kDefaultHeight);
    window->setWindowTitle(QStringLiteral("Tulm Note"));
    // The screen it opens on: the one under its stored corner, else the one the system gives.
    QScreen* screen = window->screen();
    std::optional<QPoint> position;
    if (saved && saved->position && windowPlacementSupported()) {
        if (positionIsOnScreen(*saved->position)) {
            position = saved->position->toPoint();
            if (QScreen* under = screenUnder(*position))
                screen = under;
        } else {
            appLog().info(
                kTag + QStringLiteral(
                           "the saved window position (%1, %2) is on no screen, left to the system")
                           .arg(saved->position->x())
                           .arg(saved->position->y()));
        }
    }
    // A size stored on a larger screen, or the default, never exceeds this one.
    const ScreenFit fit = fitToScreen(QSize(qRound(size.width()), qRound(size.height())),
                                      screen ? screen->availableGeometry().size() : QSize());
    window->setMinimumSize(fit.minimum);
    window->resize(fit.size);
    if (position)
        window->move(*position);
    // The normal geometry is in place before maximizing, so leaving the maximized state returns
    // to the stored size.
    if (saved && saved->maximized)
        window->showMaximized();
    else
        window->show();
    window->raise();
    window->activateWindow();

    m_ready = true;
    m_readyCompleter.complete(true);
    for (auto& [context, ready] : std::exchange(m_readyCallbacks, {})) {
        if (context)
            QTimer::singleShot(0, context.data(), std::move(ready));
    }
}

void DesktopWindowService::onReady(QObject* context, std::function<void()> ready) {
    if (!context || !ready)
        return;
    if (m_ready) {
        QTimer::singleShot(0, context, std::move(ready));
        return;
    }
    m_readyCallbacks.emplace_back(context, std::move(ready));
}

void DesktopWindowService::schedulePersist() {
    m_persistTimer.start(kPersistDebounceMs);
}

QCoro::Task<void> DesktopWindowService::persistNow() {
    QMainWindow* window = m_window;
    if (!window) {
        appLog().debug(kTag + QStringLiteral("no window, saving the window state skipped"));
        co_return;
    }
    try {
        QSettings settings;
        const bool maximized = window->isMaximized();
        settings.setValue(QLatin1String(kMaximizedKey), maximized);
        // A maximized window keeps the last normal geometry stored, so that leaving the maximized
        // state after the next start returns to it.
        if (!maximized) {
            const QSize size = window->size();
            settings.setValue(QLatin1String(kWidthKey), double(size.width()));
            settings.setValue(QLatin1String(kHeightKey), double(size.height()));
            if (windowPlacementSupported()) {
                const QPoint pos = window->pos();
                settings.setValue(QLatin1String(kXKey), double(pos.x()));
                settings.setValue(QLatin1String(kYKey), double(pos.y()));
            }
        }
        settings.sync();
        if (settings.status() != QSettings::NoError)
            throw StateError(
                QStringLiteral("preferences not writable (status %1)").arg(settings.status()));
    } catch (const std::exception& e) {
        appLog().error(kTag + QStringLiteral("saving the window state failed: "), e);
    }
}

QCoro::Task<void> DesktopWindowService::whenReady() const {
    // A copy shares the completer's state, so the service going meanwhile leaves no dangling
    // wait.
    const Completer<bool> completer = m_readyCompleter;
    co_await completer.future();
}

std::optional<DesktopWindowService::SavedState> DesktopWindowService::readSavedState() {
    try {
        QSettings settings;
        if (settings.status() != QSettings::NoError)
            throw StateError(
                QStringLiteral("preferences not readable (status %1)").arg(settings.status()));
        const bool maximized = settings.value(QLatin1String(kMaximizedKey), false).toBool();
        const std::optional<double> width = readNumber(settings, kWidthKey);
        const std::optional<double> height = readNumber(settings, kHeightKey);
        if (!width || !height) {
            if (maximized)
                return SavedState{true, std::nullopt, QSizeF(kDefaultWidth, kDefaultHeight)};
            return std::nullopt;
        }
        SavedState saved;
        saved.maximized = maximized;
        const double maxExtent = kMaximumRestoredExtent;
        saved.size = QSizeF(std::clamp(*width, double(kMinimumWidth), maxExtent),
                            std::clamp(*height, double(kMinimumHeight), maxExtent));
        const std::optional<double> x = readNumber(settings, kXKey);
        const std::optional<double> y = readNumber(settings, kYKey);
        if (x && y)
            saved.position = QPointF(*x, *y);
        return saved;
    } catch (const std::exception& e) {
        appLog().error(kTag + QStringLiteral("reading the window state failed: "), e);
        return std::nullopt;
    }
}

bool DesktopWindowService::windowPlacementSupported() const {
    if (m_placementOverride)
        return *m_placementOverride;
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool DesktopWindowService::positionIsOnScreen(const QPointF& topLeft) {
    const QRectF corner(topLeft, QSizeF(kVisibleCornerExtent, kVisibleCornerExtent));
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [&corner](const QScreen* screen) {
        return corner.intersects(QRectF(screen->availableGeometry()));
    });
}

DesktopWindowService::ScreenFit DesktopWindowService::fitToScreen(const QSize& wanted,
                                                                  const QSize& room) {
    const QSize minimum(kMinimumWidth, kMinimumHeight);
    if (room.isEmpty())
        return {wanted, minimum};
    return {wanted.boundedTo(room), minimum.boundedTo(room)};
}

QMainWindow* DesktopWindowService::window() const {
    return m_window;
}
