#include "widgets/note_list/recent_opened_notes_switcher.h"

#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/navigator.h"
#include "platform/state_container.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/open_chosen_note.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/key_input_hold.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/modal/adaptive_modal_scaffold.h"
#include "widgets/common/modal/modal_dismiss_listener.h"
#include "widgets/common/picker/picker_widgets.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// ---- overlay ---------------------------------------------------------------------------------

namespace {

// Keys typed right after the switcher was told to close (Enter, then Ctrl+P again) wait until
// the modal layer has let it go and the focus is back where it belongs: before that Ctrl+P
// would find the switcher still open and the keys after it would land in the note.
void holdKeysUntilClosed(QWidget* from, ProviderContainer& container, AppModalSurfaceId surface) {
    KeyInputHold::Handle keys =
        KeyInputHold::hold(from, QStringLiteral("closing the recent-notes switcher"));
    if (!keys)
        return;
    auto& coordinator = container.read(appModalLayerCoordinatorProvider);
    // Owns the held keys; deleting it a turn after the surface has gone (after the focus
    // restore, which runs a turn later too) hands them on.
    auto* waiter = new QObject(&coordinator);
    QPointer<QObject> waiterRef(waiter);
    auto finish = [waiterRef, owner = QPointer<AppModalLayerCoordinator>(&coordinator)] {
        if (owner)
            QTimer::singleShot(0, owner, [waiterRef] { delete waiterRef.data(); });
    };
    if (coordinator.state().openSurface != surface) {
        finish();
    } else {
        container.listen(appModalLayerCoordinatorProvider, waiter,
                         [surface, finish](const AppModalLayerState&,
                                                 const AppModalLayerState& now) {
                             if (now.openSurface != surface)
                                 finish();
                         });
    }
    // The keys go with the waiter. Should the surface never report, the hold's own time limit
    // still hands them on.
    QObject::connect(waiter, &QObject::destroyed, [keys] {});
}

// The floating card: the surface colour with rounded corners and a soft shadow.
class OverlayPanel final : public QWidget {
public:
    explicit OverlayPanel(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("recentNotesOverlayPanel"));
        auto* shadow = new QGraphicsDropShadowEffect(this);
        const AppColorScheme& colors = AppTheme::current().colors;
        shadow->setColor(withOpacity(colors.shadow.isValid() ? colors.shadow : Qt::black, 0.35));
        shadow->setBlurRadius(24);
        shadow->setOffset(0, 6);
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        painter.fillPath(path, AppTheme::current().colors.surface);
    }
};

} // namespace

RecentOpenedNotesOverlayHost::RecentOpenedNotesOverlayHost(
    ProviderContainer& container, std::shared_ptr<DesktopOverlayFocusRestore> focusRestore,
    std::function<void(const QString&)> onOpenNote, std::optional<QString> currentNoteId,
    std::function<void()> onRequestEditorFocus, QWidget* parent)
    : QWidget(parent), m_container(container), m_focusRestore(std::move(focusRestore)),
      m_onRequestEditorFocus(std::move(onRequestEditorFocus)) {
    setObjectName(QStringLiteral("recentNotesOverlay"));
    m_panel = new OverlayPanel(this);
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 4, 0, 4);
    RecentOpenedNotesContent::Options options;
    options.onOpenNote = std::move(onOpenNote);
    options.onDismiss = [this](DesktopOverlayFocusRestoreReason reason) { closeWith(reason); };
    options.currentNoteId = std::move(currentNoteId);
    options.profile = PickerInteractionProfile::desktopOverlay;
    options.showCloseButton = true;
    m_content = new RecentOpenedNotesContent(container, options, m_panel);
    layout->addWidget(m_content);
    // Escape closes the switcher wherever the focus is in the window.
    qApp->installEventFilter(this);
}

RecentOpenedNotesOverlayHost::~RecentOpenedNotesOverlayHost() {
    qApp->removeEventFilter(this);
}

QRect RecentOpenedNotesOverlayHost::panelGeometry(QSize size) {
    // The bounds (580 wide, the smaller of 55 % of the height and 480 tall) hold the panel with
    // its 24 px margin, placed 35 percent of the way from the centre up to the top.
    constexpr double kMargin = 24;
    const double w = std::min(580.0, double(size.width()));
    const double h = std::min({size.height() * 0.55, 480.0, double(size.height())});
    const double x = (size.width() - w) / 2;
    const double y = (size.height() - h) / 2 * (1 - 0.35);
    return QRectF(x + kMargin, y + kMargin, std::max(0.0, w - 2 * kMargin),
                  std::max(0.0, h - 2 * kMargin))
        .toRect();
}

void RecentOpenedNotesOverlayHost::closeWith(DesktopOverlayFocusRestoreReason reason) {
    if (m_closing)
        return;
    m_closing = true;
    qApp->removeEventFilter(this);
    holdKeysUntilClosed(this, m_container, AppModalSurfaceId::recentOpenedOverlay);
    if (!Navigator::closeRouteOf(this))
        return;
    if (m_focusRestore)
        m_focusRestore->apply(reason, m_onRequestEditorFocus);
}

