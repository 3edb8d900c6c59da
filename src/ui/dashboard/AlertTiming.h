#pragma once

// The warm-up and recovery marks of the gauges, as plain functions: which
// mark a metric's alert state asks for, and how full it is at a moment.
//
// A warming metric with a warm-up period above zero gets a mark in the
// status warning colour, a recovering one with a recovery period above zero
// a mark in the status OK colour; alerting and normal metrics get none. The
// mark fills from empty at `since` to full after the period and stays full;
// a start in the future reads empty. The state's severity is not shown.

#include "alerts/MetricAlertState.h"
#include "ui/shell/ThemeColors.h"

#include <QDateTime>

#include <optional>

struct AlertTiming {
    QDateTime since;
    int windowSeconds = 0; // above 0
    ThemeColor color = ThemeColor::statusWarning;

    bool operator==(const AlertTiming&) const = default;
};

std::optional<AlertTiming> alertTiming(const MetricAlertState& state, int warmupSeconds, int recoverySeconds);

// Elapsed time over the period at `now`, limited to 0 ... 1.
double alertTimingFraction(const AlertTiming& timing, const QDateTime& now);
// The line mark's width: max(0, fraction × totalWidth).
double timingLineWidth(double fraction, double totalWidth);
