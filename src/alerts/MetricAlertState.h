#pragma once

#include "model/MonitorAlert.h"

#include <QDateTime>

// Where one metric stands in its alert episode. `since` and `severity` mean
// something only outside `normal`:
//  - warming: since the first crossing of this episode;
//  - alerting: since the alert last fired or came back from recovering;
//  - recovering: since the metric was first seen below warning again, at the
//    severity it had been alerting at.
struct MetricAlertState {
    enum class Phase { normal, warming, alerting, recovering };

    Phase phase = Phase::normal;
    QDateTime since;
    AlertSeverity severity = AlertSeverity::warning;

    static MetricAlertState normal() { return {}; }
    static MetricAlertState warming(const QDateTime& since, AlertSeverity severity)
    {
        return { Phase::warming, since, severity };
    }
    static MetricAlertState alerting(const QDateTime& since, AlertSeverity severity)
    {
        return { Phase::alerting, since, severity };
    }
    static MetricAlertState recovering(const QDateTime& since, AlertSeverity severity)
    {
        return { Phase::recovering, since, severity };
    }

    bool isNormal() const { return phase == Phase::normal; }

    bool operator==(const MetricAlertState& other) const
    {
        if (phase != other.phase)
            return false;
        return phase == Phase::normal || (since == other.since && severity == other.severity);
    }
};
