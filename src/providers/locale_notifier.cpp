#include "providers/locale_notifier.h"

#include <QSettings>
#include <QTimer>

QString LocaleStorage::toStorage(const AppLocale& locale) {
    return locale.countryCode.isEmpty()
               ? locale.languageCode
               : locale.languageCode + QLatin1Char('-') + locale.countryCode;
}

std::optional<AppLocale> LocaleStorage::fromStorage(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() > 2 || parts.first().isEmpty())
        return std::nullopt;
    return AppLocale(parts.first(), parts.size() == 2 ? parts[1] : QString());
}

LocaleNotifier::LocaleNotifier() : StateNotifier(std::nullopt) {
    // After the holder is in place, so that listeners hear the stored value arrive.
    QTimer::singleShot(0, this, [this] { _loadLocale(); });
}

void LocaleNotifier::_loadLocale() {
    QSettings settings;
    const QVariant stored = settings.value(LocaleStorage::kPreferenceKey);
    if (!stored.isValid())
        return;
    if (auto locale = LocaleStorage::fromStorage(stored.toString()))
        setState(std::move(locale));
}

void LocaleNotifier::setLocale(std::optional<AppLocale> locale) {
    setState(locale);
    QSettings settings;
    if (locale)
        settings.setValue(LocaleStorage::kPreferenceKey, LocaleStorage::toStorage(*locale));
    else
        settings.remove(LocaleStorage::kPreferenceKey);
}
