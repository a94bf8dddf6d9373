#include "services/remote_json_fetch.h"

#include "platform/app_error.h"
#include "support/test_coro.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace {

using testing_support::runTask;

// Answers every request with one canned HTTP response; with an empty response it never answers.
class CannedHttpServer {
public:
    explicit CannedHttpServer(QByteArray response) : m_response(std::move(response)) {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                socket->readAll();
                if (m_response.isEmpty())
                    return;
                socket->write(m_response);
                socket->disconnectFromHost();
            });
        });
    }
    QString url() const {
        return QStringLiteral("http://127.0.0.1:%1/index.json").arg(m_server.serverPort());
    }

private:
    QTcpServer m_server;
    QByteArray m_response;
};

QByteArray response(const QByteArray& status, const QByteArray& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

QString failureOf(const QByteArray& canned, int timeoutMs = 5000) {
    CannedHttpServer server(canned);
    try {
        runTask(RemoteJsonFetch::fetchObject(server.url(), timeoutMs));
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("<no failure>");
}

TEST(RemoteJsonFetchTest, ReturnsTheObject) {
    CannedHttpServer server(response("200 OK", R"({"themes":[1,2]})"));
    const QJsonObject object = runTask(RemoteJsonFetch::fetchObject(server.url()));
    EXPECT_EQ(object.value("themes").toArray().size(), 2);
}

TEST(RemoteJsonFetchTest, FailuresSayWhatWentWrong) {
    EXPECT_EQ(failureOf(response("404 Not Found", "{}")), "StateError: HTTP 404");
    EXPECT_EQ(failureOf(response("200 OK", "[1]")), "StateError: expected JSON object");
    EXPECT_TRUE(failureOf(response("200 OK", "{\"a\":\xff}")).startsWith("FormatError: "));
    EXPECT_TRUE(failureOf(response("200 OK", "{nope")).startsWith("FormatError: "));
    EXPECT_EQ(failureOf(QByteArray(), 200), "StateError: no answer within 200 ms");
}

} // namespace
