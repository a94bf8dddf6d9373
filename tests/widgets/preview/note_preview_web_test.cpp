// The preview screen in a real web view with the real core: what the user sees while typing.
#include "providers/font_notifier.h"
#include "providers/note_editor_notifier.h"
#include "providers/preview_outline_notifier.h"
#include "providers/preview_scroll_sync_providers.h"
#include "services/quodo_scheme_handler.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "support/web_engine_scheme.h"
#include "theme/app_theme.h"
#include "widgets/common/web_view/shared_quodo_web_view.h"
#include "widgets/common/web_view/web_engine_module.h"
#include "widgets/common/web_view/web_view_async_script.h"
#include "widgets/preview/note_preview_page.h"
#include "widgets/preview/note_preview_screen.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTest>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineFindTextResult>
#include <QWebEngineView>
#include <QJsonDocument>

#include <optional>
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
    // The preview beside the editor, showing `text` typed there.
    void showAttached(const QString& text, QSize size = QSize(700, 500)) {
        makeAttached(text);
        screen->resize(size);
        screen->show();
    }
    // The same inside `layout` of a shown window; closing it (screen.reset()) gives its view
    // back to the pool.
    void openAttachedIn(QBoxLayout* layout, const QString& text) {
        makeAttached(text);
        layout->addWidget(screen.get());
    }
    void makeAttached(const QString& text) {
        type(text);
        NotePreviewArgs args;
        args.content = text;
        args.attachedToEditor = true;
        screen = std::make_unique<NotePreviewScreen>(container, args);
    }
    // The title of the last section heading at or above the top of the view.
    QString sectionAtTop() {
        return page(QStringLiteral(
                        "(function(){var hs=document.querySelectorAll('#preview-root h2');"
                        "var at=null;for(var i=0;i<hs.length;i++){"
                        "if(hs[i].getBoundingClientRect().top<=4){at=hs[i];}}"
                        "return at?at.textContent:'';})()"))
            .toString();
    }
    // Scrolls the page as the user would (by `script`, once the page's own last scroll has
    // passed) and answers where the editor is asked to go.
    std::optional<int> editorAskAfterPageScroll(const QString& script) {
        QTest::qWait(PreviewSyncEchoWindows::kPreviewApplyOffsetMs + 200);
        std::optional<int> asked;
        container.listen(previewToEditorScrollNotifierProvider, screen.get(),
                         [&](const auto&, const auto& next) {
                             if (next && next->utf16)
                                 asked = *next->utf16;
                         });
        page(script);
        waitUntil([&] { return asked.has_value(); }, 5000);
        return asked;
    }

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
    showAttached(first);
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

// Between updates the page's scripts hold the blocks, not a copy of the note's HTML: for a long
// note that copy was as large as the note again.
TEST_F(PreviewInWebView, ThePagesScriptsKeepNoCopyOfTheNotesHtml) {
    const QString first = QStringLiteral("# Title\n\nzqmarker one\n\n- zqmarker two\n");
    showAttached(first);
    ASSERT_TRUE(waitUntil([&] { return rootText().contains("zqmarker two"); }, 30000));
    type(first + QStringLiteral("\nzqmarker three\n"));
    ASSERT_TRUE(waitUntil([&] { return rootText().contains("zqmarker three"); }, 10000));
    // Every string reachable from the page's globals, the DOM left out.
    const QString holders = page(QStringLiteral(R"JS((function () {
      var seen = new Set([window]), found = [];
      var walk = function (v, path, depth) {
        if (typeof v === 'string') { if (v.indexOf('zqmarker') >= 0) { found.push(path); } return; }
        if (!v || typeof v !== 'object' || depth > 6 || seen.has(v) || v instanceof Node) { return; }
        seen.add(v);
        var keys;
        try { keys = Object.keys(v); } catch (e) { return; }
        keys.forEach(function (k) {
          var x;
          try { x = v[k]; } catch (e) { return; }
          walk(x, path + '.' + k, depth + 1);
        });
      };
      Object.keys(window).forEach(function (k) {
        var x;
        try { x = window[k]; } catch (e) { return; }
        walk(x, k, 0);
      });
      return found.slice(0, 5).join(', ');
    })())JS")).toString();
    EXPECT_TRUE(holders.isEmpty()) << holders.toStdString();
}

// A note of `count` sections of equal length, "## Section N" each.
QString sectionedNote(int count, const QString& word) {
    QString text;
    for (int n = 1; n <= count; ++n) {
        text += QStringLiteral("## Section %1\n\n").arg(n);
        text += QStringLiteral("%1 ").arg(word).repeated(40) + QStringLiteral("\n\n");
    }
    return text;
}

