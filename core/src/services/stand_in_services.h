#pragma once

#include "core_generated.h"
#include "store/store.h"

#include <mutex>
#include <string>

namespace corelib {

// The services this core offers. Calls run on the runtime's worker threads.
class StandInServices : public CoreServices {
public:
    void initLibrary(const std::string& path) override;
    std::string getTimeZone() override;
    std::string localApiStart() override;
    void publishExportSiteStream(EventSinkRef sink, uint32_t siteId, const std::string& options,
                                 bool fresh) override;

    void close();
    // The open store; a CallError when initLibrary has not run.
    Store& store();

private:
    std::mutex m_mutex;
    Store m_store;
    std::string m_documentsDir;
};

// The system's IANA time-zone name ("Europe/Berlin"), "UTC" when none can be found.
std::string systemTimeZoneName();

} // namespace corelib
