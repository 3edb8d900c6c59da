/*
 * Paints a chart card in separate passes that keep no state between calls. chartCardFrame first
 * settles the y range and ticks, and the same frame must go to paintPlotLayer and paintCardChrome,
 * or the gridlines and their labels part. The chrome works in card coordinates and fills the
 * background, so it goes beneath the plot layer, which has its origin at the plot's top left
 * corner. The cursor, guide line and loading pill are drawn on top.
 */
#include "ui/charts/ChartCardPainter.h"

#include <algorithm>
#include <cmath>

#include "ui/charts/data/ChartAreaSpans.h"
#include "ui/charts/data/ChartAxes.h"
#include "ui/charts/data/ChartGeometry.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

ChartCardFrame chartCardFrame(const TimeSeriesChartInputs& inputs)
{
    ChartCardFrame frame;
    // The ticks come from the effective range, not from the requested one, because the mapping
    // also uses the effective range. The tick texts keep the order of the ticks: paintCardChrome
    // reads both lists with one index.
    frame.yRange = effectiveYRange(inputs.yRange, inputs.series);
    frame.ticks = niceTicks(frame.yRange.lower, frame.yRange.upper);
    for (double tick : frame.ticks)
        frame.tickTexts.append(formatAxisValue(tick, inputs.unit));
    return frame;
}

bool showsLoadingPill(const TimeSeriesChartInputs& inputs)
{
    // A card without any series counts as having no points, since all_of is true for an empty
    // list, so it shows the pill while loading.
    return inputs.isLoading
        && std::all_of(inputs.series.cbegin(), inputs.series.cend(), [](const ChartSeries& s) { return s.data.isEmpty(); });
}

namespace {

// Spans of whole pixels only line up when the painter merely scales and moves.
std::optional<DevicePixelGrid> devicePixelGrid(const QPainter& painter)
{
    // Rotation, shear and perspective rank above TxScale and give no grid, which sends
    // paintSegments to its polygon fill. Otherwise a device x is m11 * x + dx: with scale 2 and
    // offset 10, x = 3 lands on 16.
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale)
        return std::nullopt;
    return DevicePixelGrid { t.m11(), t.dx(), t.m22(), t.dy() };
}

void strokeLine(QPainter& painter, QPointF from, QPointF to, const QColor& color, double width)
{
    painter.setPen(QPen(color, width));
    painter.drawLine(from, to);
}

void paintBand(QPainter& painter, const ChartSeries& series, const ChartMapping& mapping)
{
    const QColor fill = withOpacity(series.color, 0.16);
    const QPen whisker(withOpacity(series.color, 0.5), 1);
    const QPen mark(series.color, 1.5);
    // Boxes and straight strokes on the pixel grid need no antialiasing, and
    // hundreds of small antialiased shapes cost far more at pixel ratio 2.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const RetainedChartPoint& point : series.band) {
        const std::optional<BandGeometry> g = bandGeometry(point, mapping);
        if (!g)
            continue;
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // Widget y grows downwards, so the high value has the smaller y: 40 for the high and 100
        // for the low give a box 60 px tall. The whisker and the average mark follow, to stay
        // visible over the fill.
        painter.drawRect(QRectF(g->x0, g->yHigh, g->x1 - g->x0, g->yLow - g->yHigh));
        painter.setPen(whisker);
        painter.drawLine(QPointF(g->whiskerX, g->yHigh), QPointF(g->whiskerX, g->yLow));
        painter.setPen(mark);
        painter.drawLine(QPointF(g->markFrom, g->yAverage), QPointF(g->markTo, g->yAverage));
    }
    painter.restore();
}

