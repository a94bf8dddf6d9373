/*
 * Formats a message as one timestamped line and appends it to the log file, moving the file aside
 * first when the line would take it past the size limit.
 */
#include "publishing/preview_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace corelib::publishing {

namespace fs = std::filesystem;

namespace {

std::string isoNow() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = std::time_t(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms % 1000));
    return buffer;
}

const char* token(PreviewLog::Level level) {
    switch (level) {
    case PreviewLog::Level::debug: return "DEBUG";
    case PreviewLog::Level::info: return "INFO";
    case PreviewLog::Level::warn: return "WARN";
    case PreviewLog::Level::error: return "ERROR";
    }
    return "INFO";
}

} // namespace

PreviewLog::PreviewLog(fs::path file, uint64_t rotateBytes)
    : m_file(std::move(file)), m_rotateBytes(rotateBytes) {}

void PreviewLog::write(Level level, std::string_view message) {
    std::string line = isoNow() + " " + token(level) + " ";
    // One event, one line: the viewer reads levels line by line.
    for (char c : message)
        line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';
    // Size check, rename and append form one step under the lock; otherwise two threads could both
    // rotate, and the second would replace the older log with a nearly empty file.
    std::lock_guard lock(m_mutex);
    std::error_code ec;
    fs::create_directories(m_file.parent_path(), ec);
    const auto size = fs::file_size(m_file, ec);
    // A missing file sets `ec` and skips the rotation. With a limit of 100, a file of 90 and a
    // line of 11 bytes rotate, a line of 10 does not.
    if (!ec && size + line.size() > m_rotateBytes) {
        fs::path older = m_file;
        older += ".1";
        fs::rename(m_file, older, ec);
    }
    std::ofstream out(m_file, std::ios::binary | std::ios::app);
    out << line;
}

} // namespace corelib::publishing
