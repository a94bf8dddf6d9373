// The part of the web-view environment that needs no web engine; the profiles are made in the
// web-engine module (quodo_web_view_profiles.cpp).
#include "services/quodo_web_view_environment.h"

#include "platform/deferred_gl_share_context.h"
#include "platform/logger.h"
#include "services/app_documents.h"
#include "services/quodo_scheme_hosts.h"

#include <QCoreApplication>
#include <QDir>

namespace {

struct Setup {
    std::shared_ptr<QuodoSchemeHosts> hosts;
    QString userDataPath;
    bool softwareRendering = false;
};

// Process-wide, not in the container: the scheme is registered before the application object
// exists, the web engine allows one profile per storage folder, and the profiles belong to the
// application object, outliving every container's pages.
Setup& setup() {
    static Setup s;
    return s;
}

std::shared_ptr<QuodoSchemeHosts> schemeHostsShared() {
    Setup& s = setup();
    if (!s.hosts)
        s.hosts = std::make_shared<QuodoSchemeHosts>(QuodoSchemeHosts::defaultDependencies());
    return s.hosts;
}

} // namespace

void QuodoWebViewEnvironment::prepareBeforeApplication() {
    // The web engine shares its OpenGL context with the application's windows; the context
    // itself is made when the first web view is about to be shown (never in software rendering).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    installDeferredGlShareContext();

    const QByteArray userQuickBackend = qgetenv("QT_QUICK_BACKEND");
    const bool noRenderNode = QDir(QStringLiteral("/dev/dri"))
                                  .entryList({QStringLiteral("renderD*")}, QDir::System)
                                  .isEmpty();
    setup().softwareRendering =
        noRenderNode && (userQuickBackend.isEmpty() || userQuickBackend == "software");
    const Switches switches =
        webEngineSwitches(setup().softwareRendering, qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"),
                          userQuickBackend, qgetenv("QT_XCB_GL_INTEGRATION"));
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", switches.chromiumFlags);
    if (!switches.quickBackend.isEmpty())
        qputenv("QT_QUICK_BACKEND", switches.quickBackend);
    if (!switches.xcbGlIntegration.isEmpty())
        qputenv("QT_XCB_GL_INTEGRATION", switches.xcbGlIntegration);
}

bool QuodoWebViewEnvironment::softwareRendering() {
    return setup().softwareRendering;
}

QuodoWebViewEnvironment::Switches QuodoWebViewEnvironment::webEngineSwitches(
    bool softwareRendering, const QByteArray& userChromiumFlags,
    const QByteArray& userQuickBackend, const QByteArray& userXcbGlIntegration) {
    Switches switches;
    switches.quickBackend = userQuickBackend;
    switches.xcbGlIntegration = userXcbGlIntegration;
    if (softwareRendering) {
        switches.chromiumFlags = "--disable-gpu";
        if (switches.quickBackend.isEmpty())
            switches.quickBackend = "software";
        if (switches.xcbGlIntegration.isEmpty())
            switches.xcbGlIntegration = "none";
    }
    const QByteArray user = userChromiumFlags.trimmed();
    if (!user.isEmpty())
        switches.chromiumFlags += (switches.chromiumFlags.isEmpty() ? "" : " ") + user;
    return switches;
}

QCoro::Task<void> QuodoWebViewEnvironment::prepare() {
    ensureUserDataPath();
    co_return;
}

QString QuodoWebViewEnvironment::ensureUserDataPath() {
    Setup& s = setup();
    if (s.userDataPath.isEmpty()) {
        const QString userData =
            QDir(getAppSupportDirectory()).filePath(QStringLiteral("WebView2"));
        if (!QDir().mkpath(userData))
            appLog().error(QStringLiteral("QuodoWebViewEnvironment: cannot create the folder ") +
                           userData);
        s.userDataPath = userData;
    }
    return s.userDataPath;
}

QuodoSchemeHosts& QuodoWebViewEnvironment::schemeHosts() {
    return *schemeHostsShared();
}

std::shared_ptr<QuodoSchemeHosts> QuodoWebViewEnvironment::sharedSchemeHosts() {
    return schemeHostsShared();
}

QString QuodoWebViewEnvironment::userDataPath() {
    return setup().userDataPath;
}
