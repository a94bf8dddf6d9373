#include "services/legal_documents_config.h"

#ifndef TULM_LEGAL_SITE_HOST
#define TULM_LEGAL_SITE_HOST ""
#endif

namespace {

std::optional<QString>& hostOverride() {
    static std::optional<QString> host;
    return host;
}

QString pageUrl(const AppLocale& locale, const QString& path) {
    const QString host = LegalDocumentsConfig::siteHost();
    if (host.isEmpty())
        return QString();
    const bool chinese = canonicalLanguageCode(locale.languageCode) == QLatin1String("zh");
    return QStringLiteral("https://") + host + (chinese ? QStringLiteral("/zh") : QString()) + path;
}

} // namespace

QString LegalDocumentsConfig::siteHost() {
    if (hostOverride())
        return hostOverride()->trimmed();
    return QStringLiteral(TULM_LEGAL_SITE_HOST).trimmed();
}

void LegalDocumentsConfig::overrideSiteHost(std::optional<QString> host) {
    hostOverride() = std::move(host);
}

QString LegalDocumentsConfig::termsUrlForLocale(const AppLocale& locale) {
    return pageUrl(locale, QStringLiteral("/about/terms/"));
}

QString LegalDocumentsConfig::privacyUrlForLocale(const AppLocale& locale) {
    return pageUrl(locale, QStringLiteral("/about/privacy/"));
}
