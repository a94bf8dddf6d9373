#pragma once

// The credential store in memory, for tests: the machine's keyring is never touched.
#include "secrets/secret_store.h"

#include <map>
#include <mutex>

namespace core_testing {

class MemorySecretStore final : public corelib::SecretStore {
public:
    std::optional<std::string> read(const std::string& key) override {
        std::lock_guard lock(mutex);
        check();
        const auto it = secrets.find(key);
        return it == secrets.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void write(const std::string& key, const std::string&, const std::string& secret) override {
        std::lock_guard lock(mutex);
        check();
        secrets[key] = secret;
    }
    void remove(const std::string& key) override {
        std::lock_guard lock(mutex);
        check();
        secrets.erase(key);
    }

    std::map<std::string, std::string> snapshot() {
        std::lock_guard lock(mutex);
        return secrets;
    }
    void setUnavailable(bool value) {
        std::lock_guard lock(mutex);
        unavailable = value;
    }

private:
    void check() const {
        if (unavailable)
            throw corelib::SecretStoreError("the system credential store is locked");
    }

    std::mutex mutex;
    std::map<std::string, std::string> secrets;
    bool unavailable = false;
};

} // namespace core_testing
