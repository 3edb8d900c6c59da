/*
 * Maps chart data to plot pixels and prepares the shapes to draw. A mapping holds one window,
 * value range and plot size; its divisions by the spans mean something when isDrawable() is true.
 * Line series are cut into runs in data coordinates, without a mapping, while band buckets are cut
 * to the window first and then mapped.
 */
#include "ui/charts/data/ChartGeometry.h"

#include "ui/charts/data/ChartGaps.h"

#include <algorithm>
#include <cmath>

QRectF plotRectangle(double sectionWidth, double sectionHeight)
{
    return QRectF(chartGutterWidth, chartPlotTopInset, sectionWidth - chartGutterWidth,
        sectionHeight - chartPlotBottomInset - chartPlotTopInset);
}

double ChartMapping::dataY(double value) const
{
    // The inner max keeps the upper limit from falling under 0, which std::clamp does not allow.
    // Pixels grow downwards, so a value above the range ends at 0 and one beneath it at the
    // height.
    return std::clamp(gridY(value), 0.0, std::max(0.0, m_height));
}

bool ChartMapping::isDrawable() const
{
    return std::isfinite(m_window.span()) && m_window.span() > 0 && std::isfinite(m_range.span())
        && m_range.span() > 0 && m_width > 0 && m_height > 0;
}

namespace {

bool isFinite(const ChartPoint& p)
{
    return std::isfinite(p.date) && std::isfinite(p.value);
}

// Appends the runs of one list split at points that are not finite.
void appendFiniteRuns(const ChartRun& run, QList<ChartRun>& segments)
{
    // The common case appends the run whole, which shares its data instead of copying point by
    // point. An empty run passes too and is appended as an empty segment.
    if (std::all_of(run.cbegin(), run.cend(), isFinite)) {
        segments.append(run);
        return;
    }
    ChartRun current;
    for (const ChartPoint& p : run) {
        if (isFinite(p)) {
            current.append(p);
        } else if (!current.isEmpty()) {
            segments.append(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        segments.append(current);
}

} // namespace

QList<ChartRun> lineSegments(const ChartSeries& series, const QList<DataGap>& gaps)
{
    QList<ChartRun> segments;
    // Raw runs take precedence even when their list is empty, and recorded gaps do not split them.
    if (series.rawSegments) {
        for (const ChartRun& run : *series.rawSegments)
            appendFiniteRuns(run, segments);
        return segments;
    }
    if (!series.band.isEmpty() || series.data.isEmpty())
        return segments;
    ChartRun current;
    for (qsizetype i = 0; i < series.data.size(); ++i) {
        const ChartPoint& point = series.data[i];
        if (!isFinite(point)) {
            if (!current.isEmpty())
                segments.append(current);
            current.clear();
            continue;
        }
        // The gap must fit between the last kept point and this one: for points at 100 and 160, a
        // gap from 110 to 150 splits the line, one from 110 to 170 does not.
        if (!current.isEmpty() && hasGapBetween(gaps, current.constLast().date, point.date)) {
            segments.append(current);
            current.clear();
        }
        current.append(point);
    }
    if (!current.isEmpty())
        segments.append(current);
    return segments;
}

std::optional<BandGeometry> bandGeometry(const RetainedChartPoint& point, const ChartMapping& mapping)
{
    if (!std::isfinite(point.date) || !std::isfinite(point.interval) || !std::isfinite(point.low)
        || !std::isfinite(point.high) || !std::isfinite(point.average))
        return std::nullopt;
    const ChartWindow window = mapping.window();
    const double start = std::max(window.start, point.date);
    const double end = std::min(window.end, point.date + point.interval);
    // Also drops buckets that merely touch the window's edge or have no positive interval.
    if (!(start < end))
        return std::nullopt;
    BandGeometry g;
    g.x0 = mapping.x(start);
    g.x1 = mapping.x(end);
    g.yLow = mapping.dataY(point.low);
    g.yHigh = mapping.dataY(point.high);
    g.yAverage = mapping.dataY(point.average);
    g.whiskerX = (g.x0 + g.x1) * 0.5;
    // Widens a narrow bucket's mark to 1 px on each side of the whisker: a box from 10 to 10.5
    // gets a mark from 9.25 to 11.25. The plot's edges then cut it.
    g.markFrom = std::max(0.0, std::min(g.x0, g.whiskerX - 1));
    g.markTo = std::min(mapping.width(), std::max(g.x1, g.whiskerX + 1));
    return g;
}
