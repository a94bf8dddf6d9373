/*
 * Opens the space selector in one of two forms, chosen by the window's width: a panel over a
 * dimmed window, or a sheet. openSpaceSelector is the entry point. Both forms wrap the same
 * SpaceSelectorContent and differ in its config, above all in the dismiss callback through which
 * the content asks to be closed. The opening functions are coroutines, so the container they are
 * given has to stay valid while they wait. Errors travel up to openSpaceSelector, which logs them.
 */
#include "widgets/spaces/open_space_selector.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "platform/navigator.h"
#include "platform/state_container.h"
#include "providers/app_modal_layer_coordinator.h"
#include "theme/app_theme.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/overlay/desktop_overlay.h"
#include "widgets/spaces/space_selector_content.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// The overlay's panel: a raised surface with rounded corners that clips its content.
class OverlayPanel final : public QWidget {
public:
    explicit OverlayPanel(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("spaceSelectorPanel"));
        auto* shadow = new QGraphicsDropShadowEffect(this);
        const AppColorScheme& c = AppTheme::current().colors;
        // A theme without a valid shadow colour gets black; the opacity is set here in either
        // case.
        QColor color = c.shadow.isValid() ? c.shadow : QColor(Qt::black);
        color.setAlphaF(0.35);
        shadow->setColor(color);
        shadow->setBlurRadius(18);
        shadow->setOffset(0, 3);
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Only the rounded shape is filled, so the dimming layer shows at the corners.
        path.addRoundedRect(QRectF(rect()), 16, 16);
        p.fillPath(path, AppTheme::current().colors.surface);
    }
    void resizeEvent(QResizeEvent*) override {
        // Children are clipped to the rounded corners.
        if (QWidget* child = findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // The mask is in the child's own coordinates, hence child->rect(), and has to be made
            // anew for each size. The child found is the selector, as the panel's layout and
            // shadow are not widgets.
            QPainterPath path;
            path.addRoundedRect(QRectF(child->rect()), 16, 16);
            child->setMask(QRegion(path.toFillPolygon().toPolygon()));
        }
    }
};

// Over the whole window: the dimming layer (a press on it closes the selector) and the panel
// with the selector. Escape anywhere closes it once.
class SpaceSelectorOverlayHost final : public QWidget {
public:
    SpaceSelectorOverlayHost(ProviderContainer& container,
                             std::shared_ptr<DesktopOverlayFocusRestore> restore)
        : m_restore(std::move(restore)) {
        setObjectName(QStringLiteral("spaceSelectorOverlay"));
        m_panel = new OverlayPanel(this);
        auto* layout = new QVBoxLayout(m_panel);
        layout->setContentsMargins(0, 0, 0, 0);
        SpaceSelectorContent::Config config;
        config.showCloseButton = true;
        config.profile = PickerInteractionProfile::desktopOverlay;
        config.dismiss = [this](DesktopOverlayFocusRestoreReason reason) { dismiss(reason); };
        m_content = new SpaceSelectorContent(container, std::move(config), m_panel);
        layout->addWidget(m_content);
        // A filter on the application sees key presses whichever widget has the focus, so Escape
        // works without the overlay being focused.
        qApp->installEventFilter(this);
    }
    // Taken off before the members are destroyed, so no event reaches the filter while they go.
    ~SpaceSelectorOverlayHost() override { qApp->removeEventFilter(this); }

    void dismiss(DesktopOverlayFocusRestoreReason reason) {
        if (m_closing)
            return;
        // Set before the route closes, so a second request, even one made during closing, returns
        // at the check above and focus is restored at most once.
        m_closing = true;
        // m_restore is used after this call, so this widget has to be still alive when it returns.
        Navigator::closeRouteOf(this);
        // After a choice the focus stays where the choice put it.
        if (m_restore && reason != DesktopOverlayFocusRestoreReason::activate)
            m_restore->apply(reason);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColorScheme& c = AppTheme::current().colors;
        QColor scrim = c.scrim.isValid() ? c.scrim : QColor(Qt::black);
        scrim.setAlphaF(0.45);
        QPainter(this).fillRect(rect(), scrim);
    }
    void resizeEvent(QResizeEvent*) override {
        // The panel is in no layout of the host, so each resize has to place it again.
        m_panel->setGeometry(SpaceSelectorOverlay::panelRect(size()));
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Accepting the press keeps it from passing on to widgets below. A press that the panel's
        // content leaves unhandled arrives here too, and the geometry test keeps the selector open
        // for it.
        event->accept();
        if (!m_panel->geometry().contains(event->position().toPoint()))
            dismiss(DesktopOverlayFocusRestoreReason::barrierDismiss);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // A hidden overlay lets Escape through. A visible one consumes it, even while already
        // closing, so that the same key does not also act on something underneath.
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && isVisible()) {
            dismiss(DesktopOverlayFocusRestoreReason::escape);
            return true;
        }
        return false;
    }

