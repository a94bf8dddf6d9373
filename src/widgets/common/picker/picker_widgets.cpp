/*
 * Builds the visible parts of a picker: the filter bar, the rows, the list container and the
 * scroll helper. Rows and container hold no focus rules; they turn mouse, wheel and leave events
 * into calls on a shared PickerListFocusController and call onFocusChanged when it reports a
 * change. The owner then has to push the result back through setFocused, because a row does not
 * read the focused index itself. The controller is held by plain pointer and must outlive the
 * widgets that use it.
 */
#include "widgets/common/picker/picker_widgets.h"

#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"
#include "widgets/common/app_icons.h"

#include <QAbstractScrollArea>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

// The device is asked because a mouse event can also be synthesized from touch or pen, and those
// must not move the focus.
bool isMouse(const QPointerEvent* event) {
    return event->pointingDevice() &&
           event->pointingDevice()->type() == QInputDevice::DeviceType::Mouse;
}

} // namespace

QColor AppPickerListItem::rowBackgroundColor(const AppColorScheme& colors, bool focused,
                                             bool selected) {
    // Focus wins over selection: a row that is both gets the 0.12 tint, not the 0.06 one.
    if (focused)
        return withAlpha(colors.primary, 0.12);
    if (selected)
        return withAlpha(colors.primary, 0.06);
    return Qt::transparent;
}

QColor AppPickerListItem::leadingIconColor(const AppColorScheme& colors, bool highlighted) {
    if (highlighted)
        return colors.primary;
    // A scheme that leaves onSurfaceVariant unset falls back to onSurface.
    return colors.onSurfaceVariant.isValid() ? colors.onSurfaceVariant : colors.onSurface;
}

double AppPickerListItem::iconSize() {
    const double size = AppTheme::current().iconSize;
    // A theme without a positive icon size gets 20.
    return size > 0 ? size : 20;
}

PickerFilterBar::PickerFilterBar(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setFixedHeight(48);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(m_options.leadingInset, 0, m_options.trailingInset, 0);
    row->setSpacing(0);
    const AppTheme& theme = AppTheme::current();
    if (m_options.showCloseButton) {
        m_close = new QToolButton(this);
        setAppButtonKind(m_close, AppButtonKind::Icon);
        const int size = int(theme.iconButton.iconSize);
        m_close->setIconSize(QSize(size, size));
        m_close->setIcon(appIcon(AppIconKind::close, size, &AppColorScheme::onSurfaceVariant));
        const QString tip = tr("Close");
        m_close->setToolTip(tip);
        m_close->setAccessibleName(tip);
        connect(m_close, &QToolButton::clicked, this, [this] {
            // The callbacks are optional, so each is tested when it fires.
            if (m_options.onClose)
                m_options.onClose();
        });
        row->addWidget(m_close);
    }
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("pickerFilterField"));
    m_field->setFrame(false);
    m_field->setTextMargins(4, 4, 4, 4);
    m_field->setPlaceholderText(m_options.hintText);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; }"));
    QFont font = theme.font(TextRole::TitleMedium);
    m_field->setFont(font);
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_options.onSubmitted)
            m_options.onSubmitted(m_field->text());
    });
    row->addWidget(m_field, 1);
    // The bar takes over the trailing widget as its child, so it is deleted together with the bar.
    if (m_options.trailing) {
        m_options.trailing->setParent(this);
        row->addWidget(m_options.trailing);
    }
}

DesktopOverlayPickerRow::DesktopOverlayPickerRow(QWidget* leading, QWidget* title,
                                                 QWidget* trailing, Options options,
                                                 QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    const DesktopUiTokens tokens = DesktopUiTokens::of(AppTheme::current());
    auto* row = new QHBoxLayout(this);
    const QMargins margin = tokens.listItemMargin;
    const QMargins padding = tokens.listItemPadding;
    // Both insets are added per side, but paintEvent removes only the margin, so the tint covers
    // the padding and leaves a gap around it.
    row->setContentsMargins(margin + padding);
    row->setSpacing(0);
    if (leading) {
        leading->setParent(this);
        row->addWidget(leading);
        row->addSpacing(12);
    }
    if (title) {
        title->setParent(this);
        row->addWidget(title, 1);
    }
    if (trailing) {
        trailing->setParent(this);
        row->addWidget(trailing);
    }
    // Lets hover and clicks anywhere on the content reach the row itself. It runs once over all
    // descendants, so a widget added later is not covered, and a button placed in a row gets no
    // clicks of its own.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DesktopOverlayPickerRow::setSelected(bool selected) {
    // Repaints only on a real change, so a list may set the state of all its rows after each focus
    // move.
    if (m_selected != selected) {
        m_selected = selected;
        update();
    }
}

void DesktopOverlayPickerRow::setFocused(bool focused) {
    if (m_focused != focused) {
        m_focused = focused;
        update();
    }
}

