/*
 * Lists the regular files of a built site and packs them into a zip held in memory. zipFolder()
 * takes its names from listSiteFiles(), measures the files, lets libzip write the archive into a
 * growable buffer source and then reads that buffer back as bytes. The size limit is applied
 * twice, to the files before packing and to the archive afterwards; failures are thrown as
 * CallError.
 */
#include "publishing/dist_zip.h"

#include "wire.h"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <string>

namespace corelib::publishing {

namespace fs = std::filesystem;

namespace {

struct ZipDiscard {
    void operator()(zip_t* za) const { zip_discard(za); }
};

// Rounds up, so a size just past the limit does not read like the limit itself: 512 MiB plus one
// byte is shown as 513 MiB.
std::string mib(uint64_t bytes) {
    return std::to_string((bytes + 1024 * 1024 - 1) / (1024 * 1024)) + " MiB";
}

[[noreturn]] void tooLarge(uint64_t bytes, uint64_t limit) {
    throw CallError("The built site is too large to pack (" + mib(bytes) + "; at most " +
                    mib(limit) + ")");
}

} // namespace

std::vector<std::string> listSiteFiles(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // A folder that does not exist gives an empty list, not an error.
    if (!fs::is_directory(folder, ec))
        return out;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Tested before is_regular_file(), which follows a link and would accept one that points
        // at a file.
        if (it->is_symlink(ec))
            continue;
        if (it->is_regular_file(ec))
            out.push_back(fs::relative(it->path(), folder, ec).generic_string());
    }
    if (ec)
        throw CallError("cannot list the built site in " + folder.string() + ": " + ec.message());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint8_t> zipFolder(const fs::path& folder, uint64_t limitBytes) {
    const std::vector<std::string> files = listSiteFiles(folder);
    uint64_t total = 0;
    for (const std::string& name : files) {
        std::error_code ec;
        total += fs::file_size(folder / name, ec);
        if (total > limitBytes)
            tooLarge(total, limitBytes);
    }

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer)
        throw CallError(std::string("cannot start a zip: ") + zip_error_strerror(&error));
    // The buffer outlives the archive's close, which writes into it.
    zip_source_keep(buffer);
    std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> keep(buffer, zip_source_free);
    // Declared after `keep`, so on an exception the archive is discarded before the buffer's own
    // reference is dropped.
    std::unique_ptr<zip_t, ZipDiscard> za(zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
    if (!za)
        throw CallError(std::string("cannot start a zip: ") + zip_error_strerror(&error));
    for (const std::string& name : files) {
        const std::string path = (folder / name).string();
        zip_source_t* file = zip_source_file(za.get(), path.c_str(), 0, -1);
        if (!file)
            throw CallError("cannot read " + path + ": " + zip_strerror(za.get()));
        // The archive owns the file source once it was added; until then it has to be freed here.
        if (zip_file_add(za.get(), name.c_str(), file, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(file);
            throw CallError("cannot pack " + name + ": " + zip_strerror(za.get()));
        }
    }
    if (zip_close(za.get()) != 0)
        throw CallError(std::string("cannot pack the built site: ") + zip_strerror(za.get()));
    // A successful zip_close() has already freed the archive, so the guard must not discard it
    // again.
    za.release();

    if (zip_source_open(buffer) != 0)
        throw CallError("cannot read the packed site back");
    std::vector<uint8_t> bytes;
    uint8_t chunk[64 * 1024];
    zip_int64_t n;
    while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > limitBytes) {
            zip_source_close(buffer);
            tooLarge(bytes.size(), limitBytes);
        }
    }
    zip_source_close(buffer);
    if (n < 0)
        throw CallError("cannot read the packed site back");
    return bytes;
}

} // namespace corelib::publishing
