/*
 * Shows a list of rows in a panel laid over the anchor's window and turns the user's choice into
 * an awaited row index. showRows() builds the panel, registers a close function and suspends; a
 * tapped row, Escape, a press outside and dismissAnyOpen() lead to that same function, which acts
 * once, completes the result and hands the focus back. Two process-wide registries keep open
 * dropdowns and popovers with the newest last, and a shared counter marks dropdown closings that
 * have just happened. This state has no locking, so it belongs to the GUI thread.
 */
#include "widgets/common/dropdown/app_anchored_dropdown_overlay.h"

#include "platform/completer.h"
#include "platform/logger.h"
#include "theme/app_theme.h"
#include "widgets/common/app_icons.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

struct OpenEntry {
    quint64 id;
    std::function<void()> close;
};

// Entries are appended on opening, so the back is the newest list, the one dismissNewest() closes.
std::vector<OpenEntry>& dropdownRegistry() {
    static std::vector<OpenEntry> registry;
    return registry;
}

std::vector<OpenEntry>& popoverRegistry() {
    static std::vector<OpenEntry> registry;
    return registry;
}

// Both registries draw from this one counter, so an id is unique across dropdowns and popovers;
// the first one is 1.
quint64 nextRegistryId() {
    static quint64 last = 0;
    return ++last;
}

int& suppressionCount() {
    static int count = 0;
    return count;
}

// Raises the count at once and lowers it by a queued call, so it stays up for the rest of the
// current event and drops when the event loop gets to that call. Two closings in one event give 2,
// then 1, then 0.
void raiseEscapeSuppression() {
    ++suppressionCount();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] { suppressionCount() = std::max(0, suppressionCount() - 1); }, Qt::QueuedConnection);
}

bool dismissNewest(std::vector<OpenEntry>& registry) {
    if (registry.empty())
        return false;
    // The function is copied because running it may erase its own entry, which would destroy it in
    // the middle of the call. Erasing is left to that function.
    const std::function<void()> close = registry.back().close;
    close();
    return true;
}

void removeFrom(std::vector<OpenEntry>& registry, quint64 id) {
    std::erase_if(registry, [id](const OpenEntry& e) { return e.id == id; });
}

// One row of the list: a rounded surface, primary-tinted when it is the current value, with a
// check mark or a blank of the same width after the label.
class DropdownRow final : public QWidget {
public:
    // Rows take focus only in a list opened by keyboard; otherwise a click on one would pull the
    // focus away from the field.
    DropdownRow(QString label, bool selected, bool focusable, QWidget* parent)
        : QWidget(parent), m_label(std::move(label)), m_selected(selected) {
        setFocusPolicy(focusable ? Qt::StrongFocus : Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
        setAccessibleName(m_label);
        const AppTheme& theme = AppTheme::current();
        const QMargins padding = DesktopUiTokens::of(theme).compactMenuLabelPadding;
        const int lineHeight = QFontMetrics(theme.font(TextRole::BodyMedium)).height();
        // The height fits the taller of text and icon: a line of 17, an icon of 20 and paddings of
        // 6 above and below give 32.
        setMinimumHeight(std::max<int>(lineHeight, int(theme.iconSize)) + padding.top() +
                         padding.bottom());
    }

    std::function<void()> onTap;
    QString label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::current();
        const AppColorScheme& c = theme.colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        if (m_selected) {
            QColor bg = c.primaryContainer.isValid() ? c.primaryContainer : c.primary;
            bg.setAlphaF(0.3);
            p.fillPath(shape, bg);
        }
        if (underMouse() || hasFocus()) {
            QColor hover = c.onSurface;
            // Focus outranks hover, so a focused row under the pointer gets the stronger tint of
            // 0.1.
            hover.setAlphaF(hasFocus() ? 0.1 : 0.06);
            p.fillPath(shape, hover);
        }
        const QMargins padding = DesktopUiTokens::of(theme).compactMenuLabelPadding;
        const int icon = int(theme.iconSize);
        const QRect content = rect().marginsRemoved(padding);
        // The icon's width is taken off for unselected rows too, so labels are cut at the same
        // place with or without the check mark.
        const QRect textRect(content.left(), content.top(), content.width() - icon,
                             content.height());
        p.setFont(theme.font(TextRole::BodyMedium));
        p.setPen(c.onSurface);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(m_label, Qt::ElideRight, textRect.width()));
        if (m_selected) {
            // QRect::right() is left + width - 1, hence the + 1: content from 10 with width 100
            // has right() 109, and an icon of 20 starts at 90 and ends at 109.
            const QRect iconRect(content.right() - icon + 1, content.center().y() - icon / 2, icon,
                                 icon);
            p.drawPixmap(iconRect,
                         appIconPixmap(AppIconKind::check, icon, c.primary, devicePixelRatioF()));
        }
    }
    // Accepting the press keeps it from passing on to the widgets behind the row.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            onTap)
            onTap();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
             event->key() == Qt::Key_Space) &&
            onTap) {
            onTap();
            return;
        }
        // The base class ignores other keys, so Escape moves up the parents to the panel, which
        // closes the list.
        QWidget::keyPressEvent(event);
    }

