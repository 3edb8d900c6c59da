// The gauges' rules: threshold levels, the ring's figure and geometry, the
// bar's fill and amount text, the warm-up and recovery marks, the status
// bar's polling text and the time range bar's controls and chips.

#include "ui/dashboard/AlertTiming.h"
#include "ui/dashboard/GaugeRules.h"
#include "ui/dashboard/StatusBarText.h"
#include "ui/dashboard/TimeRangeRules.h"
#include "ui/dashboard/TextFitting.h"
#include "ui/shell/TarnelTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks plain functions that turn numbers into levels, colours, texts and lengths, without a
// model or a window. Tables of inputs and expected results are looped over, and where a row is
// streamed into the message it names the failing case. Several functions feed one another:
// barPercent gives the figure that thresholdLevel judges, and alertTiming gives the period that
// alertTimingFraction measures, whose kind of result timingLineWidth turns into a length.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
// Infinity and not-a-number need separate rows, as they part ways: infinity is critical and fills
// the ring, not-a-number is ok and leaves it empty, yet both read as a dash.
const double infinity = std::numeric_limits<double>::infinity();

} // namespace

TEST(GaugeRules, ThresholdLevelsIncludeEquality)
{
    struct Case {
        double value;
        ThresholdLevel level;
    };
    // A value equal to a threshold already has its level: 80 is a warning and 90 critical, while
    // 89.99 is still a warning. Not-a-number compares false with both thresholds and so stays ok.
    const Case cases[] = { { 79.9, ThresholdLevel::ok }, { 80, ThresholdLevel::warning }, { 89.99, ThresholdLevel::warning },
        { 90, ThresholdLevel::critical }, { 150, ThresholdLevel::critical }, { -2, ThresholdLevel::ok },
        { notANumber, ThresholdLevel::ok }, { infinity, ThresholdLevel::critical } };
    for (const Case& c : cases)
        EXPECT_EQ(thresholdLevel(c.value, 80, 90), c.level) << c.value;
    // A level maps to two colour families, status colours and system colours, and the two must not
    // be mixed up.
    EXPECT_EQ(statusColorName(ThresholdLevel::warning), ThemeColor::statusWarning);
    EXPECT_EQ(systemColorName(ThresholdLevel::critical), ThemeColor::red);
}

TEST(GaugeRules, RingFigureFillAndGeometry)
{
    struct Case {
        double value;
        const char* figure;
        double fill;
    };
    // The fill is the value over 100, held between 0 and 1, but the figure is not held: 150 fills
    // the ring once and still reads 150.0%. A trace such as 0.05 reads <0.1% rather than zero.
    // 99.96 rounds to 100.0% while its fill stays 0.9996. 42.25 is an exact tie in binary and goes
    // to the even digit, 42.2.
    const Case cases[] = { { 0, "0.0%", 0 }, { 0.05, "<0.1%", 0.0005 }, { 0.1, "0.1%", 0.001 }, { 99.96, "100.0%", 0.9996 },
        { -2, "-2.0%", 0 }, { 150, "150.0%", 1 }, { notANumber, "—", 0 }, { infinity, "—", 1 }, { 42.25, "42.2%", 0.4225 } };
    for (const Case& c : cases) {
        EXPECT_EQ(ringFigureText(c.value), QString::fromUtf8(c.figure)) << c.value;
        EXPECT_NEAR(ringFillFraction(c.value), c.fill, 1e-12) << c.value;
    }
    // The line is an eleventh of the diameter: 64 gives about 5.82 and 110 gives exactly 10.
    EXPECT_NEAR(ringLineWidth(64), 64.0 / 11, 1e-12);
    // The figure's size is 0.22 of the diameter: 64 gives 14.08 and 110 gives 24.2.
    EXPECT_NEAR(ringFigurePixelSize(64), 14.08, 1e-12);
    EXPECT_EQ(ringLineWidth(110), 10);
    EXPECT_NEAR(ringFigurePixelSize(110), 24.2, 1e-12);
    // The line never gets thinner than 4: 44 / 11 just reaches it, 30 / 11 would be about 2.7, and
    // a diameter of 0 gets 4 too.
    for (const double small : { 44.0, 30.0, 0.0 })
        EXPECT_EQ(ringLineWidth(small), 4);
}

