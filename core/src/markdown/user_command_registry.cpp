#include "markdown/user_command_registry.h"

#include "wire.h"

#include <yaml-cpp/yaml.h>

#include <filesystem>

namespace corelib::md {

namespace {

std::optional<std::string> scalarText(const YAML::Node& map, const char* key) {
    const YAML::Node value = map[key];
    if (!value || !value.IsScalar())
        return std::nullopt;
    return value.as<std::string>();
}

} // namespace

std::vector<CommandOne> UserCommandRegistry::load(const std::string& documentsDir) {
    const std::filesystem::path path =
        std::filesystem::path(documentsDir) / "cache" / "system_commands.yaml";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return {};
    YAML::Node root;
    try {
        root = YAML::LoadFile(path.string());
    } catch (const YAML::Exception& e) {
        throw CallError("cannot read the user commands in " + path.string() + ": " + e.what());
    }
    if (!root || root.IsNull())
        return {};
    if (!root.IsMap())
        throw CallError("the user commands in " + path.string() + " are not a YAML map");
    const YAML::Node commands = root["commands"];
    if (!commands || commands.IsNull())
        return {};
    if (!commands.IsSequence())
        throw CallError("\"commands\" in " + path.string() + " is not a list");
    std::vector<CommandOne> out;
    for (const YAML::Node& entry : commands) {
        if (!entry.IsMap())
            continue;
        auto id = scalarText(entry, "id");
        auto name = scalarText(entry, "name");
        auto command = scalarText(entry, "command");
        if (!id || id->empty() || !name || name->empty() || !command || command->empty())
            continue;
        out.push_back({std::move(*id), std::move(*name), scalarText(entry, "description"),
                       std::move(*command)});
    }
    return out;
}

} // namespace corelib::md
