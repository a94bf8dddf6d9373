/*
 * Passes tag queries on to the core through core() and returns its answers unchanged. Nothing is
 * cached, so each call asks the core again, and an exception from it reaches whoever awaits the
 * task.
 */
#include "services/repositories/tags_repository.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"

QCoro::Task<TagListWithNoteCountOut> TagsRepository::level(std::optional<QString> parentId,
                                                           std::optional<QString> spaceId,
                                                           bool isDeleted) {
    co_return co_await core().tagListWithNoteCount(parentId, spaceId, isDeleted);
}

QCoro::Task<TagFlatListOut> TagsRepository::flatPage(std::optional<QString> spaceId,
                                                     bool isDeleted, quint32 page) {
    co_return co_await core().tagFlatListWithNoteCount(spaceId, isDeleted, page);
}
