#pragma once

#include "core_generated.h"
#include "markdown/markdown_service.h"
#include "notes/notes_service.h"
#include "pdf/pdf_service.h"
#include "sharing/sharing_service.h"
#include "store/store.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

namespace corelib {

// The services this core offers. Calls run on the runtime's worker threads.
class StandInServices : public CoreServices {
public:
    // Sends one message to an application channel (the event sinks of streams); false when the
    // application did not take it.
    using PostToChannel =
        std::function<bool(int64_t channel, const std::vector<uint8_t>& message)>;

    explicit StandInServices(PostToChannel postToChannel = {});

    // Calls an application callback with one text and waits for its answer (a CallError when
    // it fails); tells the application a callback is no longer needed.
    using CallbackInvoker =
        std::function<std::optional<std::string>(CallbackRef callback, const std::string& text)>;
    using CallbackRelease = std::function<void(CallbackRef callback)>;
    // Set once, before calls arrive; without it user commands answer an error.
    void setCallbacks(CallbackInvoker invoke, CallbackRelease release);

    void initLibrary(const std::string& path) override;
    std::string getTimeZone() override;
    std::string localApiStart() override;
    void publishExportSiteStream(EventSinkRef sink, uint32_t siteId, const std::string& options,
                                 bool fresh) override;

    NoteCount noteCount() override;
    NoteCreateOut noteCreate(const std::string& title, const std::string& content,
                             const std::optional<std::string>& spaceId,
                             const std::vector<std::string>& tags, const std::string& metaJson,
                             const std::string& device) override;
    void noteDelete(const std::vector<std::string>& ids) override;
    void noteDeletePermanent(const std::vector<std::string>& ids) override;
    NoteDetail noteDetailWithDevice(const std::string& noteId, const std::optional<bool>& flag,
                                    const std::string& device) override;
    NoteListOut noteList(const std::optional<std::string>& spaceId,
                         const std::optional<std::vector<std::string>>& tags,
                         const std::optional<std::string>& cursor,
                         const std::optional<std::string>& tag,
                         const std::optional<std::string>& keyword) override;
    NoteListOut noteListDeleted(const std::optional<std::string>& cursor,
                                const std::optional<std::vector<std::string>>& filter) override;
    void noteMaskAsPinned(const std::string& noteId, bool isPinned) override;
    void noteRestoreDelete(const std::vector<std::string>& ids) override;
    NoteListOut noteSearch(const std::optional<std::string>& spaceId,
                           const std::optional<std::vector<std::string>>& tags,
                           const std::optional<std::string>& cursor,
                           const std::optional<std::string>& tag,
                           const std::optional<std::string>& query) override;
    NoteUpdateOut noteUpdate(const std::string& noteId, const std::string& title,
                             const std::string& content, const std::optional<std::string>& spaceId,
                             const std::vector<std::string>& tags, const std::string& metaJson,
                             const std::string& device, const std::string& historyId,
                             const std::optional<std::string>& branch,
                             const std::optional<bool>& flag) override;
    SpaceCreateOut spaceCreate(const std::string& name) override;
    void spaceDelete(const std::string& spaceId) override;
    SpaceListOut spaceList() override;
    void spaceUpdate(const std::string& spaceId, const std::string& name) override;
    void spaceUpdateOrder(const std::string& spaceId, const std::optional<std::string>& prevId,
                          const std::optional<std::string>& nextId) override;
    TagFlatListOut tagFlatListWithNoteCount(const std::optional<std::string>& spaceId,
                                            bool isDeleted, uint32_t page) override;
    TagListWithNoteCountOut tagListWithNoteCount(const std::optional<std::string>& parentId,
                                                 const std::optional<std::string>& spaceId,
                                                 bool isDeleted) override;
    uint32_t rebuildSearchIndex() override;
    bool searchIndexRebuildInProgress() override;
    std::pair<int32_t, int32_t> expandToParentRangeU16(uint64_t contentHash, uint32_t start,
                                                       uint32_t end) override;
    std::vector<CommandOne> getCommands(const std::string& documentsDir, CommandType commandType,
                                        const std::optional<std::string>& langCode) override;
    CursorContext getCursorContext(uint64_t contentHash, uint32_t start, uint32_t end) override;
    int64_t getSharedBufferPtr() override;
    std::string markdownToHtml(const std::string& markdown) override;
    int32_t parseMarkdownHighlightBySharedBuffer(uint64_t byteLength, uint32_t start,
                                                 uint32_t end) override;
    std::optional<std::string> runCommand(const std::string& command,
                                          CallbackRef callback) override;
    MarkdownPreviewFragmentResult tryBuildMarkdownPreviewFragment() override;

