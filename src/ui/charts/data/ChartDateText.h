#pragma once

// Every date text of the charts, from one set of formatters made once: the
// fixed patterns of the time axis and tooltip ("HH:mm", "MM/dd HH:mm",
// "HH:mm:ss"), the locale's medium date, the localized "MMM d" and
// "MMM yyyy" of the day labels, the medium date and time and the abbreviated
// relative time ("3 hr. ago") of the deployment card. Dates are seconds
// since 1970, shown in one time zone, which also decides where days begin.
// ICU's formatters are not safe to share between threads: one lock.

#include <QString>
#include <QTimeZone>

#include <memory>
#include <mutex>

class ChartDateText {
public:
    // An ICU locale id ("en_US", "de_DE") and the zone to show dates in.
    ChartDateText(const char* localeId, const QTimeZone& zone);
    ~ChartDateText();

    // The user's locale and time zone, made on first use.
    static ChartDateText& shared();

    const QTimeZone& zone() const { return m_zone; }

    QString hourMinute(double date) const;      // "HH:mm"
    QString monthDayTime(double date) const;    // "MM/dd HH:mm"
    QString hourMinuteSecond(double date) const; // "HH:mm:ss"
    QString mediumDate(double date) const;
    QString monthDay(double date) const;  // localized "MMM d"
    QString monthYear(double date) const; // localized "MMM yyyy"
    QString mediumDateTime(double date) const;
    // The abbreviated relative time of date seen from now.
    QString relative(double date, double now) const;

private:
    struct Formatters; // ICU's, kept out of every includer

    QString fixedPattern(double date, const QString& pattern) const;
    QString formatDate(int which, double date) const;

    QTimeZone m_zone;
    mutable std::mutex m_lock;
    std::unique_ptr<Formatters> m_formatters;
};
