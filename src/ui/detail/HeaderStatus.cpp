/*
 * Picks the header's label, colour and late flag from the newest sample's age, measured against
 * the poll interval.
 */
#include "ui/detail/HeaderStatus.h"

#include <limits>

HeaderStatus headerStatus(const std::optional<QDateTime>& sampleTime, bool hasConnectionError,
    double pollingInterval, const QDateTime& now)
{
    // No sample counts as infinitely old, so a connection error before the first one is late.
    const double age = sampleTime ? double(sampleTime->msecsTo(now)) / 1000.0
                                  : std::numeric_limits<double>::infinity();
    const bool late = age > 1.5 * pollingInterval;
    if (hasConnectionError)
        return { QStringLiteral("Connection failed"), ThemeColor::red, late };
    // A server added a moment ago has no sample yet: nothing is stale.
    if (!sampleTime)
        return { QStringLiteral("Waiting for first data"), ThemeColor::gray, false };
    // With a 10 second interval, 31 seconds is stale and exactly 30 is still slow.
    if (age > 3 * pollingInterval)
        return { QStringLiteral("Data stale"), ThemeColor::red, late };
    if (late)
        return { QStringLiteral("Slow to update"), ThemeColor::orange, late };
    return { QStringLiteral("Online"), ThemeColor::green, late };
}
