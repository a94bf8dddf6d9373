/*
 * Draws a three-quarter arc that a timer turns, running from showEvent to hideEvent so that a
 * hidden ring costs no repaints.
 */
#include "widgets/common/progress_ring.h"

#include "theme/app_theme.h"

#include <QPainter>

ProgressRing::ProgressRing(int size, double stroke, QWidget* parent)
    : QWidget(parent), m_color(AppTheme::current().colors.primary), m_stroke(stroke) {
    setObjectName(QStringLiteral("progressRing"));
    setFixedSize(size, size);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // 6 degrees every 16 ms makes a full turn in 60 steps, about 0.96 s.
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void ProgressRing::setColor(const QColor& color) {
    m_color = color;
    update();
}

void ProgressRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void ProgressRing::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_color.isValid() ? m_color : QColor(Qt::gray), m_stroke, Qt::SolidLine,
                        Qt::RoundCap));
    // The pen is centred on the arc, so half its width would be clipped without this inset.
    const double inset = m_stroke / 2;
    // drawArc counts sixteenths of a degree, anticlockwise when positive; the negated start turns
    // the ring clockwise.
    painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_angle * 16,
                    270 * 16);
}
