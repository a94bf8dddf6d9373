#pragma once

#include "l10n/app_localizations.h"
#include "platform/state_container.h"

#include <optional>

// The chosen language, or none to follow the platform. The settings pages change it.
class LocaleNotifier final : public StateNotifier<std::optional<AppLocale>> {
public:
    LocaleNotifier() : StateNotifier(std::nullopt) {}

    void setLocale(std::optional<AppLocale> locale) { setState(std::move(locale)); }
};

inline const NotifierProvider<LocaleNotifier> localeProvider;
