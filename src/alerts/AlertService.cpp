/*
 * Turns one sample of a server into alerts, and alerts into notifications. evaluate() grades the
 * CPU, the memory and each visible disk with level(), passes the grade and the metric's previous
 * state to transition(), and raises an alert when that fires. Previous states come from the
 * caller, so the returned ones must be handed to the next call for warmup and recovery to
 * progress. Custom-command results bypass this state machine and are limited by cooldownUntil,
 * which the service itself holds. Sending is a separate step: evaluate() posts nothing.
 */
#include "alerts/AlertService.h"

#include "alerts/DBusNotificationCenter.h"
#include "model/JsonCoding.h"
#include "model/Numbers.h"

#include <cmath>

namespace {

double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

QString oneDecimal(double value)
{
    return numbers::format("%.1f", value);
}

// Fraction dropped; a figure beyond 64 bits or not finite is still written
// without stopping anything.
QString wholeNumber(double value)
{
    if (const auto integer = numbers::toInteger(value))
        return QString::number(*integer);
    return numbers::format("%.0f", std::trunc(value));
}

// Holds the center for as long as it sends.
QCoro::Task<void> sendInOrder(std::shared_ptr<NotificationCenter> center, QList<NotificationRequest> requests)
{
    // Both parameters are taken by value because callers do not await this coroutine; references
    // could dangle after its first suspension.
    for (NotificationRequest& request : requests) {
        try {
            co_await center->add(std::move(request));
        } catch (const std::exception&) {
            // A notification server that refuses costs only the notification.
        }
    }
}

} // namespace

AlertService& AlertService::shared()
{
    // Allocated once and never deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static AlertService* service = new AlertService(std::make_unique<DBusNotificationCenter>());
    return *service;
}

AlertService::AlertService(std::shared_ptr<NotificationCenter> notifications, Clock clock)
    : m_notifications(std::move(notifications))
    , m_clock(std::move(clock))
{
}

std::optional<AlertSeverity> AlertService::level(double value, double warning, double critical)
{
    // Critical is tested first, since a value past both limits would otherwise be graded a
    // warning. Limits are inclusive: with 80 and 95, a value of 80 gives warning and 95 gives
    // critical. NaN fails both comparisons and gives none.
    if (value >= critical)
        return AlertSeverity::critical;
    if (value >= warning)
        return AlertSeverity::warning;
    return std::nullopt;
}

QString AlertService::customAlertKey(const QUuid& serverId, const QUuid& commandId)
{
    return json::uuidText(serverId) + QStringLiteral("-custom-") + json::uuidText(commandId);
}

AlertService::Transition AlertService::transition(const MetricAlertState& state,
    std::optional<AlertSeverity> level, const Server& server, const QDateTime& now)
{
    using Phase = MetricAlertState::Phase;
    const double warmup = double(server.thresholds.warmupSeconds);
    const double recovery = double(server.thresholds.recoverySeconds);

    switch (state.phase) {
    case Phase::normal:
        if (!level)
            return { state, false };
        // Without a warmup the first sample over a limit alerts at once.
        if (warmup > 0)
            return { MetricAlertState::warming(now, *level), false };
        return { MetricAlertState::alerting(now, *level), true };

    case Phase::warming:
        if (!level)
            return { MetricAlertState::normal(), false };
        // Time counts only when a sample arrives. With a 60 s warmup begun at 12:00:00, a sample
        // at 12:00:59 keeps warming and one at 12:01:00 fires; a single sample below warning in
        // between ends the episode.
        if (secondsBetween(state.since, now) >= warmup)
            return { MetricAlertState::alerting(now, *level), true };
        if (*level == state.severity)
            return { state, false };
        // A change of level while warming keeps the episode's start.
        return { MetricAlertState::warming(state.since, *level), false };

    case Phase::alerting:
        if (!level) {
            // The alert's severity is carried into recovery, where a renewed rise is compared with
            // it.
            if (recovery > 0)
                return { MetricAlertState::recovering(now, state.severity), false };
            return { MetricAlertState::normal(), false };
        }
        // A higher level fires a second alert and restarts `since`. A lower one, handled last in
        // this case, changes the severity silently and keeps the start.
        if (*level > state.severity)
            return { MetricAlertState::alerting(now, *level), true };
        if (*level == state.severity)
            return { state, false };
        return { MetricAlertState::alerting(state.since, *level), false };

    case Phase::recovering:
        if (!level) {
            if (secondsBetween(state.since, now) >= recovery)
                return { MetricAlertState::normal(), false };
            return { state, false };
        }
        // A relapse returns straight to alerting without a new warmup. It fires only when the
        // level ranks above the one being recovered from, so a value hovering around its limit
        // does not repeat the same alert.
        return { MetricAlertState::alerting(now, *level), *level > state.severity };
    }
    return { state, false };
}

