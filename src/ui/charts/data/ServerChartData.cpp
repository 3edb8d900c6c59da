#include "ui/charts/data/ServerChartData.h"

#include "ui/charts/data/ChartGaps.h"
#include "ui/charts/data/Downsampling.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

// The samples of a window: the averaged ones before its start whose buckets
// reach into it (earlier, ascending), then those dated inside it, positions
// [first, end).
struct WindowSamples {
    QList<qsizetype> earlier;
    qsizetype first = 0;
    qsizetype end = 0;
};

WindowSamples samplesIn(const ChartSlots& table, ChartWindow window)
{
    const double* seconds = table.allSeconds();
    const qsizetype count = table.sampleCount();
    WindowSamples in;
    in.first = std::lower_bound(seconds, seconds + count, window.start) - seconds;
    in.end = std::max(in.first, qsizetype(std::upper_bound(seconds, seconds + count, window.end) - seconds));
    for (qsizetype k = in.first - 1; k >= 0 && table.reachUntil(k) > window.start; --k)
        if (table.interval(k) > 0 && seconds[k] + double(table.interval(k)) > window.start && seconds[k] <= window.end)
            in.earlier.prepend(k);
    // Those right before the first are one stretch with it.
    while (!in.earlier.isEmpty() && in.earlier.constLast() == in.first - 1) {
        in.earlier.removeLast();
        --in.first;
    }
    return in;
}

// Sample positions [start, end) of raw samples without an averaged sample or
// a recorded gap between them: a series' runs lie within these.
struct RawStretch {
    qsizetype start = 0;
    qsizetype end = 0;
};

// gapBefore: per sample of the window, as gapsBeforeSamples gives it.
std::vector<RawStretch> rawStretches(const ChartSlots& table, const WindowSamples& in, const std::vector<char>& gapBefore)
{
    std::vector<RawStretch> stretches;
    qsizetype open = -1;
    const qsizetype offset = in.earlier.size() - in.first; // window index of a position
    for (qsizetype p = in.first; p < in.end; ++p) {
        if (table.interval(p) > 0) {
            if (open >= 0)
                stretches.push_back({ open, p });
            open = -1;
        } else if (open < 0) {
            open = p;
        } else if (gapBefore[size_t(p + offset)]) {
            stretches.push_back({ open, p });
            open = p;
        }
    }
    if (open >= 0)
        stretches.push_back({ open, in.end });
    return stretches;
}

// The points of the earlier samples, ascending.
template<size_t Count>
std::vector<qsizetype> earlierPoints(const SeriesColumns<Count>& columns, const WindowSamples& in)
{
    std::vector<qsizetype> points;
    for (qsizetype position : in.earlier) {
        const qsizetype point = columns.pointAt(position);
        if (point < columns.size() && columns.positionOf(point) == position)
            points.push_back(point);
    }
    return points;
}

// One group of series in the window: each series reduced into *series[k],
// its runs of raw points, each reduced, into *runs[k]. The points are
// stretches of the columns, read where they lie; only a window with
// averaged samples apart before its first has its points gathered.
template<size_t Count>
void reduceGroup(const SeriesColumns<Count>& columns, const ChartSlots& table, const WindowSamples& in,
    const std::vector<RawStretch>& stretches, const std::array<QList<ChartPoint>*, Count>& series,
    const std::array<QList<ChartRun>*, Count>& runs)
{
    const double* dates = columns.dates(table.allSeconds());
    const std::vector<qsizetype>& breaks = columns.breaks();
    qsizetype runCount = 0;
    qsizetype firstRunStart = -1;
    qsizetype lastRunEnd = -1;
    const auto reduceRun = [&](qsizetype from, qsizetype to) {
        std::array<QList<ChartPoint>, Count> reduced
            = downsampleLTTB<Count>(dates + from, columns.values(from), to - from, chartPointBudget);
        for (size_t k = 0; k < Count; ++k)
            runs[k]->append(std::move(reduced[k]));
        if (runCount++ == 0)
            firstRunStart = from;
        lastRunEnd = to;
    };
    for (const RawStretch& stretch : stretches) {
        qsizetype from = columns.pointAt(stretch.start);
        const qsizetype to = columns.pointAt(stretch.end);
        if (from >= to)
            continue;
        for (auto next = std::upper_bound(breaks.begin(), breaks.end(), from); next != breaks.end() && *next < to;
             ++next) {
            reduceRun(from, *next);
            from = *next;
        }
        reduceRun(from, to);
    }

    const qsizetype from = columns.pointAt(in.first);
    const qsizetype to = columns.pointAt(in.end);
    const std::vector<qsizetype> earlier = earlierPoints(columns, in);
    if (earlier.empty() && runCount == 1 && firstRunStart == from && lastRunEnd == to) {
        // One run of every point: the whole series is that run.
        for (size_t k = 0; k < Count; ++k)
            *series[k] = runs[k]->constFirst();
        return;
    }
    std::array<QList<ChartPoint>, Count> reduced;
    if (earlier.empty()) {
        reduced = downsampleLTTB<Count>(dates + from, columns.values(from), to - from, chartPointBudget);
    } else {
        // Averaged samples apart from the rest: their points, then the others.
        const size_t length = earlier.size() + size_t(to - from);
        std::vector<double> gathered((Count + 1) * length);
        std::array<const double*, Count> values;
        for (size_t k = 0; k <= Count; ++k) {
            double* column = gathered.data() + k * length;
            const double* source = k == 0 ? dates : columns.values(0)[k - 1];
            for (size_t e = 0; e < earlier.size(); ++e)
                column[e] = source[earlier[e]];
            std::copy(source + from, source + to, column + earlier.size());
            if (k > 0)
                values[k - 1] = column;
        }
        reduced = downsampleLTTB<Count>(gathered.data(), values, qsizetype(length), chartPointBudget);
    }
    for (size_t k = 0; k < Count; ++k)
        *series[k] = std::move(reduced[k]);
}

