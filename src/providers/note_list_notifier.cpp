#include "providers/note_list_notifier.h"

#include "analytics/analytics_service.h"
#include "models/space_id.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/filter_state_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "providers/tag_tree_controller.h"
#include "providers/tag_utils.h"
#include "services/last_editor_session_manager.h"
#include "services/repositories/notes_repository.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <algorithm>

std::optional<QString> computeNoteListNextCursor(qsizetype loadedBefore, NoteListCursorMode mode,
                                                 const QList<NoteItem>& page) {
    if (page.isEmpty())
        return std::nullopt;
    const qsizetype total = loadedBefore + page.size();
    if (mode == NoteListCursorMode::offsetOnly || total <= kNoteListOffsetCursorCap)
        return QString::number(total);
    return page.last().id;
}

// The offset of an offset cursor; none for an id cursor (note ids are never plain numbers).
static std::optional<qsizetype> cursorOffset(const std::optional<QString>& cursor) {
    if (!cursor)
        return std::nullopt;
    bool isNumber = false;
    const qsizetype offset = cursor->toLongLong(&isNumber);
    return isNumber ? std::optional<qsizetype>(offset) : std::nullopt;
}

// Rows added to or removed from the top part of the core's order move the next page's offset
// with them; an id cursor needs no change.
void NoteListNotifier::shiftOffsetCursor(NoteListState& state, qsizetype delta) {
    if (state.isLoadCompleted || delta == 0)
        return;
    if (const auto offset = cursorOffset(state.cursor)) {
        state.cursor = QString::number(std::max<qsizetype>(0, *offset + delta));
        ++m_cursorShifts;
    }
}

static QString listText(const QStringList& ids) {
    return u'[' + ids.join(QStringLiteral(", ")) + u']';
}

