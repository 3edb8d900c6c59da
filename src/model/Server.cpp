/*
 * Creates, reads and writes the settings of one server and picks which of its disks to show.
 * toJson and fromJson spell out the same key names separately, so a key renamed in one must be
 * renamed in the other. On reading, the basic settings are required, the jump host and group may
 * be absent, and the later switches and sets are read with a fallback value. The disk filter
 * weighs two stored mount sets against a special rule for boot mounts.
 */
#include "model/Server.h"

#include "model/JsonCoding.h"

#include <algorithm>
#include <cmath>

// A default QUuid is null, so the id has to be created here. The rest keeps the struct's initial
// values, such as port 22 and a 60-second interval.
Server Server::makeNew()
{
    Server server;
    server.id = QUuid::createUuid();
    return server;
}

// The finite test is needed for infinity, which would pass the comparison alone; NaN fails either
// way. Exactly 1 passes and 0.5 does not.
bool Server::isUsablePollingInterval(double seconds)
{
    return std::isfinite(seconds) && seconds >= 1;
}

// The slash in the prefix keeps similar names out: "/boot" and "/boot/efi" match, "/bootstrap"
// does not.
bool Server::isBootMount(const QString& mountPoint)
{
    return mountPoint == QLatin1String("/boot") || mountPoint.startsWith(QLatin1String("/boot/"));
}

bool Server::isDiskMountVisible(const QString& mountPoint, const QList<DiskStats>& disks) const
{
    // The tests run in order of priority and the first match decides, so a mount present in both
    // sets stays hidden.
    if (excludedDiskMounts.contains(mountPoint))
        return false;
    if (enabledDiskMounts.contains(mountPoint))
        return true;
    if (!isBootMount(mountPoint))
        return true;
    // A boot mount is hidden while any other kind of disk is there to show.
    for (const DiskStats& disk : disks)
        if (!isBootMount(disk.mountPoint))
            return false;
    // Reached when the list is empty or holds boot mounts alone, so a machine reporting just
    // "/boot" and "/boot/efi" shows both.
    return true;
}

// Each disk is judged against the full input list, not the part already accepted, so the outcome
// doesn't depend on list order. With both sets empty, "/" and "/boot" give just "/".
QList<DiskStats> Server::visibleDisks(const QList<DiskStats>& disks) const
{
    QList<DiskStats> visible;
    for (const DiskStats& disk : disks)
        if (isDiskMountVisible(disk.mountPoint, disks))
            visible.append(disk);
    return visible;
}

JsonNode Server::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(QStringLiteral("id"), json::uuidText(id));
    node.insert(QStringLiteral("name"), name);
    node.insert(QStringLiteral("hostname"), hostname);
    node.insert(QStringLiteral("port"), port);
    node.insert(QStringLiteral("username"), username);
    node.insert(QStringLiteral("authMethod"), authMethod.toJson());
    node.insert(QStringLiteral("pollingInterval"), pollingInterval);
    node.insert(QStringLiteral("customCommands"), json::fromList(customCommands, [](const CustomCommand& c) { return c.toJson(); }));
    node.insert(QStringLiteral("thresholds"), thresholds.toJson());
    node.insert(QStringLiteral("isEnabled"), isEnabled);
    node.insert(QStringLiteral("tags"), json::fromStringList(tags));
    // An unset optional leaves its key out instead of writing a null, which pairs with the
    // optional reads in fromJson.
    if (jumpHost)
        node.insert(QStringLiteral("jumpHost"), jumpHost->toJson());
    if (groupId)
        node.insert(QStringLiteral("groupId"), json::uuidText(*groupId));
    node.insert(QStringLiteral("alertsEnabled"), alertsEnabled);
    const auto set = [](const QSet<QString>& values) { return json::fromStringSet(values); };
    node.insert(QStringLiteral("excludedDiskMounts"), set(excludedDiskMounts));
    node.insert(QStringLiteral("enabledDiskMounts"), set(enabledDiskMounts));
    node.insert(QStringLiteral("showDeploymentMarkers"), showDeploymentMarkers);
    node.insert(QStringLiteral("mutedDeploymentRepos"), set(mutedDeploymentRepos));
    return node;
}

Server Server::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader r(value, what);
    // Gives nested readers a label made from this object's own label and the key.
    const auto path = [&](const char* key) { return r.path(QLatin1String(key)); };
    Server s;
    s.id = r.requiredUuid(QStringLiteral("id"));
    s.name = r.requiredString(QStringLiteral("name"));
    s.hostname = r.requiredString(QStringLiteral("hostname"));
    s.port = r.requiredInteger(QStringLiteral("port"));
    s.username = r.requiredString(QStringLiteral("username"));
    s.authMethod = AuthMethod::fromJson(r.required(QStringLiteral("authMethod")), path("authMethod"));
    s.pollingInterval = r.requiredDouble(QStringLiteral("pollingInterval"));
    // An unusable stored interval, such as 0 or 0.5, is replaced by 60 and the rest of the server
    // still loads.
    if (!isUsablePollingInterval(s.pollingInterval))
        s.pollingInterval = fallbackPollingInterval;
    s.customCommands = json::toList(r.required(QStringLiteral("customCommands")), path("customCommands"),
        [&](const QJsonValue& v) { return CustomCommand::fromJson(v, path("customCommands")); });
    s.thresholds = AlertThresholds::fromJson(r.required(QStringLiteral("thresholds")), path("thresholds"));
    s.isEnabled = r.requiredBool(QStringLiteral("isEnabled"));
    s.tags = json::toStringList(r.required(QStringLiteral("tags")), path("tags"));
    s.jumpHost = r.optional(QStringLiteral("jumpHost"), [&](const QJsonValue& v) { return JumpHost::fromJson(v, path("jumpHost")); });
    s.groupId = r.optional(QStringLiteral("groupId"), [&](const QJsonValue& v) { return json::toUuid(v, path("groupId")); });
    // The fallback of true repeats the struct's initial value; keep the two equal.
    s.alertsEnabled = r.tolerant(QStringLiteral("alertsEnabled"), true,
        [&](const QJsonValue& v) { return json::toBool(v, path("alertsEnabled")); });
    const auto stringSet = [&](const char* key) {
        return r.tolerant(QLatin1String(key), QSet<QString>(),
            [&](const QJsonValue& v) { return json::toStringSet(v, path(key)); });
    };
    s.excludedDiskMounts = stringSet("excludedDiskMounts");
    s.enabledDiskMounts = stringSet("enabledDiskMounts");
    s.showDeploymentMarkers = r.tolerant(QStringLiteral("showDeploymentMarkers"), true,
        [&](const QJsonValue& v) { return json::toBool(v, path("showDeploymentMarkers")); });
    s.mutedDeploymentRepos = stringSet("mutedDeploymentRepos");
    return s;
}

// Members left out, such as tags or thresholds, can only cause collisions, which operator== then
// resolves. A member added here must also take part in equality.
size_t qHash(const Server& s, size_t seed)
{
    // Consistent with equality: equal servers share id, name and endpoint.
    return qHashMulti(seed, s.id, s.name, s.hostname, s.port, s.username, s.authMethod, s.pollingInterval);
}
