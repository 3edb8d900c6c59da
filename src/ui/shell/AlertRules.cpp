/*
 * Maps alert values to the words, symbol names and colours the list shows, and picks the alerts
 * and the content to show. The functions keep no state and work from their arguments alone.
 * alertAccessibleText uses the two label functions, so a changed label also changes what is read
 * out.
 */
#include "ui/shell/AlertRules.h"

QString alertCategoryIcon(AlertCategory category)
{
    switch (category) {
    case AlertCategory::cpu: return QStringLiteral("cpu");
    case AlertCategory::memory: return QStringLiteral("memorychip");
    case AlertCategory::disk: return QStringLiteral("internaldrive");
    case AlertCategory::docker: return QStringLiteral("shippingbox");
    case AlertCategory::connectivity: return QStringLiteral("wifi.exclamationmark");
    case AlertCategory::custom: return QStringLiteral("terminal");
    }
    // Reached only by a value outside the enumerators; with no default case, a compiler can warn
    // about a category added without a symbol.
    return {};
}

QString alertCategoryLabel(AlertCategory category)
{
    switch (category) {
    case AlertCategory::cpu: return QStringLiteral("CPU");
    case AlertCategory::memory: return QStringLiteral("Memory");
    case AlertCategory::disk: return QStringLiteral("Disk");
    case AlertCategory::docker: return QStringLiteral("Docker");
    case AlertCategory::connectivity: return QStringLiteral("Connectivity");
    case AlertCategory::custom: return QStringLiteral("Custom");
    }
    return {};
}

QString alertSeverityLabel(AlertSeverity severity)
{
    return severity == AlertSeverity::critical ? QStringLiteral("Critical") : QStringLiteral("Warning");
}

QColor alertSeverityColor(AlertSeverity severity, const TarnelTheme& theme)
{
    return theme.text(severity == AlertSeverity::critical ? ThemeColor::red : ThemeColor::orange);
}

QList<MonitorAlert> filterAlerts(const QList<MonitorAlert>& alerts, std::optional<AlertSeverity> severity,
    std::optional<AlertCategory> category)
{
    // An unset filter passes everything: with only critical set, alerts of every category can
    // pass.
    QList<MonitorAlert> passing;
    for (const MonitorAlert& alert : alerts) {
        if (severity && alert.severity != *severity)
            continue;
        if (category && alert.category != *category)
            continue;
        passing.append(alert);
    }
    return passing;
}

QString alertCountText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 alert") : QStringLiteral("%1 alerts").arg(count);
}

AlertsContent alertsContent(bool hasServers, bool hasAlerts, bool anyPassesFilters)
{
    // The order decides: without servers the answer is noServers even if alerts remain.
    if (!hasServers)
        return AlertsContent::noServers;
    if (!hasAlerts)
        return AlertsContent::coverage;
    if (!anyPassesFilters)
        return AlertsContent::noMatch;
    return AlertsContent::list;
}

QString alertAccessibleText(const MonitorAlert& alert, const QString& relativeTime)
{
    // One arg call with all six texts replaces them in a single pass, so a %1 inside a server name
    // or message stays as it is.
    return QStringLiteral("%1 %2 alert, %3: %4, %5%6")
        .arg(alertSeverityLabel(alert.severity), alertCategoryLabel(alert.category), alert.serverName, alert.message,
            relativeTime, alert.isRead ? QString() : QStringLiteral(", unread"));
}
