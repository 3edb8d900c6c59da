/*
 * Turns the area under a chart line into rectangles aligned to device pixels. The x limits become
 * a range of pixel columns, the line is sampled at each column's centre, and neighbours with the
 * same top row grow into one span, converted back to logical coordinates when it closes. A
 * separate estimate from the line's travel and width tells whether this beats filling a polygon.
 */
#include "ui/charts/data/ChartAreaSpans.h"

#include <algorithm>
#include <cmath>

std::optional<QList<QRectF>> areaSpans(const QPointF* line, qsizetype count, double bottom, double left, double right,
    const DevicePixelGrid& grid)
{
    const auto byX = [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); };
    // The loop below walks forward through the points, so x must not decrease; equal neighbours
    // are fine. The negated tests also turn away a NaN scale before anything divides by it.
    if (!std::is_sorted(line, line + count, byX) || !(grid.scaleX > 0) || !(grid.scaleY > 0))
        return std::nullopt;
    QList<QRectF> spans;
    if (count < 2)
        return spans;
    const auto deviceX = [&](double x) { return grid.scaleX * x + grid.offsetX; };
    const auto logicalX = [&](double x) { return (x - grid.offsetX) / grid.scaleX; };
    const auto logicalY = [&](double y) { return (y - grid.offsetY) / grid.scaleY; };
    // Columns whose centre c + 0.5 lies in [from, to).
    const double from = deviceX(std::max(line[0].x(), left));
    const double to = deviceX(std::min(line[count - 1].x(), right));
    // Picks the first column whose centre is at or past the limit: from = 2.3 gives 2 (centre
    // 2.5), from = 2.6 gives 3. The end is exclusive: to = 5.5 gives 5, leaving column 5 out.
    const double firstColumn = std::ceil(from - 0.5);
    const double endColumn = std::ceil(to - 0.5);
    if (!(endColumn > firstColumn))
        return spans;
    const double bottomRow = std::round(grid.scaleY * bottom + grid.offsetY);

    qsizetype segment = 0;
    double spanStart = firstColumn;
    double spanTop = 0;
    const auto close = [&](double end) {
        if (spanTop < bottomRow)
            spans.append(QRectF(QPointF(logicalX(spanStart), logicalY(spanTop)), QPointF(logicalX(end), bottom)));
    };
    for (double column = firstColumn; column < endColumn; ++column) {
        const double x = logicalX(column + 0.5);
        // The bound keeps segment + 1 a valid index, and segment carries over from column to
        // column, so the points are walked once.
        while (segment + 2 < count && line[segment + 1].x() < x)
            ++segment;
        const QPointF& a = line[segment];
        const QPointF& b = line[segment + 1];
        // A vertical step has no width to divide by; t = 1 takes its later point.
        const double t = b.x() > a.x() ? std::clamp((x - a.x()) / (b.x() - a.x()), 0.0, 1.0) : 1.0;
        const double y = a.y() + (b.y() - a.y()) * t;
        // Rows whose centre lies below the line.
        const double top = std::floor(grid.scaleY * y + grid.offsetY + 0.5);
        if (column == firstColumn) {
            spanTop = top;
        } else if (top != spanTop) {
            // The span ends where this column begins: tops 4, 4, 7 from column 10 give spans 10 to
            // 12 and 12 to 13.
            close(column);
            spanStart = column;
            spanTop = top;
        }
    }
    close(endColumn);
    return spans;
}

bool spansFillFaster(const QPointF* line, qsizetype count, const DevicePixelGrid& grid)
{
    if (count < 2)
        return false;
    // The polygon's cost grows with the rows its edges cross, and faster
    // where many edges cross each row (a wide, jagged line); the spans' with
    // the columns. A narrow run's polygon is cheap whatever its shape.
    constexpr double crossingsPerSpan = 2;
    constexpr double narrowColumns = 64;
    double rows = 0;
    for (qsizetype i = 1; i < count; ++i)
        rows += std::abs(line[i].y() - line[i - 1].y());
    const double columns = (line[count - 1].x() - line[0].x()) * grid.scaleX;
    if (!(columns >= narrowColumns))
        return false;
    return rows * grid.scaleY > crossingsPerSpan * columns;
}
