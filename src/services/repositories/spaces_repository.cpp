#include "services/repositories/spaces_repository.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"

QCoro::Task<SpaceListOut> SpacesRepository::list() {
    co_return co_await core().spaceList();
}

QCoro::Task<SpaceCreateOut> SpacesRepository::create(QString name) {
    co_return co_await core().spaceCreate(name);
}

QCoro::Task<void> SpacesRepository::rename(QString spaceId, QString name) {
    co_await core().spaceUpdate(spaceId, name);
}

QCoro::Task<void> SpacesRepository::remove(QString spaceId) {
    co_await core().spaceDelete(spaceId);
}

QCoro::Task<void> SpacesRepository::move(QString spaceId, std::optional<QString> prevId,
                                         std::optional<QString> nextId) {
    co_await core().spaceUpdateOrder(spaceId, prevId, nextId);
}
