#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/preview/note_preview_live_update.h"
#include "widgets/preview/fake_preview_page.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <stdexcept>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

struct LiveUpdate : ::testing::Test {
    LiveUpdate() {
        NotePreviewLiveUpdate::Inputs inputs;
        inputs.page = &page;
        inputs.render = [this](QString markdown) -> QCoro::Task<NotePreviewFragment> {
            rendered << markdown;
            if (whileRendering)
                whileRendering();
            if (!renderError.isNull())
                throw std::runtime_error(renderError.toStdString());
            co_return result ? *result : NotePreviewFragment{true, "<p>" + markdown + "</p>", {}};
        };
        inputs.currentText = [this] { return editorText; };
        inputs.afterApply = [this]() -> QCoro::Task<void> {
            ++afterApplies;
            co_return;
        };
        live = std::make_unique<NotePreviewLiveUpdate>(std::move(inputs));
    }

    QStringList appliedHtml() const {
        QStringList out;
        for (const auto& c : page.asyncCalls)
            if (c.args.contains("html"))
                out << c.args.value("html").toString();
        return out;
    }
    QStringList shownErrors() const {
        QStringList out;
        for (const auto& c : page.asyncCalls)
            if (c.args.contains("message"))
                out << c.args.value("message").toString();
        return out;
    }

    FakePreviewPage page;
    QString editorText;
    QStringList rendered;
    std::optional<NotePreviewFragment> result;
    QString renderError;
    std::function<void()> whileRendering;
    int afterApplies = 0;
    std::unique_ptr<NotePreviewLiveUpdate> live;
};

TEST_F(LiveUpdate, BurstOfEditsRendersOnlyTheLastTextOnceAfterThePause) {
    const QStringList burst{"#", "# H", "# He", "# Hel", "# Hello"};
    for (const QString& text : burst) {
        editorText = text;
        live->schedule(text);
    }
    const auto* timer = live->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), NotePreviewLiveUpdate::kDebounceMs);
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_TRUE(rendered.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !rendered.isEmpty(); }));
    QTest::qWait(NotePreviewLiveUpdate::kDebounceMs + 50);
    EXPECT_EQ(rendered, QStringList{"# Hello"});
    EXPECT_EQ(appliedHtml(), QStringList{"<p># Hello</p>"});
    EXPECT_FALSE(live->timerRunning());
}

TEST_F(LiveUpdate, AppliedFragmentTellsThePageTheSourceLengthAndRunsThePendingSync) {
    editorText = QStringLiteral("é\n# 标题");
    runTask(live->push(editorText));
    EXPECT_TRUE(page.fakeController.scripts.contains("window.__quodoSourceUtf16Len = 6;"));
    EXPECT_EQ(afterApplies, 1);
}

// The render is of the text the timer captured; a result for a text the editor no longer
// holds is dropped instead of showing an older page for newer text.
TEST_F(LiveUpdate, StaleFragmentIsNeverShownForNewerText) {
    editorText = QStringLiteral("old");
    whileRendering = [this] { editorText = QStringLiteral("newer"); };
    runTask(live->push(QStringLiteral("old")));
    EXPECT_EQ(rendered, QStringList{"old"});
    EXPECT_TRUE(appliedHtml().isEmpty());

    whileRendering = nullptr;
    runTask(live->push(QStringLiteral("newer")));
    EXPECT_EQ(rendered.last(), "newer");
    EXPECT_EQ(appliedHtml(), QStringList{"<p>newer</p>"});
}

TEST_F(LiveUpdate, FailuresShowInThePageOnlyForTheCurrentText) {
    struct Case {
        const char* name;
        std::optional<NotePreviewFragment> result;
        QString thrown;
        bool textMovedOn;
        QStringList shown;
    };
    const Case cases[] = {
        {"failure without a message", NotePreviewFragment{false, {}, "  "}, {}, false,
         {NotePreviewLiveUpdate::defaultError()}},
        {"failure with a message", NotePreviewFragment{false, {}, " bad table \n"}, {}, false,
         {"bad table"}},
        // The exception's text (a wrapper such as "CoreCallError(...)") goes to the log only.
        {"render throws", std::nullopt, "CoreCallError(core gone)", false,
         {NotePreviewLiveUpdate::defaultError()}},
        {"failure for an older text", NotePreviewFragment{false, {}, "bad"}, {}, true, {}},
        {"throw for an older text", std::nullopt, "core gone", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.asyncCalls.clear();
        result = c.result;
        renderError = c.thrown;
        editorText = QStringLiteral("text");
        whileRendering = c.textMovedOn ? std::function<void()>([this] { editorText += "!"; })
                                       : std::function<void()>();
        runTask(live->push(QStringLiteral("text")));
        EXPECT_EQ(shownErrors(), c.shown);
        EXPECT_TRUE(appliedHtml().isEmpty());
    }
}

TEST_F(LiveUpdate, BlankTextClearsThePageWithoutRendering) {
    const QString clear = QStringLiteral("window.clearPreviewHtml && window.clearPreviewHtml();");
    editorText = QStringLiteral(" \n\t");
    runTask(live->push(editorText));
    EXPECT_TRUE(rendered.isEmpty());
    EXPECT_EQ(page.fakeController.scripts, QStringList{clear});
    // A blank text the editor has already left is not cleared.
    page.fakeController.scripts.clear();
    editorText = QStringLiteral("typed again");
    runTask(live->push(QStringLiteral("   ")));
    EXPECT_TRUE(page.fakeController.scripts.isEmpty());
}

TEST_F(LiveUpdate, PageErrorWhileApplyingIsShownAsAnError) {
    editorText = QStringLiteral("x");
    page.asyncError = QStringLiteral("applyPreviewHtml failed");
    runTask(live->push(editorText));
    // The apply and the error display both reached the page; nothing escaped, and the page's
    // own words stay in the log.
    ASSERT_EQ(page.asyncCalls.size(), 2);
    EXPECT_EQ(page.asyncCalls[1].args.value("message").toString(),
              NotePreviewLiveUpdate::defaultError());
    EXPECT_EQ(afterApplies, 0);
}

TEST_F(LiveUpdate, NothingHappensWithoutAPage) {
    page.hasController = false;
    editorText = QStringLiteral("x");
    runTask(live->push(editorText));
    EXPECT_TRUE(rendered.isEmpty());
}

} // namespace
