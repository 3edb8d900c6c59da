/*
 * Works out what the pointer does to the chart: which date it is over, what the tooltip says and
 * where it sits, and how far a drag or wheel turn moves the window. A hover position becomes a
 * date, which picks the nearest point of each series for the readout. Shifts are returned in the
 * window's time units, and nothing is returned when the input gives no usable number. No state is
 * kept here; the caller holds the last hover position and the accumulated wheel delta.
 */
#include "ui/charts/data/ChartHover.h"

#include "ui/charts/data/ChartGaps.h"

#include "model/Numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

bool hoverMovedEnough(const std::optional<QPointF>& current, QPointF next)
{
    if (!current)
        return true;
    // Either axis moving 3 or more is enough. The negated form also counts a NaN coordinate as
    // movement.
    return !(std::abs(current->x() - next.x()) < 3 && std::abs(current->y() - next.y()) < 3);
}

std::optional<double> cursorDate(ChartWindow window, double x, double plotWidth)
{
    if (!(plotWidth > 0) || !std::isfinite(plotWidth))
        return std::nullopt;
    const double date = window.start + window.span() * (x / plotWidth);
    if (!std::isfinite(date))
        return std::nullopt;
    return date;
}

qsizetype nearestPointIndex(const QList<ChartPoint>& points, double date)
{
    if (points.isEmpty())
        return -1;
    // The binary search needs the points in ascending date order.
    const auto first = std::lower_bound(points.cbegin(), points.cend(), date,
        [](const ChartPoint& p, double d) { return p.date < d; });
    qsizetype index = first == points.cend() ? points.size() - 1 : first - points.cbegin();
    // Only the point before can be nearer. With points at 10 and 20, a cursor at 14 picks 10,
    // while the tie at 15 stays with 20.
    if (index > 0 && std::abs(points[index - 1].date - date) < std::abs(points[index].date - date))
        --index;
    return index;
}

TooltipReadout tooltipReadout(const QList<ChartSeries>& series, const QList<DataGap>& gaps, double cursor)
{
    TooltipReadout readout;
    readout.displayedDate = cursor;
    double best = std::numeric_limits<double>::infinity();
    for (const ChartSeries& s : series) {
        const qsizetype index = nearestPointIndex(s.data, cursor);
        if (index < 0)
            continue;
        const ChartPoint& point = s.data[index];
        readout.rows.append({ s.label, s.color, point.value });
        const double distance = std::abs(point.date - cursor);
        // Strict, so on equal distance the earlier series in the list sets the displayed date.
        if (distance < best) {
            best = distance;
            readout.displayedDate = point.date;
        }
    }
    // Inside a gap the rows stay filled; the flag is set beside them.
    readout.noData = readout.rows.isEmpty() || isInsideGap(gaps, cursor);
    return readout;
}

QPointF tooltipCentre(QPointF hover, double plotWidth, double plotHeight)
{
    // The outer bound wins when the two conflict: the right limit for x, the top limit for y. On a
    // plot 400 wide, a hover at 390 gives 360 and one at 10 gives 80.
    return { std::min(std::max(hover.x() + 40, 80.0), plotWidth - 40),
        std::max(std::min(hover.y(), plotHeight - 60), 10.0) };
}

QString formatTooltipValue(double value, const QString& unit)
{
    if (unit == QLatin1String("%"))
        return numbers::format("%.1f%%", value);
    const QString text = numbers::format("%.2f", value);
    return unit.isEmpty() ? text : text + QLatin1Char(' ') + unit;
}

std::optional<double> dragShift(double dx, double plotWidth, double span)
{
    if (!(plotWidth > 0))
        return std::nullopt;
    // Dragging right moves to earlier dates: 100 px on a 400 px plot with a span of 3600 gives
    // -900.
    const double shift = -(dx / plotWidth) * span;
    if (!std::isfinite(shift))
        return std::nullopt;
    return shift;
}

std::optional<double> horizontalWheelDelta(QPointF pixelDelta, QPointF angleDelta)
{
    double dx;
    double dy;
    // Pixel deltas are used when the device reports them. Otherwise 120 angle units make one wheel
    // notch, and a sideways notch counts as 4.
    if (!pixelDelta.isNull()) {
        dx = pixelDelta.x();
        dy = pixelDelta.y();
    } else {
        dx = angleDelta.x() / 120.0 * 4;
        dy = angleDelta.y() / 120.0;
    }
    // Sideways movement must outweigh vertical movement; a tie gives nothing.
    if (std::abs(dx) > std::abs(dy) && std::abs(dx) > 0.5)
        return dx;
    return std::nullopt;
}

std::optional<double> wheelShift(double accumulated, double sectionWidth, double span)
{
    // The negated tests reject NaN along with a width of 0 and totals too small to matter.
    if (!(sectionWidth > 0) || !(std::abs(accumulated) > 0.1))
        return std::nullopt;
    const double shift = -(accumulated / sectionWidth) * span;
    if (!std::isfinite(shift))
        return std::nullopt;
    return shift;
}
