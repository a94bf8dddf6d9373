#pragma once

#include "models/editor_ui_state.h"

#include <QHash>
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

inline size_t qHash(const RecentOpenedNote& note, size_t seed = 0)
{
    return qHashMulti(seed, note.noteId, note.titleSnapshot, note.openedAtMs,
                      note.editorState ? qHash(*note.editorState) : size_t(0));
}
