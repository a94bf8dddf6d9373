#pragma once

#include "platform/one_shot_timer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The soft keyboard's phase: settled (hidden, shown) or moving (showing, hiding).
enum class KeyboardState { hidden, showing, shown, hiding };

QString toString(KeyboardState state);

struct KeyboardStateEvent {
    KeyboardState state = KeyboardState::hidden;
    // The keyboard's bottom inset in logical pixels when the event was made.
    double current = 0;
    // The settled inset: set for a settled phase, none while moving and on height changes.
    std::optional<double> final;

    bool operator==(const KeyboardStateEvent&) const = default;
};

// "KeyboardStateEvent(state: KeyboardState.shown, current: 300, final: 300)".
QString toString(const KeyboardStateEvent& event);

// The one-shot timer the manager restarts; tests hand in one driven by their own clock.
using KeyboardSettleTimer = OneShotTimer;

// Turns the platform's soft-keyboard signals (a visibility flag that may come before or after
// the inset moves, and the bottom inset, which changes in steps while the keyboard animates)
// into hidden → showing → shown → hiding → hidden, reporting the start of a movement, every
// height change and the settled end. Neither signal says when the keyboard has stopped, so a
// phase settles only once the inset has been still for the settle delay. On a desktop without a
// soft keyboard neither signal ever arrives and the manager stays hidden.
class KeyboardStateManager final : public QObject {
public:
    static constexpr int kEditorSettleDelayMs = 120;

    struct Callbacks {
        std::function<void(const KeyboardStateEvent&)> onStart;
        std::function<void(const KeyboardStateEvent&)> onChange;
        std::function<void(const KeyboardStateEvent&)> onEnd;
        // The wrapped content is built again for this event (never for a height change).
        std::function<void(const KeyboardStateEvent&)> onRebuild;
    };

    // Without a timer a QTimer-based one is used.
    KeyboardStateManager(Callbacks callbacks, int settleDelayMs = kEditorSettleDelayMs,
                         std::unique_ptr<KeyboardSettleTimer> timer = nullptr,
                         QObject* parent = nullptr);
    ~KeyboardStateManager() override;

    // Follows the application's input method (its visibility and keyboard rectangle).
    void observePlatformKeyboard();

    // The platform's visibility signal.
    void onKeyboardVisibilityChanged(bool visible);
    // The window's bottom inset in physical pixels and the device pixel ratio.
    void onBottomInsetChanged(double physicalInset, double devicePixelRatio);

    // What the wrapped content is built with now.
    KeyboardStateEvent currentEvent() const;
    KeyboardState state() const { return m_state; }
    double currentInset() const { return m_current; }
    bool keyboardVisible() const { return m_keyboardVisible; }

private:
    void transitionTo(KeyboardState next);
    void onHeightStable();
    void restartSettleTimer();

    Callbacks m_callbacks;
    int m_settleDelayMs;
    std::unique_ptr<KeyboardSettleTimer> m_timer;
    KeyboardState m_state = KeyboardState::hidden;
    double m_current = 0;
    std::optional<double> m_final;
    std::optional<double> m_hidingStart;
    bool m_keyboardVisible = false;
};