void paintSegments(QPainter& painter, const ChartSeries& series, const QList<ChartRun>& runs,
    const ChartMapping& mapping)
{
    const double h = mapping.height();
    // The fade spans the whole plot height, not the height of a run, so equal values get equal
    // tints in all runs: opacity 0.15 at the top, 0.075 halfway, none at the bottom.
    QLinearGradient gradient(0, 0, 0, h);
    gradient.setColorAt(0, withOpacity(series.color, 0.15));
    gradient.setColorAt(1, withOpacity(series.color, 0));
    QList<QPointF> points;
    // The line drawn over the area's top edge hides its steps: the area
    // needs no antialiasing. A jagged line's area is filled as spans of
    // pixel columns.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    const std::optional<DevicePixelGrid> grid = devicePixelGrid(painter);
    for (const ChartRun& run : runs) {
        // first() and last() below need at least one point.
        if (run.isEmpty())
            continue;
        // The line between the area's two bottom corners.
        points.clear();
        points.reserve(run.size() + 2);
        points.append(QPointF(mapping.x(run.first().date), h));
        for (const ChartPoint& p : run)
            points.append(QPointF(mapping.x(p.date), mapping.dataY(p.value)));
        points.append(QPointF(mapping.x(run.last().date), h));
        // Steps over the leading bottom corner, so line and count describe just the data points: a
        // run of 5 makes 7 polygon points and a count of 5. The pointer holds only while the list
        // is not changed.
        const QPointF* line = points.constData() + 1;
        const qsizetype count = points.size() - 2;
        // Spans need a grid, a run for which they pay off, and a result from areaSpans. If one of
        // these is missing, the polygon below fills the area. The continue matters: filling the
        // same area twice would double its translucent tint.
        if (grid && spansFillFaster(line, count, *grid)) {
            if (const std::optional<QList<QRectF>> spans = areaSpans(line, count, h, 0, mapping.width(), *grid)) {
                painter.drawRects(spans->constData(), int(spans->size()));
                continue;
            }
        }
        painter.drawPolygon(points.constData(), int(points.size()));
    }
    // Lines form a second pass over the runs, so no area is painted over a line of the same
    // series. Antialiasing stays on when the function returns; paintPlotLayer restores the painter
    // afterwards.
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QList<QLineF> segments;
    for (const ChartRun& run : runs) {
        if (run.size() == 1) {
            // A single point has no segment to stroke, so it becomes a dot 3 px wide: a centre at
            // (50, 20) gives a box from (48.5, 18.5).
            const QPointF c(mapping.x(run.first().date), mapping.dataY(run.first().value));
            painter.setPen(Qt::NoPen);
            painter.setBrush(series.color);
            painter.drawEllipse(QRectF(c.x() - 1.5, c.y() - 1.5, 3, 3));
            painter.setBrush(Qt::NoBrush);
            continue;
        }
        if (run.isEmpty())
            continue;
        points.clear();
        for (const ChartPoint& p : run)
            points.append(QPointF(mapping.x(p.date), mapping.dataY(p.value)));
        // Set anew for each run, because the dot of a single-point run leaves the painter without
        // a pen.
        painter.setPen(QPen(series.color, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        if (series.color.alpha() < 255) {
            // Overlapping segment ends would show through a translucent line.
            painter.drawPolyline(points.constData(), int(points.size()));
            continue;
        }
        // Separate segments with square ends: their overlaps close the joins,
        // and the raster engine draws them over twenty times faster than an
        // antialiased polyline of hundreds of points, which it strokes whole.
        segments.clear();
        // At least two points arrive here, and n points make n - 1 segments.
        segments.reserve(points.size() - 1);
        for (qsizetype i = 1; i < points.size(); ++i)
            segments.append(QLineF(points[i - 1], points[i]));
        painter.drawLines(segments.constData(), int(segments.size()));
    }
}

} // namespace

void paintPlotLayer(QPainter& painter, QSizeF plotSize, const TimeSeriesChartInputs& inputs,
    const ChartCardFrame& frame, const QList<double>& midnights, const TarnelTheme& theme)
{
    // The return below comes before save(), so the painter's state stack stays balanced.
    const ChartMapping mapping(inputs.timeWindow, frame.yRange, plotSize.width(), plotSize.height());
    if (!mapping.isDrawable())
        return;
    painter.save();
    // Band boxes and line ends can reach past the plot's edge. This replaces the clip set on the
    // painter before, which restore() brings back.
    painter.setClipRect(QRectF(QPointF(0, 0), plotSize));
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = plotSize.width();
    const double h = plotSize.height();
    const QColor secondary = theme.color(ThemeColor::secondaryLabel);
    // Gridlines and day ticks go first, so that the data lies over them.
    for (double tick : frame.ticks) {
        const double y = mapping.gridY(tick);
        strokeLine(painter, { 0, y }, { w, y }, withOpacity(secondary, 0.1), 0.5);
    }
    for (double midnight : midnights) {
        const double x = mapping.x(midnight);
        // Written as a negation so that a NaN x is skipped too. A midnight exactly on the plot's
        // edge gets no tick.
        if (!(x > 0 && x < w))
            continue;
        strokeLine(painter, { x, 0 }, { x, 6 }, withOpacity(secondary, 0.35), 1);
        strokeLine(painter, { x, h - 6 }, { x, h }, withOpacity(secondary, 0.35), 1);
    }
    for (const ChartSeries& series : inputs.series) {
        // Each run is drawn by itself, with no line from one to the next. The band is painted
        // before the runs, which keeps the line on top of its boxes.
        const QList<ChartRun> segments = lineSegments(series, inputs.dataGaps);
        if (!series.band.isEmpty())
            paintBand(painter, series, mapping);
        paintSegments(painter, series, segments, mapping);
    }
    painter.restore();
}

QList<LegendItem> legendItems(const QList<ChartSeries>& series, const QRectF& header, double rightEdge)
{
    // Must be the font that paintCardChrome sets for the legend, or the measured widths would not
    // fit the drawn labels.
    const QFontMetricsF metrics(chartLegendFont());
    // Centres the text's full height on the header's middle: with ascent 10 and descent 4 the
    // baseline lies 3 px below the middle, and the text reaches 7 px to each side.
    const double baseline = header.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    QList<LegendItem> items;
    double x = rightEdge;
    // Goes from the last series to the first, as the right edge is the fixed one; prepending
    // restores series order. With a right edge of 300 and a 40 px label, the text starts at 260,
    // the dot at 250, and the next label ends at 238.
    for (qsizetype i = series.size() - 1; i >= 0; --i) {
        const ChartSeries& s = series[i];
        const double textWidth = metrics.horizontalAdvance(s.label);
        x -= textWidth;
        const QPointF origin(x, baseline);
        x -= 4 + 6;
        // The dot's centre sits 4 px above the label's baseline.
        items.prepend({ QRectF(x, baseline - 4 - 3, 6, 6), origin, s.label, s.color });
        x -= 12;
    }
    return items;
}

void paintCardChrome(QPainter& painter, QSizeF cardSize, const ChartCardLayout& layout,
    const TimeSeriesChartInputs& inputs, const ChartCardFrame& frame, const QList<double>& midnights,
    const ChartSizes& sizes, const ChartDateText& dates, const TarnelTheme& theme)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(QPointF(0, 0), cardSize), 10, 10);
    painter.fillPath(background, theme.color(ThemeColor::chartSurface));

    // Header: the legend from the right (left of the hide button), the title
    // in what is left.
    const double legendRight = layout.header.right() - (inputs.onHide ? 14 + 12 : 0);
    // The legend is placed before the title because the title gets only the width that remains.
    const QList<LegendItem> legend = legendItems(inputs.series, layout.header, legendRight);
    painter.setFont(chartLegendFont());
    for (const LegendItem& item : legend) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(item.color);
        painter.drawEllipse(item.dot);
        painter.setPen(theme.color(ThemeColor::secondaryLabel));
        painter.drawText(item.textOrigin, item.label);
    }
    // The items are in series order, so the first one is the leftmost.
    const double titleRight = legend.isEmpty() ? legendRight : legend.first().dot.left() - 12;
    painter.setFont(chartTitleFont());
    painter.setPen(theme.color(ThemeColor::label));
    const QFontMetricsF titleMetrics(chartTitleFont());
    // A wide legend can push titleRight past the header's left edge; the width then stays at zero
    // instead of turning negative.
    const QRectF titleRect(layout.header.left(), layout.header.top(), std::max(0.0, titleRight - layout.header.left()),
        layout.header.height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(inputs.title, Qt::ElideRight, titleRect.width()));

    const double span = inputs.timeWindow.span();
    // Without a finite, positive span there is no time axis, so the card ends with background,
    // legend and title. The negated test also catches NaN, and the early exit needs its own
    // restore().
    if (!(span > 0) || !std::isfinite(span)) {
        painter.restore();
        return;
    }
    const QRectF& plot = layout.plot;
    // Labels meet the gridlines and day ticks only if the plot layer was painted at this same plot
    // size.
    const ChartMapping mapping(inputs.timeWindow, frame.yRange, plot.width(), plot.height());

    // Y labels centred at x = 20 of the section, beside their gridlines.
    painter.setFont(chartAxisFont(sizes));
    painter.setPen(theme.color(ThemeColor::tertiaryLabel));
    const QFontMetricsF axisMetrics(chartAxisFont(sizes));
    for (qsizetype i = 0; i < frame.ticks.size(); ++i) {
        // gridY counts from the plot's top, so the plot's offset in the card is added: 38 + 50
        // puts the label's middle at 88.
        const double y = plot.top() + mapping.gridY(frame.ticks[i]);
        const QString& text = frame.tickTexts[i];
        const double width = axisMetrics.horizontalAdvance(text);
        painter.drawText(QPointF(layout.section.left() + 20 - width / 2, y + (axisMetrics.ascent() - axisMetrics.descent()) / 2), text);
    }

    // Time labels under the plot.
    const bool shortLabels = usesShortTimeLabels(span);
    for (const TimeTick& tick : timeTicks(inputs.timeWindow, plot.width(), sizes)) {
        const QString text = shortLabels ? dates.hourMinute(tick.date) : dates.monthDayTime(tick.date);
        const double width = axisMetrics.horizontalAdvance(text);
        const double centreY = plot.bottom() + sizes.timeLabelRowOffset;
        painter.drawText(QPointF(plot.left() + tick.x - width / 2, centreY + (axisMetrics.ascent() - axisMetrics.descent()) / 2), text);
    }

    // Day labels below them, thinned to fit.
    const AdaptiveDateFormat format = adaptiveDateFormat(span);
    // The label width used for thinning depends on the same format that picks the text below, so
    // the two must stay in step.
    const QList<double> days = thinLabels(midnights, plot.width(), dayLabelWidth(format, sizes.multiplier));
    painter.setFont(chartDayFont(sizes));
    painter.setPen(theme.color(ThemeColor::secondaryLabel));
    const QFontMetricsF dayMetrics(chartDayFont(sizes));
    for (double day : days) {
        const double x = mapping.x(day);
        // The same open range as for the day ticks in paintPlotLayer, so a label stands only where
        // a tick is drawn; thinning can leave ticks without a label.
        if (!(x > 0 && x < plot.width()))
            continue;
        const QString text = format == AdaptiveDateFormat::full ? dates.mediumDate(day)
            : format == AdaptiveDateFormat::compact                ? dates.monthDay(day)
                                                                    : dates.monthYear(day);
        const double width = dayMetrics.horizontalAdvance(text);
        const double centreY = plot.bottom() + sizes.dayLabelRowOffset;
        painter.drawText(QPointF(plot.left() + x - width / 2, centreY + (dayMetrics.ascent() - dayMetrics.descent()) / 2), text);
    }
    painter.restore();
}

