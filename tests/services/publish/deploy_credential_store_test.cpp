// The system credential store through the keychain, where no store can be reached.
#include "services/publish/deploy_credential_store.h"

#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using testing_support::runTask;

// Each test runs in a process of its own, whose session bus connection is made only here.
TEST(KeychainCredentialStore, WithoutASessionBusEveryCallSaysTheStoreIsUnavailable) {
    const QString missing =
        testing_support::makeTempDir(QStringLiteral("bus")) + QStringLiteral("/no-such-socket");
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + missing).toUtf8());
    KeychainCredentialStore store(QStringLiteral("tulm-note-test"));
    const auto expectUnavailable = [](const char* call, auto&& task) {
        SCOPED_TRACE(call);
        try {
            runTask(std::move(task));
            ADD_FAILURE() << "no error";
        } catch (const CredentialStoreUnavailableError& e) {
            EXPECT_TRUE(e.message().startsWith(
                QStringLiteral("The system credential store is not available")))
                << e.message().toStdString();
        }
    };
    expectUnavailable("write", store.write(QStringLiteral("k"), QStringLiteral("secret")));
    expectUnavailable("read", store.read(QStringLiteral("k")));
    expectUnavailable("remove", store.remove(QStringLiteral("k")));
}

} // namespace
