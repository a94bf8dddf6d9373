#include "widgets/app/my_app.h"

#include "app/app_routes.h"
#include "app/feature_links.h"
#include "l10n/app_localizations.h"
#include "l10n/app_translations.h"
#include "platform/navigator.h"
#include "platform/router.h"
#include "platform/router_view.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/desktop_layout_notifier.h"
#include "providers/font_notifier.h"
#include "providers/layout_mode_coordinator.h"
#include "providers/locale_notifier.h"
#include "providers/note_list_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/router_provider.h"
#include "providers/theme_mode_notifier.h"
#include "providers/ui_font_scale_notifier.h"
#include "support/core_bootstrap.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "theme/text_scale_scope.h"
#include "theme/ui_font_resolve.h"
#include "widgets/app/core_library_error_dialog_host.h"
#include "widgets/common/toast_host.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_screen.h"
#include "widgets/home/home_screen.h"
#include "widgets/note_list/note_list_rows_view.h"
#include "widgets/note_list/note_list_view.h"

#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QRawFont>
#include <QRegularExpression>
#include <QSettings>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <functional>
#include <memory>

namespace {

using testing_support::waitUntil;

class MyAppTest : public ::testing::Test {
protected:
    void TearDown() override {
        app.reset();
        container.reset();
        testing_support::switchAppLanguage(QStringLiteral("en_US"));
    }

    void start(bool coreReady, int width = 1000, const QString& locale = {},
               bool withRealCore = false) {
        container = std::make_unique<ProviderContainer>();
        provideAppRoutes(*container);
        if (withRealCore)
            testing_support::useRealCore(*container);
        if (!locale.isEmpty())
            container->read(localeProvider).setLocale(AppLocale::fromString(locale));
        provideFeatureLinks(*container);
        testing_support::setCoreBootstrap(
            *container, coreReady ? CoreLibraryBootstrapState::ready(testing_support::makeTempDir())
                                  : CoreLibraryBootstrapState{});
        app = std::make_unique<MyApp>(*container);
        app->resize(width, 700);
        app->show();
        QCoreApplication::processEvents();
    }

    QWidget* homePage() const { return ui_events::findWidget<HomeScreen>(app.get()); }

    // Starts on the real core holding one note of `content` and opens it; answers its editor.
    NoteBodyEditor* startWithOpenNote(const QString& content, const QString& locale = {}) {
        testing_support::startRealCore();
        testing_support::runTask(testing_support::realCore().noteCreate(
            QString(), content, std::nullopt, {}, QStringLiteral("{}"),
            QStringLiteral("test-device")));
        start(true, 1000, locale, true);
        auto* home = ui_events::findWidget<HomeScreen>(app.get());
        if (!home || !waitUntil([&] {
                return container->read(noteListProvider).state().items.size() == 1;
            })) {
            ADD_FAILURE() << "no home screen, or the note did not come";
            return nullptr;
        }
        container->read(openedNoteIdProvider)
            .setState(container->read(noteListProvider).state().items[0].id);
        NoteBodyEditor* editor = nullptr;
        const bool shown = waitUntil([&] {
            editor = ui_events::findWidget<NoteBodyEditor>(home->editorScreen());
            return editor && editor->isVisible() && editor->toPlainText().contains(content);
        });
        return shown ? editor : nullptr;
    }

    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<MyApp> app;
};

TEST_F(MyAppTest, ReadyCoreShowsTheHomeRouteAndTheToastHost) {
    start(true);
    ASSERT_NE(homePage(), nullptr);
    EXPECT_TRUE(homePage()->isVisible());
    EXPECT_EQ(ToastHost::current(), app->toastHost());
    EXPECT_EQ(appRootNavigatorKey.currentNavigator(), app->routerView()->rootNavigator());
    EXPECT_EQ(app->windowTitle(), "Tulm Note");
}

// Counts the style changes the widgets of one type receive.
class StyleChangeCounter : public QObject {
public:
    explicit StyleChangeCounter(std::function<bool(QObject*)> counts) : m_counts(std::move(counts)) {
        qApp->installEventFilter(this);
    }
    ~StyleChangeCounter() override { qApp->removeEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::StyleChange && m_counts(watched))
            ++m_count;
        return false;
    }

private:
    std::function<bool(QObject*)> m_counts;
    int m_count = 0;
};

