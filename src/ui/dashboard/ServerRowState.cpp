/*
 * Turns a server's settings, its latest stats or error and the present time into the finished
 * texts, colors and fractions that a row shows. The row's state is built in one pass: health color
 * and flags, then the middle part, then the cells and trailing texts from the stats, and last the
 * accessible text, which reads the fields set before it. The functions keep no state, and the time
 * is passed in, so equal input gives an equal row. The fixed texts of header, badges and tooltips
 * are here too.
 */
#include "ui/dashboard/ServerRowState.h"

#include "daemon/DalvernService.h"
#include "model/Numbers.h"
#include "ui/shell/RelativeTime.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>

namespace {

QString tr(const char* text)
{
    // The context is part of the key for finding a translation, so changing it would lose the
    // existing ones.
    return QCoreApplication::translate("ServerRowView", text);
}

// Relies on the levels being declared in rising order of severity.
ThresholdLevel worstLevel(ThresholdLevel a, ThresholdLevel b)
{
    return int(a) > int(b) ? a : b;
}

// An error outranks any stats, and missing stats come next; only then do the thresholds count.
ThemeColor healthColor(const Server& server, const ServerStats* stats, const QString* error)
{
    if (error)
        return ThemeColor::orange;
    if (!stats)
        return ThemeColor::gray;
    const AlertThresholds& t = server.thresholds;
    ThresholdLevel level = thresholdLevel(stats->cpu.usagePercent, t.cpuWarning, t.cpuCritical);
    level = worstLevel(level, thresholdLevel(stats->memory.usagePercent, t.memoryWarning, t.memoryCritical));
    // Every visible disk counts, while the row's disk cell shows just the first one. A full second
    // disk can thus color the dot while the disk bar stays calm.
    for (const DiskStats& disk : server.visibleDisks(stats->disk))
        level = worstLevel(level, thresholdLevel(disk.usagePercent, t.diskWarning, t.diskCritical));
    return systemColorName(level);
}

bool hasContainers(const DockerStats& docker)
{
    qint64 total = 0;
    // The sum is checked because signed overflow is undefined behavior.
    if (__builtin_add_overflow(docker.totalRunning, docker.totalStopped, &total))
        return docker.totalRunning > 0; // two huge counts: there are containers
    return total > 0;
}

// Expects a row whose other fields are already filled in. Containers and age are read out even
// beside an error, as they depend on the stats alone.
QString accessibleText(const Server& server, const ServerRowState& row)
{
    QStringList parts { server.name };
    switch (row.middle) {
    case RowMiddle::error: parts.append(tr("connection error: %1").arg(row.errorText)); break;
    case RowMiddle::waiting: parts.append(tr("waiting for data")); break;
    case RowMiddle::cells:
        parts.append(tr("CPU %1").arg(row.cells[0].text));
        parts.append(tr("memory %1").arg(row.cells[1].text));
        parts.append(tr("disk %1").arg(row.cells[2].text));
        break;
    }
    if (row.containerText)
        parts.append(tr("%1 containers running").arg(*row.containerText));
    if (row.ageText)
        parts.append(tr("updated %1").arg(*row.ageText));
    if (row.showsUpdateBadge)
        parts.append(tr("daemon update available"));
    if (row.showsJumpHost)
        parts.append(tr("via jump host"));
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString metricCellText(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return QStringLiteral("—");
    // A small load would otherwise round to zero: 0.04 reads "<0.1%", while an exact 0 reads
    // "0.0%".
    if (*value > 0 && *value < 0.1)
        return QStringLiteral("<0.1%");
    return numbers::format("%.1f%%", *value);
}

double metricBarFraction(double value)
{
    if (value > 100)
        return 1;
    // Written as a negation because every comparison with a NaN is false; "value <= 0" would let
    // it through to the division.
    if (!(value > 0))
        return 0; // negative or not a number
    return value / 100.0;
}

QString metricBarAccessibleValue(double value)
{
    // Rounded before the conversion, so 42.5 is read as 43%. A value with no integer form gives
    // the dash.
    const std::optional<qint64> whole = numbers::toInteger(std::round(value));
    if (!whole)
        return QStringLiteral("—");
    return QString::number(*whole) + QLatin1Char('%');
}

MetricCellState metricCellState(std::optional<double> value, double warningThreshold, double criticalThreshold)
{
    MetricCellState cell;
    cell.value = value;
    cell.text = metricCellText(value);
    cell.isPlaceholder = !value || !std::isfinite(*value);
    // A missing value counts as 0 for the bar's color and length; the placeholder flag set above
    // tells it from a real 0.
    cell.barColor = systemColorName(thresholdLevel(value.value_or(0), warningThreshold, criticalThreshold));
    cell.barFraction = metricBarFraction(value.value_or(0));
    cell.accessibleValue = metricBarAccessibleValue(value.value_or(0));
    return cell;
}

ServerRowState serverRowState(const Server& server, const ServerStats* stats, const QString* error, bool isSelected,
    bool needsDaemonUpdate, const QDateTime& now)
{
    ServerRowState row;
    row.healthColor = healthColor(server, stats, error);
    row.showsJumpHost = server.jumpHost.has_value();
    row.isSelected = isSelected;
    row.showsUpdateBadge = needsDaemonUpdate;
    // The error takes the middle even when stats are present; with neither, the middle keeps its
    // initial value.
    if (error) {
        row.middle = RowMiddle::error;
        row.errorText = *error;
    } else if (stats) {
        row.middle = RowMiddle::cells;
    }
    // Not tied to the branch above: a row in error that still has stats keeps its container count
    // and age.
    if (stats) {
        const AlertThresholds& t = server.thresholds;
        row.cells[0] = metricCellState(stats->cpu.usagePercent, t.cpuWarning, t.cpuCritical);
        row.cells[1] = metricCellState(stats->memory.usagePercent, t.memoryWarning, t.memoryCritical);
        const QList<DiskStats> disks = server.visibleDisks(stats->disk);
        // The emptiness test must come first, since first() may not be called on an empty list. No
        // visible disk gives a placeholder cell.
        row.cells[2] = metricCellState(disks.isEmpty() ? std::nullopt : std::optional<double>(disks.first().usagePercent),
            t.diskWarning, t.diskCritical);
        // Stopped containers make the badge appear but are not counted in it: 0 running and 3
        // stopped shows "0".
        if (hasContainers(stats->docker))
            row.containerText = QString::number(stats->docker.totalRunning);
        row.ageText = abbreviatedRelativeTime(stats->timestamp, now);
    }
    row.accessibleText = accessibleText(server, row);
    return row;
}

std::array<QString, 4> serverRowHeaderTitles()
{
    // The order matches the rectangles of headerTitleRects, which are paired with these by index.
    return { QStringLiteral("SYSTEM"), QStringLiteral("CPU"), QStringLiteral("MEMORY"), QStringLiteral("DISK") };
}

QString jumpHostTooltip()
{
    return tr("Connects via jump host");
}

QString updateBadgeTooltip()
{
    return tr("Daemon update available — v%1").arg(DalvernService::currentVersion);
}

QString containerBadgeTooltip()
{
    return tr("Running containers");
}

QString updateBadgeText()
{
    // The badge's width is measured from this text, so a longer translation widens the badge and
    // the trailing column.
    return tr("Update");
}

QString waitingText()
{
    return tr("Waiting for data…");
}
