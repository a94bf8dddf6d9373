#pragma once

#include "core_api/markdown.h"

#include <memory>

namespace corelib {

// Size of the buffer shared with the application for highlight analysis.
inline constexpr size_t kSharedBufferSize = 3145728;

// Markdown analysis for the editor's highlighting (through the shared buffer), cursor context,
// selection widening and HTML rendering. Thread-safe: analyses run one at a time; the parsed
// documents kept for the cursor calls are immutable and read without blocking them.
class MarkdownModule final : public MarkdownCalls {
public:
    MarkdownModule();
    ~MarkdownModule() override;

    std::pair<int32_t, int32_t> expandToParentRangeU16(uint64_t contentHash, uint32_t start,
                                                       uint32_t end) override;
    CursorContext getCursorContext(uint64_t contentHash, uint32_t start, uint32_t end) override;
    int64_t getSharedBufferPtr() override;
    std::string markdownToHtml(const std::string& markdown) override;
    int32_t parseMarkdownHighlightBySharedBuffer(uint64_t byteLength, uint32_t start,
                                                 uint32_t end) override;
    MarkdownPreviewFragmentResult tryBuildMarkdownPreviewFragment() override;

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
