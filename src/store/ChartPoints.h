#pragma once

// The points of a chart answered from a history level while they are built:
// per bucket start one aggregate per metric, filled from level rows (merged
// count-weighted when a point spans several rows) and from raw values that the
// levels do not hold yet. Metrics are numbered on first sight so that adding
// to a point is an array access, whatever the number of rows.

#include "model/MetricAggregate.h"
#include "model/ServerStats.h"
#include "store/RetainedSampleLayout.h"
#include "store/StatsStore.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

class ChartPoints {
public:
    using Point = std::vector<std::optional<MetricAggregate>>;

    // `width`: seconds per point (a multiple of the level read).
    explicit ChartPoints(qint64 width);

    int metricIndex(const QString& key);
    // The same for a value of a raw-row reader, found by its key's number.
    int metricIndex(const StatsStore::MetricValue& value);

    // The point that holds second `ts`.
    Point& pointAt(qint64 ts);
    static void addRow(Point& point, int metric, const MetricAggregate& row);
    static void addValue(Point& point, int metric, double value);

    bool isEmpty() const { return m_points.empty(); }
    // One sample per point, ascending, as ServerStats::fromRetainedMetrics
    // builds it from the point's map.
    QList<ServerStats> samples(const QUuid& serverId);

private:
    static std::optional<MetricAggregate>& slot(Point& point, int metric);

    qint64 m_width;
    QHash<QString, int> m_indexOfKey;
    std::vector<int> m_indexOfKeyId;
    QList<QString> m_keys;
    RetainedSampleLayout m_layout;
    std::map<qint64, Point> m_points;
    qint64 m_lastStart = 0;
    Point* m_last = nullptr;
};
