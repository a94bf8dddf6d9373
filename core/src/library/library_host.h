#pragma once

#include "library/library.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace corelib {

// The library the application opened (initLibrary) for the modules that read and write notes.
// Opening another folder or recovering replaces it; calls already running keep the one they
// started with until they finish.
class LibraryHost {
public:
    // Called once a folder's library is open, before any call reaches it.
    using Opened = std::function<void(Library& library, const std::string& documentsDir)>;

    explicit LibraryHost(Library::Clock clock = {}) : m_clock(std::move(clock)) {}

    // Set before calls arrive.
    void setOpenedHook(Opened opened) { m_opened = std::move(opened); }
    // How long after opening the store its full check starts (it competes with start-up).
    void setBackgroundCheckDelay(std::chrono::milliseconds delay) { m_checkDelay = delay; }

    // Opens the documents folder at the absolute `path` (created when missing); nothing happens
    // when it is the open one.
    void open(const std::string& path);
    // Keeps the damaged store below `path` aside and puts a store with everything that could be
    // read from it in its place; answers what was done, for the user. The library is closed
    // meanwhile; open() opens the new store.
    std::string recover(const std::string& path);
    void close();

    // The open library; a CallError when none is.
    std::shared_ptr<Library> current();

private:
    Library::Clock m_clock;
    Opened m_opened;
    std::chrono::milliseconds m_checkDelay{10000};
    std::mutex m_mutex;
    std::shared_ptr<Library> m_library;
    std::string m_documentsDir;
};

} // namespace corelib
