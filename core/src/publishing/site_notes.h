#pragma once

#include "library/library.h"
#include "publishing/site_renderer.h"

#include <memory>

namespace corelib::publishing {

// The notes a site publishes, read from the open library on every call, so a saved note shows
// at the next request.
std::shared_ptr<SiteSource> librarySiteSource(LibraryAccess library);

} // namespace corelib::publishing
