#pragma once

#include "core_api/publishing.h"

#include <functional>
#include <vector>

namespace corelib {

// Site export. Not built yet: its stream reports that and ends.
class PublishingModule final : public PublishingCalls {
public:
    // Sends one message to an application channel (the event sinks of streams); false when the
    // application did not take it.
    using PostToChannel = std::function<bool(int64_t channel, const std::vector<uint8_t>& message)>;

    explicit PublishingModule(PostToChannel post) : m_post(std::move(post)) {}

    void publishExportSiteStream(EventSinkRef sink, uint32_t siteId, const std::string& options,
                                 bool fresh) override;

private:
    PostToChannel m_post;
};

} // namespace corelib
