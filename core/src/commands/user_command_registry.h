#pragma once

#include "core_api/commands.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corelib {

// One line of the core's own log (skipped command entries and the like).
using CoreLog = std::function<void(const std::string& line)>;

// A user command as its file defines it.
struct UserCommandDefinition {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    // Chinese texts for a Chinese interface (`name_zh`, `description_zh`), when given.
    std::optional<std::string> nameZh;
    std::optional<std::string> descriptionZh;
    std::string script; // a JavaScript function body
    std::string file;   // where it was defined, for messages
};

// The user commands: the shipped ones in "cache/system_commands.yaml" under the documents
// folder, then the user's own in "user/user_commands.yaml". Both files hold a top-level
// `commands` list of maps with id, name, optional description, optional name_zh and
// description_zh, and script.
class UserCommandRegistry {
public:
    // A command file larger than this is skipped whole, with a log line.
    static constexpr uintmax_t kMaxFileBytes = 1 << 20;

    // What identifies the two files' current contents (size, change time, file identity),
    // so a listing reads them again only after one changed.
    struct FilesStamp {
        std::string documentsDir;
        std::vector<long long> facts;
        // The later modification time of the two, in nanoseconds since the epoch.
        long long newestChangeNs = 0;
        bool operator==(const FilesStamp&) const = default;
    };
    static FilesStamp stamp(const std::string& documentsDir);

    static std::string shippedFile(const std::string& documentsDir);
    static std::string userFile(const std::string& documentsDir);

    // Never fails: a missing file has no commands; a file that cannot be read or is not a
    // `commands` list, and every malformed entry (no id, name or script, an id that is not made
    // of letters, digits, '_', '-' and '.', an id listed before), is skipped with a log line
    // naming it, as is a file over kMaxFileBytes. The other entries stay.
    static std::vector<UserCommandDefinition> load(const std::string& documentsDir,
                                                   const CoreLog& log);
};

// Writes to the standard error stream; the default log of the core.
void logToStandardError(const std::string& line);

} // namespace corelib
