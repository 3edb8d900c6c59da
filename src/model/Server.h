#pragma once

#include "model/AlertThresholds.h"
#include "model/AuthMethod.h"
#include "model/CustomCommand.h"
#include "model/JumpHost.h"
#include "model/ServerStats.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One monitored server, as stored in "servers.json".
struct Server {
    QUuid id;
    QString name;
    QString hostname;
    qint64 port = 22;
    QString username = QStringLiteral("root");
    AuthMethod authMethod = AuthMethod::sshKey(QStringLiteral("~/.ssh/id_rsa"));
    double pollingInterval = 60; // seconds
    QList<CustomCommand> customCommands;
    AlertThresholds thresholds;
    bool isEnabled = true;
    QStringList tags;
    std::optional<JumpHost> jumpHost;
    std::optional<QUuid> groupId;
    bool alertsEnabled = true;
    QSet<QString> excludedDiskMounts;
    QSet<QString> enabledDiskMounts;
    bool showDeploymentMarkers = true;
    QSet<QString> mutedDeploymentRepos;

    // The defaults of the add-server actions, with a fresh id.
    static Server makeNew();

    // The poll interval used when a stored one is not finite or below 1 s.
    static constexpr double fallbackPollingInterval = 60;
    static bool isUsablePollingInterval(double seconds);

    bool operator==(const Server&) const = default;

    static bool isBootMount(const QString& mountPoint);
    bool isDiskMountVisible(const QString& mountPoint, const QList<DiskStats>& disks) const;
    QList<DiskStats> visibleDisks(const QList<DiskStats>& disks) const;

    JsonNode toJson() const;
    static Server fromJson(const QJsonValue& value, const QString& what = QStringLiteral("Server"));
};

size_t qHash(const Server& server, size_t seed = 0);
