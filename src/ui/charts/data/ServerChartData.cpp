#include "ui/charts/data/ServerChartData.h"

#include "ui/charts/data/SeriesBuilder.h"

#include <algorithm>
#include <vector>

namespace {

double secondsOf(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

bool isAveraged(const ServerStats& sample)
{
    return sample.retentionInterval > 0;
}

// Series found by name (mount point, container name) in every sample. Samples
// usually list disks and containers in the same order as the sample before,
// so the position's last match is tried before the hash.
class NamedSeries {
public:
    explicit NamedSeries(const QList<DataGap>* gaps) : m_gaps(gaps) {}

    // The index of the name's pair of builders, created on first sight.
    qsizetype indexFor(qsizetype position, const QString& name)
    {
        if (position < qsizetype(m_hints.size())) {
            const qsizetype hint = m_hints[position];
            if (hint >= 0 && m_names[hint] == name)
                return hint;
        } else {
            m_hints.resize(position + 1, -1);
        }
        auto it = m_index.constFind(name);
        if (it == m_index.constEnd()) {
            it = m_index.insert(name, m_names.size());
            m_names.push_back(name);
            m_first.emplace_back(m_gaps);
            m_second.emplace_back(m_gaps);
        }
        m_hints[position] = it.value();
        return it.value();
    }

    qsizetype size() const { return qsizetype(m_names.size()); }
    const QString& name(qsizetype index) const { return m_names[index]; }
    SeriesBuilder& first(qsizetype index) { return m_first[index]; }
    SeriesBuilder& second(qsizetype index) { return m_second[index]; }

private:
    const QList<DataGap>* m_gaps;
    QHash<QString, qsizetype> m_index;
    std::vector<QString> m_names;
    std::vector<SeriesBuilder> m_first;
    std::vector<SeriesBuilder> m_second;
    std::vector<qsizetype> m_hints;
};

// Every averaged sample ends the raw run before it; gaps are looked for
// inside each run, then after each bucket that ends before the next sample.
QList<DataGap> recordedGaps(const QList<ServerStats>& filtered, const QList<double>& dates, double span)
{
    QList<DataGap> gaps;
    QList<double> run;
    for (qsizetype i = 0; i < filtered.size(); ++i) {
        if (isAveraged(filtered[i])) {
            gaps.append(ServerChartData::detectGaps(run, span));
            run.clear();
        } else {
            run.append(dates[i]);
        }
    }
    gaps.append(ServerChartData::detectGaps(run, span));

    for (qsizetype i = 0; i + 1 < filtered.size(); ++i) {
        if (!isAveraged(filtered[i]))
            continue;
        const double bucketEnd = dates[i] + double(filtered[i].retentionInterval);
        if (bucketEnd < dates[i + 1])
            gaps.append({ bucketEnd, dates[i + 1] });
    }
    std::stable_sort(gaps.begin(), gaps.end(), [](const DataGap& a, const DataGap& b) { return a.start < b.start; });
    return gaps;
}

const QString cpuKey = QStringLiteral("cpu");
const QString memUsedKey = QStringLiteral("mem.used");
const QString memTotalKey = QStringLiteral("mem.total");
const QString load1Key = QStringLiteral("load.1");
const QString load5Key = QStringLiteral("load.5");
const QString load15Key = QStringLiteral("load.15");

} // namespace

QString ServerChartData::diskKey(const QString& mountPoint, bool used)
{
    return QStringLiteral("disk.") + mountPoint + (used ? QStringLiteral(".used") : QStringLiteral(".total"));
}

QString ServerChartData::containerKey(const QString& name, bool cpu)
{
    return QStringLiteral("container.") + name + (cpu ? QStringLiteral(".cpu") : QStringLiteral(".memory"));
}

QList<DataGap> ServerChartData::detectGaps(const QList<double>& timestamps, double windowSpan)
{
    if (timestamps.size() < 3)
        return {};
    std::vector<double> steps;
    steps.reserve(timestamps.size() - 1);
    for (qsizetype i = 1; i < timestamps.size(); ++i)
        steps.push_back(timestamps[i] - timestamps[i - 1]);
    // The element at count / 2 of the sorted steps (the upper middle one).
    const auto middle = steps.begin() + qsizetype(steps.size()) / 2;
    std::nth_element(steps.begin(), middle, steps.end());
    const double threshold = std::max({ 3 * *middle, windowSpan / 25, 300.0 });

    QList<DataGap> gaps;
    for (qsizetype i = 1; i < timestamps.size(); ++i)
        if (timestamps[i] - timestamps[i - 1] > threshold)
            gaps.append({ timestamps[i - 1], timestamps[i] });
    return gaps;
}

QList<ChartPoint> ServerChartData::buildSeries(const QString& key, const ValueRule& value,
    const QList<ServerStats>& filtered, const QList<DataGap>& gaps, QHash<QString, QList<ChartRun>>& rawSegments)
{
    SeriesBuilder builder(&gaps);
    for (qsizetype i = 0; i < filtered.size(); ++i)
        if (const std::optional<double> v = value(filtered[i]))
            builder.add(i, secondsOf(filtered[i].timestamp), *v, isAveraged(filtered[i]));
    QList<ChartPoint> series;
    QList<ChartRun> runs;
    builder.finish(&series, &runs);
    rawSegments.insert(key, runs);
    return series;
}

ServerChartData ServerChartData::compute(const QList<ServerStats>& samples, ChartWindow window)
{
    ServerChartData result;

    QList<double> dates;
    for (const ServerStats& sample : samples) {
        const double date = secondsOf(sample.timestamp);
        if (date > window.end)
            continue;
        if (date >= window.start || (isAveraged(sample) && date + double(sample.retentionInterval) > window.start)) {
            result.filtered.append(sample);
            dates.append(date);
        }
    }
    const QList<ServerStats>& filtered = result.filtered;
    result.dataGaps = recordedGaps(filtered, dates, window.span());
    const QList<DataGap>* gaps = &result.dataGaps;

    SeriesBuilder cpu(gaps), memUsed(gaps), memTotal(gaps), load1(gaps), load5(gaps), load15(gaps);
    for (SeriesBuilder* b : { &cpu, &memUsed, &memTotal })
        b->reserve(filtered.size());
    NamedSeries disks(gaps);
    NamedSeries containers(gaps);

    for (qsizetype i = 0; i < filtered.size(); ++i) {
        const ServerStats& sample = filtered[i];
        const double date = dates[i];
        const bool averaged = isAveraged(sample);
        if (!sample.retention.isEmpty()) {
            result.m_aggregatedIndices.append(i);
            result.m_aggregatedDates.append(date);
        }

        cpu.add(i, date, sample.cpu.usagePercent, averaged);
        memUsed.add(i, date, sample.memory.usedMB, averaged);
        memTotal.add(i, date, sample.memory.totalMB, averaged);
        const QList<double>& load = sample.loadAverage;
        if (load.size() >= 1)
            load1.add(i, date, load[0], averaged);
        if (load.size() >= 2)
            load5.add(i, date, load[1], averaged);
        if (load.size() >= 3) {
            load15.add(i, date, load[2], averaged);
            result.hasLoad = true;
        }

        for (qsizetype d = 0; d < sample.disk.size(); ++d) {
            const DiskStats& disk = sample.disk[d];
            const qsizetype index = disks.indexFor(d, disk.mountPoint);
            if (disks.first(index).lastIndex() == i)
                continue; // the first disk of a mount point counts
            disks.first(index).add(i, date, disk.usedGB, averaged);
            disks.second(index).add(i, date, disk.totalGB, averaged);
        }

        const QList<DockerContainer>& running = sample.docker.containers;
        for (qsizetype c = 0; c < running.size(); ++c) {
            const DockerContainer& container = running[c];
            if (container.state != ContainerState::running)
                continue;
            const qsizetype index = containers.indexFor(c, container.name);
            if (containers.first(index).lastIndex() == i)
                continue; // the first running container of a name counts
            containers.first(index).add(i, date, container.cpuPercent, averaged);
            containers.second(index).add(i, date, container.memoryUsageMB, averaged);
        }
    }

    auto finish = [&result](SeriesBuilder& builder, const QString& key, QList<ChartPoint>* series) {
        QList<ChartRun> runs;
        builder.finish(series, &runs);
        result.rawSegments.insert(key, runs);
    };
    finish(cpu, cpuKey, &result.cpu);
    finish(memUsed, memUsedKey, &result.memUsed);
    finish(memTotal, memTotalKey, &result.memTotal);
    finish(load1, load1Key, &result.load1);
    finish(load5, load5Key, &result.load5);
    finish(load15, load15Key, &result.load15);
    result.diskSeries.reserve(disks.size());
    for (qsizetype i = 0; i < disks.size(); ++i) {
        DiskChartSeries& entry = result.diskSeries[disks.name(i)];
        finish(disks.first(i), diskKey(disks.name(i), true), &entry.used);
        finish(disks.second(i), diskKey(disks.name(i), false), &entry.total);
    }
    result.containerSeries.reserve(containers.size());
    for (qsizetype i = 0; i < containers.size(); ++i) {
        ContainerChartSeries& entry = result.containerSeries[containers.name(i)];
        finish(containers.first(i), containerKey(containers.name(i), true), &entry.cpu);
        finish(containers.second(i), containerKey(containers.name(i), false), &entry.mem);
    }
    return result;
}

QList<RetainedChartPoint> ServerChartData::bandPoints(const QString& key) const
{
    auto cached = m_bands->constFind(key);
    if (cached != m_bands->constEnd())
        return cached.value();
    QList<RetainedChartPoint> points;
    for (qsizetype k = 0; k < m_aggregatedIndices.size(); ++k) {
        const ServerStats& sample = filtered[m_aggregatedIndices[k]];
        const auto aggregate = sample.retention.constFind(key);
        if (aggregate == sample.retention.constEnd())
            continue;
        const double interval = sample.retentionInterval >= 2 ? double(sample.retentionInterval) : 1.0;
        points.append({ m_aggregatedDates[k], interval, aggregate->average, aggregate->low, aggregate->high });
    }
    m_bands->insert(key, points);
    return points;
}

const ServerChartData& ServerChartData::empty()
{
    static const ServerChartData value;
    return value;
}
