#pragma once

// Which series each disk and each running container of a list of samples
// feeds: disks by mount point, containers by name, a slot per name on first
// sight (the first entry of a name within one sample counts), and each
// sample's time. Finding them reads every name, which is most of a
// computation's memory traffic; the table is kept with the list it was made
// for, so a moved window over the same samples reads no names at all.

#include "model/ServerStats.h"

#include <memory>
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
    // How many samples a slot has an entry in: the most points its series
    // gets in any window.
    qsizetype diskSampleCount(qsizetype slot) const { return m_diskSamples[size_t(slot)]; }
    qsizetype containerSampleCount(qsizetype slot) const { return m_containerSamples[size_t(slot)]; }

    // A sample's time in chart seconds, read once with its names.
    double seconds(qsizetype sample) const { return m_seconds[size_t(sample)]; }

    // The slots of a sample's disks and containers in list order; -1 for an
    // entry that feeds nothing (a repeated name, a container not running).
    const qint32* diskSlots(qsizetype sample) const { return m_diskSlots.data() + m_diskRows[size_t(sample)]; }
    const qint32* containerSlots(qsizetype sample) const
    {
        return m_containerSlots.data() + m_containerRows[size_t(sample)];
    }

private:
    explicit ChartSlots(const QList<ServerStats>& samples);

    QList<ServerStats> m_samples;
    std::vector<double> m_seconds;
    std::vector<QString> m_diskNames;
    std::vector<QString> m_containerNames;
    std::vector<qint32> m_diskSlots;
    std::vector<qint32> m_containerSlots;
    std::vector<size_t> m_diskRows; // where each sample's entries start
    std::vector<size_t> m_containerRows;
    std::vector<qsizetype> m_diskSamples;
    std::vector<qsizetype> m_containerSamples;
};
