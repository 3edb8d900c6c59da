/*
 * Checks how the application settings are read from JSON and written back. Test texts go through
 * one helper into AppSettings::fromJson, where a missing or unusable key takes its own fallback
 * and leaves the others alone, while a root that is not an object throws. The fallbacks are not
 * quite the defaults: a missing retainHistoryDays gives 30, a fresh setting 120.
 */
#include "model/AppSettings.h"
#include "model/JsonCoding.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

// An array root is handed on as an array so that the failing case reaches fromJson; object() would
// turn it into an empty object, which reads as all fallbacks.
AppSettings read(const char* text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return AppSettings::fromJson(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
}

} // namespace

TEST(AppSettings, EmptyObjectGivesTheFallbacks)
{
    AppSettings expected = AppSettings::defaults();
    expected.retainHistoryDays = 30;
    EXPECT_EQ(read("{}"), expected);
    EXPECT_EQ(AppSettings::defaults().retainHistoryDays, 120);
}

TEST(AppSettings, DefaultsRoundTrip)
{
    const AppSettings& defaults = AppSettings::defaults();
    EXPECT_EQ(AppSettings::fromJson(QJsonDocument::fromJson(defaults.toJson().toJson()).object()), defaults);
    QStringList keys;
    // The order is checked on the node, because a QJsonObject sorts its keys.
    const JsonNode node = defaults.toJson();
    for (const auto& member : node.members())
        keys << member.first;
    EXPECT_EQ(keys.size(), 13);
    EXPECT_EQ(keys.first(), QStringLiteral("launchAtLogin"));
    EXPECT_EQ(keys.last(), QStringLiteral("deploymentMarkersEnabled"));
}

TEST(AppSettings, EachKeyFallsBackOnItsOwn)
{
    // The history setting falls back as a whole because of schema version 2, although its policy
    // is readable: the same policy under version 1 is kept below.
    const AppSettings s = read(R"({"appearance": "solarized", "chartUIScale": "larger", "notificationsEnabled": false,
        "historySetting": {"schemaVersion": 2, "policy": {"fullDays": 1, "fiveMinuteDays": 7, "hourlyDays": 30}},
        "globalPollingInterval": 15, "retainHistoryDays": "many", "historyPolicyRevision": 4})");
    EXPECT_EQ(s.appearance, AppearanceMode::system);
    EXPECT_EQ(s.chartUIScale, ChartUIScale::larger);
    EXPECT_FALSE(s.notificationsEnabled);
    EXPECT_EQ(s.historySetting, HistorySetting::defaultSetting());
    EXPECT_EQ(s.globalPollingInterval, 15);
    EXPECT_EQ(s.retainHistoryDays, 30);
    EXPECT_EQ(s.historyPolicyRevision, 4);

    // A number in quotes, a value too small and null all give 60.
    for (const char* text : { R"({"globalPollingInterval": "15"})", R"({"globalPollingInterval": 0.2})",
             R"({"globalPollingInterval": null})" })
        EXPECT_EQ(read(text).globalPollingInterval, 60) << text;

    const AppSettings custom = read(R"({"historySetting": {"schemaVersion": 1,
        "policy": {"fullDays": 1, "fiveMinuteDays": 7, "hourlyDays": 30}}})");
    // This custom policy belongs to no predefined step, so only the policy itself is set.
    EXPECT_FALSE(custom.historySetting.step);
    EXPECT_EQ(custom.historySetting.policy.hourlyDays, 30);
}

TEST(AppSettings, NonObjectFails)
{
    EXPECT_THROW(read("[]"), JsonDecodeError);
}

TEST(AppSettings, EnumerationTexts)
{
    // The stored text and the shown label differ in case, and a capitalised text such as "Dark" is
    // not accepted when reading.
    EXPECT_EQ(chartUIScaleText(ChartUIScale::standard), QStringLiteral("default"));
    EXPECT_EQ(chartUIScaleFromText(QStringLiteral("default")), ChartUIScale::standard);
    EXPECT_EQ(chartUIScaleLabel(ChartUIScale::standard), QStringLiteral("Default"));
    EXPECT_FALSE(appearanceModeFromText(QStringLiteral("Dark")));
    EXPECT_EQ(appearanceModeLabel(AppearanceMode::midnight), QStringLiteral("Midnight"));
    EXPECT_EQ(allAppearanceModes().size(), 4);
}
