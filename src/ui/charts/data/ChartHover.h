#pragma once

// The rules of the chart card's pointer input, apart from any widget: the
// hover hysteresis, the readout under the cursor, the tooltip's place and
// value texts, the drag shift and the horizontal wheel filter. Nothing here
// ever yields a non-finite shift or date: a plot without width gives none.

#include "ui/charts/data/ChartTypes.h"

#include <QPointF>
#include <QStringList>

// A new hover point replaces the old one only when it moved 3 px or more on
// either axis (or there was none).
bool hoverMovedEnough(const std::optional<QPointF>& current, QPointF next);

// The date under plot x, or none when the plot has no width or the window
// is not finite.
std::optional<double> cursorDate(ChartWindow window, double x, double plotWidth);

// Index of the point nearest in time (binary search); on equal distances the
// later point. -1 for an empty list.
qsizetype nearestPointIndex(const QList<ChartPoint>& points, double date);

struct TooltipRow {
    QString label;
    QColor color;
    double value = 0;
};

struct TooltipReadout {
    double displayedDate = 0; // of the nearest point overall, else the cursor's
    bool noData = false;      // no series has points, or the cursor is in a gap
    QList<TooltipRow> rows;   // one per series with points, in series order
};

// The earlier series wins equal distances for the displayed date.
TooltipReadout tooltipReadout(const QList<ChartSeries>& series, const QList<DataGap>& gaps, double cursor);

// Centre of the tooltip for a hover point: 40 px right of the pointer,
// 80 px from the left edge at least, 40 px from the right (which wins), not
// below plotHeight - 60 nor above 10 (which wins).
QPointF tooltipCentre(QPointF hover, double plotWidth, double plotHeight);

// "%": "%.1f%%"; otherwise "%.2f" and, when there is a unit, a blank and it.
QString formatTooltipValue(double value, const QString& unit);

// Seconds to shift the window for a drag of dx pixels: dragging right moves
// the window earlier. None when the plot has no width or the result is not
// finite.
std::optional<double> dragShift(double dx, double plotWidth, double span);

// The horizontal movement a wheel event asks for, in pixels, when it is
// mostly horizontal and larger than 0.5: a touchpad's pixel delta as is, a
// line wheel's angle delta in notches times 4 (its vertical part unscaled).
// None: the event belongs to the enclosing scroll area.
std::optional<double> horizontalWheelDelta(QPointF pixelDelta, QPointF angleDelta);

// The window shift for wheel movement summed over one event-loop turn, as a
// fraction of the plot section's width: none for 0.1 px or less, a section
// without width or a window without a finite span.
std::optional<double> wheelShift(double accumulated, double sectionWidth, double span);
