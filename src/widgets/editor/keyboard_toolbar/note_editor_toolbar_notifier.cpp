/*
 * Decides which keyboard toolbars are wanted and how high they are, from keyboard events, editor
 * focus and taps on the panel button. Flags tell whether the panel is open, a switch to the
 * keyboard is under way or the keyboard is taking over, and a height locked from a full keyboard
 * lets the panel replace it without a jump. Handlers update this state before emitting changed,
 * and listeners then ask for flags and heights. A switch normally ends with a settled keyboard
 * event, or through the watchdog when no keyboard comes.
 */
#include "widgets/editor/keyboard_toolbar/note_editor_toolbar_notifier.h"

#include "services/external_keyboard_service.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputMethod>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

qint64 monotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

bool isUp(KeyboardState state) {
    return state == KeyboardState::showing || state == KeyboardState::shown;
}

bool isSettled(KeyboardState state) {
    return state == KeyboardState::shown || state == KeyboardState::hidden;
}

} // namespace

NoteEditorToolbarNotifier::NoteEditorToolbarNotifier() : NoteEditorToolbarNotifier(Platform{}) {}

// Gaps in the platform are filled here, so the other methods use its functions and the watchdog
// without null checks. The default postFrame has this object as timer context, so a pending step
// is dropped on destruction.
NoteEditorToolbarNotifier::NoteEditorToolbarNotifier(Platform platform, QObject* parent)
    : QObject(parent), m_platform(std::move(platform)) {
    if (!m_platform.now)
        m_platform.now = monotonicMs;
    if (!m_platform.showSoftKeyboard)
        m_platform.showSoftKeyboard = [] {
            if (QInputMethod* im = QGuiApplication::inputMethod())
                im->show();
        };
    if (!m_platform.hideSoftKeyboard)
        m_platform.hideSoftKeyboard = [] {
            if (QInputMethod* im = QGuiApplication::inputMethod())
                im->hide();
        };
    if (!m_platform.watchdog)
        m_platform.watchdog = makeQtOneShotTimer();
    if (auto* keyboard = qobject_cast<ExternalKeyboardService*>(m_platform.externalKeyboard))
        connect(keyboard, &ExternalKeyboardService::isConnectedChanged, this, [this] { notify(); });
    if (!m_platform.postFrame)
        m_platform.postFrame = [this](std::function<void()> step) {
            QTimer::singleShot(0, this, std::move(step));
        };
}

NoteEditorToolbarNotifier::~NoteEditorToolbarNotifier() {
    dispose();
}

void NoteEditorToolbarNotifier::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    // The watchdog callback holds a bare this, so it must not outlive the object.
    m_platform.watchdog->cancel();
}

// The final height, when known, wins over the current one, so a moving keyboard is measured by
// where it will stop.
double NoteEditorToolbarNotifier::heightOf(const KeyboardStateEvent& event) {
    return event.final.value_or(event.current);
}

void NoteEditorToolbarNotifier::notify() {
    if (!m_disposed)
        emit changed();
}

void NoteEditorToolbarNotifier::bumpTabJump() {
    ++m_tabJump;
    if (!m_disposed)
        emit secondaryTabJumped();
}

bool NoteEditorToolbarNotifier::isShortKeyboard() const {
    if (!m_lastEvent || m_lastEvent->state != KeyboardState::shown)
        return false;
    const double h = heightOf(*m_lastEvent);
    return h > 0 && h <= kFullKeyboardHeight;
}

bool NoteEditorToolbarNotifier::softKeyboardDrivesPrimary() const {
    return m_editorFocused && m_lastEvent && isUp(m_lastEvent->state) && m_lastEvent->current > 0;
}

bool NoteEditorToolbarNotifier::hasAnyToolbar() const {
    return drivesPrimaryToolbar() || m_secondaryOpen || m_switching;
}

// Keeps the padding the keyboard does not cover: 34 stays 34 without a keyboard and becomes 0
// under an inset of 300. It must not emit changed, since the strip calls it while handling that
// signal and would rebuild endlessly.
void NoteEditorToolbarNotifier::syncBottomMetrics(double keyboardInset, double bottomPadding) {
    m_unobscuredBottomPadding = std::max(0.0, bottomPadding - keyboardInset);
}

