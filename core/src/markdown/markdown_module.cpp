/*
 * Turns UTF-16 note text into immutable parsed documents and answers later questions from a short
 * list of them. The highlight call hashes the text, reuses or builds a document, moves it to the
 * front of the list and writes the result over the input. Cursor and parent-range queries look a
 * document up by content hash, so that text must have been analysed before and still be kept; the
 * preview renders the front one. One mutex serialises analyses and another guards just the list,
 * so queries need not wait for a running analysis.
 */
#include "markdown/markdown_module.h"

#include "markdown/highlight_result_writer.h"
#include "markdown/markdown_analyzer.h"
#include "markdown/markdown_html_renderer.h"
#include "markdown/utf16_text.h"

#include <cstdlib>
#include <deque>
#include <mutex>

namespace corelib {

namespace {

// The buffer the application writes note text into and reads highlight results from. It lives
// for the process, 2-byte aligned for UTF-16.
uint8_t* sharedBuffer() {
    // A function-local static is initialised once even if several threads get here first together.
    // aligned_alloc expects a size that is a multiple of the alignment, and 3145728 is 16 *
    // 196608.
    static uint8_t* buffer = static_cast<uint8_t*>(std::aligned_alloc(16, kSharedBufferSize));
    return buffer;
}

// A code block without a language still gets a codeBlock entry, just with no language in it, so it
// stays distinct from a node that is no code block. In the same way an unchecked task gets a task
// entry holding false.
std::optional<TagMeta> tagMetaOf(const md::NodeMeta* meta) {
    if (!meta || (!meta->codeBlock && !meta->task))
        return std::nullopt;
    TagMeta out;
    if (meta->codeBlock)
        out.codeBlock = CodeBlockMeta{meta->hasLang ? std::optional(meta->lang) : std::nullopt};
    if (meta->task)
        out.task = TaskMeta{meta->checked};
    return out;
}

} // namespace

struct MarkdownModule::State {
    // One analysis at a time: the analyzer's scratch space, the writer and the shared buffer.
    std::mutex analysisMutex;
    md::MarkdownAnalyzer analyzer;
    md::HighlightResultWriter writer;

    std::mutex documentsMutex;
    std::deque<std::shared_ptr<const md::AnalyzedDocument>> documents; // latest first

    std::shared_ptr<const md::AnalyzedDocument> find(uint64_t hash) {
        std::lock_guard lock(documentsMutex);
        for (const auto& doc : documents)
            if (doc->hash == hash)
                return doc;
        return nullptr;
    }

    std::shared_ptr<const md::AnalyzedDocument> latest() {
        std::lock_guard lock(documentsMutex);
        return documents.empty() ? nullptr : documents.front();
    }

    // Keeps at most one document per hash, with the newest use in front. With D C B A kept, adding
    // B gives B D C A, and adding E then drops A. `doc` must not refer to an element of the list
    // itself, because the erase would destroy it before the push.
    void remember(const std::shared_ptr<const md::AnalyzedDocument>& doc) {
        std::lock_guard lock(documentsMutex);
        for (auto it = documents.begin(); it != documents.end(); ++it) {
            if ((*it)->hash == doc->hash) {
                documents.erase(it);
                break;
            }
        }
        documents.push_front(doc);
        while (documents.size() > kKeptDocuments)
            documents.pop_back();
    }