bool RecentOpenedNotesOverlayHost::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && !m_closing &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Only keys meant for this window, and not while a dialog or a card of its own asks
        // something.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == window() && !QApplication::activeModalWidget() &&
            !AdaptiveModal::contains(widget)) {
            closeWith(DesktopOverlayFocusRestoreReason::escape);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RecentOpenedNotesOverlayHost::mousePressEvent(QMouseEvent* event) {
    event->accept();
    closeWith(DesktopOverlayFocusRestoreReason::barrierDismiss);
}

void RecentOpenedNotesOverlayHost::paintEvent(QPaintEvent*) {
    const AppColorScheme& colors = AppTheme::current().colors;
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(colors.scrim.isValid() ? colors.scrim : Qt::black, 0.45));
}

void RecentOpenedNotesOverlayHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_panel->setGeometry(panelGeometry(size()));
}

// ---- sheet -----------------------------------------------------------------------------------

namespace {

class SheetSurface final : public QWidget {
public:
    explicit SheetSurface(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("recentNotesSheetSurface"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r(rect());
        // Rounded top corners only.
        path.addRoundedRect(r.adjusted(0, 0, 0, 16), 16, 16);
        painter.setClipRect(rect());
        painter.fillPath(path, AppTheme::current().colors.surface);
    }
};

} // namespace

RecentOpenedNotesSheet::RecentOpenedNotesSheet(ProviderContainer& container,
                                               std::function<void(const QString&)> onOpenNote,
                                               std::optional<QString> currentNoteId,
                                               QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("recentNotesSheet"));
    m_surface = new SheetSurface(this);
    auto* column = new QVBoxLayout(m_surface);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_handle = new SheetDragHandle(m_surface);
    m_handle->installEventFilter(this);
    column->addWidget(m_handle, 0, Qt::AlignHCenter);
    RecentOpenedNotesContent::Options options;
    options.onOpenNote = std::move(onOpenNote);
    QPointer<RecentOpenedNotesSheet> self(this);
    ProviderContainer* owner = &container;
    options.onDismiss = [self, owner](DesktopOverlayFocusRestoreReason) {
        if (!self)
            return;
        holdKeysUntilClosed(self, *owner, AppModalSurfaceId::recentOpenedSheet);
        Navigator::closeRouteOf(self);
    };
    options.currentNoteId = std::move(currentNoteId);
    options.profile = PickerInteractionProfile::touchSheet;
    options.showCloseButton = false;
    m_content = new RecentOpenedNotesContent(container, options, m_surface);
    column->addWidget(m_content, 1);
}

void RecentOpenedNotesSheet::relayout() {
    const double h = height() * m_extent;
    m_surface->setGeometry(QRectF(0, height() - h, width(), h).toRect());
}

void RecentOpenedNotesSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void RecentOpenedNotesSheet::mousePressEvent(QMouseEvent* event) {
    // Presses above the sheet belong to the barrier beneath, which closes it.
    event->ignore();
}

bool RecentOpenedNotesSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_handle)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        m_dragStartY = static_cast<QMouseEvent*>(event)->globalPosition().y();
        m_dragStartExtent = m_extent;
        m_dragging = true;
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_dragging || height() <= 0)
            return false;
        const double dy = static_cast<QMouseEvent*>(event)->globalPosition().y() - m_dragStartY;
        const double wanted = m_dragStartExtent - dy / height();
        if (wanted < kMinExtent) {
            // Dragged below its smallest size: the sheet goes away.
            m_dragging = false;
            Navigator::closeRouteOf(this);
            return true;
        }
        m_extent = std::min(wanted, kMaxExtent);
        relayout();
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        return true;
    default:
        return false;
    }
}

// ---- opening ---------------------------------------------------------------------------------

namespace {

// Set on the window while a switcher is on its way there.
const char* const kOpeningProperty = "tulmRecentNotesSwitcherOpening";

} // namespace

QCoro::Task<void> OpenRecentOpenedNotes::show(QWidget* context, ProviderContainer& container,
                                              std::optional<QString> currentNoteId,
                                              std::function<void(const QString&)> onOpenNote,
                                              std::function<void()> onRequestEditorFocus,
                                              std::function<void()> onReady) {
    if (!context) {
        if (onReady)
            onReady();
        co_return;
    }
    const int width = context->window() ? context->window()->width() : context->width();
    if (width >= kOverlayMinWindowWidth) {
        auto shown = showOverlay(context, container, std::move(currentNoteId),
                                 std::move(onOpenNote), std::move(onRequestEditorFocus), onReady);
        co_await std::move(shown);
    } else {
        auto shown = showSheet(context, container, std::move(currentNoteId),
                               std::move(onOpenNote), onReady);
        co_await std::move(shown);
    }
    // Closed, or never opened (asked again while open, which closes it).
    if (onReady)
        onReady();
}

