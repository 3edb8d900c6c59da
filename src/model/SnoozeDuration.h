#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// How long a server's alerts are silenced; the model keeps the end per server.
enum class SnoozeDuration { minutes5, minutes15, minutes30, hours1, hours2, hours3, hours4, untilTomorrow };

QList<SnoozeDuration> allSnoozeDurations();
QString snoozeDurationLabel(SnoozeDuration duration);
// "Until tomorrow" ends at the start of the next calendar day in local time.
QDateTime snoozeEndDate(SnoozeDuration duration, const QDateTime& now);
