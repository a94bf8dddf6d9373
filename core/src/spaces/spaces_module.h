#pragma once

#include "core_api/spaces.h"
#include "library/library.h"

namespace corelib {

// Spaces: named groups of notes in the user's order. Deleting one moves its notes to the inbox.
class SpacesModule final : public SpacesCalls {
public:
    explicit SpacesModule(LibraryAccess library) : m_library(std::move(library)) {}

    SpaceCreateOut spaceCreate(const std::string& name) override;
    void spaceDelete(const std::string& spaceId) override;
    SpaceListOut spaceList() override;
    void spaceUpdate(const std::string& spaceId, const std::string& name) override;
    void spaceUpdateOrder(const std::string& spaceId, const std::optional<std::string>& prevId,
                          const std::optional<std::string>& nextId) override;

private:
    LibraryAccess m_library;
};

} // namespace corelib
