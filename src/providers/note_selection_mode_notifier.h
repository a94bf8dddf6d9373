#pragma once

#include "platform/state_container.h"

// Whether the note list is in multi-select mode.
class NoteSelectionModeNotifier final : public StateNotifier<bool> {
public:
    NoteSelectionModeNotifier() : StateNotifier(false) {}

    void enable() { setState(true); }
    void disable() { setState(false); }
};

inline const NotifierProvider<NoteSelectionModeNotifier> noteSelectionModeProvider;
