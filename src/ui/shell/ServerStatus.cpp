/*
 * Turns the model's connection errors, newest stats and alert states into tones, colours, icon
 * names and text. Two separate chains meet in a server's dot: serverStatusTone weighs the newest
 * sample against the server's thresholds, while serverPulse reads the alert states, and pulseColor
 * lets the second override the first. menuBarLineText words the tone alone, so its text can differ
 * from the dot's colour while a pulse is on. Results are worked out afresh on each call and kept
 * nowhere here, so they match the model only at that moment.
 */
#include "ui/shell/ServerStatus.h"

#include "app/AppViewModel.h"
#include "model/Numbers.h"
#include "model/PerfProbe.h"
#include "ssh/Keychain.h"

#include <algorithm>

StatusTone serverStatusTone(const Server& server, const QHash<QUuid, QString>& connectionErrors,
    const QHash<QUuid, ServerStats>& latestStats)
{
    // The error is tested before the sample because latestStats can still hold one from before the
    // failure. In the other order, a server that stopped answering would keep its old colour.
    if (connectionErrors.contains(server.id))
        return StatusTone::unreachable;
    const auto it = latestStats.constFind(server.id);
    if (it == latestStats.constEnd())
        return StatusTone::unknown;
    const double cpu = it->cpu.usagePercent;
    const double memory = it->memory.usagePercent;
    const AlertThresholds& t = server.thresholds;
    // Critical goes first, since a value past that limit is normally past the warning one too.
    // With limits of 80 and 90, CPU 92 and memory 10 give critical: one metric is enough.
    if (cpu >= t.cpuCritical || memory >= t.memoryCritical)
        return StatusTone::critical;
    if (cpu >= t.cpuWarning || memory >= t.memoryWarning)
        return StatusTone::warning;
    return StatusTone::ok;
}

StatusTone serverStatusTone(const AppViewModel& model, const Server& server)
{
    return serverStatusTone(server, model.connectionErrors(), model.latestStats());
}

QColor statusToneColor(StatusTone tone, const TarnelTheme& theme)
{
    switch (tone) {
    case StatusTone::ok: return theme.color(ThemeColor::green);
    case StatusTone::warning: return theme.color(ThemeColor::orange);
    case StatusTone::critical: return theme.color(ThemeColor::red);
    case StatusTone::unreachable: return theme.color(ThemeColor::orange);
    case StatusTone::unknown: return theme.color(ThemeColor::gray);
    }
    // Each enumerator returns above, so this serves only a value outside the enum. With no default
    // case, a compiler can warn when a new tone lacks a colour.
    return theme.color(ThemeColor::gray);
}

bool allServersHealthy(const AppViewModel& model)
{
    // Counted ahead of the early returns, so a call counts once whatever its result.
    PerfProbe::shared().count(QStringLiteral("allServersHealthy.read"));
    // The first unhealthy server ends the loop. A server with neither error nor sample is passed
    // over, so an empty list, or one still waiting for its first samples, counts as healthy. A
    // disabled server's error is ignored, but its sample is still judged.
    for (const Server& server : model.servers()) {
        // An unreachable server is not healthy, whatever its older sample says.
        if (server.isEnabled && model.connectionErrors().contains(server.id))
            return false;
        const auto it = model.latestStats().constFind(server.id);
        if (it == model.latestStats().constEnd())
            continue;
        const AlertThresholds& t = server.thresholds;
        if (it->cpu.usagePercent >= t.cpuWarning || it->memory.usagePercent >= t.memoryWarning)
            return false;
        // A full disk can thus turn the tray icon while the server's own tone stays ok, because
        // serverStatusTone does not look at disks.
        const QList<DiskStats> disks = server.visibleDisks(it->disk);
        if (std::any_of(disks.begin(), disks.end(), [&](const DiskStats& d) { return d.usagePercent >= t.diskWarning; }))
            return false;
    }
    return true;
}

QString menuBarIconName(const AppViewModel& model)
{
    // While monitoring is off this returns before allServersHealthy runs, so the probe does not
    // count either.
    if (!model.isMonitoring())
        return QStringLiteral("gauge.with.dots.needle.0percent");
    return allServersHealthy(model) ? QStringLiteral("gauge.with.dots.needle.33percent")
                                    : QStringLiteral("gauge.with.dots.needle.100percent");
}

QString percentLabel(const QString& prefix, double percent)
{
    // Cutting the fraction keeps a label from showing a limit that is not yet reached: 89.9 reads
    // "89%", not "90%".
    const std::optional<qint64> whole = numbers::toInteger(percent);
    if (!whole)
        return prefix + QStringLiteral("\u2014");
    return prefix + QString::number(*whole) + QLatin1Char('%');
}

