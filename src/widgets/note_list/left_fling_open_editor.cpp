/*
 * Turns a leftward finger drag over the list into opening a note. An application-wide event filter
 * feeds touch events, and mouse events made from touch, into pointerDown, pointerMove, pointerUp
 * and pointerCancel, which share the drag's start point, its flags and the current reveal. Moves
 * and the slide-back animation both shift the list through setReveal. A release past the threshold
 * goes to triggerOpen, any other to animateBack. A press has to come first: without a stored start
 * point moves are ignored and a release can only slide the list back.
 */
#include "widgets/note_list/left_fling_open_editor.h"

#include "models/filter_state.h"
#include "platform/router.h"
#include "platform/state_container.h"
#include "providers/desktop_panel_toggle_requests.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_selection_mode_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "providers/selected_note_ids_notifier.h"
#include "theme/app_theme.h"
#include "widgets/common/app_icons.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointingDevice>
#include <QTimer>
#include <QTouchEvent>
#include <QVariantAnimation>

#include <cmath>

namespace {

bool fromTouchScreen(const QPointerEvent* event) {
    return event->pointingDevice() &&
           event->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen;
}

QPixmap pencilIcon(int size, const QColor& color) {
    return paintOnIconGrid(size, 2, [&](QPainter& painter) {
        painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath pen;
        pen.moveTo(4, 20);
        pen.lineTo(5, 15.5);
        pen.lineTo(15.5, 5);
        pen.lineTo(19, 8.5);
        pen.lineTo(8.5, 19);
        pen.closeSubpath();
        painter.drawPath(pen);
        painter.drawLine(QPointF(13, 7.5), QPointF(16.5, 11));
    });
}

} // namespace

LeftFlingOpenEditorWrapper::LeftFlingOpenEditorWrapper(ProviderContainer& container,
                                                       QWidget* child, QWidget* searchField,
                                                       QWidget* parent)
    : QWidget(parent), m_container(container), m_child(child), m_searchField(searchField),
      m_animation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("leftFlingOpenEditor"));
    // Reparenting makes this widget the owner of the list, which it then positions itself in
    // resizeEvent and setReveal.
    m_child->setParent(this);
    // The list must hide the panel behind it wherever it is not shifted.
    m_child->setAutoFillBackground(true);
    m_animation->setDuration(kSlideBackMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setReveal(value.toDouble()); });

    // The pointer handlers do nothing while selection mode is on, so a drag cut short by it would
    // leave the list shifted; this listener puts it back.
    m_container.listen(noteSelectionModeProvider, this, [this](const bool&, const bool& on) {
        if (!on)
            return;
        m_animation->stop();
        setReveal(0);
        resetDrag();
    });
    // The panel says what letting go would open.
    m_container.listen(openedNoteIdProvider, this,
                       [this](const auto&, const auto&) { update(); });
    m_container.listen(selectedNoteIdsProvider, this,
                       [this](const QStringList&, const QStringList&) { update(); });
    // Touches land on whichever widget of the list is under the finger.
    qApp->installEventFilter(this);
}

LeftFlingOpenEditorWrapper::~LeftFlingOpenEditorWrapper() {
    qApp->removeEventFilter(this);
}

// A drag of 100 reveals 100, while one of 200 reveals 124 + 76 * 0.35 = 150.6. The open threshold
// of 120 lies below the panel's width, so it is reached before the damping starts.
double LeftFlingOpenEditorWrapper::revealForDrag(double dx) {
    double r = -dx;
    if (r > kPanelWidth)
        r = kPanelWidth + (r - kPanelWidth) * kOverdragFactor;
    return r;
}

// Asked again by each pointer handler, so a change of width, mode or filter takes effect at the
// next event.
bool LeftFlingOpenEditorWrapper::isGestureEnabled() const {
    const bool wide = window()->width() >= DesktopPanelToggleRequests::kWideLayoutMinWidth;
    return !wide && !m_container.read(noteSelectionModeProvider).state() &&
           !m_container.read(filterStateProvider).state().isTrash();
}

bool LeftFlingOpenEditorWrapper::isSlidingBack() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

// The open note wins over the selection, and of several selected notes the first one counts. None
// means a new note.
std::optional<QString> LeftFlingOpenEditorWrapper::openTarget() const {
    if (const auto opened = m_container.read(openedNoteIdProvider).state())
        return opened;
    const QStringList selected = m_container.read(selectedNoteIdsProvider).state();
    if (!selected.isEmpty())
        return selected.first();
    return std::nullopt;
}

