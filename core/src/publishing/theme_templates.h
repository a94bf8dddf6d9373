#pragma once

#include "wire.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace corelib::publishing {

// What a theme's templates may be: checked when a theme is installed and again when it is read,
// so a theme installed before a limit existed cannot get past it.
struct TemplateLimits {
    uint64_t maxTemplateBytes = 1024 * 1024;
    uint64_t maxTotalBytes = 4 * 1024 * 1024;
    // Sections inside sections, within one template.
    int maxSectionDepth = 8;
    // Partials inside partials, from any template (a template that includes itself never ends).
    int maxPartialDepth = 4;
};

// What rendering one page may cost.
struct RenderBudget {
    uint64_t maxOutputBytes = 16 * 1024 * 1024;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // Asked every few hundred steps; true ends the render with RenderStopped.
    std::function<bool()> stopped;
};

// A page that went over its budget; the message says which part of it.
class PageOverBudget : public CallError {
public:
    using CallError::CallError;
};

// A render ended from outside (a stopped preview, a cancelled export).
class RenderStopped : public std::runtime_error {
public:
    RenderStopped() : std::runtime_error("the page render was stopped") {}
};

// The Mustache templates of one theme, each parsed once: every "<name>.mustache" at the top of
// the theme folder whose name is a template name (letters, digits, '-', '_').
//
// Variables, {{{unescaped}}} and {{&unescaped}}, sections, inverted sections, comments, set
// delimiters, dotted names and {{.}} behave as in the Mustache library the themes were written
// for (kainjow 4.1), down to its whitespace: a line that held a section tag and is left blank is
// dropped, an empty string opens a section, true and false print nothing. Partials ({{> name}})
// are the theme's own templates only; any other name renders nothing, so a value in the page
// data is never taken for a template.
class ThemeTemplates {
public:
    // Reads and parses the templates of the theme in `themeDir`. A CallError names the template
    // and the reason when one is too large, cannot be parsed or nests too deep.
    static std::shared_ptr<const ThemeTemplates> load(const std::filesystem::path& themeDir,
                                                      const TemplateLimits& limits = {});
    // The same from texts, name (without ".mustache") to template.
    static std::shared_ptr<const ThemeTemplates>
    fromTexts(const std::map<std::string, std::string>& templates,
              const TemplateLimits& limits = {});

    ~ThemeTemplates();

    bool has(const std::string& name) const;
    // The output of template `name` over `data`. PageOverBudget when the output or the time of
    // `budget` runs out, RenderStopped when its stop is asked; a CallError when there is no such
    // template.
    std::string render(const std::string& name, const nlohmann::json& data,
                       const RenderBudget& budget) const;

    struct Node;
    struct Template;

private:
    ThemeTemplates();
    const Template* find(const std::string& name) const;
    friend class TemplateRenderer;

    std::vector<Template> m_templates; // by name
    TemplateLimits m_limits;
};

} // namespace corelib::publishing
