#pragma once

#include "l10n/app_localizations.h"
#include "platform/state_container.h"

#include <QString>

#include <optional>

// How the chosen language is stored under "app_locale": the language code, then "-" and the
// country code when there is one ("zh-CN", "en-US", "zh"); no key when following the platform.
struct LocaleStorage {
    static inline const QString kPreferenceKey = QStringLiteral("app_locale");

    static QString toStorage(const AppLocale& locale);
    // One or two parts separated by "-"; none for more parts (a script code) or no language.
    static std::optional<AppLocale> fromStorage(const QString& text);
};

// The chosen language, or none to follow the platform: none at once, then the stored choice as
// soon as it has been read. Storing is best effort: a failure keeps the choice for this run.
class LocaleNotifier final : public StateNotifier<std::optional<AppLocale>> {
public:
    // Starts reading the stored value without waiting for it.
    LocaleNotifier();

    // Applies the locale at once, then stores it (none removes the stored key).
    void setLocale(std::optional<AppLocale> locale);

private:
    void _loadLocale();
};

inline const NotifierProvider<LocaleNotifier> localeProvider;
