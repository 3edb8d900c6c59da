#include "model/SampleLimits.h"

#include "model/JsonCoding.h"

#include <QHash>

namespace sample_limits {

QList<DiskStats> keptDisks(QList<DiskStats> listed, qsizetype& mountPoints)
{
    QHash<QString, qsizetype> lastEntry;
    for (qsizetype i = 0; i < listed.size(); ++i)
        lastEntry.insert(listed[i].mountPoint, i);
    mountPoints = lastEntry.size();
    if (lastEntry.size() == listed.size() && listed.size() <= maxDisks)
        return listed;
    QList<DiskStats> kept;
    for (qsizetype i = 0; i < listed.size() && kept.size() < maxDisks; ++i)
        if (lastEntry.value(listed[i].mountPoint) == i)
            kept.append(std::move(listed[i]));
    return kept;
}

namespace {

// What an entry's JSON can take at most, without writing it: six bytes for
// each UTF-16 unit of its texts (a control character's escape), the longest
// form of a double for each number, and the rest of an empty entry. Most
// samples fit by this alone, so their entries are never written to be
// measured.
constexpr qsizetype maxBytesPerUnit = 6;
constexpr qsizetype maxNumberBytes = 24;   // "-2.2250738585072014e-308"
constexpr qsizetype maxStateBytes = 10;    // "restarting"

template <typename Entry>
qsizetype emptyBytes()
{
    static const qsizetype bytes = Entry {}.toJson().toCompactJson().size();
    return bytes;
}

qsizetype textBound(std::initializer_list<const QString*> texts)
{
    qsizetype units = 0;
    for (const QString* text : texts)
        units += text->size();
    return maxBytesPerUnit * units;
}

// A disk is a row of the history database keyed by its mount point. A row,
// or a key, longer than about a quarter of a 4 KiB page spills into an
// overflow page that it takes whole.
qsizetype spilledBytes(qsizetype mountPointBytes, qsizetype filesystemBytes)
{
    constexpr qsizetype spillBytes = 1000;
    constexpr qsizetype pageBytes = 4096;
    constexpr qsizetype rowBytes = 80; // server id, second and figures
    const qsizetype key = rowBytes + mountPointBytes;
    return (key + filesystemBytes > spillBytes ? pageBytes : 0) + (key > spillBytes ? pageBytes : 0);
}

constexpr qsizetype maxUtf8PerUnit = 3;

qsizetype bytesBound(const DiskStats& disk)
{
    return emptyBytes<DiskStats>() + 4 * maxNumberBytes + textBound({ &disk.filesystem, &disk.mountPoint })
        + spilledBytes(maxUtf8PerUnit * disk.mountPoint.size(), maxUtf8PerUnit * disk.filesystem.size());
}

qsizetype bytesBound(const DockerContainer& container)
{
    return emptyBytes<DockerContainer>() + 2 * maxNumberBytes + maxStateBytes
        + textBound({ &container.id, &container.name, &container.image, &container.status });
}

qsizetype bytesBound(const DockerVolume& volume)
{
    return emptyBytes<DockerVolume>() + textBound({ &volume.name, &volume.driver, &volume.mountpoint });
}

qsizetype bytesBound(const DeploymentEvent& event)
{
    // Two quotes and a comma for each list entry, two brackets for each list.
    qsizetype bound = maxBytesPerUnit * event.imageRepo.size() + 3 * 2;
    for (const QStringList* list : { &event.tagsFrom, &event.tagsTo, &event.containerNames })
        for (const QString& text : *list)
            bound += 3 + maxBytesPerUnit * text.size();
    return bound;
}

template <typename Entry>
qsizetype entryBytes(const Entry& entry)
{
    try {
        return entry.toJson().toCompactJson().size();
    } catch (const JsonEncodeError&) {
        return bytesBound(entry); // a number JSON cannot hold: the store refuses it anyway
    }
}

template <typename List>
qsizetype boundOfAll(const List& list)
{
    qsizetype bound = 0;
    for (const auto& entry : list)
        bound += bytesBound(entry);
    return bound;
}

// The bytes left of a budget. Once one entry did not fit, nothing more does:
// entries are dropped from the end, never picked to fill the room.
class Room {
public:
    explicit Room(qsizetype bytes = 0) : m_left(bytes) {}

