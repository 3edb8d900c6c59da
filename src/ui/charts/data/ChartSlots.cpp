/*
 * Turns a list of samples into columns per series, with a slot number for each disk and running
 * container name. The constructor walks the samples once, resolving a sample's names before
 * appendValues stores its CPU, memory, load and disk values. Container values wait until
 * readContainers is asked for their slots. After construction only the container columns and their
 * read flags change, and they do so under a mutex.
 */
#include "ui/charts/data/ChartSlots.h"

#include "ui/charts/data/ChartTypes.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <limits>

namespace {

std::atomic<int> tableBuilds { 0 };

// Names to slots. Samples usually list their disks and containers in the
// order of the sample before, so a position's last match is tried before the
// hash.
class NameSlots {
public:
    // Keeps a reference and appends new names to it, so the vector must outlive this object and
    // grow only through it.
    explicit NameSlots(std::vector<QString>& names) : m_names(names) { }

    // The name's slot in the sample, or -1 when the name already had one in it.
    qint32 slotFor(qsizetype sample, qsizetype position, const QString& name)
    {
        qint32 slot = -1;
        if (position < qsizetype(m_hints.size())) {
            // The hint is only a guess and is checked against the name. After a sample [a, b], a
            // sample [b, a] finds slot 0 at position 0, sees a instead of b, and takes slot 1 from
            // the hash, which becomes the new hint.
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
                // -1 equals no sample index, so a new name is accepted at its first sight.
                m_lastSample.push_back(-1);
            }
            slot = it.value();
            m_hints[size_t(position)] = slot;
        }
        if (m_lastSample[size_t(slot)] == sample)
            return -1;
        m_lastSample[size_t(slot)] = sample;
        return slot;
    }

private:
    std::vector<QString>& m_names;
    QHash<QString, qint32> m_index;
    std::vector<qsizetype> m_lastSample;
    std::vector<qint32> m_hints;
};

} // namespace

std::shared_ptr<const ChartSlots> ChartSlots::forSamples(
    const QList<ServerStats>& samples, std::shared_ptr<const ChartSlots> kept)
{
    // The kept table holds its own shared copy of the list, so that buffer stays alive and its
    // address cannot be reused by another list. Equal address and size therefore mean the same
    // samples, without comparing any of them.
    if (kept && kept->m_samples.size() == samples.size() && kept->m_samples.constData() == samples.constData())
        return kept;
    ++tableBuilds;
    return std::shared_ptr<const ChartSlots>(new ChartSlots(samples));
}

int ChartSlots::builds()
{
    return tableBuilds.load();
}

ChartSlots::ChartSlots(const QList<ServerStats>& samples)
    : m_samples(samples)
{
    const qsizetype n = samples.size();
    m_seconds.reserve(size_t(n));
    m_intervals.reserve(size_t(n));
    m_reach.reserve(size_t(n));
    m_fullLoadsBefore.reserve(size_t(n) + 1);
    m_diskRows.reserve(size_t(n) + 1);
    m_containerRows.reserve(size_t(n) + 1);
    if (n > 0) {
        // An estimate from the last sample's entry count; the vectors still grow if other samples
        // list more.
        m_diskSlots.reserve(size_t(n * samples.last().disk.size()));
        m_containerSlots.reserve(size_t(n * samples.last().docker.containers.size()));
    }
    NameSlots disks(m_diskNames);
    NameSlots containers(m_containerNames);
    double reach = -std::numeric_limits<double>::infinity();
    qsizetype fullLoads = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const ServerStats& sample = samples[i];
        const double seconds = chartSeconds(sample.timestamp);
        const qint64 interval = std::max<qint64>(sample.retentionInterval, 0);
        m_seconds.push_back(seconds);
        m_intervals.push_back(interval);
        // A running maximum, since an earlier bucket can end later: buckets 100 + 300 and 200 + 60
        // give 400 and 400, not 260. It stays at minus infinity until the first averaged sample.
        if (interval > 0)
            reach = std::max(reach, seconds + double(interval));
        m_reach.push_back(reach);
        if (interval > 0 || !sample.retention.isEmpty())
            m_aggregated.push_back(i);
        // Stored before counting this sample. Load list sizes 3, 0, 3 give 0, 1, 1 and, with the
        // entry after the loop, 2, so the difference of two entries counts the full loads in
        // between.
        m_fullLoadsBefore.push_back(fullLoads);
        if (sample.loadAverage.size() >= 3)
            ++fullLoads;
        m_diskRows.push_back(m_diskSlots.size());
        m_containerRows.push_back(m_containerSlots.size());
        for (qsizetype d = 0; d < sample.disk.size(); ++d)
            m_diskSlots.push_back(disks.slotFor(i, d, sample.disk[d].mountPoint));
        const QList<DockerContainer>& list = sample.docker.containers;
        // A container that is not running still gets an entry, which keeps the row aligned with
        // the list. It skips slotFor, so it does not use up its name for a running one later in
        // the sample.
        for (qsizetype c = 0; c < list.size(); ++c)
            m_containerSlots.push_back(
                list[c].state == ContainerState::running ? containers.slotFor(i, c, list[c].name) : -1);
        // Must come after this sample's time and disk slots are stored, because appendValues reads
        // both.
        appendValues(i, sample);
    }
    m_fullLoadsBefore.push_back(fullLoads);
    m_diskRows.push_back(m_diskSlots.size());
    m_containerRows.push_back(m_containerSlots.size());
    m_usage.finish();
    for (SeriesColumns<1>& load : m_loads)
        load.finish();
    m_disks.resize(m_diskNames.size());
    for (SeriesColumns<2>& disk : m_disks)
        disk.finish();
    // Sized once here and not again, so references returned by container() stay valid as long as
    // the table.
    m_containers.resize(m_containerNames.size());
    m_containerRead.resize(m_containerNames.size(), 0);
}

