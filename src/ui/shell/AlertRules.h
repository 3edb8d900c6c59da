#pragma once

// What the alerts list shows, as plain functions: the filter, the header's
// count, which content stands below the header, and each category's symbol
// and label and each severity's colour.

#include "model/MonitorAlert.h"
#include "ui/shell/TarnelTheme.h"

#include <QList>
#include <QString>

#include <optional>

QString alertCategoryIcon(AlertCategory category);  // "cpu", "memorychip", ...
QString alertCategoryLabel(AlertCategory category); // "CPU", "Memory", ...
QString alertSeverityLabel(AlertSeverity severity); // "Warning", "Critical"
// Orange for a warning, red for a critical alert (system colours).
QColor alertSeverityColor(AlertSeverity severity, const TarnelTheme& theme);

// The alerts that pass both filters, in the model's order.
QList<MonitorAlert> filterAlerts(const QList<MonitorAlert>& alerts, std::optional<AlertSeverity> severity,
    std::optional<AlertCategory> category);

// "7 alerts": every alert of the model, also "1 alerts".
QString alertCountText(qsizetype count);

// What stands below the header, first match wins.
enum class AlertsContent { noServers, coverage, noMatch, list };
AlertsContent alertsContent(bool hasServers, bool hasAlerts, bool anyPassesFilters);

// The text a screen reader reads for one alert row.
QString alertAccessibleText(const MonitorAlert& alert, const QString& relativeTime);
