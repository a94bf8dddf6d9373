#pragma once

#include "widgets/editor/note_editor_content_parts.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class NoteEditorSearchIndicatorNotifier;
class ProviderContainer;
class TextTarget;

// The editor's side of find and replace: opens the panel on the open note seeded with the
// selection, steps the selection through the matches and tells which match is selected. The
// find session itself lives in the host screen's search indicator, so it outlasts the panel and
// the note.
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

    explicit NoteEditorFindReplaceSupport(Inputs inputs);
    ~NoteEditorFindReplaceSupport() override { *m_alive = false; }

    // Completes when the panel has closed; a second call while it is open does nothing.
    QCoro::Task<void> openFindReplace();
    bool isOpen() const { return m_open; }

    std::optional<int> navigateToAdjacentSearchMatch(bool forward,
                                                     const QList<MatchResult>& matches);
    std::optional<int> findSelectedSearchMatchIndex(const QList<MatchResult>& matches) override;
    void collapseCurrentSelection();

    // The selected text, not blank, cut to 100 UTF-16 units without halving a surrogate pair.
    static std::optional<QString> seedFromSelection(const TextTarget& target);

signals:
    // To the editor, which may have gone (the panel outlives it when its window closes).
    void cursorScrollRequested();
    void editorFocusRequested();

private:
    Inputs m_inputs;
    bool m_open = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
