/*
 * Pins the exact text two formatters give for sizes and uptimes. Each test walks a table and
 * reports the failing input, so one bad row doesn't hide the others.
 */
#include "model/SizeText.h"

#include <gtest/gtest.h>

// Strictly between 0 and 1 the value is shown times 1024: 0.999 gives 1022.976, hence 1023.0M.
// Negative values stay in G.
TEST(SizeText, GigabytesTakeMegabytesOnlyBetweenZeroAndOne)
{
    const struct {
        double gigabytes;
        const char* text;
    } cases[] = {
        { 0.25, "256.0M" }, { 0.5, "512.0M" }, { 0.999, "1023.0M" }, { 0, "0.0G" }, { 1, "1.0G" },
        { 1.5, "1.5G" }, { 1024, "1024.0G" }, { -2, "-2.0G" }, { 0.25 / 1024 * 0.25, "0.1M" },
        { 2.25, "2.2G" }, // printf rounds ties to even
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatGigabytes(c.gigabytes), QString::fromLatin1(c.text)) << c.gigabytes;
}

// Leftover seconds are dropped and zero units skipped: 86459 is a day and 59 seconds, shown as 1
// day.
TEST(SizeText, UptimeNamesDaysHoursAndMinutes)
{
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = {
        { 0, "up < 1 minute" }, { 59, "up < 1 minute" }, { 60, "up 1 minute" }, { 119, "up 1 minute" },
        { 120, "up 2 minutes" }, { 3600, "up 1 hour" }, { 3661, "up 1 hour, 1 minute" },
        { 7320, "up 2 hours, 2 minutes" }, { 86400, "up 1 day" }, { 86459, "up 1 day" },
        { 90000, "up 1 day, 1 hour" }, { 90061, "up 1 day, 1 hour, 1 minute" }, { 172800, "up 2 days" },
        { -5, "up < 1 minute" }, { 86400 + 120, "up 1 day, 2 minutes" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatUptime(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}