static QString flagText(bool flag) {
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

NoteListNotifier::NoteListNotifier(Ref& ref) : StateNotifier(ref, NoteListState{}) {
    ref.listen(coreLibraryBootstrapProvider, [this](const CoreLibraryBootstrapState& previous,
                                                    const CoreLibraryBootstrapState& next) {
        onBootstrapChanged(previous, next);
    });
}

FilterState NoteListNotifier::currentFilter() const {
    return ref().read(filterStateProvider).state();
}

std::optional<QString> NoteListNotifier::shownSearchQuery() const {
    return state().hasSearchQuery() ? state().searchQuery : std::nullopt;
}

bool NoteListNotifier::holdsAll(const QStringList& ids) const {
    QSet<QString> rows;
    for (const NoteItem& row : state().items)
        rows.insert(row.id);
    return std::all_of(ids.begin(), ids.end(), [&](const QString& id) {
        return id.trimmed().isEmpty() || rows.contains(id.trimmed());
    });
}

void NoteListNotifier::onBootstrapChanged(const CoreLibraryBootstrapState& previous,
                                          const CoreLibraryBootstrapState& next) {
    if (previous.isReady == next.isReady)
        return;
    if (next.isReady) {
        fireAndForget(loadNotes(currentFilter(), shownSearchQuery(), true),
                      QStringLiteral("[NoteList] loading the first page once the core is ready"));
    } else if (next.hasError()) {
        markUnavailable(next);
    }
}

void NoteListNotifier::markUnavailable(const CoreLibraryBootstrapState& bootstrap) {
    // A reply still on its way belongs to a list that no longer exists.
    m_pages.bump();
    NoteListState unavailable;
    unavailable.isLoadCompleted = true;
    setState(std::move(unavailable));
    if (bootstrap.hasError()) {
        appLog().warning(
            QStringLiteral("[NoteList] core not initialised, the note list is not loaded: ") +
                bootstrap.errorText(),
            bootstrap.stackTrace);
    }
}

QCoro::Task<void> NoteListNotifier::refresh(FilterState filter,
                                            std::optional<QString> searchQuery) {
    co_await loadNotes(std::move(filter), std::move(searchQuery), true);
}

QCoro::Task<void> NoteListNotifier::loadNotes(FilterState filter, std::optional<QString> query,
                                              bool isRefresh) {
    const CoreLibraryBootstrapState bootstrap = ref().read(coreLibraryBootstrapProvider).state();
    if (!bootstrap.isReady) {
        markUnavailable(bootstrap);
        co_return;
    }

    quint64 generation = 0;
    if (isRefresh) {
        generation = m_pages.next().generation();
        // A refresh starts the list over, search text included: a plain refresh after a
        // search must not keep the old text, or the next reload would search again.
        NoteListState fresh;
        fresh.searchQuery = query;
        setState(std::move(fresh));
    } else {
        if (state().isLoading || state().isLoadCompleted)
            co_return;
        generation = m_pages.current();
    }
    setState(state().copyWith({.isLoading = true}));

    const bool searching = query && !query->isEmpty();
    const std::optional<QString> cursor = isRefresh ? std::nullopt : state().cursor;
    const NoteListCursorMode mode =
        searching ? NoteListCursorMode::offsetOnly : NoteListCursorMode::keysetAfterOffsetCap;
    const std::optional<QString> spaceId = filter.spaceId ? filter.spaceId : SpaceId::kAll;
    const std::optional<QString> tag = filter.effectiveTagPath();
    const std::optional<QStringList> tags =
        tag ? std::optional<QStringList>(QStringList{*tag}) : std::nullopt;

    QPointer<NoteListNotifier> self(this);
    const auto overtaken = [&] { return !self || !self->m_pages.isCurrent(generation); };
    const quint64 shiftsAtStart = m_cursorShifts;
    std::exception_ptr failure;
    QString failureText;
    try {
        NotesRepository& notes = ref().read(notesRepositoryProvider);
        NoteListOut page;
        if (filter.isTrash())
            page = co_await notes.listDeleted(cursor, std::nullopt);
        else if (searching)
            page = co_await notes.search(spaceId, tags, cursor, tag, query);
        else
            page = co_await notes.list(spaceId, tags, cursor, tag, std::nullopt);

        if (overtaken()) {
            appLog().debug(
                QStringLiteral("[NoteList] dropping a page result overtaken by a refresh"));
            co_return;
        }
        if (!isRefresh && self->m_cursorShifts != shiftsAtStart) {
            // The offset moved while this page was read: ask again from the moved offset rather
            // than skip the row the move brought above it.
            appLog().debug(QStringLiteral("[NoteList] offset moved during a page load, reloading it"));
            self->setState(self->state().copyWith({.isLoading = false}));
            co_await self->loadNotes(std::move(filter), std::move(query), false);
            co_return;
        }
        const NoteListState& now = self->state();
        QList<NoteItem> rows = isRefresh ? page.items : now.items;
        if (!isRefresh) {
            // Offsets move when a note is saved or created while pages are loading: the row
            // already shown comes again in the next page and is skipped.
            QSet<QString> shown;
            shown.reserve(rows.size());
            for (const NoteItem& row : rows)
                shown.insert(row.id);
            for (const NoteItem& row : page.items) {
                if (!shown.contains(row.id))
                    rows.append(row);
            }
        }
        NoteListState loaded = now;
        // The core's offset, which differs from the rows shown when repeats were skipped.
        const qsizetype before =
            isRefresh ? 0 : cursorOffset(cursor).value_or(now.items.size());
        loaded.cursor = computeNoteListNextCursor(before, mode, page.items);
        loaded.items = std::move(rows);
        loaded.isLoading = false;
        loaded.isLoadCompleted = page.items.isEmpty();
        if (query)
            loaded.searchQuery = query;
        loaded.loadError = nullptr;
        self->setState(std::move(loaded));
        co_return;
    } catch (const std::exception& e) {
        failure = std::current_exception();
        failureText = errorText(e);
        if (!overtaken())
            appLog().error(QStringLiteral("[NoteList] loading the note list failed: "), e);
    } catch (...) {
        failure = std::make_exception_ptr(GenericError(QStringLiteral("unknown error")));
        failureText = QStringLiteral("unknown error");
        if (!overtaken())
            appLog().error(QStringLiteral("[NoteList] loading the note list failed: ") +
                           failureText);
    }
    if (overtaken()) {
        appLog().debug(
            QStringLiteral("[NoteList] dropping a page failure overtaken by a refresh: ") +
            failureText);
        co_return;
    }
    self->setState(self->state().copyWith({.isLoading = false, .loadError = failure}));
    self->ref()
        .read(analyticsServiceProvider)
        .trackFailure(QStringLiteral("note_load_fail"), failure, failureText);
}

bool NoteListNotifier::belongsToView(const FilterState& filter,
                                     const std::optional<QString>& spaceId,
                                     const QStringList& tags) {
    bool belongs = false;
    switch (filter.type()) {
    case FilterType::all:
        belongs = true;
        break;
    case FilterType::inbox:
        belongs = !spaceId || SpaceId::isInbox(spaceId);
        break;
    case FilterType::trash:
        belongs = false;
        break;
    case FilterType::space:
        belongs = spaceId == filter.spaceId;
        break;
    }
    if (belongs) {
        // A tag's view holds the notes carrying it or a tag below it; with the trailing "/",
        // "a/" is no prefix of "ab/".
        if (const auto tag = filter.effectiveTagPath()) {
            const QString wanted = TagUtils::normalizeFullPath(tag);
            belongs = std::any_of(tags.begin(), tags.end(), [&](const QString& path) {
                return TagUtils::normalizeFullPath(path).startsWith(wanted);
            });
        }
    }
    return belongs;
}

void NoteListNotifier::patchOrUpsertFromEditor(const NoteListEditorPatch& patch) {
    QList<NoteItem> rows = state().items;
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const NoteItem& row) { return row.id == patch.noteId; });
    const bool belongs = belongsToView(currentFilter(), patch.spaceId, patch.tags);

    if (found == rows.end()) {
        if (!belongs || state().hasSearchQuery())
            return;
        NoteItem inserted;
        inserted.id = patch.noteId;
        inserted.title = patch.title;
        inserted.summary = patch.summary;
        inserted.createdAt = patch.createdAt;
        inserted.updatedAt = patch.updatedAt;
        inserted.spaceId = patch.spaceId;
        inserted.spaceName = patch.spaceName;
        inserted.pinned = 0;
        inserted.tags = patch.tags;
        rows.prepend(std::move(inserted));
        NoteListState next = state();
        next.items = std::move(rows);
        shiftOffsetCursor(next, 1);
        setState(std::move(next));
        return;
    } else if (!belongs) {
        rows.erase(found);
        NoteListState next = state();
        next.items = std::move(rows);
        shiftOffsetCursor(next, -1);
        setState(std::move(next));
        return;
    } else {
        found->title = patch.title;
        if (state().hasSearchQuery()) {
            // A search's summary is marked-up text with its hits; the saved note's summary is
            // plain text and shows in its stead, without hits.
            found->summary.clear();
            found->altSummary = patch.summary;
        } else {
            found->summary = patch.summary;
        }
        found->updatedAt = patch.updatedAt;
        found->spaceId = patch.spaceId;
        found->spaceName = patch.spaceName;
        found->tags = patch.tags;
    }
    setState(state().copyWith({.items = std::move(rows)}));
}

