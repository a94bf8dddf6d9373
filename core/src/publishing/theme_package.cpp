#include "publishing/theme_package.h"

#include "publishing/publish_files.h"
#include "wire.h"

#include <nlohmann/json.hpp>
#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <set>

namespace corelib::publishing {

namespace fs = std::filesystem;

namespace {

std::string describeBytes(uint64_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

struct ZipCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// A name is taken as it stands only when it cannot leave the theme folder on any system.
void checkEntryName(const std::string& name) {
    const auto refuse = [&](const char* why) {
        throw CallError("theme zip refused: entry \"" + name + "\" " + why);
    };
    if (name.empty())
        refuse("has no name");
    if (name.find('\\') != std::string::npos)
        refuse("contains a backslash");
    if (name.front() == '/')
        refuse("is an absolute path");
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        refuse("starts with a drive letter");
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            refuse("contains a control character");
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string_view segment(name.data() + start, end - start);
        if (segment == "..")
            refuse("climbs out of the theme folder (\"..\")");
        if (segment.empty() && end != name.size())
            refuse("has an empty path segment");
        start = end + 1;
    }
}

// The longest folder or file name, and whole path, the file system of `folder` takes.
struct NameLimits {
    size_t name = 255;
    size_t path = 4096; // with its terminating zero
};

NameLimits nameLimitsAt(const fs::path& folder) {
    NameLimits limits;
    if (const long name = ::pathconf(folder.c_str(), _PC_NAME_MAX); name > 0)
        limits.name = size_t(name);
    if (const long path = ::pathconf(folder.c_str(), _PC_PATH_MAX); path > 0)
        limits.path = size_t(path);
    return limits;
}

CallError nameTooLong(const std::string& entry) {
    return CallError("theme zip refused: entry \"" + entry +
                     "\" has a name longer than the file system allows");
}

// Whether `name` (below a folder whose path is `folderBytes` long) fits the file system: a name
// too long would otherwise fail the extraction part way.
bool fitsFileSystem(const std::string& name, size_t folderBytes, const NameLimits& limits) {
    if (folderBytes + 1 + name.size() + 1 > limits.path)
        return false;
    size_t start = 0;
    while (start < name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (end - start > limits.name)
            return false;
        start = end + 1;
    }
    return true;
}

bool isSymlinkEntry(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0)
        return false;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

struct Entry {
    zip_uint64_t index;
    std::string name; // inside the theme, after the common top folder is taken off
    uint64_t size;
    bool directory;
    std::string zipName; // as the zip has it
};

// The one folder every entry lies in, when theme.json is not at the top itself.
std::string commonTopFolder(const std::vector<Entry>& entries) {
    std::string top;
    for (const Entry& e : entries) {
        if (e.name == "theme.json")
            return {};
        const size_t slash = e.name.find('/');
        if (slash == std::string::npos)
            return {};
        const std::string first = e.name.substr(0, slash + 1);
        if (top.empty())
            top = first;
        else if (top != first)
            return {};
    }
    return top;
}

void checkThemeJson(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    try {
        const nlohmann::json meta = nlohmann::json::parse(in);
        if (!meta.is_object())
            throw CallError("theme.json is not a JSON object");
    } catch (const nlohmann::json::exception& e) {
        throw CallError(std::string("theme.json cannot be read: ") + e.what());
    }
}

} // namespace

void installThemeZip(const fs::path& zipPath, const fs::path& destination,
                     const ThemeZipLimits& limits) {
    int openError = 0;
    std::unique_ptr<zip_t, ZipCloser> za(
        zip_open(zipPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!za) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw CallError("theme zip " + zipPath.filename().string() + " cannot be opened: " +
                        message);
    }
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    if (count < 0)
        throw CallError("theme zip cannot be read");
    if (uint64_t(count) > limits.maxEntries)
        throw CallError("theme zip refused: " + std::to_string(count) + " entries, at most " +
                        std::to_string(limits.maxEntries) + " are allowed");

    std::vector<Entry> entries;
    uint64_t total = 0;
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw CallError("theme zip refused: entry " + std::to_string(i) + " cannot be read");
        const std::string name = st.name;
        checkEntryName(name);
        if (isSymlinkEntry(za.get(), i))
            throw CallError("theme zip refused: entry \"" + name + "\" is a symbolic link");
        const bool directory = name.back() == '/';
        const uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        const uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        if (size > limits.maxEntryBytes)
            throw CallError("theme zip refused: entry \"" + name + "\" unpacks to more than " +
                            describeBytes(limits.maxEntryBytes));
        total += size;
        if (total > limits.maxTotalBytes)
            throw CallError("theme zip refused: it unpacks to more than " +
                            describeBytes(limits.maxTotalBytes));
        if (size >= limits.minRatioCheckBytes && size > packed * limits.maxRatio)
            throw CallError("theme zip refused: entry \"" + name + "\" is compressed more than " +
                            std::to_string(limits.maxRatio) + " to 1");
        entries.push_back({i, name, size, directory, name});
    }

