/*
 * Moves a network reply through up to three single-shot timers, each stopped or started by the
 * reply's own signals. A timer that runs out records its phase and aborts the reply, and
 * describe() turns that record into text. The object and its timers are children of the reply and
 * go with it.
 */
#include "platform/reply_deadlines.h"

#include <QNetworkReply>
#include <QTimer>

ReplyDeadlines* ReplyDeadlines::arm(QNetworkReply* reply, Limits limits) {
    return new ReplyDeadlines(reply, limits);
}

ReplyDeadlines::ReplyDeadlines(QNetworkReply* reply, Limits limits)
    : QObject(reply), m_reply(reply), m_limits(limits) {
    m_connect = startTimer(limits.connectMs, Expired::connect);
    if (limits.headMs > 0) {
        connect(reply, &QNetworkReply::requestSent, this, [this] {
            if (m_connect)
                m_connect->stop();
            // A repeated signal, or one after the receive limit has begun, starts no further head
            // timer.
            if (!m_head && !m_receive)
                m_head = startTimer(m_limits.headMs, Expired::head);
        });
    }
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (m_connect)
            m_connect->stop();
        if (m_head)
            m_head->stop();
        // Headers can be announced more than once; the limit runs from the first time and is not
        // extended.
        if (!m_receive)
            m_receive = startTimer(m_limits.receiveMs, Expired::receive);
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
        for (QTimer* timer : {m_connect, m_head, m_receive})
            if (timer)
                timer->stop();
    });
}

QTimer* ReplyDeadlines::startTimer(int ms, Expired which) {
    // A limit that is off leaves a null pointer, hence the null checks before each stop().
    if (ms <= 0)
        return nullptr;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, which] {
        if (!m_reply || m_reply->isFinished())
            return;
        // Set before abort(), which makes the reply finish, so that handlers of finished() can
        // already ask which limit expired.
        m_expired = which;
        m_reply->abort();
    });
    timer->start(ms);
    return timer;
}

QString ReplyDeadlines::describe() const {
    if (!m_expired)
        return {};
    switch (*m_expired) {
    case Expired::connect:
        return QStringLiteral("no connection within %1 ms").arg(m_limits.connectMs);
    case Expired::head:
        return QStringLiteral("no response head within %1 ms").arg(m_limits.headMs);
    case Expired::receive:
        return QStringLiteral("response not received within %1 ms").arg(m_limits.receiveMs);
    }
    return {};
}
