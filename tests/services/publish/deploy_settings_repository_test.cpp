// Deploy credentials: one credential-store entry per platform, and the one-time move out of
// the shared settings document, against stores in memory.
#include "services/publish/deploy_settings_repository.h"

#include "support/memory_credential_store.h"
#include "support/test_coro.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using testing_support::runTask;
using K = DeployPlatformKind;
using testing_support::MemoryCredentialStore;
using testing_support::MemoryPreferences;

const QString kDocKey = QString::fromLatin1(DeploySettingsRepository::kLegacyDocumentKey);

QString entry(const char* token) {
    return QStringLiteral(R"({"secretId":null,"secretKey":null,"token":"%1"})").arg(QLatin1String(token));
}

struct Fixture {
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    DeploySettingsRepository repository{store, prefs};

    DeploySettings load() { return runTask(repository.load()); }
    std::optional<QString> document() { return prefs->read(kDocKey); }
};

TEST(DeploySettingsRepository, LegacyCredentialsMoveOnceIntoTheStore) {
    const QString pdf = QStringLiteral(R"("pdf_export":{"paper":"a4","margin":2})");
    struct Case {
        const char* name;
        QString document;
        std::map<QString, QString> storedBefore;
        std::set<QString> failingWrites;
        // What the document reads afterwards.
        QString documentAfter;
        // The tokens loaded afterwards.
        std::map<K, QString> tokens;
    };
    const QString moved = QStringLiteral(R"({"theme":"dark",)") + pdf + u'}';
    const Case cases[] = {
        {"the older edgeone word",
         QStringLiteral(R"({"theme":"dark","deploy":{"edgeone":{"token":"e1"}},)") + pdf + u'}', {}, {},
         moved, {{K::edgeoneCn, QStringLiteral("e1")}}},
        {"edgeone_cn wins over the older word",
         QStringLiteral(R"({"theme":"dark","deploy":{"edgeone":{"token":"old"},"edgeone_cn":{"token":"new"},"vercel":{"token":"v1","secretId":null}},)") + pdf + u'}',
         {}, {}, moved, {{K::edgeoneCn, QStringLiteral("new")}, {K::vercel, QStringLiteral("v1")}}},
        {"an entry already in the store stays",
         QStringLiteral(R"({"theme":"dark","deploy":{"vercel":{"token":"legacy"}},)") + pdf + u'}',
         {{QStringLiteral("deploy/vercel"), entry("stored")}}, {}, moved,
         {{K::vercel, QStringLiteral("stored")}}},
        {"a failed write leaves the document as it was",
         QStringLiteral(R"({"theme":"dark","deploy":{"netlify":{"token":"n1"},"vercel":{"token":"v1"}},)") + pdf + u'}',
         {}, {QStringLiteral("deploy/netlify")},
         QStringLiteral(R"({"theme":"dark","deploy":{"netlify":{"token":"n1"},"vercel":{"token":"v1"}},)") + pdf + u'}',
         {{K::vercel, QStringLiteral("v1")}}},
        {"a member of the wrong shape is removed, never moved",
         QStringLiteral(R"({"theme":"dark","deploy":{"vercel":{"token":12345}},)") + pdf + u'}', {}, {},
         moved, {}},
        {"a member that is not an object is removed",
         QStringLiteral(R"({"theme":"dark","deploy":"vercel=tok",)") + pdf + u'}', {}, {}, moved, {}},
        {"a document that is not JSON stays untouched", QStringLiteral("{not json"), {}, {},
         QStringLiteral("{not json"), {}},
        {"a document without the member stays untouched", moved, {}, {}, moved, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.prefs->values[kDocKey] = c.document;
        f.store->entries = c.storedBefore;
        f.store->failingWrites = c.failingWrites;
        const DeploySettings settings = f.load();
        EXPECT_EQ(f.document(), c.documentAfter);
        for (const K kind : kDeployPlatformKinds) {
            const auto it = c.tokens.find(kind);
            const auto& config = settings.configFor(kind);
            EXPECT_EQ(config ? config->token : std::nullopt,
                      it == c.tokens.end() ? std::nullopt : std::optional<QString>(it->second))
                << deployPlatformWireValue(kind).toStdString();
        }
        // Once the store takes the writes, the next load finishes the move.
        f.store->failingWrites.clear();
        f.load();
        if (c.document.startsWith(u'{') && c.document != QStringLiteral("{not json"))
            EXPECT_EQ(f.document(), moved);
    }
}

TEST(DeploySettingsRepository, EntriesHoldEveryKeyAndOnlyTheirPlatform) {
    Fixture f;
    runTask(f.repository.savePlatformConfig(K::vercel, DeployPlatformConfig{QStringLiteral("v1"), {}, {}}));
    runTask(f.repository.savePlatformConfig(K::netlify, DeployPlatformConfig{QStringLiteral("  "), {}, {}}));
    EXPECT_EQ(f.store->entries.at(QStringLiteral("deploy/vercel")), entry("v1"));
    DeploySettings settings = f.load();
    EXPECT_TRUE(settings.isConfiguredFor(K::vercel));
    // A token of blanks is kept but does not count.
    EXPECT_TRUE(settings.netlify);
    EXPECT_FALSE(settings.isConfiguredFor(K::netlify));
    runTask(f.repository.savePlatformConfig(K::netlify, std::nullopt));
    settings = f.load();
    EXPECT_FALSE(settings.netlify);
    EXPECT_EQ(settings.vercel->token, QStringLiteral("v1"));
    EXPECT_FALSE(f.document());

    // An entry of the wrong shape makes the whole load empty rather than half right.
    f.store->entries[QStringLiteral("deploy/netlify")] = QStringLiteral(R"({"token":5})");
    EXPECT_EQ(f.load(), DeploySettings{});
}

TEST(DeploySettingsRepository, WithoutAStoreNothingIsKeptAnywhere) {
    Fixture f;
    f.store->unavailable = true;
    EXPECT_EQ(f.load(), DeploySettings{});
    EXPECT_THROW(runTask(f.repository.savePlatformConfig(
                     K::vercel, DeployPlatformConfig{QStringLiteral("v1"), {}, {}})),
                 CredentialStoreUnavailableError);
    EXPECT_TRUE(f.prefs->values.empty());
    // The legacy member waits for a store instead of being lost.
    f.prefs->values[kDocKey] = QStringLiteral(R"({"deploy":{"vercel":{"token":"v1"}}})");
    f.load();
    EXPECT_EQ(f.document(), QStringLiteral(R"({"deploy":{"vercel":{"token":"v1"}}})"));
}

TEST(DeploySettings, ParamsAndTextForms) {
    const DeploySettings settings = DeploySettings{}.withPlatformConfig(
        K::edgeoneGlobal, DeployPlatformConfig{QStringLiteral("tok-1"), QStringLiteral("id-1"), std::nullopt});
    const DeployParams params = buildDeployParams(K::edgeoneGlobal, QStringLiteral("p-9"), settings, true);
    EXPECT_EQ(params, (DeployParams{QStringLiteral("edgeone_global"), QStringLiteral("tok-1"),
                                    QStringLiteral("id-1"), std::nullopt, QStringLiteral("p-9"), true}));
    EXPECT_EQ(buildDeployParams(K::vercel, {}, settings).token, std::nullopt);
    for (const QString& text : {deployParamsDebugText(params), settings.toString()}) {
        EXPECT_FALSE(text.contains(QStringLiteral("tok-1"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("id-1"))) << text.toStdString();
    }
    // Every key is written, absent ones as null.
    EXPECT_EQ(settings.toJson().keys(), (QStringList{QStringLiteral("edgeone_cn"), QStringLiteral("edgeone_global"),
                                                     QStringLiteral("netlify"), QStringLiteral("vercel")}));
    EXPECT_EQ(DeploySettings::fromJson(settings.toJson()), settings);
}

} // namespace
