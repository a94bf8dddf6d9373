#pragma once

#include "l10n/app_localizations.h"

#include <QString>

#include <optional>

// Where the terms of service and the privacy policy live on the application's web site:
// Chinese pages for the language "zh" (country and script ignored), the default pages for
// every other language. The site is a build setting, empty by default: then there are no
// pages to link, and the dialog and the settings footer leave their links out.
struct LegalDocumentsConfig {
    // The host of the application's web site; empty when the build names none.
    static QString siteHost();
    static bool hasPages() { return !siteHost().isEmpty(); }
    // Replaces the build's host until called with nothing (tests).
    static void overrideSiteHost(std::optional<QString> host);

    // Empty when there is no site.
    static QString termsUrlForLocale(const AppLocale& locale);
    static QString privacyUrlForLocale(const AppLocale& locale);
};
