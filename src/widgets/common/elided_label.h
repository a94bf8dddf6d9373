#pragma once

#include <QLabel>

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
