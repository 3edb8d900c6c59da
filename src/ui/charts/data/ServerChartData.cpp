#include "ui/charts/data/ServerChartData.h"

#include "ui/charts/data/SeriesBuilder.h"
#include "ui/charts/data/VectorUpperHalves.h"

#include <algorithm>
#include <memory>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

// The dates and values of one computation. Left uninitialised (the builders
// write each once), and the block of the computation before is reused up to
// a bound: a pan computes many times a second, and a fresh block of
// megabytes costs a page fault per 4 KB.
class ScratchBlock {
public:
    explicit ScratchBlock(size_t count)
    {
        Kept& kept = keptBlock();
        if (kept.size >= count) {
            m_block = std::move(kept.block);
            m_size = kept.size;
        } else {
            kept.block.reset();
            // Default-initialised: nothing is written before the builders do.
            m_block.reset(new double[count]);
            m_size = count;
        }
        kept.size = 0;
    }
    ~ScratchBlock()
    {
        if (m_size * sizeof(double) <= keptBytes) {
            keptBlock().block = std::move(m_block);
            keptBlock().size = m_size;
        }
    }
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;

    double* data() { return m_block.get(); }

private:
    // Enough for hundreds of containers over thousands of samples.
    static constexpr size_t keptBytes = 32 << 20;
    struct Kept {
        std::unique_ptr<double[]> block;
        size_t size = 0;
    };
    static Kept& keptBlock()
    {
        thread_local Kept kept;
        return kept;
    }
    std::unique_ptr<double[]> m_block;
    size_t m_size = 0;
};

bool isAveraged(const ServerStats& sample)
{
    return sample.retentionInterval > 0;
}

// The two series of every slot that may have points, writing their dates
// and values into slices of one block; bySlot[slot] is null for a slot left
// out.
struct SlotBuilders {
    std::vector<SeriesPairBuilder> pairs;
    std::vector<SeriesPairBuilder*> bySlot;

    SlotBuilders(const std::vector<qsizetype>& counts, const std::vector<char>* gapBefore, const double* windowDates,
        double*& storage)
        : bySlot(counts.size(), nullptr)
    {
        // Reserved first: the pointers into it must stay valid.
        pairs.reserve(size_t(std::count_if(counts.begin(), counts.end(), [](qsizetype c) { return c > 0; })));
        for (size_t slot = 0; slot < counts.size(); ++slot) {
            const qsizetype count = counts[slot];
            if (count == 0)
                continue;
            bySlot[slot] = &pairs.emplace_back(
                gapBefore, windowDates, storage, std::array<double*, 2> { storage + count, storage + 2 * count });
            storage += doublesPerSlot * count;
        }
    }

    // A date and two values per point.
    static constexpr qsizetype doublesPerSlot = 3;
};

qsizetype doublesOf(const std::vector<qsizetype>& counts)
{
    qsizetype total = 0;
    for (qsizetype count : counts)
        total += SlotBuilders::doublesPerSlot * count;
    return total;
}

