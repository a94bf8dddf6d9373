#pragma once

#include "l10n/app_localizations.h"
#include "platform/state_container.h"

// The language the interface shows: the chosen one (localeProvider), or the platform's when
// none is chosen, resolved to a supported locale. Computing it installs that language's
// catalogues, so anything that watches it builds its texts with the new translators; widgets
// follow through QEvent::LanguageChange. The application root keeps it observed.
extern const DerivedProvider<AppLocale> appLanguageProvider;
