#include "publishing/publishing_module.h"

#include "wire.h"

namespace corelib {

void PublishingModule::publishExportSiteStream(EventSinkRef sink, uint32_t, const std::string&,
                                               bool) {
    if (!m_post || !m_post(sink.channel, errorReply("site export is not available in this core")))
        throw CallError("the export's event channel cannot be reached");
}

} // namespace corelib
