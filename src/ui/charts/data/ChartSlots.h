#pragma once

// Which series each disk and each running container of a list of samples
// feeds (disks by mount point, containers by name, a slot per name on first
// sight; the first entry of a name within one sample counts), each sample's
// time and bucket, and the values of every series as columns. Finding them
// reads every sample and name, which is most of a computation's memory
// traffic; the table is kept with the list it was made for, so a moved window
// over the same samples reads no sample at all.

#include "ui/charts/data/SeriesColumns.h"

#include "model/ServerStats.h"

#include <memory>
#include <mutex>
#include <vector>

class ChartSlots {
public:
    // A table for samples: kept when it was made for this very list (the
    // kept copy shares it, so any change to the list made since detaches
    // it), otherwise a new one.
    static std::shared_ptr<const ChartSlots> forSamples(
        const QList<ServerStats>& samples, std::shared_ptr<const ChartSlots> kept = {});

    // Times a table was made (names read), for tests and benchmarks.
    static int builds();

    qsizetype diskCount() const { return qsizetype(m_diskNames.size()); }
    qsizetype containerCount() const { return qsizetype(m_containerNames.size()); }
    const QString& diskName(qsizetype slot) const { return m_diskNames[size_t(slot)]; }
    const QString& containerName(qsizetype slot) const { return m_containerNames[size_t(slot)]; }
    // A sample's time in chart seconds, read once with its names.
    double seconds(qsizetype sample) const { return m_seconds[size_t(sample)]; }
    const double* allSeconds() const { return m_seconds.data(); }
    qsizetype sampleCount() const { return qsizetype(m_seconds.size()); }
    // An averaged sample's bucket length in seconds; 0 for a raw sample.
    qint64 interval(qsizetype sample) const { return m_intervals[size_t(sample)]; }
    // The latest end of the buckets of this sample and every one before it:
    // no bucket before a window's start reaches further into it.
    double reachUntil(qsizetype sample) const { return m_reach[size_t(sample)]; }
    // The samples carrying averages (averaged or with aggregates), ascending.
    const std::vector<qsizetype>& aggregated() const { return m_aggregated; }
    // How many samples before this one carry all three load values.
    qsizetype fullLoadsBefore(qsizetype sample) const { return m_fullLoadsBefore[size_t(sample)]; }

    // The values of every series: CPU with memory used and total, each load,
    // each disk slot's used and total space, each container slot's CPU and
    // memory. A container's are read when first asked for (readContainers):
    // a view charts only a few of them.
    const SeriesColumns<3>& usage() const { return m_usage; }
    const SeriesColumns<1>& load(int k) const { return m_loads[size_t(k)]; }
    const SeriesColumns<2>& disk(qsizetype slot) const { return m_disks[size_t(slot)]; }
    // Reads the columns of the container slots not read yet, in one pass
    // over the samples; then container(slot) answers for each of them.
    void readContainers(const std::vector<qsizetype>& asked) const;
    const SeriesColumns<2>& container(qsizetype slot) const;

    // The slots of a sample's disks and containers in list order; -1 for an
    // entry that feeds nothing (a repeated name, a container not running).
    const qint32* diskSlots(qsizetype sample) const { return m_diskSlots.data() + m_diskRows[size_t(sample)]; }
    const qint32* containerSlots(qsizetype sample) const
    {
        return m_containerSlots.data() + m_containerRows[size_t(sample)];
    }

private:
    explicit ChartSlots(const QList<ServerStats>& samples);

    void appendValues(qsizetype sample, const ServerStats& stats);

    QList<ServerStats> m_samples;
    std::vector<double> m_seconds;
    std::vector<qint64> m_intervals;
    std::vector<double> m_reach;
    std::vector<qsizetype> m_aggregated;
    std::vector<qsizetype> m_fullLoadsBefore;
    std::vector<QString> m_diskNames;
    std::vector<QString> m_containerNames;
    std::vector<qint32> m_diskSlots;
    std::vector<qint32> m_containerSlots;
    std::vector<size_t> m_diskRows; // where each sample's entries start
    std::vector<size_t> m_containerRows;
    SeriesColumns<3> m_usage;
    std::array<SeriesColumns<1>, 3> m_loads;
    std::vector<SeriesColumns<2>> m_disks;
    mutable std::mutex m_containersRead;
    mutable std::vector<SeriesColumns<2>> m_containers;
    mutable std::vector<char> m_containerRead;
};
