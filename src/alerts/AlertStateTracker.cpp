/*
 * Keeps the alert states of each server in one map and announces changes through statesChanged().
 * update() drops normal states before storing, and lookups in turn read a missing server or metric
 * as normal. nextCheckDelay() derives from the same map how soon a server deserves another poll.
 */
#include "alerts/AlertStateTracker.h"

namespace {

// An alert that fired this recently keeps the server on a short poll cycle.
constexpr qint64 recentAlertSeconds = 600;

// A sixth of the span, but at least 3 s: 60 gives 10, while 17 gives 3. The division drops the
// remainder, so 23 also gives 3. A span below 1 gives none, so a phase without a waiting time asks
// for no early poll.
std::optional<qint64> checkCandidate(qint64 spanSeconds)
{
    if (spanSeconds < 1)
        return std::nullopt;
    return spanSeconds < 18 ? 3 : spanSeconds / 6;
}

} // namespace

AlertStateTracker& AlertStateTracker::shared()
{
    static AlertStateTracker* tracker = new AlertStateTracker();
    return *tracker;
}

AlertStateTracker::AlertStateTracker(QObject* parent)
    : QObject(parent)
{
}

void AlertStateTracker::setStates(const QHash<QUuid, AlertStates>& states)
{
    if (states == m_states)
        return;
    m_states = states;
    emit statesChanged();
}

MetricAlertState AlertStateTracker::state(const QUuid& serverId, const AlertMetricKey& key) const
{
    const auto server = m_states.constFind(serverId);
    if (server == m_states.constEnd())
        return MetricAlertState::normal();
    return server->value(key, MetricAlertState::normal());
}

bool AlertStateTracker::hasPhase(const QUuid& serverId, MetricAlertState::Phase phase) const
{
    const auto server = m_states.constFind(serverId);
    if (server == m_states.constEnd())
        return false;
    for (const MetricAlertState& state : *server)
        if (state.phase == phase)
            return true;
    return false;
}

bool AlertStateTracker::hasWarming(const QUuid& serverId) const
{
    return hasPhase(serverId, MetricAlertState::Phase::warming);
}

bool AlertStateTracker::hasAlerting(const QUuid& serverId) const
{
    return hasPhase(serverId, MetricAlertState::Phase::alerting);
}

bool AlertStateTracker::hasRecovering(const QUuid& serverId) const
{
    return hasPhase(serverId, MetricAlertState::Phase::recovering);
}

void AlertStateTracker::update(const QUuid& serverId, const AlertStates& states)
{
    // The new set replaces the old one whole, so a metric missing from `states` is forgotten too.
    AlertStates kept;
    for (auto it = states.constBegin(); it != states.constEnd(); ++it)
        if (!it.value().isNormal())
            kept.insert(it.key(), it.value());
    if (kept.isEmpty())
        m_states.remove(serverId);
    else
        m_states.insert(serverId, kept);
    emit statesChanged();
}

void AlertStateTracker::clear(const QUuid& serverId)
{
    m_states.remove(serverId);
    emit statesChanged();
}

std::optional<qint64> AlertStateTracker::nextCheckDelay(const QUuid& serverId, qint64 warmupSeconds,
    qint64 recoverySeconds, const QDateTime& now) const
{
    std::optional<qint64> delay;
    const auto server = m_states.constFind(serverId);
    if (server == m_states.constEnd())
        return delay;
    for (const MetricAlertState& state : *server) {
        std::optional<qint64> span;
        switch (state.phase) {
        case MetricAlertState::Phase::warming: span = warmupSeconds; break;
        case MetricAlertState::Phase::recovering: span = recoverySeconds; break;
        case MetricAlertState::Phase::alerting:
            // A recent alert borrows the recovery span. The limit is strict: 600 s after `since`
            // the alert no longer counts.
            if (state.since.msecsTo(now) < recentAlertSeconds * 1000)
                span = recoverySeconds;
            break;
        case MetricAlertState::Phase::normal: break;
        }
        if (!span)
            continue;
        // The shortest candidate wins: a warming metric with 60 s and a recovering one with 120 s
        // offer 10 and 20, and the result is 10.
        if (const auto candidate = checkCandidate(*span); candidate && (!delay || *candidate < *delay))
            delay = candidate;
    }
    return delay;
}
