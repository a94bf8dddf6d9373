#include "services/quodo_scheme_handler.h"

#include "platform/logger.h"

#include <QWebEngineUrlRequestJob>

QuodoSchemeHandler::QuodoSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

void QuodoSchemeHandler::registerHost(const QString& host, HostHandler handler) {
    m_hosts.insert(host.toLower(), std::move(handler));
}

bool QuodoSchemeHandler::isAllowedInitiator(const QUrl& initiator) {
    if (initiator.isEmpty())
        return true;
    return initiator.scheme().compare(QLatin1String(kScheme), Qt::CaseInsensitive) == 0;
}

void QuodoSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (!isAllowedInitiator(job->initiator())) {
        ++m_refused;
        appLog().warning(
            QStringLiteral(
                "QuodoSchemeHandler: refusing a request from another origin initiator=") +
            job->initiator().toString() + QStringLiteral(" url=") + url.toString());
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const auto it = m_hosts.constFind(url.host().toLower());
    if (it == m_hosts.constEnd()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    it.value()(job);
}
