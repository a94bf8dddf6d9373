#pragma once

#include "bridge/notes.h"
#include "bridge/spaces.h"
#include "models/async_value.h"
#include "models/space_list_with_count_out.h"
#include "platform/completer.h"
#include "platform/state_container.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class NotesRepository;
class SpacesRepository;
struct CoreLibraryBootstrapState;

// One load of the spaces with their note counts: the space list and the counts are asked for
// together; either failing fails the load.
QCoro::Task<SpaceListWithCountOut> spaceListWithNoteCount(SpacesRepository& spaces,
                                                          NotesRepository& notes);

// Builds the list from the core's replies: each space's count (0 when missing), the inbox count
// (the first "inbox" or empty key) and the total of those alone.
SpaceListWithCountOut spaceListWithCounts(const SpaceListOut& spaces, const NoteCount& counts);

// The user's spaces with note counts. The only place that creates, renames, reorders and
// deletes spaces. Reloads when the core becomes ready and whenever the note list settles.
class SpaceListNotifier final : public StateNotifier<AsyncValue<SpaceListWithCountOut>> {
public:
    explicit SpaceListNotifier(Ref& ref);

    // A load that always passes through loading.
    QCoro::Task<void> refresh();
    // These pass a failing core call on to the caller; the list reloads only after a success.
    QCoro::Task<void> createSpace(QString name);
    QCoro::Task<void> updateSpace(QString id, QString name);
    QCoro::Task<void> deleteSpace(QString id);
    // Moves `spaceId` between its new neighbours: shown at once, put back when the core refuses.
    QCoro::Task<void> updateOrder(QString spaceId, std::optional<QString> prevId,
                                  std::optional<QString> nextId);

private:
    QCoro::Task<void> loadDirectories(bool forceLoading = false);
    QCoro::Task<void> reloadQuietly();
    void onBootstrapChanged(const CoreLibraryBootstrapState& previous,
                            const CoreLibraryBootstrapState& next);
    void applyBootstrapUnavailable(const CoreLibraryBootstrapState& bootstrap);
    bool isCoreReady() const;

    // Changes reach the core one at a time, in the order they were made: the core may run
    // calls that are sent together in any order, so a delete could overtake a move.
    class ChangeTurn;
    ChangeTurn queueChange(Completer<bool>& previous);
    Completer<bool> m_lastChange; // done once the latest change has ended

    // Loads overlap (a refresh after an edit, a reload after the note list settles, the reload
    // after a move). Each is stamped when it starts, and a move is stamped when it is shown; an
    // answer older than what is shown is dropped.
    quint64 m_loadsStarted = 0;
    quint64 m_loadShown = 0;
};

inline const NotifierProvider<SpaceListNotifier> spaceListNotifierProvider;