AlertService::Evaluation AlertService::evaluate(const ServerStats& stats, const Server& server,
    const AlertStates& states, const QDateTime& now)
{
    const AlertThresholds& t = server.thresholds;
    Evaluation result;
    const auto raise = [&](AlertSeverity severity, AlertCategory category, const QString& message) {
        // Alerts are raised with the service's own clock, whereas phases and cooldowns are
        // measured with the caller's `now`.
        result.alerts.append(MonitorAlert::raise(server.id, server.name, severity, category, message, m_clock()));
    };
    // A metric without a previous state starts as normal, so callers may drop normal states
    // between samples.
    const auto step = [&](const AlertMetricKey& key, double value, double warning, double critical) {
        const Transition next = transition(states.value(key, MetricAlertState::normal()),
            level(value, warning, critical), server, now);
        result.states.insert(key, next.state);
        return next;
    };

    const double cpu = stats.cpu.usagePercent;
    if (const Transition next = step(AlertMetricKey::cpu(), cpu, t.cpuWarning, t.cpuCritical); next.fire) {
        const AlertSeverity severity = next.state.severity;
        const double threshold = severity == AlertSeverity::critical ? t.cpuCritical : t.cpuWarning;
        raise(severity, AlertCategory::cpu,
            QStringLiteral("CPU usage at ") + oneDecimal(cpu) + QStringLiteral("% (threshold: ")
                + wholeNumber(threshold) + QStringLiteral("%)"));
    }

    const MemoryStats& memory = stats.memory;
    if (const Transition next = step(AlertMetricKey::memory(), memory.usagePercent, t.memoryWarning, t.memoryCritical);
        next.fire) {
        raise(next.state.severity, AlertCategory::memory,
            QStringLiteral("Memory usage at ") + oneDecimal(memory.usagePercent) + QStringLiteral("% (")
                + wholeNumber(memory.usedMB) + QStringLiteral("MB / ") + wholeNumber(memory.totalMB)
                + QStringLiteral("MB)"));
    }

    // Mount points of one filesystem share their space: one alert per filesystem.
    QSet<QString> alertedFilesystems;
    for (const DiskStats& disk : stats.disk) {
        const AlertMetricKey key = AlertMetricKey::disk(disk.mountPoint);
        // Resetting a hidden mount discards its warmup or alert, so it starts afresh if it becomes
        // visible again.
        if (!server.isDiskMountVisible(disk.mountPoint, stats.disk)) {
            result.states.insert(key, MetricAlertState::normal());
            continue;
        }
        const Transition next = step(key, disk.usagePercent, t.diskWarning, t.diskCritical);
        // The state was already stepped and stored above, so a second mount of the same filesystem
        // still enters alerting and only its message is dropped. The first mount to fire, in
        // sample order, supplies the text. The set lasts for one call.
        if (!next.fire || alertedFilesystems.contains(disk.filesystem))
            continue;
        alertedFilesystems.insert(disk.filesystem);
        const AlertSeverity severity = next.state.severity;
        const double threshold = severity == AlertSeverity::critical ? t.diskCritical : t.diskWarning;
        raise(severity, AlertCategory::disk,
            QStringLiteral("Disk ") + disk.mountPoint + QStringLiteral(" (") + disk.filesystem + QStringLiteral(") at ")
                + oneDecimal(disk.usagePercent) + QStringLiteral("% (threshold: ") + wholeNumber(threshold)
                + QStringLiteral("%, ") + oneDecimal(disk.usedGB) + QStringLiteral("G / ")
                + oneDecimal(disk.totalGB) + QStringLiteral("G)"));
    }

    for (const CustomCommandResult& custom : stats.customResults) {
        if (!custom.isAlert)
            continue;
        const QString key = customAlertKey(server.id, custom.commandId);
        const auto until = cooldownUntil.constFind(key);
        if (until != cooldownUntil.constEnd() && now < until.value())
            continue;
        // The cooldown starts only when an alert is raised; suppressed results do not extend it.
        // With 300 s, an alert at 12:00:00 silences the command until 12:05:00, and a result at
        // exactly that time passes again.
        cooldownUntil.insert(key, now.addMSecs(qint64(cooldownInterval * 1000)));
        raise(AlertSeverity::warning, AlertCategory::custom, custom.label + QStringLiteral(": ") + custom.output);
    }
    return result;
}

QCoro::Task<void> AlertService::requestAuthorization()
{
    // The coroutine frame holds its own reference, which keeps the center alive across the
    // suspension even if the service is destroyed meanwhile.
    const std::shared_ptr<NotificationCenter> center = m_notifications;
    co_await center->requestAuthorization();
}

NotificationRequest AlertService::notificationRequest(const MonitorAlert& alert)
{
    NotificationRequest request;
    request.identifier = json::uuidText(alert.id);
    request.title = (alert.severity == AlertSeverity::critical ? QStringLiteral("Critical") : QStringLiteral("Warning"))
        + QStringLiteral(": ") + alert.serverName;
    request.body = alert.message;
    request.categoryIdentifier = QStringLiteral("SERVER_ALERT");
    return request;
}

QCoro::Task<void> AlertService::sendNotification(MonitorAlert alert)
{
    const std::shared_ptr<NotificationCenter> center = m_notifications;
    co_await center->add(notificationRequest(alert));
}

void AlertService::postNotifications(QList<MonitorAlert> alerts)
{
    QList<NotificationRequest> requests;
    requests.reserve(alerts.size());
    for (const MonitorAlert& alert : alerts)
        requests.append(notificationRequest(alert));
    // Not awaited: the task ends by itself once the last request is answered
    // or has timed out.
    sendInOrder(m_notifications, std::move(requests));
}

void AlertService::postNotification(NotificationRequest request)
{
    // Sent as a list of one, so a refusal is swallowed here just as it is for alerts.
    sendInOrder(m_notifications, { std::move(request) });
}
