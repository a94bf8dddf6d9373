// The first moments of the application: the window's first frame has the chosen theme's
// colours, and keys typed before the restored note is ready land in it, in order.

#include "app/app_routes.h"
#include "app/app_startup.h"
#include "app/feature_links.h"
#include "app/startup_key_hold.h"
#include "platform/app_exit.h"
#include "core_bridge_generated.h"
#include "platform/state_container.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/last_editor_session_bootstrap.h"
#include "providers/note_editor_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "providers/theme_mode_notifier.h"
#include "services/app_documents.h"
#include "services/last_editor_session_manager.h"
#include "services/privacy_policy_consent_store.h"
#include "support/core_bootstrap.h"
#include "support/privacy_consent.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "widgets/app/my_app.h"
#include "widgets/app/policy_consent_dialog.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>
#include <QTimer>

namespace {

using testing_support::ScopedPrivacyConsent;
using testing_support::runTask;
using testing_support::waitUntil;

TEST(StartupFirstFrame, TheWindowShowsTheStoredThemesBackgroundFromItsFirstFrame) {
    struct Case {
        const char* name;
        bool dark;
        // Chosen in an earlier run: the holder is first read when the window is about to show.
        bool storedBefore;
    } cases[] = {
        {"dark chosen now", true, false},
        {"light chosen now", false, false},
        {"dark chosen in an earlier run", true, true},
        {"light chosen in an earlier run", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().clear();
        ProviderContainer container;
        if (c.storedBefore)
            QSettings().setValue(ThemeModeStorage::kPreferenceKey,
                                 ThemeModeStorage::toStorage(c.dark ? ThemeMode::Dark
                                                                    : ThemeMode::Light));
        else
            container.read(themeModeProvider).setTheme(c.dark ? ThemeMode::Dark : ThemeMode::Light);
        AppStartup::Steps steps = AppStartup::defaultSteps(container);
        QMainWindow window;
        runTask(steps.bootstrapWindow(&window));
        // The palette the window is shown with, checked before it has had a turn to change.
        const QColor expected =
            AppTheme::build(c.dark ? AppBrightness::Dark : AppBrightness::Light, QString())
                .palette()
                .color(QPalette::Window);
        runTask(steps.restoreAndShowWindow(&window));
        ASSERT_TRUE(window.isVisible());
        EXPECT_EQ(window.palette().color(QPalette::Window).name(), expected.name());
        // Nothing but the bare window yet: the pages come once the store is open.
        const QImage frame = window.grab().toImage();
        EXPECT_EQ(frame.pixelColor(frame.rect().center()).name(), expected.name());
    }
    AppTheme::applyToApplication(AppTheme::build(AppBrightness::Light, QString()));
}

// The application's providers over the real core's store in `documents`.
void provideApplication(ProviderContainer& container, const QString& documents) {
    provideAppRoutes(container);
    testing_support::useRealCore(container);
    provideFeatureLinks(container);
    testing_support::setCoreBootstrap(container, CoreLibraryBootstrapState::ready(documents));
}

// The bare main window, shown and active, with the start-up's hold on the keys.
KeyInputHold::Handle showHoldingKeys(QMainWindow& window) {
    window.resize(1280, 800);
    KeyInputHold::Handle keys = StartupKeyHold::begin(&window);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    return keys;
}

// Keys typed between the window's first frame and the restored note's arrival are typed into
// it once it is there, in order; none is lost.
TEST(StartupKeys, KeysTypedBeforeTheRestoredNoteIsReadyAreTypedIntoIt) {
    QSettings().clear();
    const QString documents = testing_support::startRealCore();
    const ScopedPrivacyConsent consent;
    const QString noteId = runTask(testing_support::realCore().noteCreate(
                                       QString(), QStringLiteral("# kept"), std::nullopt, {},
                                       QStringLiteral("{}"), QStringLiteral("test-device")))
                               .id;
    ProviderContainer container;
    provideApplication(container, documents);

    QMainWindow window;
    KeyInputHold::Handle keys = showHoldingKeys(window);
    ASSERT_TRUE(window.isActiveWindow());
    // Typed at once, before anything but the bare window is there.
    for (char c : {'a', 'b'})
        QTest::keyClick(window.windowHandle(), c);
    container.read(openedNoteIdProvider).setState(noteId);
    window.setCentralWidget(new MyApp(container));
    for (char c : {'c', 'd'})
        QTest::keyClick(window.windowHandle(), c);
    runTask(StartupKeyHold::handOnWhenReady(container, &window, std::move(keys)));

    NoteBodyEditor* editor = window.findChild<NoteBodyEditor*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(waitUntil([&] { return editor->text().contains(QStringLiteral("abcd")); }))
        << editor->text().toStdString();
    EXPECT_TRUE(editor->text().contains(QStringLiteral("# kept"))) << editor->text().toStdString();
    EXPECT_TRUE(editor->hasFocus());
    // Keys typed from now on go straight to it.
    QTest::keyClick(window.windowHandle(), 'e');
    EXPECT_TRUE(editor->text().contains(QStringLiteral("abcde"))) << editor->text().toStdString();
}

// A start that resumes a note, on its own page in a narrow window or beside the list in a wide
// one: keys typed from the window's first frame on, while the note loads and its view comes
// back, land at the caret the note was left with, in order, none lost.
TEST(StartupKeys, KeysTypedAtOnceLandAtTheRestoredCaretInBothLayouts) {
    const QString consentFolder = getAppDocumentsDirectory();
    auto forget = qScopeGuard([&] {
        QFile::remove(consentFolder + u'/' +
                      QLatin1String(PrivacyPolicyConsentStore::kPolicyVersionFileName));
        QSettings().clear();
    });
    for (const int width : {480, 1280}) {
        SCOPED_TRACE(width);
        QSettings().clear();
        PrivacyPolicyConsentStore::saveCurrentVersion([consentFolder] { return consentFolder; });
        const QString documents = testing_support::startRealCore();
        const QString text = QStringLiteral("# 中国历史长文\nline one\nline two\n第三行");
        const QString noteId = runTask(testing_support::realCore().noteCreate(
                                           QString(), text, std::nullopt, {}, QStringLiteral("{}"),
                                           QStringLiteral("test-device")))
                                   .id;
        // Left with the caret at the end of "line one".
        const int caret = int(text.indexOf(QStringLiteral("\nline two")));
        ProviderContainer container;
        provideApplication(container, documents);
        runTask(container.read(lastEditorSessionProvider).setLastEditor(noteId));
        EditorUiState view;
        view.topLineIndex = 0;
        view.cursorOffset = caret;
        runTask(container.read(recentOpenedNotesProvider)
                    .updateEditorState(noteId, QStringLiteral("line one"), view));

        QMainWindow window;
        window.resize(width, 800);
        KeyInputHold::Handle keys = StartupKeyHold::begin(&window);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const QString typed = QStringLiteral("ab窄cdefg");
        auto type = [&window](QChar c) {
            QTest::sendKeyEvent(QTest::Click, window.windowHandle(),
                                c.unicode() < 0x80 ? Qt::Key(c.toUpper().unicode())
                                                   : Qt::Key_unknown,
                                QString(c), Qt::NoModifier);
        };
        // Two before anything is there, one with the bare root, the rest while the note opens.
        type(typed[0]);
        type(typed[1]);
        runTask(bootstrapDesktopLastEditorSession(container));
        placeApplicationRoot(container, &window);
        type(typed[2]);
        for (int i = 3; i < typed.size(); ++i)
            QTimer::singleShot(20 * i * i, &window, [&type, c = typed[i]] { type(c); });
        runTask(StartupKeyHold::handOnWhenReady(container, &window, std::move(keys)));

        QString expected = text;
        expected.insert(caret, typed);
        NoteBodyEditor* editor = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            editor = nullptr;
            for (NoteBodyEditor* e : window.findChildren<NoteBodyEditor*>())
                if (e->isVisible())
                    editor = e;
            return editor && editor->text() == expected;
        })) << (editor ? editor->text().toStdString() : std::string("no editor"));
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->selection(), LinearSelection::caret(caret + int(typed.size())));
        // Typed from now on, straight after them.
        type(u'h');
        const QString after = QString(expected).insert(caret + int(typed.size()), u'h');
        EXPECT_TRUE(waitUntil([&] { return editor->text() == after; }))
            << editor->text().toStdString();
    }
}

