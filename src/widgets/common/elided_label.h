#pragma once

#include <QLabel>

class QFontMetrics;

// At most the first thousand characters of `text` (never half a surrogate pair): what any one line
// can show. A label given a million characters measures all of them for its size hint.
QString boundedLineText(const QString& text);

// `text` cut with an ellipsis to `width`. Eliding measures all the text it is given; no line shows
// more than its first thousand characters, so a title of a million characters costs no more.
QString boundedElidedText(const QFontMetrics& metrics, const QString& text, int width);

// A label that cuts its text with an ellipsis at whatever width it is given, instead of clipping
// it; it asks for no width of its own. One line unless told to wrap over more, the last of them
// cut.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setMaximumLines(int lines);
    int maximumLines() const { return m_maxLines; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // The text as it is drawn now, its lines joined by line feeds.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesFor(int width) const;

    int m_maxLines = 1;
};
