/*
 * Turns the two YAML command files under a documents folder into one list of definitions, and
 * describes the files' on-disk state so that a caller can tell whether a list it holds is still
 * current. load() passes both files through loadFile() with one shared set of ids and one output
 * list, so an id is unique across the files and not just within one. Problems go to the log as
 * text and cost only the entry or the file concerned. stamp() looks at file metadata alone and
 * parses nothing.
 */
#include "commands/user_command_registry.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include <sys/stat.h>

namespace corelib {

namespace {

// Gives nullopt for a missing key, a null, a list or a map. An unquoted number is a scalar too, so
// `id: 42` comes back as "42".
std::optional<std::string> scalarText(const YAML::Node& map, const char* key) {
    const YAML::Node value = map[key];
    // The first test must stay first: yaml-cpp throws when a node for a missing key is asked its
    // type.
    if (!value || !value.IsScalar())
        return std::nullopt;
    return value.as<std::string>();
}

// The id becomes part of palette ids and shortcut keys: keep it to a plain word.
bool isPlainId(const std::string& id) {
    if (id.empty() || id.size() > 128)
        return false;
    for (const char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

void loadFile(const std::filesystem::path& path, const CoreLog& log, std::set<std::string>& seen,
              std::vector<UserCommandDefinition>& out) {
    // With an error code the filesystem calls report failure instead of throwing; a path that
    // cannot be examined here counts as missing and is not logged.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return;
    const std::string file = path.string();
    auto skipFile = [&](const std::string& why) {
        log("user commands: " + file + " skipped: " + why);
    };
    if (!std::filesystem::is_regular_file(path, ec))
        return skipFile("not a regular file");
    // Read whole and parsed into a tree, a 10 MB file took seconds and half a gigabyte.
    if (const uintmax_t size = std::filesystem::file_size(path, ec);
        !ec && size > UserCommandRegistry::kMaxFileBytes)
        return skipFile("the file is " + std::to_string(size) + " bytes; command files may hold at most " +
                        std::to_string(UserCommandRegistry::kMaxFileBytes >> 20) + " MiB");
    YAML::Node root;
    try {
        root = YAML::LoadFile(file);
    } catch (const YAML::Exception& e) {
        return skipFile(std::string("not readable YAML: ") + e.what());
    }
    // An empty file parses to a null node, which means no commands and is not worth a log line.
    if (!root || root.IsNull())
        return;
    if (!root.IsMap())
        return skipFile("not a YAML map");
    const YAML::Node commands = root["commands"];
    if (!commands || commands.IsNull())
        return;
    if (!commands.IsSequence())
        return skipFile("\"commands\" is not a list");
    size_t index = 0;
    for (const YAML::Node& entry : commands) {
        // Counted before any check, so the number in a message is the entry's place in the list,
        // starting at 1, even after skipped entries.
        ++index;
        std::string where = file + " entry " + std::to_string(index);
        // Holds `where` by reference, so messages after the id is read name the id as well.
        auto skip = [&](const std::string& why) {
            log("user commands: " + where + " skipped: " + why);
        };
        if (!entry.IsMap()) {
            skip("not a map");
            continue;
        }
        const auto id = scalarText(entry, "id");
        if (id)
            where += " (id \"" + *id + "\")";
        if (!id || id->empty()) {
            skip("no id");
            continue;
        }
        if (!isPlainId(*id)) {
            skip("the id may hold only letters, digits, '_', '-' and '.'");
            continue;
        }
        const auto name = scalarText(entry, "name");
        if (!name || name->empty()) {
            skip("no name");
            continue;
        }
        const auto script = scalarText(entry, "script");
        if (!script || script->empty()) {
            skip("no script");
            continue;
        }
        bool textsOk = true;
        for (const char* key : {"description", "name_zh", "description_zh"}) {
            // A null text passes and later becomes nullopt through scalarText(); a list or map
            // drops the whole entry.
            if (entry[key] && !entry[key].IsNull() && !entry[key].IsScalar()) {
                skip(std::string("the ") + key + " is not a text");
                textsOk = false;
                break;
            }
        }
        if (!textsOk)
            continue;
        // Claimed only after every other check, so a malformed entry does not block a later valid
        // one with the same id.
        if (!seen.insert(*id).second) {
            skip("another command has this id");
            continue;
        }
        out.push_back({*id, *name, scalarText(entry, "description"), scalarText(entry, "name_zh"),
                       scalarText(entry, "description_zh"), *script, file});
    }
}

} // namespace

std::string UserCommandRegistry::shippedFile(const std::string& documentsDir) {
    return (std::filesystem::path(documentsDir) / "cache" / "system_commands.yaml").string();
}

std::string UserCommandRegistry::userFile(const std::string& documentsDir) {
    return (std::filesystem::path(documentsDir) / "user" / "user_commands.yaml").string();
}

UserCommandRegistry::FilesStamp UserCommandRegistry::stamp(const std::string& documentsDir) {
    FilesStamp out{documentsDir, {}};
    for (const std::string& file : {shippedFile(documentsDir), userFile(documentsDir)}) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) {
            // Seven values, as many as for a file that exists, so a file appearing or vanishing
            // changes the stamp and the second file's facts keep their positions.
            out.facts.insert(out.facts.end(), {-1, 0, 0, 0, 0, 0, 0});
            continue;
        }
        out.facts.insert(out.facts.end(),
                         {static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino),
                          static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                          static_cast<long long>(st.st_mtim.tv_nsec),
                          static_cast<long long>(st.st_ctim.tv_sec),
                          static_cast<long long>(st.st_ctim.tv_nsec)});
        // Seconds 5 and nanoseconds 20 give 5000000020. It stays 0 when neither file can be
        // examined.
        out.newestChangeNs =
            std::max(out.newestChangeNs, static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL +
                                             static_cast<long long>(st.st_mtim.tv_nsec));
    }
    return out;
}

std::vector<UserCommandDefinition> UserCommandRegistry::load(const std::string& documentsDir,
                                                             const CoreLog& log) {
    std::vector<UserCommandDefinition> out;
    std::set<std::string> seen;
    const CoreLog sink = log ? log : CoreLog(logToStandardError);
    // The shipped file goes first, so its command wins when the user's file repeats an id.
    loadFile(shippedFile(documentsDir), sink, seen, out);
    loadFile(userFile(documentsDir), sink, seen, out);
    return out;
}

void logToStandardError(const std::string& line) {
    std::fprintf(stderr, "[core] %s\n", line.c_str());
}

} // namespace corelib
