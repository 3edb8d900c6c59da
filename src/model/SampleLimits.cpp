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

// Bytes of a varint as SQLite writes one in a record: 7 bits a byte.
qsizetype varintBytes(qsizetype value)
{
    qsizetype bytes = 1;
    for (; value >= 0x80 && bytes < 9; value >>= 7)
        ++bytes;
    return bytes;
}

// Bytes of an integer as SQLite writes one in a record.
qsizetype integerBytes(qint64 value)
{
    const quint64 magnitude = value < 0 ? ~quint64(value) : quint64(value);
    for (const int bytes : { 1, 2, 3, 4, 6 })
        if (magnitude < quint64(1) << (8 * bytes - 1))
            return bytes;
    return 8;
}

// A deployment is a row of a table without rowid: the whole record is a key
// of an index b-tree. Its texts are the repository and the three lists'
// JSON; the rest is the server id (36 characters), the second, the source,
// the second of the row it is paired with, which the store may add later
// (counted from the start, so that a pairing never pushes a row past its
// page), and a live row's previous poll, a second like its own. A 4 KiB page keeps at most 1,002 bytes of a key: a longer
// record keeps 489 bytes or more there and takes whole overflow pages of
// 4,092 bytes for the rest. A page holds whole cells, so a row takes its
// share of a page full of rows like it (a row of 900 bytes is one of four,
// a quarter of the page).
qsizetype deploymentRowBytes(const DeploymentEvent& event, std::initializer_list<qsizetype> texts)
{
    constexpr qsizetype pageBytes = 4096;
    constexpr qsizetype leafRoom = pageBytes - 8;
    constexpr qsizetype overflowPageRoom = pageBytes - 4;
    constexpr qsizetype maxLocal = (pageBytes - 12) * 64 / 255 - 23;
    constexpr qsizetype minLocal = (pageBytes - 12) * 32 / 255 - 23;
    constexpr qsizetype serverIdBytes = 36;
    constexpr qsizetype fixedTypes = 5; // one type byte each

    const qsizetype second = integerBytes(event.timestamp.toSecsSinceEpoch());
    const qsizetype seconds = event.source == DeploymentEvent::Source::live ? 3 : 2;
    const qsizetype fixedBytes
        = serverIdBytes + seconds * second + DeploymentEvent::sourceText(event.source).size();
    qsizetype body = fixedBytes;
    qsizetype types = fixedTypes;
    for (const qsizetype text : texts) {
        body += text;
        types += varintBytes(2 * text + 13);
    }
    const qsizetype record = varintBytes(types + 1) + types + body;
    // The cell's length varint and its pointer in the page.
    const qsizetype cellFrame = varintBytes(record) + 2;
    const auto pageShare = [](qsizetype cell) { return leafRoom / (leafRoom / cell); };
    if (record <= maxLocal)
        return pageShare(cellFrame + record);
    qsizetype local = minLocal + (record - minLocal) % overflowPageRoom;
    if (local > maxLocal)
        local = minLocal;
    const qsizetype overflowPages = (record - local + overflowPageRoom - 1) / overflowPageRoom;
    return pageShare(cellFrame + local + 4) + overflowPages * pageBytes;
}

// Two quotes and a comma for each list entry, two brackets for the list.
qsizetype listBound(const QStringList& list)
{
    qsizetype bound = 2;
    for (const QString& text : list)
        bound += 3 + maxBytesPerUnit * text.size();
    return bound;
}

qsizetype bytesBound(const DeploymentEvent& event)
{
    return deploymentRowBytes(event, { maxUtf8PerUnit * event.imageRepo.size(), listBound(event.tagsFrom),
        listBound(event.tagsTo), listBound(event.containerNames) });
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
    const auto listBytes = [](const QStringList& list) { return json::fromStringList(list).toCompactJson().size(); };
    return deploymentRowBytes(event, { event.imageRepo.toUtf8().size(), listBytes(event.tagsFrom), listBytes(event.tagsTo),
        listBytes(event.containerNames) });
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

qsizetype eventsWithinRoom(const QList<DeploymentEvent>& events, qsizetype& room)
{
    qsizetype fitting = 0;
    qsizetype taken = 0;
    for (qsizetype i = 0; i < events.size(); ++i) {
        taken += storedBytes(events[i]);
        if (taken > room)
            break;
        const bool secondEnds
            = i + 1 == events.size() || events[i + 1].timestamp.toSecsSinceEpoch() != events[i].timestamp.toSecsSinceEpoch();
        if (secondEnds) {
            fitting = i + 1;
            room -= taken;
            taken = 0;
        }
    }
    return fitting;
}

} // namespace sample_limits