private:
    QString m_label;
    bool m_selected;
};

// The floating panel: rows in a scroll area without bars, Up/Down between rows, Escape closes.
class DropdownPanel final : public QFrame {
public:
    DropdownPanel(const QStringList& labels, int current, bool byKeyboard,
                  std::function<void(std::optional<int>)> close, QWidget* parent)
        : QFrame(parent), m_close(std::move(close)) {
        setObjectName(QStringLiteral("anchoredDropdownPanel"));
        const AppTheme& theme = AppTheme::current();
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(18);
        shadow->setOffset(0, 3);
        QColor shadowColor = theme.colors.shadow;
        shadowColor.setAlphaF(0.3);
        shadow->setColor(shadowColor);
        setGraphicsEffect(shadow);

        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setWidgetResizable(true);
        m_scroll->viewport()->setAutoFillBackground(false);
        auto* list = new QWidget(m_scroll);
        list->setAutoFillBackground(false);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(DesktopUiTokens::of(theme).inlineDropdownPanelPadding);
        rows->setSpacing(2);
        for (int i = 0; i < labels.size(); ++i) {
            auto* row = new DropdownRow(labels[i], i == current, byKeyboard, list);
            // Capturing the panel is sound because the row is its descendant and is destroyed with
            // it.
            row->onTap = [this, i] { m_close(i); };
            // The filter lets the panel see Up and Down before the row or the scroll area does.
            row->installEventFilter(this);
            rows->addWidget(row);
            m_rows.push_back(row);
        }
        m_scroll->setWidget(list);
        outer->addWidget(m_scroll);
    }

    // Measures the whole list and not the visible part, so the height can be asked for before the
    // panel has a geometry.
    int contentHeight() const { return m_scroll->widget()->sizeHint().height(); }
    const std::vector<DropdownRow*>& rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(path, AppTheme::current().colors.surface);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const auto it = std::find(m_rows.begin(), m_rows.end(), watched);
            if (it != m_rows.end() && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
                const int index = int(it - m_rows.begin());
                // The ends do not wrap: with 3 rows, Down on index 2 stays at 2 and Up on index 0
                // stays at 0. The key is consumed even then, so it does not scroll the area.
                const int next = std::clamp(index + (key->key() == Qt::Key_Down ? 1 : -1), 0,
                                            int(m_rows.size()) - 1);
                m_rows[size_t(next)]->setFocus(Qt::TabFocusReason);
                m_scroll->ensureWidgetVisible(m_rows[size_t(next)], 0, 0);
                return true;
            }
        }
        return QFrame::eventFilter(watched, event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            m_close(std::nullopt);
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    std::function<void(std::optional<int>)> m_close;
    QScrollArea* m_scroll = nullptr;
    std::vector<DropdownRow*> m_rows;
};

