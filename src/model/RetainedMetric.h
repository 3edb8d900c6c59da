#pragma once

// Averaged history as exchanged between the daemon import and the history
// store, and the position of a server's daemon import.
//
// Metric keys name the numbers of a sample:
//   "cpu", "cores", "mem.total", "mem.used", "mem.available", "mem.percent",
//   "docker.running", "docker.stopped", "load.1", "load.5", "load.15",
//   "disk." + mount + ".total|.used|.available|.percent",
//   "container." + name + ".cpu|.memory",
//   "custom." + upper-case command UUID + "." + label.
// Nothing is escaped: decoding recognises a series by prefix and suffix.
// ServerStats::retainedMetrics and ServerStats::fromRetainedMetrics implement it.

#include "model/JsonNode.h"
#include "model/MetricAggregate.h"

#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

struct RetainedMetric {
    qint64 level = 0;      // 300, 3600 or 86400
    qint64 timestamp = 0;  // bucket start, a multiple of level
    QString key;
    MetricAggregate aggregate;
    std::optional<qint64> sourceThrough; // absent: the whole bucket

    bool operator==(const RetainedMetric&) const = default;

    JsonNode toJson() const;
    static RetainedMetric fromJson(const QJsonValue& value, const QString& what = QStringLiteral("RetainedMetric"));
};

// The key with its mount point or container name cut as the live parser cuts
// them (model/BoundedText.h), so that a series the daemon names is the one
// the live samples name; any other key is cut to the longest mount point.
QString boundedMetricKey(const QString& key);

// The command id and label of a "custom." key, split at most twice with
// empty pieces skipped (a label may hold dots); none when the key has fewer
// pieces or no valid id.
std::optional<std::pair<QUuid, QString>> customMetricParts(const QString& key);

struct RetainedSyncCursor {
    QString generation;
    qint64 revision = 0;
    qint64 series = 0;

    bool operator==(const RetainedSyncCursor&) const = default;
};
