#include "publishing/site_config.h"

#include "store/record_values.h"
#include "wire.h"

#include <algorithm>

namespace corelib::publishing {

bool isTemplateName(const std::string& name) {
    return !name.empty() && name.size() <= 64 &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
           });
}

namespace {

std::vector<std::string> stringOrList(const nlohmann::json& value, const char* key) {
    if (value.is_null())
        return {};
    if (value.is_string())
        return {value.get<std::string>()};
    if (value.is_array()) {
        std::vector<std::string> out;
        for (const auto& item : value) {
            if (!item.is_string())
                throw CallError(std::string("site config: ") + key +
                                " must be a text or a list of texts");
            out.push_back(item.get<std::string>());
        }
        return out;
    }
    throw CallError(std::string("site config: ") + key + " must be a text or a list of texts");
}

std::map<std::string, std::string> textMap(const nlohmann::json& value, const char* key) {
    if (value.is_null())
        return {};
    if (!value.is_object())
        throw CallError(std::string("site config: ") + key + " must be a map of texts");
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : value.items()) {
        if (!v.is_string())
            throw CallError(std::string("site config: ") + key + "." + k + " must be a text");
        out[k] = v.get<std::string>();
    }
    return out;
}

} // namespace

SiteConfig parseSiteConfig(const std::string& json) {
    // The renderer walks the values recursively.
    if (exceedsJsonDepth(json, kMaxPropertyDepth))
        throw CallError("site config nests deeper than " + std::to_string(kMaxPropertyDepth) +
                        " levels");
    nlohmann::json root;
    try {
        root = json.empty() ? nlohmann::json::object() : nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        throw CallError(std::string("site config is not valid JSON: ") + e.what());
    }
    if (!root.is_object())
        throw CallError("site config must be a JSON object");
    std::vector<std::string> unknown;
    for (const auto& [key, value] : root.items()) {
        (void)value;
        if (std::none_of(std::begin(kSiteConfigKeys), std::end(kSiteConfigKeys),
                         [&](const char* allowed) { return key == allowed; }))
            unknown.push_back(key);
    }
    if (!unknown.empty()) {
        std::sort(unknown.begin(), unknown.end());
        std::string list;
        for (const auto& key : unknown)
            list += (list.empty() ? "" : ", ") + key;
        throw CallError("site config has unknown keys: " + list + " (allowed: config, "
                        "default_template, folders, inject_js, inject_css, redirects)");
    }
    SiteConfig config;
    if (root.contains("config") && !root["config"].is_null()) {
        if (!root["config"].is_object())
            throw CallError("site config: config must be a map");
        config.variables = root["config"];
    }
    if (root.contains("default_template") && !root["default_template"].is_null()) {
        if (!root["default_template"].is_string() ||
            !isTemplateName(root["default_template"].get<std::string>()))
            throw CallError("site config: default_template must be a template name (letters, "
                            "digits, '-' and '_')");
        config.defaultTemplate = root["default_template"].get<std::string>();
    }
    if (root.contains("folders")) {
        config.folders = textMap(root["folders"], "folders");
        for (const auto& [folder, name] : config.folders)
            if (!isTemplateName(name))
                throw CallError("site config: folders." + folder + " must be a template name");
    }
    if (root.contains("inject_js"))
        config.injectJs = stringOrList(root["inject_js"], "inject_js");
    if (root.contains("inject_css"))
        config.injectCss = stringOrList(root["inject_css"], "inject_css");
    if (root.contains("redirects"))
        config.redirects = textMap(root["redirects"], "redirects");
    return config;
}

std::string templateForNote(const SiteConfig& config, const std::vector<std::string>& tags) {
    std::string best;
    std::string chosen = config.defaultTemplate;
    for (const auto& [folder, name] : config.folders) {
        std::string f = folder;
        while (!f.empty() && f.front() == '/')
            f.erase(0, 1);
        while (!f.empty() && f.back() == '/')
            f.pop_back();
        if (f.empty() || f.size() <= best.size())
            continue;
        for (const std::string& tag : tags) {
            if (tag == f || tag.compare(0, f.size() + 1, f + "/") == 0) {
                best = f;
                chosen = name;
                break;
            }
        }
    }
    return chosen;
}

} // namespace corelib::publishing
