#pragma once

#include "model/JsonNode.h"

#include <QJsonValue>

// Average, low, high and count of one metric series over one bucket.
struct MetricAggregate {
    double average = 0;
    double low = 0;
    double high = 0;
    qint64 count = 0;

    bool operator==(const MetricAggregate&) const = default;

    JsonNode toJson() const;
    static MetricAggregate fromJson(const QJsonValue& value, const QString& what = QStringLiteral("MetricAggregate"));
};
