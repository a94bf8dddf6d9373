#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace corelib {

// The store could not be reached or refused the call; nothing was read or changed.
class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Secrets the core must keep but never write into its own files (a sharing service's tokens):
// they go to the system's credential store, under a key the caller names.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // std::nullopt when nothing is kept under `key`.
    virtual std::optional<std::string> read(const std::string& key) = 0;
    // Replaces what `key` holds. `label` is what the system's keyring shows the user.
    virtual void write(const std::string& key, const std::string& label,
                       const std::string& secret) = 0;
    // Nothing kept under `key` is not an error.
    virtual void remove(const std::string& key) = 0;
};

// The desktop's Secret Service (libsecret): the user's default keyring. It is reached only on
// the first call, so a core that never shares never talks to it.
std::shared_ptr<SecretStore> makeSystemSecretStore();

} // namespace corelib
