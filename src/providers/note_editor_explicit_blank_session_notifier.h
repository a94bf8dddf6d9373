#pragma once

#include "platform/state_container.h"

// Whether the editor shows a blank note that start-up or the open-note session started on
// purpose, so that screens do not start another blank note over it.
class NoteEditorExplicitBlankSessionNotifier final : public StateNotifier<bool> {
public:
    NoteEditorExplicitBlankSessionNotifier() : StateNotifier(false) {}

    bool enable() {
        setState(true);
        return state();
    }
    bool disable() {
        setState(false);
        return state();
    }
};

inline const NotifierProvider<NoteEditorExplicitBlankSessionNotifier>
    noteEditorExplicitBlankSessionProvider;
