#pragma once

#include "widgets/editor/engine/linear_selection.h"
#include "widgets/editor/note_editor_content_parts.h"

#include <QCoroTask>
#include <QTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class FindSearchRunner;
class NoteEditorSearchIndicatorNotifier;
class ProviderContainer;
class QPlainTextEdit;
class TextTarget;

// The editor's side of find and replace: opens the panel on the open note seeded with the
// selection, steps the selection through the matches and tells which match is selected. The
// find session itself lives in the host screen's search indicator, so it outlasts the panel and
// the note.
//
// While a session has a keyword the support keeps it true to the editor's text: an edit (an
// undo after Replace All, another note opened) searches again after a short pause, the match at
// or after the caret is the session's current match, and every match is marked in the editor
// (the current one stronger).
class NoteEditorFindReplaceSupport final : public QObject, public NoteEditorFindReplacePart {
    Q_OBJECT

public:
    static constexpr int kMaxSeedUnits = 100;

    struct Inputs {
        ProviderContainer* container = nullptr;
        TextTarget* target = nullptr;
        // The editor widget: the panel's place in the window, and the guard of `target`.
        QPointer<QWidget> view;
        NoteEditorSearchIndicatorNotifier* indicator = nullptr;
        std::function<bool()> isNoteInTrash;
    };

    // Searches again this long after the last edit.
    static constexpr int kFollowDelayMs = 150;
    // More marks than this would slow every repaint; the first ones are marked.
    static constexpr int kMaxMarkedMatches = 5000;

    explicit NoteEditorFindReplaceSupport(Inputs inputs);
    ~NoteEditorFindReplaceSupport() override;

    // Completes when the panel has closed; a second call while it is open does nothing.
    QCoro::Task<void> openFindReplace();
    bool isOpen() const { return m_open; }

    std::optional<int> navigateToAdjacentSearchMatch(bool forward,
                                                     const QList<MatchResult>& matches);
    std::optional<int> findSelectedSearchMatchIndex(const QList<MatchResult>& matches) override;
    void collapseCurrentSelection();

    // The selected text, not blank, cut to 100 UTF-16 units without halving a surrogate pair.
    static std::optional<QString> seedFromSelection(const TextTarget& target);
    // The match a selection or caret is on: the one the selection covers exactly, else the
    // first that ends at or after the selection's start, else the last; none without matches.
    static std::optional<int> matchAtCaret(const QList<MatchResult>& matches,
                                           LinearSelection selection);
    // The marks the editor shows (tests read them).
    int markedMatchCount() const;

signals:
    // To the editor, which may have gone (the panel outlives it when its window closes).
    void cursorScrollRequested();
    void editorFocusRequested();

private:
    QPlainTextEdit* textEdit() const;
    void onTextChanged();
    void searchAfterEdit();
    void onSessionChanged();
    void followCaret();
    void mark();

    Inputs m_inputs;
    FindSearchRunner* m_follow = nullptr;
    QTimer m_followPause;
    QString m_followKeyword;
    QList<MatchResult> m_followedMatches;
    bool m_open = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
