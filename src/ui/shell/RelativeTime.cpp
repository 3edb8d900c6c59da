/*
 * Turns moments into short interface texts: a distance measured against a moment the caller
 * supplies, and a clock time and a date that are first converted to local time. No state is kept;
 * the two locale texts read the default QLocale anew on each call.
 */
#include "ui/shell/RelativeTime.h"

#include <QLocale>

QString abbreviatedRelativeTime(const QDateTime& date, const QDateTime& now)
{
    const qint64 delta = date.secsTo(now); // positive: in the past
    const qint64 seconds = delta < 0 ? -delta : delta;
    if (seconds < 1)
        return QStringLiteral("now");

    // Each bound is where the next unit reaches one, and division drops the remainder: 90 seconds
    // read "1 min.", 13 days "1 wk.". Months count 30 days and years 365, so 364 days read "12
    // mo.".
    QString amount;
    if (seconds < 60) {
        amount = QStringLiteral("%1 sec.").arg(seconds);
    } else if (seconds < 3600) {
        amount = QStringLiteral("%1 min.").arg(seconds / 60);
    } else if (seconds < 86400) {
        amount = QStringLiteral("%1 hr.").arg(seconds / 3600);
    } else if (seconds < 7 * 86400) {
        const qint64 days = seconds / 86400;
        amount = days == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(days);
    } else if (seconds < 30 * 86400) {
        amount = QStringLiteral("%1 wk.").arg(seconds / (7 * 86400));
    } else if (seconds < 365 * 86400) {
        amount = QStringLiteral("%1 mo.").arg(seconds / (30 * 86400));
    } else {
        amount = QStringLiteral("%1 yr.").arg(seconds / (365 * 86400));
    }
    return delta < 0 ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
}

QString shortTimeText(const QDateTime& date)
{
    // Hours and minutes in the locale's order and separators; some locales'
    // short form carries seconds, which a time of day here does not need.
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
    return QLocale().toString(date.toLocalTime().time(), format);
}

QString shortDateText(const QDateTime& date)
{
    // Local time comes first, since the calendar day can differ from the UTC one near midnight.
    return QLocale().toString(date.toLocalTime().date(), QLocale::ShortFormat);
}
