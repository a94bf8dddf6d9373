#pragma once

// A credential store and preferences in memory, with failures a test can switch on.
#include "services/publish/deploy_settings_repository.h"

#include <map>
#include <set>

namespace testing_support {

class MemoryCredentialStore final : public CredentialStore {
public:
    std::map<QString, QString> entries;
    std::set<QString> failingWrites;
    bool unavailable = false;

    QCoro::Task<std::optional<QString>> read(QString key) override {
        check();
        const auto it = entries.find(key);
        co_return it == entries.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    QCoro::Task<void> write(QString key, QString secret) override {
        check();
        if (failingWrites.count(key))
            throw StateError(QStringLiteral("the store refused the write"));
        entries[key] = secret;
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        check();
        entries.erase(key);
        co_return;
    }

private:
    void check() const {
        if (unavailable)
            throw CredentialStoreUnavailableError(QStringLiteral("no store"));
    }
};

class MemoryPreferences final : public TextPreferences {
public:
    std::map<QString, QString> values;
    std::optional<QString> read(const QString& key) override {
        const auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    void write(const QString& key, const QString& value) override { values[key] = value; }
};

} // namespace testing_support
