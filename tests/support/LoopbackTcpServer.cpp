/*
 * Runs a blocking accept loop on its own thread, with a pipe as the means to interrupt it. serve()
 * polls the listening socket and the pipe together without a timeout, and stop() writes one byte
 * to the pipe and joins.
 */
#include "support/LoopbackTcpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackTcpServer::~LoopbackTcpServer()
{
    stop();
    // Closed only after the join, as the thread polls these descriptors; this also cleans up after
    // a start() that failed partway.
    for (int fd : { m_listener, m_wake[0], m_wake[1] }) {
        if (fd >= 0)
            ::close(fd);
    }
}

void LoopbackTcpServer::stop()
{
    // Makes a repeated stop(), or one without a successful start(), do nothing.
    if (!m_thread.joinable())
        return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    m_thread.join();
}

QString LoopbackTcpServer::start()
{
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        return QStringLiteral("pipe: ") + QString::fromLocal8Bit(std::strerror(errno));
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the kernel choose a free one; getsockname() reads back which.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return QStringLiteral("listen: ") + QString::fromLocal8Bit(std::strerror(errno));
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
    return {};
}

void LoopbackTcpServer::serve()
{
    for (;;) {
        pollfd fds[2] = { { m_listener, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before accepting, so a stop wins over a waiting connection.
        if (fds[1].revents != 0)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            m_handler(connection);
    }
}
