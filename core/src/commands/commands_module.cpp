#include "commands/commands_module.h"

#include <chrono>

namespace corelib {

CommandsModule::CommandsModule(CallbackInvoker invoke, CallbackRelease release)
    : m_invoke(std::move(invoke)), m_release(std::move(release)) {}

namespace {

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The files are read again only when one of them changed since the last read.
std::vector<UserCommandDefinition> CommandsModule::loadCommands(const std::string& documentsDir) {
    CoreLog sink;
    auto stamp = UserCommandRegistry::stamp(documentsDir);
    {
        std::lock_guard lock(m_mutex);
        // File times are coarse: a file changed in the same second as the last read may have
        // changed again since without its stamp showing it.
        if (m_loadedStamp == stamp && stamp.newestChangeNs + 1'000'000'000LL < m_loadedAtNs) {
            m_commandsDir = documentsDir;
            return m_loaded;
        }
        sink = m_log;
    }
    const long long readAt = nowNs();
    auto loaded = UserCommandRegistry::load(documentsDir, sink);
    std::lock_guard lock(m_mutex);
    m_commands.clear();
    for (const auto& definition : loaded)
        m_commands.emplace(definition.id, definition);
    m_commandsDir = documentsDir;
    m_loaded = loaded;
    m_loadedStamp = std::move(stamp);
    m_loadedAtNs = readAt;
    return loaded;
}

std::vector<CommandOne> CommandsModule::getCommands(const std::string& documentsDir,
                                                    CommandType commandType,
                                                    const std::optional<std::string>& langCode) {
    (void)commandType; // only user commands exist
    const bool chinese = langCode && (*langCode == "zh" || langCode->rfind("zh-", 0) == 0);
    std::vector<CommandOne> out;
    for (auto& definition : loadCommands(documentsDir)) {
        std::string name = chinese && definition.nameZh && !definition.nameZh->empty()
                               ? std::move(*definition.nameZh)
                               : std::move(definition.name);
        std::optional<std::string> description = chinese && definition.descriptionZh
                                                     ? std::move(definition.descriptionZh)
                                                     : std::move(definition.description);
        // The run key is the id: running reads the script the listing read, never a text
        // the caller supplies.
        out.push_back({definition.id, std::move(name), std::move(description), definition.id});
    }
    return out;
}

std::optional<std::string> CommandsModule::runCommand(const std::string& command,
                                                      CallbackRef callback) {
    // The application keeps the callback until the core releases it, whatever the outcome.
    struct Release {
        const CallbackRelease& release;
        CallbackRef callback;
        ~Release() {
            if (release)
                release(callback);
        }
    } releaseAtEnd{m_release, callback};
    if (!m_invoke)
        throw CallError("user commands cannot reach the editor in this core");
    return run(command,
               [&](const std::string& textCommand) { return m_invoke(callback, textCommand); });
}

std::optional<std::string> CommandsModule::run(const std::string& key,
                                               const TextCommandSender& send) {
    std::optional<UserCommandDefinition> definition;
    std::string documentsDir;
    UserScriptLimits limits;
    auto find = [&] {
        std::lock_guard lock(m_mutex);
        if (auto it = m_commands.find(key); it != m_commands.end())
            definition = it->second;
        documentsDir = m_commandsDir;
        limits = m_scriptLimits;
    };
    find();
    // The files may have gained it since the last listing.
    if (!definition && !documentsDir.empty()) {
        loadCommands(documentsDir);
        find();
    }
    if (!definition)
        throw CallError("there is no user command \"" + key + "\"");
    if (m_stopScripts.load())
        throw CallError("user command \"" + definition->name +
                        "\" was not run: the core is shutting down");
    limits.stop = &m_stopScripts;
    return runUserScript(definition->name, definition->script, send, limits);
}

void CommandsModule::stopUserScripts() {
    m_stopScripts.store(true);
}

void CommandsModule::setCommandsFolder(const std::string& documentsDir) {
    std::lock_guard lock(m_mutex);
    m_commandsDir = documentsDir;
}

void CommandsModule::setUserScriptLimits(const UserScriptLimits& limits) {
    std::lock_guard lock(m_mutex);
    m_scriptLimits = limits;
}

void CommandsModule::setLog(CoreLog log) {
    std::lock_guard lock(m_mutex);
    m_log = log ? std::move(log) : CoreLog(logToStandardError);
    // A new log hears about the files' entries again.
    m_loadedStamp.reset();
}

} // namespace corelib
