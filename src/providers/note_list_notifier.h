#pragma once

#include "bridge/notes.h"
#include "models/filter_state.h"
#include "models/note_list_state.h"
#include "platform/generation_guard.h"
#include "platform/state_container.h"

#include <QCoroTask>
#include <QStringList>

#include <optional>

struct CoreLibraryBootstrapState;

// How the next page is addressed: by offset only (searches), or by offset until more than
// kNoteListOffsetCursorCap rows are loaded and by the last row's id after that.
enum class NoteListCursorMode { keysetAfterOffsetCap, offsetOnly };

inline constexpr qsizetype kNoteListOffsetCursorCap = 1000;

// The cursor for the page after `page`: none for an empty page; the number of rows delivered
// as decimal text (an offset); or, past the cap in keyset mode, the id of the page's last row.
std::optional<QString> computeNoteListNextCursor(qsizetype loadedBefore, NoteListCursorMode mode,
                                                 const QList<NoteItem>& page);

// What the open-note session saved, for patching the list without reloading it.
struct NoteListEditorPatch {
    QString createdAt;
    QString noteId;
    std::optional<QString> spaceId;
    std::optional<QString> spaceName;
    QString summary;
    QStringList tags;
    QString title;
    QString updatedAt;
};

// The paged note list of the current view filter, or of a search within it.
class NoteListNotifier final : public StateNotifier<NoteListState> {
public:
    explicit NoteListNotifier(Ref& ref);

    // Reloads from the first page; the search text replaces the stored one (none: a plain list).
    QCoro::Task<void> refresh(FilterState filter, std::optional<QString> searchQuery = {});
    // The first page (refresh) or the next one. Never fails: errors end in the state.
    QCoro::Task<void> loadNotes(FilterState filter, std::optional<QString> query = {},
                                bool isRefresh = false);

    // Updates, inserts or removes the saved note's row according to the current view.
    void patchOrUpsertFromEditor(const NoteListEditorPatch& patch);

    // These log and rethrow a failure; the list changes only after the core call succeeded.
    QCoro::Task<void> deleteNotes(QStringList ids, bool permanent);
    QCoro::Task<void> restoreNotes(QStringList ids);
    QCoro::Task<void> setPinnedForNotes(QStringList ids, bool isPinned);

    void applyRestoredNotesLocally(const QStringList& ids);
    void removeNotesLocally(const QStringList& ids);

    // Whether a note with this space and these tags is shown in the view `filter`. A note
    // without a space is an inbox note: that is how notes created in the inbox are saved.
    static bool belongsToView(const FilterState& filter, const std::optional<QString>& spaceId,
                              const QStringList& tags);

private:
    FilterState currentFilter() const;
    // The search text of the list on show; none for a plain list.
    std::optional<QString> shownSearchQuery() const;
    // Whether every one of the notes has a row in the loaded pages.
    bool holdsAll(const QStringList& ids) const;
    void onBootstrapChanged(const CoreLibraryBootstrapState& previous,
                            const CoreLibraryBootstrapState& next);
    void markUnavailable(const CoreLibraryBootstrapState& bootstrap);

    void shiftOffsetCursor(NoteListState& state, qsizetype delta);
    void refreshTagTree();

    // Page replies of an earlier generation were overtaken by a refresh and are dropped.
    GenerationGuard m_pages;
    // Counts offset moves: a page asked for before one may have been read before or after the
    // change that moved it, so its reply cannot be trusted.
    quint64 m_cursorShifts = 0;
};

inline const NotifierProvider<NoteListNotifier> noteListProvider;
