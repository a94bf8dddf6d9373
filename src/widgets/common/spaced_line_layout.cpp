#include "widgets/common/spaced_line_layout.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

SpacedLineLayout::SpacedLineLayout(QTextDocument* document, qreal factor)
    : QPlainTextDocumentLayout(document), m_factor(factor)
{
}

QRectF SpacedLineLayout::blockBoundingRect(const QTextBlock& block) const
{
    QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block); // lays the block out
    QTextLayout* layout = block.layout();
    if (!block.isVisible() || !layout || layout->lineCount() == 0 || m_factor <= 1.0)
        return rect;
    // Spread the lines; positions are recomputed from the natural heights each time, so a
    // new layout of the block and a repeated call give the same result.
    qreal y = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        QTextLine line = layout->lineAt(i);
        const qreal natural = line.height();
        line.setPosition(QPointF(line.position().x(), y + natural * (m_factor - 1.0) / 2.0));
        y += natural * m_factor;
    }
    const qreal bottomMargin = block.next().isValid() ? 0 : document()->documentMargin();
    rect.setHeight(y + bottomMargin);
    return rect;
}
