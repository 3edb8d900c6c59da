#pragma once

#include "support/LoopbackTcpServer.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>

// A loopback TCP server that answers every client's version line with an
// SSH disconnect (sent in the clear, before any key exchange) whose reason
// is the text it is given, line breaks and all: OpenSSH writes that reason
// into its own log. Serves on a thread of its own.
class DisconnectingSshServer {
public:
    DisconnectingSshServer() = default;

    DisconnectingSshServer(const DisconnectingSshServer&) = delete;
    DisconnectingSshServer& operator=(const DisconnectingSshServer&) = delete;

    // Listens on 127.0.0.1 at a free port; an empty text on success. The
    // reason may be set afterwards, before a client connects.
    QString start() { return m_listener.start(); }
    void setReason(const QByteArray& reason);
    quint16 port() const { return m_listener.port(); }
    int servedConnections() const { return m_served.load(); }

    // SSH_MSG_DISCONNECT with reason code 2 (protocol error) in one
    // unencrypted packet.
    static QByteArray disconnectPacket(const QByteArray& reason);

private:
    void serve(int connection);

    std::mutex m_reasonMutex;
    QByteArray m_reason;
    std::atomic<int> m_served { 0 };
    // Last, so that it stops serving before the rest goes.
    LoopbackTcpServer m_listener { [this](int connection) { serve(connection); } };
};
