/*
 * Answers the core's service calls by handing them to the part that does the work, such as notes,
 * markdown, images, PDF or sharing; some only report that the feature is not built. initLibrary
 * opens a store and publishes it in m_open; note, space, tag and search calls fetch it through
 * notes() and fail until then. m_mutex guards m_open and m_documentsDir but is not held while a
 * note call runs, so the store can be replaced or closed while older calls finish on theirs. User
 * commands also need setCallbacks first.
 */
#include "services/stand_in_services.h"

#include "images/image_service.h"
#include "images/screenshot_stitch.h"
#include "store/store_recovery.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace corelib {

StandInServices::StandInServices(PostToChannel postToChannel)
    : m_postToChannel(std::move(postToChannel)) {}

void StandInServices::initLibrary(const std::string& path) {
    if (path.empty())
        throw CallError("initLibrary needs the documents folder path");
    const std::filesystem::path dir(path);
    if (!dir.is_absolute())
        throw CallError("the documents folder path must be absolute: " + path);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        throw CallError("cannot create the documents folder " + path + ": " + ec.message());
    std::lock_guard lock(m_mutex);
    // Compared as given: opening "/a/b" twice does nothing, while "/a/b/" counts as another folder
    // and opens a new store.
    if (m_open && m_documentsDir == path)
        return;
    // Calls still running on other workers keep the previous store until they finish.
    auto next = std::make_shared<OpenStore>();
    // `next` is filled before m_open changes, so an exception here keeps the previous store in
    // use. m_mutex stays held, so calls to notes() wait for the opening.
    next->store.open(dir);
    next->notes = std::make_unique<NotesService>(next->store);
    next->store.startBackgroundCheck(m_checkDelay);
    // The first list the application asks for is read once now, off its path, so that call
    // finds a read connection ready and the pages it needs in memory.
    next->warmer = std::thread([notes = next->notes.get()] { notes->warmFirstPage(); });
    m_open = std::move(next);
    m_documentsDir = path;
    m_markdown.setCommandsFolder(path);
}

// A bad path is refused before anything is closed. After that no library is open, whether recovery
// succeeds or throws: the store is let go first, and initLibrary has to be called again even for
// the same path.
std::string StandInServices::recoverLibrary(const std::string& path) {
    const std::filesystem::path dir(path);
    if (path.empty() || !dir.is_absolute())
        throw CallError("the documents folder path must be absolute: " + path);
    std::lock_guard lock(m_mutex);
    m_open.reset();
    m_documentsDir.clear();
    const StoreRecovery result = recoverStore(dir);
    return "Recovered " + std::to_string(result.notes) + " notes into a new store. The damaged "
           "store is kept as " + result.keptAs.string() + ".";
}

// Gives up only this object's hold on the store; a note call still running keeps it open until it
// returns. With nothing open this has no effect.
void StandInServices::close() {
    std::lock_guard lock(m_mutex);
    m_open.reset();
    m_documentsDir.clear();
}

std::shared_ptr<NotesService> StandInServices::notes() {
    std::lock_guard lock(m_mutex);
    if (!m_open)
        throw CallError("the core library is not initialised: call initLibrary first");
    // Points at the service but shares ownership of the whole OpenStore. In notes()->noteCount()
    // the temporary lives to the end of the statement, so the store cannot close under the call,
    // although m_mutex is already released.
    return std::shared_ptr<NotesService>(m_open, m_open->notes.get());
}

std::string StandInServices::getTimeZone() {
    return systemTimeZoneName();
}

std::string StandInServices::localApiStart() {
    return "the local HTTP API is not offered by this core; no socket was opened";
}

// The failure goes to the sink's channel as an event, not to the caller, so the call itself
// returns normally. Only when the posting function is missing or refuses the message does the call
// throw.
void StandInServices::publishExportSiteStream(EventSinkRef sink, uint32_t, const std::string&,
                                              bool) {
    // Publishing is not part of this core yet: the stream reports that and ends.
    if (!m_postToChannel ||
        !m_postToChannel(sink.channel, errorReply("site export is not available in this core")))
        throw CallError("the export's event channel cannot be reached");
}

