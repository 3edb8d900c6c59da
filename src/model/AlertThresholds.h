#pragma once

#include "model/JsonNode.h"

#include <QHashFunctions>
#include <QJsonValue>

// Per-server alert levels (percent) and timings (seconds).
struct AlertThresholds {
    double cpuWarning = 70;
    double cpuCritical = 90;
    double memoryWarning = 75;
    double memoryCritical = 90;
    double diskWarning = 80;
    double diskCritical = 95;
    qint64 warmupSeconds = 20;
    qint64 recoverySeconds = 20;

    bool operator==(const AlertThresholds&) const = default;

    // True when every level is a finite number, the only kind the files hold.
    bool hasFiniteLevels() const;
    // These thresholds with each level that is not finite taken from `current`.
    AlertThresholds withFiniteLevelsFrom(const AlertThresholds& current) const;

    JsonNode toJson() const;
    static AlertThresholds fromJson(const QJsonValue& value, const QString& what = QStringLiteral("thresholds"));
};

inline size_t qHash(const AlertThresholds& t, size_t seed = 0)
{
    return qHashMulti(seed, t.cpuWarning, t.cpuCritical, t.memoryWarning, t.memoryCritical, t.diskWarning,
        t.diskCritical, t.warmupSeconds, t.recoverySeconds);
}
