#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>

// The one writer of the font store's shared files (the manifest, the index cache and its tag).
// The interface thread and the sync worker both change them; every read-change-write runs
// under one process-wide lock, re-reads the file inside it and replaces it atomically, so no
// writer loses another's change and no reader sees half a file.
class FontStoreWriter {
public:
    // Runs `job` under the store lock. Jobs are short file operations; callers on the
    // interface thread run them through a worker (see FontManifestService).
    template <typename F> static auto locked(F job) -> decltype(job()) {
        std::lock_guard lock(mutex());
        return job();
    }
    // Replaces `path` whole (QSaveFile), creating its folder; throws on failure.
    static void writeFileAtomically(const QString& path, const QByteArray& bytes);

private:
    static std::recursive_mutex& mutex();
};
