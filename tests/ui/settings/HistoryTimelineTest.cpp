// The history timeline's geometry and the swatch's colours.

#include "ui/settings/HistoryTimelineLayout.h"
#include "ui/settings/HistoryTimelineView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace ht = historyTimeline;

namespace {

// Periods in days, finest level first; a daily period of std::nullopt never ends.
RetentionPolicy timelinePolicy(qint64 full, qint64 five, qint64 hourly, std::optional<qint64> daily)
{
    return RetentionPolicy { full, five, hourly, daily };
}

} // namespace

TEST(HistoryTimeline, AgePositions)
{
    // Ages between two fixed points are placed on a straight line. Day 1 sits at 0.12 and day 7 at
    // 0.26, so day 3 is 0.12 + 2/6 × 0.14 = 0.1667. Finite ages past 1825 days stay at 0.86, which
    // leaves the end of the track to "forever".
    const struct {
        qint64 days;
        double fraction;
    } cases[] = { { 0, 0.0 }, { 1, 0.12 }, { 3, 0.1667 }, { 45, 0.43 }, { 365, 0.66 }, { 1825, 0.86 }, { 2000, 0.86 },
        { RetentionPolicy::foreverDays, 1.0 } };
    for (const auto& c : cases)
        EXPECT_NEAR(ht::agePosition(c.days), c.fraction, 0.00005) << c.days;
}

TEST(HistoryTimeline, TheDefaultPolicyFillsTheTrack)
{
    const RetentionPolicy standard = timelinePolicy(3, 30, 365, std::nullopt);
    const auto s = ht::stops(standard);
    // Five stops bound four levels: level n runs from stop n to stop n + 1. The last is 1.0
    // because the daily level never ends, so no deleted stretch remains.
    const double expected[] = { 0, 0.1667, 0.40, 0.66, 1.0 };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(s[i], expected[i], 0.00005) << i;
    EXPECT_FALSE(ht::deletedLabel(standard, 512));
    // Only the inner stops become lines, scaled by the width; the track's two ends get none.
    const QList<double> lines = ht::boundaries(standard, 1000);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_NEAR(lines[0], 166.67, 0.01);
    EXPECT_NEAR(lines[1], 400, 1e-9);
    EXPECT_NEAR(lines[2], 660, 1e-9);
}

TEST(HistoryTimeline, NamesWhereThereIsRoomAndTheDeletedStretch)
{
    const RetentionPolicy small = timelinePolicy(1, 7, 30, 365);
    // The stops are 0, 0.12, 0.26, 0.40 and 0.66, so at 512 points the 5-minute level has 0.14 ×
    // 512 = 71.7. That is enough for its shorter name. A skipped level leaves no gap in the list,
    // so the level is read from the entry, not from its index.
    const QList<ht::LevelName> names = ht::levelNames(small, 512);
    ASSERT_EQ(names.size(), 3); // full detail's 61.4 points are below the 80.4 it needs
    EXPECT_EQ(names[0].level, 1);
    EXPECT_EQ(names[0].label.text, QStringLiteral("5-minute"));
    EXPECT_EQ(names[2].label.text, QStringLiteral("Daily"));
    const std::optional<ht::Label> deleted = ht::deletedLabel(small, 512);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->text, QStringLiteral("Deleted"));
    // From the daily level's end to the track's end: (1 - 0.66) × 512.
    EXPECT_NEAR(deleted->frame.width(), 174.08, 0.01);
}

