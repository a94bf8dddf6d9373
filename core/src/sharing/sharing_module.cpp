#include "sharing/sharing_module.h"

#include "wire.h"

namespace corelib {

void SharingModule::tivaraShareDelete(const std::string&) {
    throw CallError("sharing notes is not built in this core yet");
}

std::optional<ShareResult> SharingModule::tivaraShareGet(const std::string&) {
    throw CallError("sharing notes is not built in this core yet");
}

ShareResult SharingModule::tivaraSharePost(const std::string&, const std::string&) {
    throw CallError("sharing notes is not built in this core yet");
}

} // namespace corelib
