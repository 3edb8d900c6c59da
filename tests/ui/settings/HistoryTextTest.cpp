// The History pane's texts and sizes, and the customise sheet's.

#include "ui/settings/HistoryText.h"

#include <gtest/gtest.h>

namespace {

// The periods go from finest to coarsest level and count days of age. Only the daily one may be
// absent, and std::nullopt there means the level never ends.
RetentionPolicy policy(qint64 full, qint64 five, qint64 hourly, std::optional<qint64> daily)
{
    return RetentionPolicy { full, five, hourly, daily };
}

// Matches the 50 MB preset period for period, which the headline test below relies on. Changing
// one number turns it into a custom policy and changes most expected texts.
const RetentionPolicy standard = policy(3, 30, 365, std::nullopt);

} // namespace

TEST(HistoryText, SizesOfByteCounts)
{
    // Megabytes are decimal, 1e6 bytes. The history form rounds to whole megabytes but never shows
    // less than 1, so 0.4 MB reads "1 MB". The detailed form keeps one decimal below 10 MB, judged
    // before rounding: 9.96 gives "10.0 MB", 10.4 gives "10 MB".
    const struct {
        double bytes;
        const char* history;  // formatHistorySize
        const char* detailed; // the sheet's rows and the yearly growth
    } cases[] = {
        { 400000, "1 MB", "0.4 MB" },
        { 905822, "1 MB", "0.9 MB" },
        { 9960000, "10 MB", "10.0 MB" },
        { 10400000, "10 MB", "10 MB" },
        { 999400000, "999 MB", "999 MB" },
        { 999600000, "1000 MB", "1000 MB" }, // the switch to gigabytes is judged before rounding
        { 1500000000, "1.5 GB", "1.5 GB" },
        { 2000000000, "2 GB", "2 GB" },
        { 10040000000, "10 GB", "10 GB" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatHistorySize(c.bytes), QString::fromUtf8(c.history)) << c.bytes;
        EXPECT_EQ(detailedHistorySize(c.bytes), QString::fromUtf8(c.detailed)) << c.bytes;
    }
    // The order is the slider's: the index in this list is the step, so step 3 is "50 MB".
    EXPECT_EQ(historySizeLabels(), QStringList({ "10 MB", "25 MB", "50 MB", "100 MB", "250 MB", "500 MB", "1 GB" }));
}

TEST(HistoryText, ThePaneForThe50MBPresetAndFourServers)
{
    const HistorySetting setting = HistorySetting::fromPolicy(standard);
    EXPECT_EQ(historyHeadline(setting), QStringLiteral("With 50 MB per server, Tarnel keeps"));
    // Levels are addressed by index, 0 for full detail to 3 for daily.
    const QStringList periods = { historyLevelPeriodText(standard, 0), historyLevelPeriodText(standard, 1),
        historyLevelPeriodText(standard, 2), historyLevelPeriodText(standard, 3) };
    EXPECT_EQ(periods, QStringList({ "up to 3 days old", "up to 1 month old", "up to 1 year old", "Forever" }));
    // The yearly growth stands apart because the endless daily level never fills up.
    EXPECT_EQ(historyUsageSentence(standard), QStringLiteral("Uses about 46 MB once full, plus 0.9 MB a year."));
    // Four times the one-server estimate, multiplied before it is formatted.
    EXPECT_EQ(historySummaryText(4, standard),
        QStringLiteral("4 servers · about ") + formatHistorySize(4 * standard.estimatedBytes()) + QStringLiteral(" in total"));
    // Repeated as a literal, since the expectation above uses the same formatter and would follow
    // it into an error.
    EXPECT_EQ(historySummaryText(4, standard), QStringLiteral("4 servers · about 184 MB in total"));
    EXPECT_EQ(historySummaryText(1, standard), QStringLiteral("1 server · about 46 MB in total"));
    EXPECT_EQ(historySummaryText(0, standard), QStringLiteral("No servers yet"));
    const HistorySizeValue value = historySizeValue(setting);
    // A preset shows its nominal 50 MB and no estimate, although the policy is estimated at about
    // 46 MB.
    EXPECT_FALSE(value.estimate);
    EXPECT_EQ(value.label, QStringLiteral("50 MB"));
}

