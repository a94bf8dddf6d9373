#include "providers/space_list_notifier.h"

#include "bridge/notes.h"
#include "bridge/spaces.h"
#include "models/space_id.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/note_list_notifier.h"
#include "services/repositories/notes_repository.h"
#include "services/repositories/spaces_repository.h"

#include <QPointer>

#include <algorithm>

using SpaceListValue = AsyncValue<SpaceListWithCountOut>;

SpaceListWithCountOut spaceListWithCounts(const SpaceListOut& spaces, const NoteCount& counts) {
    SpaceListWithCountOut out;
    for (const SpaceItem& space : spaces.items)
        out.spaces.append({space, counts.counts.value(space.id, 0)});
    // The counts keep the core's order: the first inbox key in it wins.
    for (const auto& [key, count] : counts.counts) {
        if (SpaceId::isInbox(key)) {
            out.inboxCount = count;
            break;
        }
    }
    out.totalCount = out.inboxCount;
    for (const auto& entry : out.spaces)
        out.totalCount += entry.count;
    return out;
}

QCoro::Task<SpaceListWithCountOut> spaceListWithNoteCount(SpacesRepository& spaces,
                                                          NotesRepository& notes) {
    auto spacesTask = spaces.list();
    auto countsTask = notes.count();
    const SpaceListOut list = co_await spacesTask;
    const NoteCount counts = co_await countsTask;
    co_return spaceListWithCounts(list, counts);
}

SpaceListNotifier::SpaceListNotifier(Ref& ref) : StateNotifier(ref, SpaceListValue::loading()) {
    m_lastChange.complete(true); // no change has been made yet
    ref.listen(coreLibraryBootstrapProvider, [this](const CoreLibraryBootstrapState& previous,
                                                    const CoreLibraryBootstrapState& next) {
        onBootstrapChanged(previous, next);
    });
    // Counts follow every create, save, delete, restore and page without flashing to loading.
    ref.listen(noteListProvider, [this](const NoteListState&, const NoteListState& next) {
        if (!next.isLoading && isCoreReady())
            fireAndForget(loadDirectories(false),
                          QStringLiteral("[SpaceList] refresh after a note change"));
    });
    fireAndForget(loadDirectories(false), QStringLiteral("[SpaceList] first load"));
}

bool SpaceListNotifier::isCoreReady() const {
    return ref().read(coreLibraryBootstrapProvider).state().isReady;
}

void SpaceListNotifier::onBootstrapChanged(const CoreLibraryBootstrapState& previous,
                                           const CoreLibraryBootstrapState& next) {
    if (next.isReady) {
        if (!previous.isReady)
            fireAndForget(loadDirectories(true),
                          QStringLiteral("[SpaceList] load once the core is ready"));
    } else if (next.hasError()) {
        applyBootstrapUnavailable(next);
    }
}

void SpaceListNotifier::applyBootstrapUnavailable(const CoreLibraryBootstrapState& bootstrap) {
    setState(SpaceListValue::data(SpaceListWithCountOut{}));
    if (bootstrap.hasError()) {
        appLog().warning(
            QStringLiteral("[SpaceList] core not initialised, the space list is not loaded: ") +
                bootstrap.errorText(),
            bootstrap.stackTrace);
    }
}

QCoro::Task<void> SpaceListNotifier::loadDirectories(bool forceLoading) {
    if (isDisposed())
        co_return;
    const CoreLibraryBootstrapState bootstrap = ref().read(coreLibraryBootstrapProvider).state();
    if (!bootstrap.isReady) {
        applyBootstrapUnavailable(bootstrap);
        co_return;
    }
    // An unforced load keeps the current data (or error) on screen while it runs.
    if (forceLoading && !state().isLoading())
        setState(SpaceListValue::loading());

    QPointer<SpaceListNotifier> self(this);
    const quint64 stamp = ++m_loadsStarted;
    try {
        SpaceListWithCountOut loaded =
            co_await spaceListWithNoteCount(ref().read(spacesRepositoryProvider),
                                            ref().read(notesRepositoryProvider));
        if (!self || self->isDisposed() || stamp < self->m_loadShown)
            co_return;
        self->m_loadShown = stamp;
        self->setState(SpaceListValue::data(std::move(loaded)));
    } catch (const std::exception& e) {
        if (!self || self->isDisposed() || stamp < self->m_loadShown)
            co_return;
        self->m_loadShown = stamp;
        appLog().error(QStringLiteral("[SpaceList] loading the space list failed: "), e);
        self->setState(SpaceListValue::error(std::current_exception(), errorStackTrace(e)));
    }
}

