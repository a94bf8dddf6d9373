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

struct Environment {
    QPointer<QWebEngineProfile> shared;
    QPointer<QuodoSchemeHandler> handler;
    QPointer<QWebEngineProfile> browser;
    QPointer<QWebEngineProfile> sitePreview;
    std::shared_ptr<QuodoSchemeHosts> hosts;
    QString userDataPath;
};

// Process-wide, not in the container: the scheme is registered before the application object
// exists, the web engine allows one profile per storage folder, and the profiles belong to the
// application object, outliving every container's pages.
Environment& environment() {
    static Environment env;
    return env;
}

std::shared_ptr<QuodoSchemeHosts> schemeHostsShared() {
    Environment& env = environment();
    if (!env.hosts)
        env.hosts = std::make_shared<QuodoSchemeHosts>(QuodoSchemeHosts::defaultDependencies());
    return env.hosts;
}

QString sharedUserDataPath() {
    return QDir(getAppSupportDirectory()).filePath(QStringLiteral("WebView2"));
}

// Everything a profile shares with the application's windows must exist before the profile.
void startWebEngine() {
    static bool started = false;
    if (started)
        return;
    started = true;
    if (glShareContextDeferred() && !createDeferredGlShareContext())
        appLog().warning(QStringLiteral(
            "QuodoWebViewEnvironment: OpenGL 共享上下文创建失败，网页视图将使用软件渲染"));
}

} // namespace

void QuodoWebViewEnvironment::registerSchemeBeforeApplication() {
    // The web engine shares its OpenGL context with the application's windows; the context
    // itself is made when the first web view is about to be shown.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    installDeferredGlShareContext();
    QWebEngineUrlScheme scheme(QByteArray(QuodoSchemeHandler::kScheme));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure like https; fonts of one host are used by pages of another, which needs CORS.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QCoro::Task<void> QuodoWebViewEnvironment::prepare() {
    Environment& env = environment();
    if (!env.userDataPath.isEmpty())
        co_return;
    const QString userData = sharedUserDataPath();
    if (!QDir().mkpath(userData))
        appLog().error(QStringLiteral("QuodoWebViewEnvironment: 无法创建目录 ") + userData);
    env.userDataPath = userData;
    appLog().debug(QStringLiteral("QuodoWebViewEnvironment: WebView2=") +
                   QString::fromLatin1(qWebEngineChromiumVersion()) +
                   QStringLiteral(", userData=") + userData);
}

QCoro::Task<void> QuodoWebViewEnvironment::ensureInitialized() {
    sharedEnvironment();
    co_return;
}

QWebEngineProfile* QuodoWebViewEnvironment::sharedEnvironment() {
    Environment& env = environment();
    if (env.shared)
        return env.shared;
    if (env.userDataPath.isEmpty()) {
        // Reached before start-up prepared the folder (tests, or a host shown very early).
        env.userDataPath = sharedUserDataPath();
        if (!QDir().mkpath(env.userDataPath))
            appLog().error(QStringLiteral("QuodoWebViewEnvironment: 无法创建目录 ") +
                           env.userDataPath);
    }
    QElapsedTimer timer;
    timer.start();
    startWebEngine();
    auto* profile = new QWebEngineProfile(QStringLiteral("quodo"), QCoreApplication::instance());
    profile->setPersistentStoragePath(env.userDataPath);
    profile->setCachePath(QDir(env.userDataPath).filePath(QStringLiteral("Cache")));
    // Its pages load nothing over HTTP (their policy allows only "quodo"), so an HTTP cache
    // would only cost a cache thread and its memory.
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    auto* handler = new QuodoSchemeHandler(profile);
    QuodoSchemeHosts::install(handler, schemeHostsShared());
    profile->installUrlSchemeHandler(QByteArray(QuodoSchemeHandler::kScheme), handler);
    env.shared = profile;
    env.handler = handler;
    appLog().debug(
        QStringLiteral("QuodoWebViewEnvironment: 网页引擎已启动（%1 ms）").arg(timer.elapsed()));
    return env.shared;
}

bool QuodoWebViewEnvironment::started() {
    return environment().shared;
}

QuodoSchemeHandler* QuodoWebViewEnvironment::schemeHandler() {
    sharedEnvironment();
    return environment().handler;
}

QuodoSchemeHosts& QuodoWebViewEnvironment::schemeHosts() {
    return *schemeHostsShared();
}

QWebEngineProfile* QuodoWebViewEnvironment::browserProfile() {
    Environment& env = environment();
    if (!env.browser) {
        startWebEngine();
        const QString storage =
            QDir(getAppSupportDirectory()).filePath(QStringLiteral("WebView2Browser"));
        QDir().mkpath(storage);
        env.browser =
            new QWebEngineProfile(QStringLiteral("browser"), QCoreApplication::instance());
        env.browser->setPersistentStoragePath(storage);
        env.browser->setCachePath(QDir(storage).filePath(QStringLiteral("Cache")));
        // Left alone the engine sizes its disk cache for a browser.
        env.browser->setHttpCacheMaximumSize(kBrowserHttpCacheBytes);
    }
    return env.browser;
}

QWebEngineProfile* QuodoWebViewEnvironment::sitePreviewProfile() {
    Environment& env = environment();
    if (!env.sitePreview) {
        startWebEngine();
        // A profile without a storage name is off the record.
        env.sitePreview = new QWebEngineProfile(QCoreApplication::instance());
        env.sitePreview->setHttpCacheMaximumSize(kSitePreviewHttpCacheBytes);
    }
    return env.sitePreview;
}

QString QuodoWebViewEnvironment::userDataPath() {
    return environment().userDataPath;
}
