/*
 * Pins down the numbers and texts along a chart's axes: the value range and its ticks, the time
 * ticks, the midnights of a zone and the day labels, together with the named time ranges. Most
 * tests walk a table of inputs and expected results and print the failing input. Values are
 * largely compared exactly, because rounding and the way sums are built up are part of what is
 * checked. Times are seconds since 1970, held as doubles.
 */
#include "ui/charts/data/ChartAxes.h"

#include "app/TimeRange.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <cmath>
#include <limits>

namespace {

// Each value's index serves as its date, so the points lie one second apart in list order.
ChartSeries seriesOf(const QList<double>& values)
{
    ChartSeries s;
    s.label = QStringLiteral("s");
    for (qsizetype i = 0; i < values.size(); ++i)
        s.data.append({ double(i), values[i] });
    return s;
}

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

} // namespace

TEST(TimeRangeLabels, OnlyTheExactLabelsNameARange)
{
    EXPECT_EQ(timeRangeFromLabel(u"24H"), TimeRange::twentyFourHours);
    EXPECT_EQ(timeRangeFromLabel(u"30D"), TimeRange::thirtyDays);
    // Case, a leading space, an unknown length and the empty text each give no range; the text is
    // neither trimmed nor folded.
    for (const char16_t* text : { u"24h", u" 24H", u"1D", u"" })
        EXPECT_FALSE(timeRangeFromLabel(QStringView(text)).has_value());
    EXPECT_EQ(allTimeRanges().first(), TimeRange::oneHour);
    EXPECT_EQ(allTimeRanges().last(), TimeRange::thirtyDays);
    EXPECT_EQ(timeRangeSeconds(TimeRange::sevenDays), 604800);
    EXPECT_EQ(timeRangeSeconds(TimeRange::thirtyDays), 2592000);
}

