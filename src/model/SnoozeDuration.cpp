/*
 * Lists the snooze choices, names them and works out when each one ends. A new choice has to be
 * added to the list and to both switches.
 */
#include "model/SnoozeDuration.h"

QList<SnoozeDuration> allSnoozeDurations()
{
    return { SnoozeDuration::minutes5, SnoozeDuration::minutes15, SnoozeDuration::minutes30, SnoozeDuration::hours1,
        SnoozeDuration::hours2, SnoozeDuration::hours3, SnoozeDuration::hours4, SnoozeDuration::untilTomorrow };
}

QString snoozeDurationLabel(SnoozeDuration duration)
{
    switch (duration) {
    case SnoozeDuration::minutes5: return QStringLiteral("5 minutes");
    case SnoozeDuration::minutes15: return QStringLiteral("15 minutes");
    case SnoozeDuration::minutes30: return QStringLiteral("30 minutes");
    case SnoozeDuration::hours1: return QStringLiteral("1 hour");
    case SnoozeDuration::hours2: return QStringLiteral("2 hours");
    case SnoozeDuration::hours3: return QStringLiteral("3 hours");
    case SnoozeDuration::hours4: return QStringLiteral("4 hours");
    case SnoozeDuration::untilTomorrow: return QStringLiteral("Until tomorrow");
    }
    // A value outside the enum gets an empty label.
    return {};
}

// The fixed choices add elapsed seconds to the given time and keep its time zone, while "until
// tomorrow" gives a local time.
QDateTime snoozeEndDate(SnoozeDuration duration, const QDateTime& now)
{
    switch (duration) {
    case SnoozeDuration::minutes5: return now.addSecs(300);
    case SnoozeDuration::minutes15: return now.addSecs(900);
    case SnoozeDuration::minutes30: return now.addSecs(1800);
    case SnoozeDuration::hours1: return now.addSecs(3600);
    case SnoozeDuration::hours2: return now.addSecs(7200);
    case SnoozeDuration::hours3: return now.addSecs(10800);
    case SnoozeDuration::hours4: return now.addSecs(14400);
    case SnoozeDuration::untilTomorrow: {
        // The next local midnight, whatever the length of today (23 or 25 hours
        // on a daylight-saving change); startOfDay copes with a missing midnight.
        return now.toLocalTime().date().addDays(1).startOfDay();
    }
    }
    // For a value outside the enum the snooze ends the moment it starts.
    return now;
}
