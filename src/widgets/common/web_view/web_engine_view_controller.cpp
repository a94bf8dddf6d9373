/*
 * Connects a web engine page to handlers in the program. Construction publishes a host object on a
 * web channel and installs a script that gives each new main-frame document a bridge; a page call
 * then travels through the channel to the host object and on to the handler registered under its
 * name. Scripts sent to the page run in the same script world as the bridge. The page is not owned
 * and may go first, so it is held by a guarded pointer that is checked before use.
 */
#include "widgets/common/web_view/web_engine_view_controller.h"

#include "platform/logger.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <stdexcept>

namespace {

constexpr const char* kHostObjectName = "quodoHost";
constexpr const char* kBridgeScriptName = "quodo-host-bridge";

// Answers an empty string when the resource cannot be read. The bootstrap then finds no
// QWebChannel and stops, so the page's calls stay in its queue.
QString webChannelLibrary() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        appLog().error(QStringLiteral("WebEngineViewController: cannot read qwebchannel.js"));
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Defines the bridge at once with a queue, then hands the queued calls to the host object as
// soon as the channel is connected.
QString bridgeBootstrap() {
    // An existing bridge is left alone, so running the script twice does no harm, but a stale
    // bridge has to be cleared first. Waiting for the transport is bounded: 100 retries, 20 ms
    // apart, give up after about 2 seconds. The queue is emptied in call order once the host
    // object is known.
    return QStringLiteral(R"JS(
(function () {
  if (window.%1) { return; }
  var host = null;
  var queue = [];
  window.%1 = {
    callHandler: function (name) {
      var args = Array.prototype.slice.call(arguments, 1);
      if (host) { host.callHandler(String(name), args); } else { queue.push([String(name), args]); }
    }
  };
  var connect = function (attempt) {
    if (typeof QWebChannel === 'undefined') { return; }
    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
      // The transport can arrive a little after the document.
      if (attempt < 100) { setTimeout(function () { connect(attempt + 1); }, 20); }
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      host = channel.objects.%2;
      var pending = queue;
      queue = [];
      for (var i = 0; i < pending.length; i++) { host.callHandler(pending[i][0], pending[i][1]); }
    });
  };
  connect(0);
})();
)JS")
        .arg(QLatin1String(WebViewController::kHostBridgeName), QLatin1String(kHostObjectName));
}

} // namespace

// The object published on the channel; the page calls its one method.
class WebEngineHostBridgeObject final : public QObject {
    Q_OBJECT

public:
    using Dispatch = std::function<void(const QString& name, const QVariantList& args)>;

    WebEngineHostBridgeObject(Dispatch dispatch, QObject* parent)
        : QObject(parent), m_dispatch(std::move(dispatch)) {}

    Q_INVOKABLE void callHandler(const QString& name, const QVariantList& args) {
        m_dispatch(name, args);
    }

private:
    Dispatch m_dispatch;
};

WebEngineViewController::WebEngineViewController(QWebEnginePage* page, QObject* parent,
                                                 quint32 world)
    : WebViewController(parent), m_page(page), m_world(world) {
    // The header repeats these numbers so that it needs no engine include; this stops the build if
    // they ever differ.
    static_assert(kMainWorld == QWebEngineScript::MainWorld &&
                  kApplicationWorld == QWebEngineScript::ApplicationWorld);
    installBridge();
}

// A null view becomes a null page, for which no bridge is installed.
WebEngineViewController::WebEngineViewController(QWebEngineView* view, QObject* parent,
                                                 quint32 world)
    : WebEngineViewController(view ? view->page() : nullptr, parent, world) {}

WebEngineViewController::~WebEngineViewController() {
    // Comparing channels tells whether the page still belongs to this controller; without it, a
    // late destructor would remove its successor's bridge.
    if (!m_page || m_page->webChannel() != m_channel)
        return; // the page is gone or a newer controller took it over
    // The channel is a child of this object and is deleted after this body, so the page must let
    // go of it here.
    m_page->setWebChannel(nullptr, worldId());
    QWebEngineScriptCollection& scripts = m_page->scripts();
    for (const QWebEngineScript& script : scripts.find(QString::fromLatin1(kBridgeScriptName)))
        scripts.remove(script);
}

void WebEngineViewController::installBridge() {
    if (!m_page)
        return;
    // Owned by the controller, so the captured pointer cannot outlive it.
    auto* host = new WebEngineHostBridgeObject(
        [this](const QString& name, const QVariantList& args) { dispatch(name, args); }, this);
    m_channel = new QWebChannel(this);
    // Registered before the page gets the channel, so that a connecting script finds it among the
    // channel's objects.
    m_channel->registerObject(QString::fromLatin1(kHostObjectName), host);
    m_page->setWebChannel(m_channel, worldId());

    QWebEngineScriptCollection& scripts = m_page->scripts();
    // The collection can hold several scripts of one name, so an earlier controller's copy is
    // taken out before the new one goes in.
    for (const QWebEngineScript& old : scripts.find(QString::fromLatin1(kBridgeScriptName)))
        scripts.remove(old);
    QWebEngineScript script;
    script.setName(QString::fromLatin1(kBridgeScriptName));
    // The library comes first because the bootstrap uses QWebChannel as soon as it runs.
    script.setSourceCode(webChannelLibrary() + bridgeBootstrap());
    // At document creation the bridge is there before the page's own scripts run, so their early
    // calls can be queued.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(worldId());
    script.setRunsOnSubFrames(false);
    scripts.insert(script);
}

void WebEngineViewController::attachToLoadedDocument() {
    // The bridge script runs only in documents created after it was installed. A document kept
    // from an earlier controller still holds that one's bridge, whose channel is gone.
    if (m_page)
        m_page->runJavaScript(QStringLiteral("window.%1 = undefined;")
                                      .arg(QLatin1String(WebViewController::kHostBridgeName)) +
                                  webChannelLibrary() + bridgeBootstrap(),
                              worldId());
}

void WebEngineViewController::addJavaScriptHandler(const QString& name, Handler handler) {
    // A second registration under the same name replaces the first. Handlers are looked up per
    // call, so they may be added after the bridge is installed.
    m_handlers.insert(name, std::move(handler));
}

void WebEngineViewController::evaluateJavaScript(const QString& source, ResultCallback done) {
    // Unlike attaching, which quietly does nothing without a page, this throws, so that a caller
    // waiting for a result learns that none will come.
    if (!m_page)
        throw std::runtime_error("web view page is gone");
    if (done)
        m_page->runJavaScript(source, worldId(), [done](const QVariant& result) { done(result); });
    else
        m_page->runJavaScript(source, worldId());
}

void WebEngineViewController::dispatch(const QString& name, const QVariantList& args) {
    const auto it = m_handlers.constFind(name);
    if (it == m_handlers.constEnd()) {
        // The page gets no error for an unknown name; the call is dropped with a debug message.
        appLog().debug(QStringLiteral("WebEngineViewController: unregistered handler ") + name);
        return;
    }
    // A copy: the handler may replace itself.
    const Handler handler = it.value();
    handler(args);
}

#include "web_engine_view_controller.moc"
