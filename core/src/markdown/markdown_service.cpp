/*
 * Serves two largely separate jobs: analysing note text and running user commands read from files.
 * For text, a highlight call parses or reuses a document, puts it at the front of a short list and
 * writes the result over the input; cursor queries then find it by content hash, and the preview
 * renders the front one. For commands, a listing loads the definitions and caches them by id, and
 * a run looks the id up there, loading again on a miss. Each job has its own locks, so a long
 * script holds up neither analyses nor listings.
 */
#include "markdown/markdown_service.h"

#include "markdown/highlight_result_writer.h"
#include "markdown/markdown_analyzer.h"
#include "markdown/markdown_html_renderer.h"
#include "markdown/user_command_registry.h"
#include "markdown/utf16_text.h"

#include <chrono>
#include <cstdlib>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>

namespace corelib {

namespace {

// The buffer the application writes note text into and reads highlight results from. It lives
// for the process, 2-byte aligned for UTF-16.
uint8_t* sharedBuffer() {
    // Allocated on first use and kept from then on, so an address handed to the application stays
    // valid. A failed allocation is not retried: the null pointer stays, and the shared-buffer
    // call then returns 0.
    static uint8_t* buffer = static_cast<uint8_t*>(std::aligned_alloc(16, kSharedBufferSize));
    return buffer;
}

// Returns no metadata unless the node is a code block or a task. A missing language is passed on
// as an empty optional inside the code block's entry, so "no language" and "no code block" stay
// different answers.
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

// analysisMutex is taken before documentsMutex, when an analysis looks up or stores a document.
// Keep that order: code that asked for analysisMutex while holding documentsMutex could deadlock.
struct MarkdownService::State {
    // One analysis at a time: the analyzer's scratch space, the writer and the shared buffer.
    std::mutex analysisMutex;
    md::MarkdownAnalyzer analyzer;
    md::HighlightResultWriter writer;

    // The user commands of the last listing, by run key, and where they were read.
    std::mutex commandsMutex;
    std::map<std::string, md::UserCommandDefinition> commands;
    std::string commandsDir;
    md::UserScriptLimits scriptLimits;
    // Running scripts get a pointer to this flag, so the State must outlive them. It is atomic
    // because it is set from another thread without a lock, and nothing here clears it again.
    std::atomic<bool> stopScripts{false};
    md::CoreLog log = md::logToStandardError;

    // The definitions of the last read and the files' stamp then.
    std::optional<md::UserCommandRegistry::FilesStamp> loadedStamp;
    long long loadedAtNs = 0;
    std::vector<md::UserCommandDefinition> loaded;

    // Uses the system clock because the value is compared with file change times; a steady clock
    // has an unrelated starting point.
    static long long nowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    // The files are read again only when one of them changed since the last read.
    std::vector<md::UserCommandDefinition> loadCommands(const std::string& documentsDir) {
        md::CoreLog sink;
        // Taken before the files are read. If a file changes during the read, the stored stamp is
        // the older one, so the next call sees a difference and reads again; a stamp taken
        // afterwards could hide that change.
        auto stamp = md::UserCommandRegistry::stamp(documentsDir);
        {
            // Say a file changed at 10.0 s. If it was read at 10.4 s, 11.0 < 10.4 fails and it is
            // read again; if it was read at 11.5 s, 11.0 < 11.5 holds and the cached list is
            // returned. An unset loadedStamp equals no stamp, so the first call reads the files.
            std::lock_guard lock(commandsMutex);
            // File times are coarse: a file changed in the same second as the last read may
            // have changed again since without its stamp showing it.
            if (loadedStamp == stamp && stamp.newestChangeNs + 1'000'000'000LL < loadedAtNs) {
                commandsDir = documentsDir;
                return loaded;
            }
            sink = log;
        }
        // Noted before the read, so the age test above errs towards reading again. The load runs
        // without the lock, using a copy of the log, so slow file access does not block other
        // command calls.
        const long long readAt = nowNs();
        auto fresh = md::UserCommandRegistry::load(documentsDir, sink);
        std::lock_guard lock(commandsMutex);
        commands.clear();
        // emplace does not overwrite: if an id occurs twice, the first definition is the one that
        // runs, though `loaded` keeps both. The map, list and stamp are replaced under one lock,
        // so they belong to the same read.
        for (const auto& definition : fresh)
            commands.emplace(definition.id, definition);
        commandsDir = documentsDir;
        loaded = fresh;
        loadedStamp = std::move(stamp);
        loadedAtNs = readAt;
        return fresh;
    }

