#include "support/DisconnectingSshServer.h"

#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void appendUint32(QByteArray& bytes, quint32 value)
{
    char big[4];
    qToBigEndian(value, big);
    bytes.append(big, 4);
}

void appendString(QByteArray& bytes, const QByteArray& text)
{
    appendUint32(bytes, quint32(text.size()));
    bytes.append(text);
}

// Reads the client's version line, or what comes within a second.
void readVersionLine(int connection)
{
    char buffer[256];
    for (int i = 0; i < 10; ++i) {
        pollfd fd { connection, POLLIN, 0 };
        if (::poll(&fd, 1, 100) <= 0)
            continue;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0 || std::memchr(buffer, '\n', size_t(got)))
            return;
    }
}

} // namespace

DisconnectingSshServer::~DisconnectingSshServer()
{
    if (m_thread.joinable()) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
        m_thread.join();
    }
    for (int fd : { m_listener, m_wake[0], m_wake[1] }) {
        if (fd >= 0)
            ::close(fd);
    }
}

QByteArray DisconnectingSshServer::disconnectPacket(const QByteArray& reason)
{
    QByteArray payload;
    payload.append(char(1)); // SSH_MSG_DISCONNECT
    appendUint32(payload, 2);
    appendString(payload, reason);
    appendString(payload, QByteArray());
    // Block size 8, at least 4 bytes of padding.
    int padding = 8 - int((payload.size() + 5) % 8);
    if (padding < 4)
        padding += 8;
    QByteArray packet;
    appendUint32(packet, quint32(payload.size() + padding + 1));
    packet.append(char(padding));
    packet.append(payload);
    packet.append(QByteArray(padding, '\0'));
    return packet;
}

void DisconnectingSshServer::setReason(const QByteArray& reason)
{
    const std::lock_guard lock(m_reasonMutex);
    m_reason = reason;
}

QString DisconnectingSshServer::start()
{
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        return QStringLiteral("pipe: ") + QString::fromLocal8Bit(std::strerror(errno));
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return QStringLiteral("listen: ") + QString::fromLocal8Bit(std::strerror(errno));
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
    return {};
}

void DisconnectingSshServer::serve()
{
    static const char version[] = "SSH-2.0-OpenSSH_9.2\r\n";
    for (;;) {
        pollfd fds[2] = { { m_listener, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        ::send(connection, version, sizeof version - 1, MSG_NOSIGNAL);
        readVersionLine(connection);
        QByteArray packet;
        {
            const std::lock_guard lock(m_reasonMutex);
            packet = disconnectPacket(m_reason);
        }
        ::send(connection, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL);
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
        ++m_served;
    }
}
