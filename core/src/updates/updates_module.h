#pragma once

#include "core_api/updates.h"

namespace corelib {

// Checking a downloaded update before it is installed. Not built yet: the check always fails.
class UpdatesModule final : public UpdatesCalls {
public:
    void verifyOtaArtifact(const std::string& path, const std::string& sha256Hex,
                           const std::string& signatureBase64) override;
};

} // namespace corelib
