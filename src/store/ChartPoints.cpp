#include "store/ChartPoints.h"

#include "store/RetentionIngestion.h"
#include "store/RetentionLevels.h"
#include "store/StatsStore.h"

ChartPoints::ChartPoints(qint64 width) : m_width(width)
{
}

int ChartPoints::metricIndex(const QString& key)
{
    const void* text = key.constData();
    if (const auto it = m_indexOfText.constFind(text); it != m_indexOfText.cend() && m_keys[*it] == key)
        return *it;
    auto it = m_indexOfKey.constFind(key);
    if (it == m_indexOfKey.cend()) {
        it = m_indexOfKey.insert(key, int(m_keys.size()));
        m_keys.append(key);
    }
    // Only strings that stay alive while the points are built are remembered
    // by address: the key list holds a reference to each.
    if (m_keys[*it].constData() == text)
        m_indexOfText.insert(text, *it);
    return *it;
}

std::optional<MetricAggregate>& ChartPoints::slot(qint64 ts, int metric)
{
    const qint64 start = retention::alignDown(ts, m_width);
    if (!m_last || start != m_lastStart) {
        m_last = &m_points[start];
        m_lastStart = start;
    }
    if (size_t(metric) >= m_last->size())
        m_last->resize(size_t(metric) + 1);
    return (*m_last)[size_t(metric)];
}

void ChartPoints::addRow(qint64 ts, int metric, const MetricAggregate& row)
{
    std::optional<MetricAggregate>& target = slot(ts, metric);
    if (!target)
        target = row;
    else
        StatsStore::mergeInto(*target, row);
}

void ChartPoints::addValue(qint64 ts, int metric, double value)
{
    components::add(slot(ts, metric), value);
}

QList<ServerStats> ChartPoints::samples(const QUuid& serverId) const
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
        result.append(ServerStats::fromRetainedMetrics(serverId, start, m_width, metrics));
    }
    return result;
}
