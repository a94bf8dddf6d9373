#include "platform/bounded_reply.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

void BoundedReply::prepare(QNetworkRequest& request) {
    // Qt's default follows a redirect to any host that is not less safe.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
}

BoundedReply* BoundedReply::attach(QNetworkReply* reply, Limits limits, Sink sink) {
    return new BoundedReply(reply, limits, std::move(sink));
}

BoundedReply::BoundedReply(QNetworkReply* reply, Limits limits, Sink sink)
    : QObject(reply), m_reply(reply), m_limits(limits), m_sink(std::move(sink)) {
    // What arrives beyond this waits in the socket, so a fast peer fills no memory.
    reply->setReadBufferSize(kBufferBytes);
    m_phases = ReplyDeadlines::arm(reply, limits.phases);
    m_total = armTimer(limits.totalMs, Breach::total);
    m_idle = armTimer(limits.idleMs, Breach::idle);
    auto activity = [this] {
        if (m_idle && !breach())
            m_idle->start(m_limits.idleMs);
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, activity] {
        activity();
        onHead();
    });
    connect(reply, &QNetworkReply::uploadProgress, this, activity);
    connect(reply, &QNetworkReply::readyRead, this, [this, activity] {
        activity();
        drain();
    });
    // A policy that follows redirects (a request not prepared) is stopped at the first one.
    connect(reply, &QNetworkReply::redirected, this, [this](const QUrl& target) {
        m_redirectHost = target.host();
        stop(Breach::redirect);
    });
    // Connected before the owner awaits the end, so the last chunks are taken first.
    connect(reply, &QNetworkReply::finished, this, [this] {
        drain();
        for (QTimer* timer : {m_total, m_idle})
            if (timer)
                timer->stop();
    });
}

QTimer* BoundedReply::armTimer(int ms, Breach breach) {
    if (ms <= 0)
        return nullptr;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, breach] { stop(breach); });
    timer->start(ms);
    return timer;
}

std::optional<BoundedReply::Breach> BoundedReply::breach() const {
    if (m_breach)
        return m_breach;
    if (m_phases && m_phases->expired())
        return Breach::phase;
    return std::nullopt;
}

void BoundedReply::stop(Breach breach) {
    if (this->breach() || !m_reply || m_reply->isFinished())
        return;
    m_breach = breach;
    m_reply->abort();
}

void BoundedReply::onHead() {
    if (!m_reply || breach())
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant target = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (status >= 300 && status <= 399 && target.isValid()) {
        m_redirectHost = m_reply->url().resolved(target.toUrl()).host();
        stop(Breach::redirect);
        return;
    }
    // A HEAD answer declares the length of a body it does not send.
    if (m_reply->operation() == QNetworkAccessManager::HeadOperation)
        return;
    bool known = false;
    const qint64 declared =
        m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && declared > m_limits.maxBytes)
        stop(Breach::tooLarge);
}

void BoundedReply::drain() {
    if (!m_reply)
        return;
    while (!breach() && m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(qMin(m_reply->bytesAvailable(), kChunkBytes));
        if (chunk.isEmpty())
            return;
        if (chunk.size() > m_limits.maxBytes - m_received) {
            stop(Breach::tooLarge);
            return;
        }
        m_received += chunk.size();
        if (!m_sink)
            m_body += chunk;
        else if (!m_sink(chunk))
            stop(Breach::sink);
    }
}

QString BoundedReply::describe() const {
    const std::optional<Breach> what = breach();
    if (!what)
        return {};
    switch (*what) {
    case Breach::tooLarge:
        return QStringLiteral("answer larger than %1 bytes").arg(m_limits.maxBytes);
    case Breach::total:
        return QStringLiteral("request not finished within %1 ms").arg(m_limits.totalMs);
    case Breach::idle:
        return QStringLiteral("no data for %1 ms").arg(m_limits.idleMs);
    case Breach::phase:
        return m_phases ? m_phases->describe() : QString();
    case Breach::redirect:
        return QStringLiteral("redirect to %1 refused").arg(m_redirectHost);
    case Breach::sink:
        return QStringLiteral("the answer could not be stored");
    }
    return {};
}
