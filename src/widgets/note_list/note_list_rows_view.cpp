#include "widgets/note_list/note_list_rows_view.h"

#include "theme/app_theme.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

NoteListRowsView::NoteListRowsView(QWidget* parent) : QListView(parent) {
    m_spin = new QTimer(this);
    m_spin->setInterval(80);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_spinStep = (m_spinStep + 1) % 12;
        const QRect rect = footerRect();
        if (rect.intersects(viewport()->rect()))
            viewport()->update(rect);
    });
}

void NoteListRowsView::setFooter(Footer footer, const QString& text) {
    if (footer == m_footer && text == m_footerText)
        return;
    const bool heightChanged = (footer == Footer::none) != (m_footer == Footer::none);

    m_footer = footer;
    m_footerText = text;
    if (m_footer == Footer::loading)
        m_spin->start();
    else
        m_spin->stop();
    if (heightChanged)
        updateGeometries();
    viewport()->update();
}

QRect NoteListRowsView::footerRect() const {
    if (m_footer == Footer::none)
        return {};
    return QRect(0, rowsHeight() - verticalOffset(), viewport()->width(), kFooterHeight);
}

int NoteListRowsView::rowsHeight() const {
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    if (rows == 0)
        return 0;
    // From the last row itself: the contents size may already hold the room below it.
    return rectForIndex(model()->index(rows - 1, 0, rootIndex())).bottom() + 1;
}

void NoteListRowsView::setBottomSpace(int px) {
    if (px == m_bottomSpace)
        return;
    m_bottomSpace = px;
    updateGeometries();
}

void NoteListRowsView::updateGeometries() {
    // The line and the space below the last row scroll with the rows, so they are part of the
    // content before the list sets its scroll range and decides on the scroll bar. Widening the
    // range afterwards showed the bar that the list had just hidden; the narrower viewport laid
    // out again, the list hid the bar again, and so on without end.
    const int rowsBottom = rowsHeight();
    if (rowsBottom > 0)
        resizeContents(contentsSize().width(), rowsBottom + extraHeight());
    QListView::updateGeometries();
}

int NoteListRowsView::extraHeight() const {
    return (m_footer == Footer::none ? 0 : kFooterHeight) + m_bottomSpace;
}

void NoteListRowsView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    const QRect rect = footerRect();
    if (rect.isEmpty() || !rect.intersects(event->rect()))
        return;
    QPainter painter(viewport());
    paintFooter(painter, rect);
}

void NoteListRowsView::paintFooter(QPainter& painter, const QRect& rect) const {
    QColor muted = palette().color(QPalette::PlaceholderText);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_footer == Footer::end) {
        QFont small = font();
        small = scaledFont(small, 0.85);
        painter.setFont(small);
        painter.setPen(muted);
        // A line wider than the list (a large interface text) wraps inside the padding; when
        // even that does not fit, it is cut at its end with an ellipsis, never at both edges.
        const QRect room = rect.adjusted(kFooterPadding, 0, -kFooterPadding, 0);
        const QFontMetrics metrics(small);
        const int flags = Qt::AlignCenter | Qt::TextWordWrap;
        const QRect wrapped = metrics.boundingRect(room, flags, m_footerText);
        if (wrapped.height() <= room.height() && wrapped.width() <= room.width()) {
            painter.drawText(room, flags, m_footerText);
            return;
        }
        painter.drawText(
            room, Qt::AlignCenter,
            metrics.elidedText(m_footerText, Qt::ElideRight, std::max(0, room.width())));
        return;
    }
    // Twelve spokes, the brightest one turning with the timer.
    const QPointF centre = QRectF(rect).center();
    for (int i = 0; i < 12; ++i) {
        QColor spoke = palette().color(QPalette::Highlight);
        spoke.setAlphaF(0.15 + 0.85 * (((i - m_spinStep + 12) % 12) / 11.0));
        painter.setPen(QPen(spoke, 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.translate(centre);
        painter.rotate(-30.0 * i);
        painter.drawLine(QPointF(0, -5), QPointF(0, -9));
        painter.restore();
    }
}