// Checks only the spelling, not whether the zone exists. "Etc/GMT+3" passes; an empty name, an
// absolute path or a POSIX rule such as "CET-1CEST,M3.5.0" does not, the last for its comma and
// dots.
static bool looksLikeZoneName(const std::string& name) {
    return !name.empty() && name.find("..") == std::string::npos && name[0] != '/' &&
           name.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/_+-") ==
               std::string::npos;
}

// Tries the TZ variable, then the /etc/localtime link, then /etc/timezone, and falls back to
// "UTC". A source that is missing or fails looksLikeZoneName passes on to the next, so the result
// is never empty.
std::string systemTimeZoneName() {
    if (const char* tz = std::getenv("TZ")) {
        std::string name = tz;
        // POSIX allows a leading colon: ":Europe/Berlin" becomes "Europe/Berlin".
        if (!name.empty() && name[0] == ':')
            name.erase(0, 1);
        if (looksLikeZoneName(name))
            return name;
    }
    std::error_code ec;
    const auto target = std::filesystem::read_symlink("/etc/localtime", ec);
    if (!ec) {
        const std::string text = target.string();
        // The zone name is what follows "zoneinfo/", which is 9 characters long. In
        // "/usr/share/zoneinfo/Europe/Berlin" it is found at 11, so the name starts at 20. When
        // /etc/localtime is a plain file, read_symlink sets `ec` and this is skipped.
        const auto pos = text.find("zoneinfo/");
        if (pos != std::string::npos && looksLikeZoneName(text.substr(pos + 9)))
            return text.substr(pos + 9);
    }
    std::ifstream file("/etc/timezone");
    std::string name;
    if (file && std::getline(file, name) && looksLikeZoneName(name))
        return name;
    return "UTC";
}

// This and the calls down to searchIndexRebuildInProgress follow one pattern: notes() throws a
// CallError while no library is open, otherwise the arguments go on unchanged and the service's
// exceptions pass through.
NoteCount StandInServices::noteCount() {
    return notes()->noteCount();
}

NoteCreateOut StandInServices::noteCreate(const std::string& title, const std::string& content,
                                          const std::optional<std::string>& spaceId,
                                          const std::vector<std::string>& tags,
                                          const std::string& metaJson, const std::string& device) {
    return notes()->noteCreate(title, content, spaceId, tags, metaJson, device);
}

void StandInServices::noteDelete(const std::vector<std::string>& ids) {
    return notes()->noteDelete(ids);
}

void StandInServices::noteDeletePermanent(const std::vector<std::string>& ids) {
    return notes()->noteDeletePermanent(ids);
}

NoteDetail StandInServices::noteDetailWithDevice(const std::string& noteId,
                                                 const std::optional<bool>& flag,
                                                 const std::string& device) {
    return notes()->noteDetailWithDevice(noteId, flag, device);
}

NoteListOut StandInServices::noteList(const std::optional<std::string>& spaceId,
                                      const std::optional<std::vector<std::string>>& tags,
                                      const std::optional<std::string>& cursor,
                                      const std::optional<std::string>& tag,
                                      const std::optional<std::string>& keyword) {
    return notes()->noteList(spaceId, tags, cursor, tag, keyword);
}

NoteListOut
StandInServices::noteListDeleted(const std::optional<std::string>& cursor,
                                 const std::optional<std::vector<std::string>>& filter) {
    return notes()->noteListDeleted(cursor, filter);
}

void StandInServices::noteMaskAsPinned(const std::string& noteId, bool isPinned) {
    return notes()->noteMaskAsPinned(noteId, isPinned);
}

void StandInServices::noteRestoreDelete(const std::vector<std::string>& ids) {
    return notes()->noteRestoreDelete(ids);
}

