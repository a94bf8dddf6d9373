#pragma once

#include "markdown/markdown_analyzer.h"
#include "markdown/markdown_document.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace corelib::md {

// Serialises an analysis as the FlatBuffers highlight result the application reads: the styled
// pieces of the whole text, the headings and the node chain at the selection.
class HighlightResultWriter {
public:
    HighlightResultWriter();
    ~HighlightResultWriter();

    // Writes the result to `out` and returns its size; 0 (and nothing written) when it would not
    // fit in `capacity`.
    size_t write(const AnalyzedDocument& doc, const std::vector<AncestorTag>& ancestors,
                 uint8_t* out, size_t capacity);
    // The most ranges a result of `capacity` bytes can hold.
    static size_t maxRanges(size_t capacity);
    // The size the result would take, whatever the capacity.
    size_t measure(const AnalyzedDocument& doc, const std::vector<AncestorTag>& ancestors);

private:
    // Lays the result out; with `out` null only measures it.
    size_t layout(const AnalyzedDocument& doc, const std::vector<AncestorTag>& ancestors,
                  uint8_t* out, size_t capacity);
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace corelib::md
