#pragma once

#include <QPlainTextDocumentLayout>

// The plain-text layout with a line height: every laid-out line takes `factor` times its
// natural height, the extra space split above and below its text. The plain-text layout
// itself ignores a block's line height.
class SpacedLineLayout : public QPlainTextDocumentLayout {
    Q_OBJECT

public:
    SpacedLineLayout(QTextDocument* document, qreal factor);

    qreal factor() const { return m_factor; }
    QRectF blockBoundingRect(const QTextBlock& block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    qreal m_factor;
};
