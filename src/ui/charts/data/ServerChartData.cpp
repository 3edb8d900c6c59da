#include "ui/charts/data/ServerChartData.h"

#include "ui/charts/data/SeriesBuilder.h"

#include <algorithm>
#include <vector>

namespace {

double secondsOf(const QDateTime& date)
{
    return chartSeconds(date);
}

bool isAveraged(const ServerStats& sample)
{
    return sample.retentionInterval > 0;
}

// Disks by mount point or containers by name: each name gets a slot (a pair
// of series) on first sight. Samples usually list them in the same order as
// the sample before, so the position's last match is tried before the hash.
class NamedSlots {
public:
    // The name's slot for the sample at index, or -1 when the name already
    // had a value in that sample (the first one counts).
    qint32 slotFor(qsizetype sample, qsizetype position, const QString& name)
    {
        qint32 slot = -1;
        if (position < qsizetype(m_hints.size())) {
            const qint32 hint = m_hints[size_t(position)];
            if (hint >= 0 && m_names[size_t(hint)] == name)
                slot = hint;
        } else {
            m_hints.resize(size_t(position) + 1, -1);
        }
        if (slot < 0) {
            auto it = m_index.constFind(name);
            if (it == m_index.constEnd()) {
                it = m_index.insert(name, qint32(m_names.size()));
                m_names.push_back(name);
                m_counts.push_back(0);
                m_lastSample.push_back(-1);
            }
            slot = it.value();
            m_hints[size_t(position)] = slot;
        }
        if (m_lastSample[size_t(slot)] == sample)
            return -1;
        m_lastSample[size_t(slot)] = sample;
        ++m_counts[size_t(slot)];
        return slot;
    }

    qsizetype size() const { return qsizetype(m_names.size()); }
    const QString& name(qsizetype slot) const { return m_names[size_t(slot)]; }
    qsizetype count(qsizetype slot) const { return m_counts[size_t(slot)]; }

private:
    QHash<QString, qint32> m_index;
    std::vector<QString> m_names;
    std::vector<qsizetype> m_counts;
    std::vector<qsizetype> m_lastSample;
    std::vector<qint32> m_hints;
};

// The two series of every slot, writing into slices of one block.
struct SlotBuilders {
    std::vector<SeriesBuilder> first;
    std::vector<SeriesBuilder> second;

    SlotBuilders(const NamedSlots& table, const std::vector<char>* gapBefore, ChartPoint*& storage)
    {
        first.reserve(size_t(table.size()));
        second.reserve(size_t(table.size()));
        for (qsizetype slot = 0; slot < table.size(); ++slot) {
            first.emplace_back(gapBefore, storage);
            storage += table.count(slot);
            second.emplace_back(gapBefore, storage);
            storage += table.count(slot);
        }
    }
};

qsizetype pointsOf(const NamedSlots& table)
{
    qsizetype total = 0;
    for (qsizetype slot = 0; slot < table.size(); ++slot)
        total += 2 * table.count(slot);
    return total;
}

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
    QList<double> dates;
    dates.reserve(filtered.size());
    for (const ServerStats& sample : filtered)
        dates.append(secondsOf(sample.timestamp));
    const std::vector<char> gapBefore = gapsBeforeSamples(dates, gaps);
    std::vector<ChartPoint> storage(size_t(filtered.size()));
    SeriesBuilder builder(&gapBefore, storage.data());
    for (qsizetype i = 0; i < filtered.size(); ++i)
        if (const std::optional<double> v = value(filtered[i]))
            builder.add(i, dates[i], *v, isAveraged(filtered[i]));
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
    const qsizetype n = filtered.size();
    result.dataGaps = recordedGaps(filtered, dates, window.span());
    const std::vector<char> gapBefore = gapsBeforeSamples(dates, result.dataGaps);

