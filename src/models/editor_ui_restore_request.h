#pragma once

#include "models/editor_ui_state.h"

#include <QString>

#include <optional>

// A host's request to restore a note's editor view state. A newer request has a greater
// generation; the editor applies a request only when its generation is newer than the last one
// it applied.
struct EditorUiRestoreRequest {
    QString noteId;
    // "open_note", "switch_note", "layout_handoff", "app_restore", or what a caller passed.
    QString source;
    int generation = 0;
    std::optional<EditorUiState> editorState;

    bool operator==(const EditorUiRestoreRequest&) const = default;
};

// Why a note page is left: back to the list, handed to the wide layout's editor, or replaced by
// the page of another note (one chosen in the recent-notes switcher), which records itself as
// the note the next start resumes.
enum class EditorLeaveIntent { leaveToList, layoutHandoff, switchNote };
