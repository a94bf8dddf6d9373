#pragma once

#include "platform/state_container.h"

#include <QCoroTask>

struct SearchIndexRebuildStatusState {
    // The core is rebuilding its search index.
    bool isRebuilding = false;

    bool operator==(const SearchIndexRebuildStatusState&) const = default;
};

// Whether the core is rebuilding its search index, as last asked: nothing sets it when a
// rebuild starts, so a rebuild shows only after the next poll.
class SearchIndexRebuildStatusNotifier final : public StateNotifier<SearchIndexRebuildStatusState> {
public:
    SearchIndexRebuildStatusNotifier() = default;

    // Asks the core; the state changes (and listeners hear of it) only when the answer differs.
    // A failure is logged and keeps the last known status.
    QCoro::Task<void> refreshFromCore();
    // Has the core rebuild the index from the stored notes; answers how many it indexed once
    // done. A core failure reaches the caller. The status follows only with the next refresh.
    QCoro::Task<quint32> rebuild();
};

inline const NotifierProvider<SearchIndexRebuildStatusNotifier> searchIndexRebuildStatusProvider;
