#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

// Recognises a quick downward fling: at least 40 logical pixels down at 800 pixels per second
// or faster, between a pointer down and the next pointer up.
class DownFlingCloseHelper {
public:
    static constexpr double kMinDistance = 40;
    static constexpr double kMinSpeed = 800; // logical pixels per second

    void handlePointerDown(QPointF position, qint64 timestampMs);
    // Calls `onFling` when the move since the last pointer down was such a fling.
    void handlePointerUp(QPointF position, qint64 timestampMs,
                         const std::function<void()>& onFling);

private:
    struct Down {
        QPointF position;
        qint64 timestampMs = 0;
    };
    std::optional<Down> m_down;
};

// Hides the on-screen keyboard when the user flings quickly downward over its child: the
// child loses the focus and the input method is asked to hide. Only touch input counts.
class DownFlingHideKeyboard final : public QWidget {
public:
    explicit DownFlingHideKeyboard(QWidget* child, std::function<void()> onHide = {},
                                   QWidget* parent = nullptr);
    ~DownFlingHideKeyboard() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hideKeyboard();

    std::function<void()> m_onHide;
    DownFlingCloseHelper m_helper;
};
