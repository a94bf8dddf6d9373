#pragma once

#include "core_api/commands.h"

#include <string>
#include <vector>

namespace corelib::md {

// The user commands listed in "cache/system_commands.yaml" under the documents folder: a top-level
// `commands` list of maps with id, name, optional description and command.
class UserCommandRegistry {
public:
    // A missing file or an empty list gives no commands; entries without an id, a name or a
    // command are skipped; a file that is not YAML, or whose `commands` is not a list, is a
    // CallError.
    static std::vector<CommandOne> load(const std::string& documentsDir);
};

} // namespace corelib::md
