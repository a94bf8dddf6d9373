#pragma once

#include "l10n/app_localizations.h"

#include <QString>

// Where the terms of service and the privacy policy live on the application's web site:
// Chinese pages for the language "zh" (country and script ignored), the default pages for
// every other language.
struct LegalDocumentsConfig {
    // The host of the application's web site.
    static QString siteHost();

    static QString termsUrlForLocale(const AppLocale& locale);
    static QString privacyUrlForLocale(const AppLocale& locale);
};
