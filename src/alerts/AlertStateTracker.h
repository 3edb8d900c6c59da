#pragma once

#include "alerts/AlertMetricKey.h"
#include "alerts/MetricAlertState.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QUuid>

#include <optional>

using AlertStates = QHash<AlertMetricKey, MetricAlertState>;

// The current alert states of all servers, observed by the views and the
// monitoring loop. Holds no normal states: a server whose metrics are all
// normal has no entry. Main thread only; not persisted.
class AlertStateTracker : public QObject {
    Q_OBJECT

public:
    static AlertStateTracker& shared();

    explicit AlertStateTracker(QObject* parent = nullptr);

    const QHash<QUuid, AlertStates>& states() const { return m_states; }
    // Notifies only when the map differs from the current one.
    void setStates(const QHash<QUuid, AlertStates>& states);

    MetricAlertState state(const QUuid& serverId, const AlertMetricKey& key) const;
    // The server's stored states; empty when it has none.
    AlertStates serverStates(const QUuid& serverId) const { return m_states.value(serverId); }
    bool hasWarming(const QUuid& serverId) const;
    bool hasAlerting(const QUuid& serverId) const;
    bool hasRecovering(const QUuid& serverId) const;

    // Replaces the server's states with the non-normal ones of `states`.
    // Notifies on every call.
    void update(const QUuid& serverId, const AlertStates& states);
    void clear(const QUuid& serverId);

    // Whole seconds until the server should be polled again because a metric
    // is warming, recovering or alerted within the last 600 s; none otherwise.
    std::optional<qint64> nextCheckDelay(const QUuid& serverId, qint64 warmupSeconds, qint64 recoverySeconds,
        const QDateTime& now) const;

signals:
    void statesChanged();

private:
    bool hasPhase(const QUuid& serverId, MetricAlertState::Phase phase) const;

    QHash<QUuid, AlertStates> m_states;
};
