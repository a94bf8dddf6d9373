#include "widgets/common/spaced_line_layout.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

SpacedLineLayout::SpacedLineLayout(QTextDocument* document, qreal factor)
    : QPlainTextDocumentLayout(document), m_factor(factor)
{
}

namespace {

// A layout drops its shaped glyphs after each use unless told to keep them; every caret
// position, paint or click in the block then shapes and analyses the whole block again. Long
// blocks keep them: a line of 1,000,000 characters took a second per key.
constexpr int kKeptLayoutLength = 4096;

void keepLongLayout(const QTextBlock& block)
{
    if (block.length() >= kKeptLayoutLength && !block.layout()->cacheEnabled())
        block.layout()->setCacheEnabled(true);
}

} // namespace

void SpacedLineLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    // Before the base class lays the changed blocks out again.
    const QTextDocument* text = document();
    for (QTextBlock block = text->findBlock(from);
         block.isValid() && block.position() <= from + charsAdded; block = block.next())
        keepLongLayout(block);
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
}

QRectF SpacedLineLayout::blockBoundingRect(const QTextBlock& block) const
{
    if (block.isValid())
        keepLongLayout(block);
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