void NoteEditorToolbarNotifier::syncSecondaryTabIndexFromUi(int index) {
    m_tabIndex = std::clamp(index, 0, 2);
}

void NoteEditorToolbarNotifier::onKeyboardStateStart(const KeyboardStateEvent& event) {
    // The user tapped the text while the panel was open: the keyboard is coming back.
    if (isUp(event.state) && !m_keyboardVisible && m_editorFocused && m_secondaryOpen &&
        !isShortKeyboard()) {
        // The next openCommandPanel() then reopens the panel instead of closing it.
        m_takingOver = true;
        m_lastCommandPanelTapAt.reset();
    }
}

void NoteEditorToolbarNotifier::onKeyboardStateChange(const KeyboardStateEvent& event) {
    m_lastEvent = event;
    // During a switch the event is only stored, so the strip holds its height until the keyboard
    // settles.
    if (!m_switching)
        notify();
}

void NoteEditorToolbarNotifier::onKeyboardStateEnd(const KeyboardStateEvent& event) {
    m_lastEvent = event;
    m_keyboardVisible = isUp(event.state);
    if (m_switching && isSettled(event.state)) {
        m_switching = false;
        m_platform.watchdog->cancel();
    }
    if (m_editorFocused && m_secondaryOpen && event.state == KeyboardState::shown) {
        // A suggestion strip stays under the open panel.
        if (!isShortKeyboard()) {
            m_secondaryOpen = false;
            m_useDefaultHeight = false;
        }
        m_takingOver = false;
    }
    // The lock changes only with the panel closed, so the keyboard hiding behind a newly opened
    // panel does not erase it. With 20 of uncovered padding a full keyboard of 300 locks 320; a
    // later 320.5 leaves that alone, being less than 1 away.
    if (!m_secondaryOpen && isSettled(event.state)) {
        const double f = event.final.value_or(0);
        if (f < kFullKeyboardHeight) {
            m_lockedHeight.reset();
        } else if (m_editorFocused) {
            const double v = std::max(0.0, f + m_unobscuredBottomPadding);
            if (!m_lockedHeight || std::abs(*m_lockedHeight - v) >= 1)
                m_lockedHeight = v;
        }
    }
    notify();
}

void NoteEditorToolbarNotifier::setEditorFocused(bool focused) {
    if (focused == m_editorFocused)
        return;
    m_editorFocused = focused;
    if (!focused) {
        m_switching = false;
        m_useDefaultHeight = false;
        if (m_secondaryOpen) {
            m_secondaryOpen = false;
            m_takingOver = false;
            m_lastCommandPanelTapAt.reset();
        }
    }
    notify();
}

void NoteEditorToolbarNotifier::openSecondaryPanel(int tab) {
    const bool wasOpen = m_secondaryOpen;
    m_secondaryOpen = true;
    m_switching = false;
    m_platform.watchdog->cancel();
    bool hide = false;
    // The height is chosen only when the panel goes from closed to open; on an open panel just the
    // tab changes.
    if (!wasOpen) {
        if (m_lastEvent && m_lastEvent->state == KeyboardState::hiding) {
            m_useDefaultHeight = !m_lockedHeight.has_value();
            hide = m_lockedHeight.has_value();
        } else {
            const double h = m_lastEvent ? heightOf(*m_lastEvent) : 0;
            if (h >= kFullKeyboardHeight) {
                m_useDefaultHeight = false;
                const double v = std::max(0.0, h + m_unobscuredBottomPadding);
                // While the keyboard is still showing an earlier lock stays.
                if (isSettled(m_lastEvent->state) || !m_lockedHeight)
                    m_lockedHeight = v;
                hide = true;
            } else {
                m_useDefaultHeight = true;
                m_lockedHeight.reset();
            }
        }
    }
    m_tabIndex = std::clamp(tab, 0, 2);
    // Focus is requested first, so a keyboard it raises is then hidden. The tab is set before
    // changed because a new panel reads it at creation, and the jump follows once that panel
    // exists.
    emit editorFocusRequested();
    if (hide)
        m_platform.hideSoftKeyboard();
    notify();
    bumpTabJump();
}

