/*
 * Keeps secrets in the desktop keyring through libsecret's blocking calls. Each store method
 * addresses an item by the schema and its `key` attribute, and turns a GError into a
 * SecretStoreError through fail. The store object holds no state, so a connection problem shows
 * only at the first call.
 */
#include "secrets/secret_store.h"

#include <libsecret/secret.h>

namespace corelib {

namespace {

// One schema for every secret of the application; `key` tells them apart.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "org.tulmnote.CoreSecret",
        SECRET_SCHEMA_NONE,
        {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Takes over `error` and frees it after copying its text; it may be null, as when write gets false
// without an error.
[[noreturn]] void fail(GError* error, const char* what) {
    std::string message = std::string("the system credential store ") + what;
    if (error) {
        message += ": ";
        message += error->message;
        g_error_free(error);
    }
    throw SecretStoreError(message);
}

class LibsecretStore final : public SecretStore {
public:
    std::optional<std::string> read(const std::string& key) override {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "key", key.c_str(),
                                                    nullptr);
        if (error)
            fail(error, "could not be read");
        // Null without an error means nothing is stored under the key.
        if (!secret)
            return std::nullopt;
        std::string value(secret);
        secret_password_free(secret);
        return value;
    }

    void write(const std::string& key, const std::string& label,
               const std::string& secret) override {
        GError* error = nullptr;
        const gboolean stored =
            secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                       secret.c_str(), nullptr, &error, "key", key.c_str(), nullptr);
        if (error || !stored)
            fail(error, "refused the secret");
    }

    void remove(const std::string& key) override {
        GError* error = nullptr;
        // The returned flag is false when nothing matched, which is no failure here, so only
        // `error` is checked.
        secret_password_clear_sync(schema(), nullptr, &error, "key", key.c_str(), nullptr);
        if (error)
            fail(error, "could not remove the secret");
    }
};

} // namespace

std::shared_ptr<SecretStore> makeSystemSecretStore() {
    return std::make_shared<LibsecretStore>();
}

} // namespace corelib
