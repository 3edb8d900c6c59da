#include "model/DeploymentMatch.h"

#include <algorithm>
#include <cmath>

namespace deployments {

namespace {

QStringList sortedTags(QStringList tags)
{
    tags.sort();
    return tags;
}

} // namespace

bool sameDeployment(const DeploymentEvent& a, const DeploymentEvent& b, qint64 window)
{
    return a.imageRepo == b.imageRepo
        && std::abs(a.timestamp.toSecsSinceEpoch() - b.timestamp.toSecsSinceEpoch()) <= window
        && sortedTags(a.tagsTo) == sortedTags(b.tagsTo);
}

QList<DeploymentEvent> unmatched(const QList<DeploymentEvent>& events, const QList<DeploymentEvent>& stored,
    qint64 window)
{
    QList<DeploymentEvent> fresh;
    for (const DeploymentEvent& event : events) {
        const bool known = std::any_of(stored.cbegin(), stored.cend(),
            [&](const DeploymentEvent& other) { return sameDeployment(event, other, window); });
        if (!known)
            fresh.append(event);
    }
    return fresh;
}

qint64 matchWindow(qint64 daemonInterval, double pollingInterval)
{
    const double poll = std::isfinite(pollingInterval) ? std::ceil(pollingInterval) : 0;
    const qint64 pollSeconds = poll > 0 && poll < 86400 ? qint64(poll) : 0;
    return std::max({ daemonInterval, pollSeconds, qint64(1) });
}

} // namespace deployments
