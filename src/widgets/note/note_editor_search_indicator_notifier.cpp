/*
 * Each change copies the current search state, edits the copy and hands it to setState in a single
 * call. Form updates leave the matches and the current index as they were, while session updates
 * keep the options set in the form.
 */
#include "widgets/note/note_editor_search_indicator_notifier.h"

void NoteEditorSearchIndicatorNotifier::updateFindReplaceFormState(
    const QString& keyword, bool ignoreCase, bool replaceMode, bool wholeWord,
    const QString& replaceText, bool useRegex) {
    NoteEditorSearchIndicatorState next = state();
    next.keyword = keyword;
    next.ignoreCase = ignoreCase;
    next.isReplaceMode = replaceMode;
    next.matchWordBoundary = wholeWord;
    next.replaceText = replaceText;
    next.useRegex = useRegex;
    setState(std::move(next));
}

void NoteEditorSearchIndicatorNotifier::updateSession(const QString& keyword,
                                                      const QList<MatchResult>& matches) {
    // A keyword of blanks alone counts as none, and clearing also puts the form's options back to
    // their defaults.
    if (keyword.trimmed().isEmpty()) {
        clearSession();
        return;
    }
    NoteEditorSearchIndicatorState next = state();
    next.keyword = keyword;
    next.matches = matches;
    // Index 4 survives a new list of five matches but is dropped for a list of four.
    if (next.currentMatchIndex && *next.currentMatchIndex >= matches.size())
        next.currentMatchIndex.reset();
    setState(std::move(next));
}

void NoteEditorSearchIndicatorNotifier::setCurrentMatchIndex(std::optional<int> index) {
    NoteEditorSearchIndicatorState next = state();
    // With no matches every index is out of range, so none stays current.
    if (index && *index >= 0 && *index < next.matches.size())
        next.currentMatchIndex = index;
    else
        next.currentMatchIndex.reset();
    setState(std::move(next));
}

void NoteEditorSearchIndicatorNotifier::clearSession() {
    setState(NoteEditorSearchIndicatorState{});
}
