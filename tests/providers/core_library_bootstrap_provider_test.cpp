#include "providers/core_library_bootstrap_provider.h"

#include "core_bridge/core_lib.h"
#include "support/core_bootstrap.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using testing_support::runTask;
using testing_support::setCoreBootstrap;

namespace {

CoreLibraryBootstrapState failedWith(const QString& path, const QString& message)
{
    return CoreLibraryBootstrapState::failed(
        path, std::make_exception_ptr(StateError(message)), StackTrace());
}

TEST(Bootstrap, DefaultIsNotReadyWithNothingSet)
{
    ProviderContainer container;
    const auto& state = container.read(coreLibraryBootstrapProvider).state();
    EXPECT_FALSE(state.isReady);
    EXPECT_FALSE(state.documentsPath);
    EXPECT_FALSE(state.hasError());
}

TEST(Bootstrap, RetryWithoutAUsablePathReturnsFalseAndChangesNothing)
{
    for (const QString& path : {QString(), QStringLiteral("   ")}) {
        ProviderContainer container;
        testing_support::useRealCore(container);
        setCoreBootstrap(container, failedWith(path, QStringLiteral("x")));
        auto& notifier = container.read(coreLibraryBootstrapProvider);
        int changes = 0;
        container.listen(coreLibraryBootstrapProvider, &container,
                         [&](const auto&, const auto&) { ++changes; });
        EXPECT_FALSE(runTask(notifier.retryInitLibrary()));
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(notifier.state().errorText(), QStringLiteral("StateError: x"));
    }
}

TEST(Bootstrap, SeededFailureBecomesReadyAfterASuccessfulRetryWithTheTrimmedPath)
{
    const QString documents = testing_support::startRealCore();
    ProviderContainer container;
    testing_support::useRealCore(container);
    setCoreBootstrap(container,
                     failedWith(QStringLiteral("  ") + documents + QStringLiteral(" "),
                                QStringLiteral("the core library did not finish starting")));
    auto& notifier = container.read(coreLibraryBootstrapProvider);
    EXPECT_TRUE(runTask(notifier.retryInitLibrary()));
    EXPECT_TRUE(notifier.state().isReady);
    EXPECT_EQ(notifier.state().documentsPath, documents);
    EXPECT_FALSE(notifier.state().hasError());
}

TEST(Bootstrap, FailedRetryStoresTheNewError)
{
    testing_support::startRealCore();
    ProviderContainer container;
    testing_support::useRealCore(container);
    setCoreBootstrap(container, failedWith(QStringLiteral("relative/path"), QStringLiteral("old")));
    auto& notifier = container.read(coreLibraryBootstrapProvider);
    EXPECT_FALSE(runTask(notifier.retryInitLibrary()));
    EXPECT_FALSE(notifier.state().isReady);
    EXPECT_EQ(notifier.state().documentsPath, QStringLiteral("relative/path"));
    EXPECT_TRUE(notifier.state().errorText().startsWith(QStringLiteral("CoreCallError(")));
    EXPECT_TRUE(notifier.state().stackTrace.has_value());
}

// The library never loaded (start-up's CoreLib.init failed): a retry reports that instead of
// reaching a core, and a later read of the core's calls is tried afresh.
TEST(Bootstrap, RetryWithTheBridgeNotLoadedStoresTheNotInitialisedError)
{
    ProviderContainer container;
    setCoreBootstrap(container, failedWith(testing_support::makeTempDir(), QStringLiteral("old")));
    auto& notifier = container.read(coreLibraryBootstrapProvider);
    EXPECT_FALSE(runTask(notifier.retryInitLibrary()));
    EXPECT_FALSE(notifier.state().isReady);
    EXPECT_EQ(notifier.state().errorText(),
              QStringLiteral("StateError: ") + coreLibNotInitializedMessage());
    EXPECT_THROW(container.read(coreLibApiProvider), StateError);
}

} // namespace
