#pragma once

#include <filesystem>

namespace corelib {

// `name` in the folder of the core library itself (where its helper programs and modules are
// installed), or `name` alone when that folder cannot be found.
std::filesystem::path besideCoreLibrary(const char* name);

} // namespace corelib
