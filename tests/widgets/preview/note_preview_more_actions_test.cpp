#include "utils/export_file_name.h"
#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "theme/desktop_compact_theme.h"
#include "widgets/common/toast_host.h"
#include "widgets/common/web_view/web_view_controller.h"
#include "widgets/preview/note_preview_more_actions.h"
#include "widgets/common/web_view/web_view_popup_menu_dismiss_coordinator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <cmath>

using namespace testing_support;

namespace {

// A core whose share calls answer from memory, recording what they were asked.
class FakeShareCore final : public CoreLibApiUnimplemented {
public:
    QStringList calls;
    std::optional<ShareResult> share;
    QString markdownError = QStringLiteral("stop here");

    QCoro::Task<std::optional<ShareResult>> tivaraShareGet(const QString& id) override {
        calls << QStringLiteral("get ") + id;
        co_return share;
    }
    QCoro::Task<ShareResult> tivaraSharePost(const QString&, const QString& id) override {
        calls << QStringLiteral("post ") + id;
        share = ShareResult{QStringLiteral("s1"), 1, 0, QStringLiteral("https://share.test/s1")};
        co_return *share;
    }
    QCoro::Task<void> tivaraShareDelete(const QString& id) override {
        calls << QStringLiteral("delete ") + id;
        share.reset();
        co_return;
    }
    QCoro::Task<QString> markdownToHtml(const QString&) override {
        throw StateError(markdownError);
    }
};

// Answers the page-size script with a chosen size.
class SizeController final : public WebViewController {
public:
    QVariant answer;
    void addJavaScriptHandler(const QString&, Handler) override {}
    void evaluateJavaScript(const QString&, ResultCallback done = {}) override {
        if (done)
            done(answer);
    }
};

struct MoreActions : ::testing::Test {
    MoreActions() {
        // A build that names a sharing service (the fake core stands in for it).
        NotePreviewMoreActions::overrideSharingServiceAddress(QStringLiteral("http://127.0.0.1:9"));
        useCore(container, core);
        screen.resize(800, 600);
        screen.show();
    }
    ~MoreActions() override { NotePreviewMoreActions::overrideSharingServiceAddress(std::nullopt); }

    std::unique_ptr<NotePreviewMoreActions> make(std::optional<QString> noteId) {
        args.title = QStringLiteral("a/b:c");
        args.content = QStringLiteral("# Body");
        args.noteId = noteId;
        NotePreviewMoreActions::Inputs inputs;
        inputs.screen = &screen;
        inputs.args = [this] { return args; };
        inputs.controller = [this] { return &controller; };
        inputs.setBusy = [this](bool busy) { busyChanges << busy; };
        return std::make_unique<NotePreviewMoreActions>(container, std::move(inputs), nullptr);
    }

    QStringList menuTexts(NotePreviewMoreActions& actions) {
        std::unique_ptr<QMenu> menu(actions.buildMenu(&screen));
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << (action->text().isEmpty() ? QStringLiteral("<caption>")
                                               : action->text().replace(QStringLiteral("&&"), QStringLiteral("&")));
        return texts;
    }

    // Answers the confirmation that is open: a card inside the screen's window, no window of
    // its own.
    void answerConfirmation(bool yes) {
        QWidget* card = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            card = screen.findChild<QWidget*>(QStringLiteral("previewShareConfirm"));
            return card && card->isVisible();
        }));
        EXPECT_EQ(card->window(), &screen);
        auto* button = card->findChild<QPushButton*>(yes ? QStringLiteral("confirmButton")
                                                         : QStringLiteral("cancelButton"));
        ASSERT_NE(button, nullptr);
        button->click();
    }

    QString lastToast() const {
        const auto shown = toasts.visibleToasts();
        return shown.isEmpty() ? QString() : shown.last().message;
    }

    ProviderContainer container;
    FakeShareCore core;
    SizeController controller;
    QWidget screen;
    ToastHost toasts{&screen};
    NotePreviewArgs args;
    QList<bool> busyChanges;
};

