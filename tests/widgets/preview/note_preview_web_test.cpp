// The preview screen in a real web view with the real core: what the user sees while typing.
#include "providers/font_notifier.h"
#include "providers/note_editor_notifier.h"
#include "providers/preview_outline_notifier.h"
#include "services/quodo_scheme_handler.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "support/web_engine_scheme.h"
#include "widgets/common/web_view/shared_quodo_web_view.h"
#include "widgets/common/web_view/web_engine_module.h"
#include "widgets/common/web_view/web_view_async_script.h"
#include "widgets/preview/note_preview_page.h"
#include "widgets/preview/note_preview_screen.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QVBoxLayout>
#include <QWebEngineUrlScheme>

using namespace testing_support;

namespace {

const bool webEngineReady = registerQuodoSchemeForWebViews();

struct PreviewInWebView : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(webEngineReady);
        startRealCore();
        useRealCore(container);
        NoteEditorNotifier::Options options = NoteEditorNotifier::defaultOptions();
        options.saveDelayMs = 60000; // nothing is saved while the test runs
        container.overrideWith(noteEditorProvider, [options](Ref& ref) {
            return std::make_unique<NoteEditorNotifier>(ref, options);
        });
    }

    QVariant page(const QString& expression) {
        try {
            return runTask(
                evaluateJavaScriptAsync(screen->page()->controller(), expression));
        } catch (const std::exception&) {
            return {};
        }
    }
    QString rootText() {
        return page(QStringLiteral("(function(){var r=document.getElementById('preview-root');"
                                   "return r ? r.textContent : '';})()"))
            .toString();
    }
    void type(const QString& text) { container.read(noteEditorProvider).updateContent(text); }

    ProviderContainer container;
    std::unique_ptr<NotePreviewScreen> screen;
};

TEST_F(PreviewInWebView, OnlyAShownPreviewLoadsTheWebEngineAndMarksTheSessionForTheNextStart) {
    const QLatin1String mark(SharedQuodoWebView::kPreviewShownKey);
    QSettings().remove(mark);
    const bool moduleLoadedBefore = WebEngineModule::loaded();
    type(QStringLiteral("# Note\n\nbody\n"));
    NotePreviewArgs args;
    args.content = QStringLiteral("# Note\n\nbody\n");
    args.attachedToEditor = true;
    // A closed panel's screen: built, never shown, no web view.
    screen = std::make_unique<NotePreviewScreen>(container, args);
    EXPECT_FALSE(QSettings().value(mark, false).toBool());
    if (!moduleLoadedBefore)
        EXPECT_FALSE(WebEngineModule::loaded()) << "nothing of the web engine for a hidden screen";

    screen->resize(700, 500);
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return screen->page()->controller() != nullptr; }, 30000));
    EXPECT_TRUE(QSettings().value(mark, false).toBool());
    EXPECT_TRUE(WebEngineModule::loaded());
    // Read once at the next start, then gone.
    EXPECT_TRUE(SharedQuodoWebView::takePreviewShownMark());
    EXPECT_FALSE(SharedQuodoWebView::takePreviewShownMark());
}

