/*
 * Checks when the deferred host creates its web view: not while hidden, not directly on show, but
 * after a paint, and then just once. The fixture gives the host one callback that supplies the
 * profile and counts the requests, and one that records the finished view, so a test can tell
 * whether the web engine was asked for at all.
 */
#include "widgets/common/web_view/deferred_web_view_host.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

using testing_support::waitUntil;

// Set during static initialisation because Qt wants AA_ShareOpenGLContexts in place before the
// application object is created.
const bool webEngineReady = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

class DeferredWebViewHostTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(webEngineReady); }

    DeferredWebViewHost* makeHost(QWidget* parent = nullptr) {
        return new DeferredWebViewHost([this](QWebEngineView* view) { ready.push_back(view); },
                                       parent,
                                       [this] {
                                           ++profileRequests;
                                           return &profile;
                                       });
    }

    // A profile must outlive the pages that use it. The hosts belong to the test bodies, which end
    // before the fixture is destroyed.
    QWebEngineProfile profile;
    std::vector<QWebEngineView*> ready;
    int profileRequests = 0;
};

TEST_F(DeferredWebViewHostTest, HostThatIsNeverShownNeverAsksForTheWebEngine) {
    QWidget window;
    DeferredWebViewHost* host = makeHost(&window);
    host->hide();
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
    // There is no event to wait for when nothing should happen, so twenty turns give a queued
    // creation its chance to run.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(host->view(), nullptr);
    EXPECT_EQ(profileRequests, 0);
    EXPECT_TRUE(ready.empty());
}

TEST_F(DeferredWebViewHostTest, ViewComesAfterTheFirstFrameOnceWithTheGivenProfile) {
    std::unique_ptr<DeferredWebViewHost> host(makeHost());
    host->resize(300, 200);
    host->show();
    // Showing alone does not create the view: it waits for the host's first frame.
    EXPECT_EQ(host->view(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return host->view() != nullptr; }));
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready.front(), host->view());
    EXPECT_EQ(host->view()->page()->profile(), &profile);
    EXPECT_EQ(host->view()->parentWidget(), host.get());

    // Painted again, hidden and shown again: still the one view.
    host->hide();
    host->show();
    host->repaint();
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(ready.size(), 1u);
    EXPECT_EQ(profileRequests, 1);
}

TEST_F(DeferredWebViewHostTest, HostHiddenBeforeItsTurnWaitsUntilItIsPaintedAgain) {
    std::unique_ptr<DeferredWebViewHost> host(makeHost());
    host->resize(300, 200);
    host->show();
    // Paints at once, so the first frame is done before the host is hidden, with no turn of the
    // event loop in between.
    host->repaint();
    host->hide();
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(host->view(), nullptr);
    EXPECT_EQ(profileRequests, 0);

    host->show();
    EXPECT_TRUE(waitUntil([&] { return host->view() != nullptr; }));
    EXPECT_EQ(ready.size(), 1u);
}

} // namespace
