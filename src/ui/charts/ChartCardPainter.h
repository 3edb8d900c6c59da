#pragma once

// The drawing of a chart card, as functions of what they draw and the theme,
// so tests and benchmarks paint exactly what the widget paints. The plot
// layer (gridlines, day ticks, bands, areas, lines) depends only on the
// inputs and the plot's size; the card caches it and paints hover, cursor,
// guide line and tooltip over it.

#include "ui/charts/ChartCardLayout.h"
#include "ui/charts/TimeSeriesChartInputs.h"
#include "ui/charts/data/ChartDateText.h"
#include "ui/shell/TarnelTheme.h"

class QPainter;

// What the card derives once per change of its inputs.
struct ChartCardFrame {
    ValueRange yRange;
    QList<double> ticks;
    QList<QString> tickTexts;
};
ChartCardFrame chartCardFrame(const TimeSeriesChartInputs& inputs);

// Gridlines, day ticks and every series in order, in plot coordinates,
// confined to the plot; nothing for an empty window or plot.
void paintPlotLayer(QPainter& painter, QSizeF plotSize, const TimeSeriesChartInputs& inputs,
    const ChartCardFrame& frame, const QList<double>& midnights, const TarnelTheme& theme);

// The background, title, legend and the y, time and day labels.
void paintCardChrome(QPainter& painter, QSizeF cardSize, const ChartCardLayout& layout,
    const TimeSeriesChartInputs& inputs, const ChartCardFrame& frame, const QList<double>& midnights,
    const ChartSizes& sizes, const ChartDateText& dates, const TarnelTheme& theme);

// The dashed hover cursor at plot x.
void paintHoverCursor(QPainter& painter, double x, double plotHeight, const TarnelTheme& theme);

// The dashed guide line of a hovered deployment, from top to bottom at x.
void paintDeployGuideLine(QPainter& painter, double x, double top, double bottom, const TarnelTheme& theme);

// "Loading…" with a turning three-quarter ring in a capsule centred over the
// plot, at the given opacity (the pill fades in and out) and ring angle.
void paintLoadingPill(QPainter& painter, const ChartCardLayout& layout, const TarnelTheme& theme, double opacity = 1,
    double spinnerDegrees = 0);
// Changes of the pill fade over this long, easing in and out.
inline constexpr double loadingPillFadeSeconds = 0.15;
// The pill shows while loading with no series holding points.
bool showsLoadingPill(const TimeSeriesChartInputs& inputs);

// The legend's items from the right edge of the header leftwards: swatch
// and label of each series, in series order.
struct LegendItem {
    QRectF dot;
    QPointF textOrigin; // baseline start
    QString label;
    QColor color;
};
QList<LegendItem> legendItems(const QList<ChartSeries>& series, const QRectF& header, double rightEdge);
