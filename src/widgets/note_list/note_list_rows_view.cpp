#include "widgets/note_list/note_list_rows_view.h"

#include "theme/app_theme.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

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
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    int top = 0;
    if (rows > 0) {
        // With uniform rows every row is as tall as the first.
        top = contentsSize().height();
        if (top <= 0)
            top = visualRect(model()->index(rows - 1, 0, rootIndex())).bottom() + 1 +
                  verticalOffset();
    }
    return QRect(0, top - verticalOffset(), viewport()->width(), kFooterHeight);
}

void NoteListRowsView::setBottomSpace(int px) {
    if (px == m_bottomSpace)
        return;
    m_bottomSpace = px;
    updateGeometries();
}

void NoteListRowsView::updateGeometries() {
    QListView::updateGeometries();
    const int extra = (m_footer == Footer::none ? 0 : kFooterHeight) + m_bottomSpace;
    if (extra == 0)
        return;
    // Room for the line and the space below the last row, so they scroll with the rows.
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const int content = rows > 0 ? contentsSize().height() : 0;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, content + extra - viewport()->height()));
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
