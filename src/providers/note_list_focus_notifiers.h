#pragma once

#include "platform/state_container.h"

// A counter through which any part of the application asks the note list to focus its search
// field: every increase focuses the field with its whole text selected. It only grows.
class NoteListSearchFocusRequestNotifier final : public StateNotifier<int> {
public:
    NoteListSearchFocusRequestNotifier() : StateNotifier(0) {}

    void requestFocus() { setState(state() + 1); }
};

inline const NotifierProvider<NoteListSearchFocusRequestNotifier>
    noteListSearchFocusRequestProvider;

// Whether the note list (its search field or its rows) has the keyboard focus, for the shortcut
// scopes: note-list commands fire only while it is true.
class NoteListKeyboardFocusNotifier final : public StateNotifier<bool> {
public:
    NoteListKeyboardFocusNotifier() : StateNotifier(false) {}

    void setFocused(bool focused) { setState(focused); }
};

inline const NotifierProvider<NoteListKeyboardFocusNotifier> noteListKeyboardFocusProvider;
