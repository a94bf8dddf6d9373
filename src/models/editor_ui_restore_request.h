#pragma once

#include "models/editor_ui_state.h"

#include <QString>

#include <optional>

// A host's request to restore a note's editor view state. A newer request has a greater
// generation; an editor applies each generation at most once.
struct EditorUiRestoreRequest {
    QString noteId;
    // "open_note", "switch_note", "layout_handoff" or "app_restore".
    QString reason;
    int generation = 0;
    // The state to restore; none lets the editor look up the note's stored state.
    std::optional<EditorUiState> state;

    bool operator==(const EditorUiRestoreRequest&) const = default;
};

// Why the note page is being left.
enum class EditorLeaveIntent { leaveToList, layoutHandoff };
