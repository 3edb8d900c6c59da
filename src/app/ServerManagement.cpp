// Adding, editing, grouping and ordering servers.

#include "app/AppViewModel.h"
#include "app/ServerPasswords.h"
#include "ssh/SSHService.h"

#include <optional>
#include <stdexcept>

namespace {

// The editor shows only some fields; the rest (custom commands, tags, group,
// disk choices) may have changed elsewhere meanwhile and are kept.
Server mergeEditorFields(Server current, const Server& edited)
{
    current.name = edited.name;
    current.hostname = edited.hostname;
    current.port = edited.port;
    current.username = edited.username;
    current.authMethod = edited.authMethod;
    current.jumpHost = edited.jumpHost;
    current.pollingInterval = edited.pollingInterval;
    current.thresholds = edited.thresholds;
    current.isEnabled = edited.isEnabled;
    current.alertsEnabled = edited.alertsEnabled;
    current.showDeploymentMarkers = edited.showDeploymentMarkers;
    current.mutedDeploymentRepos = edited.mutedDeploymentRepos;
    return current;
}

// A level that is not a number would make servers.json unreadable at the next
// start; the editor gets a clear error instead.
void requireFiniteThresholds(const Server& server)
{
    if (!server.thresholds.hasFiniteLevels())
        throw std::invalid_argument("The alert thresholds must be numbers.");
    for (const CustomCommand& command : server.customCommands) {
        if (!command.hasFiniteThreshold())
            throw std::invalid_argument(QStringLiteral("The alert threshold of the custom command \"%1\" must be a number.")
                                            .arg(command.label)
                                            .toStdString());
    }
}

// An update keeps the stored value of each threshold that is not a number (a
// custom command new to the server has none to keep and loses its threshold).
Server withFiniteThresholds(Server updated, const Server& current)
{
    updated.thresholds = updated.thresholds.withFiniteLevelsFrom(current.thresholds);
    for (CustomCommand& command : updated.customCommands) {
        if (command.hasFiniteThreshold())
            continue;
        command.thresholdValue.reset();
        for (const CustomCommand& stored : current.customCommands)
            if (stored.id == command.id)
                command.thresholdValue = stored.thresholdValue;
    }
    return updated;
}

} // namespace

void AppViewModel::saveServersIgnoringErrors()
{
    try {
        m_persistence->saveServers(m_servers);
    } catch (const PersistenceError&) {
        // The change stays in memory; the next save writes the whole list again.
    }
}

void AppViewModel::saveGroupsIgnoringErrors()
{
    try {
        m_persistence->saveServerGroups(m_serverGroups);
    } catch (const PersistenceError&) {
    }
}

QCoro::Task<> AppViewModel::saveServer(Server server, SSHPasswords passwords)
{
    if (!Server::isUsablePollingInterval(server.pollingInterval))
        throw std::invalid_argument("The poll interval must be at least one second.");
    requireFiniteThresholds(server);
    if (m_removedServerIds.contains(server.id))
        throw std::invalid_argument("This server has been removed.");

    const auto placed = [this, &server](QList<Server> list) {
        for (Server& entry : list) {
            if (entry.id == server.id) {
                entry = mergeEditorFields(entry, server);
                return list;
            }
        }
        list.append(server);
        return list;
    };

    const Server* replaced = findServer(server.id);
    const std::optional<Server> before = replaced ? std::optional<Server>(*replaced) : std::nullopt;
    const bool wasEnabled = replaced && replaced->isEnabled;
    const bool touchKeychain = passwords.target || passwords.jump || (replaced && usesPasswords(*replaced));
    const QList<Server> written = placed(m_servers);
    m_persistence->saveServers(written); // throws; nothing changed yet

    if (touchKeychain) {
        QPointer<AppViewModel> self(this);
        std::exception_ptr keychainError;
        try {
            co_await m_savePasswords(passwords, server.id);
        } catch (...) {
            keychainError = std::current_exception();
        }
        if (!self || isGone())
            co_return;
        if (keychainError) {
            // Put the file back in line with memory, then report.
            m_persistence->saveServers(m_servers);
            std::rethrow_exception(keychainError);
        }
        if (m_removedServerIds.contains(server.id)) {
            saveServersIgnoringErrors();
            throw std::invalid_argument("This server has been removed.");
        }
    }

    // Merge again into what the list holds now: other changes may have landed
    // while the keychain was being written.
    const QList<Server> updated = placed(m_servers);
    assign(m_servers, updated, &AppViewModel::serversChanged);
    if (updated != written)
        saveServersIgnoringErrors();
    followEnabledState(server.id, wasEnabled);

    // Masters for an endpoint the server no longer uses would stay up for
    // their persist time.
    if (const Server* after = findServer(server.id); before && after)
        co_await m_dalvern->ssh.closeReplacedMasterConnections(*before, *after);
}

