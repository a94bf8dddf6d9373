#pragma once

#include "core_api/commands.h"
#include "core_api/markdown.h"
#include "markdown/user_command_registry.h"
#include "markdown/user_script.h"

#include <memory>

namespace corelib {

// Size of the buffer shared with the application for highlight analysis.
inline constexpr size_t kSharedBufferSize = 3145728;

// Markdown analysis for the editor's highlighting (through the shared buffer), cursor context,
// selection widening, HTML rendering and user commands. Thread-safe: analyses run one at a time;
// the parsed documents kept for the cursor calls are immutable and read without blocking them.
class MarkdownService {
public:
    MarkdownService();
    ~MarkdownService();

    std::pair<int32_t, int32_t> expandToParentRangeU16(uint64_t contentHash, uint32_t start,
                                                       uint32_t end);
    std::vector<CommandOne> getCommands(const std::string& documentsDir, CommandType commandType,
                                        const std::optional<std::string>& langCode);
    CursorContext getCursorContext(uint64_t contentHash, uint32_t start, uint32_t end);
    int64_t getSharedBufferPtr();
    std::string markdownToHtml(const std::string& markdown);
    int32_t parseMarkdownHighlightBySharedBuffer(uint64_t byteLength, uint32_t start, uint32_t end);
    // Runs the user command listed under `key` by the last getCommands (the files are read
    // again when the key is not among them); its text commands go to `send`.
    std::optional<std::string> runCommand(const std::string& key, const md::TextCommandSender& send);
    // The documents folder whose command files runCommand reads when no listing came first.
    void setCommandsFolder(const std::string& documentsDir);
    // Time and memory a user command may take (tests shorten the time).
    void setUserScriptLimits(const md::UserScriptLimits& limits);
    // Stops the user commands running now and refuses later ones (the core shuts down).
    void stopUserScripts();
    // Where skipped command entries are reported; the standard error stream by default.
    void setLog(md::CoreLog log);
    MarkdownPreviewFragmentResult tryBuildMarkdownPreviewFragment();

    // The analysis behind the shared-buffer call: `units` UTF-16 units at `text` (which may lie
    // in `out`) are analysed and the result written to `out`. Returns the result's size, 0 when
    // it does not fit in `capacity`.
    int32_t analyzeToBuffer(const char16_t* text, size_t units, uint32_t start, uint32_t end,
                            uint8_t* out, size_t capacity);

    // How many parsed documents are kept for the cursor calls.
    static constexpr size_t kKeptDocuments = 4;

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace corelib