TEST(GaugeRules, BarFillAndAmountText)
{
    struct Case {
        double value;
        double maxValue;
        double percent;
        double fill;
    };
    // The percentage is not held to a range, the fill is: 30 of 20 is 150 % with a full bar, -1 of
    // 20 is -5 % with an empty one. A total of 0 gives 0 instead of a division.
    const Case cases[] = { { 5, 20, 25, 0.25 }, { 5, 0, 0, 0 }, { 30, 20, 150, 1 }, { -1, 20, -5, 0 }, { notANumber, 20, notANumber, 0 } };
    for (const Case& c : cases) {
        // Not-a-number is unequal even to itself, so EXPECT_EQ could not pass for that row.
        if (std::isnan(c.percent))
            EXPECT_TRUE(std::isnan(barPercent(c.value, c.maxValue)));
        else
            EXPECT_EQ(barPercent(c.value, c.maxValue), c.percent);
        EXPECT_EQ(barFillFraction(c.value, c.maxValue), c.fill);
    }
    // A bar without a total compares 0 % with the thresholds.
    EXPECT_EQ(thresholdLevel(barPercent(50, 0), 80, 90), ThresholdLevel::ok);

    struct Text {
        double value;
        double maxValue;
        const char* unit;
        const char* text;
    };
    // The unit must be exactly "GB" to get the short form, where an amount above 0 and below 1
    // turns into M: 0.5 × 1024 is 512.0M, but 0 stays 0.0G. 1024 stays in G. Other units, "gb"
    // included, are written once at the end, and an empty unit leaves the space before it. 0.25 is
    // a tie and goes to 0.2.
    const Text texts[] = { { 0.5, 20, "GB", "512.0M / 20.0G" }, { 0, 20, "GB", "0.0G / 20.0G" },
        { 1.5, 1024, "GB", "1.5G / 1024.0G" }, { 512, 2048, "MB", "512.0 / 2048.0 MB" },
        { 0.5, 20, "gb", "0.5 / 20.0 gb" }, { 0.25, 2, "", "0.2 / 2.0 " } };
    for (const Text& t : texts)
        EXPECT_EQ(barAmountText(t.value, t.maxValue, QString::fromUtf8(t.unit)), QString::fromUtf8(t.text)) << t.text;
}

TEST(AlertTiming, MarksFollowTheStateAndThePeriod)
{
    const QDateTime since = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    struct Case {
        const char* what;
        MetricAlertState state;
        int warmup;
        int recovery;
        // Empty where no mark is expected; the colour of such a row is then not compared.
        std::optional<int> window;
        ThemeColor color;
    };
    // Warming takes the warm-up period and its severity's colour; recovering takes the recovery
    // period and the OK colour, here even after a critical alert. A period of 0 or -1 gives no
    // mark, and neither do the alerting and normal states.
    const Case cases[] = {
        { "warming", MetricAlertState::warming(since, AlertSeverity::warning), 60, 20, 60, ThemeColor::statusWarning },
        { "recovering", MetricAlertState::recovering(since, AlertSeverity::critical), 60, 20, 20, ThemeColor::statusOK },
        { "warming without a warm-up", MetricAlertState::warming(since, AlertSeverity::warning), 0, 20, std::nullopt, {} },
        { "recovering without a recovery", MetricAlertState::recovering(since, AlertSeverity::warning), 60, -1, std::nullopt, {} },
        { "alerting", MetricAlertState::alerting(since, AlertSeverity::critical), 60, 20, std::nullopt, {} },
        { "normal", MetricAlertState::normal(), 60, 20, std::nullopt, {} },
    };
    for (const Case& c : cases) {
        const std::optional<AlertTiming> timing = alertTiming(c.state, c.warmup, c.recovery);
        // Must stop the test on a mismatch: the lines below read c.window, which would be empty if
        // a mark appeared unexpectedly.
        ASSERT_EQ(timing.has_value(), c.window.has_value()) << c.what;
        if (timing) {
            EXPECT_EQ(timing->windowSeconds, *c.window) << c.what;
            EXPECT_EQ(timing->color, c.color) << c.what;
            EXPECT_EQ(timing->since, since);
        }
    }

    const AlertTiming sixty { since, 60, ThemeColor::statusWarning };
    // 30 s of 60 is 0.5. Past the end, 90 s of 60, the fraction stays at 1.
    EXPECT_EQ(alertTimingFraction(sixty, since.addSecs(30)), 0.5);
    EXPECT_EQ(alertTimingFraction(sixty, since.addSecs(90)), 1);
    EXPECT_EQ(alertTimingFraction(sixty, since), 0);
    // A clock that reads earlier than the start gives 0, not a negative fraction.
    EXPECT_EQ(alertTimingFraction(sixty, since.addSecs(-5)), 0);
    EXPECT_EQ(alertTimingFraction({ since, 20, ThemeColor::statusOK }, since.addSecs(25)), 1);
    // The fraction times the width, 0.25 × 200 = 50; a negative or undefined fraction draws
    // nothing.
    EXPECT_EQ(timingLineWidth(0.25, 200), 50);
    EXPECT_EQ(timingLineWidth(-1, 200), 0);
    EXPECT_EQ(timingLineWidth(notANumber, 200), 0);
}

