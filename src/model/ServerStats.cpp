/*
 * Converts a stats sample and its nested parts to and from JSON, and maps the enums to their
 * stored text. ServerStats is the root: its toJson and fromJson call those of the parts, and each
 * reader passes a path down as the label for the next level. Every part spells its keys once for
 * writing and once for reading, so the two must change together. Fields read through tolerant
 * carry a fallback value, while the required ones have none.
 */
#include "model/ServerStats.h"

#include "model/JsonCoding.h"

namespace {

// Reads the bytes as Latin-1, so key names passed here should stay plain ASCII.
QString key(const char* text)
{
    return QString::fromLatin1(text);
}

} // namespace

JsonNode CPUStats::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(key("usagePercent"), usagePercent);
    node.insert(key("coreCount"), coreCount);
    return node;
}

CPUStats CPUStats::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader r(value, what);
    return { r.requiredDouble(key("usagePercent")), r.requiredInteger(key("coreCount")) };
}

JsonNode MemoryStats::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(key("totalMB"), totalMB);
    node.insert(key("usedMB"), usedMB);
    node.insert(key("availableMB"), availableMB);
    node.insert(key("usagePercent"), usagePercent);
    return node;
}

MemoryStats MemoryStats::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader r(value, what);
    // The braces fill the members in declaration order. All four are doubles, so reordering them
    // in the struct would still compile and put values in the wrong fields.
    return { r.requiredDouble(key("totalMB")), r.requiredDouble(key("usedMB")), r.requiredDouble(key("availableMB")),
        r.requiredDouble(key("usagePercent")) };
}

JsonNode DiskStats::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(key("filesystem"), filesystem);
    node.insert(key("mountPoint"), mountPoint);
    node.insert(key("totalGB"), totalGB);
    node.insert(key("usedGB"), usedGB);
    node.insert(key("availableGB"), availableGB);
    node.insert(key("usagePercent"), usagePercent);
    return node;
}

DiskStats DiskStats::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader r(value, what);
    // Also filled by position: two strings, then four doubles, in the order the struct declares
    // them.
    return { r.requiredString(key("filesystem")), r.requiredString(key("mountPoint")), r.requiredDouble(key("totalGB")),
        r.requiredDouble(key("usedGB")), r.requiredDouble(key("availableGB")), r.requiredDouble(key("usagePercent")) };
}

// containerStateFromText searches this list, so a state missing here could be written but not
// found again from its text.
QList<ContainerState> allContainerStates()
{
    return { ContainerState::running, ContainerState::stopped, ContainerState::restarting, ContainerState::paused,
        ContainerState::exited, ContainerState::dead, ContainerState::unknown };
}

QString containerStateText(ContainerState state)
{
    // With no default label, a compiler can warn when a new state isn't handled.
    switch (state) {
    case ContainerState::running: return key("running");
    case ContainerState::stopped: return key("stopped");
    case ContainerState::restarting: return key("restarting");
    case ContainerState::paused: return key("paused");
    case ContainerState::exited: return key("exited");
    case ContainerState::dead: return key("dead");
    case ContainerState::unknown: return key("unknown");
    }
    // Reached only by a value outside the enum, for example one made by a cast.
    return key("unknown");
}

// Runs containerStateText backwards over all states, so each spelling lives in one place. The
// match is case-sensitive: "Running" gives nullopt, while "unknown" gives the unknown state, so
// callers can tell the two apart.
std::optional<ContainerState> containerStateFromText(const QString& text)
{
    for (ContainerState state : allContainerStates())
        if (containerStateText(state) == text)
            return state;
    return std::nullopt;
}

// Looks for words inside free text, and the first match wins, so the order of the tests settles
// texts that contain more than one. It has no failure result: text that matches nothing, even an
// empty one, becomes unknown.
ContainerState parseContainerState(const QString& text)
{
    const QString lower = text.toLower();
    // "up" must be the whole text. That lets "Up 2 hours (Paused)" pass this test by and reach the
    // paused one below.
    if (lower.contains(key("running")) || lower == key("up"))
        return ContainerState::running;
    // A substring test, so the exit code in "Exited (0)" doesn't matter.
    if (lower.contains(key("exited")))
        return ContainerState::exited;
    if (lower.contains(key("restarting")))
        return ContainerState::restarting;
    if (lower.contains(key("paused")))
        return ContainerState::paused;
    if (lower.contains(key("dead")))
        return ContainerState::dead;
    // A container that Docker has created but not started counts as stopped.
    if (lower.contains(key("stopped")) || lower.contains(key("created")))
        return ContainerState::stopped;
    return ContainerState::unknown;
}