    std::mutex documentsMutex;
    std::deque<std::shared_ptr<const md::AnalyzedDocument>> documents; // latest first

    // The returned pointer shares ownership, so a caller can go on using the document after it has
    // been pushed out of the list.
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

    // Hash 0 counts as "no document" without a search. A text pushed out by kKeptDocuments newer
    // ones also ends in CallError, until it is analysed again.
    std::shared_ptr<const md::AnalyzedDocument> known(uint64_t hash) {
        auto doc = hash == 0 ? nullptr : find(hash);
        if (!doc)
            throw CallError("no parsed text with content hash " + std::to_string(hash));
        return doc;
    }
};

MarkdownService::MarkdownService() : m(std::make_unique<State>()) {}
MarkdownService::~MarkdownService() = default;

int64_t MarkdownService::getSharedBufferPtr() {
    return int64_t(reinterpret_cast<intptr_t>(sharedBuffer()));
}

int32_t MarkdownService::parseMarkdownHighlightBySharedBuffer(uint64_t byteLength, uint32_t start,
                                                              uint32_t end) {
    uint8_t* buffer = sharedBuffer();
    if (!buffer || byteLength > kSharedBufferSize || byteLength % 2 != 0)
        return 0;
    return analyzeToBuffer(reinterpret_cast<const char16_t*>(buffer), size_t(byteLength / 2), start,
                           end, buffer, kSharedBufferSize);
}

int32_t MarkdownService::analyzeToBuffer(const char16_t* text, size_t units, uint32_t start,
                                         uint32_t end, uint8_t* out, size_t capacity) {
    // Held until the result is written, since the analyzer, the writer and the shared buffer are
    // each used by one analysis at a time.
    std::lock_guard lock(m->analysisMutex);
    // The text is copied out first: the result is written over it.
    std::u16string copy(text, units);
    const uint64_t hash = md::contentHash(copy.data(), copy.size());
    auto doc = m->find(hash);
    // A text whose analysis stopped is analysed again: this buffer may hold more.
    if (!doc || doc->text != copy || !doc->complete) {
        const auto previous = m->latest();
        // Ranges beyond what the result can hold stop the analysis: "no result" either way.
        doc = m->analyzer.analyze(std::move(copy), hash, previous.get(),
                                  md::HighlightResultWriter::maxRanges(capacity));
    }
    // Done for a reused document too, so that the preview follows the text highlighted last and
    // not the one parsed last.
    m->remember(doc);
    const auto ancestors =
        md::MarkdownAnalyzer::ancestors(*doc, int32_t(std::min<uint32_t>(start, INT32_MAX)),
                                        int32_t(std::min<uint32_t>(end, INT32_MAX)));
    return int32_t(m->writer.write(*doc, ancestors, out, capacity));
}

CursorContext MarkdownService::getCursorContext(uint64_t contentHash, uint32_t start,
                                                uint32_t end) {
    const auto doc = m->known(contentHash);
    CursorContext out;
    for (const auto& tag :
         md::MarkdownAnalyzer::ancestors(*doc, int32_t(std::min<uint32_t>(start, INT32_MAX)),
                                         int32_t(std::min<uint32_t>(end, INT32_MAX))))
        out.ancestorTags.push_back(
            AstTag{MdNodeType(tag.type), tagMetaOf(tag.meta), tag.start, tag.end});
    return out;
}

std::pair<int32_t, int32_t> MarkdownService::expandToParentRangeU16(uint64_t contentHash,
                                                                    uint32_t start, uint32_t end) {
    const auto doc = m->known(contentHash);
    return md::MarkdownAnalyzer::parentRange(*doc, int32_t(std::min<uint32_t>(start, INT32_MAX)),
                                             int32_t(std::min<uint32_t>(end, INT32_MAX)));
}

MarkdownPreviewFragmentResult MarkdownService::tryBuildMarkdownPreviewFragment() {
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

std::string MarkdownService::markdownToHtml(const std::string& markdown) {
    return md::MarkdownHtmlRenderer::render(markdown);
}

std::vector<CommandOne> MarkdownService::getCommands(const std::string& documentsDir,
                                                     CommandType commandType,
                                                     const std::optional<std::string>& langCode) {
    (void)commandType; // only user commands exist
    // Matches "zh" and tags such as "zh-TW", but not "zho": rfind with position 0 tests for the
    // prefix alone.
    const bool chinese = langCode && (*langCode == "zh" || langCode->rfind("zh-", 0) == 0);
    std::vector<CommandOne> out;
    // The loop works on the returned copy, so moving strings out of it leaves the cached
    // definitions intact. The id is copied because it is used twice.
    for (auto& definition : m->loadCommands(documentsDir)) {
        std::string name = chinese && definition.nameZh && !definition.nameZh->empty()
                               ? std::move(*definition.nameZh)
                               : std::move(definition.name);
        std::optional<std::string> description =
            chinese && definition.descriptionZh ? std::move(definition.descriptionZh)
                                                : std::move(definition.description);
        // The run key is the id: running reads the script the listing read, never a text
        // the caller supplies.
        out.push_back({definition.id, std::move(name), std::move(description), definition.id});
    }
    return out;
}

// The definition, folder and limits are copied under the lock and the script runs after its
// release. A key that is still missing after the second lookup throws, as does one missing while
// no folder is known.
std::optional<std::string> MarkdownService::runCommand(const std::string& key,
                                                       const md::TextCommandSender& send) {
    std::optional<md::UserCommandDefinition> definition;
    std::string documentsDir;
    md::UserScriptLimits limits;
    auto find = [&] {
        std::lock_guard lock(m->commandsMutex);
        if (auto it = m->commands.find(key); it != m->commands.end())
            definition = it->second;
        documentsDir = m->commandsDir;
        limits = m->scriptLimits;
    };
    find();
    // The files may have gained it since the last listing.
    if (!definition && !documentsDir.empty()) {
        m->loadCommands(documentsDir);
        find();
    }
    if (!definition)
        throw CallError("there is no user command \"" + key + "\"");
    // A stop raised before this check refuses the run; a later one reaches the script through
    // limits.stop, which replaces any pointer that came with the configured limits.
    if (m->stopScripts.load())
        throw CallError("user command \"" + definition->name + "\" was not run: the core is shutting down");
    limits.stop = &m->stopScripts;
    return md::runUserScript(definition->name, definition->script, send, limits);
}

void MarkdownService::stopUserScripts() {
    m->stopScripts.store(true);
}

// Reads no file itself; the folder is used when runCommand misses a key.
void MarkdownService::setCommandsFolder(const std::string& documentsDir) {
    std::lock_guard lock(m->commandsMutex);
    m->commandsDir = documentsDir;
}

void MarkdownService::setUserScriptLimits(const md::UserScriptLimits& limits) {
    std::lock_guard lock(m->commandsMutex);
    m->scriptLimits = limits;
}

// An empty log restores standard error, so the stored one can be called without a check.
void MarkdownService::setLog(md::CoreLog log) {
    std::lock_guard lock(m->commandsMutex);
    m->log = log ? std::move(log) : md::CoreLog(md::logToStandardError);
    // A new log hears about the files' entries again.
    m->loadedStamp.reset();
}

} // namespace corelib
