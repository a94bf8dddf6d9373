#pragma once

#include "platform/reply_deadlines.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QNetworkReply;
class QNetworkRequest;
class QTimer;

// Reads one answer of a peer the application does not control, within bounds: the body arrives
// in chunks of at most kChunkBytes (the reply itself buffers at most kBufferBytes), at most
// `maxBytes` of it are taken, the whole request ends within `totalMs`, and a redirect is
// refused. A reply that breaks a bound is aborted and says which one. Lives with the reply,
// which its owner deletes later (deleteLater): an abort ends it from inside its own signals.
//
//     QNetworkRequest request(url);
//     BoundedReply::prepare(request);
//     QNetworkReply* reply = client.get(request);
//     BoundedReply* bounded = BoundedReply::attach(reply, limits);
//     co_await qCoro(reply).waitForFinished();
//     if (bounded->breached()) throw ...(bounded->describe());
class BoundedReply final : public QObject {
public:
    // The reply's buffer and the chunk being handed over together stay within kHeldBytes.
    static constexpr qint64 kHeldBytes = 256 * 1024;
    static constexpr qint64 kChunkBytes = 64 * 1024;
    static constexpr qint64 kBufferBytes = kHeldBytes - kChunkBytes;

    struct Limits {
        // Body bytes taken at most; one more aborts the reply (a HEAD request takes 0).
        qint64 maxBytes = 0;
        // From the request's start to its end; 0 is off.
        int totalMs = 0;
        // Silence while the request runs; 0 is off.
        int idleMs = 0;
        // Connect, response head and receive limits, as ReplyDeadlines applies them.
        ReplyDeadlines::Limits phases;
    };
    enum class Breach { tooLarge, total, idle, phase, redirect, sink };
    // Takes each chunk as it arrives; false stops the reply (the chunk could not be stored).
    // Without a sink the body is kept (at most `maxBytes` of it).
    using Sink = std::function<bool(const QByteArray& chunk)>;

    // Call on every request before it is sent: redirects are answered, never followed.
    static void prepare(QNetworkRequest& request);
    static BoundedReply* attach(QNetworkReply* reply, Limits limits, Sink sink = {});

    bool breached() const { return breach().has_value(); }
    std::optional<Breach> breach() const;
    // Why the reply was stopped ("answer larger than 65536 bytes", …); empty when it was not.
    QString describe() const;
    // The body taken so far, when there is no sink.
    const QByteArray& body() const { return m_body; }
    qint64 received() const { return m_received; }

private:
    BoundedReply(QNetworkReply* reply, Limits limits, Sink sink);
    void onHead();
    void drain();
    void stop(Breach breach);
    QTimer* armTimer(int ms, Breach breach);

    QPointer<QNetworkReply> m_reply;
    Limits m_limits;
    Sink m_sink;
    QPointer<ReplyDeadlines> m_phases;
    QTimer* m_total = nullptr;
    QTimer* m_idle = nullptr;
    QByteArray m_body;
    qint64 m_received = 0;
    QString m_redirectHost;
    std::optional<Breach> m_breach;
};