TEST_F(PreviewInWebView, TypingUpdatesTheShellInPlace) {
    const QString first = QStringLiteral("# Title\n\nalpha $x^2$\n\n## Middle\n\nbeta\n\n"
                                         "```cpp\nint a = 1;\n```\n\n## End\n\ngamma\n");
    type(first);
    NotePreviewArgs args;
    args.content = first;
    args.attachedToEditor = true;
    screen = std::make_unique<NotePreviewScreen>(container, args);
    screen->resize(700, 500);
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return rootText().contains("gamma"); }, 30000));
    EXPECT_EQ(page("document.querySelectorAll('#preview-root .katex').length").toInt(), 1);
    EXPECT_GT(page("document.querySelectorAll('#preview-root pre code .token').length").toInt(), 0);
    ASSERT_TRUE(waitUntil([&] { return screen->outline().state().items.size() == 3; }, 10000));
    // The page is kept: a marker set on it survives the edits.
    page(QStringLiteral("window.__kept = 1"));

    type(QString(first).replace("beta", "BETA changed").replace("## End", "## Finish"));
    ASSERT_TRUE(waitUntil([&] { return rootText().contains("BETA changed"); }, 10000));
    const QString text = rootText();
    EXPECT_FALSE(text.contains("beta"));
    EXPECT_TRUE(text.contains("alpha"));
    EXPECT_TRUE(text.contains("gamma"));
    EXPECT_EQ(page("document.querySelectorAll('#preview-root .katex').length").toInt(), 1);
    EXPECT_EQ(page("document.querySelectorAll('#preview-root h2').length").toInt(), 2);
    EXPECT_EQ(page("window.__kept").toInt(), 1);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto& items = screen->outline().state().items;
            return items.size() == 3 && items[2].title == QStringLiteral("Finish");
        },
        10000));

    // Emptying the note clears the page.
    type(QStringLiteral("  \n"));
    ASSERT_TRUE(waitUntil([&] { return rootText().isEmpty(); }, 10000));
    type(QStringLiteral("again"));
    ASSERT_TRUE(waitUntil([&] { return rootText().trimmed() == QStringLiteral("again"); }, 10000));
    EXPECT_EQ(page("window.__kept").toInt(), 1);
}

TEST_F(PreviewInWebView, ChosenFontIsOnThePageFromTheStartAndFollowsChanges) {
    container.read(fontProvider).setFont(QStringLiteral("Quodo Test Face"));
    type(QStringLiteral("# Font\n\ntext"));
    NotePreviewArgs args;
    args.content = QStringLiteral("# Font\n\ntext");
    args.attachedToEditor = true;
    screen = std::make_unique<NotePreviewScreen>(container, args);
    screen->resize(700, 500);
    screen->show();
    const QString bodyFont =
        QStringLiteral("getComputedStyle(document.body).fontFamily");
    ASSERT_TRUE(waitUntil(
        [&] { return page(bodyFont).toString().startsWith("\"Quodo Test Face\""); }, 30000))
        << page(bodyFont).toString().toStdString();

    // A hostile name stays a font name: the page keeps showing.
    container.read(fontProvider).setFont(QStringLiteral("x\"; } body { display: none } a {"));
    ASSERT_TRUE(waitUntil([&] { return page(bodyFont).toString().startsWith("\"x"); }, 10000))
        << page(bodyFont).toString().toStdString();
    EXPECT_EQ(page("getComputedStyle(document.body).display").toString(), QStringLiteral("block"));

    container.read(fontProvider).setFont(std::nullopt);
    ASSERT_TRUE(waitUntil(
        [&] { return !page(bodyFont).toString().startsWith("\"x"); }, 10000));
}

// The wide layout builds its preview panel hidden at start-up. Counted as shown, it made the
// next start park a web view in the main window, and every repaint of that window then went
// through the web engine's composition.
TEST_F(PreviewInWebView, APreviewCountsAsShownForTheNextStartOnlyOnceOnScreen) {
    QSettings().remove(QLatin1String(SharedQuodoWebView::kPreviewShownKey));
    auto shownMark = [] {
        return QSettings().value(QLatin1String(SharedQuodoWebView::kPreviewShownKey)).toBool();
    };
    QWidget window;
    auto* panel = new QWidget(&window);
    new QVBoxLayout(panel);
    window.resize(700, 500);
    panel->resize(700, 500);
    panel->hide();
    window.show();
    NotePreviewArgs args;
    args.content = QStringLiteral("# Hidden\n");
    args.attachedToEditor = true;
    auto* preview = new NotePreviewScreen(container, args, panel);
    panel->layout()->addWidget(preview);
    // The panel's own events have run: built, laid out, still off screen.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shownMark());

    panel->show();
    EXPECT_TRUE(waitUntil(shownMark));
}

} // namespace
