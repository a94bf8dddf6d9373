#include "widgets/common/elided_label.h"

#include <QFontMetrics>
#include <QPainter>

QString boundedElidedText(const QFontMetrics& metrics, const QString& text, int width) {
    constexpr qsizetype kMeasured = 1000;
    if (text.size() <= kMeasured)
        return metrics.elidedText(text, Qt::ElideRight, width);
    const bool pair = text[kMeasured - 1].isHighSurrogate();
    return metrics.elidedText(text.left(kMeasured - (pair ? 1 : 0)), Qt::ElideRight, width);
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(0, QLabel::minimumSizeHint().height());
}

QString ElidedLabel::shownText() const {
    return boundedElidedText(fontMetrics(), text(), contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    painter.drawText(contentsRect(),
                     Qt::AlignVCenter | (horizontal ? horizontal : Qt::AlignLeft) | Qt::TextSingleLine,
                     shownText());
}