// Closes the list on a press outside its panel; the press still reaches what lies beneath.
class OutsidePressWatcher final : public QObject {
public:
    OutsidePressWatcher(QWidget* panel, std::function<void()> onOutside)
        : QObject(panel), m_panel(panel), m_onOutside(std::move(onOutside)) {
        // Installed on the application, the filter sees presses for any widget. The panel is the
        // parent, so the watcher goes with it, and Qt drops a destroyed filter by itself.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && m_panel) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && w != m_panel && !m_panel->isAncestorOf(w)) {
                // Waiting for the next turn lets the press be delivered before the list closes.
                // One press can pass through several widgets and queue several calls; the settled
                // flag in showRows() lets just the first act. The context object cancels calls
                // left over once the watcher is gone.
                QTimer::singleShot(0, this, [this] { m_onOutside(); });
            }
        }
        return false;
    }

private:
    QPointer<QWidget> m_panel;
    std::function<void()> m_onOutside;
};

// Gives the field its focus back, retrying after a turn when something else grabbed it.
void restoreAnchorFocus(QPointer<QWidget> anchor, int attempts = 3) {
    if (!anchor || anchor->focusPolicy() == Qt::NoFocus || !anchor->isEnabled() ||
        !anchor->isVisible())
        return;
    anchor->setFocus(Qt::OtherFocusReason);
    if (attempts <= 1)
        return;
    // With the default of 3 attempts, setFocus runs at most three times, one per turn of the event
    // loop, and stops early once the anchor holds the focus.
    if (QApplication::focusWidget() != anchor)
        QTimer::singleShot(0, anchor,
                           [anchor, attempts] { restoreAnchorFocus(anchor, attempts - 1); });
}

} // namespace

namespace {

// The shadow reaches past the panel; hiding the panel repaints only the panel's own rectangle,
// which would leave the shadow's frame on screen. The window repaints the whole area.
void dismissPanel(QWidget* panel) {
    QWidget* parent = panel->parentWidget();
    QRect area = panel->geometry();
    if (const QGraphicsEffect* effect = panel->graphicsEffect())
        area = effect->boundingRectFor(QRectF(QPointF(0, 0), QSizeF(panel->size())))
                   .toAlignedRect()
                   .translated(panel->pos());
    panel->hide();
    // Deletion is deferred because closing often starts inside a row's own event handler, which
    // still has to return.
    panel->deleteLater();
    if (parent)
        parent->update(area.adjusted(-2, -2, 2, 2));
}

} // namespace

