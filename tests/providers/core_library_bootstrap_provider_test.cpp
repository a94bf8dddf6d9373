#include "providers/core_library_bootstrap_provider.h"

#include "core_bridge/core_lib.h"
#include "support/real_core.h"
#include "support/test_coro.h"

#include <gtest/gtest.h>

using testing_support::runTask;

namespace {

class BootstrapTest : public ::testing::Test {
protected:
    void TearDown() override { CoreLibraryBootstrapNotifier::clearSeedForTesting(); }
};

TEST_F(BootstrapTest, DefaultIsNotReadyWithNothingSet)
{
    ProviderContainer container;
    const auto& state = container.read(coreLibraryBootstrapProvider).state();
    EXPECT_FALSE(state.isReady);
    EXPECT_FALSE(state.documentsPath);
    EXPECT_FALSE(state.hasError());
}

TEST_F(BootstrapTest, RetryWithoutAUsablePathReturnsFalseAndChangesNothing)
{
    for (const QString& path : {QString(), QStringLiteral("   ")}) {
        CoreLibraryBootstrapNotifier::seed(CoreLibraryBootstrapState::failed(
            path, std::make_exception_ptr(StateError(QStringLiteral("x"))), StackTrace()));
        ProviderContainer container;
        auto& notifier = container.read(coreLibraryBootstrapProvider);
        int changes = 0;
        container.listen(coreLibraryBootstrapProvider, &container,
                         [&](const auto&, const auto&) { ++changes; });
        EXPECT_FALSE(runTask(notifier.retryInitLibrary()));
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(notifier.state().errorText(), QStringLiteral("StateError: x"));
    }
}

TEST_F(BootstrapTest, SeededFailureBecomesReadyAfterASuccessfulRetryWithTheTrimmedPath)
{
    const QString documents = testing_support::startRealCore();
    CoreLibraryBootstrapNotifier::seed(CoreLibraryBootstrapState::failed(
        QStringLiteral("  ") + documents + QStringLiteral(" "),
        std::make_exception_ptr(StateError(QStringLiteral("核心库未完成初始化"))), StackTrace()));
    ProviderContainer container;
    auto& notifier = container.read(coreLibraryBootstrapProvider);
    EXPECT_TRUE(runTask(notifier.retryInitLibrary()));
    EXPECT_TRUE(notifier.state().isReady);
    EXPECT_EQ(notifier.state().documentsPath, documents);
    EXPECT_FALSE(notifier.state().hasError());
}

TEST_F(BootstrapTest, FailedRetryStoresTheNewError)
{
    testing_support::startRealCore();
    CoreLibraryBootstrapNotifier::seed(CoreLibraryBootstrapState::failed(
        QStringLiteral("relative/path"), std::make_exception_ptr(StateError(QStringLiteral("old"))),
        StackTrace()));
    ProviderContainer container;
    auto& notifier = container.read(coreLibraryBootstrapProvider);
    EXPECT_FALSE(runTask(notifier.retryInitLibrary()));
    EXPECT_FALSE(notifier.state().isReady);
    EXPECT_EQ(notifier.state().documentsPath, QStringLiteral("relative/path"));
    EXPECT_TRUE(notifier.state().errorText().startsWith(QStringLiteral("CoreCallError(")));
    EXPECT_TRUE(notifier.state().stackTrace.has_value());
}

} // namespace
