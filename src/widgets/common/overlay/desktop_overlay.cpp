#include "widgets/common/overlay/desktop_overlay.h"

#include "platform/navigator.h"
#include "providers/app_modal_layer_coordinator.h"
#include "widgets/common/modal/adaptive_modal_scaffold.h"
#include "widgets/common/modal/card_focus_return.h"
#include "widgets/common/modal/modal_dismiss_listener.h"

#include <QApplication>
#include <QTimer>

void DesktopOverlayFocusRestore::capture() {
    m_priorFocus = QApplication::focusWidget();
    m_captured = true;
}

DesktopOverlayFocusRestoreAction
DesktopOverlayFocusRestore::actionFor(DesktopOverlayFocusRestoreReason reason,
                                      bool canRequestEditorFocus) {
    switch (reason) {
    case DesktopOverlayFocusRestoreReason::barrierDismiss:
        return DesktopOverlayFocusRestoreAction::none;
    case DesktopOverlayFocusRestoreReason::escape:
    case DesktopOverlayFocusRestoreReason::toggleClose:
        return DesktopOverlayFocusRestoreAction::priorFocus;
    case DesktopOverlayFocusRestoreReason::activate:
        return canRequestEditorFocus ? DesktopOverlayFocusRestoreAction::editorFocus
                                     : DesktopOverlayFocusRestoreAction::priorFocus;
    }
    return DesktopOverlayFocusRestoreAction::none;
}

void DesktopOverlayFocusRestore::apply(DesktopOverlayFocusRestoreReason reason,
                                       std::function<void()> requestEditorFocus) {
    switch (actionFor(reason, static_cast<bool>(requestEditorFocus))) {
    case DesktopOverlayFocusRestoreAction::none:
        return;
    case DesktopOverlayFocusRestoreAction::priorFocus: {
        QPointer<QWidget> prior = m_priorFocus;
        if (!prior)
            return;
        QTimer::singleShot(0, prior, [prior] {
            // A widget that has gone, is hidden or refuses focus is skipped.
            if (prior && prior->isVisible() && prior->isEnabled() &&
                prior->focusPolicy() != Qt::NoFocus)
                prior->setFocus(Qt::OtherFocusReason);
        });
        return;
    }
    case DesktopOverlayFocusRestoreAction::editorFocus:
        QTimer::singleShot(0, qApp, [requestEditorFocus] { requestEditorFocus(); });
        return;
    }
}

QCoro::Task<void>
showDesktopOverlay(QWidget* context, ProviderContainer& container, AppModalSurfaceId surfaceId,
                   std::function<QWidget*(std::shared_ptr<DesktopOverlayFocusRestore>)> build,
                   DesktopOverlayOptions options) {
    auto& coordinator = container.read(appModalLayerCoordinatorProvider);
    auto restore = options.focusRestore ? options.focusRestore
                                        : std::make_shared<DesktopOverlayFocusRestore>();
    QPointer<QWidget> caller(context);
    QPointer<AppModalLayerCoordinator> coordinatorRef(&coordinator);
    ProviderContainer* containerRef = &container;
    auto opener = [caller, restore, surfaceId, build, options, coordinatorRef,
                   containerRef]() -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            if (!restore->isCaptured())
                restore->capture();
            const CardFocusReturn focusReturn(caller);
            if (options.onBeforeOpen) {
                auto before = options.onBeforeOpen();
                co_await std::move(before);
            }
            Navigator* root = caller ? Navigator::of(caller, true) : nullptr;
            if (caller && root) {
                QWidget* content = build(restore);
                auto* wrapped = new ModalKeyboardAvoidance(
                    content, QStringLiteral("overlay.") + toString(surfaceId).section('.', 1));
                DialogOptions dialog;
                dialog.name = toString(surfaceId);
                dialog.barrierColor = Qt::transparent;
                dialog.barrierDismissible = true;
                dialog.transitionMs = 0;
                // Another surface opening, or this one asked for again, closes the overlay.
                QPointer<QWidget> wrappedRef(wrapped);
                new ModalDismissListener(
                    *containerRef, surfaceId,
                    [wrappedRef] {
                        if (wrappedRef)
                            Navigator::closeRouteOf(wrappedRef);
                    },
                    wrapped);
                auto shown = root->showDialog(wrapped, dialog);
                co_await std::move(shown);
                focusReturn.giveBack();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (coordinatorRef)
            coordinatorRef->notifyClosed(surfaceId);
        if (options.onClosed)
            options.onClosed();
        if (failure)
            std::rethrow_exception(failure);
    };
    auto open = coordinator.requestOpen(surfaceId, opener);
    co_await std::move(open);
}