private:
    std::shared_ptr<DesktopOverlayFocusRestore> m_restore;
    OverlayPanel* m_panel;
    SpaceSelectorContent* m_content;
    bool m_closing = false;
};

// The sheet's page: the selector without a close button, closing the sheet on every choice.
QWidget* buildSheetPage(ProviderContainer& container) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("spaceSelectorSheet"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    SpaceSelectorContent::Config config;
    config.showCloseButton = false;
    config.profile = PickerInteractionProfile::touchSheet;
    QPointer<QWidget> pageRef(page);
    // The callback may be called after the page is gone, so it holds the page weakly. The reason
    // is ignored, as this form has no focus restore object.
    config.dismiss = [pageRef](DesktopOverlayFocusRestoreReason) {
        if (!pageRef)
            return;
        if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(pageRef))
            scope->dismiss(QVariant());
    };
    layout->addWidget(new SpaceSelectorContent(container, std::move(config), page));
    return page;
}

QCoro::Task<void> showSheetModal(QPointer<QWidget> context, ProviderContainer* container) {
    // The sheet may close only as its window and container go; the report must not outlive them.
    QPointer<AppModalLayerCoordinator> layer(&container->read(appModalLayerCoordinatorProvider));
    // The exception is kept and rethrown at the end, so that the coordinator hears of the closing
    // after a failure as well. The same report is made when the calling widget is already gone and
    // no sheet is shown.
    std::exception_ptr failure;
    try {
        if (context) {
            AdaptiveModal::Options options;
            options.surfaceId = AppModalSurfaceId::spaceSelectorSheet;
            options.sheet = true;
            // Half the height at first; dragged below 0.3 it closes.
            options.sheetInitialExtent = 0.5;
            options.sheetMinExtent = 0.3;
            auto shown = AdaptiveModal::show(
                context, *container, QStringLiteral("/"),
                [container](const QString&, const QVariant&) -> QWidget* {
                    return buildSheetPage(*container);
                },
                options);
            co_await std::move(shown);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (layer)
        layer->notifyClosed(AppModalSurfaceId::spaceSelectorSheet);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

QRect SpaceSelectorOverlay::panelBox(QSize size) {
    const int w = std::min(kMaxPanelWidth, size.width());
    // A window 700 high allows at most 420, less if kMaxPanelHeight is smaller.
    const int h = std::min({int(std::floor(0.6 * size.height())), kMaxPanelHeight, size.height()});
    const int left = (size.width() - w) / 2;
    // Alignment −0.35 vertically: 65 % of the free space above the panel.
    const int top = int(std::lround((size.height() - h) / 2.0 * 0.65));
    return QRect(left, top, w, h);
}

QRect SpaceSelectorOverlay::panelRect(QSize size) {
    // The box includes the margin, so the visible panel is smaller by kPanelMargin on each side.
    // In a window narrower than kMaxPanelWidth the box spans the full width, and this margin keeps
    // the panel off the edges.
    return panelBox(size).marginsRemoved(
        QMargins(kPanelMargin, kPanelMargin, kPanelMargin, kPanelMargin));
}

QCoro::Task<void> SpaceSelectorOverlay::show(QWidget* context, ProviderContainer& container) {
    ProviderContainer* containerRef = &container;
    auto shown = showDesktopOverlay(
        context, container, AppModalSurfaceId::spaceSelectorOverlay,
        [containerRef](std::shared_ptr<DesktopOverlayFocusRestore> restore) -> QWidget* {
            return new SpaceSelectorOverlayHost(*containerRef, std::move(restore));
        });
    co_await std::move(shown);
}

QCoro::Task<void> SpaceSelectorSheet::show(QWidget* context, ProviderContainer& container) {
    // If the coordinator runs the callback after the widget is destroyed, showSheetModal receives
    // null and shows nothing.
    QPointer<QWidget> caller(context);
    ProviderContainer* containerRef = &container;
    auto& coordinator = container.read(appModalLayerCoordinatorProvider);
    auto open = coordinator.requestOpen(AppModalSurfaceId::spaceSelectorSheet,
                                        [caller, containerRef] {
                                            return showSheetModal(caller, containerRef);
                                        });
    co_await std::move(open);
}

QCoro::Task<void> openSpaceSelector(QWidget* context, ProviderContainer& container) {
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return;
    try {
        // The whole window's width decides, not that of the widget asking, which may be a small
        // button.
        const QWidget* window = caller->window();
        const int width = window ? window->width() : caller->width();
        if (SpaceSelectorOverlay::usesOverlay(width)) {
            auto shown = SpaceSelectorOverlay::show(caller, container);
            co_await std::move(shown);
        } else {
            auto shown = SpaceSelectorSheet::show(caller, container);
            co_await std::move(shown);
        }
    } catch (...) {
        // The error ends here: whoever awaits this task sees it finish normally, whether or not a
        // selector was shown.
        appLog().error(QStringLiteral("[OpenSpaceSelector] opening failed: ") +
                       errorText(std::current_exception()));
    }
}
