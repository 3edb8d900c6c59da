#pragma once

// The most entries of each list that one stats sample keeps, whoever measured
// it (a live poll or the daemon's history). No ordinary server comes near
// them; a server that lists more (a leak of mounts, thousands of containers)
// would otherwise cost every walk of its samples and every stored one in
// proportion.

#include "model/ServerStats.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace sample_limits {

inline constexpr qsizetype maxDisks = 128;
inline constexpr qsizetype maxContainers = 1000;
inline constexpr qsizetype maxVolumes = 1000;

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

} // namespace sample_limits
