/*
 * Plays just enough of an SSH server to turn a client away: for one connection it sends a version
 * line, waits briefly for the client's, sends an unencrypted disconnect packet and closes. The
 * listener's thread runs serve() while a test may call setReason() from another, so the reason is
 * shared under a mutex.
 */
#include "support/DisconnectingSshServer.h"

#include <QtEndian>

#include <cstring>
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
        // Zero means the client closed its side, a negative result an error; either ends the wait.
        if (got <= 0 || std::memchr(buffer, '\n', size_t(got)))
            return;
    }
}

} // namespace

QByteArray DisconnectingSshServer::disconnectPacket(const QByteArray& reason)
{
    QByteArray payload;
    payload.append(char(1)); // SSH_MSG_DISCONNECT
    appendUint32(payload, 2);
    appendString(payload, reason);
    appendString(payload, QByteArray());
    // Block size 8, at least 4 bytes of padding.
    int padding = 8 - int((payload.size() + 5) % 8);
    // A 3-byte reason makes a 16-byte payload: 21 % 8 is 5, so padding starts at 3 and becomes 11,
    // and 4 + 1 + 16 + 11 gives 32, still a multiple of 8.
    if (padding < 4)
        padding += 8;
    QByteArray packet;
    // The length leaves out its own four bytes: 28 in that example.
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

void DisconnectingSshServer::serve(int connection)
{
    static const char version[] = "SSH-2.0-OpenSSH_9.2\r\n";
    ::send(connection, version, sizeof version - 1, MSG_NOSIGNAL);
    readVersionLine(connection);
    QByteArray packet;
    {
        // Held only while the packet is built, so setReason() never waits for a send.
        const std::lock_guard lock(m_reasonMutex);
        packet = disconnectPacket(m_reason);
    }
    ::send(connection, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL);
    ::shutdown(connection, SHUT_WR);
    ::close(connection);
    ++m_served;
}
