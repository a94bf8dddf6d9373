#pragma once

#include "widgets/common/web_view/web_view_controller.h"

#include <QHash>
#include <QPointer>

class QWebChannel;
class QWebEnginePage;
class QWebEngineView;

// WebViewController over a web engine page. It injects Qt's web channel into every document
// the page loads and offers the host handlers to page scripts as
// `window.quodoHostBridge.callHandler(name, ...args)`. Calls made before the channel is up are
// queued in the page and delivered once it is.
//
// By default the bridge and the scripts run in the application's own script world, apart from
// the page's scripts: a visited site can neither see the bridge nor call the handlers, while
// listeners on the shared document still see every event. The application's own pages (the
// note preview) use the page's world instead, where their functions live.
class WebEngineViewController final : public WebViewController {
public:
    // Script worlds (the values of QWebEngineScript's).
    static constexpr quint32 kMainWorld = 0;
    static constexpr quint32 kApplicationWorld = 1;

    explicit WebEngineViewController(QWebEnginePage* page, QObject* parent = nullptr,
                                     quint32 world = kApplicationWorld);
    explicit WebEngineViewController(QWebEngineView* view, QObject* parent = nullptr,
                                     quint32 world = kApplicationWorld);
    ~WebEngineViewController() override;

    // Gives the page's current document the bridge, for a document that was loaded before this
    // controller existed and is kept instead of loaded again.
    void attachToLoadedDocument();

    void addJavaScriptHandler(const QString& name, Handler handler) override;
    void evaluateJavaScript(const QString& source, ResultCallback done = {}) override;

    QWebEnginePage* page() const { return m_page; }
    // The script world the bridge and evaluated scripts live in.
    quint32 worldId() const { return m_world; }

private:
    void installBridge();
    void dispatch(const QString& name, const QVariantList& args);

    QPointer<QWebEnginePage> m_page;
    quint32 m_world;
    QWebChannel* m_channel = nullptr;
    QHash<QString, Handler> m_handlers;
};
