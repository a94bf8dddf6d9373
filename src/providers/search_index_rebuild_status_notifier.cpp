#include "providers/search_index_rebuild_status_notifier.h"

#include "bridge/notes.h"
#include "platform/logger.h"
#include "services/repositories/notes_repository.h"

#include <QPointer>

QCoro::Task<void> SearchIndexRebuildStatusNotifier::refreshFromCore() {
    QPointer<SearchIndexRebuildStatusNotifier> self(this);
    try {
        const bool rebuilding =
            co_await ref().read(notesRepositoryProvider).searchIndexRebuildInProgress();
        if (self && rebuilding != self->state().isRebuilding)
            self->setState({rebuilding});
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("asking whether the search index is being rebuilt failed: "),
                       e);
    }
}

QCoro::Task<quint32> SearchIndexRebuildStatusNotifier::rebuild() {
    co_return co_await ref().read(notesRepositoryProvider).rebuildSearchIndex();
}
