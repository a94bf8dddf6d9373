#include "services/stand_in_services.h"

#include "runtime/runtime.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace corelib {

void StandInServices::initLibrary(const std::string& path)
{
    if (path.empty())
        throw CallError("initLibrary needs the documents folder path");
    const std::filesystem::path dir(path);
    if (!dir.is_absolute())
        throw CallError("the documents folder path must be absolute: " + path);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        throw CallError("cannot create the documents folder " + path + ": " + ec.message());
    std::lock_guard lock(m_mutex);
    if (m_store.isOpen() && m_documentsDir == path)
        return;
    m_store.open(dir);
    m_documentsDir = path;
}

void StandInServices::close()
{
    std::lock_guard lock(m_mutex);
    m_store.close();
}

Store& StandInServices::store()
{
    std::lock_guard lock(m_mutex);
    if (!m_store.isOpen())
        throw CallError("the core library is not initialised: call initLibrary first");
    return m_store;
}

std::string StandInServices::getTimeZone()
{
    return systemTimeZoneName();
}

std::string StandInServices::localApiStart()
{
    return "the local HTTP API is not offered by this core; no socket was opened";
}

void StandInServices::publishExportSiteStream(EventSinkRef sink, uint32_t, const std::string&, bool)
{
    // Publishing is not part of this core yet: the stream reports that and ends.
    Runtime::instance().post(sink.channel, errorReply("site export is not available in this core"));
}

static bool looksLikeZoneName(const std::string& name)
{
    return !name.empty() && name.find("..") == std::string::npos && name[0] != '/' &&
           name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/_+-") ==
               std::string::npos;
}

std::string systemTimeZoneName()
{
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
