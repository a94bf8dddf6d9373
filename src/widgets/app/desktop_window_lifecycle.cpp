#include "widgets/app/desktop_window_lifecycle.h"

#include "platform/app_exit.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "services/desktop_editor_exit_persistence.h"
#include "services/desktop_window_service.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

const QString kTag = QStringLiteral("[DesktopWindowLifecycle] ");

// Sits on the application object, where it sees every event of every object; it only takes the
// Quit event meant for the application itself.
class QuitRequestFilter final : public QObject {
public:
    QuitRequestFilter(std::function<void()> onQuit, QObject* parent)
        : QObject(parent), m_onQuit(std::move(onQuit)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Quit || watched != QCoreApplication::instance())
            return false;
        event->ignore();
        m_onQuit();
        return true;
    }

private:
    std::function<void()> m_onQuit;
};

} // namespace

DesktopWindowLifecycle::DesktopWindowLifecycle(ProviderContainer& container, QMainWindow* window,
                                               QWidget* content, QWidget* parent)
    : QWidget(parent), m_windowService(container.read(desktopWindowServiceProvider)),
      m_editorPersistence(container.read(desktopEditorExitPersistenceProvider)), m_window(window),
      m_windowObject(window), m_content(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);

    if (m_window)
        m_window->installEventFilter(this);
    // The platform's request to quit arrives as a Quit event on the application object; its own
    // handling would close every window and stop the event loop before anything is saved.
    m_quitFilter = new QuitRequestFilter(
        [this] {
            // Queued: the flow may finish without waiting, and must not run inside the event's
            // delivery.
            QTimer::singleShot(0, this, [this] {
                fireAndForget(quitAfterPersist(), kTag + QStringLiteral("quit"));
            });
        },
        this);
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(m_quitFilter);
}

DesktopWindowLifecycle::~DesktopWindowLifecycle() {
    if (m_windowObject)
        m_windowObject->removeEventFilter(this);
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(m_quitFilter);
}

bool DesktopWindowLifecycle::eventFilter(QObject* watched, QEvent* event) {
    if (!m_windowObject || watched != m_windowObject)
        return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
        m_windowService.schedulePersist();
        return false;
    case QEvent::Close:
        if (m_closeAllowed)
            return false;
        event->ignore();
        if (!m_closing) {
            m_closing = true;
            // Queued: closing the window for real from inside its own close event is a no-op.
            QTimer::singleShot(0, this, [this] {
                fireAndForget(closeAfterPersist(), kTag + QStringLiteral("close"));
            });
        }
        return true;
    default:
        return false;
    }
}

QCoro::Task<void> DesktopWindowLifecycle::persistOnExit() {
    if (m_exitSave) {
        // A close and a quit that arrive together: the second one must not let the application
        // end before the first one's save is done.
        const Completer<bool> running = *m_exitSave;
        co_await running.future();
        co_return;
    }
    m_exitSave.emplace();
    // Copies share the completion, so waiters are released even if this view goes away meanwhile;
    // the services live as long as the container.
    Completer<bool> done = *m_exitSave;
    DesktopWindowService& windowService = m_windowService;
    try {
        co_await m_editorPersistence.persistAll();
    } catch (const std::exception& e) {
        appLog().error(kTag + QStringLiteral("退出前保存编辑器失败: "), e);
    } catch (...) {
        appLog().error(kTag + QStringLiteral("退出前保存编辑器失败"), StackTrace::current());
    }
    co_await windowService.persistNow();
    done.complete(true);
}

QCoro::Task<void> DesktopWindowLifecycle::closeAfterPersist() {
    QPointer<DesktopWindowLifecycle> self(this);
    co_await persistOnExit();
    if (!self)
        co_return;
    m_closeAllowed = true;
    if (m_window && !m_window->close())
        appLog().error(kTag + QStringLiteral("关闭窗口失败"));
    requestExitOnce();
}

QCoro::Task<void> DesktopWindowLifecycle::quitAfterPersist() {
    QPointer<DesktopWindowLifecycle> self(this);
    co_await persistOnExit();
    if (!self)
        co_return;
    requestExitOnce();
}

void DesktopWindowLifecycle::requestExitOnce() {
    if (m_exitRequested)
        return;
    m_exitRequested = true;
    requestAppExit(0);
}
