#pragma once

#include "publishing/theme_templates.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corelib::publishing {

// A site theme is a folder:
//
//   theme.json           {"owner": "...", "name": "...", "version": "..."} (a JSON object)
//   layout.mustache      the page frame; gets the page's own template output as {{{content}}}
//   index.mustache       the note list, newest first
//   note.mustache        one note
//   tag.mustache         the notes at or under one tag
//   <name>.mustache      further note templates a site may name (default_template, folders),
//                        and partials any template may include as {{> name}}
//   assets/...           served below /assets/ (style sheets, scripts, fonts, images)
//
// Themes arrive as zips (uploaded, downloaded or local) or are built into the core.

// The templates every theme has.
inline constexpr const char* kRequiredThemeFiles[] = {
    "theme.json", "layout.mustache", "index.mustache", "note.mustache", "tag.mustache"};

// What a theme zip may hold; anything beyond is refused before a byte is written.
struct ThemeZipLimits {
    uint64_t maxEntries = 2000;
    uint64_t maxTotalBytes = uint64_t(50) * 1024 * 1024;
    uint64_t maxEntryBytes = uint64_t(20) * 1024 * 1024;
    // Uncompressed over compressed size of one entry; checked from minRatioCheckBytes up, as
    // small text files of repeated characters compress that well without being a bomb.
    uint64_t maxRatio = 100;
    uint64_t minRatioCheckBytes = 64 * 1024;
    // The templates are parsed before the theme is put in place.
    TemplateLimits templates;
};

// Checks the zip at `zipPath` entry by entry and extracts it into `destination`: into a staging
// folder beside it first, renamed into place once everything is written, so a refused or broken
// zip leaves the previous theme as it was. Refused with a CallError naming the reason: an entry
// name with "..", an absolute name, a backslash or a drive letter, a symbolic link, too many
// entries, too many bytes, a suspicious compression ratio, a missing template, or a template
// that is too large, cannot be parsed or nests too deep. When every entry lies in one top
// folder, that folder is the theme.
void installThemeZip(const std::filesystem::path& zipPath,
                     const std::filesystem::path& destination, const ThemeZipLimits& limits = {});

// One file of a theme built into the core.
struct BundledThemeFile {
    const char* path; // relative, "/"-separated
    const unsigned char* data;
    size_t size;
};

struct BundledTheme {
    std::string owner;
    std::string name;
    std::string version;
    std::vector<BundledThemeFile> files;
};

// The themes built into the core ("sitrox/paper" first).
const std::vector<BundledTheme>& bundledThemes();
// The bundled theme a catalogue reference ("paper", "sitrox/paper", "sitrox/paper@1.0.0")
// names; a CallError naming the bundled themes when it names none of them.
const BundledTheme& bundledThemeFor(std::string_view reference);
// Writes a bundled theme into `destination` (replaced whole).
void installBundledTheme(const BundledTheme& theme, const std::filesystem::path& destination);

} // namespace corelib::publishing