// The hosts wrapped around the pages each take them in; under the application's style sheet a
// widget taken in is styled again with everything below it. The pages are built inside the
// hosts, so the first screen is styled about once, not once per host.
TEST_F(MyAppTest, PagesAreNotStyledAgainForEveryHostAroundThem) {
    container = std::make_unique<ProviderContainer>();
    provideAppRoutes(*container);
    provideFeatureLinks(*container);
    testing_support::setCoreBootstrap(
        *container, CoreLibraryBootstrapState::ready(testing_support::makeTempDir()));
    StyleChangeCounter homeStyled([](QObject* o) { return dynamic_cast<HomeScreen*>(o); });
    app = std::make_unique<MyApp>(*container);
    ASSERT_NE(homePage(), nullptr);
    EXPECT_LE(homeStyled.count(), 2);
    app->resize(1000, 700);
    app->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(homePage()->isVisible());
}

TEST_F(MyAppTest, FailedCoreShowsTheFatalScreenInsteadOfThePages) {
    start(false);
    EXPECT_EQ(homePage(), nullptr);
    EXPECT_EQ(app->routerView(), nullptr);
    EXPECT_NE(ui_events::findWidget<FatalCoreBootstrapScreen>(app.get()), nullptr);
}

// The texts a user reads on the window now: labels, buttons, tool tips and field hints.
QStringList shownTexts(QWidget* root) {
    QStringList out;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget))
            out << label->text();
        if (auto* field = qobject_cast<QLineEdit*>(widget))
            out << field->placeholderText();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            out << button->text();
        out << widget->toolTip();
    }
    out.removeAll(QString());
    return out;
}