TEST(HistoryTimeline, TickLabelsTakeTwoRowsWhereTheyCrowd)
{
    const QList<ht::TickLabel> ticks = ht::tickLabels(timelinePolicy(1, 7, 30, 365), 300);
    ASSERT_EQ(ticks.size(), 4);
    const double positions[] = { 36, 78, 120, 198 };
    // Labels are 76 points wide, so neighbours 42 apart would overlap in one row. Alternating
    // leaves 84 points between the centres in row 1 and 120 in row 0.
    const int rows[] = { 1, 0, 1, 0 };
    const char* texts[] = { "1 day", "1 week", "1 month", "1 year" };
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(ticks[i].position, positions[i], 1e-9) << i;
        EXPECT_EQ(ticks[i].row, rows[i]) << i;
        EXPECT_EQ(ticks[i].label.text, QString::fromUtf8(texts[i]));
    }
    // Near either edge a label stays inside: from 0 at least, to W - 76 at most.
    EXPECT_EQ(ticks[0].label.frame.left(), 0);
    // "Forever" belongs to position 300, the track's very end. Its frame is pushed back inside,
    // and right alignment keeps the text at the edge it marks.
    const QList<ht::TickLabel> endless = ht::tickLabels(timelinePolicy(3, 30, 365, std::nullopt), 300);
    EXPECT_EQ(endless[3].label.frame.left(), 300 - 76);
    EXPECT_EQ(endless[3].label.text, QStringLiteral("Forever"));
    EXPECT_EQ(endless[3].label.alignment, Qt::AlignRight);
}

TEST(HistoryTimeline, TheIllustrationKeepsSpikesAsBands)
{
    const std::vector<double>& samples = ht::illustrationSamples();
    ASSERT_EQ(samples.size(), 4224u);
    for (const double value : samples)
        ASSERT_TRUE(value >= 2 && value <= 98);
    // One of the spikes. The checks below look for its value, 88, in every level.
    EXPECT_EQ(samples[296], 88);

    // Each level's stretch holds one spike; at this width a coarse bucket
    // holds several samples beside the spike's, so its mean stays below it.
    const double width = 512;
    // With 100 points of height one unit of value is one point, and y grows downwards, so a spike
    // of 88 lies at y = 12.
    const double height = 100;
    const auto levels = ht::illustration(ht::stops(timelinePolicy(3, 30, 365, std::nullopt)), width, height);
    // The smallest y is the line's highest point on screen.
    const auto lowest = [](const QList<QPointF>& line) {
        double y = 1e9;
        for (const QPointF& point : line)
            y = std::min(y, point.y());
        return y;
    };
    EXPECT_NEAR(lowest(levels[0].line), 12, 1e-9); // full detail reaches 88
    EXPECT_TRUE(levels[0].bands.isEmpty());
    for (size_t n = 1; n < 4; ++n) {
        // Without any band this stays at 1e9, and the check below fails.
        double top = 1e9;
        for (const QRectF& band : levels[n].bands)
            top = std::min(top, band.top());
        EXPECT_NEAR(top, 12, 1e-9) << n;          // the band's top reaches 88
        EXPECT_GT(lowest(levels[n].line), 12) << n; // the line stays at the mean
    }
}

TEST(HistoryTimeline, SwatchesAreFainterInTheLightScheme)
{
    for (const Look look : { Look::light, Look::dark }) {
        const TarnelTheme theme = TarnelTheme::forLook(look);
        QImage image(28, 12, QImage::Format_ARGB32);
        // A transparent ground leaves only the pattern's own alpha to measure.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintHistoryPattern(painter, QRectF(0, 0, 28, 12), 1, theme);
        painter.end();
        // Source-over adds what the bar lets through of the fill: 0.85 + 0.18 × 0.15 = 0.877 in
        // the dark scheme, 0.90 + 0.11 × 0.10 = 0.911 in the light one.
        const bool dark = look != Look::light;
        // A bar (spacing 7, width 1) is drawn over the fill: 0.85 or 0.90 over 0.18 or 0.11.
        const double bar = dark ? 0.85 + 0.18 * 0.15 : 0.90 + 0.11 * 0.10;
        // Bars start at x = 0, 7, 14 and so on, so x = 0 hits one and x = 3 only the fill. The
        // tolerance covers alpha being stored in 8 bits.
        EXPECT_NEAR(image.pixelColor(0, 6).alphaF(), bar, 0.01);
        EXPECT_NEAR(image.pixelColor(3, 6).alphaF(), dark ? 0.18 : 0.11, 0.01); // between bars
    }
}