// The note opened in a preview that is already showing another: each side follows the other to
// the same section from the first render on, not only after later edits.
TEST_F(PreviewInWebView, ScrollSyncFollowsTheSameSectionOnAFreshlyOpenedNote) {
    container.read(floatingEditorPreviewActiveProvider).setState(true);
    const QString first = QStringLiteral("# Short\n\nfirst note\n");
    showAttached(first);
    ASSERT_TRUE(waitUntil([&] { return rootText().contains("first note"); }, 30000));

    // Another, long note is opened in the editor.
    const QString note = sectionedNote(60, QStringLiteral("word"));
    type(note);
    ASSERT_TRUE(waitUntil([&] { return rootText().contains("Section 60"); }, 10000));
    QTest::qWait(300); // the page settles its layout

    // The editor at the text of section 30: the page shows section 30.
    const int section30 = int(note.indexOf(QStringLiteral("## Section 30\n")));
    const int inside30 = int(note.indexOf(QStringLiteral("word"), section30));
    container.read(editorPreviewSyncU16TopProvider).setUtf16Top(inside30);
    EXPECT_TRUE(waitUntil([&] { return sectionAtTop() == QStringLiteral("Section 30"); }, 5000))
        << sectionAtTop().toStdString();

    // The page scrolled by the user into section 51: the editor is asked for section 51.
    const std::optional<int> asked = editorAskAfterPageScroll(QStringLiteral(
        "(function(){var h=document.querySelectorAll('#preview-root h2')[50];"
        "window.scrollTo(0, h.getBoundingClientRect().top + window.pageYOffset + 40);})()"));
    ASSERT_TRUE(asked.has_value());
    const int section51 = int(note.indexOf(QStringLiteral("## Section 51\n")));
    const int section52 = int(note.indexOf(QStringLiteral("## Section 52\n")));
    EXPECT_GE(*asked, section51);
    EXPECT_LT(*asked, section52);
}

// The view of a closed preview waits in the pool for the next one. Reopened on the same note, the
// preview keeps that page and its laid-out blocks instead of building a long note's page again;
// an edit made while it was closed shows, only the edited blocks are new, and the page's calls
// (the outline, its scroll position, scrolling the editor) reach the new screen.
TEST_F(PreviewInWebView, AReopenedPreviewKeepsTheClosedOnesPageAndShowsWhatChanged) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    window.resize(700, 500);
    window.show();
    const auto open = [&](const QString& text) { openAttachedIn(layout, text); };
    const auto closeScreen = qScopeGuard([&] { screen.reset(); });
    container.read(floatingEditorPreviewActiveProvider).setState(true);
    const QString note = sectionedNote(300, QStringLiteral("word"));
    open(note);
    ASSERT_TRUE(waitUntil([&] { return rootText().contains("Section 300"); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return screen->outline().state().items.size() == 300; }, 10000));
    // Every block of the page as the closed preview leaves it.
    page(QStringLiteral("Array.prototype.forEach.call(document.getElementById('preview-root')"
                        ".children, function (b) { b.__closed = true; }); true"));
    const QString freshBlocks = QStringLiteral(
        "Array.prototype.filter.call(document.getElementById('preview-root').children,"
        "function (b) { return !b.__closed; }).length");

    // Left scrolled down: the reopened preview offers the way back up at once.
    page(QStringLiteral("window.scrollTo(0, 3000)"));
    ASSERT_TRUE(waitUntil([&] { return screen->goToTopVisible(); }, 5000));

    screen.reset();
    open(note);
    ASSERT_TRUE(waitUntil([&] { return screen->outline().state().items.size() == 300; }, 30000));
    EXPECT_TRUE(rootText().contains("Section 300"));
    EXPECT_EQ(page(freshBlocks).toInt(), 0) << "the page was built again";
    EXPECT_TRUE(screen->goToTopVisible());

    // Edited while closed: the reopened preview shows the edit, in one new block.
    screen.reset();
    const QString edited = QString(note).replace(QStringLiteral("## Section 150\n"),
                                                 QStringLiteral("## Section 150 edited\n"));
    open(edited);
    EXPECT_TRUE(waitUntil([&] { return rootText().contains("Section 150 edited"); }, 30000));
    EXPECT_EQ(page(freshBlocks).toInt(), 1);
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto& items = screen->outline().state().items;
            return items.size() == 300 &&
                   items[149].title == QStringLiteral("Section 150 edited");
        },
        10000));

    // The user's own scroll in the kept page asks the new screen's editor for that section.
    const std::optional<int> asked = editorAskAfterPageScroll(QStringLiteral(
        "(function(){var h=document.querySelectorAll('#preview-root h2')[119];"
        "var p=h.nextElementSibling.getBoundingClientRect();"
        "window.scrollTo(0, p.top + p.height / 2 + window.pageYOffset);})()"));
    ASSERT_TRUE(asked.has_value());
    EXPECT_GE(*asked, int(edited.indexOf(QStringLiteral("## Section 120\n"))));
    EXPECT_LT(*asked, int(edited.indexOf(QStringLiteral("## Section 121\n"))));
}