QCoro::Task<void> NoteListNotifier::deleteNotes(QStringList ids, bool permanent) {
    if (ids.isEmpty())
        co_return;
    QPointer<NoteListNotifier> self(this);
    try {
        NotesRepository& notes = ref().read(notesRepositoryProvider);
        if (permanent)
            co_await notes.removePermanently(ids);
        else
            co_await notes.remove(ids);
        if (!self)
            co_return;
        co_await self->ref().read(lastEditorSessionProvider).notesDeleted(ids);
        if (!self)
            co_return;
        const FilterState shown = self->currentFilter();
        if (!permanent && shown.isTrash()) {
            // The trash on show gains the notes (deleted from the editor): read it again.
            co_await self->refresh(shown, self->shownSearchQuery());
            if (!self)
                co_return;
        } else {
            // Before anything else can run: a page read in between would meet the shorter
            // order at the old offset and skip a row.
            self->removeNotesLocally(ids);
        }
        self->refreshTagTree();
        co_await self->ref().read(recentOpenedNotesProvider).removeAll(ids);
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("deleting notes failed: noteIds=") + listText(ids) +
                           QStringLiteral(", permanent=") + flagText(permanent) +
                           QStringLiteral(": "),
                       e);
        throw;
    }
}

QCoro::Task<void> NoteListNotifier::restoreNotes(QStringList ids) {
    if (ids.isEmpty())
        co_return;
    QSet<QString> wanted;
    for (const QString& id : ids) {
        if (!id.trimmed().isEmpty())
            wanted.insert(id.trimmed());
    }
    QHash<QString, QString> titles;
    for (const NoteItem& row : state().items) {
        if (wanted.contains(row.id))
            titles.insert(row.id, row.title);
    }

    QPointer<NoteListNotifier> self(this);
    try {
        co_await ref().read(notesRepositoryProvider).restore(ids);
        if (!self)
            co_return;
        self->ref().read(lastEditorSessionProvider).notesRestored(ids);
        self->refreshTagTree();
        for (const QString& id : ids) {
            if (!self)
                co_return;
            co_await self->ref()
                .read(recentOpenedNotesProvider)
                .recordOpened(id, titles.value(id.trimmed()));
        }
        if (!self)
            co_return;
        const FilterState shown = self->currentFilter();
        if (!shown.isTrash() && !self->holdsAll(ids)) {
            // A note restored from the editor may belong to the view on show, which never
            // had its row: read it again.
            co_await self->refresh(shown, self->shownSearchQuery());
        } else {
            self->applyRestoredNotesLocally(ids);
        }
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("restoring notes failed: noteIds=") + listText(ids) +
                           QStringLiteral(": "),
                       e);
        throw;
    }
}

