#pragma once

#include "core_api/system.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace corelib {

class LibraryHost;

// Start-up and the system: opening (or recovering) the documents folder's library, the time zone.
class SystemModule final : public SystemCalls {
public:
    // `takenBack` counts the notes of a cut import that opening the store took back.
    SystemModule(std::shared_ptr<LibraryHost> host,
                 std::shared_ptr<std::atomic<uint64_t>> takenBack)
        : m_host(std::move(host)), m_takenBack(std::move(takenBack)) {}

    std::string getTimeZone() override;
    void initLibrary(const std::string& path) override;
    std::string recoverLibrary(const std::string& path) override;
    std::string localApiStart() override;
    uint64_t takenBackImportNotes() override;

private:
    std::shared_ptr<LibraryHost> m_host;
    std::shared_ptr<std::atomic<uint64_t>> m_takenBack;
};

// The system's IANA time-zone name ("Europe/Berlin"), "UTC" when none can be found.
std::string systemTimeZoneName();

} // namespace corelib
