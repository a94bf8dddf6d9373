#pragma once

#include "widgets/editor/match_result.h"

#include <QList>

#include <memory>
#include <optional>

class FindSearchRunner;
class NoteEditorSearchIndicatorNotifier;
class TextTarget;

// Moves between the matches of the current search and ends the search, for the "Find"
// commands. Every failure is logged and swallowed.
class NoteEditorSearchIndicatorCommands {
public:
    NoteEditorSearchIndicatorCommands(TextTarget& target, NoteEditorSearchIndicatorNotifier& indicator);
    ~NoteEditorSearchIndicatorCommands();

    bool isSearchIndicatorActive() const;
    void goToNextMatch() { goToAdjacent(true); }
    void goToPreviousMatch() { goToAdjacent(false); }
    void clearFindResults();

    // Selects the match after (or before) the selection, wrapping around; its index, or none
    // for an empty list.
    static std::optional<int> navigateToAdjacentSearchMatch(TextTarget& target,
                                                            const QList<MatchResult>& matches,
                                                            bool forward);
    // True when every match still holds its text in `text`.
    static bool matchesHoldTheirText(const QString& text, const QList<MatchResult>& matches);
    // A search run for matches that no longer fit the text is under way.
    bool isRefreshing() const;

private:
    void goToAdjacent(bool forward);
    void move(bool forward, const QList<MatchResult>& matches);

    std::unique_ptr<FindSearchRunner> m_refresh;
    bool m_refreshForward = true;

    TextTarget& m_target;
    NoteEditorSearchIndicatorNotifier& m_indicator;
};
