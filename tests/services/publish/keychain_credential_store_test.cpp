// The credential store through the real Secret Service: run by its own CTest entry inside a
// private D-Bus session with an unlocked gnome-keyring (tests/CMakeLists.txt), never alone.
#include "services/publish/deploy_credential_store.h"

#include "support/test_coro.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace {

using testing_support::runTask;

TEST(RealKeychain, DISABLED_WritesReadsAndRemovesAnEntry) {
    KeychainCredentialStore store(QStringLiteral("TulmNoteTests"));
    const QString key = QStringLiteral("deploy/test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_EQ(runTask(store.read(key)), std::nullopt);
    runTask(store.write(key, QStringLiteral(R"({"token":"t-1"})")));
    EXPECT_EQ(runTask(store.read(key)), QStringLiteral(R"({"token":"t-1"})"));
    runTask(store.remove(key));
    EXPECT_EQ(runTask(store.read(key)), std::nullopt);
    // Removing what is not there is fine.
    EXPECT_NO_THROW(runTask(store.remove(key)));
}

} // namespace
