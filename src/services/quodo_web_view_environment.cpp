#include "services/quodo_web_view_environment.h"

#include "platform/logger.h"
#include "services/app_documents.h"
#include "services/quodo_scheme_handler.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

namespace {

struct Environment {
    QPointer<QWebEngineProfile> shared;
    QPointer<QuodoSchemeHandler> handler;
    QPointer<QWebEngineProfile> browser;
    QString userDataPath;
};

Environment& environment() {
    static Environment env;
    return env;
}

} // namespace

void QuodoWebViewEnvironment::registerSchemeBeforeApplication() {
    // The web engine shares its OpenGL context with the application's windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QWebEngineUrlScheme scheme(QByteArray(QuodoSchemeHandler::kScheme));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure like https; fonts of one host are used by pages of another, which needs CORS.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QCoro::Task<void> QuodoWebViewEnvironment::ensureInitialized() {
    Environment& env = environment();
    if (env.shared)
        co_return;
    const QString version = QString::fromLatin1(qWebEngineChromiumVersion());
    const QString userData = QDir(getAppSupportDirectory()).filePath(QStringLiteral("WebView2"));
    if (!QDir().mkpath(userData))
        appLog().error(QStringLiteral("QuodoWebViewEnvironment: 无法创建目录 ") + userData);

    auto* profile = new QWebEngineProfile(QStringLiteral("quodo"), QCoreApplication::instance());
    profile->setPersistentStoragePath(userData);
    profile->setCachePath(QDir(userData).filePath(QStringLiteral("Cache")));
    auto* handler = new QuodoSchemeHandler(profile);
    profile->installUrlSchemeHandler(QByteArray(QuodoSchemeHandler::kScheme), handler);
    env.shared = profile;
    env.handler = handler;
    env.userDataPath = userData;
    appLog().debug(QStringLiteral("QuodoWebViewEnvironment: WebView2=") + version +
                   QStringLiteral(", userData=") + userData);
}

QWebEngineProfile* QuodoWebViewEnvironment::sharedEnvironment() {
    return environment().shared;
}

QuodoSchemeHandler* QuodoWebViewEnvironment::schemeHandler() {
    return environment().handler;
}

QWebEngineProfile* QuodoWebViewEnvironment::browserProfile() {
    Environment& env = environment();
    if (!env.browser) {
        const QString storage =
            QDir(getAppSupportDirectory()).filePath(QStringLiteral("WebView2Browser"));
        QDir().mkpath(storage);
        env.browser =
            new QWebEngineProfile(QStringLiteral("browser"), QCoreApplication::instance());
        env.browser->setPersistentStoragePath(storage);
        env.browser->setCachePath(QDir(storage).filePath(QStringLiteral("Cache")));
    }
    return env.browser;
}

QString QuodoWebViewEnvironment::userDataPath() {
    return environment().userDataPath;
}
