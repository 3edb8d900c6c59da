#pragma once

// The hover tooltip of a chart card, painted in the plot (not a QToolTip):
// the date and time of the nearest point, then either one row per series
// with its value or "No data at cursor", then the caller's extra lines.

#include "ui/charts/data/ChartDateText.h"
#include "ui/charts/data/ChartHover.h"
#include "ui/charts/data/ChartSizes.h"
#include "ui/shell/TarnelTheme.h"

class QPainter;

struct ChartTooltipContent {
    struct Row {
        QColor color;
        QString label; // with its colon
        QString value;
    };
    QString date;
    QString time;
    bool noData = false;
    QList<Row> rows;
    QStringList extra;
};

ChartTooltipContent chartTooltipContent(const TooltipReadout& readout, const QString& unit, const QStringList& extra,
    const ChartDateText& dates);

// The tooltip's ideal size with its 6-px padding.
QSizeF chartTooltipSize(const ChartTooltipContent& content, const ChartSizes& sizes);

// The tooltip's box for its centre, moved as little as needed to lie within
// bounds (the plot section: a tooltip near the top is not cut off).
QRectF chartTooltipBox(QPointF centre, QSizeF size, const QRectF& bounds);

// Draws the tooltip in box.
void paintChartTooltip(QPainter& painter, const QRectF& box, const ChartTooltipContent& content, const ChartSizes& sizes,
    const TarnelTheme& theme);