void DesktopOverlayPickerRow::paintEvent(QPaintEvent*) {
    const QColor bg =
        AppPickerListItem::rowBackgroundColor(AppTheme::current().colors, m_focused, m_selected);
    // A row neither focused nor selected has a fully transparent colour and needs no painting.
    if (bg.alpha() == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QMargins margin = DesktopUiTokens::of(AppTheme::current()).listItemMargin;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect().marginsRemoved(margin)), 8, 8);
    p.fillPath(path, bg);
}

void DesktopOverlayPickerRow::pointerAt(QPointF globalPosition, bool fromMouse) {
    if (!m_options.hoverEnabled || !fromMouse || !m_options.focusController)
        return;
    // Without an itemCount callback the count is 0, and the controller then refuses to focus a
    // row.
    const int count = m_options.itemCount ? m_options.itemCount() : 0;
    // The order matters: onPointerMove may lift the hold that a keyboard move set, and only then
    // can onPointerEnterRow take the focus within the same event. Both results are stored first,
    // so neither call is skipped by short-circuiting.
    const bool moved = m_options.focusController->onPointerMove(globalPosition);
    const bool entered = m_options.focusController->onPointerEnterRow(m_options.index, count);
    if ((moved || entered) && m_options.onFocusChanged)
        m_options.onFocusChanged();
}

void DesktopOverlayPickerRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    pointerAt(event->globalPosition(), isMouse(event));
}

void DesktopOverlayPickerRow::mouseMoveEvent(QMouseEvent* event) {
    pointerAt(event->globalPosition(), isMouse(event));
    QWidget::mouseMoveEvent(event);
}

void DesktopOverlayPickerRow::mousePressEvent(QMouseEvent* event) {
    // QWidget ignores a press by default and would pass it to the parent; accepting it makes the
    // row receive the matching release.
    event->accept();
}

void DesktopOverlayPickerRow::mouseReleaseEvent(QMouseEvent* event) {
    // A press dragged off the row and released outside it does not count as a tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        m_options.onTap) {
        m_options.onTap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

DesktopOverlayPickerListContainer::DesktopOverlayPickerListContainer(
    QAbstractScrollArea* list, PickerListFocusController* controller,
    std::function<int()> itemCount, std::function<void()> onFocusChanged, QWidget* parent)
    : QWidget(parent), m_list(list), m_controller(controller), m_itemCount(std::move(itemCount)),
      m_onFocusChanged(std::move(onFocusChanged)), m_idle(new QTimer(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list->setParent(this);
    layout->addWidget(list);
    setMouseTracking(true);
    // A scroll is idle once no scroll event arrived for a short while.
    m_idle->setSingleShot(true);
    m_idle->setInterval(120);
    connect(m_idle, &QTimer::timeout, this, [this] {
        // The count is asked for when the timer fires, since the list may have changed during the
        // scroll. Unlike onFocusChanged, itemCount is called without a test and must be set.
        if (m_controller->onListUserScrollIdle(m_itemCount()) && m_onFocusChanged)
            m_onFocusChanged();
    });
    // Wheel events arrive at the viewport or the bar, not at this container, hence a filter on
    // both.
    list->viewport()->installEventFilter(this);
    list->verticalScrollBar()->installEventFilter(this);
}

void DesktopOverlayPickerListContainer::userScrolled() {
    m_controller->onListUserScrollActivity();
    // Starting a running timer restarts it, so the 120 ms count from the last scroll event.
    m_idle->start();
}

bool DesktopOverlayPickerListContainer::eventFilter(QObject* watched, QEvent* event) {
    // Only input events are looked at, so a setValue from ensureVisible is not taken for a user
    // scroll. The event is merely observed and still goes on to the list.
    if (event->type() == QEvent::Wheel ||
        (watched == m_list->verticalScrollBar() && event->type() == QEvent::MouseMove))
        userScrolled();
    return QWidget::eventFilter(watched, event);
}

void DesktopOverlayPickerListContainer::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // The controller ignores this in keyboard modality, so a mouse leaving the list does not clear
    // a row reached with the keys.
    if (m_controller->onListPointerExit() && m_onFocusChanged)
        m_onFocusChanged();
}

int ScrollSelectedIntoView::targetScroll(int scroll, int viewportHeight, int rowTop,
                                         int rowHeight) {
    const int offset = rowTop - scroll;
    if (offset >= 0 && offset + rowHeight <= viewportHeight)
        return scroll;
    // Cut off at the bottom: scroll 0, viewport 100, row at 90 with height 40 gives 90 + 40 - 100
    // = 30.
    if (offset >= 0)
        return rowTop + rowHeight - viewportHeight;
    // Cut off at the top: scroll 50 and a row at 20 give offset -30, so the list scrolls to 20.
    return rowTop;
}

void ScrollSelectedIntoView::ensureVisible(QScrollArea* area, QWidget* row) {
    if (!area || !row || !area->widget())
        return;
    QScrollBar* bar = area->verticalScrollBar();
    // Mapping to the content widget gives a position that does not depend on the current scroll.
    // The row must be a descendant of that widget, as mapTo requires.
    const int rowTop = row->mapTo(area->widget(), QPoint(0, 0)).y();
    bar->setValue(targetScroll(bar->value(), area->viewport()->height(), rowTop, row->height()));
}