    const std::string top = commonTopFolder(entries);
    std::set<std::string> files;
    for (Entry& e : entries) {
        e.name = e.name.substr(top.size());
        if (!e.directory && !e.name.empty())
            files.insert(e.name);
    }
    for (const char* required : kRequiredThemeFiles)
        if (!files.count(required))
            throw CallError(std::string("theme zip refused: it has no ") + required);

    const fs::path staging = makeStagingFolder(destination);
    try {
        // Every name fits below the staging folder, whose name is longer than the theme's own,
        // before a byte is written.
        const NameLimits names = nameLimitsAt(staging);
        for (const Entry& e : entries)
            if (!fitsFileSystem(e.name, staging.string().size(), names))
                throw nameTooLong(e.zipName);
        uint64_t written = 0;
        std::vector<char> buffer(64 * 1024);
        for (const Entry& e : entries) {
            if (e.name.empty())
                continue;
            const fs::path target = staging / fs::path(e.name);
            // The limits read above may not be the whole story (a file system that keeps
            // shorter names than it says): a name refused all the same is refused as such.
            try {
                fs::create_directories(e.directory ? target : target.parent_path());
            } catch (const fs::filesystem_error& error) {
                if (error.code() == std::errc::filename_too_long)
                    throw nameTooLong(e.zipName);
                throw CallError("cannot write the theme: " + std::string(error.what()));
            }
            if (e.directory)
                continue;
            std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(za.get(), e.index, 0));
            if (!in)
                throw CallError("theme zip entry \"" + e.name + "\" cannot be read: " +
                                zip_strerror(za.get()));
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            if (!out) {
                if (errno == ENAMETOOLONG)
                    throw nameTooLong(e.zipName);
                throw CallError("cannot write " + target.string());
            }
            uint64_t entryBytes = 0;
            while (true) {
                const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
                if (n < 0)
                    throw CallError("theme zip entry \"" + e.name + "\" is damaged: " +
                                    zip_file_strerror(in.get()));
                if (n == 0)
                    break;
                entryBytes += uint64_t(n);
                written += uint64_t(n);
                // The header's sizes are only a claim: the bytes themselves are counted.
                if (entryBytes > e.size || entryBytes > limits.maxEntryBytes ||
                    written > limits.maxTotalBytes)
                    throw CallError("theme zip refused: entry \"" + e.name +
                                    "\" unpacks to more than it declares");
                out.write(buffer.data(), std::streamsize(n));
            }
            if (!out.flush())
                throw CallError("cannot write " + target.string());
        }
        checkThemeJson(staging / "theme.json");
        try {
            ThemeTemplates::load(staging, limits.templates);
        } catch (const CallError& e) {
            throw CallError(std::string("theme zip refused: ") + e.what());
        }
        replaceFolder(staging, destination);
    } catch (...) {
        std::error_code ec;
        fs::remove_all(staging, ec);
        throw;
    }
}

void installBundledTheme(const BundledTheme& theme, const fs::path& destination) {
    const fs::path staging = makeStagingFolder(destination);
    try {
        for (const BundledThemeFile& file : theme.files) {
            const fs::path target = staging / fs::path(file.path);
            fs::create_directories(target.parent_path());
            writeFileBytes(target, std::string_view(reinterpret_cast<const char*>(file.data),
                                                    file.size));
        }
        replaceFolder(staging, destination);
    } catch (...) {
        std::error_code ec;
        fs::remove_all(staging, ec);
        throw;
    }
}

const BundledTheme& bundledThemeFor(std::string_view reference) {
    std::string_view ref = reference;
    while (!ref.empty() && std::isspace(static_cast<unsigned char>(ref.front())))
        ref.remove_prefix(1);
    while (!ref.empty() && std::isspace(static_cast<unsigned char>(ref.back())))
        ref.remove_suffix(1);
    const size_t at = ref.find('@');
    const std::string_view path = ref.substr(0, at);
    const size_t slash = path.find('/');
    const std::string_view owner = slash == std::string_view::npos ? "sitrox" : path.substr(0, slash);
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string names;
    for (const BundledTheme& theme : bundledThemes()) {
        if (theme.owner == owner && theme.name == name)
            return theme;
        names += (names.empty() ? "" : ", ") + theme.owner + "/" + theme.name;
    }
    throw CallError("theme \"" + std::string(ref) +
                    "\" is not available: this version has the themes " + names +
                    " built in; other themes can be used as a .zip file or a download URL");
}

} // namespace corelib::publishing