    std::shared_ptr<const md::AnalyzedDocument> known(uint64_t hash) {
        auto doc = hash == 0 ? nullptr : find(hash);
        if (!doc)
            throw CallError("no parsed text with content hash " + std::to_string(hash));
        return doc;
    }
};

MarkdownModule::MarkdownModule() : m(std::make_unique<State>()) {}
MarkdownModule::~MarkdownModule() = default;

int64_t MarkdownModule::getSharedBufferPtr() {
    return int64_t(reinterpret_cast<intptr_t>(sharedBuffer()));
}

int32_t MarkdownModule::parseMarkdownHighlightBySharedBuffer(uint64_t byteLength, uint32_t start,
                                                             uint32_t end) {
    uint8_t* buffer = sharedBuffer();
    // An odd byte count cannot be a whole number of UTF-16 units. These rejections return 0, the
    // same answer as for a result that does not fit.
    if (!buffer || byteLength > kSharedBufferSize || byteLength % 2 != 0)
        return 0;
    return analyzeToBuffer(reinterpret_cast<const char16_t*>(buffer), size_t(byteLength / 2), start,
                           end, buffer, kSharedBufferSize);
}

int32_t MarkdownModule::analyzeToBuffer(const char16_t* text, size_t units, uint32_t start,
                                        uint32_t end, uint8_t* out, size_t capacity) {
    std::lock_guard lock(m->analysisMutex);
    // The text is copied out first: the result is written over it.
    std::u16string copy(text, units);
    const uint64_t hash = md::contentHash(copy.data(), copy.size());
    // The hash just picks a candidate; comparing the full text keeps two texts with equal hashes
    // from sharing one result.
    auto doc = m->find(hash);
    // A text whose analysis stopped is analysed again: this buffer may hold more.
    if (!doc || doc->text != copy || !doc->complete) {
        const auto previous = m->latest();
        // Ranges beyond what the result can hold stop the analysis: "no result" either way.
        doc = m->analyzer.analyze(std::move(copy), hash, previous.get(),
                                  md::HighlightResultWriter::maxRanges(capacity));
    }
    m->remember(doc);
    // Offsets arrive unsigned but the analyzer takes int32_t. Clamping turns 4294967295 into
    // 2147483647, where a bare cast would give -1.
    const auto ancestors =
        md::MarkdownAnalyzer::ancestors(*doc, int32_t(std::min<uint32_t>(start, INT32_MAX)),
                                        int32_t(std::min<uint32_t>(end, INT32_MAX)));
    return int32_t(m->writer.write(*doc, ancestors, out, capacity));
}

CursorContext MarkdownModule::getCursorContext(uint64_t contentHash, uint32_t start, uint32_t end) {
    const auto doc = m->known(contentHash);
    CursorContext out;
    for (const auto& tag :
         md::MarkdownAnalyzer::ancestors(*doc, int32_t(std::min<uint32_t>(start, INT32_MAX)),
                                         int32_t(std::min<uint32_t>(end, INT32_MAX))))
        out.ancestorTags.push_back(
            AstTag{MdNodeType(tag.type), tagMetaOf(tag.meta), tag.start, tag.end});
    return out;
}

std::pair<int32_t, int32_t> MarkdownModule::expandToParentRangeU16(uint64_t contentHash,
                                                                   uint32_t start, uint32_t end) {
    const auto doc = m->known(contentHash);
    return md::MarkdownAnalyzer::parentRange(*doc, int32_t(std::min<uint32_t>(start, INT32_MAX)),
                                             int32_t(std::min<uint32_t>(end, INT32_MAX)));
}

// Failure is reported in the returned value, not thrown: with nothing analysed yet the hash is 0,
// while a rendering error keeps the document's hash beside the message.
MarkdownPreviewFragmentResult MarkdownModule::tryBuildMarkdownPreviewFragment() {
    const auto doc = m->latest();
    if (!doc)
        return {false, 0, {}, std::string("no note text has been analysed yet")};
    try {
        const std::string html =
            md::MarkdownHtmlRenderer::render(md::utf16ToUtf8(doc->text.data(), doc->text.size()));
        return {true, doc->hash, html, std::nullopt};
    } catch (const std::exception& e) {
        return {false, doc->hash, {}, std::string(e.what())};
    }
}

std::string MarkdownModule::markdownToHtml(const std::string& markdown) {
    return md::MarkdownHtmlRenderer::render(markdown);
}

} // namespace corelib
