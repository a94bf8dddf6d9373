#pragma once

#include "platform/completer.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class DesktopEditorExitPersistence;
class DesktopWindowService;
class ProviderContainer;
class QMainWindow;

// The outermost view of the application, around the application root:
//
//   window->setCentralWidget(new DesktopWindowLifecycle(container, window, new MyApp(container)));
//
// It keeps the stored window geometry current after every move, resize and maximize, and makes
// sure the open editors and the geometry are saved before the application goes away: the
// window's close button and the platform's request to quit are both held back until that save
// has finished, then the application ends.
class DesktopWindowLifecycle final : public QWidget {
    Q_OBJECT
public:
    DesktopWindowLifecycle(ProviderContainer& container, QMainWindow* window, QWidget* content,
                           QWidget* parent = nullptr);
    ~DesktopWindowLifecycle() override;

    QWidget* content() const { return m_content; }

    // Saves the open editors, then the window geometry. Runs once per quit: every later caller
    // waits for that same save to finish. A failing editor save is logged and the geometry is
    // still written. True when every editor saved.
    QCoro::Task<bool> persistOnExit();

    // The window manager asks to close the window. While a modal dialog (a save dialog) holds
    // the window, Qt would drop the request without a word: the dialogs are closed as
    // cancelled and the window closes the ordinary way, saving first. True when it took the
    // request; false leaves it to Qt (no dialog is open).
    bool handleCloseRequestWhileModal();

    // Whether a platform event is the window manager's request to close the window `window`
    // (X11: a WM_PROTOCOLS client message naming WM_DELETE_WINDOW, atoms as interned).
    static bool isCloseRequest(const QByteArray& eventType, void* message, quintptr window,
                               quint32 protocolsAtom, quint32 deleteWindowAtom);
    // This build reads them (X11).
    static bool readsPlatformCloseRequests();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> closeAfterPersist();
    QCoro::Task<void> quitAfterPersist();
    // Saves; when an editor could not save, asks whether to quit and lose it. True: go on.
    QCoro::Task<bool> persistOrAsk();
    void requestExitOnce();

    DesktopWindowService& m_windowService;
    DesktopEditorExitPersistence& m_editorPersistence;
    QPointer<QMainWindow> m_window;
    // The window as the events name it, taken while it is whole: during its destruction it is
    // no longer a QMainWindow to convert from (a child destroyed with it must use this one).
    QPointer<QObject> m_windowObject;
    QWidget* m_content = nullptr;
    QObject* m_quitFilter = nullptr;
    // Reads the window manager's close requests before Qt (X11 only).
    std::unique_ptr<class QAbstractNativeEventFilter> m_closeRequestFilter;
    // Set once the exit save has started; completed when it has finished.
    std::optional<Completer<bool>> m_exitSave;
    bool m_closing = false;
    bool m_closeAllowed = false;
    bool m_exitRequested = false;
    // The question after a failed save is up: further close and quit requests wait for it.
    bool m_askingAfterFailedSave = false;
};