TEST_F(MyAppTest, ChoosingALanguageSwitchesTheShownTextsAtOnce) {
    start(true);
    const QStringList english{"All Notes", "Search notes...", "Select a note to start editing"};
    const QStringList chinese{"全部笔记", "搜索笔记...", "选择笔记开始编辑"};
    for (const QString& text : english)
        EXPECT_TRUE(shownTexts(app.get()).contains(text)) << text.toStdString();

    container->read(localeProvider).setLocale(AppLocale::fromString("zh_CN"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    EXPECT_EQ(AppTranslations::installedLanguage(), QStringLiteral("zh_CN"));
    EXPECT_TRUE(isChineseLocalizations(AppLocalizations::current().get()));
    for (const QString& text : chinese)
        EXPECT_TRUE(shownTexts(app.get()).contains(text)) << text.toStdString();
    app->router().go("/preview");
    EXPECT_TRUE(shownTexts(app.get()).contains(QStringLiteral("无预览数据")));
    app->router().go("/");
    QCoreApplication::processEvents();

    // Any English locale brings English back.
    container->read(localeProvider).setLocale(AppLocale::fromString("en_GB"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    EXPECT_FALSE(isChineseLocalizations(AppLocalizations::current().get()));
    for (const QString& text : english)
        EXPECT_TRUE(shownTexts(app.get()).contains(text)) << text.toStdString();
}

// A widget that sets its texts only once keeps the language it was built in: after a switch no
// shown text may still be in the other one (names such as the product's are the same in both).
TEST_F(MyAppTest, NoTextKeepsTheLanguageItWasBuiltIn) {
    const QRegularExpression englishWord(QStringLiteral("[A-Za-z]{3,}"));
    const QRegularExpression chineseText(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    // Names the user knows, the same in both languages.
    const QStringList names{QStringLiteral("Tulm Note"), QStringLiteral("Markdown")};
    // The code's own words never reach the screen: a class name ("DesktopListTabBar",
    // "NotePreviewScreen") or an error's wrapper ("CoreCallError(...)").
    const QRegularExpression codeName(
        QStringLiteral("\\b[A-Z][a-z0-9]+(?:[A-Z][a-z0-9]+){2,}\\b|\\b\\w*Error\\("));
    struct Case {
        const char* from;
        const char* to;
        int width;
    } cases[] = {{"en_US", "zh_CN", 1000}, {"en_US", "zh_CN", 500},
                 {"zh_CN", "en_US", 1000}, {"zh_CN", "en_US", 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " at " + std::to_string(c.width));
        testing_support::startRealCore();
        start(true, c.width, QString::fromLatin1(c.from), true);
        container->read(localeProvider).setLocale(AppLocale::fromString(QString::fromLatin1(c.to)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        QCoreApplication::processEvents();
        const bool toChinese = QString::fromLatin1(c.to).startsWith(QLatin1String("zh"));
        QStringList stale;
        QStringList code;
        for (QString text : shownTexts(app.get())) {
            if (text.contains(codeName))
                code << text;
            for (const QString& name : names)
                text.remove(name);
            if (toChinese ? text.contains(englishWord) : text.contains(chineseText))
                stale << text;
        }
        EXPECT_TRUE(stale.isEmpty()) << stale.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(code.isEmpty()) << code.join(QStringLiteral(" | ")).toStdString();
        app.reset();
        container.reset();
    }
}

TEST_F(MyAppTest, ThemeModeSwitchesThePalette) {
    start(true);
    container->read(themeModeProvider).setTheme(ThemeMode::Dark);
    EXPECT_TRUE(AppTheme::current().isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#0F1417"));
    container->read(themeModeProvider).setTheme(ThemeMode::Light);
    EXPECT_FALSE(AppTheme::current().isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(Qt::white));
}

// Widgets that paint their own background and still show the other theme's brightness: a colour
// taken from the theme once, when the widget was built.
QStringList backgroundsOfTheOtherTheme(QWidget* root, bool dark) {
    QStringList out;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible() || !widget->autoFillBackground() || widget->width() < 8 ||
            widget->height() < 8)
            continue;
        const QColor background = widget->palette().color(widget->backgroundRole());
        if (background.alpha() < 128)
            continue;
        if ((background.lightnessF() < 0.5) != dark) {
            out << QStringLiteral("%1 (%2) %3")
                       .arg(widget->objectName(),
                            QString::fromLatin1(widget->metaObject()->className()),
                            background.name());
        }
    }
    return out;
}

TEST_F(MyAppTest, EveryScreenFollowsAThemeChangeAtOnce) {
    struct Case {
        const char* route;
        int width;
    } cases[] = {{"/", 1280}, {"/", 480}, {"/settings/font", 1280}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " at " + std::to_string(c.width));
        testing_support::startRealCore();
        start(true, c.width, QString(), true);
        if (QString::fromLatin1(c.route) != QStringLiteral("/"))
            app->router().go(QString::fromLatin1(c.route));
        else if (auto* toggle =
                     app->findChild<QAbstractButton*>(QStringLiteral("noteListNavigationToggle"));
                 toggle && toggle->isVisible())
            toggle->click(); // the space sidebar beside the list
        QCoreApplication::processEvents();
        for (ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light, ThemeMode::Dark}) {
            const bool dark = mode == ThemeMode::Dark;
            container->read(themeModeProvider).setTheme(mode);
            QCoreApplication::processEvents();
            const QStringList stale = backgroundsOfTheOtherTheme(app.get(), dark);
            EXPECT_TRUE(stale.isEmpty())
                << (dark ? "dark: " : "light: ") << stale.join(QStringLiteral(" | ")).toStdString();
        }
        container->read(themeModeProvider).setTheme(ThemeMode::Light);
        app.reset();
        container.reset();
    }
}

TEST_F(MyAppTest, TheSpaceSidebarIsPaintedInTheDarkTheme) {
    testing_support::startRealCore();
    start(true, 1280, QString(), true);
    container->read(themeModeProvider).setTheme(ThemeMode::Dark);
    QCoreApplication::processEvents();
    auto* toggle = app->findChild<QAbstractButton*>(QStringLiteral("noteListNavigationToggle"));
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    QWidget* sidebar = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* candidate : app->findChildren<QWidget*>(QStringLiteral("spaceSidebar"))) {
            if (candidate->isVisible() && candidate->width() > 100)
                sidebar = candidate;
        }
        return sidebar != nullptr;
    }));
    // A pixel of the sidebar's own background, in the margin beside "All Notes".
    auto* allNotes = sidebar->findChild<QWidget*>(QStringLiteral("sidebarAllNotes"));
    ASSERT_NE(allNotes, nullptr);
    const int y = allNotes->mapTo(sidebar, allNotes->rect().center()).y();
    const QImage shot = sidebar->grab().toImage();
    const QColor pixel = shot.pixelColor(shot.width() - 3, y);
    EXPECT_LT(pixel.lightnessF(), 0.3) << pixel.name().toStdString();
    // Its labels are drawn in the dark theme's light text.
    for (auto* label : sidebar->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        SCOPED_TRACE(label->text().toStdString());
        const QImage text = label->grab().toImage();
        double lightest = 0;
        for (int y = 0; y < text.height(); ++y) {
            for (int x = 0; x < text.width(); ++x)
                lightest = std::max(lightest, double(text.pixelColor(x, y).lightnessF()));
        }
        EXPECT_GT(lightest, 0.6);
    }
    container->read(themeModeProvider).setTheme(ThemeMode::Light);
}

