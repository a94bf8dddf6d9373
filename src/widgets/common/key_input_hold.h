#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <deque>
#include <map>
#include <memory>

class QEvent;
class QTimer;
class QWidget;

// Keys typed into a window while what they are meant for is still appearing (a switcher
// opening, the restored note loading) are held back, and handed on in the order they were
// typed to the widget that has the focus once every hold has ended. A key handed on may start
// a new hold (Ctrl+P opening the switcher again); the keys after it then wait for that one.
// A hold ends when its handle is dropped, or at its time limit, so a hold nobody ends never
// keeps the keyboard.
class KeyInputHold final : public QObject {
public:
    using Handle = std::shared_ptr<void>;
    static constexpr std::chrono::milliseconds kDefaultLimit{3000};

    // Holds the keys of `widget`'s window until the handle is dropped or `limit` has passed.
    // Null when there is no window.
    static Handle hold(QWidget* widget, const QString& reason,
                       std::chrono::milliseconds limit = kDefaultLimit);
    // True while keys of `widget`'s window are held or wait to be handed on.
    static bool isHolding(const QWidget* widget);
    // How many keys typed into `widget`'s window wait to be handed on.
    static qsizetype waitingKeys(const QWidget* widget);

    ~KeyInputHold() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyInputHold(QWidget* window);
    static KeyInputHold* of(const QWidget* widget, bool create);

    bool isActive() const { return !m_holds.empty() || !m_queue.empty(); }
    void release(int id, bool timedOut);
    void scheduleDelivery();
    void deliver();

    struct Hold {
        QString reason;
        QTimer* limit = nullptr;
    };

    QPointer<QWidget> m_window;
    std::map<int, Hold> m_holds;
    int m_lastId = 0;
    std::deque<std::unique_ptr<QEvent>> m_queue;
    // The key being handed on: it, and what it brings about, pass the filter.
    const QEvent* m_handingOn = nullptr;
    bool m_deliveryScheduled = false;
};
