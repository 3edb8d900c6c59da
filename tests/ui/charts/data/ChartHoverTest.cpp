/*
 * Checks what happens while the pointer is over a chart: when a movement counts, which date and
 * points it selects, where the tooltip goes and what it says, and how dragging or wheeling shifts
 * the window. Each function is called on its own with plain numbers. Those that would have to
 * divide by the plot's width return no value when it is not positive or the time span is not
 * finite.
 */
#include "ui/charts/data/ChartHover.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

ChartSeries named(const QString& label, const QList<ChartPoint>& points)
{
    return ChartSeries { label, Qt::red, points, {}, std::nullopt };
}

} // namespace

TEST(ChartHover, SmallMovementsKeepTheHoverPoint)
{
    const QPointF at(100, 50);
    EXPECT_TRUE(hoverMovedEnough(std::nullopt, at));
    // The distance is taken for each axis by itself: 2.9 px on both is about 4.1 px diagonally and
    // still does not count. From 3 px on either axis it does.
    EXPECT_FALSE(hoverMovedEnough(at, { 102.9, 52.9 }));
    EXPECT_TRUE(hoverMovedEnough(at, { 103, 50 }));
    EXPECT_TRUE(hoverMovedEnough(at, { 100, 47 }));
}

TEST(ChartHover, CursorDateNeedsAPlotWithWidth)
{
    // 100 of 400 px is a quarter of the hour: 1000 + 900 = 1900.
    EXPECT_EQ(cursorDate({ 1000, 4600 }, 100, 400), 1900);
    EXPECT_FALSE(cursorDate({ 1000, 4600 }, 100, 0));
    EXPECT_FALSE(cursorDate({ 1000, 4600 }, 100, -12));
    EXPECT_FALSE(cursorDate({ 1000, INFINITY }, 100, 400));
}

// 15 and 25 lie exactly halfway between two points and give the later index. Dates beyond either
// end give the outermost point, and an empty list gives -1.
TEST(ChartHover, NearestPointPrefersTheLaterOnATie)
{
    const QList<ChartPoint> points { { 10, 1 }, { 20, 2 }, { 30, 3 } };
    const struct {
        double date;
        qsizetype index;
    } cases[] = { { 15, 1 }, { 14.9, 0 }, { 25, 2 }, { 0, 0 }, { 99, 2 }, { 20, 1 } };
    for (const auto& c : cases)
        EXPECT_EQ(nearestPointIndex(points, c.date), c.index) << c.date;
    EXPECT_EQ(nearestPointIndex({}, 5), -1);
}

TEST(ChartHover, ReadoutShowsEachSeriesAndTheNearestDate)
{
    const QList<ChartSeries> series { named(QStringLiteral("a"), { { 100, 1 }, { 200, 2 } }),
        named(QStringLiteral("empty"), {}), named(QStringLiteral("b"), { { 160, 7 } }) };
    const TooltipReadout readout = tooltipReadout(series, {}, 170);
    ASSERT_EQ(readout.rows.size(), 2);
    EXPECT_EQ(readout.rows[0].value, 2);
    EXPECT_EQ(readout.rows[1].label, QStringLiteral("b"));
    // At 170 the first series answers with its point at 200, 30 s away, and the last with 160, 10
    // s away. The closest of them supplies the date, and the empty series gets no row.
    EXPECT_EQ(readout.displayedDate, 160);
    EXPECT_FALSE(readout.noData);

    // Equal distances overall: the earlier series' point is shown.
    const TooltipReadout tie = tooltipReadout(
        { named(QStringLiteral("a"), { { 100, 1 } }), named(QStringLiteral("b"), { { 140, 1 } }) }, {}, 120);
    // Both points are 20 s away. Across series the first one wins, unlike the tie inside one
    // series, where the later point does.
    EXPECT_EQ(tie.displayedDate, 100);

    // Inside a recorded gap, or without points: no data at the cursor.
    EXPECT_TRUE(tooltipReadout(series, { { 120, 180 } }, 150).noData);
    // The end of a gap still belongs to it.
    EXPECT_TRUE(tooltipReadout(series, { { 120, 180 } }, 180).noData);
    const TooltipReadout none = tooltipReadout({ named(QStringLiteral("e"), {}) }, {}, 123);
    EXPECT_TRUE(none.noData);
    // With no point to name, the date under the cursor is shown.
    EXPECT_EQ(none.displayedDate, 123);
}

