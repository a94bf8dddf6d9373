#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/locale_notifier.h"
#include "providers/theme_mode_notifier.h"
#include "support/stored_preference.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>

namespace {

// A fresh container reading what is stored under `key` (none removes it).
template <typename Provider>
auto loadedState(const Provider& provider, const QString& key, const std::optional<QString>& stored) {
    if (stored)
        QSettings().setValue(key, *stored);
    else
        QSettings().remove(key);
    ProviderContainer container;
    auto& holder = container.read(provider);
    QCoreApplication::processEvents();
    return holder.state();
}

} // namespace

TEST(ThemeModeStorage, StoredWordsAndWhatTheyShow) {
    struct Case {
        std::optional<QString> stored;
        ThemeMode shown;
        bool warned;
    } cases[] = {
        {std::nullopt, ThemeMode::Light, false},
        {QStringLiteral("light"), ThemeMode::Light, false},
        {QStringLiteral("dark"), ThemeMode::Dark, false},
        {QStringLiteral("system"), ThemeMode::System, false},
        {QStringLiteral("Dark"), ThemeMode::Light, true},
        {QStringLiteral(""), ThemeMode::Light, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("<none>")).toStdString());
        bool warned = false;
        appLog().setObserver([&](LogLevel level, const QString& line) {
            warned = warned || (level == LogLevel::Warning &&
                                line.contains(QStringLiteral("invalid theme setting")));
        });
        EXPECT_EQ(loadedState(themeModeProvider, ThemeModeStorage::kPreferenceKey, c.stored), c.shown);
        appLog().setObserver({});
        EXPECT_EQ(warned, c.warned);
        // An unknown word stays stored until the user picks a mode.
        EXPECT_EQ(QSettings().value(ThemeModeStorage::kPreferenceKey).toString(),
                  c.stored.value_or(QString()));
    }
    ProviderContainer container;
    container.read(themeModeProvider).setTheme(ThemeMode::System);
    EXPECT_EQ(container.read(themeModeProvider).state(), ThemeMode::System);
    EXPECT_EQ(testing_support::storedPreference(ThemeModeStorage::kPreferenceKey).toString(),
              "system");
    QSettings().remove(ThemeModeStorage::kPreferenceKey);
}

TEST(LocaleStorage, StoredTagsAndWhatTheyShow) {
    struct Case {
        std::optional<QString> stored;
        std::optional<AppLocale> shown;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("zh-CN"), AppLocale(QStringLiteral("zh"), QStringLiteral("CN"))},
        {QStringLiteral("en-US"), AppLocale(QStringLiteral("en"), QStringLiteral("US"))},
        {QStringLiteral("zh"), AppLocale(QStringLiteral("zh"))},
        {QStringLiteral("zh-Hans-CN"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(loadedState(localeProvider, LocaleStorage::kPreferenceKey, c.stored), c.shown);
    }
    ProviderContainer container;
    auto& locale = container.read(localeProvider);
    locale.setLocale(AppLocale(QStringLiteral("zh"), QStringLiteral("CN")));
    EXPECT_EQ(QSettings().value(LocaleStorage::kPreferenceKey).toString(), "zh-CN");
    // Following the system removes the key, so the next start follows it too.
    locale.setLocale(std::nullopt);
    EXPECT_FALSE(QSettings().contains(LocaleStorage::kPreferenceKey));
    EXPECT_EQ(locale.state(), std::nullopt);
}
