#pragma once

#include "platform/state_container.h"
#include "widgets/editor/find_replace/find_replace_logic.h"
#include "widgets/editor/match_result.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

#include <memory>
#include <optional>

// The find and replace state of one host screen, replaced whole on every change.
struct NoteEditorSearchIndicatorState {
    QString keyword;
    QList<MatchResult> matches; // in text order
    std::optional<int> currentMatchIndex;
    QString replaceText;
    bool isReplaceMode = false;
    bool ignoreCase = true;
    bool matchWordBoundary = false;
    bool useRegex = false;
    // Find was closed without a jump to a match: keyword and options wait for its next
    // opening, while the header and the editor show no search.
    bool isDismissed = false;

    // A search the header shows and the match keys step through.
    bool isActive() const { return !isDismissed && !keyword.trimmed().isEmpty(); }

    // The search these options and this keyword make.
    FindReplaceSearchConfig searchConfig() const {
        FindReplaceSearchConfig config;
        config.query = keyword;
        config.ignoreCase = ignoreCase;
        config.matchWordBoundary = matchWordBoundary;
        config.useRegex = useRegex;
        return config;
    }

    bool isEmpty() const { return *this == NoteEditorSearchIndicatorState{}; }
    bool operator==(const NoteEditorSearchIndicatorState&) const = default;
};

// Holds the find/replace indicator of one host screen (each screen makes its own holder).
class NoteEditorSearchIndicatorNotifier final
    : public StateNotifier<NoteEditorSearchIndicatorState> {
public:
    NoteEditorSearchIndicatorNotifier() = default;

    // Sets the six form fields; matches and the current index stay.
    void updateFindReplaceFormState(const QString& keyword, bool ignoreCase, bool replaceMode,
                                    bool wholeWord, const QString& replaceText, bool useRegex);
    // A blank keyword ends the session; otherwise keyword and matches are replaced and the
    // current index is kept only while it still points into the new list.
    void updateSession(const QString& keyword, const QList<MatchResult>& matches);
    // Any index outside the match list (or none) removes the current index.
    void setCurrentMatchIndex(std::optional<int> index);
    void clearSession();
    // Find closed by the user: the matches go, the form stays for the next opening.
    void dismissSession();

    // Calls `onChange` after every change while `context` lives (the holder belongs to its host
    // screen, not to the container, so the container cannot tell anyone).
    void addListener(QObject* context, std::function<void()> onChange);

private:
    void replaceState(NoteEditorSearchIndicatorState next);

    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_listeners;
};
