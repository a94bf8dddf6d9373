/*
 * Hands the update check to the stored verifier, whose CallError on refusal reaches the caller
 * unchanged.
 */
#include "updates/updates_module.h"

namespace corelib {

void UpdatesModule::verifyOtaArtifact(const std::string& path, const std::string& sha256Hex,
                                      const std::string& signatureBase64) {
    m_verifier.verify(path, sha256Hex, signatureBase64);
}

} // namespace corelib
