/*
 * Publishes a note as a self-contained web page on a sharing service, and looks up or deletes that
 * share. A post reads the note and its share record, renders the page, sends it, then checks the
 * answer before storing the token and the record. Tokens belong in the SecretStore under a key
 * made from the share id, while the other details sit in the library's database. A record may
 * still carry its token, so code that needs one goes through tokenOf, which handles both places.
 * One mutex guards the base address and the note of which library has had its tokens moved; it is
 * not held during requests.
 */
#include "sharing/sharing_module.h"

#include "images/image_service.h"
#include "markdown/markdown_html_renderer.h"
#include "notes/note_text.h"
#include "notes/notes_store.h"
#include "sharing/https_client.h"
#include "sharing/share_store.h"
#include "store/sqlite_connection.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>

#ifndef TULM_SHARE_BASE_URL
#define TULM_SHARE_BASE_URL ""
#endif

namespace corelib {

namespace {

constexpr const char* kNotConfigured = "Sharing is not configured in this build";

// The colon in the prefix ends the host part, so a longer host name that merely begins with these
// digits does not match. The name localhost does not match either.
bool isLoopbackHttp(const std::string& url) {
    return url.starts_with("http://127.0.0.1:") || url == "http://127.0.0.1";
}

// Paths are appended with their own leading slash, so slashes left here would be doubled.
std::string withoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

// Standard base64 with padding. The casts to uint8_t matter where char is signed: a byte above 127
// would otherwise extend its sign over the other bits.
std::string base64(const std::string& bytes) {
    static constexpr char table[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for input shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // One or two bytes are left. "Ma" gives the indexes 19, 22 and 4, hence "TWE="; a single byte
    // gives two characters and two equals signs.
    if (i < bytes.size()) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= uint8_t(bytes[i + 1]) << 8;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The jpg and svg extensions differ from their registered subtypes; others are used as they are,
// so png becomes image/png.
std::string mimeOf(const std::string& path) {
    const std::string ext = path.substr(path.find_last_of('.') + 1);
    if (ext == "jpg" || ext == "jpeg")
        return "image/jpeg";
    if (ext == "svg")
        return "image/svg+xml";
    return "image/" + ext;
}

// An id the service gave us goes into a URL path: only a plain token is taken.
bool isPlainId(const std::string& id) {
    return !id.empty() && id.size() <= 128 &&
           std::all_of(id.begin(), id.end(), [](char c) {
               // isalnum is undefined for negative values, which a plain char can hold.
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
           });
}

// Builds the record from the service's JSON answer. Missing or wrongly typed fields become an
// empty text or 0; that is accepted for the times, but the id, address and token are required.
ShareRecord recordFrom(const std::string& noteId, const HttpResponse& response,
                       const std::string& previousToken) {
    nlohmann::json body;
    try {
        body = nlohmann::json::parse(response.body);
    } catch (const nlohmann::json::exception&) {
        throw CallError("the sharing service answered something that is not JSON");
    }
    if (!body.is_object())
        throw CallError("the sharing service answered something unexpected");
    auto text = [&](const char* key) -> std::string {
        const auto it = body.find(key);
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto number = [&](const char* key) -> int64_t {
        const auto it = body.find(key);
        return it != body.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
    };
    ShareRecord record{noteId, text("id"), text("url"), number("created_at"),
                       number("expires_at"), text("token")};
    // An answer to an update may leave the token out, and the one already in use then stays valid
    // for the record. For a first share previousToken is empty, so the service must supply one.
    if (record.token.empty())
        record.token = previousToken;
    if (!isPlainId(record.shareId) || record.token.empty() ||
        !(record.url.starts_with("https://") || record.url.starts_with("http://")))
        throw CallError("the sharing service's answer lacks the share's id, address or token");
    return record;
}

// Leaves the token out, so it does not reach the application with the result.
ShareResult resultOf(const ShareRecord& record) {
    return ShareResult{record.shareId, record.createdAt, record.expiresAt, record.url};
}

std::string failureOf(const HttpResponse& response) {
    return "the sharing service answered " + std::to_string(response.status);
}

} // namespace

SharingModule::SharingModule(LibraryAccess library, std::shared_ptr<SecretStore> secrets)
    : m_library(std::move(library)), m_secrets(std::move(secrets)),
      m_baseUrl(TULM_SHARE_BASE_URL) {}

// Moves tokens from the database to the credential store and returns how many went. Each token is
// stored first and blanked in its row afterwards, so an interruption between the two leaves it in
// both places rather than in neither.
size_t SharingModule::moveStoredTokens(Library& library) {
    const std::vector<ShareRecord> stored =
        library.access().read([](SqliteConnection& c) { return ShareStore(c).withStoredTokens(); });
    size_t moved = 0;
    for (ShareRecord record : stored) {
        // Copied first because keepToken clears the record's token, and clearToken needs the value
        // to compare.
        const std::string token = record.token;
        try {
            keepToken(record);
        } catch (const SecretStoreError&) {
            // Kept in the record until a later opening of the folder can move it.
            continue;
        }
        library.access().write([&](SqliteConnection& c) { ShareStore(c).clearToken(record.noteId, token); });
        ++moved;
    }
    return moved;
}

// Runs the move on the first call for each opened library. The mutex is released before moving, so
// another call may go ahead while rows still hold tokens; tokenOf copes with that.
void SharingModule::moveStoredTokensOnce(const std::shared_ptr<Library>& library) {
    {
        std::lock_guard lock(m_mutex);
        // Locking the weak reference yields null once the earlier library is gone, so a new one at
        // the same address is not taken for it.
        if (m_movedFor.lock() == library)
            return;
        m_movedFor = library;
    }
    moveStoredTokens(*library);
}

// Clears the token only after the write succeeded. If the write throws, the record still holds its
// token, and callers rely on that to save it in the database instead.
void SharingModule::keepToken(ShareRecord& record) {
    m_secrets->write(tokenKey(record.shareId), "Tulm Note share " + record.shareId, record.token);
    record.token.clear();
}

// Prefers a token still in the record, then asks the credential store. A failed read and an absent
// token both become a CallError, since the service cannot be asked to change a share without it.
std::string SharingModule::tokenOf(const ShareRecord& record) {
    if (!record.token.empty())
        return record.token; // not moved yet
    std::optional<std::string> token;
    try {
        token = m_secrets->read(tokenKey(record.shareId));
    } catch (const SecretStoreError& e) {
        throw CallError(std::string("The share's token could not be read: ") + e.what());
    }
    if (!token || token->empty())
        throw CallError("The share's token is missing from the system credential store");
    return *token;
}

void SharingModule::setBaseUrl(std::string baseUrl) {
    std::lock_guard lock(m_mutex);
    m_baseUrl = std::move(baseUrl);
}

// Returns a copy, so the caller's text is unaffected by a later setBaseUrl.
std::string SharingModule::baseUrl() const {
    std::lock_guard lock(m_mutex);
    return m_baseUrl;
}

// Gives the trimmed address or throws. Callers take it once per operation, so all requests of that
// operation go to the same service.
std::string SharingModule::requireBaseUrl() const {
    const std::string url = withoutTrailingSlash(baseUrl());
    if (url.empty())
        throw CallError(kNotConfigured);
    if (!url.starts_with("https://") && !isLoopbackHttp(url))
        throw CallError("the sharing service's address must use https: " + url);
    return url;
}

// Renders the note into one HTML page whose images are embedded as data addresses. The title is
// escaped because it is placed straight into the markup; the size limit is tested before each
// image is added and again at the end.
std::string SharingModule::sharePage(const std::string& documentsDir, const std::string& title,
                                      const std::string& markdown) {
    const std::string body = md::MarkdownHtmlRenderer::render(markdown);
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>" + note_text::escapeHtml(title) + "</title><style>"
        "body{font-family:system-ui,sans-serif;line-height:1.6;max-width:46rem;margin:2rem auto;"
        "padding:0 1rem;color:#1f2328}img{max-width:100%}pre{background:#f6f8fa;padding:.8rem;"
        "overflow:auto;border-radius:6px}code{font-family:ui-monospace,monospace}"
        "blockquote{margin:0;padding-left:1rem;border-left:3px solid #d0d7de;color:#57606a}"
        "table{border-collapse:collapse}td,th{border:1px solid #d0d7de;padding:.3rem .6rem}"
        "</style></head><body><article>\n";
    // Stored images travel inside the page; any other image address is dropped.
    static constexpr std::string_view marker = "src=\"";
    // pos marks the first byte of body not yet copied. For <img src="a.png"> the marker is found
    // at 5, the address spans 10 to 15, and copying resumes at 15 with the closing quote.
    size_t pos = 0;
    while (pos < body.size()) {
        const size_t at = body.find(marker, pos);
        if (at == std::string::npos) {
            page.append(body, pos, std::string::npos);
            break;
        }
        const size_t start = at + marker.size();
        const size_t end = body.find('"', start);
        if (end == std::string::npos) {
            page.append(body, pos, std::string::npos);
            break;
        }
        page.append(body, pos, start - pos);
        const std::string url = body.substr(start, end - start);
        try {
            const std::string path = resolveImagePath(documentsDir, url, std::nullopt);
            std::ifstream file(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
            // Base64 turns 3 bytes into 4, so an image of 3,000,000 bytes counts as 4,000,000
            // here, before the work of encoding it.
            if (page.size() + bytes.size() * 4 / 3 > kMaxPageBytes)
                throw CallError("The note is too large to share (more than 20 MiB with its images)");
            page += "data:" + mimeOf(path) + ";base64," + base64(bytes);
        } catch (const CallError& e) {
            // The size error is told from a failed image lookup by its opening words, so this text
            // must match the message thrown above; otherwise the error would be swallowed and the
            // image left out.
            if (std::string_view(e.what()).starts_with("The note is too large"))
                throw;
        }
        pos = end;
    }
    page += "\n</article></body></html>\n";
    if (page.size() > kMaxPageBytes)
        throw CallError("The note is too large to share (more than 20 MiB with its images)");
    return page;
}

// Creates the note's share, or updates it in place when a record exists. The database is written
// only after the service accepted the page and its answer passed recordFrom, so a failed request
// leaves the existing record as it was.
ShareResult SharingModule::tivaraSharePost(const std::string& documentsDir,
                                            const std::string& noteId) {
    const std::string base = requireBaseUrl();
    const auto library = m_library();
    moveStoredTokensOnce(library);
    // The note and its record are read together and copied out, so no database access stays open
    // during the network request.
    const auto [note, existing] = library->access().read([&](SqliteConnection& c) {
        auto found = NotesStore(c).detail(noteId);
        if (!found)
            throw CallError("note not found: " + noteId);
        return std::make_pair(std::move(found->second), ShareStore(c).find(noteId));
    });
    nlohmann::json body{{"note_id", noteId},
                        {"title", note.title},
                        {"html", sharePage(documentsDir, note.title, note.content)}};
    HttpRequest request;
    request.method = existing ? "PUT" : "POST";
    request.url = base + "/v1/shares" + (existing ? "/" + existing->shareId : "");
    request.headers = {"Content-Type: application/json", "Accept: application/json"};
    // Fetched before sending, so an update whose token cannot be found fails without contacting
    // the service.
    const std::string token = existing ? tokenOf(*existing) : std::string();
    if (existing)
        request.headers.push_back("Authorization: Bearer " + token);
    // Invalid UTF-8 in the note would make dump throw by default; this handler puts the
    // replacement character in its place.
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    request.allowPlainHttp = isLoopbackHttp(base);
    const HttpResponse response = sendHttpRequest(request);
    if (response.status < 200 || response.status >= 300)
        throw CallError("Sharing failed: " + failureOf(response));
    ShareRecord record = recordFrom(noteId, response, token);
    const std::string newToken = record.token;
    // True when the credential store already has this very token under the same share id, as when
    // an update's answer omits it. The store is then not written again, but the record's token
    // must still be cleared to keep it out of the database.
    const bool alreadyKept = existing && existing->token.empty() &&
                             existing->shareId == record.shareId && newToken == token;
    if (alreadyKept) {
        record.token.clear();
    } else {
        try {
            keepToken(record);
        } catch (const SecretStoreError& e) {
            if (!existing) {
                // A public page whose token cannot be kept could never be removed again.
                withdraw(base, record.shareId, newToken);
                throw CallError(std::string("Sharing needs the system credential store to keep "
                                            "the share's token: ") + e.what());
            }
            // An earlier share's new token stays with its record rather than be lost; the next
            // opening of the folder moves it.
        }
    }
    // Tokens are keyed by share id, so when the service answers an update with a new id, the old
    // entry would otherwise stay behind.
    if (existing && existing->shareId != record.shareId)
        forgetToken(existing->shareId);
    library->access().write([&](SqliteConnection& c) {
        // The note may have gone while the service answered; its share goes with it then.
        if (NotesStore(c).seqOf(noteId))
            ShareStore(c).put(record);
    });
    return resultOf(record);
}

// Answers from the local record without asking the service, yet still needs a valid base address.
std::optional<ShareResult> SharingModule::tivaraShareGet(const std::string& noteId) {
    requireBaseUrl();
    const auto library = m_library();
    moveStoredTokensOnce(library);
    const std::optional<ShareRecord> record = library->access().read(
        [&](SqliteConnection& c) { return ShareStore(c).find(noteId); });
    if (!record)
        return std::nullopt;
    return resultOf(*record);
}

// Deletes at the service first, then the row, then the token. If the service refuses, row and
// token remain and the call can be repeated; a note without a record is left alone.
void SharingModule::tivaraShareDelete(const std::string& noteId) {
    const std::string base = requireBaseUrl();
    const auto library = m_library();
    moveStoredTokensOnce(library);
    const std::optional<ShareRecord> record = library->access().read(
        [&](SqliteConnection& c) { return ShareStore(c).find(noteId); });
    if (!record)
        return;
    HttpRequest request;
    request.method = "DELETE";
    request.url = base + "/v1/shares/" + record->shareId;
    request.headers = {"Authorization: Bearer " + tokenOf(*record)};
    request.allowPlainHttp = isLoopbackHttp(base);
    const HttpResponse response = sendHttpRequest(request);
    // Gone already counts as deleted.
    if ((response.status < 200 || response.status >= 300) && response.status != 404)
        throw CallError("Deleting the share failed: " + failureOf(response));
    library->access().write([&](SqliteConnection& c) { ShareStore(c).remove(noteId); });
    forgetToken(record->shareId);
}

// Swallows a credential store failure, so it cannot turn a finished share or deletion into an
// error.
void SharingModule::forgetToken(const std::string& shareId) {
    try {
        m_secrets->remove(tokenKey(shareId));
    } catch (const SecretStoreError&) {
        // A leftover token opens nothing: its share is gone.
    }
}

// Takes the token as an argument because it is in neither the credential store nor the database at
// this point. A CallError stops here so that it does not replace the error the caller is about to
// throw.
void SharingModule::withdraw(const std::string& base, const std::string& shareId,
                             const std::string& token) {
    HttpRequest request;
    request.method = "DELETE";
    request.url = base + "/v1/shares/" + shareId;
    request.headers = {"Authorization: Bearer " + token};
    request.allowPlainHttp = isLoopbackHttp(base);
    try {
        sendHttpRequest(request);
    } catch (const CallError&) {
        // The caller reports the credential store's refusal; this was the best left to do.
    }
}

} // namespace corelib