bool isAveraged(const ServerStats& sample)
{
    return sample.retentionInterval > 0;
}

// ServerChartData::detectGaps over count ascending timestamps.
QList<DataGap> gapsInRun(const double* timestamps, qsizetype count, double windowSpan)
{
    if (count < 3)
        return {};
    std::vector<double> steps;
    steps.reserve(size_t(count) - 1);
    for (qsizetype i = 1; i < count; ++i)
        steps.push_back(timestamps[i] - timestamps[i - 1]);
    // The element at count / 2 of the sorted steps (the upper middle one).
    const auto middle = steps.begin() + qsizetype(steps.size()) / 2;
    std::nth_element(steps.begin(), middle, steps.end());
    const double threshold = std::max({ 3 * *middle, windowSpan / 25, 300.0 });

    QList<DataGap> gaps;
    for (qsizetype i = 1; i < count; ++i)
        if (timestamps[i] - timestamps[i - 1] > threshold)
            gaps.append({ timestamps[i - 1], timestamps[i] });
    return gaps;
}

// Every averaged sample ends the raw run before it; gaps are looked for
// inside each run, then after each bucket that ends before the next sample.
// intervalOf(i): the bucket length of the window's sample i, 0 when raw.
template<typename IntervalOf>
QList<DataGap> recordedGaps(const IntervalOf& intervalOf, qsizetype count, const QList<double>& dates, double span)
{
    QList<DataGap> gaps;
    qsizetype runStart = 0; // the raw run's first sample
    for (qsizetype i = 0; i < count; ++i) {
        if (intervalOf(i) > 0) {
            gaps.append(gapsInRun(dates.constData() + runStart, i - runStart, span));
            runStart = i + 1;
        }
    }
    gaps.append(gapsInRun(dates.constData() + runStart, count - runStart, span));

    for (qsizetype i = 0; i + 1 < count; ++i) {
        if (intervalOf(i) <= 0)
            continue;
        const double bucketEnd = dates[i] + double(intervalOf(i));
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
    return gapsInRun(timestamps.constData(), timestamps.size(), windowSpan);
}

QList<ChartPoint> ServerChartData::buildSeries(const QString& key, const ValueRule& value,
    const QList<ServerStats>& filtered, const QList<DataGap>& gaps, QHash<QString, QList<ChartRun>>& rawSegments)
{
    QList<double> dates;
    dates.reserve(filtered.size());
    for (const ServerStats& sample : filtered)
        dates.append(chartSeconds(sample.timestamp));
    const std::vector<char> gapBefore = gapsBeforeSamples(dates, gaps);

    // A run closes at an averaged sample, at a sample without a value (an
    // index skipped) and at a recorded gap.
    QList<ChartPoint> points;
    QList<ChartRun> runs;
    qsizetype runStart = -1;
    qsizetype lastIndex = -1;
    const auto closeRun = [&] {
        if (runStart >= 0)
            runs.append(downsampleLTTB(points.mid(runStart), chartPointBudget));
        runStart = -1;
    };
    for (qsizetype i = 0; i < filtered.size(); ++i) {
        const std::optional<double> v = value(filtered[i]);
        if (!v)
            continue;
        const bool averaged = isAveraged(filtered[i]);
        if (averaged || runStart < 0 || lastIndex != i - 1 || gapBefore[size_t(i)]) {
            closeRun();
            if (!averaged)
                runStart = points.size();
        }
        points.append({ dates[i], *v });
        lastIndex = i;
    }
    closeRun();
    rawSegments.insert(key, runs);
    return downsampleLTTB(points, chartPointBudget);
}

ServerChartData ServerChartData::compute(const QList<ServerStats>& samples, ChartWindow window,
    std::shared_ptr<const ChartSlots> kept, const QSet<QString>* containers)
{
    ServerChartData result;
    result.m_slots = ChartSlots::forSamples(samples, std::move(kept));
    const ChartSlots& table = *result.m_slots;

    // The samples are shared, not copied: the window is a list of positions.
    result.m_samples = samples;
    const WindowSamples in = samplesIn(table, window);
    QList<qsizetype>& sources = result.m_sources;
    const qsizetype n = in.earlier.size() + in.end - in.first;
    sources.resize(n);
    std::copy(in.earlier.begin(), in.earlier.end(), sources.begin());
    std::iota(sources.begin() + in.earlier.size(), sources.end(), in.first);
    QList<double> dates(n);
    for (qsizetype i = 0; i < n; ++i)
        dates[i] = table.seconds(sources[i]);
    result.dataGaps = recordedGaps(
        [&table, &sources](qsizetype i) { return table.interval(sources[i]); }, n, dates, window.span());
    const std::vector<RawStretch> stretches
        = rawStretches(table, in, gapsBeforeSamples(dates, result.dataGaps));

    // The samples with averages, for bands: every earlier one is averaged.
    const std::vector<qsizetype>& aggregated = table.aggregated();
    result.m_aggregatedIndices = in.earlier;
    for (auto k = std::lower_bound(aggregated.begin(), aggregated.end(), in.first);
         k != aggregated.end() && *k < in.end; ++k)
        result.m_aggregatedIndices.append(*k);
    result.m_aggregatedDates.reserve(result.m_aggregatedIndices.size());
    for (qsizetype k : result.m_aggregatedIndices)
        result.m_aggregatedDates.append(table.seconds(k));
    result.hasLoad = table.fullLoadsBefore(in.end) > table.fullLoadsBefore(in.first);
    for (qsizetype k : in.earlier)
        result.hasLoad = result.hasLoad || table.fullLoadsBefore(k + 1) > table.fullLoadsBefore(k);

    // Every series of a group at once, each under its key.
    const auto reduce = [&](const auto& columns, const auto& keys, const auto& series) {
        constexpr size_t count = std::tuple_size_v<std::decay_t<decltype(series)>>;
        std::array<QList<ChartRun>, count> runs;
        std::array<QList<ChartRun>*, count> runTargets;
        for (size_t k = 0; k < count; ++k)
            runTargets[k] = &runs[k];
        reduceGroup<count>(columns, table, in, stretches, series, runTargets);
        for (size_t k = 0; k < count; ++k)
            result.rawSegments.insert(keys[k], std::move(runs[k]));
    };
    reduce(table.usage(), std::array { cpuKey, memUsedKey, memTotalKey },
        std::array { &result.cpu, &result.memUsed, &result.memTotal });
    reduce(table.load(0), std::array { load1Key }, std::array { &result.load1 });
    reduce(table.load(1), std::array { load5Key }, std::array { &result.load5 });
    reduce(table.load(2), std::array { load15Key }, std::array { &result.load15 });
    // Each slot with points in the window gets its two series under its name.
    const auto reduceSlot = [&](const SeriesColumns<2>& columns, const QString& name, const auto& keyOf, auto& target,
                                auto first, auto second) {
        if (columns.pointAt(in.first) == columns.pointAt(in.end) && earlierPoints(columns, in).empty())
            return;
        auto& entry = target[name];
        reduce(columns, std::array { keyOf(name, true), keyOf(name, false) },
            std::array { &(entry.*first), &(entry.*second) });
    };
    for (qsizetype slot = 0; slot < table.diskCount(); ++slot)
        reduceSlot(table.disk(slot), table.diskName(slot), diskKey, result.diskSeries, &DiskChartSeries::used,
            &DiskChartSeries::total);
    std::vector<qsizetype> charted;
    for (qsizetype slot = 0; slot < table.containerCount(); ++slot)
        if (!containers || containers->contains(table.containerName(slot)))
            charted.push_back(slot);
    table.readContainers(charted);
    for (qsizetype slot : charted)
        reduceSlot(table.container(slot), table.containerName(slot), containerKey, result.containerSeries,
            &ContainerChartSeries::cpu, &ContainerChartSeries::mem);
    return result;
}

QList<RetainedChartPoint> ServerChartData::bandPoints(const QString& key) const
{
    auto cached = m_bands->constFind(key);
    if (cached != m_bands->constEnd())
        return cached.value();
    QList<RetainedChartPoint> points;
    for (qsizetype k = 0; k < m_aggregatedIndices.size(); ++k) {
        const ServerStats& sample = m_samples[m_aggregatedIndices[k]];
        const auto aggregate = sample.retention.constFind(key);
        if (aggregate == sample.retention.constEnd())
            continue;
        const double interval = sample.retentionInterval >= 2 ? double(sample.retentionInterval) : 1.0;
        points.append({ m_aggregatedDates[k], interval, aggregate->average, aggregate->low, aggregate->high });
    }
    m_bands->insert(key, points);
    return points;
}

const QList<ServerStats>& ServerChartData::filtered() const
{
    std::optional<QList<ServerStats>>& gathered = *m_filtered;
    if (!gathered) {
        if (m_sources.size() == m_samples.size()) {
            gathered = m_samples; // the whole input: shared
        } else {
            QList<ServerStats> list;
            list.reserve(m_sources.size());
            for (qsizetype position : m_sources)
                list.append(m_samples[position]);
            gathered = std::move(list);
        }
    }
    return *gathered;
}

const ServerChartData& ServerChartData::empty()
{
    static const ServerChartData value;
    return value;
}
