/*
 * Greets each connection with a banner and keeps its descriptor; the destructor stops the listener
 * first, because its thread fills m_connections.
 */
#include "SilentSshServer.h"

#include <sys/socket.h>
#include <unistd.h>

SilentSshServer::~SilentSshServer()
{
    m_listener.stop();
    for (int fd : m_connections)
        ::close(fd);
}

void SilentSshServer::serve(int connection)
{
    static const char banner[] = "SSH-2.0-x\r\n";
    ::send(connection, banner, sizeof banner - 1, MSG_NOSIGNAL);
    m_connections.push_back(connection);
    ++m_accepted;
}
