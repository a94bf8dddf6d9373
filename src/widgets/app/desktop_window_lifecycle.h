#pragma once

#include "platform/completer.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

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
public:
    DesktopWindowLifecycle(ProviderContainer& container, QMainWindow* window, QWidget* content,
                           QWidget* parent = nullptr);
    ~DesktopWindowLifecycle() override;

    QWidget* content() const { return m_content; }

    // Saves the open editors, then the window geometry. Runs once per lifecycle: every later
    // caller waits for that same save to finish. A failing editor save is logged and the
    // geometry is still written.
    QCoro::Task<void> persistOnExit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> closeAfterPersist();
    QCoro::Task<void> quitAfterPersist();
    void requestExitOnce();

    DesktopWindowService& m_windowService;
    DesktopEditorExitPersistence& m_editorPersistence;
    QPointer<QMainWindow> m_window;
    // The window as the events name it, taken while it is whole: during its destruction it is
    // no longer a QMainWindow to convert from (a child destroyed with it must use this one).
    QPointer<QObject> m_windowObject;
    QWidget* m_content = nullptr;
    QObject* m_quitFilter = nullptr;
    // Set once the exit save has started; completed when it has finished.
    std::optional<Completer<bool>> m_exitSave;
    bool m_closing = false;
    bool m_closeAllowed = false;
    bool m_exitRequested = false;
};
