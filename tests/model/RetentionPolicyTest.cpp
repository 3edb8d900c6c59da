/*
 * Pins down how long samples are kept at four levels of detail: which day counts form a valid
 * policy, how a policy maps to one of seven preset steps, and how large the stored data is
 * expected to be. Policies are built from plain day counts and compared as values, so the tables
 * read as before and after. The step is derived from the policy and not taken from the JSON.
 */
#include "model/JsonCoding.h"
#include "model/RetentionPolicy.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

constexpr qint64 F = RetentionPolicy::foreverDays;

// Leaving out the last count keeps the daily level forever, so policy(1, 7, 30) and policy(1, 7,
// 30, 365) differ in that level alone.
RetentionPolicy policy(qint64 full, qint64 five, qint64 hourly, qint64 daily = F)
{
    return RetentionPolicy::fromLevelDays({ full, five, hourly, daily });
}

} // namespace

TEST(RetentionPolicy, Validity)
{
    struct Case {
        RetentionPolicy policy;
        bool valid;
    };
    // Each level must be longer than the one before, so 3, 3, 30 fails. The rows near the limits
    // show the ceilings: 365 days at full detail passes and 366 fails, 730 for five-minute data
    // passes and 731 fails, 1825 for hourly data passes and 1826 fails. The daily level is held to
    // 1825 as well unless it is forever.
    const Case cases[] = {
        { policy(1, 7, 30, 365), true }, { policy(1, 7, 30), true }, { policy(365, 730, 1825), true },
        { policy(3, 30, 365, 1825), true }, { policy(0, 7, 30), false }, { policy(3, 3, 30), false },
        { policy(366, 400, 500), false }, { policy(3, 30, 1826), false }, { policy(3, 30, 365, 365), false },
        { policy(3, 30, 365, 1826), false }, { policy(3, 731, 800), false }, { policy(-1, 7, 30), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.policy.isValid(), c.valid) << c.policy.toJson().toCompactJson().constData();
}

TEST(HistorySetting, PresetsAndDerivedStep)
{
    EXPECT_EQ(HistorySetting::fromPolicy(policy(1, 7, 30, 365)).step, 0);
    // A valid policy that equals no preset keeps its counts and has no step.
    EXPECT_FALSE(HistorySetting::fromPolicy(policy(1, 7, 30)).step);
    // An invalid policy is replaced as a whole by the default, step 2, instead of having its
    // counts adjusted.
    const HistorySetting repaired = HistorySetting::fromPolicy(policy(3, 3, 30));
    EXPECT_EQ(repaired.step, 2);
    EXPECT_EQ(repaired.policy, policy(3, 30, 365));
    for (int step = 0; step < 7; ++step)
        EXPECT_EQ(HistorySetting::fromPolicy(HistorySetting::presets()[step]).step, step);
    EXPECT_EQ(HistorySetting::defaultSetting().step, 2);
}

TEST(HistorySetting, Json)
{
    const auto read = [](const char* text) { return HistorySetting::fromJson(QJsonDocument::fromJson(text).object()); };
    // The stored step 5 is ignored: 3, 30 and 365 days are preset 2, so the policy decides.
    const HistorySetting s = read(R"({"schemaVersion": 1, "step": 5, "policy": {"fullDays": 3, "fiveMinuteDays": 30, "hourlyDays": 365}})");
    EXPECT_EQ(s.step, 2);
    for (const char* bad : { R"({"schemaVersion": 2, "policy": {"fullDays": 3, "fiveMinuteDays": 30, "hourlyDays": 365}})",
             R"({"schemaVersion": 1, "policy": {"fullDays": 3, "fiveMinuteDays": 30, "hourlyDays": 20}})" }) {
        try {
            read(bad);
            ADD_FAILURE() << bad;
        } catch (const JsonDecodeError& error) {
            EXPECT_EQ(error.description(), QStringLiteral("Unsupported or invalid retention policy"));
        }
    }
    EXPECT_THROW(read(R"({"policy": {"fullDays": 3, "fiveMinuteDays": 30, "hourlyDays": 365}})"), JsonDecodeError);

    const QJsonObject step1 = HistorySetting::fromPolicy(HistorySetting::presets()[1]).toJson().toJsonValue().toObject();
    EXPECT_FALSE(step1.value(QStringLiteral("policy")).toObject().contains(QStringLiteral("dailyDays")));
    EXPECT_EQ(step1.value(QStringLiteral("step")).toInt(), 1);
    const QJsonObject custom = HistorySetting::fromPolicy(policy(1, 7, 30)).toJson().toJsonValue().toObject();
    EXPECT_FALSE(custom.contains(QStringLiteral("step")));
    const RetentionPolicy nullDaily = RetentionPolicy::fromJson(
        QJsonDocument::fromJson(R"({"fullDays": 1, "fiveMinuteDays": 7, "hourlyDays": 30, "dailyDays": null})").object());
    EXPECT_FALSE(nullDaily.dailyDays);
}

TEST(RetentionPolicy, IsShorter)
{
    EXPECT_TRUE(policy(3, 30, 365).isShorter(policy(7, 60, 730)));
    EXPECT_FALSE(policy(7, 60, 730).isShorter(policy(3, 30, 365)));
    // The first three levels match, so the result rests on 365 days counting as shorter than
    // forever.
    EXPECT_TRUE(policy(1, 7, 30, 365).isShorter(policy(1, 7, 30)));
    EXPECT_FALSE(policy(1, 7, 30).isShorter(policy(1, 7, 30)));
}

TEST(RetentionPolicy, AdjustingPeriods)
{
    struct Case {
        RetentionPolicy from;
        int level;
        qint64 days;
        RetentionPolicy expected;
    };
    // Setting one level moves its neighbours when the order would break. Raising full detail to 90
    // lifts the five-minute level from 30 to 182 and leaves hourly at 365. Lowering hourly to 90
    // brings the five-minute level from 182 to 60 and leaves full detail at 30. Setting hourly to
    // 1825, its ceiling, turns a 730-day daily level into forever.
    const Case cases[] = {
        { policy(3, 30, 365), 0, 90, policy(90, 182, 365) },
        { policy(3, 30, 365, 730), 2, 1825, policy(3, 30, 1825) },
        { policy(30, 182, 1095), 2, 90, policy(30, 60, 90) },
        { policy(3, 30, 365), 3, 365, policy(3, 30, 182, 365) },
        { policy(3, 30, 365), 0, 365, policy(365, 730, 1095) },
        { policy(3, 30, 365), 1, 7, policy(3, 7, 365) },
        { policy(7, 30, 365), 1, 7, policy(3, 7, 365) },
        { policy(1, 7, 30), 1, 7, policy(1, 7, 30) },
        { policy(3, 30, 365), 2, 1825, policy(3, 30, 1825) },
    };
    for (const Case& c : cases) {
        const RetentionPolicy result = c.from.adjustingPeriods(c.level, c.days);
        EXPECT_EQ(result, c.expected) << "level " << c.level << " days " << c.days << ": "
                                      << result.toJson().toCompactJson().constData();
    }
}

TEST(RetentionPolicy, Labels)
{
    EXPECT_EQ(RetentionPolicy::periodLabel(182), QStringLiteral("6 months"));
    EXPECT_EQ(RetentionPolicy::periodLabel(1), QStringLiteral("1 day"));
    EXPECT_EQ(RetentionPolicy::periodLabel(F), QStringLiteral("Forever"));
    EXPECT_EQ(RetentionPolicy::periodLabel(4), QStringLiteral("4 days"));
    EXPECT_EQ(RetentionPolicy::periodLabel(183), QStringLiteral("183 days"));
}

TEST(RetentionPolicy, SizeEstimates)
{
    const double expectedMB[] = { 9.07, 17.74, 45.89, 92.67, 233.02, 455.17, 893.25 };
    for (int step = 0; step < 7; ++step) {
        const RetentionPolicy& preset = HistorySetting::presets()[step];
        const double mb = preset.estimatedBytes() / 1e6;
        EXPECT_NEAR(mb, expectedMB[step], 0.01) << step;
        EXPECT_LE(mb, double(HistorySetting::sizeBudgets()[step])) << step;
    }
    // Step 2 uses the second sizing (627 bytes a sample), the others the first.
    EXPECT_DOUBLE_EQ(HistorySetting::presets()[2].estimatedLevelBytes()[0], 3.0 * 1440 * 627);
    EXPECT_DOUBLE_EQ(HistorySetting::presets()[3].estimatedLevelBytes()[0], 7.0 * 1440 * 1150);
    // This preset keeps daily data forever, yet the level still gets a finite estimate.
    EXPECT_DOUBLE_EQ(HistorySetting::presets()[1].estimatedLevelBytes()[3], 1037244.1176470589);

    const HistorySetting a = HistorySetting::fromPolicy(policy(1, 7, 30));
    EXPECT_NEAR(a.policy.estimatedBytes() / 1e6, 8.03, 0.01);
    EXPECT_EQ(a.estimatedStep(), 0);
    const HistorySetting b = HistorySetting::fromPolicy(policy(2, 7, 30));
    EXPECT_NEAR(b.policy.estimatedBytes() / 1e6, 9.69, 0.01);
    // The step is not the nearest one by size: 9.69 MB lies closer to step 0 at 9.07 than to step
    // 1 at 17.74, yet it gives 1.
    EXPECT_EQ(b.estimatedStep(), 1);
    // All three counts are at their ceilings and daily data is kept forever, so this is the
    // largest valid policy and it lands on the last step.
    EXPECT_EQ(HistorySetting::fromPolicy(policy(365, 730, 1825)).estimatedStep(), 6);
}