TEST(StatusBarText, PollingTextAndItems)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Parts of a unit are dropped, not rounded: 59.9 is 59s and 119 is 1m. Minutes are the largest
    // unit, so 7200 is 120m. 1e19 is finite but beyond a signed 64-bit integer, which ends near
    // 9.2e18, and gets the dash as well.
    const Case cases[] = { { 30, "30s" }, { 59.9, "59s" }, { 60, "1m" }, { 119, "1m" }, { 120, "2m" }, { 7200, "120m" },
        { notANumber, "—" }, { infinity, "—" }, { -infinity, "—" }, { 1e19, "—" } };
    for (const Case& c : cases)
        EXPECT_EQ(pollingText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;

    const auto labels = [](const QList<StatusBarItem>& items) {
        QStringList list;
        for (const StatusBarItem& item : items)
            list.append(item.label);
        return list;
    };
    // A missing uptime or load drops its item instead of showing it empty, and POLL stays last.
    EXPECT_EQ(labels(statusBarLeadingItems(std::nullopt, std::nullopt, 30)), QStringList({ "POLL" }));
    EXPECT_EQ(labels(statusBarLeadingItems(QStringLiteral("up 2 days"), std::nullopt, 30)), QStringList({ "UPTIME", "POLL" }));
    EXPECT_EQ(labels(statusBarLeadingItems(QStringLiteral("up"), QStringLiteral("0.10 · 0.20 · 0.30"), 30)),
        QStringList({ "UPTIME", "LOAD", "POLL" }));
    EXPECT_EQ(statusBarSshItem(QStringLiteral("root@a:22")), (StatusBarItem { QStringLiteral("SSH"), QStringLiteral("root@a:22") }));
}

