#pragma once

// The points of a chart answered from a history level while they are built:
// per bucket start one aggregate per metric, filled from level rows (merged
// count-weighted when a point spans several rows) and from raw values that the
// levels do not hold yet. Metrics are numbered on first sight so that adding
// to a point is an array access, whatever the number of rows.

#include "model/MetricAggregate.h"
#include "model/ServerStats.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

class ChartPoints {
public:
    // `width`: seconds per point (a multiple of the level read).
    explicit ChartPoints(qint64 width);

    int metricIndex(const QString& key);
    void addRow(qint64 ts, int metric, const MetricAggregate& row);
    void addValue(qint64 ts, int metric, double value);

    bool isEmpty() const { return m_points.empty(); }
    // One sample per point, ascending (ServerStats::fromRetainedMetrics).
    QList<ServerStats> samples(const QUuid& serverId) const;

private:
    using Point = std::vector<std::optional<MetricAggregate>>;
    std::optional<MetricAggregate>& slot(qint64 ts, int metric);

    qint64 m_width;
    QHash<QString, int> m_indexOfKey;
    // Keys handed in again and again are the same strings: found by address.
    QHash<const void*, int> m_indexOfText;
    QList<QString> m_keys;
    std::map<qint64, Point> m_points;
    qint64 m_lastStart = 0;
    Point* m_last = nullptr;
};
