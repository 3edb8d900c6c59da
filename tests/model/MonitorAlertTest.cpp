/*
 * Checks that an alert record survives decoding and encoding with its known keys only, and that
 * one bad field rejects the whole record. The tests start from one valid stored object and either
 * decode it as it is or spoil a single key first. The last test fixes the order and stored texts
 * of the enumerations, and the state of a newly raised alert.
 */
#include "model/MonitorAlert.h"
#include "model/JsonCoding.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

// A valid record with two edge cases built in: serverName and message are empty, which is allowed,
// and "later" is a key the decoder does not know.
QJsonObject stored()
{
    return QJsonDocument::fromJson(R"({"id": "6F1C1F9E-0D1E-4A5B-9C8D-7E6F5A4B3C2D",
        "serverId": "7F1C1F9E-0D1E-4A5B-9C8D-7E6F5A4B3C2D", "serverName": "", "timestamp": "2026-01-01T10:00:00Z",
        "severity": "warning", "category": "connectivity", "message": "", "isRead": true, "later": 1})")
        .object();
}

} // namespace

TEST(MonitorAlert, DecodesStoredRecordsAndDropsUnknownKeys)
{
    const MonitorAlert alert = MonitorAlert::fromJson(stored());
    EXPECT_EQ(alert.category, AlertCategory::connectivity);
    EXPECT_EQ(alert.severity, AlertSeverity::warning);
    EXPECT_TRUE(alert.isRead);
    EXPECT_TRUE(alert.serverName.isEmpty());
    const QJsonObject written = alert.toJson().toJsonValue().toObject();
    EXPECT_FALSE(written.contains(QStringLiteral("later")));
    // Nine keys were read and eight are written; only "later" is gone.
    EXPECT_EQ(written.size(), 8);
    EXPECT_EQ(written.value(QStringLiteral("timestamp")).toString(), QStringLiteral("2026-01-01T10:00:00Z"));
}

TEST(MonitorAlert, RejectsBadRecords)
{
    struct Case {
        const char* key;
        QJsonValue value;
    };
    // Texts match by exact case, so "Warning" fails where "warning" passes. Undefined marks a key
    // to be removed, while null stays in the record as a value of the wrong type.
    const Case cases[] = {
        { "severity", QStringLiteral("Warning") }, { "severity", QStringLiteral("info") },
        { "category", QStringLiteral("network") }, { "isRead", QJsonValue::Undefined },
        { "id", QStringLiteral("x") }, { "timestamp", 12 }, { "message", QJsonValue::Null },
    };
    for (const Case& c : cases) {
        // A fresh copy each time, so that a record has one fault only and the throw is due to that
        // key.
        QJsonObject object = stored();
        if (c.value.isUndefined())
            object.remove(QLatin1String(c.key));
        else
            object.insert(QLatin1String(c.key), c.value);
        EXPECT_THROW(MonitorAlert::fromJson(object), JsonDecodeError) << c.key;
    }
}

TEST(MonitorAlert, EnumerationsInRankOrder)
{
    EXPECT_LT(AlertSeverity::warning, AlertSeverity::critical);
    // The list must follow the rank order, lowest first.
    EXPECT_EQ(allAlertSeverities(), QList<AlertSeverity>({ AlertSeverity::warning, AlertSeverity::critical }));
    QStringList texts;
    for (AlertCategory category : allAlertCategories())
        texts << alertCategoryText(category);
    // These texts go into the stored files, so changing one would make existing records
    // undecodable.
    EXPECT_EQ(texts, QStringList({ "cpu", "memory", "disk", "docker", "connectivity", "custom" }));
    const MonitorAlert raised = MonitorAlert::raise(QUuid::createUuid(), QStringLiteral("s"), AlertSeverity::critical,
        AlertCategory::cpu, QStringLiteral("m"), QDateTime::currentDateTimeUtc());
    EXPECT_FALSE(raised.isRead);
    EXPECT_FALSE(raised.id.isNull());
}
