#include "providers/theme_mode_notifier.h"

#include "platform/logger.h"
#include "platform/preference_writer.h"

#include <QSettings>
#include <QTimer>

#include <utility>

QString ThemeModeStorage::toStorage(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::Light:
        return QStringLiteral("light");
    case ThemeMode::Dark:
        return QStringLiteral("dark");
    case ThemeMode::System:
        break;
    }
    return QStringLiteral("system");
}

std::optional<ThemeMode> ThemeModeStorage::fromStorage(const QString& text) {
    for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark, ThemeMode::System}) {
        if (text == toStorage(mode))
            return mode;
    }
    return std::nullopt;
}

ThemeModeNotifier::ThemeModeNotifier() : StateNotifier(ThemeMode::Light) {
    // After the holder is in place, so that listeners hear the stored value arrive.
    QTimer::singleShot(0, this, [this] { loadNow(); });
}

void ThemeModeNotifier::loadNow() {
    if (std::exchange(m_settled, true))
        return;
    _loadTheme();
}

void ThemeModeNotifier::_loadTheme() {
    QSettings settings;
    if (settings.status() != QSettings::NoError) {
        appLog().error(QStringLiteral("reading the theme setting failed: preferences unreadable"));
        setState(ThemeMode::Light);
        return;
    }
    const QVariant stored = readPreference(settings, ThemeModeStorage::kPreferenceKey);
    if (!stored.isValid())
        return;
    const QString text = stored.toString();
    if (const auto mode = ThemeModeStorage::fromStorage(text)) {
        setState(*mode);
        return;
    }
    // The stored word stays: a later version may know it.
    appLog().warning(QStringLiteral("invalid theme setting: ") + text +
                     QStringLiteral(", reset to the light theme"));
    setState(ThemeMode::Light);
}

void ThemeModeNotifier::setTheme(ThemeMode mode) {
    // The user's choice wins over a stored one read later.
    m_settled = true;
    setState(mode);
    writePreferenceLater(ThemeModeStorage::kPreferenceKey, ThemeModeStorage::toStorage(mode),
                         QStringLiteral("saving the theme setting failed: "));
}