// Reopened on another note, the kept page never shows the closed preview's note: it stays out of
// sight until the new note's first update, then shows that note.
TEST_F(PreviewInWebView, AReopenedPreviewOnAnotherNoteNeverShowsTheClosedOnesText) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    window.resize(700, 500);
    window.show();
    const auto open = [&](const QString& text) { openAttachedIn(layout, text); };
    const auto closeScreen = qScopeGuard([&] { screen.reset(); });
    container.read(floatingEditorPreviewActiveProvider).setState(true);
    open(sectionedNote(300, QStringLiteral("alpha")));
    ASSERT_TRUE(waitUntil([&] { return rootText().contains("alpha"); }, 30000));

    screen.reset();
    open(sectionedNote(3, QStringLiteral("beta")));
    const QString oldNoteShown = QStringLiteral(
        "(function () { var r = document.getElementById('preview-root');"
        " return !!r && getComputedStyle(r).visibility !== 'hidden' &&"
        " r.textContent.indexOf('alpha') >= 0; })()");
    bool oldSeen = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            oldSeen = oldSeen || page(oldNoteShown).toBool();
            return rootText().contains("beta");
        },
        30000));
    EXPECT_FALSE(oldSeen) << "the closed preview's note showed in the reopened one";
    EXPECT_TRUE(waitUntil(
        [&] {
            return page(QStringLiteral("getComputedStyle(document.getElementById('preview-root'))"
                                       ".visibility"))
                       .toString() == QStringLiteral("visible");
        },
        5000));
}

// A note long enough that the page lays out only the blocks near the view: 300 sections.
struct LongNoteInWebView : PreviewInWebView {
    static constexpr int kSections = 300;
    static constexpr int kFar = 280; // the section with the tall, unique paragraph

    void SetUp() override {
        PreviewInWebView::SetUp();
        note = sectionedNote(kSections, QStringLiteral("word"));
        const int at = int(note.indexOf(QStringLiteral("## Section %1\n\n").arg(kFar + 1)));
        note.insert(at, QStringLiteral("farneedle ") + QStringLiteral("tall ").repeated(900) +
                            QStringLiteral("\n\n"));
        container.read(floatingEditorPreviewActiveProvider).setState(true);
        showAttached(note);
        ASSERT_TRUE(waitUntil(
            [&] { return rootText().contains(QStringLiteral("Section %1").arg(kSections)); },
            30000));
        QTest::qWait(300); // the page settles its layout
    }

    // Whether the page comes to rest with `title` at the top: blocks laid out as they come into
    // view move the page for a few frames after a jump.
    bool restsAt(const QString& title) {
        return waitUntil(
            [&] {
                if (sectionAtTop() != title)
                    return false;
                QTest::qWait(200);
                return sectionAtTop() == title;
            },
            5000);
    }
    // The tall paragraph's box: {top, height} in the view.
    QVariantMap farParagraph() {
        return page(QStringLiteral(
                        "(function(){var ps=document.querySelectorAll('#preview-root p');"
                        "for(var i=0;i<ps.length;i++){if(ps[i].textContent.indexOf('farneedle')"
                        "===0){var r=ps[i].getBoundingClientRect();"
                        "return {top:r.top,height:r.height,view:window.innerHeight};}}"
                        "return null;})()"))
            .toMap();
    }

    QString note;
};

