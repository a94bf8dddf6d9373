#pragma once

#include "models/editor_ui_state.h"

#include <QString>

#include <optional>

// One recently opened note: its identifier, its title as last seen, when it was opened and
// where its editor was (none when no view state was stored).
struct RecentOpenedNote {
    QString noteId;
    QString titleSnapshot;
    qint64 openedAtMs = 0;
    std::optional<EditorUiState> editorState;

    bool operator==(const RecentOpenedNote&) const = default;
};
