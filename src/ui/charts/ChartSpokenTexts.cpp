/*
 * Builds spoken strings from chart inputs and deployment events, and a visiting order for markers,
 * without keeping state between calls. A summary starts from the window's range, then takes the
 * last point of each series inside it and the newest date among those points. Dates are worded by
 * the ChartDateText passed in, so the text depends on the arguments alone.
 */
#include "ui/charts/ChartSpokenTexts.h"

#include "ui/charts/ChartCardPainter.h"
#include "ui/charts/data/ChartDateText.h"
#include "ui/charts/data/ChartHover.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double secondsPerDay = 86400;

// The last point of the series inside the window, or none.
std::optional<ChartPoint> latestInWindow(const ChartSeries& series, ChartWindow window)
{
    // Points are in date order: the first after the window's end, then back.
    const auto after = std::upper_bound(series.data.begin(), series.data.end(), window.end,
        [](double date, const ChartPoint& point) { return date < point.date; });
    // Empty series, or every point after the window's end: there is nothing before begin() to step
    // back to.
    if (after == series.data.begin())
        return std::nullopt;
    const ChartPoint& last = *std::prev(after);
    // Both edges count as inside: upper_bound goes past dates equal to the end, and this test
    // turns away just those strictly before the start.
    if (last.date < window.start)
        return std::nullopt;
    return last;
}

QString dateText(double date, bool longWindow, const ChartDateText& dates)
{
    return longWindow ? dates.monthDay(date) + QLatin1Char(' ') + dates.hourMinute(date) : dates.hourMinute(date);
}

} // namespace

QString chartSummary(const TimeSeriesChartInputs& inputs, const ChartDateText& dates)
{
    const ChartWindow window = inputs.timeWindow;
    // The edges are tested for being finite as well, since NaN compares false with everything and
    // could slip past a plain <= 0.
    if (!std::isfinite(window.start) || !std::isfinite(window.end) || window.span() <= 0)
        return QStringLiteral("no data");
    // The length decides, not the calendar: 23:00 to 01:00 is 7200 s and reads as times only, and
    // so does a window of exactly 86400 s.
    const bool longWindow = window.span() > secondsPerDay;
    const QString range = dateText(window.start, longWindow, dates) + QStringLiteral(" to ")
        + dateText(window.end, longWindow, dates);
    QStringList values;
    // No point from latestInWindow lies before the window's start, so this is a sound floor for
    // the maximum: last points at 100 and 160 give 160.
    double latest = window.start;
    for (const ChartSeries& series : inputs.series) {
        if (const std::optional<ChartPoint> point = latestInWindow(series, window)) {
            values.append(series.label + QLatin1Char(' ') + formatTooltipValue(point->value, inputs.unit));
            latest = std::max(latest, point->date);
        }
    }
    if (values.isEmpty())
        return range + (showsLoadingPill(inputs) ? QStringLiteral(", loading") : QStringLiteral(", no data"));
    return range + QStringLiteral(", latest at ") + dateText(latest, longWindow, dates) + QStringLiteral(": ")
        + values.join(QStringLiteral(", "));
}

QString deployStripName(const QString& chartTitle)
{
    return chartTitle.isEmpty() ? QStringLiteral("Deployments") : QStringLiteral("Deployments under ") + chartTitle;
}

QString deployMarkerText(const DeploymentEvent& event, double now, const ChartDateText& dates)
{
    const double at = chartSeconds(event.timestamp);
    QStringList parts { QStringLiteral("Deployment"), dates.relative(at, now), dates.mediumDateTime(at),
        shortenedRepo(event.imageRepo),
        formatTags(event.tagsFrom) + QStringLiteral(" \u2192 ") + formatTags(event.tagsTo) };
    if (!event.containerNames.isEmpty()) {
        const VisibleContainers visible = visibleContainers(event.containerNames);
        QStringList names = visible.names;
        if (visible.rest > 0)
            names.append(QStringLiteral("+%1 more").arg(visible.rest));
        parts.append(QStringLiteral("containers ") + names.join(QStringLiteral(", ")));
    }
    return parts.join(QStringLiteral(", "));
}

QList<qsizetype> markersInKeyboardOrder(const QList<PositionedMarker>& markers)
{
    QList<qsizetype> order(markers.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Sorts indexes, not markers, so the result can be used on the caller's untouched list:
    // fractions 0.7, 0.2, 0.2 give 1, 2, 0.
    std::stable_sort(order.begin(), order.end(),
        [&](qsizetype a, qsizetype b) { return markers[a].xFraction < markers[b].xFraction; });
    return order;
}