// The centre lies 40 px right of the pointer, held between 80 and width - 40, and vertically
// between 10 and height - 60. At width 100 the limits cross, 80 against 60, and 60 is used; at
// height 50 they are 10 and -10, and 10 is used.
TEST(ChartHover, TooltipKeepsClearOfTheEdges)
{
    const struct {
        QPointF hover;
        double width;
        double height;
        QPointF centre;
    } cases[] = {
        { { 100, 50 }, 400, 200, { 140, 50 } },
        { { 5, 50 }, 400, 200, { 80, 50 } },     // near the left edge
        { { 390, 50 }, 400, 200, { 360, 50 } },  // near the right edge
        { { 100, 190 }, 400, 200, { 140, 140 } }, // near the bottom
        { { 100, 2 }, 400, 200, { 140, 10 } },
        { { 5, 50 }, 100, 200, { 60, 50 } },     // narrow plot: the right limit wins
        { { 5, 50 }, 400, 50, { 80, 10 } },      // low plot: the top limit wins
    };
    for (const auto& c : cases)
        EXPECT_EQ(tooltipCentre(c.hover, c.width, c.height), c.centre) << c.hover.x() << "," << c.hover.y();
}

// The values are exact ties in binary, so they go to the even digit. A percentage gets one decimal
// and no space; the others get two.
TEST(ChartHover, TooltipValuesFollowPrintf)
{
    EXPECT_EQ(formatTooltipValue(12.25, QStringLiteral("%")), QStringLiteral("12.2%"));
    EXPECT_EQ(formatTooltipValue(1.5, QStringLiteral("MB")), QStringLiteral("1.50 MB"));
    EXPECT_EQ(formatTooltipValue(0.125, QString()), QStringLiteral("0.12"));
}

TEST(ChartHover, DragShiftIsTheWindowShareOfTheMovement)
{
    // 100 px right on a 400-px plot of an hour, in uneven steps: -900 s.
    double total = 0;
    // Each pixel stands for 3600 / 400 = 9 s, so the steps add up to the same shift as one long
    // movement. Dragging right moves the window to earlier times, hence the minus.
    for (double dx : { 13.0, 37.0, 0.5, 49.5 })
        total += *dragShift(dx, 400, 3600);
    EXPECT_NEAR(total, -900, 1e-9);
    EXPECT_FALSE(dragShift(10, 0, 3600));
    EXPECT_FALSE(dragShift(10, -20, 3600));
    EXPECT_FALSE(dragShift(10, 400, INFINITY));
}

TEST(ChartHover, OnlyMostlyHorizontalWheelMovementPans)
{
    // The second point is the wheel angle, used in these cases when there is no pixel delta. A
    // notch of 120 makes 4 px, so 30 units are 1 px and 15 are 0.5, which is not enough.
    const struct {
        QPointF pixel;
        QPointF angle;
        std::optional<double> dx;
    } cases[] = {
        { { 10, 2 }, {}, 10 },
        { { -10, 2 }, {}, -10 },
        { { 2, 10 }, {}, std::nullopt },
        { { 5, 5 }, {}, std::nullopt },       // not larger than the vertical part
        { { 0.5, 0 }, {}, std::nullopt },     // 0.5 or less
        { { 0.6, 0 }, {}, 0.6 },
        { {}, { 120, 0 }, 4 },                // a line wheel's notch counts 4 px
        { {}, { 30, 0 }, 1 },
        { {}, { 15, 0 }, std::nullopt },      // a quarter notch of a fine wheel is 0.5
        { {}, { 120, 120 }, 4 },              // vertical notches stay unscaled
        { {}, { 0, -120 }, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(horizontalWheelDelta(c.pixel, c.angle), c.dx) << c.pixel.x() << " " << c.angle.x();
}

TEST(ChartHover, WheelShiftIsAShareOfTheSection)
{
    // 40 of 400 px is a tenth of the hour, again with the sign turned. A movement of 0.1 px or
    // less in either direction gives no shift.
    EXPECT_EQ(wheelShift(40, 400, 3600), -360);
    EXPECT_FALSE(wheelShift(0.1, 400, 3600));
    EXPECT_FALSE(wheelShift(-0.1, 400, 3600));
    EXPECT_TRUE(wheelShift(0.11, 400, 3600));
    EXPECT_FALSE(wheelShift(40, 0, 3600));
    EXPECT_FALSE(wheelShift(40, 400, NAN));
}
