#pragma once

#include <QLabel>

class QFontMetrics;

// At most the first thousand characters of `text` (never half a surrogate pair): what any one line
// can show. A label given a million characters measures all of them for its size hint.
QString boundedLineText(const QString& text);

// `text` cut with an ellipsis to `width`. Eliding measures all the text it is given; no line shows
// more than its first thousand characters, so a title of a million characters costs no more.
QString boundedElidedText(const QFontMetrics& metrics, const QString& text, int width);

// A one-line label that cuts its text with an ellipsis at whatever width it is given, instead of
// clipping it; it asks for no width of its own.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;
    // The text as it is drawn now.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