TEST(StatusBarText, LeadingValuesGiveUpWidthBeforePoll)
{
    // Widths are taken from the left first. In the second row 520 is wanted and 300 there, so the
    // uptime gives up 220 and keeps 180. With 110 the uptime falls to 0 and the load gets 110 - 20
    // = 90. POLL keeps its 20 even when there is no room.
    const struct {
        QList<double> natural;
        double room;
        QList<double> widths;
    } cases[] = {
        { { 80, 100, 20 }, 300, { 80, 100, 20 } }, // all fit
        { { 400, 100, 20 }, 300, { 180, 100, 20 } }, // a long uptime shortens
        { { 400, 100, 20 }, 110, { 0, 90, 20 } }, // then the load
        { { 400, 100, 20 }, 0, { 0, 0, 20 } }, // POLL keeps its own
        { { 20 }, 0, { 20 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(statusBarValueWidths(c.natural, c.room), c.widths) << c.room;
}

// An uptime of the formatter's form gives up its smallest parts whole; any
// other text (busybox's whole line) has no shorter form.
TEST(StatusBarRules, UptimeShortenings)
{
    // The forms run from longest to shortest, each dropping one more part from the end, and the
    // first part always stays: four parts give three forms, one part gives none.
    const struct {
        const char* uptime;
        QStringList shorter;
    } cases[] = {
        { "up 3 weeks, 2 days, 4 hours, 12 minutes",
            { QStringLiteral("up 3 weeks, 2 days, 4 hours"), QStringLiteral("up 3 weeks, 2 days"), QStringLiteral("up 3 weeks") } },
        { "up 1 day, 1 hour", { QStringLiteral("up 1 day") } },
        { "up 12 days", {} },
        { "up < 1 minute", {} },
        { " 14:02:11 up 12 days,  3:04,  load average: 0.42, 0.38, 0.31", {} },
        { "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(statusBarUptimeShortenings(QString::fromUtf8(c.uptime)), c.shorter) << c.uptime;
}

TEST(TimeRangeRules, ControlsFollowTheWindow)
{
    // Live means the window ends at the present, so going back is possible but going forward or to
    // now is not.
    const TimeRangeControls live = timeRangeControls(TimeRange::oneHour, true);
    EXPECT_TRUE(live.backEnabled);
    EXPECT_FALSE(live.forwardEnabled);
    EXPECT_FALSE(live.nowEnabled);
    EXPECT_EQ(live.nowTint, ThemeColor::statusOK);
    EXPECT_EQ(live.nowTooltip, QStringLiteral("Already at the latest data"));
    const TimeRangeControls panned = timeRangeControls(TimeRange::sevenDays, false);
    EXPECT_TRUE(panned.forwardEnabled);
    EXPECT_TRUE(panned.nowEnabled);
    EXPECT_EQ(panned.nowTint, ThemeColor::accent);
    EXPECT_EQ(panned.nowTooltip, QStringLiteral("Snap to now"));
    EXPECT_EQ(panned.backTooltip, QStringLiteral("Jump back 7D"));
    EXPECT_EQ(panned.forwardTooltip, QStringLiteral("Jump forward 7D"));
}

TEST(TimeRangeRules, ChipsInOrderWithCapsuleHitAreas)
{
    QFont font = textFont(TextStyle::caption, QFont::DemiBold);
    // A fixed pixel size; the layout and the width expectation below must measure with this same
    // font.
    font.setPixelSize(11);
    const RangeChipLayout layout = rangeChipLayout(QFontMetricsF(font));
    QStringList labels;
    for (const RangeChip& chip : layout.chips)
        labels.append(chip.label);
    EXPECT_EQ(labels, QStringList({ "1H", "4H", "8H", "12H", "24H", "7D", "30D" }));
    const RangeChip& first = layout.chips[0];
    const RangeChip& second = layout.chips[1];
    // Chips start 3 in from the edges and stand 2 apart, which makes the whole 3 + 3 higher than a
    // chip.
    EXPECT_EQ(first.rect.left(), 3);
    EXPECT_EQ(first.rect.top(), 3);
    EXPECT_EQ(second.rect.left(), first.rect.right() + 2);
    EXPECT_GE(first.rect.width(), 24 + QFontMetricsF(font).horizontalAdvance(QStringLiteral("1H")));
    EXPECT_EQ(layout.size.height(), first.rect.height() + 6);

    // The whole capsule selects, not only the text; the gap and the corners do not.
    EXPECT_EQ(layout.rangeAt(first.rect.center()), TimeRange::oneHour);
    // Half the height in from the left is where the round end meets the straight top edge, so one
    // pixel down is still inside the capsule.
    EXPECT_EQ(layout.rangeAt(QPointF(second.rect.left() + second.rect.height() / 2, second.rect.top() + 1)), TimeRange::fourHours);
    EXPECT_EQ(layout.rangeAt(QPointF(first.rect.right() + 1, first.rect.center().y())), std::nullopt);
    // Inside the chip's rectangle but outside its rounded end, so a plain rectangle test would
    // fail here.
    EXPECT_EQ(layout.rangeAt(first.rect.topLeft() + QPointF(0.5, 0.5)), std::nullopt);
    EXPECT_EQ(layout.rangeAt(layout.chips.last().rect.center()), TimeRange::thirtyDays);

    // The highlight moves between chips, eased, and lands on the new one.
    EXPECT_EQ(chipHighlightRect(first.rect, second.rect, 0), first.rect);
    EXPECT_EQ(chipHighlightRect(first.rect, second.rect, 1), second.rect);
    // The easing is symmetric, so half the time is also half the way.
    EXPECT_NEAR(chipHighlightRect(first.rect, second.rect, 0.5).left(), (first.rect.left() + second.rect.left()) / 2, 1e-9);
}

TEST(TextFitting, ShrinksToTheSmallestScaleBeforeEliding)
{
    QFont font = monospacedFont(22, QFont::DemiBold);
    const FittedText fits = fitText(QStringLiteral("42%"), font, 400, 0.6);
    EXPECT_EQ(fits.font.pixelSize(), 22);
    EXPECT_EQ(fits.text, QStringLiteral("42%"));

    const QString longer = QStringLiteral("1234567890");
    const double full = QFontMetricsF(font).horizontalAdvance(longer);
    // At 80 % of the natural width, a scale between 0.6 and 1 is enough, so the text must stay
    // whole.
    const FittedText shrunk = fitText(longer, font, full * 0.8, 0.6);
    EXPECT_LT(shrunk.font.pixelSize(), 22);
    EXPECT_GE(shrunk.font.pixelSize(), 14);
    EXPECT_EQ(shrunk.text, longer);

    // 30 % is less than the smallest scale can reach, so the font stops at its minimum and the
    // text is cut at the end with an ellipsis.
    const FittedText elided = fitText(longer, font, full * 0.3, 0.6);
    EXPECT_EQ(elided.font.pixelSize(), 14); // 0.6 × 22 = 13.2, whole pixels
    EXPECT_TRUE(elided.text.endsWith(QChar(0x2026)));
}