    template <typename Entry>
    bool take(const Entry& entry)
    {
        if (m_full)
            return false;
        const qsizetype bytes = storedBytes(entry);
        if (bytes > m_left) {
            m_full = true;
            return false;
        }
        m_left -= bytes;
        return true;
    }

private:
    qsizetype m_left;
    bool m_full = false;
};

// Keeps the entries whose flag is set; notes the listed count of a list
// that loses some.
template <typename Entry>
void keepFlagged(QList<Entry>& list, const QList<bool>& keep, qsizetype& listed)
{
    if (!keep.contains(false))
        return;
    if (listed == 0)
        listed = list.size();
    QList<Entry> kept;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (keep[i])
            kept.append(std::move(list[i]));
    list = std::move(kept);
}

} // namespace

qsizetype storedBytes(const DiskStats& disk)
{
    const qsizetype mountPoint = disk.mountPoint.toUtf8().size();
    return entryBytes(disk) + spilledBytes(mountPoint, disk.filesystem.toUtf8().size());
}

qsizetype storedBytes(const DockerContainer& container)
{
    return entryBytes(container);
}

qsizetype storedBytes(const DockerVolume& volume)
{
    return entryBytes(volume);
}

qsizetype storedBytes(const DeploymentEvent& event)
{
    qsizetype bytes = event.imageRepo.toUtf8().size();
    for (const QStringList* list : { &event.tagsFrom, &event.tagsTo, &event.containerNames })
        bytes += json::fromStringList(*list).toCompactJson().size();
    return bytes;
}

void keepWithinBytes(QList<DiskStats>& disks, QList<DockerContainer>& containers, QList<DockerVolume>& volumes,
    Excess& excess)
{
    if (boundOfAll(disks) + boundOfAll(containers) + boundOfAll(volumes) <= maxSampleBytes)
        return;
    Room room(maxSampleBytes);
    QList<bool> keepDisk(disks.size(), false);
    for (qsizetype i = 0; i < disks.size(); ++i)
        keepDisk[i] = room.take(disks[i]);
    QList<bool> keepContainer(containers.size(), false);
    for (const bool running : { true, false }) {
        for (qsizetype i = 0; i < containers.size(); ++i)
            if ((containers[i].state == ContainerState::running) == running)
                keepContainer[i] = room.take(containers[i]);
    }
    QList<bool> keepVolume(volumes.size(), false);
    for (qsizetype i = 0; i < volumes.size(); ++i)
        keepVolume[i] = room.take(volumes[i]);

    const qsizetype entries = disks.size() + containers.size() + volumes.size();
    keepFlagged(disks, keepDisk, excess.disks);
    keepFlagged(containers, keepContainer, excess.containers);
    keepFlagged(volumes, keepVolume, excess.volumes);
    if (disks.size() + containers.size() + volumes.size() < entries)
        excess.overBytes = true;
}

qsizetype keepEventsWithinBytes(QList<DeploymentEvent>& events)
{
    if (boundOfAll(events) <= maxDeploymentBytes)
        return 0;
    QHash<qint64, Room> rooms;
    QList<bool> keep(events.size(), false);
    for (qsizetype i = 0; i < events.size(); ++i) {
        const qint64 second = events[i].timestamp.toSecsSinceEpoch();
        auto room = rooms.find(second);
        if (room == rooms.end())
            room = rooms.insert(second, Room(maxDeploymentBytes));
        keep[i] = room->take(events[i]);
    }
    const qsizetype listed = events.size();
    qsizetype unused = 0;
    keepFlagged(events, keep, unused);
    return listed - events.size();
}

} // namespace sample_limits
