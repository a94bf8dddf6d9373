/*
 * Runs the load check and the key pool against a scripted controller, so no browser engine is
 * needed. Each load case scripts the page's answers, drives the check to its end with short times,
 * and compares the recorded callbacks with the expected outcome. The pool test counts uses by hand
 * to reach the point where the key changes.
 */
#include "widgets/common/web_view/preview_web_view_content.h"
#include "widgets/common/web_view/web_view_pool.h"

#include "support/test_coro.h"

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace {

using testing_support::runTask;

// A page that answers each evaluation with the next value of `answers` (the last one
// repeated); an invalid value is a failed script, none a page that never answers.
class ScriptedController final : public WebViewController {
public:
    void addJavaScriptHandler(const QString& name, Handler handler) override {
        handlers[name] = std::move(handler);
    }
    // The counter goes up before the lookup, so the first call reads index 0. With three answers
    // the fifth call reads min(4, 2) = 2, the last one.
    void evaluateJavaScript(const QString&, ResultCallback done) override {
        ++evaluations;
        const std::optional<QVariant> answer =
            answers.empty() ? std::nullopt
                            : answers[std::min<size_t>(evaluations - 1, answers.size() - 1)];
        // Without an answer `done` is never called, so the waiting side can only end through its
        // own time limit.
        if (!answer || !done)
            return;
        // Answers from the event loop and not from within the call, as a page would. With `this`
        // as the context, a pending answer is dropped when the controller is destroyed.
        QTimer::singleShot(0, this, [done, value = *answer] { done(value); });
    }

    std::vector<std::optional<QVariant>> answers;
    std::map<QString, Handler> handlers;
    int evaluations = 0;
};

TEST(WebViewLoadCheckTest, EndsLoadingOnceThePageIsCompleteOrTheTimeIsUp) {
    struct Case {
        const char* name;
        bool poll;
        std::vector<std::optional<QVariant>> answers;
        bool loaded;         // onLoaded ran
        const char* message; // shown, or nullptr
    };
    // QVariant() is an answer that holds an invalid value, while std::nullopt is no answer at all;
    // the two lead to different messages. A lone false is repeated until the 300 ms are over.
    const Case cases[] = {
        {"complete on the third look", true, {false, false, true}, true, nullptr},
        {"a text answer counts", true, {QStringLiteral("true")}, true, nullptr},
        {"never complete",
         true,
         {false},
         false,
         "Resource loading timed out. Display may be incomplete."},
        {"the check itself keeps failing",
         true,
         {QVariant()},
         false,
         "Failed to check loading state: the script failed"},
        {"a page that never answers",
         true,
         {std::nullopt},
         false,
         "Failed to check loading state: the page did not answer in time"},
        {"no polling", false, {true}, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedController controller;
        controller.answers = c.answers;
        std::vector<bool> loading;
        std::vector<QString> messages;
        bool loaded = false;
        WebViewLoadCheck check;
        check.poll = c.poll;
        check.timeout = std::chrono::milliseconds(300);
        check.interval = std::chrono::milliseconds(10);
        check.setLoading = [&](bool value) { loading.push_back(value); };
        check.showError = [&](const QString& message) { messages.push_back(message); };
        // The callbacks capture this iteration's locals by reference, which works because runTask
        // is called while they are still in scope.
        check.onLoaded = [&](WebViewController*) -> QCoro::Task<void> {
            loaded = true;
            co_return;
        };
        runTask(checkWebViewLoadComplete(&controller, check));
        EXPECT_EQ(loaded, c.loaded);
        if (c.message) {
            // Stops the test here on a wrong count, since reading messages[0] from an empty vector
            // would be undefined.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], QString::fromLatin1(c.message));
        } else {
            EXPECT_TRUE(messages.empty());
        }
        // Loading ends exactly once whenever the check ran.
        EXPECT_EQ(loading, c.poll ? std::vector<bool>{false} : std::vector<bool>{});
    }
}

// The key is renewed by the request that finds a use count of 100. Asking for a key does not raise
// the count; the caller does that.
TEST(WebViewPoolTest, OneKeyServesAHundredPreviewScreens) {
    WebViewPool pool;
    ScriptedController controller;
    pool.controller = &controller;
    const int first = pool.getWebViewKey();
    // Screen 1 asks with a count of 0 and screen 100 with 99, so all of them get the first key;
    // the loop leaves the count at 100.
    for (int screen = 1; screen <= 100; ++screen) {
        SCOPED_TRACE(screen);
        EXPECT_EQ(pool.getWebViewKey(), first);
        ++pool.useCount;
    }
    EXPECT_EQ(pool.controller, &controller) << "the 100th still shares it";
    // This request changes the pool itself: it zeroes the count and clears the controller, so the
    // shared controller has to be checked before it.
    const int next = pool.getWebViewKey();
    EXPECT_NE(next, first);
    EXPECT_EQ(pool.useCount, 0);
    EXPECT_EQ(pool.controller, nullptr) << "the 101st starts afresh";
}

} // namespace
