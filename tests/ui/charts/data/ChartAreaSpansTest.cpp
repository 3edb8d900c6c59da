/*
 * Compares two ways of filling the area under a chart line: as one polygon, and as the list of
 * rectangles that areaSpans returns. Each case's line is painted twice into equally sized
 * transparent images, by asPolygon and by asSpans, and differingPixels then compares their alpha.
 * The polygon is the reference: its pixels decide where the edge lies and how much difference is
 * tolerated. The later tests call areaSpans and spansFillFaster directly, for merged columns,
 * refused input and the choice between the two ways.
 */
#include "ui/charts/data/ChartAreaSpans.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double plotWidth = 300;
constexpr double plotHeight = 80;

// Needs at least two points, since the x step divides by points - 1. The x values run from 5 to
// 295, so 1800 points lie about 0.16 apart. With a wiggle of 25, y ranges from about -5 to 85 and
// leaves the 80-high plot at both top and bottom.
QList<QPointF> wave(int points, double wiggle)
{
    QList<QPointF> line;
    for (int i = 0; i < points; ++i) {
        const double x = 5 + (plotWidth - 10) * i / (points - 1);
        // Neighbouring points are pushed in opposite directions, so they differ by about twice the
        // wiggle: 30 for a wiggle of 15.
        const double jag = (i % 2 ? 1 : -1) * wiggle;
        line.append(QPointF(x, 40 + 20 * std::sin(i * 0.07) + jag));
    }
    return line;
}

