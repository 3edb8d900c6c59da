#pragma once

#include <QString>

#include <functional>
#include <thread>

// A TCP listener on 127.0.0.1 at a free port for stand-in servers. Its own
// thread accepts the connections and hands each, one at a time, to the
// handler, which then owns it. Destroying the listener (or stop()) wakes that
// thread and waits for it.
class LoopbackTcpServer {
public:
    using Handler = std::function<void(int connection)>;

    explicit LoopbackTcpServer(Handler handler) : m_handler(std::move(handler)) {}
    ~LoopbackTcpServer();

    LoopbackTcpServer(const LoopbackTcpServer&) = delete;
    LoopbackTcpServer& operator=(const LoopbackTcpServer&) = delete;

    // Listens and starts accepting; an empty text on success.
    QString start();
    // No handler runs once this returns.
    void stop();
    quint16 port() const { return m_port; }

private:
    void serve();

    Handler m_handler;
    int m_listener = -1;
    int m_wake[2] = { -1, -1 };
    quint16 m_port = 0;
    std::thread m_thread;
};
