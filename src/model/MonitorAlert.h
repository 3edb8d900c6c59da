#pragma once

#include "model/JsonNode.h"

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// Declaration order is the rank: warning < critical.
enum class AlertSeverity { warning, critical };
QString alertSeverityText(AlertSeverity severity);
std::optional<AlertSeverity> alertSeverityFromText(const QString& text);
QList<AlertSeverity> allAlertSeverities();

enum class AlertCategory { cpu, memory, disk, docker, connectivity, custom };
QString alertCategoryText(AlertCategory category);
std::optional<AlertCategory> alertCategoryFromText(const QString& text);
QList<AlertCategory> allAlertCategories();

// One raised alert, as listed and stored in "alerts.json". Identified by id;
// only isRead changes after creation.
struct MonitorAlert {
    QUuid id;
    QUuid serverId;
    QString serverName;
    QDateTime timestamp;
    AlertSeverity severity = AlertSeverity::warning;
    AlertCategory category = AlertCategory::cpu;
    QString message;
    bool isRead = false;

    // A new unread alert with a fresh id, raised now.
    static MonitorAlert raise(const QUuid& serverId, const QString& serverName, AlertSeverity severity,
        AlertCategory category, const QString& message, const QDateTime& now);

    JsonNode toJson() const;
    static MonitorAlert fromJson(const QJsonValue& value, const QString& what = QStringLiteral("MonitorAlert"));
};
