#pragma once

#include "core_api/updates.h"
#include "updates/ota_artifact_verifier.h"

namespace corelib {

// Checking a downloaded update before it is installed, against the build's update key.
class UpdatesModule final : public UpdatesCalls {
public:
    explicit UpdatesModule(const std::string& publicKeyBase64 = OtaArtifactVerifier::buildPublicKey())
        : m_verifier(publicKeyBase64) {}

    void verifyOtaArtifact(const std::string& path, const std::string& sha256Hex,
                           const std::string& signatureBase64) override;

private:
    OtaArtifactVerifier m_verifier;
};

} // namespace corelib
