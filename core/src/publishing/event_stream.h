#pragma once

#include "wire.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace corelib::publishing {

// One event stream to the application: items, then its end. The application may stop listening
// (a closed dialog); the work goes on and what it sends is dropped.
class EventStream {
public:
    using Post = std::function<bool(int64_t channel, const std::vector<uint8_t>& message)>;

    EventStream(Post post, EventSinkRef sink) : m_post(std::move(post)), m_sink(sink) {}

    template <typename Item> void send(const Item& item) {
        WireWriter w = successWriter();
        wireWrite(w, item);
        deliver(w.take());
    }
    void end() { deliver(endOfStreamReply()); }

private:
    void deliver(const std::vector<uint8_t>& message) {
        if (m_post)
            m_post(m_sink.channel, message);
    }

    Post m_post;
    EventSinkRef m_sink;
};

} // namespace corelib::publishing