NoteListOut StandInServices::noteSearch(const std::optional<std::string>& spaceId,
                                        const std::optional<std::vector<std::string>>& tags,
                                        const std::optional<std::string>& cursor,
                                        const std::optional<std::string>& tag,
                                        const std::optional<std::string>& query) {
    return notes()->noteSearch(spaceId, tags, cursor, tag, query);
}

NoteUpdateOut StandInServices::noteUpdate(
    const std::string& noteId, const std::string& title, const std::string& content,
    const std::optional<std::string>& spaceId, const std::vector<std::string>& tags,
    const std::string& metaJson, const std::string& device, const std::string& historyId,
    const std::optional<std::string>& branch, const std::optional<bool>& flag) {
    return notes()->noteUpdate(noteId, title, content, spaceId, tags, metaJson, device, historyId,
                              branch, flag);
}

SpaceCreateOut StandInServices::spaceCreate(const std::string& name) {
    return notes()->spaceCreate(name);
}

void StandInServices::spaceDelete(const std::string& spaceId) {
    return notes()->spaceDelete(spaceId);
}

SpaceListOut StandInServices::spaceList() {
    return notes()->spaceList();
}

void StandInServices::spaceUpdate(const std::string& spaceId, const std::string& name) {
    return notes()->spaceUpdate(spaceId, name);
}

void StandInServices::spaceUpdateOrder(const std::string& spaceId,
                                       const std::optional<std::string>& prevId,
                                       const std::optional<std::string>& nextId) {
    return notes()->spaceUpdateOrder(spaceId, prevId, nextId);
}

TagFlatListOut StandInServices::tagFlatListWithNoteCount(const std::optional<std::string>& spaceId,
                                                         bool isDeleted, uint32_t page) {
    return notes()->tagFlatListWithNoteCount(spaceId, isDeleted, page);
}

TagListWithNoteCountOut
StandInServices::tagListWithNoteCount(const std::optional<std::string>& parentId,
                                      const std::optional<std::string>& spaceId, bool isDeleted) {
    return notes()->tagListWithNoteCount(parentId, spaceId, isDeleted);
}

// The rebuild runs without m_mutex, so it does not keep other calls, searchIndexRebuildInProgress
// among them, out of notes(). A close() during it lets the store go only when the rebuild ends.
uint32_t StandInServices::rebuildSearchIndex() {
    return notes()->rebuildSearchIndex();
}

bool StandInServices::searchIndexRebuildInProgress() {
    return notes()->searchIndexRebuildInProgress();
}

std::pair<int32_t, int32_t> StandInServices::expandToParentRangeU16(uint64_t contentHash,
                                                                    uint32_t start, uint32_t end) {
    return markdown().expandToParentRangeU16(contentHash, start, end);
}

std::vector<CommandOne> StandInServices::getCommands(const std::string& documentsDir,
                                                     CommandType commandType,
                                                     const std::optional<std::string>& langCode) {
    return markdown().getCommands(documentsDir, commandType, langCode);
}

CursorContext StandInServices::getCursorContext(uint64_t contentHash, uint32_t start,
                                                uint32_t end) {
    return markdown().getCursorContext(contentHash, start, end);
}

int64_t StandInServices::getSharedBufferPtr() {
    return markdown().getSharedBufferPtr();
}

std::string StandInServices::markdownToHtml(const std::string& markdown) {
    return m_markdown.markdownToHtml(markdown);
}

int32_t StandInServices::parseMarkdownHighlightBySharedBuffer(uint64_t byteLength, uint32_t start,
                                                              uint32_t end) {
    return markdown().parseMarkdownHighlightBySharedBuffer(byteLength, start, end);
}

// Writes both functions without a lock, so it has to be called before runCommand can run on
// another thread. An empty `invoke` makes runCommand fail; an empty `release` is skipped.
void StandInServices::setCallbacks(CallbackInvoker invoke, CallbackRelease release) {
    m_invokeCallback = std::move(invoke);
    m_releaseCallback = std::move(release);
}

