// The alert list, per-server snooze and the alert sound.

#include "app/AppViewModel.h"

#include "alerts/AlertSoundPlayer.h"

#include <cmath>

// A query that may change the model: a snooze that has reached its end is removed here and
// signalled, without waiting for the expiry task. The end itself already counts as over.
bool AppViewModel::isSnoozed(const QUuid& serverId)
{
    const auto it = m_snoozedUntil.constFind(serverId);
    if (it == m_snoozedUntil.constEnd())
        return false;
    if (m_clock->wallNow() >= *it) {
        m_snoozedUntil.remove(serverId);
        Q_EMIT snoozedUntilChanged();
        return false;
    }
    return true;
}

void AppViewModel::snooze(const QUuid& serverId, SnoozeDuration duration)
{
    m_snoozedUntil.insert(serverId, snoozeEndDate(duration, m_clock->wallNow()));
    Q_EMIT snoozedUntilChanged();
    scheduleSnoozeExpiry();
    m_alertStates->clear(serverId);
    m_alertingServerIds.remove(serverId);
    Q_EMIT alertingServerIdsChanged();
    // The sound belongs to all servers together, so it stops only when no other server is still
    // alerting.
    if (m_alertingServerIds.isEmpty() && m_isAlertSounding)
        stopAlertSound();
}

void AppViewModel::unsnooze(const QUuid& serverId)
{
    m_snoozedUntil.remove(serverId);
    Q_EMIT snoozedUntilChanged();
    scheduleSnoozeExpiry();
}

std::optional<QString> AppViewModel::remainingText(double seconds)
{
    // Written as a negation so that NaN, like zero and negative values, gives no text.
    if (!(seconds > 0))
        return std::nullopt;
    if (seconds < 60)
        return QStringLiteral("< 1m");
    if (seconds < 3600)
        return QStringLiteral("%1m").arg(qint64(seconds / 60));
    const qint64 hours = qint64(seconds / 3600);
    // The part beyond whole hours, cut to whole minutes: 5430 s leaves 1830 s and gives "1h 30m",
    // while 3659 s leaves 59 s and gives just "1h".
    const qint64 minutes = qint64(std::fmod(seconds, 3600.0) / 60);
    if (minutes < 1)
        return QStringLiteral("%1h").arg(hours);
    return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
}

std::optional<QString> AppViewModel::snoozeRemainingText(const QUuid& serverId) const
{
    const auto it = m_snoozedUntil.constFind(serverId);
    if (it == m_snoozedUntil.constEnd())
        return std::nullopt;
    // A snooze that is over but not yet removed gives a negative number and therefore no text; the
    // entry itself stays.
    return remainingText(double(m_clock->wallNow().msecsTo(*it)) / 1000.0);
}

void AppViewModel::markAlertRead(const QUuid& alertId)
{
    for (MonitorAlert& alert : m_alerts) {
        if (alert.id == alertId) {
            alert.isRead = true;
            Q_EMIT alertsChanged();
            return;
        }
    }
}

// One change signal for the whole list: a view redraws once, not per alert.
void AppViewModel::markAllAlertsRead()
{
    bool changed = false;
    for (MonitorAlert& alert : m_alerts) {
        changed = changed || !alert.isRead;
        alert.isRead = true;
    }
    if (changed)
        Q_EMIT alertsChanged();
}

namespace {

qint64 halfRange(TimeRange range)
{
    return timeRangeSeconds(range) / 2;
}

} // namespace

void AppViewModel::openAlert(const MonitorAlert& alert)
{
    markAlertRead(alert.id);
    // Ends the window half the selected range after the alert, which puts the alert in its middle:
    // with a range of 3600 s the end lies 1800 s later.
    setChartWindowEnd(alert.timestamp.addSecs(halfRange(m_selectedTimeRange)));
    setNavigateToServer(alert.serverId);
}

void AppViewModel::clearAlerts()
{
    m_alerts.clear();
    Q_EMIT alertsChanged();
    // Without persistence nothing was loaded from disk, so nothing is written either.
    if (!m_persistsData)
        return;
    try {
        // A failure is ignored here because alertsChanged has already started the delayed write,
        // which saves the list again.
        m_persistence->saveAlerts(m_alerts);
    } catch (const PersistenceError&) {
    }
}

// Stopping the sound also empties the set of alerting servers, for every server at once; their
// metric states are left alone.
void AppViewModel::stopAlertSound()
{
    m_soundPlayer->stop();
    assign(m_isAlertSounding, false, &AppViewModel::isAlertSoundingChanged);
    m_alertingServerIds.clear();
    Q_EMIT alertingServerIdsChanged();
}
