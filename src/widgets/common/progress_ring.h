#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// An indeterminate circular progress indicator of a fixed size; it turns only while shown.
class ProgressRing final : public QWidget {
public:
    ProgressRing(int size, double stroke, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    bool isTurning() const { return m_timer.isActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    QColor m_color;
    double m_stroke;
    int m_angle = 0;
};
