#include "markdown/markdown_service.h"

#include <cstdlib>

namespace corelib {

std::pair<int32_t, int32_t> MarkdownService::expandToParentRangeU16(uint64_t contentHash,
                                                                    uint32_t start, uint32_t end) {
    (void)contentHash;
    (void)start;
    (void)end;
    throw CallError("expandToParentRangeU16 is not available in this core yet");
}

std::vector<CommandOne> MarkdownService::getCommands(const std::string& documentsDir,
                                                     CommandType commandType,
                                                     const std::optional<std::string>& langCode) {
    (void)documentsDir;
    (void)commandType;
    (void)langCode;
    throw CallError("getCommands is not available in this core yet");
}

CursorContext MarkdownService::getCursorContext(uint64_t contentHash, uint32_t start,
                                                uint32_t end) {
    (void)contentHash;
    (void)start;
    (void)end;
    throw CallError("getCursorContext is not available in this core yet");
}

std::string MarkdownService::markdownToHtml(const std::string& markdown) {
    (void)markdown;
    throw CallError("markdownToHtml is not available in this core yet");
}

int32_t MarkdownService::parseMarkdownHighlightBySharedBuffer(uint64_t byteLength, uint32_t start,
                                                              uint32_t end) {
    (void)byteLength;
    (void)start;
    (void)end;
    throw CallError("parseMarkdownHighlightBySharedBuffer is not available in this core yet");
}

std::optional<std::string> MarkdownService::runCommand(const std::string& command,
                                                       CallbackRef callback) {
    (void)command;
    (void)callback;
    throw CallError("runCommand is not available in this core yet");
}

MarkdownPreviewFragmentResult MarkdownService::tryBuildMarkdownPreviewFragment() {

    throw CallError("tryBuildMarkdownPreviewFragment is not available in this core yet");
}

} // namespace corelib

namespace corelib {

// The buffer the application writes note text into and reads highlight results from. It lives
// for the process, 2-byte aligned for UTF-16.
static uint8_t* sharedBuffer() {
    static uint8_t* buffer = static_cast<uint8_t*>(std::aligned_alloc(16, kSharedBufferSize));
    return buffer;
}

int64_t MarkdownService::getSharedBufferPtr() {
    return int64_t(reinterpret_cast<intptr_t>(sharedBuffer()));
}

} // namespace corelib
