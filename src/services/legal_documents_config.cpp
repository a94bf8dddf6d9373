#include "services/legal_documents_config.h"

#ifndef TULM_LEGAL_SITE_HOST
#define TULM_LEGAL_SITE_HOST "tulmnote.com"
#endif

namespace {

QString pageUrl(const AppLocale& locale, const QString& path) {
    const bool chinese = canonicalLanguageCode(locale.languageCode) == QLatin1String("zh");
    return QStringLiteral("https://") + LegalDocumentsConfig::siteHost() +
           (chinese ? QStringLiteral("/zh") : QString()) + path;
}

} // namespace

QString LegalDocumentsConfig::siteHost() {
    return QStringLiteral(TULM_LEGAL_SITE_HOST);
}

QString LegalDocumentsConfig::termsUrlForLocale(const AppLocale& locale) {
    return pageUrl(locale, QStringLiteral("/about/terms/"));
}

QString LegalDocumentsConfig::privacyUrlForLocale(const AppLocale& locale) {
    return pageUrl(locale, QStringLiteral("/about/privacy/"));
}
