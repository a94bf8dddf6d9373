/*
 * Two inputs, the visibility flag and the bottom inset, drive one four-phase state machine.
 * transitionTo() is the single place where the phase changes; it calls the start, end and rebuild
 * callbacks and arms or cancels the settle timer. The timer ends in onHeightStable(), which judges
 * from the last stored inset whether the keyboard counts as shown or hidden. Height changes
 * restart the timer, so the verdict waits for the last of them.
 */
#include "utils/keyboard_state_manager.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QRectF>

#include <cmath>

namespace {

bool isSettled(KeyboardState state) {
    return state == KeyboardState::hidden || state == KeyboardState::shown;
}

QString number(double value) {
    return QString::number(value);
}

} // namespace

QString toString(KeyboardState state) {
    switch (state) {
    case KeyboardState::hidden:
        return QStringLiteral("KeyboardState.hidden");
    case KeyboardState::showing:
        return QStringLiteral("KeyboardState.showing");
    case KeyboardState::shown:
        return QStringLiteral("KeyboardState.shown");
    case KeyboardState::hiding:
        return QStringLiteral("KeyboardState.hiding");
    }
    // Reached only by a value outside the four enumerators, which prints as an empty string.
    return {};
}

QString toString(const KeyboardStateEvent& event) {
    return QStringLiteral("KeyboardStateEvent(state: ") + toString(event.state) +
           QStringLiteral(", current: ") + number(event.current) + QStringLiteral(", final: ") +
           (event.final ? number(*event.final) : QStringLiteral("null")) + QLatin1Char(')');
}

KeyboardStateManager::KeyboardStateManager(Callbacks callbacks, int settleDelayMs,
                                           std::unique_ptr<KeyboardSettleTimer> timer,
                                           QObject* parent)
    : QObject(parent), m_callbacks(std::move(callbacks)), m_settleDelayMs(settleDelayMs),
      m_timer(timer ? std::move(timer) : makeQtOneShotTimer()) {}

KeyboardStateManager::~KeyboardStateManager() {
    // The settle callback captures this manager, so it must not stay armed once destruction has
    // begun.
    m_timer->cancel();
}

// Each call adds another pair of connections, so call it once per manager.
void KeyboardStateManager::observePlatformKeyboard() {
    QInputMethod* input = QGuiApplication::inputMethod();
    if (!input)
        return;
    connect(input, &QInputMethod::visibleChanged, this,
            [this, input] { onKeyboardVisibilityChanged(input->isVisible()); });
    connect(input, &QInputMethod::keyboardRectangleChanged, this, [this, input] {
        // The height is scaled up because onBottomInsetChanged() divides by the same ratio: 300 at
        // ratio 2 goes in as 600 and is stored as 300.
        const double ratio = qApp ? qApp->devicePixelRatio() : 1.0;
        onBottomInsetChanged(input->keyboardRectangle().height() * ratio, ratio);
    });
}

KeyboardStateEvent KeyboardStateManager::currentEvent() const {
    // While moving, m_final can still hold the value of the previous settled phase, so it is
    // withheld until the phase settles.
    return {m_state, m_current, isSettled(m_state) ? m_final : std::nullopt};
}

void KeyboardStateManager::onKeyboardVisibilityChanged(bool visible) {
    m_keyboardVisible = visible;
    transitionTo(visible ? KeyboardState::showing : KeyboardState::hiding);
}

void KeyboardStateManager::onBottomInsetChanged(double physicalInset, double devicePixelRatio) {
    const double height = devicePixelRatio > 0 ? physicalInset / devicePixelRatio : physicalInset;
    const double previous = m_current;
    // Sub-pixel jitter on the same side of zero is not a movement.
    if ((height > 0) == (previous > 0) && std::abs(height - previous) <= 1) {
        m_current = height;
        return;
    }
    // Stored before transitionTo(), whose start event reports m_current.
    m_current = height;
    // The inset moved before the visibility signal arrived.
    if (m_state == KeyboardState::hidden && height > 0 && previous == 0) {
        m_keyboardVisible = true;
        transitionTo(KeyboardState::showing);
    }
    if (m_callbacks.onChange)
        m_callbacks.onChange({m_state, height, std::nullopt});
    restartSettleTimer();
}

void KeyboardStateManager::transitionTo(KeyboardState next) {
    if (next == m_state)
        return;
    // The new phase is stored before the callbacks run, so a callback that asks state() sees the
    // phase it is told about.
    const KeyboardState old = m_state;
    m_state = next;
    // Remembers the inset at which hiding began; onHeightStable() measures the descent from it.
    if (next == KeyboardState::hiding)
        m_hidingStart = m_current;
    else if (old == KeyboardState::hiding)
        m_hidingStart.reset();
    const bool settled = isSettled(next);
    const KeyboardStateEvent event{
        next, m_current,
        settled ? std::optional<double>(m_keyboardVisible ? m_current : 0.0) : std::nullopt};
    if (isSettled(old) && !settled && m_callbacks.onStart)
        m_callbacks.onStart(event);
    if (settled && m_callbacks.onEnd)
        m_callbacks.onEnd(event);
    // Entering a moving phase arms the timer even if no inset change follows, so the phase still
    // comes to an end.
    if (settled)
        m_timer->cancel();
    else
        restartSettleTimer();
    if (m_callbacks.onRebuild)
        m_callbacks.onRebuild(currentEvent());
}

void KeyboardStateManager::restartSettleTimer() {
    m_timer->start(m_settleDelayMs, [this] { onHeightStable(); });
}

void KeyboardStateManager::onHeightStable() {
    // Still going down: check again once it has stopped.
    if (m_state == KeyboardState::hiding && m_current > 0.5 && m_hidingStart &&
        *m_hidingStart - m_current > 3) {
        restartSettleTimer();
        return;
    }
    // Announced but the inset has not moved yet counts as present.
    const bool present =
        m_current > 0.5 || (m_keyboardVisible && m_state == KeyboardState::showing);
    m_keyboardVisible = present;
    const KeyboardState target = present ? KeyboardState::shown : KeyboardState::hidden;
    if (target != m_state) {
        // Set before transitionTo(), because its rebuild callback reads m_final through
        // currentEvent().
        m_final = present ? m_current : 0.0;
        transitionTo(target);
        return;
    }
    // The inset changed while the keyboard stayed up, for example from 300 to 340. The phase is
    // the same, so transitionTo() would return at once and the new end is reported here.
    if (m_state == KeyboardState::shown && present) {
        m_final = m_current;
        if (m_callbacks.onEnd)
            m_callbacks.onEnd({KeyboardState::shown, m_current, m_current});
        if (m_callbacks.onRebuild)
            m_callbacks.onRebuild(currentEvent());
    }
}
