#pragma once

#include <QAbstractSlider>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QToolButton;

// The track of StepValueSlider: one position per integer between the bounds, a 4-high track
// and a round thumb of radius 8. A press anywhere on it jumps there and starts a drag.
class StepSliderTrack final : public QAbstractSlider {
public:
    explicit StepSliderTrack(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The value under x (thumb centres run from 8 to width - 8), halves rounded away from zero.
    int valueAt(double x) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    double thumbCentreX(int value) const;

    bool m_hovered = false;
};

// An integer slider with a minus and a plus button and the value shown beside it. While the
// thumb moves the shown value follows at once, but the caller hears of it only after
// `commitDelay` without further movement, when the drag ends, or at once for the buttons, so
// that an expensive re-layout (font sizes) does not run for every step of a drag.
class StepValueSlider final : public QWidget {
    Q_OBJECT

public:
    StepValueSlider(int value, int min, int max, const QString& unitLabel,
                    std::chrono::milliseconds commitDelay, QWidget* parent = nullptr);
    ~StepValueSlider() override;

    // The caller's committed value.
    int value() const { return m_value; }
    // A new value from the caller. The shown value adopts it only while the user is neither
    // dragging nor waiting for a pending commit; otherwise what the user set wins.
    void setValue(int value);

    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    QString unitLabel() const { return m_unitLabel; }
    std::chrono::milliseconds commitDelay() const { return m_commitDelay; }

    // The value shown (and under the thumb).
    int localValue() const { return m_localValue; }
    bool isDragging() const { return m_dragging; }
    bool hasPendingCommit() const { return m_commitTimer.isActive(); }

    // Called with each committed value (that differs from value()); `changed` is emitted too.
    void setOnChanged(std::function<void(int)> onChanged) { m_onChanged = std::move(onChanged); }

    StepSliderTrack* track() const { return m_track; }
    QToolButton* minusButton() const { return m_minus; }
    QToolButton* plusButton() const { return m_plus; }
    QLabel* valueLabel() const { return m_number; }

    // Width of the value display: 12 per decimal digit of `max`, plus 28.
    static int valueDisplayWidth(int max);

Q_SIGNALS:
    void changed(int value);

protected:
    void changeEvent(QEvent* event) override;

private:
    void onDragStarted();
    void onTrackValue(int reported);
    void onDragEnded();
    void step(int delta);
    void scheduleCommit(int value);
    void flush();
    void commit(int value);
    void showLocalValue();
    void restyle();

    int m_value;
    int m_min;
    int m_max;
    QString m_unitLabel;
    std::chrono::milliseconds m_commitDelay;
    std::function<void(int)> m_onChanged;

    int m_localValue;
    int m_pendingValue = 0;
    bool m_dragging = false;
    QTimer m_commitTimer;

    StepSliderTrack* m_track;
    QToolButton* m_minus;
    QToolButton* m_plus;
    QLabel* m_number;
    QLabel* m_unit;
};
