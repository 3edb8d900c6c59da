/*
 * Turns an alert state into an optional mark, a mark and a moment into a fraction, and a fraction
 * into a line width.
 */
#include "ui/dashboard/AlertTiming.h"

#include <algorithm>
#include <cmath>

std::optional<AlertTiming> alertTiming(const MetricAlertState& state, int warmupSeconds, int recoverySeconds)
{
    switch (state.phase) {
    case MetricAlertState::Phase::warming:
        if (warmupSeconds > 0)
            return AlertTiming { state.since, warmupSeconds, ThemeColor::statusWarning };
        return std::nullopt;
    case MetricAlertState::Phase::recovering:
        if (recoverySeconds > 0)
            return AlertTiming { state.since, recoverySeconds, ThemeColor::statusOK };
        return std::nullopt;
    case MetricAlertState::Phase::alerting:
    case MetricAlertState::Phase::normal:
        return std::nullopt;
    }
    return std::nullopt;
}

double alertTimingFraction(const AlertTiming& timing, const QDateTime& now)
{
    // A default AlertTiming has a window of 0 and an invalid start, so it stops here, ahead of the
    // division.
    if (timing.windowSeconds <= 0 || !timing.since.isValid() || !now.isValid())
        return 0;
    // Kept in floating point so that parts of a second count: 15500 ms of a 60 s window give about
    // 0.26.
    const double elapsed = double(timing.since.msecsTo(now)) / 1000.0;
    return std::clamp(elapsed / double(timing.windowSeconds), 0.0, 1.0);
}

double timingLineWidth(double fraction, double totalWidth)
{
    const double width = fraction * totalWidth;
    return std::isnan(width) ? 0.0 : std::max(0.0, width);
}