QImage canvas(double ratio)
{
    QImage image(int(plotWidth * ratio), int(plotHeight * ratio), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, painters take plot coordinates while the image holds device pixels, so
    // both drawings can use the same points: 300 x 80 becomes 450 x 120 pixels at ratio 1.5.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

QImage asPolygon(const QList<QPointF>& line, double ratio)
{
    QImage image = canvas(ratio);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    QPolygonF polygon(line);
    // The two added corners close the outline along the plot's bottom. Without them the polygon
    // would be closed by a straight line from the last point to the first.
    polygon.prepend(QPointF(line.first().x(), plotHeight));
    polygon.append(QPointF(line.last().x(), plotHeight));
    painter.drawPolygon(polygon);
    return image;
}

QImage asSpans(const QList<QPointF>& line, double ratio)
{
    QImage image = canvas(ratio);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // The device transform already contains the image's pixel ratio, so at ratio 2 the grid passed
    // on is { 2, 0, 2, 0 }.
    const QTransform t = painter.deviceTransform();
    const std::optional<QList<QRectF>> spans
        = areaSpans(line.constData(), line.size(), plotHeight, 0, plotWidth, { t.m11(), t.dx(), t.m22(), t.dy() });
    // An ASSERT cannot be used in a function that returns a value. A missing result is therefore
    // recorded here and the image stays empty.
    EXPECT_TRUE(spans.has_value());
    if (spans)
        painter.drawRects(spans->constData(), int(spans->size()));
    return image;
}

// Positions outside the image count as not set, so a set pixel within two pixels of the border is
// treated as being at an edge.
bool isSet(const QImage& image, int x, int y)
{
    return x >= 0 && y >= 0 && x < image.width() && y < image.height() && qAlpha(image.pixel(x, y)) > 0;
}

// Pixels set in one image and not the other: all of them, and those more
// than 2 device pixels from the polygon's edge (near it the raster engine
// rounds its crossings in fixed point; the line drawn over the area, 3 device
// pixels wide at ratio 2, covers them).
struct Difference {
    int all = 0;
    int inside = 0;
};

Difference differingPixels(const QImage& polygon, const QImage& spans)
{
    Difference difference;
    for (int y = 0; y < polygon.height(); ++y)
        for (int x = 0; x < polygon.width(); ++x) {
            const bool set = isSet(polygon, x, y);
            if (set == isSet(spans, x, y))
                continue;
            ++difference.all;
            // A pixel is at the edge when the 5 x 5 square around it holds a polygon pixel of the
            // opposite state.
            bool atEdge = false;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    atEdge = atEdge || isSet(polygon, x + dx, y + dy) != set;
            difference.inside += !atEdge;
        }
    return difference;
}

int setPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

struct AreaCase {
    const char* name;
    QList<QPointF> line;
    double ratio;
};

} // namespace

TEST(ChartAreaSpans, CoverThePixelsTheFilledPolygonCovers)
{
    const QList<AreaCase> cases {
        { "smooth line at ratio 1", wave(60, 0), 1 },
        { "smooth line at ratio 2", wave(60, 0), 2 },
        { "jagged line, points closer than a pixel", wave(1800, 15), 2 },
        { "jagged line at ratio 1", wave(900, 25), 1 },
        { "steps (two points at one date)", { { 10, 70 }, { 100, 70 }, { 100, 20 }, { 200, 20 }, { 290, 50 } }, 2 },
        { "line past the plot's edges", { { -40, 10 }, { 150, 60 }, { 340, 5 } }, 1.5 },
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage polygon = asPolygon(c.line, c.ratio);
        const QImage spans = asSpans(c.line, c.ratio);
        const int area = setPixels(polygon);
        // Two empty images would agree completely, so the polygon must have filled a real area
        // before the comparison means anything.
        ASSERT_GT(area, 1000);
        const Difference difference = differingPixels(polygon, spans);
        EXPECT_EQ(difference.inside, 0);
        // The limit is one per cent of the filled pixels, in integer division. The area check
        // above keeps it at 10 or more.
        EXPECT_LE(difference.all, area / 100);
    }
}

TEST(ChartAreaSpans, MergeNeighbouringColumnsOfOneHeight)
{
    const QList<QPointF> flat { { 0, 30 }, { 100, 30 } };
    const std::optional<QList<QRectF>> spans = areaSpans(flat.constData(), flat.size(), 80, 0, 100, { 2, 0, 2, 0 });
    ASSERT_TRUE(spans.has_value());
    ASSERT_EQ(spans->size(), 1);
    // At scale 2 the 100-wide plot has 200 device columns, all reaching from 30 down to 80. They
    // come back as one rectangle of height 50, in plot units.
    EXPECT_EQ(spans->first(), QRectF(0, 30, 100, 50));
}

TEST(ChartAreaSpans, LeaveLinesThatDoNotRunLeftToRightToThePolygon)
{
    const QList<QPointF> backwards { { 50, 30 }, { 10, 40 }, { 90, 20 } };
    EXPECT_FALSE(areaSpans(backwards.constData(), backwards.size(), 80, 0, 100, {}).has_value());
    const QPointF single(10, 30);
    // A single point encloses nothing. The result is present but empty, unlike the missing result
    // that means the polygon has to be used.
    EXPECT_TRUE(areaSpans(&single, 1, 80, 0, 100, {})->isEmpty());
    const QList<QPointF> smooth = wave(10, 0);
    // The line itself runs left to right here; the horizontal scale of 0 is what makes areaSpans
    // return no result.
    EXPECT_FALSE(areaSpans(smooth.constData(), smooth.size(), 80, 0, 100, { 0, 0, 1, 0 }).has_value());
}

TEST(ChartAreaSpans, AreChosenForJaggedLinesOnly)
{
    const DevicePixelGrid ratio2 { 2, 0, 2, 0 };
    const QList<QPointF> smooth = wave(500, 0);
    const QList<QPointF> jagged = wave(1800, 15);
    EXPECT_FALSE(spansFillFaster(smooth.constData(), smooth.size(), ratio2));
    // About six of these points share one plot unit of width, and each jumps some 30 units up or
    // down from the last.
    EXPECT_TRUE(spansFillFaster(jagged.constData(), jagged.size(), ratio2));
    EXPECT_FALSE(spansFillFaster(jagged.constData(), 1, ratio2));
    // A narrow run: its polygon is cheap whatever its shape.
    EXPECT_FALSE(spansFillFaster(jagged.constData(), 20, ratio2));
}
