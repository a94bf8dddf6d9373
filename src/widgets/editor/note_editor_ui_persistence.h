#pragma once

#include "platform/completer.h"
#include "services/last_editor_session_manager.h"
#include "services/recent_opened_notes_repository.h"
#include "widgets/editor/engine/linear_selection.h"
#include "widgets/editor/note_editor_content_parts.h"

#include <QDateTime>

#include <functional>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class NoteBodyEditor;
class NoteEditorContent;
class QTimer;

// Saves one open editor's view state (top line, its scrolled-away pixels, caret, keyboard) into
// the note's entry of the recently opened notes and keeps the last editor session current; puts
// a saved view state back when a note is opened. While a restore runs, and for kGraceMs after it
// put the saved line at the top, saves of a half-restored position are skipped and a fall back to
// the top is undone.
class NoteEditorUiPersistenceCoordinator final
    : public NoteEditorUiPersistencePart,
      public std::enable_shared_from_this<NoteEditorUiPersistenceCoordinator> {
public:
    static constexpr int kGraceMs = 1500;
    // How long a note just opened waits for its restore before idle saves count again.
    static constexpr int kAwaitRestoreMs = 3000;
    static constexpr int kStartupSuppressMs = 12000;
    // A restore that cannot bring its line to the top (the note got shorter, the window taller)
    // stops trying after this long or this many layout passes and keeps the nearest position.
    static constexpr int kRestoreLoopMaxMs = 1000;
    static constexpr int kRestoreLoopMaxPasses = 8;

    explicit NoteEditorUiPersistenceCoordinator(
        NoteEditorContent& content,
        RecentOpenedNotesRepository repository = RecentOpenedNotesRepository());
    ~NoteEditorUiPersistenceCoordinator() override;

    QCoro::Task<void> persistUiState(QString reason) override;
    QCoro::Task<void> persistUiStateForNote(QString noteId, QString reason, QString titleSnapshot,
                                            std::optional<EditorUiState> state) override;
    QCoro::Task<void> persistLastEditorSession() override;
    QCoro::Task<void> flushRecentOpenedNotes() override;
    QCoro::Task<bool> restoreUiState(std::optional<EditorUiState> hint, QString noteId,
                                     QString reason) override;
    EditorUiState buildEditorUiState() override;
    bool keepsSavedViewOnLeave() const override;
    void expectRestore() override;
    bool isAwaitingRestore() const override;
    void applySavedCaret(const std::optional<EditorUiState>& hint, const QString& noteId) override;
    QString titleSnapshotForPersistence() override;
    void reapplyPendingScrollRestoreIfNeeded() override;
    void handleAppLifecycleState(Qt::ApplicationState state) override;
    void resetLastScrollOffset() override;
    void setCurrentNoteId(const std::optional<QString>& noteId) override;
    void setLastTitleSnapshot(const QString& title) override { m_lastTitleSnapshot = title; }
    void dispose() override;

    // The clock behind the restore waits and the grace period; tests hold it still so a slow
    // machine does not run a window out. An empty function puts the real clock back.
    static void setClockForTesting(std::function<QDateTime()> clock);

    // The scroll bar value that puts `line` at the viewport top with `residual` pixels of it
    // scrolled away, clamped to the document and the scroll range; none before layout.
    static std::optional<int> scrollValueFor(const NoteBodyEditor* editor, int line,
                                             double residual);

    std::optional<int> committedTopLine() const { return m_committedTopLine; }
    bool isInGracePeriod() const;
    bool isRestoreLoopActive() const { return m_restoreLoopActive; }

private:
    NoteBodyEditor* editor() const;
    bool mounted() const;
    std::optional<QString> boundNoteId() const;
    std::optional<QString> currentNoteIdForPersistence() const;
    std::optional<quint64> editCount() const;
    bool userEditedSinceBind() const;
    bool userMovedCaretSinceBind() const;
    bool isRestoreInFlight() const { return m_pendingRestoreNoteId && m_pendingRestoreLine; }
    void persistForCurrentNote(const QString& reason);
    bool shouldPersistScrollIdleAfterUserScroll();
    bool shouldSuppressStartupLifecyclePersist() const;
    void beginStartupLifecycleSuppress();
    void clearStartupLifecycleSuppress();
    void lifecycleSave(const QString& reason);
    std::pair<int, double> resolveTopLineAnchor() const;
    QCoro::Task<std::optional<EditorUiState>> resolveStateForRestore(
        std::optional<EditorUiState> hint, QString noteId, QString reason);
    std::optional<EditorUiState> stateFromHolder(const QString& noteId) const;
    QCoro::Task<std::optional<EditorUiState>> stateFromFile(QString noteId);
    QCoro::Task<bool> restoreScrollPosition(QString noteId, int line, double residual);
    QCoro::Task<void> restoreLoop(QString noteId, int line, double residual);
    bool applyScrollValue(int target);
    void commitRestoredAnchor(int line, double residual);
    void placeCaretKeepingView(int offset, bool settled);
    void clearPendingScrollRestore();

    QPointer<NoteEditorContent> m_content;
    RecentOpenedNotesRepository m_repository;
    // A copy: the last session is written after the editor and its container have gone.
    LastEditorSessionManager m_lastEditorSession;
    std::optional<QString> m_currentNoteId;
    // The user's edit count when the note was bound: typing after that wins over a late restore.
    std::optional<quint64> m_boundEditCount;
    // The caret as loading left it: a caret the user has placed since wins over a late restore.
    std::optional<LinearSelection> m_boundSelection;
    std::optional<QDateTime> m_awaitingRestoreUntil;
    // A saved view was read for the bound note and is being put back.
    bool m_restoringSavedView = false;
    QString m_lastTitleSnapshot;
    std::optional<QString> m_pendingRestoreNoteId;
    std::optional<int> m_pendingRestoreLine;
    double m_pendingRestoreResidual = 0;
    bool m_restoreLoopActive = false;
    std::optional<int> m_committedTopLine;
    double m_committedResidual = 0;
    std::optional<QDateTime> m_graceUntil;
    Qt::ApplicationState m_lastLifecycleState;
    bool m_inactivePersisted = false;
    bool m_startupSuppressActive = false;
    QTimer* m_startupSuppressTimer;
    bool m_disposed = false;
};

// Holds at most one restore for an editor and runs it once the editor shows that note with a
// known layout; a newer request answers the older one false.
class NoteEditorUiRestoreScheduler final
    : public NoteEditorUiRestoreSchedulerPart,
      public std::enable_shared_from_this<NoteEditorUiRestoreScheduler> {
public:
    explicit NoteEditorUiRestoreScheduler(NoteEditorContent& content);
    ~NoteEditorUiRestoreScheduler() override;

    QCoro::Task<bool> schedule(QString noteId, QString reason) override;
    void notifyReadinessChanged() override { tryFulfill(); }
    void cancel() override;
    std::optional<QString> scheduledNoteId() const override;

private:
    struct Pending {
        QString noteId;
        QString reason;
        Completer<bool> done;
    };
    void tryFulfill();
    QCoro::Task<void> run(Pending pending);

    QPointer<NoteEditorContent> m_content;
    std::optional<Pending> m_pending;
    bool m_running = false;
    QString m_runningNoteId;
    QPointer<QObject> m_watcher;
};