void AppViewModel::followEnabledState(const QUuid& serverId, bool wasEnabled)
{
    const Server* server = findServer(serverId);
    if (!server || !m_isMonitoring)
        return;
    if (server->isEnabled && !wasEnabled)
        startServerMonitoring(*server, 0);
    else if (!server->isEnabled && wasEnabled)
        stopServerMonitoring(serverId);
}

void AppViewModel::updateServer(const Server& server)
{
    const int index = indexOfServer(server.id);
    if (index < 0)
        return;
    // A poll interval that cannot be polled by, or a threshold that is not a
    // number, is never stored: the current value stays.
    Server updated = withFiniteThresholds(server, m_servers[index]);
    if (!Server::isUsablePollingInterval(updated.pollingInterval))
        updated.pollingInterval = m_servers[index].pollingInterval;
    const Server before = m_servers[index];
    m_servers[index] = updated;
    Q_EMIT serversChanged();
    saveServersIgnoringErrors();
    followEnabledState(updated.id, before.isEnabled);
    // The runner outlives the model, so the closing may go on without it.
    m_dalvern->ssh.closeReplacedMasterConnections(before, updated);
}

void AppViewModel::setDiskMountMonitored(const QUuid& serverId, const QString& mountPoint)
{
    const int index = indexOfServer(serverId);
    if (index < 0)
        return;
    const QList<DiskStats> disks = m_latestStats.contains(serverId) ? m_latestStats.value(serverId).disk : QList<DiskStats>();
    if (m_servers[index].isDiskMountVisible(mountPoint, disks)) {
        m_servers[index].excludedDiskMounts.insert(mountPoint);
        Q_EMIT serversChanged();
        m_servers[index].enabledDiskMounts.remove(mountPoint);
        Q_EMIT serversChanged();
    } else {
        m_servers[index].excludedDiskMounts.remove(mountPoint);
        Q_EMIT serversChanged();
        m_servers[index].enabledDiskMounts.insert(mountPoint);
        Q_EMIT serversChanged();
    }
    saveServersIgnoringErrors();
}

void AppViewModel::applyGlobalPollingInterval()
{
    const double interval = m_settings.globalPollingInterval;
    if (!Server::isUsablePollingInterval(interval))
        return;
    for (Server& server : m_servers) {
        server.pollingInterval = interval;
        Q_EMIT serversChanged();
    }
    if (m_persistsData)
        saveServersIgnoringErrors();
}

void AppViewModel::addGroup(const ServerGroup& group)
{
    m_serverGroups.append(group);
    Q_EMIT serverGroupsChanged();
    saveGroupsIgnoringErrors();
}

void AppViewModel::renameGroup(const QUuid& groupId, const QString& name)
{
    for (ServerGroup& group : m_serverGroups) {
        if (group.id == groupId) {
            group.name = name;
            Q_EMIT serverGroupsChanged();
            saveGroupsIgnoringErrors();
            return;
        }
    }
}

void AppViewModel::deleteGroup(const QUuid& groupId)
{
    for (Server& server : m_servers) {
        if (server.groupId == groupId) {
            server.groupId.reset();
            Q_EMIT serversChanged();
        }
    }
    m_serverGroups.removeIf([&](const ServerGroup& group) { return group.id == groupId; });
    Q_EMIT serverGroupsChanged();
    saveGroupsIgnoringErrors();
    saveServersIgnoringErrors();
}

void AppViewModel::setServerGroup(const QUuid& serverId, std::optional<QUuid> groupId)
{
    const int index = indexOfServer(serverId);
    if (index < 0)
        return;
    m_servers[index].groupId = groupId;
    Q_EMIT serversChanged();
    saveServersIgnoringErrors();
}

void AppViewModel::moveServerBefore(const QUuid& movedId, const Server& target)
{
    if (movedId == target.id)
        return;
    const int index = indexOfServer(movedId);
    if (index < 0)
        return;
    // Read the target first: a caller may pass an element of the list itself,
    // which the removal below shifts.
    const QUuid targetId = target.id;
    const std::optional<QUuid> targetGroup = target.groupId;
    Server moved = m_servers.takeAt(index);
    Q_EMIT serversChanged();
    moved.groupId = targetGroup;
    const int targetIndex = indexOfServer(targetId);
    if (targetIndex < 0)
        m_servers.append(moved);
    else
        m_servers.insert(targetIndex, moved);
    Q_EMIT serversChanged();
    saveServersIgnoringErrors();
}

void AppViewModel::moveServerToGroup(const QUuid& serverId, std::optional<QUuid> groupId)
{
    const int index = indexOfServer(serverId);
    if (index < 0)
        return;
    Server moved = m_servers.takeAt(index);
    moved.groupId = groupId;
    m_servers.append(moved);
    Q_EMIT serversChanged();
    saveServersIgnoringErrors();
}

std::optional<ServerGroup> AppViewModel::groupForServer(const Server& server) const
{
    if (!server.groupId)
        return std::nullopt;
    for (const ServerGroup& group : m_serverGroups)
        if (group.id == *server.groupId)
            return group;
    return std::nullopt;
}
