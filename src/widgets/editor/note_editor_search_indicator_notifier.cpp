#include "widgets/editor/note_editor_search_indicator_notifier.h"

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
    replaceState(std::move(next));
}

void NoteEditorSearchIndicatorNotifier::updateSession(const QString& keyword,
                                                      const QList<MatchResult>& matches) {
    if (keyword.trimmed().isEmpty()) {
        clearSession();
        return;
    }
    NoteEditorSearchIndicatorState next = state();
    next.keyword = keyword;
    next.matches = matches;
    next.isDismissed = false;
    if (next.currentMatchIndex && *next.currentMatchIndex >= matches.size())
        next.currentMatchIndex.reset();
    replaceState(std::move(next));
}

void NoteEditorSearchIndicatorNotifier::setCurrentMatchIndex(std::optional<int> index) {
    NoteEditorSearchIndicatorState next = state();
    if (index && *index >= 0 && *index < next.matches.size())
        next.currentMatchIndex = index;
    else
        next.currentMatchIndex.reset();
    replaceState(std::move(next));
}

void NoteEditorSearchIndicatorNotifier::clearSession() {
    replaceState(NoteEditorSearchIndicatorState{});
}

void NoteEditorSearchIndicatorNotifier::dismissSession() {
    if (state().keyword.trimmed().isEmpty()) {
        clearSession();
        return;
    }
    NoteEditorSearchIndicatorState next = state();
    next.matches.clear();
    next.currentMatchIndex.reset();
    next.isDismissed = true;
    replaceState(std::move(next));
}

void NoteEditorSearchIndicatorNotifier::addListener(QObject* context,
                                                    std::function<void()> onChange) {
    m_listeners.emplace_back(QPointer<QObject>(context), std::move(onChange));
}

void NoteEditorSearchIndicatorNotifier::replaceState(NoteEditorSearchIndicatorState next) {
    if (next == state())
        return;
    setState(std::move(next));
    std::erase_if(m_listeners, [](const auto& listener) { return listener.first.isNull(); });
    // A listener may add another while it is told.
    const auto listeners = m_listeners;
    for (const auto& [context, onChange] : listeners)
        if (context && onChange)
            onChange();
}