// The far parts of a long note take no layout (what keeps the renderer's memory down) until
// they come into view; the engine's find still finds them there and brings them into view.
TEST_F(LongNoteInWebView, FarBlocksAreLaidOutOnlyNearTheViewAndFindStillReachesThem) {
    const QVariantMap before = farParagraph();
    ASSERT_FALSE(before.isEmpty());
    // 900 words in a 700 pixel wide view are dozens of lines once laid out.
    EXPECT_LT(before.value("height").toDouble(), 200.0) << "a far block was laid out";

    auto* view = screen->findChild<QWebEngineView*>();
    ASSERT_NE(view, nullptr);
    std::optional<int> matches;
    view->page()->findText(QStringLiteral("farneedle"), {},
                           [&](const QWebEngineFindTextResult& result) {
                               matches = result.numberOfMatches();
                           });
    ASSERT_TRUE(waitUntil([&] { return matches.has_value(); }, 10000));
    EXPECT_EQ(*matches, 1);
    // Found, scrolled to and laid out: the paragraph is in view at its full height.
    EXPECT_TRUE(waitUntil(
        [&] {
            const QVariantMap box = farParagraph();
            const double top = box.value("top").toDouble();
            const double height = box.value("height").toDouble();
            return height > 400 && top < box.value("view").toDouble() && top + height > 0;
        },
        5000))
        << QJsonDocument::fromVariant(farParagraph()).toJson().toStdString();
    view->page()->findText(QString());
}

// Scroll sync, the outline and live updates reach sections whose blocks were never laid out.
TEST_F(LongNoteInWebView, ScrollSyncOutlineAndEditsReachFarSections) {
    // The editor at section 250: the page shows section 250.
    const int section250 = int(note.indexOf(QStringLiteral("## Section 250\n")));
    container.read(editorPreviewSyncU16TopProvider).setUtf16Top(section250);
    EXPECT_TRUE(restsAt(QStringLiteral("Section 250")))
        << sectionAtTop().toStdString();

    // A tapped outline row far below: its heading at the top of the page.
    ASSERT_TRUE(waitUntil(
        [&] { return screen->outline().state().items.size() == kSections; }, 10000));
    QTest::qWait(PreviewSyncEchoWindows::kPreviewApplyOffsetMs + 200);
    screen->handleOutlineItemTap(289);
    EXPECT_TRUE(restsAt(QStringLiteral("Section 290")))
        << sectionAtTop().toStdString();

    // The page scrolled by the user into section 120: the editor is asked for section 120.
    const std::optional<int> asked = editorAskAfterPageScroll(QStringLiteral(
        "(function(){var h=document.querySelectorAll('#preview-root h2')[119];"
        "var p=h.nextElementSibling.getBoundingClientRect();"
        "window.scrollTo(0, p.top + p.height / 2 + window.pageYOffset);})()"));
    ASSERT_TRUE(asked.has_value());
    EXPECT_GE(*asked, int(note.indexOf(QStringLiteral("## Section 120\n"))));
    EXPECT_LT(*asked, int(note.indexOf(QStringLiteral("## Section 121\n"))));

    // An edit far down shows in place.
    type(QString(note).replace(QStringLiteral("## Section 295\n"),
                               QStringLiteral("## Section 295 edited\n")));
    EXPECT_TRUE(waitUntil([&] { return rootText().contains("Section 295 edited"); }, 10000));
    EXPECT_TRUE(rootText().contains(QStringLiteral("Section %1").arg(kSections)));
}

// The blocks of a long note sit where they sit in a short one: quotes, loose and nested lists,
// math and code keep their spacing though each block is laid out on its own.
TEST_F(PreviewInWebView, ALongNoteKeepsTheSpacingOfAShortOne) {
    const QString head = QStringLiteral(
        "# Title\n\nA paragraph.\n\n> quoted one\n>\n> quoted two\n\n> ## A quoted heading\n>\n"
        "> text\n\n- loose one\n\n- loose two\n\n1. first\n   - nested\n     - deeper\n\n"
        "- [ ] task\n- [x] done\n\n> - quoted list\n>\n> ---\n\n"
        "```math\nx^2 + y^2\n```\n\n$$\\frac{a}{b}$$\n\nText, then $x$ inline.\n\n"
        "```cpp\nint a = 1;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n---\n\n## End\n\ntail\n");
    // The top of each block of the head, relative to the first.
    const QString tops = QStringLiteral(
        "(function(){var r=document.getElementById('preview-root');var out=[];"
        "var first=r.firstElementChild.getBoundingClientRect().top;"
        "for(var e=r.firstElementChild;e;e=e.nextElementSibling){"
        "if(e.textContent.indexOf('filler')===0){break;}"
        "out.push(Math.round(e.getBoundingClientRect().top-first)+' '+e.tagName);}"
        "return out.join(', ');})()");
    const auto shown = [&](const QString& note) {
        showAttached(note, QSize(700, 1400));
        EXPECT_TRUE(waitUntil(
            [&] {
                return rootText().contains("tail") &&
                       page("document.querySelectorAll('#preview-root .katex').length").toInt() ==
                           3 &&
                       page("document.querySelectorAll('#preview-root .token').length").toInt() >
                           0;
            },
            30000));
        QTest::qWait(300);
        return page(tops).toString();
    };
    const QString shortTops = shown(head);
    QString longNote = head;
    for (int i = 0; i < 500; ++i)
        longNote += QStringLiteral("\nfiller %1\n").arg(i);
    const QString longTops = shown(longNote);
    EXPECT_EQ(longTops.toStdString(), shortTops.toStdString());
}

