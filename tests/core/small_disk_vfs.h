#pragma once

// A small disk for the store without mounting one: SQLite's default file layer, wrapped so that
// a write growing a file below one folder fails as on a full disk once the files there (the
// store, its log and whatever else lies beside them) would take more than the disk holds.
// Registered as the default for the connections opened while it lives.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

class SmallDisk {
public:
    explicit SmallDisk(std::filesystem::path folder) : m_folder(std::move(folder)) {
        m_real = sqlite3_vfs_find(nullptr);
        m_vfs = *m_real;
        m_vfs.zName = "small-disk";
        m_vfs.pAppData = this;
        m_vfs.szOsFile = int(sizeof(File)) + m_real->szOsFile;
        m_vfs.xOpen = &SmallDisk::open;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~SmallDisk() {
        sqlite3_vfs_register(m_real, 1);
        sqlite3_vfs_unregister(&m_vfs);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // The bytes the files below the folder take.
    uint64_t used() const {
        uint64_t bytes = 0;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(m_folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::error_code size;
            if (it->is_regular_file(size))
                bytes += it->file_size(size);
        }
        return bytes;
    }
    // The disk holds what is there now and `bytes` more.
    void leaveFree(uint64_t bytes) { m_capacity = used() + bytes; }
    void unlimited() { m_capacity = UINT64_MAX; }
    int refusedWrites() const { return m_refused; }

private:
    struct File {
        sqlite3_file base;
        SmallDisk* disk;
        bool watched;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };

    static File* of(sqlite3_file* file) { return reinterpret_cast<File*>(file); }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                    int* outFlags) {
        auto* disk = static_cast<SmallDisk*>(vfs->pAppData);
        File* own = of(file);
        own->base.pMethods = nullptr;
        own->disk = disk;
        own->watched = name && std::string(name).rfind(disk->m_folder.string(), 0) == 0;
        const int rc = disk->m_real->xOpen(disk->m_real, name, own->real(), flags, outFlags);
        if (rc != SQLITE_OK || !own->real()->pMethods)
            return rc;
        disk->m_methods = *own->real()->pMethods;
        disk->m_methods.xClose = &SmallDisk::close;
        disk->m_methods.xRead = [](sqlite3_file* f, void* data, int amount, sqlite3_int64 at) {
            return of(f)->real()->pMethods->xRead(of(f)->real(), data, amount, at);
        };
        disk->m_methods.xWrite = &SmallDisk::write;
        disk->m_methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
            return of(f)->real()->pMethods->xTruncate(of(f)->real(), size);
        };
        disk->m_methods.xSync = [](sqlite3_file* f, int flags) {
            return of(f)->real()->pMethods->xSync(of(f)->real(), flags);
        };
        disk->m_methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
            return of(f)->real()->pMethods->xFileSize(of(f)->real(), size);
        };
        disk->m_methods.xLock = [](sqlite3_file* f, int lock) {
            return of(f)->real()->pMethods->xLock(of(f)->real(), lock);
        };
        disk->m_methods.xUnlock = [](sqlite3_file* f, int lock) {
            return of(f)->real()->pMethods->xUnlock(of(f)->real(), lock);
        };
        disk->m_methods.xCheckReservedLock = [](sqlite3_file* f, int* out) {
            return of(f)->real()->pMethods->xCheckReservedLock(of(f)->real(), out);
        };
        disk->m_methods.xFileControl = [](sqlite3_file* f, int op, void* arg) {
            return of(f)->real()->pMethods->xFileControl(of(f)->real(), op, arg);
        };
        disk->m_methods.xSectorSize = [](sqlite3_file* f) {
            return of(f)->real()->pMethods->xSectorSize(of(f)->real());
        };
        disk->m_methods.xDeviceCharacteristics = [](sqlite3_file* f) {
            return of(f)->real()->pMethods->xDeviceCharacteristics(of(f)->real());
        };
        disk->m_methods.xShmMap = [](sqlite3_file* f, int page, int size, int extend,
                                     void volatile** out) {
            return of(f)->real()->pMethods->xShmMap(of(f)->real(), page, size, extend, out);
        };
        disk->m_methods.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
            return of(f)->real()->pMethods->xShmLock(of(f)->real(), offset, n, flags);
        };
        disk->m_methods.xShmBarrier = [](sqlite3_file* f) {
            of(f)->real()->pMethods->xShmBarrier(of(f)->real());
        };
        disk->m_methods.xShmUnmap = [](sqlite3_file* f, int remove) {
            return of(f)->real()->pMethods->xShmUnmap(of(f)->real(), remove);
        };
        // Memory-mapped reads and writes would pass the check by.
        disk->m_methods.iVersion = 2;
        disk->m_methods.xFetch = nullptr;
        disk->m_methods.xUnfetch = nullptr;
        own->base.pMethods = &disk->m_methods;
        return rc;
    }
    static int close(sqlite3_file* file) {
        const int rc = of(file)->real()->pMethods->xClose(of(file)->real());
        file->pMethods = nullptr;
        return rc;
    }
    static int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 at) {
        File* own = of(file);
        sqlite3_int64 size = 0;
        if (own->watched && own->real()->pMethods->xFileSize(own->real(), &size) == SQLITE_OK &&
            at + amount > size) {
            std::lock_guard lock(own->disk->m_mutex);
            if (own->disk->used() + uint64_t(at + amount - size) > own->disk->m_capacity) {
                ++own->disk->m_refused;
                return SQLITE_FULL;
            }
            return own->real()->pMethods->xWrite(own->real(), data, amount, at);
        }
        return own->real()->pMethods->xWrite(own->real(), data, amount, at);
    }

    std::filesystem::path m_folder;
    sqlite3_vfs* m_real = nullptr;
    sqlite3_vfs m_vfs{};
    sqlite3_io_methods m_methods{};
    std::mutex m_mutex;
    std::atomic<uint64_t> m_capacity{UINT64_MAX};
    std::atomic<int> m_refused{0};
};