QCoro::Task<void> OpenRecentOpenedNotes::showOverlay(QWidget* context,
                                                     ProviderContainer& container,
                                                     std::optional<QString> currentNoteId,
                                                     std::function<void(const QString&)> onOpenNote,
                                                     std::function<void()> onRequestEditorFocus,
                                                     std::function<void()> onReady) {
    ProviderContainer* containerRef = &container;
    auto build = [containerRef, currentNoteId, onOpenNote, onRequestEditorFocus,
                  onReady](std::shared_ptr<DesktopOverlayFocusRestore> restore) {
        auto* host = new RecentOpenedNotesOverlayHost(*containerRef, std::move(restore),
                                                      onOpenNote, currentNoteId,
                                                      onRequestEditorFocus);
        host->content()->setOnReady(onReady);
        return host;
    };
    auto shown =
        showDesktopOverlay(context, container, AppModalSurfaceId::recentOpenedOverlay, build);
    co_await std::move(shown);
}

QCoro::Task<void> OpenRecentOpenedNotes::showSheet(QWidget* context, ProviderContainer& container,
                                                   std::optional<QString> currentNoteId,
                                                   std::function<void(const QString&)> onOpenNote,
                                                   std::function<void()> onReady) {
    QPointer<QWidget> caller(context);
    ProviderContainer* containerRef = &container;
    auto& coordinator = container.read(appModalLayerCoordinatorProvider);
    QPointer<AppModalLayerCoordinator> coordinatorRef(&coordinator);
    auto opener = [caller, containerRef, currentNoteId, onOpenNote, coordinatorRef,
                   onReady]() -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            Navigator* root = caller ? Navigator::of(caller, true) : nullptr;
            if (root) {
                auto* sheet = new RecentOpenedNotesSheet(*containerRef, onOpenNote, currentNoteId);
                sheet->content()->setOnReady(onReady);
                auto* wrapped =
                    new ModalKeyboardAvoidance(sheet, QStringLiteral("sheet.recentOpened"));
                QPointer<QWidget> wrappedRef(wrapped);
                new ModalDismissListener(
                    *containerRef, AppModalSurfaceId::recentOpenedSheet,
                    [wrappedRef] {
                        if (wrappedRef)
                            Navigator::closeRouteOf(wrappedRef);
                    },
                    wrapped);
                DialogOptions dialog;
                dialog.name = toString(AppModalSurfaceId::recentOpenedSheet);
                dialog.barrierDismissible = true;
                dialog.transitionMs = 150;
                auto shown = root->showDialog(wrapped, dialog);
                co_await std::move(shown);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (coordinatorRef)
            coordinatorRef->notifyClosed(AppModalSurfaceId::recentOpenedSheet);
        if (failure)
            std::rethrow_exception(failure);
    };
    auto open = coordinator.requestOpen(AppModalSurfaceId::recentOpenedSheet, opener);
    co_await std::move(open);
}

void OpenRecentOpenedNotes::openFrom(QWidget* context, ProviderContainer& container,
                                     EditorPickActions editor) {
    QPointer<QWidget> caller(context);
    ProviderContainer* owner = &container;
    std::function<void(const QString&)> pickAction = std::move(editor.pick);
    auto openNote = [caller, owner, pickAction](const QString& noteId) {
        if (!caller || noteId.isEmpty())
            return;
        if (pickAction) {
            pickAction(noteId);
            return;
        }
        openChosenNote(*owner, noteId, caller->window()->width() >= kOverlayMinWindowWidth);
    };
    auto focusEditor = [caller, focus = std::move(editor.focusEditor)] {
        if (caller && focus)
            focus();
    };
    // From the request until the switcher has the focus the keys typed wait for it, rather
    // than reaching the note; a second request meanwhile is the same one (its keys wait too).
    QPointer<QWidget> window(context->window());
    if (window->property(kOpeningProperty).toBool())
        return;
    window->setProperty(kOpeningProperty, true);
    auto keys = std::make_shared<KeyInputHold::Handle>(
        KeyInputHold::hold(window, QStringLiteral("the recent-notes switcher")));
    auto ready = [window, keys] {
        keys->reset();
        if (window)
            window->setProperty(kOpeningProperty, false);
    };
    fireAndForget(show(context, container, container.read(openedNoteIdProvider).state(), openNote,
                       focusEditor, ready),
                  QStringLiteral("[RecentNotes] switcher"));
}

void OpenRecentOpenedNotes::prewarm(QWidget* window, ProviderContainer& container) {
    if (!window)
        return;
    // Never shown: painted into an image only.
    auto* content = new RecentOpenedNotesContent(container, {}, window);
    content->setAttribute(Qt::WA_DontShowOnScreen);
    content->resize(580, 440);
    content->grab();
    content->deleteLater();
}
