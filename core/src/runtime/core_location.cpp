/*
 * Asks the dynamic loader which file holds this function's own code, and builds the path from its
 * folder.
 */
#include "runtime/core_location.h"

#include <dlfcn.h>

namespace corelib {

std::filesystem::path besideCoreLibrary(const char* name) {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&besideCoreLibrary), &info) && info.dli_fname)
        return std::filesystem::path(info.dli_fname).parent_path() / name;
    return std::filesystem::path(name);
}

} // namespace corelib