// Returns the picked row's index, or an empty result when the list is dismissed, cannot be shown
// or has no rows; the caller cannot tell these apart.
QCoro::Task<std::optional<int>> AppAnchoredDropdownOverlay::showRows(QWidget* anchorWidget,
                                                                     QStringList labels,
                                                                     int currentIndex,
                                                                     bool openedByKeyboard) {
    QPointer<QWidget> anchor(anchorWidget);
    if (labels.isEmpty() || !anchor)
        co_return std::nullopt;
    QWidget* overlay = anchor->window();
    // A hidden or zero-width anchor gives the panel no place to attach to, so nothing is
    // registered or created.
    if (!overlay || !anchor->isVisible() || anchor->width() <= 0)
        co_return std::nullopt;

    const quint64 id = nextRegistryId();
    Completer<std::optional<int>> result;
    // The panel needs the close function in its constructor, before the panel exists, so the
    // function reads it later through this shared slot. The QPointer inside becomes null if the
    // window destroys the panel first.
    auto panelRef = std::make_shared<QPointer<DropdownPanel>>();
    // Shared, because the close function is copied into the panel, the registry and the watcher,
    // and a plain captured bool would be separate in each copy.
    auto settled = std::make_shared<bool>(false);
    auto close = [result, settled, anchor, id, panelRef](std::optional<int> pick) mutable {
        if (*settled)
            return;
        *settled = true;
        raiseEscapeSuppression();
        // Unregistering comes before completing the result, so code resumed by the pick no longer
        // finds this list among the open ones.
        removeFrom(dropdownRegistry(), id);
        // Focus goes back before the panel is hidden, since hiding a widget that holds the focus
        // makes Qt pass it to another one.
        restoreAnchorFocus(anchor);
        if (*panelRef)
            dismissPanel(*panelRef);
        result.complete(pick);
        // Repeated in case hiding the panel or completing the result has moved the focus.
        restoreAnchorFocus(anchor);
    };

    try {
        // The panel is a child of the window, so the field is mapped into window coordinates,
        // which then serve directly as panel geometry.
        const QRectF field(anchor->mapTo(overlay, QPoint(0, 0)), QSizeF(anchor->size()));
        const QSizeF area(overlay->size());
        const InlineFormMenuLayout layout =
            AnchoredDropdownLayout::inlineFormMenuLayout(field, area);
        // Without a valid current row, such as index -1, the keyboard starts on row 0; no row is
        // marked as selected in that case.
        const int autofocus = currentIndex >= 0 && currentIndex < labels.size() ? currentIndex : 0;
        auto* panel = new DropdownPanel(labels, currentIndex, openedByKeyboard, close, overlay);
        *panelRef = panel;
        const QRectF geometry =
            AnchoredDropdownLayout::panelGeometry(field, area, layout, panel->contentHeight());
        panel->setGeometry(geometry.toRect());
        dropdownRegistry().push_back({id, [close]() mutable { close(std::nullopt); }});
        // Nothing needs to hold the pointer, as the panel owns the watcher.
        new OutsidePressWatcher(panel, [close]() mutable { close(std::nullopt); });
        panel->show();
        panel->raise();
        if (openedByKeyboard && !panel->rows().empty())
            panel->rows()[size_t(autofocus)]->setFocus(Qt::OtherFocusReason);
        // Opened by pointer, the focus stays on the field, whose Escape closes the list.
    } catch (const std::exception& error) {
        // The close function is bypassed here: the pending result is never awaited, so it is
        // enough to remove the traces and return as if dismissed.
        appLog().error(QStringLiteral("anchored dropdown failed to show"), error);
        removeFrom(dropdownRegistry(), id);
        if (*panelRef)
            dismissPanel(*panelRef);
        co_return std::nullopt;
    }
    // Suspends until the close function completes the result.
    const std::optional<int> pick = co_await result.future();
    removeFrom(dropdownRegistry(), id);
    co_return pick;
}

bool AppAnchoredDropdownOverlay::hasAnyOpen() {
    return !dropdownRegistry().empty();
}

// Closes just the newest list and reports whether there was one, so a caller can tell if its key
// press was used up.
bool AppAnchoredDropdownOverlay::dismissAnyOpen() {
    return dismissNewest(dropdownRegistry());
}

// Above zero from a dropdown's closing until the queued decrement runs, which lets a parent
// recognise an Escape that has already closed a list.
int AppAnchoredDropdownOverlay::parentEscapeSuppressionCount() {
    return suppressionCount();
}

bool AppAnchoredPopover::hasAnyOpen() {
    return !popoverRegistry().empty();
}

bool AppAnchoredPopover::dismissAnyOpen() {
    return dismissNewest(popoverRegistry());
}

// The caller must keep the id and pass it to unregister(). Dismissing runs the close function but
// does not erase the entry, so without that call hasAnyOpen() stays true.
quint64 AppAnchoredPopover::registerOpen(std::function<void()> close) {
    const quint64 id = nextRegistryId();
    popoverRegistry().push_back({id, std::move(close)});
    return id;
}

// An id that is no longer registered is ignored, so a repeated call does nothing.
void AppAnchoredPopover::unregister(quint64 id) {
    removeFrom(popoverRegistry(), id);
}
