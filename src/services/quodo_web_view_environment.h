#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

class QWebEngineProfile;
class QuodoSchemeHandler;
class QuodoSchemeHosts;

// The one web-view environment of the application: a persistent profile whose storage is the
// support folder's "WebView2" folder and which serves the private "quodo" scheme. The note
// preview and the site preview use it. The in-app browser shows outside pages, so it gets a
// profile of its own without the scheme.
//
// The web engine starts late: main() calls prepareBeforeApplication() before it creates the
// application object, start-up awaits prepare() (the folder only), and the web-engine module,
// the "quodo" scheme's registration, the profile, the engine's helper processes and its OpenGL
// context come with the first web view (sharedEnvironment(), browserProfile() or
// ensureInitialized()). Those functions live in the web-engine module (see WebEngineModule):
// only code inside it calls them.
class QuodoWebViewEnvironment final {
public:
    // Installs the OpenGL share context the engine needs without creating it, and sets the
    // engine's switches (see webEngineSwitches()). Must run before the application object exists.
    static void prepareBeforeApplication();

    // Whether web views draw without OpenGL. Where the computer shows no GPU (no DRM render
    // node: a virtual machine, a remote or virtual display) OpenGL is Mesa's software
    // rasterizer, which maps LLVM (about 50 MiB per process) and compiles its shaders before
    // the first page shows; there Qt Quick, which shows web views, draws with its software
    // renderer and the engine composites without a GPU process or thread. Decided by
    // prepareBeforeApplication().
    static bool softwareRendering();

    // What the engine, Qt Quick and Qt's X11 platform read from the environment at their start,
    // from what the user set there: in software rendering, the software scene graph, Chromium's
    // --disable-gpu and no OpenGL on X11 (else the engine still makes an OpenGL context of its
    // own, which maps LLVM); the user's own Chromium switches come after the application's, so
    // they win, and a variable the user set is kept.
    struct Switches {
        QByteArray chromiumFlags;
        QByteArray quickBackend;
        QByteArray xcbGlIntegration;
    };
    static Switches webEngineSwitches(bool softwareRendering, const QByteArray& userChromiumFlags,
                                      const QByteArray& userQuickBackend,
                                      const QByteArray& userXcbGlIntegration);
    // Registers the "quodo" scheme with the web engine. In the module, before its first profile.
    static void registerScheme();

    // The start-up step: creates the storage folder. Starts nothing of the web engine.
    static QCoro::Task<void> prepare();
    // The storage folder, created when start-up has not made it yet.
    static QString ensureUserDataPath();

    // Starts the web engine and creates the shared profile once; later calls do nothing.
    static QCoro::Task<void> ensureInitialized();

    // The shared profile, created on first use (this starts the web engine).
    static QWebEngineProfile* sharedEnvironment();
    // Whether the shared profile exists, without creating it.
    static bool started();
    // The scheme handler of the shared profile (created with it); hosts register their handlers
    // on it.
    static QuodoSchemeHandler* schemeHandler();
    // What the scheme serves (created on first use, installed on the handler with it); the
    // owner of a lookup plugs it in here.
    static QuodoSchemeHosts& schemeHosts();
    static std::shared_ptr<QuodoSchemeHosts> sharedSchemeHosts();
    // The in-app browser's profile (created on first use), which does not serve "quodo".
    static QWebEngineProfile* browserProfile();
    // The site preview's profile (created on first use): off the record, so a previewed site
    // keeps nothing on disk, and without "quodo", so a theme or an injected script cannot reach
    // the application's pages and note assets.
    static QWebEngineProfile* sitePreviewProfile();
    static QString userDataPath();

    // HTTP cache limits of the profiles that show outside pages: the in-app browser's on disk,
    // the site preview's in memory.
    static constexpr int kBrowserHttpCacheBytes = 64 * 1024 * 1024;
    static constexpr int kSitePreviewHttpCacheBytes = 16 * 1024 * 1024;
};

// For main(): the first thing it calls.
inline void prepareWebViewEnvironment() {
    QuodoWebViewEnvironment::prepareBeforeApplication();
}
