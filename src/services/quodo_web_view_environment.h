#pragma once

#include <QCoroTask>
#include <QString>

class QWebEngineProfile;
class QuodoSchemeHandler;

// The one web-view environment of the application: a persistent profile whose storage is the
// support folder's "WebView2" folder and which serves the private "quodo" scheme. The note
// preview and the site preview use it. The in-app browser shows outside pages, so it gets a
// profile of its own without the scheme.
//
// main() calls registerSchemeBeforeApplication() before it creates the application object;
// start-up then awaits ensureInitialized().
class QuodoWebViewEnvironment final {
public:
    // Registers the "quodo" scheme with the web engine. Must run before the application object
    // exists.
    static void registerSchemeBeforeApplication();

    // Creates the shared profile once; later calls do nothing.
    static QCoro::Task<void> ensureInitialized();

    // The shared profile, or null before ensureInitialized().
    static QWebEngineProfile* sharedEnvironment();
    // The scheme handler of the shared profile; hosts register their handlers on it.
    static QuodoSchemeHandler* schemeHandler();
    // The in-app browser's profile (created on first use), which does not serve "quodo".
    static QWebEngineProfile* browserProfile();
    static QString userDataPath();
};

// For main(): the first thing it calls.
inline void registerQuodoUrlScheme() {
    QuodoWebViewEnvironment::registerSchemeBeforeApplication();
}
