#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace corelib::publishing {

// The threads of long runs (exports, deploys), so a stream call answers at once and no worker of
// the runtime is held for minutes. Finished threads are joined at the next start; the
// destructor waits for the rest (their owner asks them to stop first).
class BackgroundThreads {
public:
    BackgroundThreads() = default;
    BackgroundThreads(const BackgroundThreads&) = delete;
    BackgroundThreads& operator=(const BackgroundThreads&) = delete;
    ~BackgroundThreads() { joinAll(); }

    void start(std::function<void()> work) {
        std::lock_guard lock(m_mutex);
        reapLocked();
        auto entry = std::make_shared<Entry>();
        entry->thread = std::thread([entry, work = std::move(work)] {
            work();
            entry->finished = true;
        });
        m_entries.push_back(entry);
    }

    void joinAll() {
        std::list<std::shared_ptr<Entry>> entries;
        {
            std::lock_guard lock(m_mutex);
            entries.swap(m_entries);
        }
        for (auto& entry : entries)
            if (entry->thread.joinable())
                entry->thread.join();
    }

private:
    struct Entry {
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void reapLocked() {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if ((*it)->finished.load()) {
                (*it)->thread.join();
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex m_mutex;
    std::list<std::shared_ptr<Entry>> m_entries;
};

} // namespace corelib::publishing
