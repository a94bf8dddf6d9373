// The web engine's side of the web-view environment: the scheme's registration and the
// profiles. Built into the web-engine module.
#include "services/quodo_web_view_environment.h"

#include "platform/deferred_gl_share_context.h"
#include "platform/logger.h"
#include "services/app_documents.h"
#include "services/quodo_scheme_handler.h"
#include "services/quodo_scheme_hosts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

namespace {

struct Profiles {
    QPointer<QWebEngineProfile> shared;
    QPointer<QuodoSchemeHandler> handler;
    QPointer<QWebEngineProfile> browser;
    QPointer<QWebEngineProfile> sitePreview;
};

Profiles& profiles() {
    static Profiles p;
    return p;
}

// Everything a profile shares with the application's windows must exist before the profile.
void startWebEngine() {
    static bool started = false;
    if (started)
        return;
    started = true;
    QuodoWebViewEnvironment::registerScheme();
    appLog().debug(QStringLiteral("QuodoWebViewEnvironment: WebView2=") +
                   QString::fromLatin1(qWebEngineChromiumVersion()) +
                   QStringLiteral(", userData=") + QuodoWebViewEnvironment::userDataPath());
    // Without OpenGL the share context stays uncreated, and the engine composites in software.
    if (!QuodoWebViewEnvironment::softwareRendering() && glShareContextDeferred() &&
        !createDeferredGlShareContext())
        appLog().warning(QStringLiteral("QuodoWebViewEnvironment: creating the OpenGL shared "
                                        "context failed, web views render in software"));
}

} // namespace

void QuodoWebViewEnvironment::registerScheme() {
    // Registered before the engine's first profile, which is when the engine locks its schemes.
    if (!QWebEngineUrlScheme::schemeByName(QByteArray(QuodoSchemeHandler::kScheme)).name().isEmpty())
        return;
    QWebEngineUrlScheme scheme(QByteArray(QuodoSchemeHandler::kScheme));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure like https; fonts of one host are used by pages of another, which needs CORS.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QCoro::Task<void> QuodoWebViewEnvironment::ensureInitialized() {
    sharedEnvironment();
    co_return;
}

QWebEngineProfile* QuodoWebViewEnvironment::sharedEnvironment() {
    Profiles& p = profiles();
    if (p.shared)
        return p.shared;
    // Reached before start-up prepared the folder (tests, or a host shown very early).
    const QString userData = ensureUserDataPath();
    QElapsedTimer timer;
    timer.start();
    startWebEngine();
    auto* profile = new QWebEngineProfile(QStringLiteral("quodo"), QCoreApplication::instance());
    profile->setPersistentStoragePath(userData);
    profile->setCachePath(QDir(userData).filePath(QStringLiteral("Cache")));
    // Its pages load nothing over HTTP (their policy allows only "quodo"), so an HTTP cache
    // would only cost a cache thread and its memory.
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    auto* handler = new QuodoSchemeHandler(profile);
    QuodoSchemeHosts::install(handler, sharedSchemeHosts());
    profile->installUrlSchemeHandler(QByteArray(QuodoSchemeHandler::kScheme), handler);
    p.shared = profile;
    p.handler = handler;
    appLog().debug(
        QStringLiteral("QuodoWebViewEnvironment: web engine started (%1 ms)").arg(timer.elapsed()));
    return p.shared;
}

bool QuodoWebViewEnvironment::started() {
    return profiles().shared;
}

QuodoSchemeHandler* QuodoWebViewEnvironment::schemeHandler() {
    sharedEnvironment();
    return profiles().handler;
}

QWebEngineProfile* QuodoWebViewEnvironment::browserProfile() {
    Profiles& p = profiles();
    if (!p.browser) {
        startWebEngine();
        const QString storage =
            QDir(getAppSupportDirectory()).filePath(QStringLiteral("WebView2Browser"));
        QDir().mkpath(storage);
        p.browser = new QWebEngineProfile(QStringLiteral("browser"), QCoreApplication::instance());
        p.browser->setPersistentStoragePath(storage);
        p.browser->setCachePath(QDir(storage).filePath(QStringLiteral("Cache")));
        // Left alone the engine sizes its disk cache for a browser.
        p.browser->setHttpCacheMaximumSize(kBrowserHttpCacheBytes);
    }
    return p.browser;
}

QWebEngineProfile* QuodoWebViewEnvironment::sitePreviewProfile() {
    Profiles& p = profiles();
    if (!p.sitePreview) {
        startWebEngine();
        // A profile without a storage name is off the record.
        p.sitePreview = new QWebEngineProfile(QCoreApplication::instance());
        p.sitePreview->setHttpCacheMaximumSize(kSitePreviewHttpCacheBytes);
    }
    return p.sitePreview;
}
