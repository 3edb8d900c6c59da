#include "ui/detail/HeaderStatus.h"

#include <limits>

HeaderStatus headerStatus(const std::optional<QDateTime>& sampleTime, bool hasConnectionError,
    double pollingInterval, const QDateTime& now)
{
    const double age = sampleTime ? double(sampleTime->msecsTo(now)) / 1000.0
                                  : std::numeric_limits<double>::infinity();
    const bool late = age > 1.5 * pollingInterval;
    if (hasConnectionError)
        return { QStringLiteral("Connection failed"), ThemeColor::red, late };
    if (age > 3 * pollingInterval)
        return { QStringLiteral("Data stale"), ThemeColor::red, late };
    if (late)
        return { QStringLiteral("Slow to update"), ThemeColor::orange, late };
    return { QStringLiteral("Online"), ThemeColor::green, late };
}