void NoteEditorToolbarNotifier::openCommandPanel() {
    if (m_switching)
        return;
    const qint64 now = m_platform.now();
    const bool quick = m_lastCommandPanelTapAt && now - *m_lastCommandPanelTapAt <= kQuickTapWindowMs;
    m_lastCommandPanelTapAt = now;
    // A keyboard taking over counts as a closed panel, so this tap opens it anew and chooses the
    // height again.
    if (m_takingOver) {
        m_takingOver = false;
        m_secondaryOpen = false;
    }
    if (!m_secondaryOpen) {
        openSecondaryPanel(0);
    } else if (quick) {
        // Each quick tap restarts the time window and moves one tab on: 0, 1, 2, then (2 + 1) % 3
        // = 0.
        m_tabIndex = (m_tabIndex + 1) % 3;
        notify();
        bumpTabJump();
    } else {
        closeSecondaryAndShowKeyboard();
    }
}

void NoteEditorToolbarNotifier::closeSecondaryAndShowKeyboard() {
    m_lastCommandPanelTapAt.reset();
    m_secondaryOpen = false;
    if (m_useDefaultHeight) {
        // The panel was opened without a keyboard: none is asked for on the way back.
        m_useDefaultHeight = false;
        m_switching = false;
        emit editorFocusRequested();
    } else {
        // Until released, m_switching keeps the strip at panel height and makes openCommandPanel()
        // ignore taps. The QPointer is needed because a supplied postFrame may run the step after
        // this object is gone.
        m_switching = true;
        QPointer<NoteEditorToolbarNotifier> self(this);
        m_platform.postFrame([self] {
            if (!self || self->m_disposed)
                return;
            emit self->editorFocusRequested();
            self->showKeyboard();
            self->notify();
        });
        startSwitchWatchdog();
    }
    notify();
}

void NoteEditorToolbarNotifier::startSwitchWatchdog() {
    m_platform.watchdog->cancel();
    m_platform.watchdog->start(kSwitchWatchdogMs, [this] {
        // A keyboard that never came releases the toolbars.
        if (m_switching && (!m_lastEvent || !isUp(m_lastEvent->state))) {
            m_switching = false;
            notify();
        }
    });
}

void NoteEditorToolbarNotifier::showKeyboard() {
    m_platform.showSoftKeyboard();
}

void NoteEditorToolbarNotifier::closeToolbar() {
    // m_lockedHeight is kept, and a watchdog still running finds m_switching false and does
    // nothing.
    m_secondaryOpen = false;
    m_switching = false;
    m_useDefaultHeight = false;
    m_takingOver = false;
    m_lastCommandPanelTapAt.reset();
    m_platform.hideSoftKeyboard();
    notify();
}

// The inset sets the room, not the event's height. isShortKeyboard() looks at m_lastEvent rather
// than the event passed in.
double NoteEditorToolbarNotifier::computePureKeyboardSpacerHeight(const KeyboardStateEvent& event,
                                                                 double keyboardInset) const {
    if (keyboardInset <= 0)
        return 0;
    switch (event.state) {
    case KeyboardState::showing:
    case KeyboardState::hiding:
        return isShortKeyboard() ? 0 : keyboardInset;
    case KeyboardState::shown:
        return keyboardInset > kFullKeyboardHeight && !isShortKeyboard() ? keyboardInset : 0;
    case KeyboardState::hidden:
        return 0;
    }
    return 0;
}

double NoteEditorToolbarNotifier::computeSecondaryHeight(const WindowMetrics& window,
                                                        const KeyboardStateEvent& event) const {
    const double h = heightOf(event);
    if (m_switching || m_secondaryOpen) {
        if (m_useDefaultHeight)
            return kDefaultSecondaryHeight;
        if (m_lockedHeight) {
            const double consumed =
                std::max(0.0, window.systemBottomPadding - window.paddingAtToolbar);
            // With a lock of 300, system padding 34 and 10 of it at the toolbar, 24 is consumed
            // and 276 remains; a keyboard of 290 raises that to 290.
            const double d = std::max(0.0, *m_lockedHeight - consumed);
            return h > 0 ? std::max(h, d) : d;
        }
    }
    if (h > 0)
        return h;
    if (isUp(event.state))
        return 0;
    // A window 800 high gives 264; one of 1200 would give 396 and is held to 320.
    return std::min(0.33 * window.height, 320.0);
}
