#pragma once

#include "widgets/note/match_result.h"

#include <QList>

#include <optional>

class NoteEditorSearchIndicatorNotifier;
class TextTarget;

// Moves between the matches of the current search and ends the search, for the "Find"
// commands. Every failure is logged and swallowed.
class NoteEditorSearchIndicatorCommands {
public:
    NoteEditorSearchIndicatorCommands(TextTarget& target, NoteEditorSearchIndicatorNotifier& indicator)
        : m_target(target), m_indicator(indicator) {}

    bool isSearchIndicatorActive() const;
    void goToNextMatch() { goToAdjacent(true); }
    void goToPreviousMatch() { goToAdjacent(false); }
    void clearFindResults();

    // Selects the match after (or before) the selection, wrapping around; its index, or none
    // for an empty list.
    static std::optional<int> navigateToAdjacentSearchMatch(TextTarget& target,
                                                            const QList<MatchResult>& matches,
                                                            bool forward);

private:
    void goToAdjacent(bool forward);

    TextTarget& m_target;
    NoteEditorSearchIndicatorNotifier& m_indicator;
};