std::optional<std::string> StandInServices::runCommand(const std::string& command,
                                                       CallbackRef callback) {
    // The application keeps the callback until the core releases it, whatever the outcome.
    struct Release {
        const CallbackRelease& release;
        CallbackRef callback;
        // Runs on return and on exception, and is set up before the m_invokeCallback check so that
        // this failure releases too. A destructor may not throw by default, so an exception from
        // `release` would end the process.
        ~Release() {
            if (release)
                release(callback);
        }
    } releaseAtEnd{m_releaseCallback, callback};
    if (!m_invokeCallback)
        throw CallError("user commands cannot reach the editor in this core");
    return markdown().runCommand(command, [&](const std::string& textCommand) {
        return m_invokeCallback(callback, textCommand);
    });
}

MarkdownPreviewFragmentResult StandInServices::tryBuildMarkdownPreviewFragment() {
    return markdown().tryBuildMarkdownPreviewFragment();
}

// The image calls work on the paths they are given and do not ask for m_open, so they need no
// library opened first.
std::string StandInServices::resizeImage(const std::string& path, uint32_t maxShortSide,
                                         uint32_t maxLongSide) {
    return resizeImageFile(path, maxShortSide, maxLongSide);
}

void StandInServices::generateImageThumbnails(const std::string& documentsDir,
                                              const std::string& storedPath,
                                              const std::vector<uint32_t>& widths) {
    // The qualifier is needed: the plain name would find this method, which hides the free
    // function, and call itself without end.
    corelib::generateImageThumbnails(documentsDir, storedPath, widths);
}

std::string StandInServices::resolveImagePath(const std::string& documentsDir,
                                              const std::string& url,
                                              const std::optional<uint32_t>& width) {
    return corelib::resolveImagePath(documentsDir, url, width);
}

// Exports and imports fail with a CallError at once, before touching a file.
std::string StandInServices::exportNotes(const std::string&,
                                         const std::optional<ExportNotesOptions>&) {
    throw CallError("exporting notes is not built in this core yet");
}

ImportNotesResult StandInServices::importNotes(const std::string&, const std::string&,
                                               const std::optional<ImportNotesOptions>&) {
    throw CallError("importing notes is not built in this core yet");
}

std::string StandInServices::stitchWebScreenshots(const std::string& tilesDir,
                                                  const std::string& outputPath,
                                                  float devicePixelRatio, uint32_t pageHeight,
                                                  uint32_t viewportHeight) {
    return stitchScreenshotTiles(tilesDir, outputPath, devicePixelRatio, pageHeight,
                                 viewportHeight);
}

// Runtime::typesets matches this function's name and queues it to a single worker, so calls
// through that queue reach m_pdf one at a time.
PdfRenderResult StandInServices::compileTypstToPdfV2(const std::string& documentsDir,
                                                     const std::string& markdown,
                                                     const PdfRenderOptions& options) {
    return m_pdf.compileTypstToPdfV2(documentsDir, markdown, options);
}

// Runtime::waitsOnNetwork lists the three sharing calls, which run on two workers, so two of them
// can be inside m_sharing at once.
void StandInServices::tivaraShareDelete(const std::string& noteId) {
    m_sharing.tivaraShareDelete(noteId);
}

std::optional<ShareResult> StandInServices::tivaraShareGet(const std::string& noteId) {
    return m_sharing.tivaraShareGet(noteId);
}

ShareResult StandInServices::tivaraSharePost(const std::string& documentsDir,
                                             const std::string& noteId) {
    return m_sharing.tivaraSharePost(documentsDir, noteId);
}

void StandInServices::verifyOtaArtifact(const std::string&, const std::string&, const std::string&) {
    // Never "verified": the update flow treats this as a failed check.
    throw CallError("update verification is not built in this core yet");
}

} // namespace corelib
