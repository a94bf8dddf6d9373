#include "widgets/editor/palette/note_editor_search_indicator_commands.h"

#include "platform/logger.h"
#include "widgets/editor/engine/text_target.h"
#include "widgets/editor/find_replace/find_search_runner.h"
#include "widgets/editor/note_editor_search_indicator_notifier.h"

#include <algorithm>

bool NoteEditorSearchIndicatorCommands::isSearchIndicatorActive() const {
    return m_indicator.state().isActive();
}

std::optional<int> NoteEditorSearchIndicatorCommands::navigateToAdjacentSearchMatch(
    TextTarget& target, const QList<MatchResult>& matches, bool forward) {
    if (matches.isEmpty())
        return std::nullopt;
    const LinearSelection selection = target.selection();
    const int start = std::min(selection.base, selection.extent);
    const int end = std::max(selection.base, selection.extent);
    int found = -1;
    if (forward) {
        for (int i = 0; i < matches.size(); ++i) {
            // The selected match itself is skipped: the next one starts at or after its end.
            if (matches[i].start >= end && !(matches[i].start == start && matches[i].end == end)) {
                found = i;
                break;
            }
        }
        if (found < 0)
            found = 0;
    } else {
        for (int i = int(matches.size()) - 1; i >= 0; --i) {
            if (matches[i].end <= start && !(matches[i].start == start && matches[i].end == end)) {
                found = i;
                break;
            }
        }
        if (found < 0)
            found = int(matches.size()) - 1;
    }
    const int length = int(target.text().size());
    const MatchResult& match = matches[found];
    target.setSelection(LinearSelection{std::clamp(match.start, 0, length),
                                        std::clamp(match.end, 0, length)});
    return found;
}

NoteEditorSearchIndicatorCommands::NoteEditorSearchIndicatorCommands(
    TextTarget& target, NoteEditorSearchIndicatorNotifier& indicator)
    : m_target(target), m_indicator(indicator) {}

NoteEditorSearchIndicatorCommands::~NoteEditorSearchIndicatorCommands() = default;

bool NoteEditorSearchIndicatorCommands::matchesHoldTheirText(const QString& text,
                                                             const QList<MatchResult>& matches) {
    const int length = int(text.size());
    for (const MatchResult& match : matches)
        if (match.start < 0 || match.end < match.start || match.end > length ||
            QStringView(text).mid(match.start, match.end - match.start) != match.matchedText)
            return false;
    return true;
}

bool NoteEditorSearchIndicatorCommands::isRefreshing() const {
    return m_refresh && m_refresh->isBusy();
}

void NoteEditorSearchIndicatorCommands::goToAdjacent(bool forward) {
    try {
        if (!isSearchIndicatorActive())
            return;
        const NoteEditorSearchIndicatorState state = m_indicator.state();
        const QString text = m_target.text();
        if (matchesHoldTheirText(text, state.matches)) {
            move(forward, state.matches);
            return;
        }
        // The note changed (or another note is open) since the search: stepping by the old
        // offsets would select unrelated text, so the session is searched again first.
        if (!m_refresh)
            m_refresh = std::make_unique<FindSearchRunner>(
                [this](const FindSearchOutcome& outcome, const std::optional<QString>& error) {
                    if (!isSearchIndicatorActive())
                        return;
                    if (error)
                        appLog().error(QStringLiteral("[NoteEditorSearchIndicatorCommands] search: ") +
                                       *error);
                    const QList<MatchResult> matches = error ? QList<MatchResult>() : outcome.matches;
                    m_indicator.updateSession(m_indicator.state().keyword, matches);
                    move(m_refreshForward, matches);
                });
        m_refreshForward = forward;
        m_refresh->request(text, state.searchConfig(), 0);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("[NoteEditorSearchIndicatorCommands] move: "), error);
    }
}

void NoteEditorSearchIndicatorCommands::move(bool forward, const QList<MatchResult>& matches) {
    if (matches.isEmpty()) {
        m_indicator.setCurrentMatchIndex(std::nullopt);
        return;
    }
    m_indicator.setCurrentMatchIndex(navigateToAdjacentSearchMatch(m_target, matches, forward));
}

void NoteEditorSearchIndicatorCommands::clearFindResults() {
    try {
        if (!isSearchIndicatorActive())
            return;
        const LinearSelection selection = m_target.selection();
        if (selection.base != selection.extent) {
            const int caret = std::clamp(selection.extent, 0, int(m_target.text().size()));
            m_target.setSelection(LinearSelection{caret, caret});
        }
        m_indicator.clearSession();
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("[NoteEditorSearchIndicatorCommands] clear: "), error);
    }
}