// The upper end is the largest value plus a tenth of it, but at least 1: 200 gives 220, 5 gives 6
// and -0.5 gives 0.5. With -1 the end falls on 0 and with -3 below it, so there is no usable span.
// For 1.7e308 the added tenth exceeds the largest double and the end becomes infinite.
TEST(ChartAxes, AutomaticRangeStartsAtZeroWithATenPercentMargin)
{
    ChartSeries band = seriesOf({ 50 });
    // The high of 300 sets the range, 300 + 30 = 330, although the average is 40 and the line's
    // only value is 50.
    band.band.append({ 0, 60, 40, 30, 300 });
    ChartSeries runs = seriesOf({});
    // This series has no points of its own, so the 10 in its raw run is the only source of the
    // range 0 to 11.
    runs.rawSegments = QList<ChartRun> { { { 0, 10 } } };
    const struct {
        const char* name;
        std::optional<ValueRange> fixed;
        QList<ChartSeries> series;
        ValueRange range;
    } cases[] = {
        { "no series", std::nullopt, {}, { 0, 110 } },
        { "series without values", std::nullopt, { seriesOf({}), seriesOf({}) }, { 0, 110 } },
        { "largest 5: margin at least 1", std::nullopt, { seriesOf({ 1, 5 }) }, { 0, 6 } },
        { "largest 200", std::nullopt, { seriesOf({ 200, 3 }) }, { 0, 220 } },
        { "a band's high widens it", std::nullopt, { band }, { 0, 330 } },
        { "raw runs count", std::nullopt, { runs }, { 0, 11 } },
        { "fixed range as given", ValueRange { 0, 100 }, { seriesOf({ 500 }) }, { 0, 100 } },
        // Non-finite values are left out; an unusable range becomes 0 ... 110.
        { "NaN and infinity ignored", std::nullopt, { seriesOf({ notANumber, 5, inf, -inf }) }, { 0, 6 } },
        { "only NaN", std::nullopt, { seriesOf({ notANumber }) }, { 0, 110 } },
        { "all zero", std::nullopt, { seriesOf({ 0, 0 }) }, { 0, 1 } },
        { "largest -1: empty", std::nullopt, { seriesOf({ -1, -4 }) }, { 0, 110 } },
        { "largest -3: reversed", std::nullopt, { seriesOf({ -3 }) }, { 0, 110 } },
        { "largest -0.5", std::nullopt, { seriesOf({ -0.5 }) }, { 0, 0.5 } },
        { "fixed span 0", ValueRange { 50, 50 }, {}, { 0, 110 } },
        { "fixed reversed", ValueRange { 10, 0 }, {}, { 0, 110 } },
        { "fixed infinite", ValueRange { 0, inf }, {}, { 0, 110 } },
        { "huge values overflow", std::nullopt, { seriesOf({ 1.7e308 }) }, { 0, 110 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(effectiveYRange(c.fixed, c.series), c.range) << c.name;
}

// The steps in the table are 1, 2 or 5 times a power of ten: 50 for 110, 2 for 6, 0.5 for 1.1.
// Ticks end at the last step inside the range, so 110 itself gets none. A bound that is not finite
// gives no ticks.
TEST(ChartAxes, NiceTicksAccumulateByAddition)
{
    const struct {
        double lower;
        double upper;
        QList<double> ticks;
    } cases[] = {
        { 0, 110, { 0, 50, 100 } },
        { 0, 100, { 0, 50, 100 } },
        { 0, 6, { 0, 2, 4, 6 } },
        { 0, 1.1, { 0, 0.5, 1 } },
        { 5, 23, { 5, 10, 15, 20 } },
        { 0, 0.33, { 0, 0.1, 0.2, 0.1 + 0.1 + 0.1 } },
        { 0, inf, {} },
        { notANumber, 1, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(niceTicks(c.lower, c.upper), c.ticks) << c.lower << " ... " << c.upper;
    // Adding 0.1 three times gives this double, while multiplying 0.1 by 3 and rounding to 0.3
    // would not match. The axis texts below are tested with the same value.
    EXPECT_EQ(niceTicks(0, 0.33).last(), 0.30000000000000004);
    // A step too small to move a huge bound still ends.
    EXPECT_LE(niceTicks(1e17, 1e17 + 1).size(), 1000);
}

// The percent sign is appended, while MB does not appear in the text. 1000.5 is shown without
// decimals and, being a tie, goes to the even 1000.
TEST(ChartAxes, AxisTextsFollowPrintfAndThePercentUnit)
{
    const struct {
        double value;
        const char* unit;
        const char* text;
    } cases[] = {
        { 0, "%", "0%" }, { 50, "%", "50%" }, { 100, "%", "100%" },
        { 0.5, "%", "0.5%" }, // not "0%": a non-whole tick keeps one decimal
        { 0.30000000000000004, "%", "0.3%" },
        { 2.5, "MB", "2.5" }, { 1500, "MB", "1500" }, { 1000.5, "", "1000" }, { 2, "", "2" },
        { 0.25, "", "0.2" }, // printf ties to even
        { 0.30000000000000004, "", "0.3" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatAxisValue(c.value, QString::fromLatin1(c.unit)), QString::fromLatin1(c.text)) << c.value;
}

TEST(ChartAxes, TimeTicksFillTheSlotsAndStayInside)
{
    const ChartSizes sizes = ChartSizes::forScale(ChartUIScale::standard);
    const ChartWindow hour { 1000, 4600 };
    // Five ticks on 400 px lie 100 px and 900 s apart, which puts the third at 1000 + 1800 = 2800.
    // The outer two would be centred on 0 and 400; each is moved inwards by half a label so that
    // its text is not cut off. Only the position moves: the last date stays 4600.
    const QList<TimeTick> ticks = timeTicks(hour, 400, sizes);
    ASSERT_EQ(ticks.size(), 5);
    EXPECT_DOUBLE_EQ(ticks[0].x, 13.95); // 5 characters x 5.58 / 2
    EXPECT_DOUBLE_EQ(ticks[1].x, 100);
    EXPECT_DOUBLE_EQ(ticks[4].x, 400 - 13.95);
    EXPECT_DOUBLE_EQ(ticks[2].date, 2800);
    EXPECT_DOUBLE_EQ(ticks[4].date, 4600);

    // Narrower than two slots: still two labels, flush left and right; on a
    // plot narrower than one label the limits cross.
    for (double width : { 0.0, 100.0, 20.0 }) {
        const QList<TimeTick> two = timeTicks(hour, width, sizes);
        ASSERT_EQ(two.size(), 2) << width;
        // At width 20 the right limit is 20 - 13.95 = 6.05, so the first label lies at 6.05 and
        // the second at 13.95. At width 0 they lie at -13.95 and 13.95.
        EXPECT_DOUBLE_EQ(two[0].x, std::min(13.95, width - 13.95));
        EXPECT_DOUBLE_EQ(two[1].x, std::max(13.95, width - 13.95));
    }

    // A window of exactly one day still takes the short labels.
    EXPECT_TRUE(usesShortTimeLabels(86400));
    EXPECT_FALSE(usesShortTimeLabels(86401));
    // One second more brings the 11-character labels, so the first tick moves in by 30.69 px
    // instead of 13.95.
    EXPECT_DOUBLE_EQ(timeTicks({ 0, 86401 }, 400, sizes).first().x, 11 * 5.58 * 0.5);
    EXPECT_EQ(timeTicks(hour, 400, ChartSizes::forScale(ChartUIScale::larger)).size(), 3); // 112-px slots
}

TEST(ChartAxes, MidnightsFollowTheZonesDaysAcrossDaylightSavingChanges)
{
    const QTimeZone berlin("Europe/Berlin");
    // Without time zone data on the system the zone is invalid, and the dates computed below would
    // mean nothing.
    ASSERT_TRUE(berlin.isValid());
    const auto at = [&berlin](int y, int m, int d, int h) {
        return double(QDateTime(QDate(y, m, d), QTime(h, 0), berlin).toSecsSinceEpoch());
    };
    // Spring: 31 March 2024 has 23 hours; autumn: 27 October 2024 has 25.
    const QList<double> spring = midnightsInWindow({ at(2024, 3, 30, 12), at(2024, 4, 2, 0) }, berlin);
    // The window ends exactly at midnight on 2 April and that midnight is listed: the end is
    // included, the start is not.
    EXPECT_EQ(spring, (QList<double> { at(2024, 3, 31, 0), at(2024, 4, 1, 0), at(2024, 4, 2, 0) }));
    // Stepping by a fixed 86400 s from 31 March would land at 01:00 on 1 April, so the midnights
    // have to come from the calendar.
    EXPECT_EQ(spring[1] - spring[0], 23 * 3600);
    const QList<double> autumn = midnightsInWindow({ at(2024, 10, 26, 12), at(2024, 10, 28, 12) }, berlin);
    ASSERT_EQ(autumn.size(), 2);
    EXPECT_EQ(autumn[1] - autumn[0], 25 * 3600);

    // A window starting at midnight does not list it; one hour without a
    // midnight lists none.
    EXPECT_EQ(midnightsInWindow({ at(2024, 5, 1, 0), at(2024, 5, 1, 23) }, berlin), QList<double> {});
    EXPECT_EQ(midnightsInWindow({ at(2024, 5, 1, 10), at(2024, 5, 1, 11) }, berlin), QList<double> {});
    EXPECT_EQ(midnightsInWindow({ notANumber, 0 }, berlin), QList<double> {});
}

TEST(ChartAxes, DayLabelsChooseAFormatAndThinToFit)
{
    // Both limits belong to the more detailed format: up to 7 days (604800 s) is full, up to 60
    // days (5184000 s) is compact.
    EXPECT_EQ(adaptiveDateFormat(604800), AdaptiveDateFormat::full);
    EXPECT_EQ(adaptiveDateFormat(604801), AdaptiveDateFormat::compact);
    EXPECT_EQ(adaptiveDateFormat(5184000), AdaptiveDateFormat::compact);
    EXPECT_EQ(adaptiveDateFormat(5184001), AdaptiveDateFormat::monthYear);
    EXPECT_DOUBLE_EQ(dayLabelWidth(AdaptiveDateFormat::compact, 1.2), 42 * 1.2);

    const QList<double> seven { 1, 2, 3, 4, 5, 6, 7 };
    const struct {
        QList<double> dates;
        double plotWidth;
        QList<double> kept;
    } cases[] = {
        { {}, 500, {} },
        { seven, 600, seven },           // 7 fit
        { seven, 300, { 1, 4, 7 } },     // 3 fit: every third
        { { 1, 2 }, 50, { 1, 2 } },      // none fit, fewer than three: all
        { seven, 50, { 1, 5 } },         // none fit: two, every fourth
    };
    // The stride is the number of dates divided by the labels that fit, rounded up, counted from
    // the first date. For seven dates and three labels it is 3, which keeps 1, 4 and 7; for two
    // labels it is 4, which keeps 1 and 5.
    for (const auto& c : cases)
        EXPECT_EQ(thinLabels(c.dates, c.plotWidth, 70), c.kept) << c.plotWidth;
}
