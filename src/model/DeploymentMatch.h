#pragma once

// When two deployment events are one deployment. The live poll and the
// collector daemon each notice a tag change at their own next sample, so the
// same change reaches the store twice, some seconds apart; whichever path
// stores it first keeps it, and the other finds it with this rule.

#include "model/DeploymentEvent.h"

#include <QList>

namespace deployments {

// The same repository and target tags, timestamps at most `window` seconds apart.
bool sameDeployment(const DeploymentEvent& a, const DeploymentEvent& b, qint64 window);

// The events that match none of `stored`, in their order.
QList<DeploymentEvent> unmatched(const QList<DeploymentEvent>& events, const QList<DeploymentEvent>& stored,
    qint64 window);

// The larger of the daemon's sampling interval and the server's poll interval
// (whole seconds, at least 1): the furthest apart the two can notice one change.
qint64 matchWindow(qint64 daemonInterval, double pollingInterval);

} // namespace deployments