// The turn of one space change: the next change's core call starts once this one has ended,
// whether it succeeded or failed.
class SpaceListNotifier::ChangeTurn {
public:
    explicit ChangeTurn(Completer<bool> done) : m_done(std::move(done)) {}
    ChangeTurn(const ChangeTurn&) = delete;
    ChangeTurn& operator=(const ChangeTurn&) = delete;
    ~ChangeTurn() { m_done.complete(true); }

private:
    Completer<bool> m_done;
};

SpaceListNotifier::ChangeTurn SpaceListNotifier::queueChange(Completer<bool>& previous) {
    Completer<bool> mine;
    previous = std::exchange(m_lastChange, mine);
    return ChangeTurn(mine);
}

QCoro::Task<void> SpaceListNotifier::refresh() {
    co_await loadDirectories(true);
}

QCoro::Task<void> SpaceListNotifier::createSpace(QString name) {
    QPointer<SpaceListNotifier> self(this);
    Completer<bool> previous;
    const ChangeTurn turn = queueChange(previous);
    co_await previous.future();
    if (!self)
        co_return;
    co_await self->ref().read(spacesRepositoryProvider).create(name);
    if (self)
        co_await self->refresh();
}

QCoro::Task<void> SpaceListNotifier::updateSpace(QString id, QString name) {
    QPointer<SpaceListNotifier> self(this);
    Completer<bool> previous;
    const ChangeTurn turn = queueChange(previous);
    co_await previous.future();
    if (!self)
        co_return;
    co_await self->ref().read(spacesRepositoryProvider).rename(id, name);
    if (self)
        co_await self->refresh();
}

QCoro::Task<void> SpaceListNotifier::deleteSpace(QString id) {
    QPointer<SpaceListNotifier> self(this);
    Completer<bool> previous;
    const ChangeTurn turn = queueChange(previous);
    co_await previous.future();
    if (!self)
        co_return;
    co_await self->ref().read(spacesRepositoryProvider).remove(id);
    if (self)
        co_await self->refresh();
}

static qsizetype indexOfSpace(const QList<SpaceItemWithCount>& spaces, const QString& id) {
    const auto it =
        std::find_if(spaces.begin(), spaces.end(),
                     [&](const SpaceItemWithCount& entry) { return entry.space.id == id; });
    return it == spaces.end() ? -1 : qsizetype(it - spaces.begin());
}

QCoro::Task<void> SpaceListNotifier::updateOrder(QString spaceId, std::optional<QString> prevId,
                                                 std::optional<QString> nextId) {
    const SpaceListWithCountOut* current = state().value();
    const qsizetype from = current ? indexOfSpace(current->spaces, spaceId) : -1;
    if (from < 0) {
        co_await refresh();
        co_return;
    }

    const SpaceListValue before = state();
    SpaceListWithCountOut moved = *current;
    const SpaceItemWithCount entry = moved.spaces.takeAt(from);
    qsizetype to = 0;
    if (prevId) {
        const qsizetype at = indexOfSpace(moved.spaces, *prevId);
        to = at < 0 ? 0 : at + 1;
    } else if (nextId) {
        to = std::max<qsizetype>(indexOfSpace(moved.spaces, *nextId), 0);
    }
    moved.spaces.insert(to, entry);
    // The move is newer than any load still running: their answers no longer show.
    const quint64 moveStamp = ++m_loadsStarted;
    m_loadShown = moveStamp;
    setState(SpaceListValue::data(std::move(moved)));

    QPointer<SpaceListNotifier> self(this);
    Completer<bool> previous;
    const ChangeTurn turn = queueChange(previous);
    try {
        co_await previous.future();
        if (!self)
            co_return;
        co_await self->ref().read(spacesRepositoryProvider).move(spaceId, prevId, nextId);
    } catch (...) {
        // Put the old order back unless a load has shown the core's list since.
        if (self && self->m_loadShown == moveStamp)
            self->setState(before);
        throw;
    }
    if (self)
        fireAndForget(self->reloadQuietly(), QStringLiteral("[SpaceList] refresh after sorting"));
}

QCoro::Task<void> SpaceListNotifier::reloadQuietly() {
    QPointer<SpaceListNotifier> self(this);
    const quint64 stamp = ++m_loadsStarted;
    try {
        SpaceListWithCountOut loaded =
            co_await spaceListWithNoteCount(ref().read(spacesRepositoryProvider),
                                            ref().read(notesRepositoryProvider));
        if (self && !self->isDisposed() && stamp >= self->m_loadShown) {
            self->m_loadShown = stamp;
            self->setState(SpaceListValue::data(std::move(loaded)));
        }
    } catch (const std::exception& e) {
        appLog().debug(QStringLiteral("[SpaceList] refresh after sorting failed, ignored: ") +
                       errorText(e));
    }
}