QString LeftFlingOpenEditorWrapper::panelLabel() const {
    return openTarget() ? tr("Continue editing") : tr("New Note");
}

void LeftFlingOpenEditorWrapper::setReveal(double reveal) {
    if (m_reveal == reveal)
        return;
    m_reveal = reveal;
    // Only the position is rounded to whole pixels; m_reveal keeps the fraction, so the threshold
    // test and the animation work on the exact value.
    m_child->move(-int(std::lround(m_reveal)), 0);
    update();
}

void LeftFlingOpenEditorWrapper::resetDrag() {
    m_dragStart.reset();
    m_isHorizontalDrag = false;
    m_isOpening = false;
}

void LeftFlingOpenEditorWrapper::pointerDown(QPointF position) {
    if (!isGestureEnabled())
        return;
    m_isOpening = false;
    m_isHorizontalDrag = false;
    m_dragStart = position;
    // A slide back in progress stops where it is; the new drag takes over.
    m_animation->stop();
}

// Positions are global because the list moves under the finger, which would distort coordinates
// local to it.
void LeftFlingOpenEditorWrapper::pointerMove(QPointF position) {
    if (!isGestureEnabled() || m_isOpening || !m_dragStart)
        return;
    const double dx = position.x() - m_dragStart->x();
    const double dy = position.y() - m_dragStart->y();
    // Back at or right of the start, the panel closes at once, but the start point stays, so
    // moving left again in the same touch reopens it.
    if (dx >= 0) {
        if (m_isHorizontalDrag && m_reveal != 0)
            setReveal(0);
        m_isHorizontalDrag = false;
        return;
    }
    // Measured from the start point on each move: 60 to the left with 50 up or down still counts
    // as horizontal (1.2 * 50 = 60), with 51 it does not.
    if (std::abs(dx) >= kHorizontalRatio * std::abs(dy)) {
        m_isHorizontalDrag = true;
        setReveal(revealForDrag(dx));
        return;
    }
    if (m_isHorizontalDrag && m_reveal != 0)
        setReveal(0);
    m_isHorizontalDrag = false;
}

void LeftFlingOpenEditorWrapper::pointerUp() {
    if (!isGestureEnabled() || m_isOpening)
        return;
    // These are read before resetDrag clears the start point and the flag. The reveal itself is
    // not reset, so the list stays aside until it opens or slides back.
    const bool hadStart = m_dragStart.has_value();
    const bool horizontal = m_isHorizontalDrag;
    const double reveal = m_reveal;
    resetDrag();
    if (horizontal && hadStart && reveal >= kOpenThreshold) {
        // Must follow resetDrag, which clears this flag. While set, it makes pointerMove and a
        // second release do nothing; one finger can deliver its release both as touch and as mouse
        // event.
        m_isOpening = true;
        triggerOpen();
        return;
    }
    animateBack();
}

// A cancelled touch never opens a note, however far the list was dragged.
void LeftFlingOpenEditorWrapper::pointerCancel() {
    if (!isGestureEnabled())
        return;
    resetDrag();
    animateBack();
}

void LeftFlingOpenEditorWrapper::animateBack() {
    if (m_reveal == 0)
        return;
    m_animation->stop();
    // Starting from the current reveal avoids a jump; the slide takes the same time from any
    // distance.
    m_animation->setStartValue(m_reveal);
    m_animation->setEndValue(0.0);
    m_animation->start();
}

void LeftFlingOpenEditorWrapper::triggerOpen() {
    // Taken before anything changes, since clearing the selection below could change the answer.
    const std::optional<QString> target = openTarget();
    if (m_searchField && m_searchField->hasFocus())
        m_searchField->clearFocus();
    Router& router = m_container.read(routerProvider);
    if (!target) {
        router.go(Routes::newNote());
    } else {
        // The opened id and the selection are both set to the target before navigating, so a
        // multiple selection shrinks to this one note.
        m_container.read(openedNoteIdProvider).setState(*target);
        SelectedNoteIdsNotifier& selected = m_container.read(selectedNoteIdsProvider);
        selected.clear();
        selected.add(*target);
        const AppRoute route = Routes::noteDetail(*target);
        router.go(route.location, route.extra);
    }
    // Once the note page covers the list, the list goes back in place for the return.
    QPointer<LeftFlingOpenEditorWrapper> self(this);
    // A new horizontal drag begun within the delay keeps its reveal; otherwise the list would snap
    // back under the finger.
    QTimer::singleShot(kResetAfterOpenMs, this, [self] {
        if (self && !self->m_isHorizontalDrag)
            self->setReveal(0);
    });
}

