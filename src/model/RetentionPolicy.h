#pragma once

// How long each history level lasts, and the user's stored choice of it.

#include "model/JsonNode.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <array>
#include <limits>
#include <optional>

struct RetentionPolicy {
    // A daily level kept forever, where levels are handled as numbers.
    static constexpr qint64 foreverDays = std::numeric_limits<qint64>::max();

    qint64 fullDays = 3;
    qint64 fiveMinuteDays = 30;
    qint64 hourlyDays = 365;
    std::optional<qint64> dailyDays; // absent: forever

    bool operator==(const RetentionPolicy&) const = default;

    // Levels 0..3 (full, five-minute, hourly, daily), foreverDays as `foreverDays`.
    std::array<qint64, 4> levelDays() const;
    static RetentionPolicy fromLevelDays(const std::array<qint64, 4>& days);

    bool isValid() const;
    bool isShorter(const RetentionPolicy& other) const;
    // Sets one level and moves the others (to period options) so levels stay in order.
    RetentionPolicy adjustingPeriods(int level, qint64 days) const;

    static const QList<qint64>& periodOptions(int level);
    static QString periodLabel(qint64 days);

    std::array<double, 4> estimatedLevelBytes() const;
    double estimatedBytes() const;

    // {"fullDays", "fiveMinuteDays", "hourlyDays", "dailyDays" (left out when foreverDays)}
    JsonNode toJson() const;
    // Does not check validity.
    static RetentionPolicy fromJson(const QJsonValue& value, const QString& what = QStringLiteral("policy"));
};

struct HistorySetting {
    qint64 schemaVersion = 1;
    std::optional<int> step; // the preset the policy equals; absent when customised
    RetentionPolicy policy;

    bool operator==(const HistorySetting&) const = default;

    // An invalid policy becomes the step 2 preset; the step is derived.
    static HistorySetting fromPolicy(const RetentionPolicy& policy);
    static const std::array<RetentionPolicy, 7>& presets();
    static const std::array<qint64, 7>& sizeBudgets(); // megabytes of 1,000,000 bytes
    static constexpr int defaultStep = 2;
    static HistorySetting defaultSetting() { return fromPolicy(presets()[defaultStep]); }

    int estimatedStep() const;

    JsonNode toJson() const;
    // Fails with "Unsupported or invalid retention policy" for another schema
    // version or an invalid policy; a stored "step" is ignored and derived again.
    static HistorySetting fromJson(const QJsonValue& value, const QString& what = QStringLiteral("historySetting"));
};
