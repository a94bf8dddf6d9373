#include "updates/updates_module.h"

#include "wire.h"

namespace corelib {

void UpdatesModule::verifyOtaArtifact(const std::string&, const std::string&, const std::string&) {
    // Never "verified": the update flow treats this as a failed check.
    throw CallError("update verification is not built in this core yet");
}

} // namespace corelib
