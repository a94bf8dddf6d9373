#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace corelib::publishing {

// The preview server's log: one line per event, "<ISO time> <LEVEL> <message>", appended to
// <documents>/logs/publish-preview.log. Past rotateBytes the file moves to "….log.1" (replacing
// an older one) and a new file starts. Safe to use from several threads.
class PreviewLog {
public:
    enum class Level { debug, info, warn, error };

    explicit PreviewLog(std::filesystem::path file, uint64_t rotateBytes = 5 * 1024 * 1024);

    void write(Level level, std::string_view message);
    void info(std::string_view message) { write(Level::info, message); }
    void warn(std::string_view message) { write(Level::warn, message); }
    void error(std::string_view message) { write(Level::error, message); }

    const std::filesystem::path& path() const { return m_file; }

private:
    std::filesystem::path m_file;
    uint64_t m_rotateBytes;
    std::mutex m_mutex;
};

} // namespace corelib::publishing