    // Images of the asset store, for real (libvips).
    std::string resizeImage(const std::string& path, uint32_t maxShortSide,
                            uint32_t maxLongSide) override;
    void generateImageThumbnails(const std::string& documentsDir, const std::string& storedPath,
                                 const std::vector<uint32_t>& widths) override;
    std::string resolveImagePath(const std::string& documentsDir, const std::string& url,
                                 const std::optional<uint32_t>& width) override;

    // Features this core does not offer yet: each answers an error naming the feature.
    std::string exportNotes(const std::string& documentsDir,
                            const std::optional<ExportNotesOptions>& options) override;
    ImportNotesResult importNotes(const std::string& documentsDir, const std::string& sourcePath,
                                  const std::optional<ImportNotesOptions>& options) override;
    std::string stitchWebScreenshots(const std::string& tilesDir, const std::string& outputPath,
                                     float devicePixelRatio, uint32_t pageHeight,
                                     uint32_t viewportHeight) override;
    PdfRenderResult compileTypstToPdfV2(const std::string& documentsDir, const std::string& markdown,
                                        const PdfRenderOptions& options) override;
    void tivaraShareDelete(const std::string& noteId) override;
    std::optional<ShareResult> tivaraShareGet(const std::string& noteId) override;
    ShareResult tivaraSharePost(const std::string& documentsDir, const std::string& noteId) override;
    void verifyOtaArtifact(const std::string& path, const std::string& sha256Hex,
                           const std::string& signatureBase64) override;

    // Keeps the damaged store below `path` aside and puts a store with everything that could be
    // read from it in its place; answers what was done, for the user. The store is closed
    // meanwhile; initLibrary opens the new one.
    std::string recoverLibrary(const std::string& path) override;

    // How long after opening the store its full check starts (it competes with start-up).
    void setBackgroundCheckDelay(std::chrono::milliseconds delay) { m_checkDelay = delay; }

    void close();
    // The open store; a CallError when initLibrary has not run.
    // The notes of the open store, kept alive for the caller even if initLibrary reopens it.
    std::shared_ptr<NotesService> notes();
    MarkdownService& markdown() { return m_markdown; }
    PdfService& pdf() { return m_pdf; }
    SharingService& sharing() { return m_sharing; }

private:
    std::mutex m_mutex;
    struct OpenStore {
        Store store;
        std::unique_ptr<NotesService> notes; // declared after the store: destroyed first
        std::thread warmer;                  // destroyed before the notes it warms
        ~OpenStore() {
            if (warmer.joinable())
                warmer.join();
        }
    };
    std::chrono::milliseconds m_checkDelay{10000};
    std::shared_ptr<OpenStore> m_open;
    MarkdownService m_markdown;
    PdfService m_pdf;
    SharingService m_sharing{[this] { return notes(); }};
    std::string m_documentsDir;
    PostToChannel m_postToChannel;
    CallbackInvoker m_invokeCallback;
    CallbackRelease m_releaseCallback;
};

// The system's IANA time-zone name ("Europe/Berlin"), "UTC" when none can be found.
std::string systemTimeZoneName();

} // namespace corelib
