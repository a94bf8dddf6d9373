#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace corelib::publishing {

// The largest built site the core packs: a zip is held whole in memory, here and in the app.
inline constexpr uint64_t kMaxDistZipBytes = 512ull * 1024 * 1024;

// Packs every regular file below `folder` (symbolic links are left out) into a zip, entries
// named by their "/"-separated path below it, in name order. A CallError when the files or the
// zip would be larger than `limitBytes`.
std::vector<uint8_t> zipFolder(const std::filesystem::path& folder,
                               uint64_t limitBytes = kMaxDistZipBytes);

// The regular files below `folder` as "/"-separated relative paths, in name order.
std::vector<std::string> listSiteFiles(const std::filesystem::path& folder);

} // namespace corelib::publishing
