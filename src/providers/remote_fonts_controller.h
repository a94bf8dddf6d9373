#pragma once

#include "platform/state_container.h"

#include <QCoroTask>
#include <QString>

// The store of downloadable fonts: where it lives and what is installed. The download, index
// and synchronisation arrive with the fonts feature; start-up already drives its bootstrap.
struct RemoteFontsState {
    bool loaded = false;
    QString documentsPath;
    bool operator==(const RemoteFontsState&) const = default;
};

class RemoteFontsController final : public StateNotifier<RemoteFontsState> {
public:
    RemoteFontsController() = default;

    // Loads the store state (the documents folder; no index or manifest exists yet).
    QCoro::Task<void> load();
    // Once per controller, and only when loaded: schedules the background synchronisation.
    // Failures are logged here and never reach the caller.
    QCoro::Task<void> runBootstrap();

private:
    bool m_bootstrapped = false;
};

inline const NotifierProvider<RemoteFontsController> remoteFontsControllerProvider;
