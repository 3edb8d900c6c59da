/*
 * Checks the date and time texts shown in charts against one fixed instant, so that neither the
 * clock nor the machine's own locale and zone decide the outcome. Every text comes from an object
 * built with an explicit locale and time zone.
 */
#include "ui/charts/data/ChartDateText.h"

#include <gtest/gtest.h>

namespace {

constexpr double instant = 1'700'000'000; // 2023-11-14 22:13:20 UTC, 23:13:20 in Berlin

} // namespace

TEST(ChartDateText, FixedPatternsInTheZone)
{
    const ChartDateText text("en_US", QTimeZone("Europe/Berlin"));
    EXPECT_EQ(text.hourMinute(instant), QStringLiteral("23:13"));
    EXPECT_EQ(text.monthDayTime(instant), QStringLiteral("11/14 23:13"));
    // The fraction is cut off, not rounded up to second 21.
    EXPECT_EQ(text.hourMinuteSecond(instant + 0.999), QStringLiteral("23:13:20"));
    EXPECT_EQ(text.hourMinute(instant + 3600), QStringLiteral("00:13"));
    EXPECT_TRUE(text.hourMinute(NAN).isEmpty());
}

TEST(ChartDateText, LocalizedDatesFollowTheLocale)
{
    const ChartDateText english("en_US", QTimeZone("Europe/Berlin"));
    EXPECT_EQ(english.mediumDate(instant), QStringLiteral("Nov 14, 2023"));
    EXPECT_EQ(english.monthDay(instant), QStringLiteral("Nov 14"));
    EXPECT_EQ(english.monthYear(instant), QStringLiteral("Nov 2023"));
    const QString dateTime = english.mediumDateTime(instant);
    // The date and the 12-hour clock time are checked apart, which leaves the separator and the
    // day-period text open.
    EXPECT_TRUE(dateTime.startsWith(QStringLiteral("Nov 14, 2023"))) << dateTime.toStdString();
    EXPECT_TRUE(dateTime.contains(QStringLiteral("11:13:20"))) << dateTime.toStdString();

    const ChartDateText german("de_DE", QTimeZone("Europe/Berlin"));
    EXPECT_EQ(german.mediumDate(instant), QStringLiteral("14.11.2023"));
    EXPECT_EQ(german.monthDay(instant), QStringLiteral("14. Nov."));
}

TEST(ChartDateText, RelativeTimeNamesTheLargestUnitAbbreviated)
{
    const ChartDateText text("en_US", QTimeZone::utc());
    const struct {
        double offset;
        const char* text;
    } cases[] = {
        { -45, "45 sec. ago" }, { -3 * 3600 - 100, "3 hr. ago" }, { 90, "in 1 min." },
        { -2 * 86400, "2 days ago" }, { -15 * 86400, "2 wk. ago" }, { -400 * 86400.0, "1 yr. ago" },
    };
    // Units are cut down, not rounded: 10900 s is 3 hours and 90 s is 1 minute. A negative offset
    // lies in the past.
    for (const auto& c : cases)
        EXPECT_EQ(text.relative(instant + c.offset, instant), QString::fromUtf8(c.text)) << c.offset;
}
