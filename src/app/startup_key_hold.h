#pragma once

#include "widgets/common/key_input_hold.h"

#include <QCoroTask>

#include <chrono>

class ProviderContainer;
class QMainWindow;

// Keys typed from the window's first frame until the restored note is ready in the editor
// (loaded, shown, its caret back where it was; in a narrow window on the note's own page) wait,
// and are then typed into it in order: the window maps well before the note is there, and
// nothing typed meanwhile is lost.
struct StartupKeyHold {
    static constexpr std::chrono::milliseconds kLimit{20000};
    // How long the root may show no editor at all before the keys go where the focus is.
    static constexpr std::chrono::milliseconds kNoEditorLimit{3000};

    // Holds the window's keys; drop the handle through handOnWhenReady.
    static KeyInputHold::Handle begin(QMainWindow* window);
    // Completes once the editor of the window is ready for keys (the restored note loaded and
    // shown, or the blank editor when nothing is restored), gives it the focus when keys wait
    // and no other field has it, and then lets the held keys go. A start that asks for consent
    // first waits for its card, which then takes the keys.
    static QCoro::Task<void> handOnWhenReady(ProviderContainer& container, QMainWindow* window,
                                             KeyInputHold::Handle keys);
    // True once the window's editor shows what start-up restores (and the consent card shows
    // when consent is still to be given).
    static bool editorReady(ProviderContainer& container, QMainWindow* window);
};