SidebarPulse serverPulse(const AppViewModel& model, const QUuid& serverId)
{
    // A server has one dot but may have several metrics in different phases, so the order decides
    // which phase it shows.
    if (model.alertingServerIds().contains(serverId))
        return SidebarPulse::alerting;
    if (model.alertStates().hasWarming(serverId))
        return SidebarPulse::warming;
    if (model.alertStates().hasRecovering(serverId))
        return SidebarPulse::recovering;
    return SidebarPulse::none;
}

bool pulseAnimates(SidebarPulse pulse)
{
    return pulse == SidebarPulse::warming || pulse == SidebarPulse::recovering;
}

QColor pulseColor(SidebarPulse pulse, const QColor& base, const TarnelTheme& theme)
{
    // The pulse replaces the tone's colour outright: a server whose tone is critical shows orange,
    // not red, while its pulse is warming.
    switch (pulse) {
    case SidebarPulse::alerting: return theme.color(ThemeColor::red);
    case SidebarPulse::warming: return theme.color(ThemeColor::orange);
    case SidebarPulse::recovering: return theme.color(ThemeColor::green);
    case SidebarPulse::none: return base;
    }
    return base;
}

QString alertStateLine(const AlertMetricKey& key, const MetricAlertState& state)
{
    QString metric;
    switch (key.kind) {
    case AlertMetricKey::Kind::cpu: metric = QStringLiteral("CPU"); break;
    case AlertMetricKey::Kind::memory: metric = QStringLiteral("Memory"); break;
    case AlertMetricKey::Kind::disk: metric = QStringLiteral("Disk ") + key.mountPoint; break;
    case AlertMetricKey::Kind::custom:
        // The first four hex digits tell commands apart, so two ids that begin alike read the
        // same. The braces must be left out, or "{" would take the first of the four places.
        metric = QStringLiteral("Custom(")
            + key.commandId.toString(QUuid::WithoutBraces).toUpper().left(4) + QLatin1Char(')');
        break;
    }
    QString phase;
    switch (state.phase) {
    case MetricAlertState::Phase::normal: phase = QStringLiteral("normal"); break;
    case MetricAlertState::Phase::warming: phase = QStringLiteral("warming"); break;
    case MetricAlertState::Phase::alerting: phase = QStringLiteral("alerting"); break;
    case MetricAlertState::Phase::recovering: phase = QStringLiteral("recovering"); break;
    }
    return metric + QStringLiteral(": ") + phase;
}

QString alertStateTooltip(const AppViewModel& model, const QUuid& serverId)
{
    // Alert states win over a connection error; the error is looked up only when the server has no
    // states.
    const AlertStates states = model.alertStates().serverStates(serverId);
    if (!states.isEmpty()) {
        QStringList lines;
        for (auto it = states.constBegin(); it != states.constEnd(); ++it)
            lines.append(alertStateLine(it.key(), it.value()));
        // Sorting the finished text gives an order that does not depend on the container: CPU,
        // Custom, Disk, Memory.
        lines.sort();
        return lines.join(QLatin1Char('\n'));
    }
    if (model.connectionErrors().contains(serverId))
        return QStringLiteral("Connection error");
    return {};
}

std::optional<QString> serverActionNote(const AppViewModel& model, const QUuid& serverId)
{
    const auto error = model.connectionErrors().constFind(serverId);
    // The error is recognised by its exact text, so a message that gains a detail or a prefix no
    // longer matches and yields no note. The end test must come first, because the iterator may
    // not be read there.
    if (error == model.connectionErrors().constEnd()
        || (*error != AppViewModel::hostKeyChangedText && *error != AppViewModel::hostKeyRevokedText
            && *error != AppViewModel::hostKeyUncertifiedText
            && *error != Keychain::KeychainLocked::text()))
        return std::nullopt;
    return *error;
}

QString menuBarLineText(const AppViewModel& model, const Server& server, const std::optional<QString>& note)
{
    QStringList parts { server.name };
    switch (serverStatusTone(model, server)) {
    case StatusTone::ok: parts.append(QStringLiteral("healthy")); break;
    case StatusTone::warning: parts.append(QStringLiteral("warning")); break;
    case StatusTone::critical: parts.append(QStringLiteral("critical")); break;
    case StatusTone::unreachable: parts.append(QStringLiteral("connection error")); break;
    case StatusTone::unknown: parts.append(QStringLiteral("no data yet")); break;
    }
    if (model.isSnoozedNow(server.id))
        parts.append(QStringLiteral("snoozed"));
    const auto stats = model.latestStats().constFind(server.id);
    // A sample is spoken even beside "connection error", and is then an older one. "no sample"
    // needs an error, since "no data yet" already covers a server with neither.
    if (stats != model.latestStats().constEnd()) {
        parts.append(percentLabel(QStringLiteral("CPU "), stats->cpu.usagePercent));
        parts.append(percentLabel(QStringLiteral("memory "), stats->memory.usagePercent));
    } else if (model.connectionErrors().contains(server.id)) {
        parts.append(QStringLiteral("no sample"));
    }
    if (note)
        parts.append(*note);
    return parts.join(QStringLiteral(", "));
}
