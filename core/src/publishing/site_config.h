#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace corelib::publishing {

// A site's configuration: a JSON object (the form edits it as YAML) with at most these root keys.
//
//   config            object   site variables; templates read them as {{config.<key>}}
//                              ("description", "author", "language" are used by the bundled
//                              themes; "language" also sets <html lang>)
//   default_template  string   template of note pages (a theme file "<name>.mustache");
//                              "note" when absent
//   folders           object   folder -> template: a note whose re-rooted tag path is the folder
//                              or lies under it gets that template (the longest folder wins)
//   inject_js         string or list of strings: JavaScript put in a <script> before </body>
//                              of every page
//   inject_css        string or list of strings: CSS put in a <style> in every page's <head>
//   redirects         object   "/old/path" -> target: the old path answers a page that sends
//                              the browser on to the target (a site path or an http(s) address)
struct SiteConfig {
    nlohmann::json variables = nlohmann::json::object();
    std::string defaultTemplate = "note";
    std::map<std::string, std::string> folders;
    std::vector<std::string> injectJs;
    std::vector<std::string> injectCss;
    std::map<std::string, std::string> redirects;
};

inline constexpr const char* kSiteConfigKeys[] = {"config",    "default_template", "folders",
                                                  "inject_js", "inject_css",       "redirects"};

// Reads a configuration; a CallError naming the key for anything that is not as above (unknown
// root keys, wrong types, a template name that is not a plain name).
SiteConfig parseSiteConfig(const std::string& json);

// A name a theme's template can have: letters, digits, '-' and '_', at most 64 of them.
bool isTemplateName(const std::string& name);

// The template for a note whose tags (re-rooted) are `tags`.
std::string templateForNote(const SiteConfig& config, const std::vector<std::string>& tags);

} // namespace corelib::publishing
