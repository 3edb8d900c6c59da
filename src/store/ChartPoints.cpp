/*
 * Folds level rows and raw values into buckets keyed by start time. A caller gets a metric's
 * number from metricIndex and a bucket from pointAt, then hands both to addRow or addValue;
 * samples finally turns each bucket into one ServerStats. That number is a position in m_keys and
 * in every Point, so keys are only ever appended.
 */
#include "store/ChartPoints.h"

#include "store/RetentionIngestion.h"
#include "store/RetentionLevels.h"

ChartPoints::ChartPoints(qint64 width) : m_width(width)
{
}

int ChartPoints::metricIndex(const QString& key)
{
    auto it = m_indexOfKey.constFind(key);
    if (it == m_indexOfKey.cend()) {
        it = m_indexOfKey.insert(key, int(m_keys.size()));
        m_keys.append(key);
        m_layout.add(key);
    }
    return *it;
}

int ChartPoints::metricIndex(const StatsStore::MetricValue& value)
{
    if (value.keyId < 0)
        return metricIndex(*value.key);
    // Slots hold -1 until their id is first seen: a first keyId of 7 grows the table to eight
    // slots, and only slot 7 is then filled, through the lookup by text.
    if (size_t(value.keyId) >= m_indexOfKeyId.size())
        m_indexOfKeyId.resize(size_t(value.keyId) + 1, -1);
    int& index = m_indexOfKeyId[size_t(value.keyId)];
    if (index < 0)
        index = metricIndex(*value.key);
    return index;
}

ChartPoints::Point& ChartPoints::pointAt(qint64 ts)
{
    const qint64 start = retention::alignDown(ts, m_width);
    // Consecutive times in one bucket skip the map lookup. The kept pointer stays valid because
    // std::map does not move its nodes on insertion.
    if (!m_last || start != m_lastStart) {
        m_last = &m_points[start];
        m_lastStart = start;
    }
    return *m_last;
}

std::optional<MetricAggregate>& ChartPoints::slot(Point& point, int metric)
{
    // A point is only as long as its highest metric number needs, so the returned reference lasts
    // only until the next resize.
    if (size_t(metric) >= point.size())
        point.resize(size_t(metric) + 1);
    return point[size_t(metric)];
}

void ChartPoints::addRow(Point& point, int metric, const MetricAggregate& row)
{
    std::optional<MetricAggregate>& target = slot(point, metric);
    if (!target)
        target = row;
    else
        StatsStore::mergeInto(*target, row);
}

void ChartPoints::addValue(Point& point, int metric, double value)
{
    components::add(slot(point, metric), value);
}

QList<ServerStats> ChartPoints::samples(const QUuid& serverId)
{
    QList<ServerStats> result;
    result.reserve(qsizetype(m_points.size()));
    for (const auto& [start, point] : m_points) {
        RetentionMap metrics;
        metrics.reserve(qsizetype(point.size()));
        for (size_t i = 0; i < point.size(); ++i) {
            if (point[i])
                metrics.insert(m_keys[qsizetype(i)], *point[i]);
        }
        result.append(m_layout.sample(serverId, start, m_width, point, metrics));
    }
    return result;
}
