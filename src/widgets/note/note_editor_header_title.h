#pragma once

#include "widgets/note/note_editor_search_indicator_notifier.h"

#include <QString>

#include <optional>

class AppLocalizations;

// The header title of the editor: "New Note", "Note deleted" or "Edit Note" (Chinese texts for
// either Chinese localisation).
QString noteEditorHeaderTitleText(bool isNewNote, bool isDeleted, const AppLocalizations* texts);

// The match counter of the search indicator: "0/0" without matches, "?/N" when neither the host
// (`currentIndex`) nor the state knows the current match, else "i/N" (one-based). The host's
// index wins over the state's own.
QString formatSearchMatchCounter(const NoteEditorSearchIndicatorState& state,
                                 std::optional<int> currentIndex);
