#pragma once

#include "commands/user_command_registry.h"
#include "commands/user_script.h"
#include "core_api/commands.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace corelib {

// User commands: listing the shipped and the user's command files, and running a listed
// command's script against the editor that asked for it.
class CommandsModule final : public CommandsCalls {
public:
    // Calls an application callback with one text and waits for its answer (a CallError when it
    // fails); tells the application a callback is no longer needed.
    using CallbackInvoker =
        std::function<std::optional<std::string>(CallbackRef callback, const std::string& text)>;
    using CallbackRelease = std::function<void(CallbackRef callback)>;

    // Without `invoke` a command cannot reach the editor and fails.
    CommandsModule(CallbackInvoker invoke = {}, CallbackRelease release = {});

    std::vector<CommandOne> getCommands(const std::string& documentsDir, CommandType commandType,
                                        const std::optional<std::string>& langCode) override;
    std::optional<std::string> runCommand(const std::string& command,
                                          CallbackRef callback) override;

    // Runs the user command listed under `key` by the last getCommands (the files are read
    // again when the key is not among them); its text commands go to `send`.
    std::optional<std::string> run(const std::string& key, const TextCommandSender& send);
    // The documents folder whose command files run() reads when no listing came first.
    void setCommandsFolder(const std::string& documentsDir);
    // Time and memory a user command may take (tests shorten the time).
    void setUserScriptLimits(const UserScriptLimits& limits);
    // Stops the user commands running now and refuses later ones (the core shuts down).
    void stopUserScripts();
    // Where skipped command entries are reported; the standard error stream by default.
    void setLog(CoreLog log);

private:
    std::vector<UserCommandDefinition> loadCommands(const std::string& documentsDir);

    CallbackInvoker m_invoke;
    CallbackRelease m_release;

    // The user commands of the last listing, by run key, and where they were read.
    std::mutex m_mutex;
    std::map<std::string, UserCommandDefinition> m_commands;
    std::string m_commandsDir;
    UserScriptLimits m_scriptLimits;
    CoreLog m_log = logToStandardError;
    std::atomic<bool> m_stopScripts{false};
    // The definitions of the last read, the files' stamp then and when it was read.
    std::optional<UserCommandRegistry::FilesStamp> m_loadedStamp;
    long long m_loadedAtNs = 0;
    std::vector<UserCommandDefinition> m_loaded;
};

} // namespace corelib
