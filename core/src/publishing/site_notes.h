#pragma once

#include "library/library.h"
#include "publishing/site_renderer.h"

#include <memory>
#include <string>
#include <string_view>

namespace corelib::publishing {

// The notes a site publishes, read from the open library on every call, so a saved note shows
// at the next request.
std::shared_ptr<SiteSource> librarySiteSource(LibraryAccess library);

// The summary a site shows for a note's text: its prose without the title line and without
// images (an image's alt text is no prose), at most `maxChars` characters, cut after a whole
// word with "…" when it is longer. Plain text: templates escape what they show.
std::string siteSummary(std::string_view content, int maxChars = 120);

} // namespace corelib::publishing
