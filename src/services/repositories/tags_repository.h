#pragma once

#include "bridge/tags.h"
#include "services/repositories/core_repository.h"

#include <QCoroTask>

#include <optional>

// The core's tags with the number of notes under each.
class TagsRepository : public CoreRepository {
public:
    using CoreRepository::CoreRepository;

    // One level of the tree: the children of `parentId` (the roots without one).
    QCoro::Task<TagListWithNoteCountOut> level(std::optional<QString> parentId,
                                               std::optional<QString> spaceId, bool isDeleted);
    // All tags, flat, one page at a time.
    QCoro::Task<TagFlatListOut> flatPage(std::optional<QString> spaceId, bool isDeleted,
                                         quint32 page);
};

inline const ServiceProvider<TagsRepository> tagsRepositoryProvider;
