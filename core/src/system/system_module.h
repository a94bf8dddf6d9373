#pragma once

#include "core_api/system.h"

#include <memory>

namespace corelib {

class LibraryHost;

// Start-up and the system: opening (or recovering) the documents folder's library, the time zone.
class SystemModule final : public SystemCalls {
public:
    explicit SystemModule(std::shared_ptr<LibraryHost> host) : m_host(std::move(host)) {}

    std::string getTimeZone() override;
    void initLibrary(const std::string& path) override;
    std::string recoverLibrary(const std::string& path) override;
    std::string localApiStart() override;

private:
    std::shared_ptr<LibraryHost> m_host;
};

// The system's IANA time-zone name ("Europe/Berlin"), "UTC" when none can be found.
std::string systemTimeZoneName();

} // namespace corelib
