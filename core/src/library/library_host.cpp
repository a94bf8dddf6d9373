#include "library/library_host.h"

#include "store/store_recovery.h"
#include "wire.h"

#include <filesystem>

namespace corelib {

void LibraryHost::open(const std::string& path) {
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
    if (m_library && m_documentsDir == path)
        return;
    auto next = std::make_shared<Library>(dir, m_clock);
    next->store().startBackgroundCheck(m_checkDelay);
    if (m_opened)
        m_opened(*next, path);
    m_library = std::move(next);
    m_documentsDir = path;
}

std::string LibraryHost::recover(const std::string& path) {
    const std::filesystem::path dir(path);
    if (path.empty() || !dir.is_absolute())
        throw CallError("the documents folder path must be absolute: " + path);
    std::lock_guard lock(m_mutex);
    m_library.reset();
    m_documentsDir.clear();
    const StoreRecovery result = recoverStore(dir);
    return "Recovered " + std::to_string(result.notes) +
           " notes into a new store. The damaged "
           "store is kept as " +
           result.keptAs.string() + ".";
}

void LibraryHost::close() {
    std::lock_guard lock(m_mutex);
    m_library.reset();
    m_documentsDir.clear();
}

std::shared_ptr<Library> LibraryHost::current() {
    std::lock_guard lock(m_mutex);
    if (!m_library)
        throw CallError("the core library is not initialised: call initLibrary first");
    return m_library;
}

} // namespace corelib
