#pragma once

#include "providers/app_modal_surface_id.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class ProviderContainer;

// Why a desktop overlay closes.
enum class DesktopOverlayFocusRestoreReason { barrierDismiss, escape, toggleClose, activate };
// What happens to the keyboard focus then.
enum class DesktopOverlayFocusRestoreAction { none, priorFocus, editorFocus };

// Remembers which widget had the focus when an overlay opened and, by the reason it closed,
// gives the focus back there, hands it to the editor, or leaves it alone.
class DesktopOverlayFocusRestore {
public:
    void capture();
    bool isCaptured() const { return m_captured; }
    QWidget* priorFocus() const { return m_priorFocus; }

    static DesktopOverlayFocusRestoreAction actionFor(DesktopOverlayFocusRestoreReason reason,
                                                      bool canRequestEditorFocus);
    // Runs the action one event-loop turn later, after the overlay has gone.
    void apply(DesktopOverlayFocusRestoreReason reason,
               std::function<void()> requestEditorFocus = {});

private:
    QPointer<QWidget> m_priorFocus;
    bool m_captured = false;
};

struct DesktopOverlayOptions {
    std::shared_ptr<DesktopOverlayFocusRestore> focusRestore;
    std::function<QCoro::Task<void>()> onBeforeOpen;
    std::function<void()> onClosed;
};

// Floats `build`'s content over the workspace as one modal surface of the modal layer: a
// transparent barrier that closes it on a click, no transition. Asking for the surface that is
// already open closes it instead (the opening shortcut toggles). Completes once it has closed.
// The content closes itself with Navigator::closeRouteOf.
QCoro::Task<void>
showDesktopOverlay(QWidget* context, ProviderContainer& container, AppModalSurfaceId surfaceId,
                   std::function<QWidget*(std::shared_ptr<DesktopOverlayFocusRestore>)> build,
                   DesktopOverlayOptions options = {});