bool LeftFlingOpenEditorWrapper::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the events of the whole application, so those outside this wrapper are
    // passed on untouched.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !(widget == this || isAncestorOf(widget)))
        return false;
    if (event->isPointerEvent()) {
        // An event that travels up from a child to its parents is seen once.
        auto* pointer = static_cast<QPointerEvent*>(event);
        // The address alone cannot identify an event, as a later one may reuse the same memory;
        // type and timestamp tell them apart. A repeat gets the answer given the first time.
        const SeenEvent seen{event, event->type(), pointer->timestamp()};
        if (seen == m_lastSeen)
            return m_lastSeenConsumed;
        m_lastSeen = seen;
        m_lastSeenConsumed = false;
    }
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().isEmpty())
            return false;
        // A widget that takes touches gets the whole sequence as touch events; one that does
        // not gets mouse events made from it after the first touch event. A press may thus
        // arrive twice, which starts the same drag again.
        const QPointF position = touch->points().first().globalPosition();
        if (event->type() == QEvent::TouchBegin)
            pointerDown(position);
        else
            pointerMove(position);
        // Touch events are watched but not consumed, so the list can still scroll and react to
        // them.
        return false;
    }
    case QEvent::TouchEnd:
        pointerUp();
        return false;
    case QEvent::TouchCancel:
        pointerCancel();
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        // Mouse events made from a touch screen are the finger; a real mouse drags, selects and
        // clicks as usual.
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!fromTouchScreen(mouse))
            return false;
        // Read before the handlers run, because pointerUp clears the drag flag and the release
        // that ends a drag must still be recognised.
        const bool wasHorizontal = m_isHorizontalDrag || m_isOpening;
        const bool press = event->type() == QEvent::MouseButtonPress ||
                           event->type() == QEvent::MouseButtonDblClick;
        if (press)
            pointerDown(mouse->globalPosition());
        else if (event->type() == QEvent::MouseMove)
            pointerMove(mouse->globalPosition());
        else
            pointerUp();
        // Once the finger moves the list aside, the row under it is not also tapped.
        m_lastSeenConsumed = !press && (wasHorizontal || m_isHorizontalDrag || m_isOpening);
        return m_lastSeenConsumed;
    }
    default:
        return false;
    }
}

// The opaque list covers this painting except for the strip it has uncovered at the right edge,
// where the panel is anchored.
void LeftFlingOpenEditorWrapper::paintEvent(QPaintEvent*) {
    if (m_reveal <= 0)
        return;
    const AppTheme& theme = AppTheme::current();
    const AppColorScheme& colors = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor backdrop =
        colors.primaryContainer.isValid() ? colors.primaryContainer : colors.primary;
    painter.fillRect(rect(), withOpacity(backdrop, 0.12));

    const QRectF panel(width() - kPanelWidth, 0, kPanelWidth, height());
    const QColor ink = withOpacity(colors.onSurface, 0.9);
    const int iconSize = 24;
    const bool continuing = openTarget().has_value();
    const QPixmap icon = continuing ? pencilIcon(iconSize, ink)
                                    : appIconPixmap(AppIconKind::add, iconSize, ink);
    QFont font = theme.font(TextRole::LabelLarge);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QString label = metrics.elidedText(panelLabel(), Qt::ElideRight,
                                             int(kPanelWidth) - 8);
    const double contentHeight = iconSize + 8 + metrics.height();
    const double top = panel.center().y() - contentHeight / 2;
    painter.drawPixmap(QPointF(panel.center().x() - iconSize / 2.0, top), icon);
    painter.setPen(ink);
    painter.drawText(QRectF(panel.left(), top + iconSize + 8, panel.width(), metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop, label);
}

void LeftFlingOpenEditorWrapper::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The current shift is applied again, so resizing during a drag or slide does not put the list
    // back in place.
    m_child->setGeometry(-int(std::lround(m_reveal)), 0, width(), height());
}

void LeftFlingOpenEditorWrapper::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Coming back from the note page shows the list in place.
    if (!m_isHorizontalDrag && m_reveal != 0) {
        // Stopped first, or the next animation step would shift the list again.
        m_animation->stop();
        setReveal(0);
    }
}
