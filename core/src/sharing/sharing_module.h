#pragma once

#include "core_api/sharing.h"
#include "library/library.h"

#include <mutex>
#include <string>

namespace corelib {

// Shares a note as a public web page through the sharing service at the base address this
// build was made with (TULM_SHARE_BASE_URL, https only; none by default, and then every call
// answers that sharing is not configured).
//
// The protocol, JSON over HTTPS:
//   POST   <base>/v1/shares        {"note_id", "title", "html"}  → {"id", "url", "created_at",
//                                                                   "expires_at", "token"}
//   PUT    <base>/v1/shares/<id>   the same body, "Authorization: Bearer <token>" → the same
//   DELETE <base>/v1/shares/<id>   "Authorization: Bearer <token>" → 2xx, or 404 when gone
// Times are seconds since the epoch (0: none). The page is the note's HTML, self-contained
// (stored images inlined), at most 20 MiB. Each note's answer is kept in the notes store, so
// asking whether a note is shared needs no network.
class SharingModule final : public SharingCalls {
public:
    static constexpr size_t kMaxPageBytes = 20 * 1024 * 1024;

    explicit SharingModule(LibraryAccess library);

    void tivaraShareDelete(const std::string& noteId) override;
    std::optional<ShareResult> tivaraShareGet(const std::string& noteId) override;
    ShareResult tivaraSharePost(const std::string& documentsDir, const std::string& noteId) override;

    // Tests point the client at a fake peer; plain http is accepted for 127.0.0.1 only.
    void setBaseUrl(std::string baseUrl);
    std::string baseUrl() const;

    // The note as one HTML page with its stored images inlined.
    static std::string sharePage(const std::string& documentsDir, const std::string& title,
                                 const std::string& markdown);

private:
    std::string requireBaseUrl() const;

    LibraryAccess m_library;
    mutable std::mutex m_mutex;
    std::string m_baseUrl;
};

} // namespace corelib
