// Answers the scheme's requests from the hosts. Built into the web-engine module.
#include "services/quodo_scheme_hosts.h"

#include "platform/async_task.h"
#include "services/quodo_scheme_handler.h"

#include <QBuffer>
#include <QPointer>
#include <QWebEngineUrlRequestJob>

namespace {

QCoro::Task<void> answer(std::shared_ptr<QuodoSchemeHosts> hosts,
                         QPointer<QWebEngineUrlRequestJob> job, QUrl url) {
    const auto response = co_await hosts->handle(url);
    if (!job)
        co_return; // the page gave up on the request meanwhile
    if (!response) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        co_return;
    }
    auto* body = new QBuffer(job);
    body->setData(response->body);
    job->reply(response->contentType, body);
}

} // namespace

void QuodoSchemeHosts::install(QuodoSchemeHandler* handler,
                               std::shared_ptr<QuodoSchemeHosts> hosts) {
    const char* names[] = {"web-static", "assets", "user-fonts", "web-font-faces", kPageHost};
    for (const char* name : names) {
        handler->registerHost(QLatin1String(name), [hosts](QWebEngineUrlRequestJob* job) {
            fireAndForget(answer(hosts, job, job->requestUrl()),
                          QStringLiteral("[QuodoSchemeHosts] request"));
        });
    }
}
