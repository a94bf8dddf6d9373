#pragma once

#include "core_api/sharing.h"
#include "library/library.h"
#include "secrets/secret_store.h"
#include "sharing/share_store.h"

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
// asking whether a note is shared needs no network. The token is a credential (whoever holds it
// can change or remove the public page): it is kept in the system's credential store under
// "share-token/<id>", never in the notes store. A share the credential store refuses to keep is
// withdrawn from the service again. Tokens that older versions stored with the record move to
// the credential store on the first sharing call after the folder opens.
class SharingModule final : public SharingCalls {
public:
    static constexpr size_t kMaxPageBytes = 20 * 1024 * 1024;

    SharingModule(LibraryAccess library, std::shared_ptr<SecretStore> secrets);

    void tivaraShareDelete(const std::string& noteId) override;
    std::optional<ShareResult> tivaraShareGet(const std::string& noteId) override;
    ShareResult tivaraSharePost(const std::string& documentsDir, const std::string& noteId) override;

    // Tests point the client at a fake peer; plain http is accepted for 127.0.0.1 only.
    void setBaseUrl(std::string baseUrl);
    std::string baseUrl() const;

    // Moves tokens still stored with their records into the credential store; answers how many
    // moved. One the credential store refuses stays where it is.
    size_t moveStoredTokens(Library& library);

    static std::string tokenKey(const std::string& shareId) { return "share-token/" + shareId; }

    // The note as one HTML page with its stored images inlined.
    static std::string sharePage(const std::string& documentsDir, const std::string& title,
                                 const std::string& markdown);

private:
    std::string requireBaseUrl() const;
    // The moving of stored tokens, once per opened folder.
    void moveStoredTokensOnce(const std::shared_ptr<Library>& library);
    std::string tokenOf(const ShareRecord& record);
    // Puts `record`'s token in the credential store; the record keeps none then.
    void keepToken(ShareRecord& record);
    void forgetToken(const std::string& shareId);
    // Removes a share at the service, answering nothing either way.
    void withdraw(const std::string& base, const std::string& shareId, const std::string& token);

    LibraryAccess m_library;
    std::shared_ptr<SecretStore> m_secrets;
    mutable std::mutex m_mutex;
    std::string m_baseUrl;
    std::weak_ptr<Library> m_movedFor;
};

} // namespace corelib
