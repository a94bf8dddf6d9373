#include "widgets/note_list/note_list_pull_refresh.h"

#include "platform/async_task.h"
#include "theme/app_theme.h"
#include "widgets/common/progress_ring.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

bool fromTouchScreen(const QMouseEvent* event) {
    return event->pointingDevice() &&
           event->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen;
}

// The ring on a round raised disc.
class PullIndicator final : public QWidget {
public:
    explicit PullIndicator(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("noteListPullRefresh"));
        setFixedSize(NoteListPullRefresh::kIndicatorSize, NoteListPullRefresh::kIndicatorSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* ring = new ProgressRing(22, 2.5, this);
        ring->setColor(AppTheme::current().colors.primary);
        layout->addWidget(ring, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColorScheme& colors = AppTheme::current().colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.surfaceContainerHighest.isValid() ? colors.surfaceContainerHighest
                                                                  : colors.surface);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

} // namespace

NoteListPullRefresh::NoteListPullRefresh(QWidget* surface, QAbstractScrollArea* list,
                                         std::function<bool()> enabled, Refresh refresh)
    : QObject(surface), m_surface(surface), m_list(list), m_enabled(std::move(enabled)),
      m_refresh(std::move(refresh)) {
    m_indicator = new PullIndicator(surface);
    m_indicator->hide();
    watch(list->viewport());
}

void NoteListPullRefresh::watch(QWidget* widget) {
    widget->installEventFilter(this);
}

QWidget* NoteListPullRefresh::indicator() const {
    return m_indicator;
}

double NoteListPullRefresh::armDistance() const {
    const int height = m_list ? m_list->height() : 0;
    return std::max(1.0, height * kArmShare);
}

void NoteListPullRefresh::press(QObject* watched, QPointF position) {
    m_start.reset();
    m_pulling = false;
    if (m_refreshing || !m_list || (m_enabled && !m_enabled()))
        return;
    // The rows pull only from their top; a state shown in their place always does.
    if (watched == m_list->viewport() &&
        m_list->verticalScrollBar()->value() > m_list->verticalScrollBar()->minimum())
        return;
    m_start = position;
}

void NoteListPullRefresh::move(QPointF position) {
    if (!m_start)
        return;
    const double dx = position.x() - m_start->x();
    const double dy = position.y() - m_start->y();
    // A sideways drag belongs to the other gestures of the list.
    if (!m_pulling && (dy <= 0 || std::abs(dy) <= std::abs(dx)))
        return;
    m_pulling = true;
    setPull(std::max(0.0, dy));
}

bool NoteListPullRefresh::release() {
    const bool pulled = m_pulling;
    const bool armed = m_pulling && m_pull >= armDistance();
    m_start.reset();
    m_pulling = false;
    if (armed) {
        m_refreshing = true;
        placeIndicator();
        fireAndForget(runRefresh(), QStringLiteral("[NoteList] pull to refresh"));
    } else {
        setPull(0);
    }
    return pulled;
}

QCoro::Task<void> NoteListPullRefresh::runRefresh() {
    QPointer<NoteListPullRefresh> self(this);
    try {
        if (m_refresh)
            co_await m_refresh();
    } catch (...) {
        // The refresh logs its own failure; the ring goes all the same.
    }
    if (!self)
        co_return;
    self->m_refreshing = false;
    self->setPull(0);
}

void NoteListPullRefresh::setPull(double pull) {
    m_pull = pull;
    placeIndicator();
}

void NoteListPullRefresh::placeIndicator() {
    if (!m_surface)
        return;
    if (!m_refreshing && m_pull <= 0) {
        m_indicator->hide();
        return;
    }
    // The ring comes down from above the list's top edge with the finger and rests once armed.
    const double full = armDistance() * 1.5;
    const double share = m_refreshing ? 1.0 : std::clamp(m_pull / full, 0.0, 1.0);
    const int travel = kRestingOffset + kIndicatorSize;
    const QPoint listTop = m_list ? m_list->mapTo(m_surface, QPoint(m_list->width() / 2, 0))
                                  : QPoint(m_surface->width() / 2, 0);
    const int top = listTop.y() + int(std::lround(-kIndicatorSize + share * travel));
    m_indicator->move(listTop.x() - kIndicatorSize / 2, top);
    m_indicator->show();
    m_indicator->raise();
}

bool NoteListPullRefresh::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!fromTouchScreen(mouse))
            return false;
        if (event->type() == QEvent::MouseMove) {
            move(mouse->globalPosition());
            // While pulling, the rows are not dragged over as well.
            return m_pulling;
        }
        if (event->type() == QEvent::MouseButtonRelease)
            // The row under a finger that pulled is not tapped.
            return release();
        press(watched, mouse->globalPosition());
        return false;
    }
    default:
        return false;
    }
}
