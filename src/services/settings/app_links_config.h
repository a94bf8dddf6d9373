#pragma once

#include <QString>

// The maker's addresses the settings list links to. They are build settings (TULM_DOCS_URL,
// TULM_HOME_URL, TULM_CONTACT_EMAIL); a row whose address is empty is not shown.
struct AppLinksConfig {
    static QString documentationUrl();
    static QString homeUrl();
    // The home page's address as its link reads: the host, without scheme or path.
    static QString homeLinkText();
    static QString contactEmail();
    // Why Help is disabled in a build without a documentation address.
    static QString helpUnavailableReason();
};
