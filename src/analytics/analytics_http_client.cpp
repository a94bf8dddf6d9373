/*
 * Posts one JSON body per call and answers true only when a 200 reply has arrived whole. The
 * client object and its running sends share one state block, so a send that is still waiting can
 * finish after its client is destroyed. Each send registers its reply in that block, waits under
 * size and time limits, unregisters it, then sorts the outcome into sent or logged failure. A
 * cache token taken from a successful reply goes out with later requests.
 */
#include "analytics/analytics_http_client.h"

#include "platform/bounded_reply.h"
#include "platform/logger.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>

#include <vector>

namespace {

constexpr qsizetype kLoggedBodyLength = 200;
// The server answers a short JSON object; what goes beyond is not read.
constexpr qint64 kMaxAnswerBytes = 64 * 1024;
const QByteArray kCacheHeader = QByteArrayLiteral("x-umami-cache");

// Picks the log level for a request that got no HTTP status: failures to reach or keep a
// connection are warnings, the rest are errors.
bool isSocketError(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

} // namespace

struct AnalyticsHttpClient::Shared {
    std::shared_ptr<QNetworkAccessManager> client = std::make_shared<QNetworkAccessManager>();
    int timeoutMs = 5000;
    QByteArray userAgent;
    QString cacheToken;
    bool disposed = false;
    // An entry turns null once its reply is deleted, so dispose() can test it before touching it.
    std::vector<QPointer<QNetworkReply>> inFlight;
};

AnalyticsHttpClient::AnalyticsHttpClient(int timeoutMs, QString userAgent)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->timeoutMs = timeoutMs;
    m_shared->userAgent = userAgent.toUtf8();
}

AnalyticsHttpClient::~AnalyticsHttpClient() {
    dispose();
}

bool AnalyticsHttpClient::isDisposed() const {
    return m_shared->disposed;
}

QString AnalyticsHttpClient::cacheToken() const {
    return m_shared->cacheToken;
}

void AnalyticsHttpClient::dispose() {
    if (m_shared->disposed)
        return;
    m_shared->disposed = true;
    // abort() can emit finished at once and resume a waiting send(), which erases from inFlight.
    // Moving the list out first keeps the vector under this loop unchanged.
    const auto open = std::move(m_shared->inFlight);
    for (const QPointer<QNetworkReply>& reply : open)
        if (reply && !reply->isFinished())
            reply->abort();
}

QCoro::Task<bool> AnalyticsHttpClient::send(QString url, QByteArray jsonBody) {
    // Only the shared part is used after the wait: the client may be gone by then.
    const std::shared_ptr<Shared> shared = m_shared;
    if (shared->disposed)
        co_return false;
    QElapsedTimer stopwatch;
    stopwatch.start();
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("content-type", "application/json");
    request.setRawHeader("accept", "application/json");
    request.setRawHeader("user-agent", shared->userAgent);
    if (!shared->cacheToken.isEmpty())
        request.setRawHeader(kCacheHeader, shared->cacheToken.toUtf8());
    BoundedReply::prepare(request);
    // The wait below can resume from inside the reply's own finished signal, so every way out
    // frees the reply through the event loop and not by a direct delete.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        shared->client->post(request, jsonBody), [](QNetworkReply* r) { r->deleteLater(); });
    QNetworkReply* raw = reply.get();
    shared->inFlight.emplace_back(raw);
    BoundedReply::Limits limits;
    limits.maxBytes = kMaxAnswerBytes;
    // With the default of 5000 ms, each phase limit is 5000 ms and the limit for the whole request
    // is 15000 ms.
    limits.totalMs = 3 * shared->timeoutMs;
    limits.phases = {shared->timeoutMs, shared->timeoutMs, shared->timeoutMs};
    QPointer<BoundedReply> bounded = BoundedReply::attach(raw, limits);
    co_await qCoro(raw).waitForFinished();
    std::erase_if(shared->inFlight, [raw](const QPointer<QNetworkReply>& r) {
        return !r || r.data() == raw;
    });
    const qint64 elapsed = stopwatch.elapsed();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool cut = bounded && bounded->breached();
    // Without a status no HTTP answer came. A breached limit is a failure even if a status had
    // already arrived.
    if (!status.isValid() || cut) {
        const QString reason = cut ? bounded->describe() : raw->errorString();
        if (!cut && isSocketError(raw->error()))
            appLog().warning(QStringLiteral("Network error on %1 after %2ms: %3")
                                 .arg(url)
                                 .arg(elapsed)
                                 .arg(reason));
        else
            appLog().error(QStringLiteral("Request error on %1 after %2ms: %3")
                               .arg(url)
                               .arg(elapsed)
                               .arg(reason));
        co_return false;
    }
    const QString body = QString::fromUtf8(bounded->body());
    // Tested before raw->error() because Qt reports 4xx and 5xx answers as errors too; in this
    // order the server's own text reaches the log. Other success codes, such as 204, also count as
    // not sent.
    if (status.toInt() != 200) {
        const QString shown =
            body.size() > kLoggedBodyLength ? body.left(kLoggedBodyLength) + QChar(0x2026) : body;
        appLog().warning(QStringLiteral("POST %1 -> %2: %3").arg(url).arg(status.toInt()).arg(shown));
        co_return false;
    }
    // A transfer can still break off after a 200 head, so the status alone does not prove success.
    if (raw->error() != QNetworkReply::NoError) {
        appLog().error(QStringLiteral("Request error on %1 after %2ms: %3")
                           .arg(url)
                           .arg(elapsed)
                           .arg(raw->errorString()));
        co_return false;
    }
    // Echoed as a header later, so only a plain token is kept.
    static const QRegularExpression plainToken(QStringLiteral("^[\\x21-\\x7E]+$"));
    // A reply without this header leaves the earlier token in place.
    const QString token = QString::fromLatin1(raw->rawHeader(kCacheHeader));
    if (!token.isEmpty() && plainToken.match(token).hasMatch())
        shared->cacheToken = token;
    co_return true;
}

// Turns "24.04" into "24_04". Characters outside printable ASCII become blanks before runs are
// collapsed and the ends trimmed, so a text made only of such characters ends up as "unknown".
QString AnalyticsHttpClient::_asciiOsVersionToken(const QString& osVersion) {
    QString token = osVersion;
    token.replace(QLatin1Char('.'), QLatin1Char('_'));
    for (QChar& c : token)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            c = QLatin1Char(' ');
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    token.replace(blanks, QStringLiteral(" "));
    token = token.trimmed();
    return token.isEmpty() ? QStringLiteral("unknown") : token;
}

QString AnalyticsHttpClient::buildSafeAnalyticsUserAgent(const QString& osVersion) {
    return QStringLiteral("Mozilla/5.0 (X11; Linux x86_64; ") + _asciiOsVersionToken(osVersion) +
           QStringLiteral(") AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.6099.230 "
                          "Safari/537.36");
}

QString AnalyticsHttpClient::buildSafeAnalyticsUserAgent() {
    return buildSafeAnalyticsUserAgent(QSysInfo::productVersion());
}