JsonNode DockerContainer::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(key("id"), id);
    node.insert(key("name"), name);
    node.insert(key("image"), image);
    node.insert(key("status"), status);
    // The state is written in its fixed spelling, while status keeps its text as it is.
    node.insert(key("state"), containerStateText(state));
    node.insert(key("cpuPercent"), cpuPercent);
    node.insert(key("memoryUsageMB"), memoryUsageMB);
    return node;
}

DockerContainer DockerContainer::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader r(value, what);
    DockerContainer c;
    c.id = r.requiredString(key("id"));
    c.name = r.requiredString(key("name"));
    c.image = r.requiredString(key("image"));
    c.status = r.requiredString(key("status"));
    // The loose parser accepts Docker's own wording as well as the stored spellings. Each of the
    // seven texts from containerStateText comes back as the same state, so a round trip loses
    // nothing.
    c.state = parseContainerState(r.requiredString(key("state")));
    c.cpuPercent = r.requiredDouble(key("cpuPercent"));
    c.memoryUsageMB = r.requiredDouble(key("memoryUsageMB"));
    return c;
}

JsonNode DockerVolume::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(key("name"), name);
    node.insert(key("driver"), driver);
    node.insert(key("mountpoint"), mountpoint);
    return node;
}

DockerVolume DockerVolume::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader r(value, what);
    return { r.requiredString(key("name")), r.requiredString(key("driver")), r.requiredString(key("mountpoint")) };
}

// The one shared instance is built on the first call, and C++ makes that step thread-safe. Callers
// get a const reference that stays valid until the program's static objects are destroyed.
const DockerStats& DockerStats::empty()
{
    static const DockerStats value;
    return value;
}

// One of three free overloads chosen by element type, since a QList has no toJson member of its
// own.
JsonNode toJson(const QList<DockerContainer>& containers)
{
    return json::fromList(containers, [](const DockerContainer& c) { return c.toJson(); });
}

JsonNode toJson(const QList<DockerVolume>& volumes)
{
    return json::fromList(volumes, [](const DockerVolume& v) { return v.toJson(); });
}

JsonNode toJson(const QList<CustomCommandResult>& results)
{
    return json::fromList(results, [](const CustomCommandResult& r) { return r.toJson(); });
}

JsonNode DockerStats::toJson() const
{
    JsonNode node = JsonNode::object();
    // The leading colons are required: inside this class a plain toJson finds the member, which
    // takes no arguments and hides the free overloads.
    node.insert(key("containers"), ::toJson(containers));
    node.insert(key("totalRunning"), totalRunning);
    node.insert(key("totalStopped"), totalStopped);
    node.insert(key("volumes"), ::toJson(volumes));
    return node;
}

DockerStats DockerStats::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader r(value, what);
    DockerStats d;
    // Every element gets the same label, the path of the list, without its index.
    d.containers = json::toList(r.required(key("containers")), r.path(key("containers")),
        [&](const QJsonValue& v) { return DockerContainer::fromJson(v, r.path(key("containers"))); });
    d.totalRunning = r.requiredInteger(key("totalRunning"));
    d.totalStopped = r.requiredInteger(key("totalStopped"));
    // The fallback is an empty list. Unlike containers, volumes need not be present for the docker
    // part to be read.
    d.volumes = r.tolerant(key("volumes"), QList<DockerVolume>(), [&](const QJsonValue& v) {
        return json::toList(v, r.path(key("volumes")),
            [&](const QJsonValue& e) { return DockerVolume::fromJson(e, r.path(key("volumes"))); });
    });
    return d;
}

JsonNode CustomCommandResult::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(key("id"), json::uuidText(id));
    node.insert(key("commandId"), json::uuidText(commandId));
    node.insert(key("label"), label);
    node.insert(key("output"), output);
    // Tests whether a number is present, not its value, so 0 is written and only an empty optional
    // drops the key.
    if (numericValue)
        node.insert(key("numericValue"), *numericValue);
    node.insert(key("isAlert"), isAlert);
    return node;
}

CustomCommandResult CustomCommandResult::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader r(value, what);
    CustomCommandResult result;
    result.id = r.requiredUuid(key("id"));
    result.commandId = r.requiredUuid(key("commandId"));
    result.label = r.requiredString(key("label"));
    result.output = r.requiredString(key("output"));
    // Mirrors the writer: without the key the optional stays empty, which keeps "no number"
    // distinct from 0.
    result.numericValue = r.optional(key("numericValue"),
        [&](const QJsonValue& v) { return json::toDouble(v, r.path(key("numericValue"))); });
    result.isAlert = r.requiredBool(key("isAlert"));
    return result;
}

