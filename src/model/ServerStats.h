/*
 * Declares the value types of a stats sample, from the CPU figures up to ServerStats, which holds
 * all the others directly or through a list. Each struct has a toJson and a static fromJson, whose
 * label parameter defaults to the part's name and is replaced by a full path when a parent reads
 * it. The figures are stored as given: the JSON code doesn't derive percentages or totals from
 * other fields.
 */
#pragma once

// One stats sample of one server and its parts. Plain values: built once,
// copied freely between threads.

#include "model/JsonNode.h"
#include "model/MetricAggregate.h"

#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

struct CPUStats {
    double usagePercent = 0;
    qint64 coreCount = 0;

    JsonNode toJson() const;
    static CPUStats fromJson(const QJsonValue& value, const QString& what = QStringLiteral("cpu"));
};

struct MemoryStats {
    double totalMB = 0;
    double usedMB = 0;
    double availableMB = 0;
    // Stored on its own. Code that changes the sizes above has to update it too.
    double usagePercent = 0;

    JsonNode toJson() const;
    static MemoryStats fromJson(const QJsonValue& value, const QString& what = QStringLiteral("memory"));
};

// Identity: mountPoint.
struct DiskStats {
    QString filesystem;
    // Server compares this text exactly with its excluded and enabled mounts, so "/data" and
    // "/data/" count as different disks.
    QString mountPoint;
    double totalGB = 0;
    double usedGB = 0;
    double availableGB = 0;
    double usagePercent = 0;

    JsonNode toJson() const;
    static DiskStats fromJson(const QJsonValue& value, const QString& what = QStringLiteral("disk"));
};

// A new state needs an entry in containerStateText and allContainerStates, and a test in
// parseContainerState, or it will be read back as unknown.
enum class ContainerState { running, stopped, restarting, paused, exited, dead, unknown };

QString containerStateText(ContainerState state);
QList<ContainerState> allContainerStates();
// Only the exact lower-case text forms.
std::optional<ContainerState> containerStateFromText(const QString& text);
// Maps Docker's state or status text ("Up 2 hours (Paused)", "created", ...).
ContainerState parseContainerState(const QString& text);

// Identity: id.
struct DockerContainer {
    QString id;
    QString name;
    QString image;
    // Kept as free text; state below holds the value to branch on.
    QString status;
    ContainerState state = ContainerState::unknown;
    double cpuPercent = 0;
    double memoryUsageMB = 0;

    JsonNode toJson() const;
    static DockerContainer fromJson(const QJsonValue& value, const QString& what = QStringLiteral("container"));
};

// Identity: name.
struct DockerVolume {
    QString name;
    QString driver;
    // Spelled with a small p, unlike the disk's mountPoint, and the JSON key follows the same
    // spelling.
    QString mountpoint;

    JsonNode toJson() const;
    static DockerVolume fromJson(const QJsonValue& value, const QString& what = QStringLiteral("volume"));
};

struct DockerStats {
    QList<DockerContainer> containers;
    // Both totals travel separately from the container list, and reading doesn't compare them with
    // it.
    qint64 totalRunning = 0;
    qint64 totalStopped = 0;
    QList<DockerVolume> volumes;

    // Returns a reference to one shared, read-only object, so a caller can hand out empty stats
    // without building any.
    static const DockerStats& empty();

    JsonNode toJson() const;
    static DockerStats fromJson(const QJsonValue& value, const QString& what = QStringLiteral("docker"));
};

// Identity: id.
struct CustomCommandResult {
    QUuid id;
    QUuid commandId;
    QString label;
    QString output;
    // Empty means that there is no number, which is different from a result of 0.
    std::optional<double> numericValue;
    bool isAlert = false;

    JsonNode toJson() const;
    static CustomCommandResult fromJson(const QJsonValue& value, const QString& what = QStringLiteral("customResult"));
};

// live is both the initial value in ServerStats and the fallback on reading.
enum class StatsSource { live, daemon };

QString statsSourceText(StatsSource source);
std::optional<StatsSource> statsSourceFromText(const QString& text);

using RetentionMap = QHash<QString, MetricAggregate>;

// Identity: id.
struct ServerStats {
    QUuid id;
    // The server the sample belongs to; id above identifies the sample itself.
    QUuid serverId;
    QDateTime timestamp;
    CPUStats cpu;
    MemoryStats memory;
    QList<DiskStats> disk;
    DockerStats docker;
    QString uptime;
    QList<double> loadAverage;
    QList<CustomCommandResult> customResults;
    StatsSource source = StatsSource::live;
    // Keyed by metric name. Iteration order isn't defined, so sort the keys wherever order
    // matters, as toJson does.
    RetentionMap retention;
    // 0 is also the fallback on reading, so it can't be told apart from a sample stored without an
    // interval.
    qint64 retentionInterval = 0;

    JsonNode toJson() const;
    static ServerStats fromJson(const QJsonValue& value, const QString& what = QStringLiteral("ServerStats"));

    // Metric-key codec (see RetainedMetric.h for the key families).
    QHash<QString, double> retainedMetrics() const;
    static ServerStats fromRetainedMetrics(const QUuid& serverId, qint64 bucketStart, qint64 level,
        const RetentionMap& aggregates);
};

// Inside a struct with its own toJson, call these as ::toJson, because the member hides them.
JsonNode toJson(const QList<DockerContainer>& containers);
JsonNode toJson(const QList<DockerVolume>& volumes);
JsonNode toJson(const QList<CustomCommandResult>& results);