TEST_F(MoreActions, MenuFollowsTheNoteAndItsShare) {
    auto withoutId = make(std::nullopt);
    EXPECT_EQ(menuTexts(*withoutId), (QStringList{"PDF & Print", "Screenshot"}));
    {
        // The kit's rounded menu of icon-and-text rows.
        std::unique_ptr<QMenu> menu(withoutId->buildMenu(&screen));
        EXPECT_TRUE(menu->testAttribute(Qt::WA_TranslucentBackground));
        for (QAction* action : menu->actions()) {
            auto* row = qobject_cast<QWidgetAction*>(action);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->defaultWidget()->sizeHint().height(),
                      int(std::lround(DesktopCompactContext::popupMenuItemHeight())));
        }
    }
    EXPECT_TRUE(core.calls.isEmpty());

    core.share = ShareResult{QStringLiteral("s0"), 0, 0, QStringLiteral("https://share.test/s0")};
    auto shared = make(QStringLiteral("n1"));
    ASSERT_TRUE(waitUntil([&] { return shared->shareResult().has_value(); }));
    EXPECT_EQ(menuTexts(*shared), (QStringList{"PDF & Print", "Screenshot", "<caption>", "View share",
                                               "Copy share link", "Update share", "Delete share"}));
    shared->handleSelected(NotePreviewMoreActions::Item::tivaraCopyLink);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("https://share.test/s0"));
}

TEST_F(MoreActions, TheMenuTellsThePageShieldWhenItOpensAndCloses) {
    int dismissed = 0;
    WebViewPopupMenuDismissCoordinator dismiss([&] { ++dismissed; });
    args.title = QStringLiteral("t");
    NotePreviewMoreActions::Inputs inputs;
    inputs.screen = &screen;
    inputs.args = [this] { return args; };
    inputs.controller = [this] { return &controller; };
    inputs.setBusy = [](bool) {};
    inputs.popupMenuDismiss = &dismiss;
    NotePreviewMoreActions actions(container, std::move(inputs), nullptr);
    std::unique_ptr<QToolButton> button(actions.makeMenuButton(QStringLiteral("more")));
    button->setParent(&screen);
    button->show();
    button->click();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() != nullptr; }));
    EXPECT_TRUE(dismiss.menuOpen());
    QApplication::activePopupWidget()->close();
    ASSERT_TRUE(waitUntil([&] { return !dismiss.menuOpen(); }));
    EXPECT_EQ(dismissed, 0);
}

TEST_F(MoreActions, CreateAndDeleteAskFirst) {
    auto actions = make(QStringLiteral("n1"));
    ASSERT_TRUE(waitUntil([&] { return core.calls == QStringList{"get n1"}; }));
    EXPECT_EQ(menuTexts(*actions), (QStringList{"PDF & Print", "Screenshot", "<caption>", "Create share"}));

    // Declined: nothing is published.
    auto declined = actions->handleTivaraShare(false);
    answerConfirmation(false);
    ASSERT_TRUE(waitUntil([&] { return declined.isReady(); }));
    EXPECT_EQ(core.calls, QStringList{"get n1"});

    auto created = actions->handleTivaraShare(false);
    answerConfirmation(true);
    ASSERT_TRUE(waitUntil([&] { return created.isReady(); }));
    EXPECT_EQ(core.calls.last(), QStringLiteral("post n1"));
    EXPECT_EQ(menuTexts(*actions).size(), 7);
    EXPECT_FALSE(actions->loadingDialogShown());

    auto keep = actions->handleTivaraDelete();
    answerConfirmation(false);
    ASSERT_TRUE(waitUntil([&] { return keep.isReady(); }));
    EXPECT_TRUE(actions->shareResult());

    auto removed = actions->handleTivaraDelete();
    answerConfirmation(true);
    ASSERT_TRUE(waitUntil([&] { return removed.isReady(); }));
    EXPECT_EQ(core.calls.last(), QStringLiteral("delete n1"));
    EXPECT_FALSE(actions->shareResult());
    EXPECT_EQ(menuTexts(*actions).last(), QStringLiteral("Create share"));
}

