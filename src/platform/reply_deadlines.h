#pragma once

#include <QObject>
#include <QPointer>

#include <optional>

class QNetworkReply;
class QTimer;

// Time limits of one network request, each a timer that aborts the reply:
// - connect: from the start until the request has been sent (with a head limit) or until the
//   response head has arrived (without one);
// - head: from the request being sent until the response head;
// - receive: from the response head until the reply has finished.
// A limit of 0 is off. Lives with the reply.
class ReplyDeadlines final : public QObject {
public:
    struct Limits {
        int connectMs = 0;
        int headMs = 0;
        int receiveMs = 0;
    };
    enum class Expired { connect, head, receive };

    static ReplyDeadlines* arm(QNetworkReply* reply, Limits limits);

    // Which limit aborted the reply, if one did.
    std::optional<Expired> expired() const { return m_expired; }
    // "connect", "response head" or "receive" with the limit in milliseconds.
    QString describe() const;

private:
    ReplyDeadlines(QNetworkReply* reply, Limits limits);
    QTimer* startTimer(int ms, Expired which);

    QPointer<QNetworkReply> m_reply;
    Limits m_limits;
    QTimer* m_connect = nullptr;
    QTimer* m_head = nullptr;
    QTimer* m_receive = nullptr;
    std::optional<Expired> m_expired;
};
