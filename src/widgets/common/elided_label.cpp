#include "widgets/common/elided_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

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

void ElidedLabel::setMaximumLines(int lines) {
    m_maxLines = std::max(1, lines);
    updateGeometry();
    update();
}

QStringList ElidedLabel::linesFor(int width) const {
    const QFontMetrics metrics = fontMetrics();
    if (m_maxLines == 1)
        return {boundedElidedText(metrics, text(), width)};
    QString text = boundedLineText(this->text());
    text.replace(u'\n', u' ');
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < m_maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1, width));
        if (lines.size() == m_maxLines - 1) {
            // The last line allowed takes the rest, cut.
            lines << metrics.elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight,
                                        width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.isEmpty() ? QStringList{QString()} : lines;
}

QSize ElidedLabel::sizeHint() const {
    if (m_maxLines == 1)
        return QLabel::sizeHint();
    const QMargins margins = contentsMargins();
    const int natural = fontMetrics().horizontalAdvance(boundedLineText(text())) +
                        margins.left() + margins.right();
    return QSize(natural, heightForWidth(natural));
}

QSize ElidedLabel::minimumSizeHint() const {
    if (m_maxLines == 1)
        return QSize(0, QLabel::minimumSizeHint().height());
    return QSize(0, heightForWidth(width()));
}

bool ElidedLabel::hasHeightForWidth() const {
    return m_maxLines > 1;
}

int ElidedLabel::heightForWidth(int width) const {
    if (m_maxLines == 1)
        return QLabel::heightForWidth(width);
    const QMargins margins = contentsMargins();
    const int lines = int(linesFor(width - margins.left() - margins.right()).size());
    return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QString ElidedLabel::shownText() const {
    return linesFor(contentsRect().width()).join(u'\n');
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    const Qt::Alignment along = horizontal ? horizontal : Qt::AlignLeft;
    const QRect area = contentsRect();
    if (m_maxLines == 1) {
        painter.drawText(area, Qt::AlignVCenter | along | Qt::TextSingleLine, shownText());
        return;
    }
    const QStringList lines = linesFor(area.width());
    const int pitch = fontMetrics().lineSpacing();
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(QRect(area.left(), area.top() + int(i) * pitch, area.width(), pitch),
                         Qt::AlignVCenter | along | Qt::TextSingleLine, lines[i]);
}
