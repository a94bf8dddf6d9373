#pragma once

#include "services/quodo_scheme_hosts.h"

#include <QHash>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <functional>

class QWebEngineUrlRequestJob;

// Serves the private "quodo" scheme ("quodo://web-static/…", "quodo://assets/…", …) to the
// application's own pages. Each host is served by the handler registered for it; a request
// from any other origin (a web page in the in-app browser, say) is refused, so that no outside
// page can read the application's files through the scheme.
class QuodoSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    static constexpr const char* kScheme = QuodoSchemeHosts::kScheme;
    using HostHandler = std::function<void(QWebEngineUrlRequestJob* job)>;

    explicit QuodoSchemeHandler(QObject* parent = nullptr);

    // The subsystems that own a host fill it in here.
    void registerHost(const QString& host, HostHandler handler);
    bool hasHost(const QString& host) const { return m_hosts.contains(host); }

    // Requests the application made itself (no initiator: a page it loads) and requests from
    // pages of the scheme itself are served; everything else is not.
    static bool isAllowedInitiator(const QUrl& initiator);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

    int refusedCount() const { return m_refused; }

private:
    QHash<QString, HostHandler> m_hosts;
    int m_refused = 0;
};