void NoteListNotifier::refreshTagTree() {
    // The notes left one view's tags for another's (the trash's or the live ones).
    fireAndForget(ref().read(tagTreeStateProvider).refresh(),
                  QStringLiteral("[TagTreeController] refresh after a delete or restore"));
}

QCoro::Task<void> NoteListNotifier::setPinnedForNotes(QStringList ids, bool isPinned) {
    if (ids.isEmpty())
        co_return;
    QPointer<NoteListNotifier> self(this);
    try {
        NotesRepository& notes = ref().read(notesRepositoryProvider);
        for (const QString& id : ids)
            co_await notes.setPinned(id, isPinned);
        if (!self)
            co_return;
        co_await self->refresh(self->currentFilter(), self->state().searchQuery);
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("pinning/unpinning notes failed: noteIds=") + listText(ids) +
                           QStringLiteral(", isPinned=") + flagText(isPinned) +
                           QStringLiteral(": "),
                       e);
        throw;
    }
}

void NoteListNotifier::applyRestoredNotesLocally(const QStringList& ids) {
    if (ids.isEmpty() || state().items.isEmpty())
        return;
    if (currentFilter().isTrash()) {
        removeNotesLocally(ids);
        return;
    }
    QSet<QString> restored;
    for (const QString& id : ids) {
        if (!id.trimmed().isEmpty())
            restored.insert(id.trimmed());
    }
    if (restored.isEmpty())
        return;
    QList<NoteItem> rows = state().items;
    bool changed = false;
    for (NoteItem& row : rows) {
        if (restored.contains(row.id) && row.deletedAt) {
            row.deletedAt.reset();
            changed = true;
        }
    }
    if (changed)
        setState(state().copyWith({.items = std::move(rows)}));
}

void NoteListNotifier::removeNotesLocally(const QStringList& ids) {
    if (ids.isEmpty() || state().items.isEmpty())
        return;
    QList<NoteItem> rows = state().items;
    const qsizetype removed =
        rows.removeIf([&](const NoteItem& row) { return ids.contains(row.id); });
    if (removed <= 0)
        return;
    NoteListState next = state();
    next.items = std::move(rows);
    // The removed rows are gone from the core's order too: an offset past them would skip as
    // many rows that were never shown.
    shiftOffsetCursor(next, -removed);
    setState(std::move(next));
}