// Images from https addresses show (the image dialog asks for a network image link); scripts,
// frames and connections to the web stay refused, and plain http images too.
TEST_F(PreviewInWebView, HttpsImagesLoadWhileScriptsFramesAndConnectionsStayLocked) {
    showAttached(QStringLiteral("# Images\n\ntext\n"));
    ASSERT_TRUE(waitUntil([&] { return rootText().contains("text"); }, 30000));
    // Nothing answers on port 1 of this machine: only the policy's verdicts matter.
    page(QStringLiteral(
        "(function(){window.__blocked=[];"
        "document.addEventListener('securitypolicyviolation',function(e){"
        "window.__blocked.push(e.effectiveDirective+' '+e.blockedURI);});"
        "var root=document.getElementById('preview-root');"
        "var add=function(tag,attr,url){var el=document.createElement(tag);el[attr]=url;"
        "root.appendChild(el);};"
        "add('img','src','https://127.0.0.1:1/picture.png');"
        "add('img','src','http://127.0.0.1:1/plain.png');"
        "add('script','src','https://127.0.0.1:1/code.js');"
        "add('iframe','src','https://127.0.0.1:1/frame.html');"
        "try{var x=new XMLHttpRequest();x.open('GET','https://127.0.0.1:1/data');x.send();}"
        "catch(e){}})()"));
    const auto blocked = [&] { return page(QStringLiteral("window.__blocked.join('\\n')")).toString(); };
    ASSERT_TRUE(waitUntil([&] { return blocked().count(QLatin1Char('\n')) >= 3; }, 10000))
        << blocked().toStdString();
    QTest::qWait(300);
    const QString verdicts = blocked();
    EXPECT_FALSE(verdicts.contains(QStringLiteral("picture.png"))) << verdicts.toStdString();
    EXPECT_TRUE(verdicts.contains(QStringLiteral("img-src http://127.0.0.1:1/plain.png")))
        << verdicts.toStdString();
    EXPECT_TRUE(verdicts.contains(QStringLiteral("script-src"))) << verdicts.toStdString();
    EXPECT_TRUE(verdicts.contains(QStringLiteral("frame-src"))) << verdicts.toStdString();
    EXPECT_TRUE(verdicts.contains(QStringLiteral("connect-src"))) << verdicts.toStdString();
}

// The preview sits in the window without a seam: the page and the web view behind it (what
// shows before the page paints) take the window's background, in either theme and after a
// switch.
TEST_F(PreviewInWebView, PageAndViewTakeTheWindowsBackgroundInBothThemes) {
    const AppTheme before = AppTheme::current();
    const auto restore = qScopeGuard([&] { AppTheme::applyToApplication(before); });
    AppTheme::applyToApplication(AppTheme::build(AppBrightness::Dark, before.fontFamily));
    showAttached(QStringLiteral("# Dark\n\ntext\n"));
    ASSERT_TRUE(waitUntil([&] { return rootText().contains("text"); }, 30000));
    auto* view = screen->findChild<QWebEngineView*>();
    ASSERT_NE(view, nullptr);
    const auto cssColour = [](const QColor& c) {
        return QStringLiteral("rgb(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
    };
    const QString pageBackground =
        QStringLiteral("getComputedStyle(document.documentElement).backgroundColor");
    for (const AppBrightness brightness : {AppBrightness::Dark, AppBrightness::Light}) {
        SCOPED_TRACE(brightness == AppBrightness::Dark ? "dark" : "light");
        AppTheme::applyToApplication(AppTheme::build(brightness, before.fontFamily));
        const QColor window = AppTheme::current().scaffoldBackground;
        ASSERT_TRUE(waitUntil([&] { return page(pageBackground).toString() == cssColour(window); },
                              10000))
            << page(pageBackground).toString().toStdString();
        EXPECT_EQ(view->page()->backgroundColor(), window);
    }
}

TEST_F(PreviewInWebView, ChosenFontIsOnThePageFromTheStartAndFollowsChanges) {
    container.read(fontProvider).setFont(QStringLiteral("Quodo Test Face"));
    showAttached(QStringLiteral("# Font\n\ntext"));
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
