/*
 * Serves canned HTTP responses over loopback, driven wholly by Qt signals and timers. Bytes from
 * each socket gather in m_pending until the request head is complete; the path then picks a
 * response, a timer applies its delay, and answer() writes it. From there the connection is
 * closed, left open, or handed to trickle(), which reschedules itself for each further byte.
 */
#include "support/FeedServer.h"

#include <QList>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

FeedServer::FeedServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FeedServer::onConnection);
}

bool FeedServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl FeedServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void FeedServer::serve(const QString& path, Response response)
{
    m_responses.insert(path, std::move(response));
}

void FeedServer::onConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        // Drops a half-received request too, so no entry outlives its socket; deleteLater()
        // because the socket is still emitting this signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    }
}

void FeedServer::onReadable(QTcpSocket* socket)
{
    // The request is complete at its blank line; a GET has no body.
    QByteArray& request = m_pending[socket];
    request += socket->readAll();
    if (!request.contains("\r\n\r\n"))
        return;
    // Parsed before the entry is removed, since request refers into m_pending.
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    m_pending.remove(socket);
    // Later bytes on this connection would otherwise start a new entry and could bring a second
    // answer.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine[1]) : QString();
    // Counts paths without a response as well; a request line with no path counts under the empty
    // string.
    ++m_requests[path];
    Response response;
    if (m_responses.contains(path)) {
        response = m_responses.value(path);
    } else {
        response.status = 404;
        response.body = "not here\n";
    }
    // The client may disconnect during the delay, which deletes the socket; the QPointer then
    // turns null and nothing is sent.
    QPointer<QTcpSocket> target(socket);
    QTimer::singleShot(response.delay, this, [this, target, response] {
        if (target)
            answer(target, response);
    });
}

void FeedServer::answer(QTcpSocket* socket, const Response& response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    head += "Content-Type: application/octet-stream\r\nConnection: close\r\n";
    if (!response.omitLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (!response.location.isEmpty())
        head += "Location: " + response.location + "\r\n";
    head += "\r\n";
    socket->write(head);
    // The declared length stays that of the whole body: with sendBytes 3 and a 10-byte body, the
    // header says 10 and 3 bytes follow.
    socket->write(response.sendBytes ? response.body.left(*response.sendBytes) : response.body);
    // Trickling needs sendBytes as well, and takes precedence over stall: the connection closes
    // after the last byte.
    if (response.trickle && response.sendBytes) {
        trickle(socket, response.body.mid(*response.sendBytes), *response.trickle);
        return;
    }
    if (!response.stall)
        socket->disconnectFromHost();
}

void FeedServer::trickle(QTcpSocket* socket, QByteArray rest, std::chrono::milliseconds interval)
{
    if (rest.isEmpty()) {
        socket->disconnectFromHost();
        return;
    }
    QPointer<QTcpSocket> target(socket);
    QTimer::singleShot(interval, this, [this, target, rest, interval] {
        // A socket can be disconnected but not yet deleted, so its state is checked too.
        if (!target || target->state() != QAbstractSocket::ConnectedState)
            return;
        target->write(rest.left(1));
        trickle(target, rest.mid(1), interval);
    });
}
