#pragma once

#include <QString>

#include <atomic>
#include <thread>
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
    QString start();
    quint16 port() const { return m_port; }
    int acceptedConnections() const { return m_accepted.load(); }

private:
    void serve();

    int m_listener = -1;
    int m_wake[2] = { -1, -1 };
    quint16 m_port = 0;
    std::atomic<int> m_accepted { 0 };
    std::vector<int> m_connections;
    std::thread m_thread;
};
