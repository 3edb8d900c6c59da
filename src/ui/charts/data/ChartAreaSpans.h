#pragma once

// The area under a chart line as upright spans of whole device pixels. The
// raster engine fills a polygon ever more slowly as its edge gets jagged;
// one span per pixel column (neighbours with the same top merged) costs the
// same for any line and covers the same pixels as the polygon would. A
// smooth line's polygon is still the cheaper of the two.

#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>

// Logical to device pixels on each axis: device = scale * logical + offset.
struct DevicePixelGrid {
    double scaleX = 1;
    double offsetX = 0;
    double scaleY = 1;
    double offsetY = 0;
};

// The spans, in logical coordinates, between the line (count points) and `bottom` for the
// device columns whose centre lies between the line's first and last x and
// inside left ... right. A column's top is the row whose centre the line
// (straight between its points) passes above. None when the points do not
// run left to right; empty for fewer than two points.
std::optional<QList<QRectF>> areaSpans(const QPointF* line, qsizetype count, double bottom, double left, double right,
    const DevicePixelGrid& grid);

// Whether spans fill the area under this line faster than its polygon: when
// the line is wide and travels up and down more than two rows per column.
bool spansFillFaster(const QPointF* line, qsizetype count, const DevicePixelGrid& grid);
