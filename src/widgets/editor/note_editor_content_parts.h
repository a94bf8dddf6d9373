#pragma once

#include "models/editor_ui_state.h"
#include "utils/keyboard_state_manager.h"
#include "widgets/editor/match_result.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class EditorCommandManager;
class NoteEditorContent;

// The parts of one open editor that other pieces of the editor screen supply: the content view
// creates each from its factory at its place in the assembly order and keeps it for the
// editor's life. A factory left empty leaves the slot empty; the view then goes on without that
// part (each call site says what happens instead). A factory may read the parts created before
// it through the view.
//
// Each interface holds only what the view and the editing model call.

class NoteEditorContentPart {
public:
    virtual ~NoteEditorContentPart() = default;
    // Called when the view disposes the parts it disposes; the others are dropped.
    virtual void dispose() {}
};

// The keyboard toolbar state of the editor.
class NoteEditorToolbarPart : public NoteEditorContentPart {
public:
    virtual void setEditorFocused(bool focused) = 0;
    virtual void showKeyboard() {}
    // Hides the keyboard toolbars (a downward fling over the editor).
    virtual void closeToolbar() {}
    // The soft keyboard's phases: a movement starts, the inset changes (and on every rebuild,
    // so the state holds the current event), the keyboard settles.
    virtual void onKeyboardStateStart(const KeyboardStateEvent&) {}
    virtual void onKeyboardStateChange(const KeyboardStateEvent&) {}
    virtual void onKeyboardStateEnd(const KeyboardStateEvent&) {}
};

// Inserts images and files from the clipboard or a drop as Markdown.
class NoteEditorAssetInsertPart : public NoteEditorContentPart {
public:
    // True when something was inserted (then the text is not pasted as well).
    virtual QCoro::Task<bool> handlePasteFromClipboard() = 0;
    virtual QCoro::Task<bool> handleDroppedItems(QList<QUrl> items) = 0;
};

// Find and replace in the editor.
class NoteEditorFindReplacePart : public NoteEditorContentPart {
public:
    virtual std::optional<int> findSelectedSearchMatchIndex(const QList<MatchResult>& matches) = 0;
};

// The editor's command palette entries and the dispatch of editor commands.
class NoteEditorCommandPalettePart : public NoteEditorContentPart {
public:
    virtual void dispatchCommand(const QString& commandId) = 0;
    virtual void toggleCommandPalette() {}
    virtual QCoro::Task<void> prepareBeforeOpen() { co_return; }
    virtual void scheduleSyncBuiltins() {}
};

// Saves and restores the editor's view state (top line, caret, keyboard) per note.
class NoteEditorUiPersistencePart : public NoteEditorContentPart {
public:
    virtual QCoro::Task<void> persistUiState(QString reason) = 0;
    virtual QCoro::Task<void> persistUiStateForNote(QString noteId, QString reason,
                                                    QString titleSnapshot,
                                                    std::optional<EditorUiState> state) = 0;
    virtual QCoro::Task<void> persistLastEditorSession() = 0;
    virtual QCoro::Task<void> flushRecentOpenedNotes() = 0;
    virtual QCoro::Task<bool> restoreUiState(std::optional<EditorUiState> state, QString noteId,
                                             QString reason) = 0;
    virtual EditorUiState buildEditorUiState() = 0;
    // While a saved view is being put back, what the editor shows is only where loading left
    // the note: leaving then keeps the saved view.
    virtual bool keepsSavedViewOnLeave() const { return false; }
    // A restore of the note already shown was asked for (the note handed over by the other
    // layout): what the user does from now on wins over it, not what they did before.
    virtual void expectRestore() {}
    // The note's saved view is still to be put back (or has not had its chance yet).
    virtual bool isAwaitingRestore() const { return false; }
    // Puts the saved caret of the shown note back at once, before the restore that waits for
    // the layout: keys typed meanwhile go where the user left the note.
    virtual void applySavedCaret(const std::optional<EditorUiState>& hint, const QString& noteId) {}
    virtual QString titleSnapshotForPersistence() = 0;
    virtual void reapplyPendingScrollRestoreIfNeeded() {}
    // The application became active, inactive, hidden or suspended.
    virtual void handleAppLifecycleState(Qt::ApplicationState) {}
    virtual void resetLastScrollOffset() {}
    virtual void setCurrentNoteId(const std::optional<QString>& noteId) = 0;
    virtual void setLastTitleSnapshot(const QString& title) = 0;
};

// Keeps the preview's scroll position in step with the editor's.
class NoteEditorPreviewScrollSyncPart : public NoteEditorContentPart {
public:
    virtual void schedulePublishEditorPreviewSync() = 0;
};

// Runs a view-state restore once the editor's layout is ready.
class NoteEditorUiRestoreSchedulerPart : public NoteEditorContentPart {
public:
    // True when the restore was applied.
    virtual QCoro::Task<bool> schedule(QString noteId, QString reason) = 0;
    virtual void notifyReadinessChanged() = 0;
    virtual void cancel() = 0;
    // The note of the restore waiting for its turn or running; none when idle.
    virtual std::optional<QString> scheduledNoteId() const { return std::nullopt; }
};

// The factories, in the view's assembly order. The parts without an interface here
// (touchpad adapter, search indicator commands, note commands delegate) are only created and
// kept.
struct NoteEditorContentPartFactories {
    template <typename P>
    using Factory = std::function<std::shared_ptr<P>(NoteEditorContent&)>;

    Factory<NoteEditorToolbarPart> toolbarNotifier;
    Factory<NoteEditorContentPart> cursorTouchpadAdapter;
    Factory<NoteEditorAssetInsertPart> assetInsertService;
    Factory<NoteEditorFindReplacePart> findReplaceSupport;
    Factory<NoteEditorContentPart> searchIndicatorCommands;
    Factory<NoteEditorContentPart> noteCommandsDelegate;
    Factory<NoteEditorCommandPalettePart> commandPaletteDelegate;
    Factory<NoteEditorUiPersistencePart> persistence;
    Factory<NoteEditorPreviewScrollSyncPart> previewScrollSync;
    Factory<NoteEditorUiRestoreSchedulerPart> uiRestoreScheduler;
};
