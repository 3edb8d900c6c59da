#pragma once

// Turns chart points of metric aggregates into samples, field by field, as
// ServerStats::fromRetainedMetrics does: the same fields, disks, containers
// and custom results for the same map. The keys are read once per chart
// instead of once per point (which mount point or container each belongs
// to), so building a point costs what its values cost.

#include "model/MetricAggregate.h"
#include "model/ServerStats.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

class RetainedSampleLayout {
public:
    RetainedSampleLayout();

    // Describes the metric with the next index (indices are given in order).
    void add(const QString& key);

    // The sample of one point: `values[i]` is the aggregate of metric i, or
    // nothing. `retention` is the point's whole map.
    ServerStats sample(const QUuid& serverId, qint64 bucketStart, qint64 level,
        const std::vector<std::optional<MetricAggregate>>& values, const RetentionMap& retention);

private:
    enum class Field {
        none, cpu, cores, memTotal, memUsed, memAvailable, memPercent, running, stopped, load1, load5, load15,
        diskTotal, diskUsed, diskAvailable, diskPercent, containerCpu, containerMemory, custom
    };
    struct Metric {
        Field field = Field::none;
        int group = -1; // mount point, container or custom entry
    };
    struct Group {
        QString name;
        // Metric index per part (total, used, available, percent, or cpu,
        // memory), -1 when the chart has no such key.
        int parts[4] = { -1, -1, -1, -1 };
    };
    struct Custom {
        QUuid commandId;
        QString label;
    };

    int groupOf(QList<Group>& groups, const QString& name);
    const std::vector<int>& sortedGroups(QList<Group>& groups, std::vector<int>& order, bool& sorted);

    std::vector<Metric> m_metrics;
    int m_fixed[11];
    QList<Group> m_disks;
    QList<Group> m_containers;
    QList<Custom> m_customs;
    std::vector<int> m_diskOrder;
    std::vector<int> m_containerOrder;
    bool m_disksSorted = true;
    bool m_containersSorted = true;
};