// A first start with nothing to resume: the blank note's editor has the keys once the window
// settles, and Ctrl+N (a blank note again) leaves them there.
TEST(StartupKeys, AFirstStartTypesIntoTheBlankNoteAndAfterCtrlNToo) {
    QSettings().clear();
    const QString documents = testing_support::startRealCore();
    const ScopedPrivacyConsent consent;
    ProviderContainer container;
    provideApplication(container, documents);

    QMainWindow window;
    KeyInputHold::Handle keys = showHoldingKeys(window);
    ASSERT_TRUE(window.isActiveWindow());
    placeApplicationRoot(container, &window);
    // What the home screen's launch does with nothing to resume.
    runTask(container.read(noteEditorProvider).startBlankNoteSession());
    runTask(StartupKeyHold::handOnWhenReady(container, &window, std::move(keys)));

    NoteBodyEditor* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (NoteBodyEditor* e : window.findChildren<NoteBodyEditor*>())
            if (e->isVisible())
                editor = e;
        return editor && !container.read(noteEditorProvider).state().isLoading;
    }));
    QTest::qWait(500); // the window settles
    QTest::keyClick(window.windowHandle(), 'a');
    EXPECT_TRUE(waitUntil([&] { return editor->text() == QStringLiteral("a"); }))
        << editor->text().toStdString() << " focus: "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                         : std::string("none"));
    QTest::keyClick(window.windowHandle(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return editor->text().isEmpty(); }));
    QTest::qWait(300);
    for (char c : {'x', 'y'})
        QTest::keyClick(window.windowHandle(), c);
    EXPECT_TRUE(waitUntil([&] { return editor->text() == QStringLiteral("xy"); }))
        << editor->text().toStdString() << " focus: "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                         : std::string("none"));
}

