/*
 * Turns a size in gigabytes and an uptime in seconds into short display text.
 */
#include "model/SizeText.h"

#include "model/Numbers.h"

#include <QStringList>

QString formatGigabytes(double gigabytes)
{
    // 0.25 becomes "256.0M". The unit is chosen before rounding, so 0.99999 reads "1024.0M".
    if (gigabytes > 0 && gigabytes < 1)
        return numbers::format("%.1fM", gigabytes * 1024);
    return numbers::format("%.1fG", gigabytes);
}

namespace {

QString countedPart(qint64 count, const char* unit)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(unit)
        + (count >= 2 ? QStringLiteral("s") : QString());
}

} // namespace

// Each unit works on the remainder of the larger one, and zero units are skipped: 90060 gives 1
// day, 1 hour, 1 minute, while 86460 gives "up 1 day, 1 minute".
QString formatUptime(qint64 seconds)
{
    QStringList parts;
    if (seconds >= 86400)
        parts.append(countedPart(seconds / 86400, "day"));
    if (seconds % 86400 >= 3600)
        parts.append(countedPart(seconds % 86400 / 3600, "hour"));
    if (seconds % 3600 >= 60)
        parts.append(countedPart(seconds % 3600 / 60, "minute"));
    if (parts.isEmpty())
        return QStringLiteral("up < 1 minute");
    return QStringLiteral("up ") + parts.join(QStringLiteral(", "));
}