TEST_F(MoreActions, WithoutASharingServiceTheShareEntriesAreDisabledAndAskNothing) {
    struct Case {
        const char* address;
        const char* caption;
        bool enabled;
    } cases[] = {
        {"", "Sharing is not available in this build", false},
        {"  ", "Sharing is not available in this build", false},
        {"http://127.0.0.1:9", "http://127.0.0.1:9", true},
    };
    for (const bool shared : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.address) + (shared ? " shared" : " not shared"));
            NotePreviewMoreActions::overrideSharingServiceAddress(QString::fromLatin1(c.address));
            core.calls.clear();
            if (shared)
                core.share = ShareResult{"s0", 0, 0, "https://share.test/s0"};
            else
                core.share.reset();
            auto actions = make(QStringLiteral("n1"));
            ASSERT_TRUE(waitUntil([&] { return core.calls == QStringList{"get n1"}; }));
            QCoreApplication::processEvents();
            std::unique_ptr<QMenu> menu(actions->buildMenu(&screen));
            QLabel* caption = nullptr;
            // Every entry is a row of the kit; the caption is the one that is a label.
            for (QAction* action : menu->actions())
                if (auto* widget = qobject_cast<QWidgetAction*>(action); widget && !caption)
                    caption = qobject_cast<QLabel*>(widget->defaultWidget());
            ASSERT_NE(caption, nullptr);
            EXPECT_EQ(caption->text(), QString::fromLatin1(c.caption));
            for (QAction* action : menu->actions()) {
                const QString text = action->text();
                if (text == "Create share" || text == "Update share" || text == "Delete share")
                    EXPECT_EQ(action->isEnabled(), c.enabled) << text.toStdString();
                else if (text == "View share" || text == "Copy share link")
                    EXPECT_TRUE(action->isEnabled());
            }
            if (c.enabled)
                continue;
            // Nothing asks a question that could only lead to a failure.
            auto share = actions->handleTivaraShare(shared);
            auto remove = actions->handleTivaraDelete();
            EXPECT_TRUE(share.isReady());
            EXPECT_TRUE(remove.isReady());
            EXPECT_EQ(screen.findChild<QWidget*>(QStringLiteral("previewShareConfirm")), nullptr);
            EXPECT_EQ(core.calls, QStringList{"get n1"});
        }
    }
}

TEST_F(MoreActions, ScreenshotRefusesPagesTallerThanTenThousandPixels) {
    auto actions = make(std::nullopt);
    // Said in words, with what to do instead.
    const QString tooTall = NotePreviewMoreActions::tooTallMessage(13388);
    EXPECT_TRUE(tooTall.startsWith(QStringLiteral("This note is too long for a screenshot")));
    EXPECT_TRUE(tooTall.contains(QLocale().toString(13388)));
    EXPECT_TRUE(tooTall.endsWith(QStringLiteral("Export it as a PDF instead.")));
    const QByteArray tooTallText = tooTall.toUtf8();
    struct Case {
        QVariant size;
        const char* toast;
    } cases[] = {
        {QStringLiteral(R"({"width":800,"height":13388})"), tooTallText.constData()},
        // Exactly 10000 goes on to build the page (where this core stops it); the core's
        // words go to the log only.
        {QStringLiteral(R"({"width":800,"height":10000})"),
         "The screenshot could not be made. Try again."},
        {QVariant(), "The screenshot could not be made. Try again."},
        {QStringLiteral("[1]"), "The screenshot could not be made. Try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast);
        controller.answer = c.size;
        busyChanges.clear();
        runTask(actions->handleScreenshot());
        EXPECT_EQ(lastToast(), QString::fromUtf8(c.toast));
        EXPECT_EQ(busyChanges, (QList<bool>{true, false}));
        EXPECT_FALSE(actions->loadingDialogShown());
    }
}

TEST(MoreActionNames, FileNamesFromTitlesAndTimes) {
    EXPECT_EQ(ExportFileName::pdf(QString(), QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9))),
              QStringLiteral("TulmNote_20260305_070809.pdf"));
    EXPECT_EQ(ExportFileName::pdf(QStringLiteral("a/b"), QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9))),
              QStringLiteral("a_b.pdf"));
    struct Case {
        QString title;
        QString base;
    } cases[] = {
        {QStringLiteral("a/b:c"), QStringLiteral("a_b_c")},
        {QStringLiteral("  "), QStringLiteral("screenshot")},
        {QStringLiteral("\\*?\"<>|x"), QStringLiteral("_______x")},
        {QString(100, QLatin1Char('t')), QString(80, QLatin1Char('t'))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotePreviewMoreActions::screenshotBaseName(c.title), c.base);
    EXPECT_EQ(NotePreviewMoreActions::extensionOf(QStringLiteral("/tmp/cache/output.jpg")), QStringLiteral("jpg"));
    EXPECT_EQ(NotePreviewMoreActions::extensionOf(QStringLiteral("/tmp/cache/image")), QStringLiteral("png"));
}

} // namespace