// Labels whose text is drawn dark in the dark theme: a palette that kept the light theme.
QStringList darkLabels(QWidget* root) {
    QStringList out;
    for (auto* label : root->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QColor text = label->palette().color(label->foregroundRole());
        if (text.lightnessF() < 0.5)
            out << QStringLiteral("\"%1\" %2").arg(label->text(), text.name());
    }
    return out;
}

TEST_F(MyAppTest, AStoredDarkThemeReachesEveryLabelAtStartUp) {
    for (int width : {1280, 480}) {
        SCOPED_TRACE(width);
        QSettings().setValue(ThemeModeStorage::kPreferenceKey, QStringLiteral("dark"));
        testing_support::startRealCore();
        container = std::make_unique<ProviderContainer>();
        provideAppRoutes(*container);
        testing_support::useRealCore(*container);
        provideFeatureLinks(*container);
        testing_support::setCoreBootstrap(
            *container, CoreLibraryBootstrapState::ready(testing_support::makeTempDir()));
        // The navigation panel was left open: the sidebar is built with the window.
        testing_support::runTask(container->read(desktopLayoutProvider).setNavigationOpen(true));
        // As at start-up: the window is on screen before the application root moves into it.
        QMainWindow window;
        window.resize(width, 700);
        window.show();
        QCoreApplication::processEvents();
        auto* root = new MyApp(*container);
        window.setCentralWidget(root);
        ASSERT_TRUE(waitUntil([] { return AppTheme::current().isDark(); }));
        QCoreApplication::processEvents();
        if (width >= 600) {
            // The product name and the empty space list of the sidebar beside the list.
            ASSERT_TRUE(waitUntil([&] {
                const QStringList shown = shownTexts(&window);
                return shown.contains(QStringLiteral("Tulm Note")) &&
                       shown.contains(QStringLiteral("No spaces"));
            }));
        }
        const QStringList dark = darkLabels(&window);
        EXPECT_TRUE(dark.isEmpty()) << dark.join(QStringLiteral(" | ")).toStdString();
        container->read(themeModeProvider).setTheme(ThemeMode::Light);
        delete window.takeCentralWidget();
        container.reset();
        QSettings().clear();
    }
}

TEST_F(MyAppTest, InterfaceScaleReachesThePagesButNotTheFatalScreen) {
    start(true);
    container->read(uiFontScaleProvider).setFontSize(20);
    EXPECT_NEAR(app->textScaleScope()->factor(), 20 / 14.0, 1e-9);
    EXPECT_NEAR(TextScaleScope::factorOf(homePage()), 20 / 14.0, 1e-9);
    EXPECT_EQ(homePage()->font().pixelSize(), 20);

    app.reset();
    container.reset();
    start(false);
    container->read(uiFontScaleProvider).setFontSize(20);
    auto* fatal = ui_events::findWidget<FatalCoreBootstrapScreen>(app.get());
    ASSERT_NE(fatal, nullptr);
    EXPECT_EQ(TextScaleScope::factorOf(fatal), 1.0);
    EXPECT_EQ(fatal->font().pixelSize(), 14);
}