// A first start asks for consent before anything: the keys typed before its card shows and
// while it does go to the card (its buttons), never into the blank note behind it, and nothing
// is stored; "Not now" leaves the store as it was.
TEST(StartupKeys, AFirstStartsKeysGoToTheConsentCardAndNothingIsStored) {
    QSettings().clear();
    const QString documents = testing_support::startRealCore();
    const ScopedPrivacyConsent consent(false);
    QList<int> exits;
    setAppExitHandlerForTesting([&exits](int code) { exits << code; });
    ProviderContainer container;
    provideApplication(container, documents);
    auto storedNotes = [] {
        return runTask(testing_support::realCore().noteList(std::nullopt, std::nullopt, std::nullopt,
                                                            std::nullopt, std::nullopt))
            .items.size();
    };

    QMainWindow window;
    KeyInputHold::Handle keys = showHoldingKeys(window);
    ASSERT_TRUE(window.isActiveWindow());
    for (char c : {'a', 'b'})
        QTest::keyClick(window.windowHandle(), c);
    // As start-up does: with nothing to resume, the blank note shows behind the card.
    runTask(AppStartup::defaultSteps(container).bootstrapLastEditorSession(container));
    placeApplicationRoot(container, &window);
    PolicyConsentDialog* card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card = ui_events::findWidget<PolicyConsentDialog>(&window);
        return card && card->isVisible();
    }));
    // The keys are handed on with the card up, as on a slow first start.
    runTask(StartupKeyHold::handOnWhenReady(container, &window, std::move(keys)));
    QTest::qWait(500); // the card's entrance, the blank note's editor settling behind it
    for (char c : {'c', 'd'})
        QTest::keyClick(window.windowHandle(), c);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus == card || card->isAncestorOf(focus) || focus->isAncestorOf(card))
        << focus->metaObject()->className();
    for (NoteBodyEditor* editor : window.findChildren<NoteBodyEditor*>())
        EXPECT_EQ(editor->text(), QString());
    // What the autosave would store by now.
    runTask(container.read(noteEditorProvider).saveNow());
    EXPECT_EQ(storedNotes(), 0);

    // The card's keys: Tab to "Not now", and Space presses it.
    for (int tab = 0; tab < 6 && QApplication::focusWidget()->objectName() !=
                                     QLatin1String("policyConsentNotNow");
         ++tab)
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("policyConsentNotNow"));
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_EQ(storedNotes(), 0);
    setAppExitHandlerForTesting({});
}

} // namespace
