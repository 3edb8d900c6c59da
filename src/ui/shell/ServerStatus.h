#pragma once

// The health judgements that the sidebar, the tray icon and the tray panel
// show, as plain functions of the model's state. They read only: nothing here
// changes the model (a view that changed it while drawing could reset the
// very list it draws).
//
// Row colour (sidebar dot, panel dot), first match wins: a connection error
// is orange; no sample is gray; CPU or memory at or above its critical
// threshold is red; at or above its warning threshold orange; else green.
// Disks do not take part. A value that is not a number reaches no threshold.
//
// Overall health (tray icon, panel header dot): not healthy when any server's
// newest sample has CPU, memory or a visible disk at or above its warning
// threshold, or when an enabled server's last poll failed.

#include "alerts/AlertStateTracker.h"
#include "model/Server.h"
#include "ui/shell/TarnelTheme.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>

class AppViewModel;

enum class StatusTone { ok, warning, critical, unreachable, unknown };

StatusTone serverStatusTone(const Server& server, const QHash<QUuid, QString>& connectionErrors,
    const QHash<QUuid, ServerStats>& latestStats);
StatusTone serverStatusTone(const AppViewModel& model, const Server& server);
// The system colours: green, orange, red, orange, gray.
QColor statusToneColor(StatusTone tone, const TarnelTheme& theme);

// Counts one "allServersHealthy.read" on the performance probe.
bool allServersHealthy(const AppViewModel& model);

// The tray icon's symbol: the needle at 0 while monitoring is off, at 100
// when not all servers are healthy, else at 33.
QString menuBarIconName(const AppViewModel& model);

// A tray panel line as a screen reader speaks it: the name, the status its dot
// shows, "snoozed" with the moon, the newest sample's CPU and memory (or
// "no sample" when the triangle shows), and the note under it.
// "web-1, warning, snoozed, CPU 91%, memory 40%"
QString menuBarLineText(const AppViewModel& model, const Server& server, const std::optional<QString>& note);

// "C:42%": the percentage truncated toward zero; a value that is not finite
// or does not fit a 64-bit integer reads "C:—".
QString percentLabel(const QString& prefix, double percent);

// The animation state of a server's dot, first match wins: alerting, then a
// warming metric, then a recovering one.
enum class SidebarPulse { none, alerting, warming, recovering };
SidebarPulse serverPulse(const AppViewModel& model, const QUuid& serverId);
// Warming and recovering dots breathe; alerting ones are steady red.
bool pulseAnimates(SidebarPulse pulse);
// The dot's fill: the pulse's colour, or the base colour when none.
QColor pulseColor(SidebarPulse pulse, const QColor& base, const TarnelTheme& theme);

// One line of the dot's tooltip ("CPU: warming", "Disk /var: alerting",
// "Custom(1A2B): recovering") and the whole tooltip: the lines sorted, or
// "Connection error", or nothing.
QString alertStateLine(const AlertMetricKey& key, const MetricAlertState& state);
QString alertStateTooltip(const AppViewModel& model, const QUuid& serverId);

// A failure of the server's last poll that only the user can mend (a changed
// host key, a keyring left locked), in the model's words; nothing for any other state. The tray
// panel shows it under the server's name.
std::optional<QString> serverActionNote(const AppViewModel& model, const QUuid& serverId);
