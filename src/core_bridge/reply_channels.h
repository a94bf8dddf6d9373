#pragma once

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>

class QSocketNotifier;

// Numbered reply channels. The core posts byte messages to a channel from any of its threads;
// each message reaches the channel's handler on the interface thread, in the order posted.
class ReplyChannels final : public QObject {
public:
    using Handler = std::function<void(const QByteArray& message)>;

    // The process-wide instance; create it on the interface thread before the bridge starts.
    // Process-wide because the core posts through a plain function pointer that carries no
    // context, and it holds one such pointer for the whole process.
    static ReplyChannels& instance();

    int64_t open(Handler handler);
    // A channel for one message: it closes as that message arrives, before its handler runs.
    int64_t openOnce(Handler handler);
    void close(int64_t channel);
    bool isOpen(int64_t channel) const { return m_handlers.contains(channel); }

    // The message-posting function handed to the core: copies the bytes and queues them to the
    // interface thread. Callable from any thread.
    static bool postFromAnyThread(int64_t channel, const uint8_t* data, intptr_t length);

    // Runs the handler of a channel with one message (interface thread). A message for a closed
    // channel is dropped.
    void deliver(int64_t channel, const QByteArray& message);

protected:
    bool event(QEvent* event) override;

private:
    ReplyChannels();

    void enqueue(int64_t channel, QByteArray message);
    void deliverQueued();

    struct Entry {
        Handler handler;
        bool once = false;
    };
    std::unordered_map<int64_t, Entry> m_handlers;
    int64_t m_next = 1;

    // Messages from the core's threads wait here; the interface thread is woken once for all
    // the messages that arrive before it gets to them.
    std::mutex m_queueMutex;
    std::deque<std::pair<int64_t, QByteArray>> m_queue;
    bool m_wakePending = false;
    int m_wakeFd = -1; // an eventfd the event loop polls, where the platform has one
    QSocketNotifier* m_wakeNotifier = nullptr;
};
