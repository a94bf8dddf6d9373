#pragma once

#include "utils/keyboard_state_manager.h"
#include "widgets/editor/note_editor_content_parts.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// The keyboard toolbar state of one editor: whether the primary keyboard toolbar and the
// secondary panel (tab 0 regular commands, 1 cursor touchpad, 2 extended commands) are up, and
// how tall the room under the primary toolbar is. It owns no view: it is told the soft
// keyboard's phases, the editor's focus and the window's bottom padding, and the toolbars call
// its panel operations. Lengths are logical pixels.
class NoteEditorToolbarNotifier final : public QObject, public NoteEditorToolbarPart {
    Q_OBJECT

public:
    // A keyboard at least this tall replaces the panel at its own height.
    static constexpr double kFullKeyboardHeight = 150;
    static constexpr double kDefaultSecondaryHeight = 260;
    static constexpr int kSwitchWatchdogMs = 300;
    static constexpr qint64 kQuickTapWindowMs = 700;

    // The platform pieces, replaceable in tests.
    struct Platform {
        // Milliseconds of a monotonic clock.
        std::function<qint64()> now;
        std::function<void()> showSoftKeyboard;
        std::function<void()> hideSoftKeyboard;
        // The switch watchdog (a one-shot timer).
        std::unique_ptr<KeyboardSettleTimer> watchdog;
        // Runs a step after the current frame.
        std::function<void(std::function<void()>)> postFrame;
        // A hardware keyboard coming or going is passed on to the toolbars.
        QObject* externalKeyboard = nullptr;
    };

    // What computeSecondaryHeight needs of the window around the toolbar.
    struct WindowMetrics {
        double height = 0;
        // The system bottom padding of the window and what is still reported at the toolbar.
        double systemBottomPadding = 0;
        double paddingAtToolbar = 0;
    };

    NoteEditorToolbarNotifier();
    explicit NoteEditorToolbarNotifier(Platform platform, QObject* parent = nullptr);
    ~NoteEditorToolbarNotifier() override;

    // NoteEditorToolbarPart.
    void setEditorFocused(bool focused) override;
    void showKeyboard() override;
    void closeToolbar() override;
    void onKeyboardStateStart(const KeyboardStateEvent& event) override;
    void onKeyboardStateChange(const KeyboardStateEvent& event) override;
    void onKeyboardStateEnd(const KeyboardStateEvent& event) override;
    void dispose() override;

    void syncBottomMetrics(double keyboardInset, double bottomPadding);
    void syncSecondaryTabIndexFromUi(int index);

    void openCommandPanel();
    void openCursorTouchpad() { openSecondaryPanel(1); }
    void openExtendedPanel() { openSecondaryPanel(2); }

    bool isShortKeyboard() const;
    bool softKeyboardDrivesPrimary() const;
    bool drivesPrimaryToolbar() const { return softKeyboardDrivesPrimary(); }
    bool hasAnyToolbar() const;
    double computePureKeyboardSpacerHeight(const KeyboardStateEvent& event,
                                           double keyboardInset) const;
    double computeSecondaryHeight(const WindowMetrics& window,
                                  const KeyboardStateEvent& event) const;

    const std::optional<KeyboardStateEvent>& lastKeyboardEvent() const { return m_lastEvent; }
    bool keyboardVisible() const { return m_keyboardVisible; }
    bool isEditorFocused() const { return m_editorFocused; }
    std::optional<double> lockedSecondaryHeight() const { return m_lockedHeight; }
    bool useDefaultSecondaryHeight() const { return m_useDefaultHeight; }
    double unobscuredBottomPadding() const { return m_unobscuredBottomPadding; }
    bool isSecondaryOpen() const { return m_secondaryOpen; }
    int secondaryTabIndex() const { return m_tabIndex; }
    bool isSwitchingToKeyboard() const { return m_switching; }
    bool keyboardTakingOver() const { return m_takingOver; }
    int secondaryTabJump() const { return m_tabJump; }

signals:
    void changed();
    // The focus belongs in the editor's text.
    void editorFocusRequested();
    // The notifier chose a tab itself (opening the panel or cycling); secondaryTabIndex has it.
    void secondaryTabJumped();

private:
    static double heightOf(const KeyboardStateEvent& event);
    void openSecondaryPanel(int tab);
    void closeSecondaryAndShowKeyboard();
    void startSwitchWatchdog();
    void notify();
    void bumpTabJump();

    Platform m_platform;
    std::optional<KeyboardStateEvent> m_lastEvent;
    bool m_keyboardVisible = false;
    bool m_editorFocused = false;
    std::optional<double> m_lockedHeight;
    bool m_useDefaultHeight = false;
    double m_unobscuredBottomPadding = 0;
    bool m_secondaryOpen = false;
    int m_tabIndex = 0;
    bool m_switching = false;
    bool m_takingOver = false;
    std::optional<qint64> m_lastCommandPanelTapAt;
    int m_tabJump = 0;
    bool m_disposed = false;
};
