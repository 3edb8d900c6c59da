/*
 * Checks the probe's text report and its counting under contention. The layout test calls the
 * static formatter with fixed tables, so the numbers are exact; the threading test fills a real
 * probe, and reads what report writes to standard error.
 */
#include "model/PerfProbe.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <thread>
#include <vector>

TEST(PerfProbe, ReportLayout)
{
    EXPECT_TRUE(PerfProbe::reportText(5.0, {}, {}).isEmpty());

    // The pair is total seconds and number of records: 0.012 s over 1 record is 12 ms on average,
    // and 0.012 / 5.0 is 0.24 %, shown as 0.2.
    const QString durationsOnly = PerfProbe::reportText(5.0, {}, { { QStringLiteral("StatsStore.flush"), { 0.012, 1 } } });
    const QStringList lines = durationsOnly.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4); // header, "Durations:", one row, the final line feed
    EXPECT_EQ(lines[0], QStringLiteral("\u2500\u2500 PerfProbe (last 5.0s) \u2500\u2500"));
    EXPECT_EQ(lines[1], QStringLiteral("Durations:"));
    EXPECT_EQ(lines[2], QStringLiteral("  ") + QStringLiteral("StatsStore.flush").leftJustified(40)
            + QStringLiteral(" total=  12.0ms n=    1 avg= 12.000ms (~0.2% wall)"));
    EXPECT_TRUE(lines[3].isEmpty());
    EXPECT_FALSE(durationsOnly.contains(QStringLiteral("Counts:")));

    const QString longKey(50, QLatin1Char('k'));
    // The 50-letter key is cut to the 40-column name field so the numbers stay aligned. Rates are
    // count over interval: 10 / 2.0 = 5.0 and 3 / 2.0 = 1.5 per second. The row of 10 comes first
    // although it is given second.
    const QString countsOnly = PerfProbe::reportText(2.0,
        { { QStringLiteral("pollServer"), 3 }, { longKey, 10 } }, {});
    const QStringList countLines = countsOnly.split(QLatin1Char('\n'));
    ASSERT_EQ(countLines.size(), 5);
    EXPECT_EQ(countLines[1], QStringLiteral("Counts:"));
    EXPECT_EQ(countLines[2], QStringLiteral("  ") + QString(40, QLatin1Char('k')) + QStringLiteral("     10  (5.0/s)"));
    EXPECT_EQ(countLines[3], QStringLiteral("  ") + QStringLiteral("pollServer").leftJustified(40)
            + QStringLiteral("      3  (1.5/s)"));
    EXPECT_FALSE(countsOnly.contains(QStringLiteral("Durations:")));
}

TEST(PerfProbe, CountsFromManyThreadsAreAllCounted)
{
    PerfProbe probe;
    std::vector<std::thread> threads;
    // 8 threads of 10000 rounds give 80000 records in each table; an unsynchronised update would
    // lose some.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&probe] {
            for (int i = 0; i < 10000; ++i) {
                probe.count(QStringLiteral("pollServer"));
                // Durations here are close to zero and vary, so only their number is checked
                // below.
                probe.recordDuration(QStringLiteral("StatsCollector.collect"), PerfProbe::now());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Capture starts after the joins, so every record is in the tables when the report is taken.
    testing::internal::CaptureStderr();
    probe.report();
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find(" 80000  ("), std::string::npos) << report;
    EXPECT_NE(report.find("n=80000"), std::string::npos) << report;

    // The tables start afresh: an interval without records writes nothing.
    testing::internal::CaptureStderr();
    probe.report();
    EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
}
