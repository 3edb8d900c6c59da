#pragma once

// When two deployment events are one deployment. On a server with a
// collector daemon the live poll and the daemon each notice a tag change at
// their own next sample, so the same change can reach the store once from
// each path, some seconds apart: whichever is stored first stays and stands
// for the other. Events of one path are never matched with each other (a
// roll-back and a redeploy within a minute are three changes), and a stored
// event stands for at most one event of the other path.

#include "model/DeploymentEvent.h"

#include <QList>

#include <optional>
#include <utility>

namespace deployments {

// The widest window there is: a stored event further than this from a new
// one can neither match it nor stand for it.
constexpr qint64 longestWindow = 86400;

// A stored event, and the second of the other path's event it stands for.
struct StoredDeployment {
    DeploymentEvent event;
    std::optional<qint64> pairedSecond;
};

struct Matching {
    // The new events to store, in their order.
    QList<DeploymentEvent> fresh;
    // (index into the stored list, second of the new event it now stands for).
    QList<std::pair<qsizetype, qint64>> pairs;
};

// The same repository and target tags, from the two paths, timestamps at
// most `window` seconds apart.
bool sameDeployment(const DeploymentEvent& a, const DeploymentEvent& b, qint64 window);

// What a batch of new events does to the stored ones. An event already
// stored, or already stood for (a page read again), is dropped. With a
// window (a server with a collector), an event that matches an unpaired
// stored event of the other path is folded into it, the closest pairs
// first; without one, nothing is matched. An event whose server, second and
// repository a stored event holds cannot be stored and is dropped too.
Matching match(const QList<DeploymentEvent>& events, const QList<StoredDeployment>& stored,
    std::optional<qint64> window);

// The larger of the daemon's sampling interval and the server's poll interval
// (whole seconds, 1 to longestWindow): the furthest apart the two can notice
// one change.
qint64 matchWindow(qint64 daemonInterval, double pollingInterval);

} // namespace deployments