void ChartSlots::appendValues(qsizetype i, const ServerStats& sample)
{
    const double* dates = m_seconds.data();
    const qsizetype n = m_samples.size();
    m_usage.append(i, dates, n, { sample.cpu.usagePercent, sample.memory.usedMB, sample.memory.totalMB });
    // A sample with fewer than three loads still feeds the series it has values for, although it
    // is not counted as a full load.
    for (qsizetype k = 0; k < 3 && k < sample.loadAverage.size(); ++k)
        m_loads[size_t(k)].append(i, dates, n, { sample.loadAverage[k] });
    const qint32* diskSlots = this->diskSlots(i);
    for (qsizetype d = 0; d < sample.disk.size(); ++d) {
        if (diskSlots[d] < 0)
            continue;
        if (size_t(diskSlots[d]) >= m_disks.size())
            m_disks.resize(size_t(diskSlots[d]) + 1);
        m_disks[size_t(diskSlots[d])].append(i, dates, n, { sample.disk[d].usedGB, sample.disk[d].totalGB });
    }
}

void ChartSlots::readContainers(const std::vector<qsizetype>& asked) const
{
    // Held until the new columns are finished: the flags are set before any value is read, so a
    // second caller must wait here to find complete columns.
    const std::lock_guard lock(m_containersRead);
    std::vector<char> wanted(m_containerNames.size(), 0);
    bool any = false;
    for (qsizetype slot : asked) {
        // Setting the flag at once also makes a slot repeated in asked count only once; a second
        // read would append its values twice.
        if (!m_containerRead[size_t(slot)]) {
            wanted[size_t(slot)] = 1;
            m_containerRead[size_t(slot)] = 1;
            any = true;
        }
    }
    if (!any)
        return;
    const qsizetype n = m_samples.size();
    for (qsizetype i = 0; i < n; ++i) {
        const qint32* row = containerSlots(i);
        const QList<DockerContainer>& list = m_samples[i].docker.containers;
        for (qsizetype c = 0; c < list.size(); ++c)
            if (row[c] >= 0 && wanted[size_t(row[c])])
                m_containers[size_t(row[c])].append(
                    i, m_seconds.data(), n, { list[c].cpuPercent, list[c].memoryUsageMB });
    }
    for (size_t slot = 0; slot < wanted.size(); ++slot)
        if (wanted[slot])
            m_containers[slot].finish();
}

// Takes no lock and reads nothing itself: readContainers must have returned for this slot first,
// otherwise its columns are still empty.
const SeriesColumns<2>& ChartSlots::container(qsizetype slot) const
{
    return m_containers[size_t(slot)];
}