TEST(HistoryText, TheDailyLevelEndingAndCustomPeriods)
{
    const RetentionPolicy small = HistorySetting::presets()[0]; // 1/7/30/365
    // A daily period that is set adds "then deleted", and the sentence below loses its yearly
    // growth.
    EXPECT_EQ(historyLevelPeriodText(small, 3), QStringLiteral("up to 1 year old, then deleted"));
    EXPECT_EQ(historyUsageSentence(small), QStringLiteral("Uses about %1 once full.").arg(formatHistorySize(small.estimatedBytes())));

    // No preset has these periods, so there is no step, and the headline and value fall back to
    // the custom wording.
    const HistorySetting custom = HistorySetting::fromPolicy(policy(14, 60, 365, std::nullopt));
    ASSERT_FALSE(custom.step);
    EXPECT_EQ(historyHeadline(custom), QStringLiteral("With your custom periods, Tarnel keeps"));
    const HistorySizeValue value = historySizeValue(custom);
    EXPECT_EQ(value.estimate, QStringLiteral("≈ ") + formatHistorySize(custom.policy.estimatedBytes()));
    EXPECT_EQ(value.label, QStringLiteral("Custom"));

    // Three servers of about 500 MB each read as gigabytes.
    const RetentionPolicy large = policy(90, 365, 1825, std::nullopt);
    const double each = large.estimatedBytes();
    // Guards the premise: below 1e9 bytes in total the text would rightly say MB and the last
    // check would mean nothing.
    ASSERT_GT(3 * each, 1e9);
    EXPECT_EQ(historySummaryText(3, large),
        QStringLiteral("3 servers · about ") + formatHistorySize(3 * each) + QStringLiteral(" in total"));
    EXPECT_TRUE(historySummaryText(3, large).contains(QStringLiteral(" GB in total")));
}

TEST(HistoryText, TheCustomiseSheetsRowsAndTotal)
{
    // The first three rows add up to the total: 2.7 + 21 + 22 = 45.7, shown as 46. The endless
    // daily level is a rate and stays out of it.
    EXPECT_EQ(historyLevelSpaceText(standard, 0), QStringLiteral("2.7 MB"));
    EXPECT_EQ(historyLevelSpaceText(standard, 1), QStringLiteral("21 MB"));
    EXPECT_EQ(historyLevelSpaceText(standard, 2), QStringLiteral("22 MB"));
    EXPECT_EQ(historyLevelSpaceText(standard, 3), QStringLiteral("0.9 MB a year"));
    EXPECT_EQ(historyTotalText(standard), QStringLiteral("≈ 46 MB"));
    EXPECT_EQ(historyYearlyGrowthText(standard), QStringLiteral("+ 0.9 MB a year"));

    // A daily level that ends: a plain size, counted in the total, no growth.
    const RetentionPolicy ending = policy(3, 30, 365, 1825);
    EXPECT_FALSE(historyLevelSpaceText(ending, 3).contains(QStringLiteral("a year")));
    EXPECT_FALSE(historyYearlyGrowthText(ending));
    EXPECT_GT(ending.estimatedBytes(), standard.estimatedBytes());

    // A period that is no whole week, month or year count falls back to days, as 45 does.
    const struct {
        qint64 days;
        const char* label;
    } options[] = { { 7, "1 week old" }, { 182, "6 months old" }, { 1825, "5 years old" },
        { RetentionPolicy::foreverDays, "Forever" }, { 45, "45 days old" } };
    for (const auto& o : options)
        EXPECT_EQ(historyPeriodOptionLabel(o.days), QString::fromUtf8(o.label));

    // The endless daily level still gets a finite share of the bar, smaller than full detail's.
    const auto widths = historyShareWidths(standard, 200);
    EXPECT_NEAR(widths[0] + widths[1] + widths[2] + widths[3], 200, 1e-9);
    EXPECT_LT(widths[3], widths[0]);
}

TEST(HistoryText, LevelNames)
{
    EXPECT_EQ(historyLevelName(0), QStringLiteral("Full detail"));
    EXPECT_EQ(historyLevelName(1), QStringLiteral("5-minute averages"));
    EXPECT_EQ(historyLevelName(2, true), QStringLiteral("Hourly"));
    EXPECT_EQ(historyLevelName(3, true), QStringLiteral("Daily"));
}
