/*
 * Passes opening and recovery of a library on to the shared host and answers the other system
 * calls here. The time zone is looked up again on each call: the environment first, then two
 * places under /etc, then a fixed fallback.
 */
#include "system/system_module.h"

#include "library/library_host.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace corelib {

void SystemModule::initLibrary(const std::string& path) {
    m_host->open(path);
}

std::string SystemModule::recoverLibrary(const std::string& path) {
    return m_host->recover(path);
}

// The exchange reads and clears the count in one atomic step, so notes added meanwhile by another
// thread stay for the next call. Without a counter the answer is 0.
uint64_t SystemModule::takenBackImportNotes() {
    return m_takenBack ? m_takenBack->exchange(0) : 0;
}

std::string SystemModule::getTimeZone() {
    return systemTimeZoneName();
}

std::string SystemModule::localApiStart() {
    return "the local HTTP API is not offered by this core; no socket was opened";
}

static bool looksLikeZoneName(const std::string& name) {
    return !name.empty() && name.find("..") == std::string::npos && name[0] != '/' &&
           name.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/_+-") ==
               std::string::npos;
}

std::string systemTimeZoneName() {
    if (const char* tz = std::getenv("TZ")) {
        std::string name = tz;
        if (!name.empty() && name[0] == ':')
            name.erase(0, 1);
        if (looksLikeZoneName(name))
            return name;
    }
    std::error_code ec;
    const auto target = std::filesystem::read_symlink("/etc/localtime", ec);
    if (!ec) {
        const std::string text = target.string();
        // The name starts nine characters after the match: "/usr/share/zoneinfo/Europe/Berlin"
        // gives "Europe/Berlin".
        const auto pos = text.find("zoneinfo/");
        if (pos != std::string::npos && looksLikeZoneName(text.substr(pos + 9)))
            return text.substr(pos + 9);
    }
    std::ifstream file("/etc/timezone");
    std::string name;
    if (file && std::getline(file, name) && looksLikeZoneName(name))
        return name;
    return "UTC";
}

} // namespace corelib
