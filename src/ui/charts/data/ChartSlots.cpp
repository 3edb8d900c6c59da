#include "ui/charts/data/ChartSlots.h"

#include "ui/charts/data/ChartTypes.h"

#include <QHash>

#include <atomic>

namespace {

std::atomic<int> tableBuilds { 0 };

// Names to slots. Samples usually list their disks and containers in the
// order of the sample before, so a position's last match is tried before the
// hash.
class NameSlots {
public:
    explicit NameSlots(std::vector<QString>& names) : m_names(names) { }

    // The name's slot in the sample, or -1 when the name already had one in it.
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

// A slot appears at most once in a sample, so its entries count its samples.
std::vector<qsizetype> samplesPerSlot(const std::vector<qint32>& entries, size_t slotCount)
{
    std::vector<qsizetype> counts(slotCount, 0);
    for (qint32 slot : entries)
        if (slot >= 0)
            ++counts[size_t(slot)];
    return counts;
}

} // namespace

std::shared_ptr<const ChartSlots> ChartSlots::forSamples(
    const QList<ServerStats>& samples, std::shared_ptr<const ChartSlots> kept)
{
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
    m_diskRows.reserve(size_t(n) + 1);
    m_containerRows.reserve(size_t(n) + 1);
    if (n > 0) {
        m_diskSlots.reserve(size_t(n * samples.last().disk.size()));
        m_containerSlots.reserve(size_t(n * samples.last().docker.containers.size()));
    }
    NameSlots disks(m_diskNames);
    NameSlots containers(m_containerNames);
    for (qsizetype i = 0; i < n; ++i) {
        const ServerStats& sample = samples[i];
        m_seconds.push_back(chartSeconds(sample.timestamp));
        m_diskRows.push_back(m_diskSlots.size());
        m_containerRows.push_back(m_containerSlots.size());
        for (qsizetype d = 0; d < sample.disk.size(); ++d)
            m_diskSlots.push_back(disks.slotFor(i, d, sample.disk[d].mountPoint));
        const QList<DockerContainer>& list = sample.docker.containers;
        for (qsizetype c = 0; c < list.size(); ++c)
            m_containerSlots.push_back(
                list[c].state == ContainerState::running ? containers.slotFor(i, c, list[c].name) : -1);
    }
    m_diskRows.push_back(m_diskSlots.size());
    m_containerRows.push_back(m_containerSlots.size());
    m_diskSamples = samplesPerSlot(m_diskSlots, m_diskNames.size());
    m_containerSamples = samplesPerSlot(m_containerSlots, m_containerNames.size());
}
