/*
 * Checks what choosing a language does to the running application: which catalogues a locale gets,
 * that Qt's own texts change with ours, that widgets are told, and that the language provider
 * installs before its watchers rebuild. Installed translators belong to the whole process, so a
 * test that switches language returns to English when it ends, through a scope guard or
 * ScopedAppLanguage.
 */
#include "l10n/app_translations.h"

#include "platform/state_container.h"
#include "providers/app_language_provider.h"
#include "providers/locale_notifier.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QScopeGuard>
#include <QWidget>

namespace {

// With n at -1 Qt picks no plural form and leaves %n as it stands; a count of 0 or more does both.
QString translated(const char* context, const char* text, int n = -1) {
    return QCoreApplication::translate(context, text, nullptr, n);
}

TEST(AppTranslations, EachLanguageGetsItsCatalogues) {
    const auto english = qScopeGuard([] { testing_support::switchAppLanguage("en_US"); });
    // Asserted first, so a build without embedded catalogues stops here and not as a row of wrong
    // texts below.
    ASSERT_FALSE(AppTranslations::embeddedCatalogues(QStringLiteral("zh_CN")).isEmpty());
    ASSERT_FALSE(AppTranslations::embeddedCatalogues(QStringLiteral("en")).isEmpty());
    struct Case {
        const char* locale;
        const char* installed;
        const char* retry;
        const char* pinnedOne;
        const char* pinnedTwo;
    } cases[] = {
        {"zh_CN", "zh_CN", "重试", "已置顶 1 条笔记", "已置顶 2 条笔记"},
        {"zh_TW", "zh_CN", "重试", "已置顶 1 条笔记", "已置顶 2 条笔记"},
        {"en_GB", "en", "Retry", "Pinned 1 note", "Pinned 2 notes"},
        // A language the application does not speak falls back to English.
        {"ja_JP", "en", "Retry", "Pinned 1 note", "Pinned 2 notes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        AppTranslations::install(AppLocale::fromString(QString::fromLatin1(c.locale)));
        EXPECT_EQ(AppTranslations::installedLanguage(), QString::fromLatin1(c.installed));
        EXPECT_EQ(translated("NoteListView", "Retry"), QString::fromUtf8(c.retry));
        EXPECT_EQ(translated("NoteListView", "Pinned %n note(s)", 1),
                  QString::fromUtf8(c.pinnedOne));
        // English needs a catalogue for this text although the source is English: without one, 2
        // would read "Pinned 2 note(s)". Chinese has one form for both counts.
        EXPECT_EQ(translated("NoteListView", "Pinned %n note(s)", 2),
                  QString::fromUtf8(c.pinnedTwo));
    }
}

// The text fields' own menus (Copy, Paste) come from Qt's catalogue, installed with ours.
TEST(AppTranslations, QtsOwnTextsFollowTheLanguage) {
    testing_support::ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
    // A lookup that finds nothing returns the source text, so a differing answer shows that Qt's
    // catalogue was found.
    EXPECT_NE(translated("QLineEdit", "&Copy"), QStringLiteral("&Copy"));
}

TEST(AppTranslations, AnInstallReachesEveryWidget) {
    struct Counting : QWidget {
        using QWidget::QWidget;
        int changes = 0;
        void changeEvent(QEvent* event) override {
            if (event->type() == QEvent::LanguageChange)
                ++changes;
            QWidget::changeEvent(event);
        }
    };
    QWidget window;
    // The plain widget in between puts this one two levels below the window, so the event has to
    // travel further than direct children.
    auto* child = new Counting(new QWidget(&window));
    auto* hidden = new Counting(&window);
    hidden->hide();
    {
        testing_support::ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
        EXPECT_GE(child->changes, 1);
        EXPECT_GE(hidden->changes, 1);
    }
    // Installing the language already in place changes nothing.
    const int before = child->changes;
    testing_support::switchAppLanguage(QStringLiteral("en_US"));
    EXPECT_EQ(child->changes, before);
}

// The chosen language (or the platform's) installs its catalogues before anything that watches
// the language builds its texts again.
TEST(AppTranslations, TheLanguageHolderInstallsTheChosenCatalogues) {
    const auto english = qScopeGuard([] { testing_support::switchAppLanguage("en_US"); });
    ProviderContainer container;
    QStringList seen;
    // translate() is no dependency of the provider; the watch alone makes it run again. Were it
    // rebuilt before the install, it would still read the previous language's text.
    const DerivedProvider<QString> label{[](Ref& ref) {
        ref.watch(appLanguageProvider);
        return translated("NoteListView", "Retry");
    }};
    container.listen(label, nullptr, [&](const QString&, const QString& next) { seen << next; });
    container.read(localeProvider).setLocale(AppLocale(QStringLiteral("zh"), QStringLiteral("CN")));
    EXPECT_EQ(container.read(appLanguageProvider).toString(), QStringLiteral("zh_CN"));
    EXPECT_EQ(AppTranslations::installedLanguage(), QStringLiteral("zh_CN"));
    container.read(localeProvider).setLocale(AppLocale(QStringLiteral("en"), QStringLiteral("US")));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("重试"), QStringLiteral("Retry")}));
}

} // namespace
