#pragma once

#include "support/LoopbackTcpServer.h"

#include <QString>

#include <atomic>
#include <vector>

// A loopback TCP server that accepts every connection, sends an SSH banner
// and then says nothing more, as a hung server does: an OpenSSH client stalls
// there after its connection time-out no longer applies. Connections stay
// open until the server is destroyed. Serves on a thread of its own, so the
// test may block while clients connect.
class SilentSshServer {
public:
    SilentSshServer() = default;
    ~SilentSshServer();

    SilentSshServer(const SilentSshServer&) = delete;
    SilentSshServer& operator=(const SilentSshServer&) = delete;

    // Listens on 127.0.0.1 at a free port; an empty text on success.
    QString start() { return m_listener.start(); }
    quint16 port() const { return m_listener.port(); }
    int acceptedConnections() const { return m_accepted.load(); }

private:
    void serve(int connection);

    std::atomic<int> m_accepted { 0 };
    std::vector<int> m_connections; // the listener's thread's until it stops
    LoopbackTcpServer m_listener { [this](int connection) { serve(connection); } };
};
