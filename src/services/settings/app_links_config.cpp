/*
 * Turns the addresses given as build macros into trimmed text for the settings list, with a
 * fallback definition for a macro the build leaves out.
 */
#include "services/settings/app_links_config.h"

#include <QCoreApplication>
#include <QUrl>

#ifndef TULM_DOCS_URL
#define TULM_DOCS_URL ""
#endif
#ifndef TULM_HOME_URL
#define TULM_HOME_URL ""
#endif
#ifndef TULM_CONTACT_EMAIL
#define TULM_CONTACT_EMAIL ""
#endif

QString AppLinksConfig::documentationUrl() {
    return QStringLiteral(TULM_DOCS_URL).trimmed();
}

QString AppLinksConfig::homeUrl() {
    return QStringLiteral(TULM_HOME_URL).trimmed();
}

QString AppLinksConfig::homeLinkText() {
    const QString url = homeUrl();
    // An address written without a scheme parses as a path and has no host, so it is shown whole.
    const QString host = QUrl(url).host();
    return host.isEmpty() ? url : host;
}

QString AppLinksConfig::contactEmail() {
    return QStringLiteral(TULM_CONTACT_EMAIL).trimmed();
}

QString AppLinksConfig::helpUnavailableReason() {
    return QCoreApplication::translate("AppLinksConfig", "Help is not available in this build");
}
