// Deploy credentials through the real Secret Service. Run only by its own CTest entry, inside a
// private D-Bus session with an unlocked gnome-keyring (run_with_keyring.sh), never alone.
#include "services/publish/deploy_credential_store.h"
#include "services/publish/deploy_settings_repository.h"

#include "support/memory_credential_store.h"
#include "support/test_coro.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

using testing_support::runTask;

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");

// Reads one property with a blocking Get call on the session bus, so the tests can look at the
// service without going through the store. Get wraps its result in a D-Bus variant, and the last
// line takes that layer off. An error or empty reply gives an invalid QVariant, which callers can
// tell apart with isValid().
QVariant secretServiceProperty(const QString& path, const QString& interface, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kSecrets, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

// How many items of the keyring's default collection carry `key` among their attributes: what
// the Secret Service itself holds, whatever the client library reports.
int itemsNamed(const QString& key) {
    QList<QDBusObjectPath> items;
    // QtDBus hands over an array of object paths, and likewise the string map below, as a raw
    // QDBusArgument. It has to be streamed into a container whose type matches the D-Bus
    // signature.
    qvariant_cast<QDBusArgument>(secretServiceProperty(
        QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Items"))) >> items;
    int found = 0;
    for (const QDBusObjectPath& item : items) {
        QMap<QString, QString> attributes;
        qvariant_cast<QDBusArgument>(secretServiceProperty(
            item.path(), QStringLiteral("org.freedesktop.Secret.Item"),
            QStringLiteral("Attributes"))) >> attributes;
        // Searches the attribute values, not their names, so the count does not depend on which
        // attribute holds the key. An item counts once even if several attributes match.
        if (attributes.values().contains(key))
            ++found;
    }
    return found;
}

// A fresh UUID per call keeps leftovers from earlier runs out of the absolute counts (0 and 1)
// expected below.
QString uniqueKey() {
    return QStringLiteral("deploy/test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

TEST(RealKeychain, TheSessionHasAnUnlockedDefaultCollection) {
    // Without it every other test here would only prove the prompt path.
    const QVariant locked = secretServiceProperty(
        QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked"));
    // Has to stop the test: an invalid QVariant converts to false, so the check below would pass
    // with no service at all.
    ASSERT_TRUE(locked.isValid()) << "no Secret Service with a default collection on this bus";
    EXPECT_FALSE(locked.toBool());
}

TEST(RealKeychain, WritesReadsReplacesAndRemovesAnEntry) {
    KeychainCredentialStore store(QStringLiteral("TulmNoteTests"));
    const QString key = uniqueKey();
    // A missing entry reads as nullopt and not as an error.
    EXPECT_EQ(runTask(store.read(key)), std::nullopt);

    runTask(store.write(key, QStringLiteral(R"({"token":"t-1"})")));
    EXPECT_EQ(runTask(store.read(key)), QStringLiteral(R"({"token":"t-1"})"));
    EXPECT_EQ(itemsNamed(key), 1);

    // A second write replaces the entry instead of adding one.
    runTask(store.write(key, QStringLiteral(R"({"token":"t-2"})")));
    EXPECT_EQ(runTask(store.read(key)), QStringLiteral(R"({"token":"t-2"})"));
    EXPECT_EQ(itemsNamed(key), 1);

    runTask(store.remove(key));
    EXPECT_EQ(runTask(store.read(key)), std::nullopt);
    EXPECT_EQ(itemsNamed(key), 0);
    // Removing what is not there is fine.
    EXPECT_NO_THROW(runTask(store.remove(key)));
}

TEST(RealKeychain, DeployCredentialsSavedLoadedAndClearedPerPlatform) {
    // The service name is unique per run, but entryKey() gives the same entry key every time and
    // itemsNamed() ignores the service name. Counts are therefore compared with a baseline: if 2
    // items already carry the key, saving must give 3 and clearing 2 again.
    auto store = std::make_shared<KeychainCredentialStore>(
        QStringLiteral("TulmNoteTests-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    DeploySettingsRepository repository(store,
                                        std::make_shared<testing_support::MemoryPreferences>());
    const QString key = DeploySettingsRepository::entryKey(DeployPlatformKind::vercel);
    const int before = itemsNamed(key);

    DeployPlatformConfig vercel;
    // The non-ASCII character shows that the token survives encoding on the way to the keyring and
    // back.
    vercel.token = QStringLiteral("vercel-token-\u4e2d");
    runTask(repository.savePlatformConfig(DeployPlatformKind::vercel, vercel));
    DeployPlatformConfig netlify;
    netlify.token = QStringLiteral("netlify-token");
    runTask(repository.savePlatformConfig(DeployPlatformKind::netlify, netlify));

    DeploySettings loaded = runTask(repository.load());
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(loaded.vercel);
    EXPECT_EQ(loaded.vercel->token, vercel.token);
    ASSERT_TRUE(loaded.netlify);
    EXPECT_EQ(loaded.netlify->token, netlify.token);
    EXPECT_FALSE(loaded.isConfiguredFor(DeployPlatformKind::edgeoneCn));
    // Two platforms were saved, yet the count rises by one: the netlify entry does not carry the
    // vercel key.
    EXPECT_EQ(itemsNamed(key), before + 1);

    // Saving nullopt clears this platform's entry and must leave netlify's in place.
    runTask(repository.savePlatformConfig(DeployPlatformKind::vercel, std::nullopt));
    loaded = runTask(repository.load());
    EXPECT_FALSE(loaded.vercel);
    EXPECT_TRUE(loaded.netlify);
    EXPECT_EQ(itemsNamed(key), before);
    runTask(repository.savePlatformConfig(DeployPlatformKind::netlify, std::nullopt));
}

} // namespace
