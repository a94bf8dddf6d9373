#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corelib::publishing {

// `bytes` random bytes from the system's source, as lower-case hex.
std::string randomHex(size_t bytes);

// A new empty folder beside `destination`, for building its replacement.
std::filesystem::path makeStagingFolder(const std::filesystem::path& destination);
// Removes what builds of `destination` that never finished (the application was killed) left
// beside it: staging folders and earlier builds not yet removed. Only while no build of it runs.
void removeLeftoverFolders(const std::filesystem::path& destination);
// Puts `staging` in the place of `destination` (which may not exist yet) and removes the old
// folder; `destination` is never half-written.
void replaceFolder(const std::filesystem::path& staging,
                   const std::filesystem::path& destination);

void writeFileBytes(const std::filesystem::path& path, std::string_view bytes);
// The whole file; none when it cannot be read.
std::optional<std::string> readFileBytes(const std::filesystem::path& path);

// `relative` ("/"-separated, from a request or a template) below `root`, when it names a regular
// file there after symbolic links are followed; none for a folder, a missing file, a ".."
// segment or anything that leads out of `root`.
std::optional<std::filesystem::path> fileInside(const std::filesystem::path& root,
                                                std::string_view relative);

} // namespace corelib::publishing
