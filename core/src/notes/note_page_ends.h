#pragma once

#include "notes/notes_store.h"

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace corelib {

// Where the last row of each list page handed out sorted, so a keyset cursor continues from
// where that page ended even when the note moved since.
class NotePageEnds {
public:
    std::optional<NoteSortKey> find(const std::string& noteId) {
        std::lock_guard lock(m_mutex);
        const auto it = m_ends.find(noteId);
        if (it == m_ends.end())
            return std::nullopt;
        return it->second;
    }
    void remember(const std::string& noteId, const NoteSortKey& key) {
        std::lock_guard lock(m_mutex);
        if (m_ends.size() >= kMaxRemembered)
            m_ends.clear();
        m_ends[noteId] = key;
    }

private:
    static constexpr size_t kMaxRemembered = 4096;
    std::mutex m_mutex;
    std::unordered_map<std::string, NoteSortKey> m_ends;
};

} // namespace corelib