    // First pass: which disk and container of each sample feeds which
    // series, and how many points every series gets.
    NamedSlots disks;
    NamedSlots containers;
    std::vector<qint32> diskSlots;
    std::vector<qint32> containerSlots;
    for (qsizetype i = 0; i < n; ++i) {
        const ServerStats& sample = filtered[i];
        if (!sample.retention.isEmpty()) {
            result.m_aggregatedIndices.append(i);
            result.m_aggregatedDates.append(dates[i]);
        }
        for (qsizetype d = 0; d < sample.disk.size(); ++d)
            diskSlots.push_back(disks.slotFor(i, d, sample.disk[d].mountPoint));
        const QList<DockerContainer>& list = sample.docker.containers;
        for (qsizetype c = 0; c < list.size(); ++c)
            containerSlots.push_back(
                list[c].state == ContainerState::running ? containers.slotFor(i, c, list[c].name) : -1);
    }

    // One block for every point of every series, handed out in slices.
    constexpr int fixedSeries = 6;
    const qsizetype total = fixedSeries * n + pointsOf(disks) + pointsOf(containers);
    const std::unique_ptr<ChartPoint[]> block(new ChartPoint[size_t(std::max<qsizetype>(total, 1))]);
    ChartPoint* storage = block.get();
    std::vector<SeriesBuilder> fixed;
    fixed.reserve(fixedSeries);
    for (int k = 0; k < fixedSeries; ++k, storage += n)
        fixed.emplace_back(&gapBefore, storage);
    SlotBuilders diskBuilders(disks, &gapBefore, storage);
    SlotBuilders containerBuilders(containers, &gapBefore, storage);

    // Second pass: every series at once.
    size_t diskCursor = 0;
    size_t containerCursor = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const ServerStats& sample = filtered[i];
        const double date = dates[i];
        const bool averaged = isAveraged(sample);
        fixed[0].add(i, date, sample.cpu.usagePercent, averaged);
        fixed[1].add(i, date, sample.memory.usedMB, averaged);
        fixed[2].add(i, date, sample.memory.totalMB, averaged);
        const QList<double>& load = sample.loadAverage;
        for (qsizetype k = 0; k < 3 && k < load.size(); ++k)
            fixed[size_t(3 + k)].add(i, date, load[k], averaged);
        if (load.size() >= 3)
            result.hasLoad = true;
        for (const DiskStats& disk : sample.disk) {
            const qint32 slot = diskSlots[diskCursor++];
            if (slot < 0)
                continue;
            diskBuilders.first[size_t(slot)].add(i, date, disk.usedGB, averaged);
            diskBuilders.second[size_t(slot)].add(i, date, disk.totalGB, averaged);
        }
        for (const DockerContainer& container : sample.docker.containers) {
            const qint32 slot = containerSlots[containerCursor++];
            if (slot < 0)
                continue;
            containerBuilders.first[size_t(slot)].add(i, date, container.cpuPercent, averaged);
            containerBuilders.second[size_t(slot)].add(i, date, container.memoryUsageMB, averaged);
        }
    }

    auto finish = [&result](SeriesBuilder& builder, const QString& key, QList<ChartPoint>* series) {
        QList<ChartRun> runs;
        builder.finish(series, &runs);
        result.rawSegments.insert(key, runs);
    };
    finish(fixed[0], cpuKey, &result.cpu);
    finish(fixed[1], memUsedKey, &result.memUsed);
    finish(fixed[2], memTotalKey, &result.memTotal);
    finish(fixed[3], load1Key, &result.load1);
    finish(fixed[4], load5Key, &result.load5);
    finish(fixed[5], load15Key, &result.load15);
    result.diskSeries.reserve(disks.size());
    for (qsizetype slot = 0; slot < disks.size(); ++slot) {
        DiskChartSeries& entry = result.diskSeries[disks.name(slot)];
        finish(diskBuilders.first[size_t(slot)], diskKey(disks.name(slot), true), &entry.used);
        finish(diskBuilders.second[size_t(slot)], diskKey(disks.name(slot), false), &entry.total);
    }
    result.containerSeries.reserve(containers.size());
    for (qsizetype slot = 0; slot < containers.size(); ++slot) {
        ContainerChartSeries& entry = result.containerSeries[containers.name(slot)];
        finish(containerBuilders.first[size_t(slot)], containerKey(containers.name(slot), true), &entry.cpu);
        finish(containerBuilders.second[size_t(slot)], containerKey(containers.name(slot), false), &entry.mem);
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
