#pragma once

// The most that one poll keeps, whoever measured it (a live poll or one
// second of the daemon's history): entries of each list of a stats sample,
// the bytes of those entries, and the bytes of the deployment events the
// poll starts. No ordinary server comes near them; a server that lists more
// (a leak of mounts, thousands of containers, texts full of control
// characters) would otherwise cost every walk of its samples and every
// stored one in proportion.
//
// Bytes are counted as the store writes the entries: their compact JSON,
// escapes included (a control character takes six bytes), and for a disk or
// a deployment event, each a row of its own, what the row takes in its page
// and the overflow pages a long row takes whole. Entries
// past a budget are dropped whole, from the end of the order the counts keep
// them in: mounts, running containers, other containers, volumes.

#include "model/DeploymentEvent.h"
#include "model/ServerStats.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace sample_limits {

inline constexpr qsizetype maxDisks = 128;
inline constexpr qsizetype maxContainers = 1000;
inline constexpr qsizetype maxVolumes = 1000;
// The entries of one sample's disk, container and volume lists.
inline constexpr qsizetype maxSampleBytes = 64 * 1024;
// The deployment events of one poll, or of one second of a daemon's records.
inline constexpr qsizetype maxDeploymentBytes = 64 * 1024;
// The deployment events one import pass of a daemon's records stores; the
// seconds past it wait for the next pass. With the pages around the rows
// (their interior pages, the room a full page leaves), the table grows by
// at most 1 MiB a pass.
inline constexpr qsizetype maxDeploymentPassBytes = 768 * 1024;
// So that every second of a daemon's records fits in a pass of its own.
static_assert(maxDeploymentBytes < maxDeploymentPassBytes);
// Container names, and tags of either side, of one deployment event: a poll
// has no more containers.
inline constexpr qsizetype maxEventNames = maxContainers;

// What the limits dropped from a sample's lists: for each list that lost
// entries, how many the server listed; 0 for a list kept whole.
struct Excess {
    qsizetype disks = 0;
    qsizetype containers = 0;
    qsizetype volumes = 0;
    // Entries were dropped for maxSampleBytes, not only for the counts.
    bool overBytes = false;

    bool isEmpty() const { return disks == 0 && containers == 0 && volumes == 0; }
};

// One disk per mount point, the last entry for it winning (a later mount
// hides the earlier one at its path), in the order of those last entries;
// the first maxDisks mount points are kept. `mountPoints` receives how many
// distinct mount points were listed.
QList<DiskStats> keptDisks(QList<DiskStats> listed, qsizetype& mountPoints);

// At most maxContainers of the listed entries, running ones first (they carry
// the figures and the deployments), each kind in the listed order.
template <typename Entry, typename IsRunning>
QList<Entry> keptContainers(QList<Entry> listed, IsRunning isRunning)
{
    if (listed.size() <= maxContainers)
        return listed;
    qsizetype running = 0;
    for (const Entry& entry : std::as_const(listed))
        if (isRunning(entry))
            ++running;
    qsizetype runningRoom = std::min(running, maxContainers);
    qsizetype stoppedRoom = maxContainers - runningRoom;
    QList<Entry> kept;
    kept.reserve(maxContainers);
    for (Entry& entry : listed) {
        qsizetype& room = isRunning(entry) ? runningRoom : stoppedRoom;
        if (room == 0)
            continue;
        --room;
        kept.append(std::move(entry));
    }
    return kept;
}

// The bytes the store writes for one entry.
qsizetype storedBytes(const DiskStats& disk);
qsizetype storedBytes(const DockerContainer& container);
qsizetype storedBytes(const DockerVolume& volume);
qsizetype storedBytes(const DeploymentEvent& event);

// Drops whole entries until the three lists fit in maxSampleBytes (see
// above); each list keeps its order. A list that loses entries gets its
// listed count in `excess` unless a count limit set one already.
void keepWithinBytes(QList<DiskStats>& disks, QList<DockerContainer>& containers, QList<DockerVolume>& volumes,
    Excess& excess);

// The events of each second, in their order, as far as they fit in
// maxDeploymentBytes; returns how many were dropped.
qsizetype keepEventsWithinBytes(QList<DeploymentEvent>& events);

// How many of the events, from the first, fit in `room` by whole seconds
// (events of one second are neighbours, as a page lists them); `room` loses
// the bytes they take.
qsizetype eventsWithinRoom(const QList<DeploymentEvent>& events, qsizetype& room);

} // namespace sample_limits
