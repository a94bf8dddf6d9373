/*
 * Builds a folder beside its destination and swaps it in by renaming, and reads, writes and looks
 * up single files. A build starts with makeStagingFolder and ends with replaceFolder, which moves
 * the previous folder aside under a hidden ".old-" name first. Both temporary names carry a random
 * suffix and a fixed prefix, and removeLeftoverFolders finds abandoned folders by that prefix, so
 * the three functions must agree on the naming.
 */
#include "publishing/publish_files.h"

#include "wire.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace corelib::publishing {

namespace fs = std::filesystem;

std::string randomHex(size_t bytes) {
    static const char* const kHex = "0123456789abcdef";
    std::random_device device;
    std::string out;
    out.reserve(bytes * 2);
    for (size_t i = 0; i < bytes; ++i) {
        // Each byte gives two digits, high half first: 0x3A becomes "3a".
        const unsigned value = device() & 0xFF;
        out += kHex[value >> 4];
        out += kHex[value & 0xF];
    }
    return out;
}

fs::path makeStagingFolder(const fs::path& destination) {
    fs::create_directories(destination.parent_path());
    // Being a sibling keeps the later rename within one parent folder. For "/srv/site" the name is
    // "/srv/.site.staging-" and 12 hex digits.
    const fs::path staging =
        destination.parent_path() / ("." + destination.filename().string() + ".staging-" + randomHex(6));
    fs::create_directory(staging);
    return staging;
}

void removeLeftoverFolders(const fs::path& destination) {
    const std::string staging = "." + destination.filename().string() + ".staging-";
    const std::string old = "." + destination.filename().string() + ".old-";
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(destination.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(staging, 0) == 0 || name.rfind(old, 0) == 0)
            leftovers.push_back(it->path());
    }
    // Removal waits until the scan is over, because deleting entries during it could disturb the
    // iterator. Errors are ignored.
    for (const fs::path& path : leftovers)
        fs::remove_all(path, ec);
}

void replaceFolder(const fs::path& staging, const fs::path& destination) {
    std::error_code ec;
    fs::path old;
    // symlink_status doesn't follow links, so even a dangling link at the destination is moved
    // aside.
    if (fs::exists(fs::symlink_status(destination))) {
        old = destination.parent_path() /
              ("." + destination.filename().string() + ".old-" + randomHex(6));
        fs::rename(destination, old);
    }
    try {
        fs::rename(staging, destination);
    } catch (...) {
        // Puts the previous folder back; ec keeps a second failure from replacing the exception
        // being rethrown.
        if (!old.empty())
            fs::rename(old, destination, ec);
        throw;
    }
    if (!old.empty())
        fs::remove_all(old, ec);
}

void writeFileBytes(const fs::path& path, std::string_view bytes) {
    // Cleared so that an error left by an earlier call isn't reported as the cause.
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so a failed last write shows up in the check below.
    out.close();
    if (!out) {
        const int error = errno;
        throw CallError("cannot write " + path.string() +
                        (error ? ": " + std::string(std::strerror(error)) : std::string()));
    }
}

std::optional<std::string> readFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // An empty file passes this test and gives an empty string, not nullopt.
    if (in.bad())
        return std::nullopt;
    return buffer.str();
}

std::optional<fs::path> fileInside(const fs::path& root, std::string_view relative) {
    std::error_code ec;
    const fs::path realRoot = fs::canonical(root, ec);
    if (ec)
        return std::nullopt;
    fs::path joined = realRoot;
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string_view segment = relative.substr(start, end - start);
        if (segment == "..")
            return std::nullopt;
        // Empty segments are skipped, so "/notes//x.html" joins just "notes" and "x.html", and a
        // leading slash can't restart the path at the file system's root.
        if (!segment.empty() && segment != ".")
            joined /= std::string(segment);
        start = end + 1;
    }
    const fs::path real = fs::canonical(joined, ec);
    if (ec || !fs::is_regular_file(real, ec))
        return std::nullopt;
    // A symbolic link inside the folder may still point out of it.
    const std::string rootText = realRoot.string() + "/";
    // The slash ending rootText keeps "/srv/site-old/a" from counting as inside "/srv/site".
    if (real.string().compare(0, rootText.size(), rootText) != 0)
        return std::nullopt;
    return real;
}

} // namespace corelib::publishing
