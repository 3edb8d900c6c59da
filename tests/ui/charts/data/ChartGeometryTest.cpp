/*
 * Checks how chart data becomes geometry: where the plot sits, how dates and values map to pixels,
 * where a line is broken and how an averaged bucket is drawn. ChartMapping joins a time window and
 * a value range to a plot size, and bandGeometry relies on it. The sizes are chosen so that
 * results can be worked out by hand, such as 0.1 px per second.
 */
#include "ui/charts/data/ChartGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double h10 = 36000; // 10:00 as seconds of a day

ChartSeries line(const QList<ChartPoint>& points)
{
    return ChartSeries { QStringLiteral("l"), Qt::blue, points, {}, std::nullopt };
}

} // namespace

TEST(ChartGeometry, PlotSitsBesideTheGutterAboveTheLabelRows)
{
    // Of the height of 140, 10 lies above the plot and 140 - 10 - 94 = 36 stays below it for the
    // labels.
    EXPECT_EQ(plotRectangle(400, 140), QRectF(44, 10, 356, 94));
    const ChartMapping mapping({ 1000, 2000 }, { 0, 100 }, 200, 100);
    EXPECT_DOUBLE_EQ(mapping.x(1500), 100);
    // 100 s before the start of a 1000 s window is a tenth of 200 px to the left. Dates may leave
    // the plot like this, whereas dataY holds values at its edges.
    EXPECT_DOUBLE_EQ(mapping.x(900), -20); // not clamped
    EXPECT_DOUBLE_EQ(mapping.gridY(25), 75);
    EXPECT_DOUBLE_EQ(mapping.dataY(150), 0);  // above the range: top edge
    EXPECT_DOUBLE_EQ(mapping.dataY(-5), 100); // below: bottom edge
    EXPECT_TRUE(mapping.isDrawable());
    EXPECT_FALSE(ChartMapping({ 1000, 1000 }, { 0, 100 }, 200, 100).isDrawable());
    EXPECT_FALSE(ChartMapping({ 1000, 2000 }, { 0, 100 }, 0, 100).isDrawable());
}

// The points stand at 10:00, 10:30 and 11:00. A gap splits a pair when it starts at or after the
// earlier point and ends at or before the later one. The gap ending at h10 + 1900 runs past 10:30,
// so it fits inside neither pair.
TEST(ChartGeometry, LinesSplitOnlyAtGapsWhollyBetweenTwoPoints)
{
    const QList<ChartPoint> points { { h10, 1 }, { h10 + 1800, 2 }, { h10 + 3600, 3 } };
    const struct {
        const char* name;
        QList<DataGap> gaps;
        int segments;
    } cases[] = {
        { "no gaps", {}, 1 },
        { "10:05 to 10:20 splits", { { h10 + 300, h10 + 1200 } }, 2 },
        { "09:55 to 10:20 starts before the earlier point", { { h10 - 300, h10 + 1200 } }, 1 },
        { "exactly from point to point", { { h10, h10 + 1800 } }, 2 },
        { "ends after the later point", { { h10 + 300, h10 + 1900 } }, 1 },
        { "two gaps", { { h10 + 300, h10 + 1200 }, { h10 + 2000, h10 + 3000 } }, 3 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(lineSegments(line(points), c.gaps).size(), c.segments) << c.name;
}

TEST(ChartGeometry, RawRunsTakePrecedenceAndBandsAloneDrawNoLine)
{
    ChartSeries s = line({ { 0, 1 }, { 1, 2 } });
    s.band.append({ 0, 60, 1, 0, 2 });
    // The series has two points, yet a band without raw runs suppresses the line.
    EXPECT_TRUE(lineSegments(s, {}).isEmpty());
    s.rawSegments = QList<ChartRun> { { { 5, 1 } }, { { 7, 1 }, { 8, 2 } } };
    EXPECT_EQ(lineSegments(s, {}), *s.rawSegments);
    EXPECT_TRUE(lineSegments(line({}), {}).isEmpty());
}

TEST(ChartGeometry, NonFiniteValuesBreakLinesAndAreNotDrawn)
{
    const double nan = std::nan("");
    const QList<ChartRun> segments = lineSegments(line({ { 0, 1 }, { 1, nan }, { 2, 3 }, { 3, INFINITY }, { 4, 5 } }), {});
    // A point between two unusable values survives as a run of one.
    EXPECT_EQ(segments, (QList<ChartRun> { { { 0, 1 } }, { { 2, 3 } }, { { 4, 5 } } }));
    ChartSeries runs = line({});
    runs.rawSegments = QList<ChartRun> { { { 0, 1 }, { 1, nan }, { 2, 3 } } };
    EXPECT_EQ(lineSegments(runs, {}).size(), 2);
}

TEST(ChartGeometry, BandsAreCutToTheWindowWithAVisibleAverageMark)
{
    const ChartMapping mapping({ 1000, 2000 }, { 0, 100 }, 100, 100);
    // Outside the window on either side: nothing.
    EXPECT_FALSE(bandGeometry({ 800, 200, 50, 40, 60 }, mapping));
    // A bucket that begins exactly at the window's end has no part inside it.
    EXPECT_FALSE(bandGeometry({ 2000, 60, 50, 40, 60 }, mapping));
    EXPECT_FALSE(bandGeometry({ 1500, 60, std::nan(""), 40, 60 }, mapping));

    const std::optional<BandGeometry> straddling = bandGeometry({ 900, 200, 50, 40, 60 }, mapping);
    ASSERT_TRUE(straddling);
    // The bucket covers 900 to 1100; the part from 1000 to 1100 remains, which is 0 to 10 px.
    // Since y grows downwards, the high of 60 lies at 40.
    EXPECT_DOUBLE_EQ(straddling->x0, 0);
    EXPECT_DOUBLE_EQ(straddling->x1, 10);
    EXPECT_DOUBLE_EQ(straddling->yHigh, 40);
    EXPECT_DOUBLE_EQ(straddling->yLow, 60);
    EXPECT_DOUBLE_EQ(straddling->yAverage, 50);

    // One second is 0.1 px: the mark is 2 px centred on the bucket.
    const std::optional<BandGeometry> narrow = bandGeometry({ 1500, 1, 50, 40, 60 }, mapping);
    ASSERT_TRUE(narrow);
    EXPECT_DOUBLE_EQ(narrow->markFrom, narrow->whiskerX - 1);
    EXPECT_DOUBLE_EQ(narrow->markTo, narrow->whiskerX + 1);
    // At the right edge the mark stays inside.
    const std::optional<BandGeometry> edge = bandGeometry({ 1999, 1, 50, 40, 60 }, mapping);
    ASSERT_TRUE(edge);
    // The bucket's centre is at 99.95 px, so a centred mark would reach 100.95.
    EXPECT_DOUBLE_EQ(edge->markTo, 100);
}
