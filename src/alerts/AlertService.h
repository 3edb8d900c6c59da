#pragma once

#include "alerts/AlertStateTracker.h"
#include "model/MonitorAlert.h"
#include "alerts/NotificationCenter.h"
#include "model/Server.h"
#include "model/ServerStats.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QHash>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

// Turns samples into alerts: thresholds through the per-metric state machine,
// and custom-command results with a cooldown per command. Posts notifications
// when asked; decides nothing from the user's settings. The notification
// center is shared with the sends under way, so they may outlive the service.
class AlertService {
public:
    using Clock = std::function<QDateTime()>;

    struct Evaluation {
        QList<MonitorAlert> alerts;
        AlertStates states;
    };

    struct Transition {
        MetricAlertState state;
        bool fire = false;
    };

    static AlertService& shared();

    explicit AlertService(std::shared_ptr<NotificationCenter> notifications,
        Clock clock = [] { return QDateTime::currentDateTimeUtc(); });

    QCoro::Task<void> requestAuthorization();

    // `now` is the evaluation time; the returned states hold every metric of
    // this sample (normal ones included).
    Evaluation evaluate(const ServerStats& stats, const Server& server, const AlertStates& states,
        const QDateTime& now);

    // Throws NotificationError when the notification server refuses.
    QCoro::Task<void> sendNotification(MonitorAlert alert);
    // Starts posting one notification per alert, one after another in the
    // given order, and returns at once; a refused notification costs only
    // itself. Nothing waits for the notification server.
    void postNotifications(QList<MonitorAlert> alerts);
    // The same for one notification that is no alert (an update found, say).
    void postNotification(NotificationRequest request);

    // One poll of one metric: `level` is the severity its value reaches, none
    // below the warning threshold.
    static Transition transition(const MetricAlertState& state, std::optional<AlertSeverity> level,
        const Server& server, const QDateTime& now);

    static std::optional<AlertSeverity> level(double value, double warning, double critical);
    static QString customAlertKey(const QUuid& serverId, const QUuid& commandId);
    static NotificationRequest notificationRequest(const MonitorAlert& alert);

    QHash<QString, QDateTime> cooldownUntil;
    double cooldownInterval = 300; // seconds

private:
    std::shared_ptr<NotificationCenter> m_notifications;
    Clock m_clock;
};