void paintHoverCursor(QPainter& painter, double x, double plotHeight, const TarnelTheme& theme)
{
    // Flat caps keep the dashes at their set length. Square caps would add half a pen width at
    // both ends and turn 4 on, 3 off into 5 on, 2 off.
    QPen pen(withOpacity(theme.color(ThemeColor::secondaryLabel), 0.4), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({ 4, 3 }); // in pen widths: 4 px on, 3 off
    pen.setMiterLimit(10);
    painter.save();
    painter.setPen(pen);
    painter.drawLine(QPointF(x, 0), QPointF(x, plotHeight));
    painter.restore();
}

void paintDeployGuideLine(QPainter& painter, double x, double top, double bottom, const TarnelTheme& theme)
{
    QPen pen(withOpacity(theme.color(ThemeColor::accent), 0.55), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Counted in pen widths as well, so at width 1 this is 3 px on and 3 px off.
    pen.setDashPattern({ 3, 3 });
    pen.setMiterLimit(10);
    painter.save();
    painter.setPen(pen);
    painter.drawLine(QPointF(x, top), QPointF(x, bottom));
    painter.restore();
}

void paintLoadingPill(QPainter& painter, const ChartCardLayout& layout, const TarnelTheme& theme, double opacity,
    double spinnerDegrees)
{
    const QFont font = textFont(TextStyle::caption);
    const QFontMetricsF metrics(font);
    const QString text = QCoreApplication::translate("TimeSeriesChartView", "Loading…");
    const double spinner = 10;
    // A 50 px text and a 15 px line height give a pill of 90 by 27 px.
    const QSizeF size(12 + spinner + 6 + metrics.horizontalAdvance(text) + 12, 6 + std::max(spinner, metrics.height()) + 6);
    // Half of the 44 px label gutter moves the centre from the middle of the section to the middle
    // of the plot, horizontally; vertically it stays at the section's middle.
    const QPointF centre = layout.section.center() + QPointF(22, 0);
    const QRectF pill(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
    const double radius = pill.height() / 2;
    painter.save();
    // Multiplies with the opacity already set on the painter, so a half-faded pill on a
    // half-opaque painter is drawn at 0.25.
    painter.setOpacity(painter.opacity() * std::clamp(opacity, 0.0, 1.0));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(theme.color(ThemeColor::shadow), 0.08));
    // The shadow is 1 px larger on each side and 1 px lower, so it shows 2 px below the pill and
    // not at all above it. The pill's fill then covers its middle.
    painter.drawRoundedRect(pill.translated(0, 1).adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    painter.setBrush(theme.color(ThemeColor::window));
    painter.setPen(QPen(withOpacity(theme.color(ThemeColor::secondaryLabel), 0.18), 0.5));
    painter.drawRoundedRect(pill, radius, radius);
    // The small progress indicator: a three-quarter ring turning clockwise.
    const QRectF ring(pill.left() + 12, pill.center().y() - spinner / 2, spinner, spinner);
    painter.setPen(QPen(theme.color(ThemeColor::secondaryLabel), 1.5, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Reducing the angle to one turn keeps the later conversion to int in range however long the
    // ring has been turning; an infinite or NaN angle counts as 0.
    const double turned = std::isfinite(spinnerDegrees) ? std::fmod(spinnerDegrees, 360.0) : 0.0;
    // Qt measures arcs in sixteenths of a degree, anticlockwise from three o'clock. Subtracting
    // from 90 therefore starts at twelve and turns clockwise: a quarter turn gives 0, three
    // o'clock. The 1 px inset keeps the 1.5 px stroke inside the ring's box.
    painter.drawArc(ring.adjusted(1, 1, -1, -1), int(std::lround((90 - turned) * 16)), 270 * 16);
    painter.setFont(font);
    painter.drawText(QRectF(ring.right() + 6, pill.top(), pill.right() - ring.right() - 6 - 12, pill.height()),
        Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.restore();
}
