#pragma once

#include "core_api/sharing.h"

namespace corelib {

// Sharing a note by link. Not built yet: each call answers an error saying so.
class SharingModule final : public SharingCalls {
public:
    void tivaraShareDelete(const std::string& noteId) override;
    std::optional<ShareResult> tivaraShareGet(const std::string& noteId) override;
    ShareResult tivaraSharePost(const std::string& documentsDir,
                                const std::string& noteId) override;
};

} // namespace corelib
