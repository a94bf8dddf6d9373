#pragma once

#include "core_generated.h"

namespace corelib {

// Size of the buffer shared with the application for highlight analysis.
inline constexpr size_t kSharedBufferSize = 3145728;

// Markdown analysis for the editor's highlighting (through the shared buffer), cursor context,
// selection widening, HTML rendering and user commands.
class MarkdownService {
public:
    std::pair<int32_t, int32_t> expandToParentRangeU16(uint64_t contentHash, uint32_t start,
                                                       uint32_t end);
    std::vector<CommandOne> getCommands(const std::string& documentsDir, CommandType commandType,
                                        const std::optional<std::string>& langCode);
    CursorContext getCursorContext(uint64_t contentHash, uint32_t start, uint32_t end);
    int64_t getSharedBufferPtr();
    std::string markdownToHtml(const std::string& markdown);
    int32_t parseMarkdownHighlightBySharedBuffer(uint64_t byteLength, uint32_t start, uint32_t end);
    std::optional<std::string> runCommand(const std::string& command, CallbackRef callback);
    MarkdownPreviewFragmentResult tryBuildMarkdownPreviewFragment();
};

} // namespace corelib
