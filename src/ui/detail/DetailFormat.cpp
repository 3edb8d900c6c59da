/*
 * Turns raw figures into display texts, testing each number before it is formatted so that a
 * broken one ends as missingFigure(). Decimal figures pass through fixed() or a finiteness test of
 * their own, whole ones through numbers::toInteger(). Texts that need data which may be absent
 * return nullopt or an empty list, leaving the caller to drop the line. The tooltip functions
 * first pick a sample with nearestSample(), which needs the samples sorted by time.
 */
#include "ui/detail/DetailFormat.h"

#include "model/Numbers.h"
#include "model/SizeText.h"
#include "ui/charts/data/ChartTypes.h"

#include <algorithm>
#include <cmath>

namespace detail {

namespace {

double secondsOf(const ServerStats& sample)
{
    return chartSeconds(sample.timestamp);
}

// The position of the sample nearest to the date in samples sorted by time;
// the first of equally near ones. A search, since it runs on every hover
// repaint over however many samples the window holds.
qsizetype nearestSample(const QList<ServerStats>& samples, double date)
{
    // -1 means there are no samples, which callers must check before indexing. A date that is not
    // finite has no nearest sample, so the first one stands in.
    if (samples.isEmpty() || !std::isfinite(date))
        return samples.isEmpty() ? -1 : 0;
    // Finds the first sample at or after the date; the one before it is the only other candidate.
    const auto after = std::lower_bound(samples.begin(), samples.end(), date,
        [](const ServerStats& s, double d) { return secondsOf(s) < d; });
    qsizetype best = after - samples.begin();
    // With samples at 10, 20 and 30, a date of 15 finds index 1, and as 5 <= 5 the tie goes back
    // to index 0. A date of 40 finds the end, index 3, and steps back to 2.
    if (best == samples.size() || (best > 0 && date - secondsOf(samples[best - 1]) <= secondsOf(samples[best]) - date))
        --best;
    // Stepping back can land on the last of several samples with the same time; this goes on to
    // the first of them.
    while (best > 0 && samples[best - 1].timestamp == samples[best].timestamp)
        --best;
    return best;
}

QString fixed(const char* format, double value)
{
    return std::isfinite(value) ? numbers::format(format, value) : missingFigure();
}

} // namespace

QString missingFigure()
{
    return QStringLiteral("—");
}

QString percentText(double percent)
{
    if (!std::isfinite(percent))
        return missingFigure();
    // Without this case 0.04 would round to "0.0%" and look like no use at all. Zero and negative
    // values take the ordinary format.
    if (percent > 0 && percent < 0.1)
        return QStringLiteral("<0.1%");
    return numbers::format("%.1f", percent) + QLatin1Char('%');
}

QString wholeNumberText(double value)
{
    // No integer comes back for a value that cannot be held as one, and the dash takes its place.
    const std::optional<qint64> whole = numbers::toInteger(value);
    return whole ? QString::number(*whole) : missingFigure();
}

QString memorySubline(double usedMB, double totalMB)
{
    return wholeNumberText(usedMB) + QStringLiteral("MB / ") + wholeNumberText(totalMB) + QStringLiteral("MB");
}

QString loadValueText(double value)
{
    return fixed("%.2f", value);
}

std::optional<LoadCardText> loadCardText(const QList<double>& loadAverage)
{
    // The three indexes below need three values; further ones are ignored here, while joinedLoad()
    // joins however many there are.
    if (loadAverage.size() < 3)
        return std::nullopt;
    return LoadCardText { loadValueText(loadAverage[0]),
        loadValueText(loadAverage[1]) + QStringLiteral("   ") + loadValueText(loadAverage[2]) };
}

static std::optional<QString> joinedLoad(const QList<double>& loadAverage, const QString& separator)
{
    if (loadAverage.size() < 3)
        return std::nullopt;
    QStringList parts;
    for (double value : loadAverage)
        parts.append(loadValueText(value));
    return parts.join(separator);
}

std::optional<QString> statusBarLoadText(const QList<double>& loadAverage)
{
    return joinedLoad(loadAverage, QStringLiteral(" \u00B7 "));
}

std::optional<QString> systemLoadText(const QList<double>& loadAverage)
{
    return joinedLoad(loadAverage, QStringLiteral("  "));
}

QString pollIntervalText(double seconds)
{
    const std::optional<qint64> whole = numbers::toInteger(seconds);
    return whole ? QString::number(*whole) + QLatin1Char('s') : missingFigure();
}

QString sshTargetText(const Server& server)
{
    return server.username + QLatin1Char('@') + server.hostname + QLatin1Char(':') + QString::number(server.port);
}

std::optional<QString> jumpHostText(const Server& server)
{
    // A jump host entry with an empty host name counts as none, so no "via user@:22" appears.
    if (!server.jumpHost || server.jumpHost->hostname.isEmpty())
        return std::nullopt;
    const JumpHost& jump = *server.jumpHost;
    return QStringLiteral("via ") + jump.username + QLatin1Char('@') + jump.hostname + QLatin1Char(':')
        + QString::number(jump.port);
}

QString containerMemoryText(double megabytes)
{
    // Tested here, before the division, so the size formatter is only handed finite values.
    if (!std::isfinite(megabytes))
        return missingFigure();
    // In the size formatter's units: a container under a megabyte reads
    // "0.5M", not "0MB".
    return formatGigabytes(megabytes / 1024);
}

QString shortImageName(const QString& image)
{
    // The last slash counts, so a registry with a port goes too: "host:5000/team/app:1.4" gives
    // "app:1.4". Without a slash the whole name stays.
    const qsizetype slash = image.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? image : image.mid(slash + 1);
}

QString thresholdValueText(double percent)
{
    const std::optional<qint64> whole = numbers::toInteger(percent);
    return whole ? QString::number(*whole) + QLatin1Char('%') : missingFigure();
}

QStringList memoryTooltipLines(const QList<ServerStats>& samples, double date)
{
    const qsizetype nearest = nearestSample(samples, date);
    if (nearest < 0)
        return {};
    return { QStringLiteral("Usage: ") + fixed("%.1f", samples[nearest].memory.usagePercent) + QLatin1Char('%') };
}

QStringList diskTooltipLines(const QList<ServerStats>& samples, const QString& mountPoint, double date)
{
    const qsizetype nearest = nearestSample(samples, date);
    if (nearest < 0)
        return {};
    // Only the nearest sample is searched. If the disk is missing from it there are no lines,
    // rather than figures from another time.
    for (const DiskStats& disk : samples[nearest].disk) {
        if (disk.mountPoint != mountPoint)
            continue;
        return { QStringLiteral("Free: ") + fixed("%.1f", disk.availableGB) + QStringLiteral(" GB"),
            QStringLiteral("Usage: ") + fixed("%.1f", disk.usagePercent) + QLatin1Char('%') };
    }
    return {};
}

} // namespace detail
