// The editor's analysis worker: every core call of the analysis on one thread that is not the
// asking one, in the order asked, answers back on the asking thread.
#include "services/repositories/markdown_analysis_repository.h"

#include "markdown_highlight/fake_highlight_core.h"
#include "markdown_highlight/highlight_result.h"
#include "markdown_highlight/highlight_result_builder.h"
#include "support/test_coro.h"

#include <QThread>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

TEST(MarkdownAnalysisRepositoryTest, CallsRunInOrderOnOneWorkerThread) {
    FakeHighlightCore core;
    core.result = buildResult({.ranges = {{0, 1, nodes({MdNodeType::h1})}}, .contentsHash = -7});
    core.cursorContext.ancestorTags = {AstTag{MdNodeType::h1, std::nullopt, 0, 3}};
    core.parentRange = {0, 3};
    MarkdownAnalysisRepository repository(core);

    auto first = repository.analyse(QStringLiteral("# a"), 1, 1);
    auto second = repository.analyse(QStringLiteral("# ab"), 2, 2);
    const QList<AstTag> tags = runTask(repository.ancestorTags(-7, 3, -1));
    const auto range = runTask(repository.parentRange(-7, 1, 2));
    // Answers come back in the order asked.
    ASSERT_TRUE(first.isReady());
    ASSERT_TRUE(second.isReady());
    const MarkdownAnalysis firstAnswer = runTask(std::move(first));
    ASSERT_TRUE(firstAnswer.result);
    EXPECT_EQ(firstAnswer.result->contentsHash(), -7);
    EXPECT_EQ(core.writtenText(), QStringLiteral("# ab"));
    // The hash goes back as the core gave it; negative offsets never wrap around.
    EXPECT_EQ(core.cursorCalls, (QList<std::tuple<quint64, quint32, quint32>>{
                                    {quint64(-7), 3u, 0u}}));
    EXPECT_EQ(tags, core.cursorContext.ancestorTags);
    EXPECT_EQ(range, std::make_pair(0, 3));

    ASSERT_EQ(core.callThreads.size(), 4);
    for (QThread* thread : core.callThreads) {
        EXPECT_EQ(thread, core.callThreads.front());
        EXPECT_NE(thread, QThread::currentThread());
    }
}

TEST(MarkdownAnalysisRepositoryTest, FailuresComeBackAsReasonsOrErrors) {
    FakeHighlightCore core;
    core.parseError = QStringLiteral("core panicked");
    MarkdownAnalysisRepository repository(core);

    const MarkdownAnalysis answer = runTask(repository.analyse(QStringLiteral("# a"), 0, 0));
    EXPECT_FALSE(answer.result);
    EXPECT_EQ(answer.failure, QStringLiteral("ffi"));
    EXPECT_TRUE(answer.failureMessage);

    // A node call's error is thrown to the one who asked.
    EXPECT_THROW(runTask(repository.parentRange(1, 0, 0)), GenericError);
}

} // namespace