// A chosen interface font reaches every widget of the note list and of the open note's editor
// at once, those that take a size or weight of the theme's type scale among them, and the
// follow-system choice brings the platform family back.
TEST_F(MyAppTest, AChosenFontReachesTheNoteListAndTheEditorAtOnce) {
    ASSERT_NE(startWithOpenNote(QStringLiteral("# Font check\nbody")), nullptr);
    auto* home = ui_events::findWidget<HomeScreen>(app.get());
    auto* list = ui_events::findWidget<NoteListView>(home);
    ASSERT_NE(list, nullptr);

    const QString platform = UiFontResolve::platformSystemUiFontFamily();
    const QString chosen = QStringLiteral("DejaVu Serif");
    ASSERT_NE(QFontInfo(QFont(chosen)).family(), QFontInfo(QFont(platform)).family());
    for (const std::optional<QString>& font :
         {std::optional<QString>(chosen), std::optional<QString>()}) {
        SCOPED_TRACE(font.value_or(QStringLiteral("follow system")).toStdString());
        container->read(fontProvider).setFont(font);
        QCoreApplication::processEvents();
        const QString expected = QFontInfo(QFont(font.value_or(platform))).family();
        QStringList stale;
        for (QWidget* root :
             {static_cast<QWidget*>(list), static_cast<QWidget*>(home->editorScreen())}) {
            for (QWidget* widget : root->findChildren<QWidget*>()) {
                const QString family = QFontInfo(widget->font()).family();
                if (family != expected)
                    stale << QString::fromLatin1(widget->metaObject()->className()) +
                                 QLatin1Char('#') + widget->objectName() + QLatin1Char(' ') +
                                 family;
            }
        }
        stale.removeDuplicates();
        EXPECT_TRUE(stale.isEmpty()) << stale.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(QFontInfo(list->findChild<NoteListRowsView*>()->font()).family(), expected);
    }
}

// The faces that draw `text` in `font`, as laid out.
std::string facesDrawing(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList faces;
    for (const QGlyphRun& run : layout.glyphRuns())
        faces << run.rawFont().familyName();
    faces.removeDuplicates();
    return faces.join(QStringLiteral(", ")).toStdString();
}

// Switched to Chinese on an English system, the interface and the editor draw Han text and
// full-width punctuation with the Simplified Chinese face, whose "：" sits low in its box, not
// with the Japanese or Traditional face the system's fallback takes.
TEST_F(MyAppTest, AChineseInterfaceDrawsHanTextInItsSimplifiedForms) {
    const QString simplified = UiFontResolve::simplifiedChineseFamily();
    ASSERT_FALSE(simplified.isEmpty()) << "no Simplified Chinese face installed";
    const QString han = QString::fromUtf8("标点：中文，");
    NoteBodyEditor* editor = startWithOpenNote(han, QStringLiteral("en_US"));
    ASSERT_NE(editor, nullptr);
    auto* home = ui_events::findWidget<HomeScreen>(app.get());
    auto* list = ui_events::findWidget<NoteListView>(home);
    ASSERT_NE(list, nullptr);
    const QString latin = QStringLiteral("Hello: line");
    const std::string latinFaces = facesDrawing(latin, list->font());

    container->read(localeProvider).setLocale(AppLocale::fromString(QStringLiteral("zh_CN")));
    QCoreApplication::processEvents();
    // The editor's text as it is formatted there.
    const QFont shown = QTextCursor(editor->document()->firstBlock()).charFormat().font();
    for (const auto& [where, font] : {std::pair{"note list", list->font()},
                                      std::pair{"editor", editor->font()},
                                      std::pair{"editor's text", shown}}) {
        SCOPED_TRACE(where);
        EXPECT_EQ(facesDrawing(han, font), simplified.toStdString());
        // Latin text keeps its face.
        EXPECT_EQ(facesDrawing(latin, font), latinFaces);
    }
}

TEST_F(MyAppTest, WideningTheWindowSendsFullScreenRoutesHome) {
    start(true, 500);
    ASSERT_TRUE(waitUntil(
        [&] { return container->read(layoutModeCoordinatorProvider).state().has_value(); }));
    app->router().push("/note/n1");
    app->resize(700, 700);
    EXPECT_TRUE(waitUntil([&] { return app->router().location() == "/"; }));
}

} // namespace