// Every averaged sample ends the raw run before it; gaps are looked for
// inside each run, then after each bucket that ends before the next sample.
template<typename SampleAt>
QList<DataGap> recordedGaps(const SampleAt& filtered, qsizetype count, const QList<double>& dates, double span)
{
    QList<DataGap> gaps;
    QList<double> run;
    for (qsizetype i = 0; i < count; ++i) {
        if (isAveraged(filtered(i))) {
            gaps.append(ServerChartData::detectGaps(run, span));
            run.clear();
        } else {
            run.append(dates[i]);
        }
    }
    gaps.append(ServerChartData::detectGaps(run, span));

    for (qsizetype i = 0; i + 1 < count; ++i) {
        if (!isAveraged(filtered(i)))
            continue;
        const double bucketEnd = dates[i] + double(filtered(i).retentionInterval);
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
        dates.append(chartSeconds(sample.timestamp));
    const std::vector<char> gapBefore = gapsBeforeSamples(dates, gaps);
    std::vector<double> storage(2 * size_t(filtered.size()));
    SeriesBuilder builder(&gapBefore, dates.constData(), storage.data(), { storage.data() + filtered.size() });
    for (qsizetype i = 0; i < filtered.size(); ++i)
        if (const std::optional<double> v = value(filtered[i]))
            builder.add(i, dates[i], { *v }, isAveraged(filtered[i]));
    QList<ChartPoint> series;
    QList<ChartRun> runs;
    builder.finish({ &series }, { &runs });
    rawSegments.insert(key, runs);
    return series;
}

ServerChartData ServerChartData::compute(const QList<ServerStats>& samples, ChartWindow window,
    std::shared_ptr<const ChartSlots> kept, const QSet<QString>* containers)
{
    ServerChartData result;
    result.m_slots = ChartSlots::forSamples(samples, std::move(kept));
    const ChartSlots& table = *result.m_slots;

    // The samples are shared, not copied: the window is a list of positions.
    result.m_samples = samples;
    QList<double> dates;
    QList<qsizetype>& sources = result.m_sources;
    dates.reserve(samples.size());
    sources.reserve(samples.size());
    for (qsizetype k = 0; k < samples.size(); ++k) {
        const double date = table.seconds(k);
        if (date > window.end)
            continue;
        if (date >= window.start
            || (isAveraged(samples[k]) && date + double(samples[k].retentionInterval) > window.start)) {
            dates.append(date);
            sources.append(k);
        }
    }
    const qsizetype n = sources.size();
    const auto sampleAt = [&samples, &sources](qsizetype i) -> const ServerStats& { return samples[sources[i]]; };
    result.dataGaps = recordedGaps(sampleAt, n, dates, window.span());
    const std::vector<char> gapBefore = gapsBeforeSamples(dates, result.dataGaps);

    // Room for every point a slot can get in the window: no more than its
    // samples, nor than the window's.
    std::vector<qsizetype> diskCounts(size_t(table.diskCount()), 0);
    for (qsizetype slot = 0; slot < table.diskCount(); ++slot)
        diskCounts[size_t(slot)] = std::min(n, table.diskSampleCount(slot));
    std::vector<qsizetype> containerCounts(size_t(table.containerCount()), 0);
    for (qsizetype slot = 0; slot < table.containerCount(); ++slot)
        if (!containers || containers->contains(table.containerName(slot)))
            containerCounts[size_t(slot)] = std::min(n, table.containerSampleCount(slot));

    // One block for every date and value of every series, handed out in
    // slices: CPU and memory used and total share their dates, and so does
    // each load.
    constexpr int fixedDoubles = 4 + 3 * 2;
    const qsizetype total = fixedDoubles * n + doublesOf(diskCounts) + doublesOf(containerCounts);
    ScratchBlock block(size_t(std::max<qsizetype>(total, 1)));
    double* storage = block.data();
    // CPU and memory come with every sample; each load value may be missing.
    SeriesGroupBuilder<3> usage(
        &gapBefore, dates.constData(), storage, { storage + n, storage + 2 * n, storage + 3 * n });
    storage += 4 * n;
    std::vector<SeriesBuilder> loads;
    loads.reserve(3);
    for (int k = 0; k < 3; ++k, storage += 2 * n)
        loads.emplace_back(&gapBefore, dates.constData(), storage, std::array<double*, 1> { storage + n });
    SlotBuilders diskBuilders(diskCounts, &gapBefore, dates.constData(), storage);
    SlotBuilders containerBuilders(containerCounts, &gapBefore, dates.constData(), storage);

    // One pass builds every series at once. A sample's disks and containers
    // live in lists of their own, apart in memory: the next sample's are
    // asked for while this one's are read, so the pass does not wait on each.
    clearVectorUpperHalves();
    for (qsizetype i = 0; i < n; ++i) {
        const ServerStats& sample = sampleAt(i);
        const ServerStats* ahead = i + 1 < n ? &sampleAt(i + 1) : nullptr;
        if (ahead) {
            __builtin_prefetch(ahead->loadAverage.constData());
            __builtin_prefetch(ahead->disk.constData());
        }
        const double date = dates[i];
        const bool averaged = isAveraged(sample);
        // An averaged sample is listed without a look into its aggregates (a
        // block of their own, apart in memory): bandPoints passes over those
        // without the key asked for.
        if (averaged || !sample.retention.isEmpty()) {
            result.m_aggregatedIndices.append(sources[i]);
            result.m_aggregatedDates.append(date);
        }
        usage.add(i, date, { sample.cpu.usagePercent, sample.memory.usedMB, sample.memory.totalMB }, averaged);
        const QList<double>& load = sample.loadAverage;
        for (qsizetype k = 0; k < 3 && k < load.size(); ++k)
            loads[size_t(k)].add(i, date, { load[k] }, averaged);
        if (load.size() >= 3)
            result.hasLoad = true;
        const qint32* diskSlots = table.diskSlots(sources[i]);
        for (qsizetype d = 0; d < sample.disk.size(); ++d)
            if (diskSlots[d] >= 0)
                diskBuilders.bySlot[size_t(diskSlots[d])]->add(
                    i, date, { sample.disk[d].usedGB, sample.disk[d].totalGB }, averaged);
        const qint32* containerSlots = table.containerSlots(sources[i]);
        const QList<DockerContainer>& list = sample.docker.containers;
        const DockerContainer* next = ahead ? ahead->docker.containers.constData() : nullptr;
        const qsizetype nextCount = ahead ? ahead->docker.containers.size() : 0;
        for (qsizetype c = 0; c < list.size(); ++c) {
            if (c < nextCount)
                __builtin_prefetch(&next[c].cpuPercent);
            if (containerSlots[c] < 0)
                continue;
            if (SeriesPairBuilder* builder = containerBuilders.bySlot[size_t(containerSlots[c])])
                builder->add(i, date, { list[c].cpuPercent, list[c].memoryUsageMB }, averaged);
        }
    }

    // Every series of a builder at once, each under its key.
    const auto finish = [&result](auto& builder, const auto& keys, const auto& series) {
        constexpr size_t count = std::tuple_size_v<std::decay_t<decltype(series)>>;
        std::array<QList<ChartRun>, count> runs;
        std::array<QList<ChartRun>*, count> runTargets;
        for (size_t k = 0; k < count; ++k)
            runTargets[k] = &runs[k];
        builder.finish(series, runTargets);
        for (size_t k = 0; k < count; ++k)
            result.rawSegments.insert(keys[k], std::move(runs[k]));
    };
    finish(usage, std::array { cpuKey, memUsedKey, memTotalKey },
        std::array { &result.cpu, &result.memUsed, &result.memTotal });
    finish(loads[0], std::array { load1Key }, std::array { &result.load1 });
    finish(loads[1], std::array { load5Key }, std::array { &result.load5 });
    finish(loads[2], std::array { load15Key }, std::array { &result.load15 });
    // Each slot with points gets its two series under its name.
    const auto finishSlots = [&finish](SlotBuilders& builders, qsizetype count, const auto& nameOf, const auto& keyOf,
                                 auto& target, auto firstOf, auto secondOf) {
        target.reserve(qsizetype(builders.pairs.size()));
        for (qsizetype slot = 0; slot < count; ++slot) {
            SeriesPairBuilder* builder = builders.bySlot[size_t(slot)];
            if (!builder || builder->isEmpty())
                continue;
            const QString& name = nameOf(slot);
            auto& entry = target[name];
            finish(*builder, std::array { keyOf(name, true), keyOf(name, false) },
                std::array { &(entry.*firstOf), &(entry.*secondOf) });
        }
    };
    finishSlots(diskBuilders, table.diskCount(), [&table](qsizetype slot) -> const QString& { return table.diskName(slot); },
        diskKey, result.diskSeries, &DiskChartSeries::used, &DiskChartSeries::total);
    finishSlots(containerBuilders, table.containerCount(),
        [&table](qsizetype slot) -> const QString& { return table.containerName(slot); }, containerKey,
        result.containerSeries, &ContainerChartSeries::cpu, &ContainerChartSeries::mem);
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
