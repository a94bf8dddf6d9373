#include "widgets/app/desktop_window_lifecycle.h"

#include "platform/app_exit.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "services/desktop_editor_exit_persistence.h"
#include "services/desktop_window_service.h"
#include "widgets/common/modal/modal_confirm.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

#ifdef TULM_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#endif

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

#ifdef TULM_HAVE_XCB
// Sees the X server's events before Qt: a close request for the main window while a modal
// dialog holds it goes to the lifecycle instead of being dropped.
class CloseRequestFilter final : public QAbstractNativeEventFilter {
public:
    CloseRequestFilter(DesktopWindowLifecycle* lifecycle, QPointer<QMainWindow> window,
                       xcb_atom_t protocols, xcb_atom_t deleteWindow)
        : m_lifecycle(lifecycle), m_window(std::move(window)), m_protocols(protocols),
          m_deleteWindow(deleteWindow) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (!m_lifecycle || !m_window || !QApplication::activeModalWidget())
            return false;
        if (!DesktopWindowLifecycle::isCloseRequest(eventType, message, m_window->winId(),
                                                    m_protocols, m_deleteWindow))
            return false;
        return m_lifecycle->handleCloseRequestWhileModal();
    }

private:
    QPointer<DesktopWindowLifecycle> m_lifecycle;
    QPointer<QMainWindow> m_window;
    xcb_atom_t m_protocols;
    xcb_atom_t m_deleteWindow;
};

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}
#endif

} // namespace

bool DesktopWindowLifecycle::isCloseRequest(const QByteArray& eventType, void* message,
                                            quintptr window, quint32 protocolsAtom,
                                            quint32 deleteWindowAtom) {
#ifdef TULM_HAVE_XCB
    if (eventType != "xcb_generic_event_t" || !message || !protocolsAtom || !deleteWindowAtom)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    return client->format == 32 && client->window == window && client->type == protocolsAtom &&
           client->data.data32[0] == deleteWindowAtom;
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
    Q_UNUSED(window);
    Q_UNUSED(protocolsAtom);
    Q_UNUSED(deleteWindowAtom);
    return false;
#endif
}

bool DesktopWindowLifecycle::readsPlatformCloseRequests() {
#ifdef TULM_HAVE_XCB
    return true;
#else
    return false;
#endif
}

bool DesktopWindowLifecycle::handleCloseRequestWhileModal() {
    if (!QApplication::activeModalWidget() || !m_window)
        return false;
    appLog().info(kTag + QStringLiteral("close requested while a dialog is open: the dialog is "
                                        "cancelled and the application quits"));
    // Innermost first: each dialog closed lets the one below it become the active one.
    for (int i = 0; i < 16; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(QDialog::Rejected);
        else
            modal->hide();
    }
    // After the dialogs' own handlers have run (a cancelled save ends its task).
    QTimer::singleShot(0, this, [this] {
        if (m_window && !m_closing)
            m_window->close();
    });
    return true;
}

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
#ifdef TULM_HAVE_XCB
    if (auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        if (xcb_connection_t* connection = x11->connection(); connection && m_window) {
            m_closeRequestFilter = std::make_unique<CloseRequestFilter>(
                this, m_window, internAtom(connection, "WM_PROTOCOLS"),
                internAtom(connection, "WM_DELETE_WINDOW"));
            QCoreApplication::instance()->installNativeEventFilter(m_closeRequestFilter.get());
        }
#endif
}

DesktopWindowLifecycle::~DesktopWindowLifecycle() {
    if (m_closeRequestFilter && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_closeRequestFilter.get());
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

QCoro::Task<bool> DesktopWindowLifecycle::persistOnExit() {
    if (m_exitSave) {
        // A close and a quit that arrive together: the second one must not let the application
        // end before the first one's save is done.
        const Completer<bool> running = *m_exitSave;
        co_return co_await running.future();
    }
    m_exitSave.emplace();
    // Copies share the completion, so waiters are released even if this view goes away meanwhile;
    // the services live as long as the container.
    Completer<bool> done = *m_exitSave;
    DesktopWindowService& windowService = m_windowService;
    bool saved = false;
    try {
        saved = co_await m_editorPersistence.persistAll();
    } catch (const std::exception& e) {
        appLog().error(kTag + QStringLiteral("saving the editor before quitting failed: "), e);
    } catch (...) {
        appLog().error(kTag + QStringLiteral("saving the editor before quitting failed"),
                       StackTrace::current());
    }
    co_await windowService.persistNow();
    done.complete(saved);
    co_return saved;
}

QCoro::Task<bool> DesktopWindowLifecycle::persistOrAsk() {
    if (m_askingAfterFailedSave)
        co_return false;
    QPointer<DesktopWindowLifecycle> self(this);
    const bool saved = co_await persistOnExit();
    if (!self)
        co_return false;
    if (saved)
        co_return true;
    m_askingAfterFailedSave = true;
    ModalConfirm::Request request;
    request.title = tr("Changes not saved");
    request.text = tr("The latest changes to the open note could not be saved. If you quit now, "
                      "they are lost.");
    request.confirmLabel = tr("Quit Anyway");
    request.cancelLabel = tr("Stay");
    request.destructive = true;
    request.objectName = QStringLiteral("unsavedOnQuitConfirm");
    const bool quit = co_await ModalConfirm::ask(m_content ? m_content : this, std::move(request));
    if (!self)
        co_return false;
    m_askingAfterFailedSave = false;
    if (!quit) {
        // Staying: the next close or quit saves again.
        m_exitSave.reset();
        m_closing = false;
    }
    co_return quit;
}

QCoro::Task<void> DesktopWindowLifecycle::closeAfterPersist() {
    QPointer<DesktopWindowLifecycle> self(this);
    const bool goOn = co_await persistOrAsk();
    if (!self || !goOn)
        co_return;
    m_closeAllowed = true;
    if (m_window && !m_window->close())
        appLog().error(kTag + QStringLiteral("closing the window failed"));
    requestExitOnce();
}

QCoro::Task<void> DesktopWindowLifecycle::quitAfterPersist() {
    QPointer<DesktopWindowLifecycle> self(this);
    const bool goOn = co_await persistOrAsk();
    if (!self || !goOn)
        co_return;
    requestExitOnce();
}

void DesktopWindowLifecycle::requestExitOnce() {
    if (m_exitRequested)
        return;
    m_exitRequested = true;
    requestAppExit(0);
}
