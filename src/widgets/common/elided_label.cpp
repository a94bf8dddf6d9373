#include "widgets/common/elided_label.h"

#include <QFontMetrics>
#include <QPainter>

QString boundedLineText(const QString& text) {
    constexpr qsizetype kMeasured = 1000;
    if (text.size() <= kMeasured)
        return text;
    const bool pair = text[kMeasured - 1].isHighSurrogate();
    return text.left(kMeasured - (pair ? 1 : 0));
}

QString boundedElidedText(const QFontMetrics& metrics, const QString& text, int width) {
    return metrics.elidedText(boundedLineText(text), Qt::ElideRight, width);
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
