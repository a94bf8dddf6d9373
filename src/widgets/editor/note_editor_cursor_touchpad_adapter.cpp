#include "widgets/editor/note_editor_cursor_touchpad_adapter.h"

#include "theme/app_theme.h"
#include "widgets/common/single_touch.h"
#include "widgets/editor/engine/text_target.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTouchEvent>

#include <algorithm>

QString NoteEditorCursorTouchpadAdapter::text() const {
    return m_content->text();
}

int NoteEditorCursorTouchpadAdapter::textLength() const {
    return m_content->textLength();
}

LinearSelection NoteEditorCursorTouchpadAdapter::selection() const {
    return m_content->selection();
}

void NoteEditorCursorTouchpadAdapter::setSelection(LinearSelection selection) {
    m_content->setSelection(selection);
}

void CursorTouchpadTracker::start(QPointF point) {
    if (!m_adapter)
        return;
    m_adapter->floatingCursor().startFloatingCursor();
    m_selectionModeAtStart = m_selectionMode;
    m_anchorOffset = m_adapter->selection().base;
    m_startPosition = point;
    m_currentPosition = point;
    m_tracking = true;
}

void CursorTouchpadTracker::update(QPointF point) {
    if (!m_tracking)
        return;
    m_currentPosition = point;
    if (m_startPosition && m_currentPosition)
        m_adapter->floatingCursor().updateFloatingCursor((*m_currentPosition - *m_startPosition) *
                                                         kSpeedFactor);
}

void CursorTouchpadTracker::stop(bool commit) {
    if (!m_tracking)
        return;
    if (commit) {
        m_adapter->floatingCursor().endFloatingCursor();
        if (m_selectionModeAtStart && m_anchorOffset) {
            // The caret now stands where the floating cursor was; the drag selects from the
            // base it started at (kept inside a text that may have shrunk) to there.
            const int anchor = std::clamp(*m_anchorOffset, 0, m_adapter->textLength());
            m_adapter->setSelection({anchor, m_adapter->selection().extent});
        }
    } else {
        // No caret moves, but no floating caret is left behind on the text either.
        m_adapter->floatingCursor().cancelFloatingCursor();
    }
    m_tracking = false;
    m_currentPosition.reset();
    m_startPosition.reset();
    m_anchorOffset.reset();
    if (m_onTrackingEnd)
        m_onTrackingEnd();
}

// ---- plain-text floating cursor --------------------------------------------------------------

namespace {

class FloatingCaret final : public QWidget {
public:
    explicit FloatingCaret(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("floatingCursorCaret"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::current().colors.primary);
    }
};

} // namespace

PlainTextFloatingCursor::PlainTextFloatingCursor(QPlainTextEdit* editor) : m_editor(editor) {
    if (editor)
        m_caret = new FloatingCaret(editor->viewport());
}

PlainTextFloatingCursor::~PlainTextFloatingCursor() {
    delete m_caret.data();
}

void PlainTextFloatingCursor::startFloatingCursor() {
    if (!m_editor)
        return;
    const QRect caret = m_editor->cursorRect();
    m_origin = QPointF(caret.center());
    m_position = m_editor->textCursor().position();
    m_active = true;
    updateFloatingCursor({});
}

void PlainTextFloatingCursor::updateFloatingCursor(QPointF offset) {
    if (!m_active || !m_editor || !m_caret)
        return;
    const QRect area = m_editor->viewport()->rect();
    // The floating caret stays inside the visible text; the text does not scroll under it.
    const QPointF target(std::clamp(m_origin.x() + offset.x(), 0.0, double(area.right())),
                         std::clamp(m_origin.y() + offset.y(), 0.0, double(area.bottom())));
    const QTextCursor cursor = m_editor->cursorForPosition(target.toPoint());
    m_position = cursor.position();
    const QRect rect = m_editor->cursorRect(cursor);
    m_caret->setGeometry(rect.x(), rect.y(), 2, std::max(rect.height(), 1));
    m_caret->show();
    m_caret->raise();
}

void PlainTextFloatingCursor::endFloatingCursor() {
    if (!m_active)
        return;
    m_active = false;
    if (m_caret)
        m_caret->hide();
    if (!m_editor)
        return;
    QTextCursor cursor = m_editor->textCursor();
    cursor.setPosition(std::clamp(m_position, 0, m_editor->document()->characterCount() - 1));
    m_editor->setTextCursor(cursor);
}

void PlainTextFloatingCursor::cancelFloatingCursor() {
    m_active = false;
    if (m_caret)
        m_caret->hide();
}

// ---- pad -------------------------------------------------------------------------------------

CursorTouchpadPad::CursorTouchpadPad(std::weak_ptr<CursorTouchpadTracker> tracker, QWidget* parent)
    : QWidget(parent), m_tracker(std::move(tracker)) {
    setObjectName(QStringLiteral("cursorTouchpadPad"));
    setAttribute(Qt::WA_AcceptTouchEvents);
}

CursorTouchpadPad::~CursorTouchpadPad() {
    // A drag cut short by the pad going away leaves the caret and selection alone.
    if (const auto tracker = m_tracker.lock())
        tracker->stop(false);
}

bool CursorTouchpadPad::event(QEvent* event) {
    const auto withTracker = [this](const auto& act) {
        if (const auto tracker = m_tracker.lock())
            act(*tracker);
    };
    if (routeSingleTouch(
            event,
            [&](QPointF at) { withTracker([at](CursorTouchpadTracker& t) { t.start(at); }); },
            [&](QPointF at) { withTracker([at](CursorTouchpadTracker& t) { t.update(at); }); },
            [&] { withTracker([](CursorTouchpadTracker& t) { t.stop(true); }); }))
        return true;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        // A pad steered by a mouse would fight the mouse's own caret placement.
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void CursorTouchpadPad::paintEvent(QPaintEvent*) {
    const AppColorScheme& colors = AppTheme::current().colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 12, 12);
    painter.fillPath(path, colors.surfaceContainerHigh);
    const auto tracker = m_tracker.lock();
    painter.setPen(withOpacity(colors.onSurfaceVariant, tracker && tracker->isTracking() ? 0.9 : 0.4));
    painter.drawPath(path);
}
