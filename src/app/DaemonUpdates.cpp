// Which servers run an older collector daemon than the one this application
// installs: two reads of the model's daemon status.

#include "app/AppViewModel.h"

bool AppViewModel::needsDaemonUpdate(const Server& server) const
{
    const auto it = m_daemonStatus.constFind(server.id);
    return it != m_daemonStatus.constEnd() && it->kind == DalvernStatus::Kind::installed
        && it->version != DalvernService::currentVersion;
}

QList<Server> AppViewModel::serversNeedingDaemonUpdate() const
{
    QList<Server> outdated;
    for (const Server& server : m_servers)
        if (needsDaemonUpdate(server))
            outdated.append(server);
    return outdated;
}