// Any value other than daemon is written as "live", the same choice fromJson makes for text it
// doesn't know.
QString statsSourceText(StatsSource source)
{
    return source == StatsSource::daemon ? key("daemon") : key("live");
}

// Matches the exact lower-case words. Other text gives nullopt, leaving the choice of a fallback
// to the caller.
std::optional<StatsSource> statsSourceFromText(const QString& text)
{
    if (text == key("live"))
        return StatsSource::live;
    if (text == key("daemon"))
        return StatsSource::daemon;
    return std::nullopt;
}

JsonNode ServerStats::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(key("id"), json::uuidText(id));
    node.insert(key("serverId"), json::uuidText(serverId));
    node.insert(key("timestamp"), json::dateText(timestamp));
    node.insert(key("cpu"), cpu.toJson());
    node.insert(key("memory"), memory.toJson());
    node.insert(key("disk"), json::fromList(disk, [](const DiskStats& d) { return d.toJson(); }));
    node.insert(key("docker"), docker.toJson());
    node.insert(key("uptime"), uptime);
    // A double has no toJson, so each load value is wrapped in a node directly.
    node.insert(key("loadAverage"), json::fromList(loadAverage, [](double v) { return JsonNode(v); }));
    node.insert(key("customResults"), ::toJson(customResults));
    node.insert(key("source"), statsSourceText(source));
    // QHash has no defined iteration order, and it can differ between runs. Sorting the keys first
    // makes equal maps insert their entries in the same sequence.
    QStringList keys = retention.keys();
    std::sort(keys.begin(), keys.end());
    JsonNode retentionNode = JsonNode::object();
    for (const QString& metric : keys)
        retentionNode.insert(metric, retention.value(metric).toJson());
    node.insert(key("retention"), retentionNode);
    node.insert(key("retentionInterval"), retentionInterval);
    return node;
}

// Reads the parts through their own fromJson. The last three fields, source, retention and
// retentionInterval, have fallbacks, so a sample can be read without them.
ServerStats ServerStats::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader r(value, what);
    ServerStats s;
    s.id = r.requiredUuid(key("id"));
    s.serverId = r.requiredUuid(key("serverId"));
    s.timestamp = r.requiredDate(key("timestamp"));
    s.cpu = CPUStats::fromJson(r.required(key("cpu")), r.path(key("cpu")));
    s.memory = MemoryStats::fromJson(r.required(key("memory")), r.path(key("memory")));
    s.disk = json::toList(r.required(key("disk")), r.path(key("disk")),
        [&](const QJsonValue& v) { return DiskStats::fromJson(v, r.path(key("disk"))); });
    s.docker = DockerStats::fromJson(r.required(key("docker")), r.path(key("docker")));
    s.uptime = r.requiredString(key("uptime"));
    s.loadAverage = json::toList(r.required(key("loadAverage")), r.path(key("loadAverage")),
        [&](const QJsonValue& v) { return json::toDouble(v, r.path(key("loadAverage"))); });
    s.customResults = json::toList(r.required(key("customResults")), r.path(key("customResults")),
        [&](const QJsonValue& v) { return CustomCommandResult::fromJson(v, r.path(key("customResults"))); });
    s.source = r.tolerant(key("source"), StatsSource::live, [&](const QJsonValue& v) {
        // A second fallback inside the first: tolerant supplies one for the field as a whole, and
        // value_or covers a proper string that names no source, such as "Live".
        return statsSourceFromText(json::toString(v, r.path(key("source")))).value_or(StatsSource::live);
    });
    s.retention = r.tolerant(key("retention"), RetentionMap(), [&](const QJsonValue& v) {
        RetentionMap map;
        const QJsonObject object = json::toObject(v, r.path(key("retention")));
        // The keys here are metric names, which are data and not a fixed set, so the loop takes
        // whatever the object holds. All entries share the label of the map.
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), MetricAggregate::fromJson(it.value(), r.path(key("retention"))));
        return map;
    });
    // The explicit qint64 gives the fallback the type of the field it fills.
    s.retentionInterval = r.tolerant(key("retentionInterval"), qint64(0),
        [&](const QJsonValue& v) { return json::toInteger(v, r.path(key("retentionInterval"))); });
    return s;
}
