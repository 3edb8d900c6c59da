#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the updater's tests. Each path
// answers with what the test chose: a status and body, with or without its
// length, a body cut short of its declared length, a delay before the
// answer, a connection that goes silent after part of the body, or a body
// that trickles in byte by byte. Every answer closes its connection. Runs on the test's event loop.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <optional>

class QTcpSocket;

class FeedServer : public QObject {
    Q_OBJECT

public:
    struct Response {
        Response(int status = 200, QByteArray body = {})
            : status(status)
            , body(std::move(body)) {}

        int status;
        QByteArray body;
        // No Content-Length: the body ends where the connection closes.
        bool omitLength = false;
        // Send only this many bytes of the body, then close (or stall).
        std::optional<qint64> sendBytes;
        // Keep the connection open and silent after what was sent.
        bool stall = false;
        std::chrono::milliseconds delay { 0 };
        // After what sendBytes allows, one more byte of the body each
        // interval until it is all sent.
        std::optional<std::chrono::milliseconds> trickle;
        QByteArray location; // Location header, for redirects
    };

    explicit FeedServer(QObject* parent = nullptr);

    // Listens on a free loopback port; false when it cannot.
    bool listen();
    QUrl url(const QString& path) const;
    void serve(const QString& path, Response response);
    // Requests seen for path.
    int requests(const QString& path) const { return m_requests.value(path); }

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Response& response);
    void trickle(QTcpSocket* socket, QByteArray rest, std::chrono::milliseconds interval);

    QTcpServer m_server;
    QHash<QString, Response> m_responses;
    QHash<QString, int> m_requests;
    QHash<QTcpSocket*, QByteArray> m_pending;
};
