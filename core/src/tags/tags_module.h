#pragma once

#include "core_api/tags.h"
#include "library/library.h"

namespace corelib {

// Tags: the tree of "/"-separated tag paths the notes of a view carry, with note counts.
class TagsModule final : public TagsCalls {
public:
    explicit TagsModule(LibraryAccess library) : m_library(std::move(library)) {}

    // Rows per page of the flat tag list.
    static constexpr uint32_t kPageSize = 100;

    TagFlatListOut tagFlatListWithNoteCount(const std::optional<std::string>& spaceId,
                                            bool isDeleted, uint32_t page) override;
    TagListWithNoteCountOut tagListWithNoteCount(const std::optional<std::string>& parentId,
                                                 const std::optional<std::string>& spaceId,
                                                 bool isDeleted) override;

private:
    struct TagNode;
    // The tags a note of the view carries and their parents, by full path.
    std::vector<TagNode> visibleTags(const std::optional<std::string>& spaceId, bool isDeleted);

    LibraryAccess m_library;
};

} // namespace corelib
