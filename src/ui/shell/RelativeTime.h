#pragma once

// Time texts of the interface, shared by the alerts list and the dashboard.
// The present moment is always passed in: views take it from the model's
// clock, never from the system.

#include <QDateTime>
#include <QString>

// The distance from `now` to `date` in the largest whole unit, abbreviated:
// "12 sec. ago", "5 min. ago", "3 hr. ago", "1 day ago", "2 days ago",
// "1 wk. ago", "4 mo. ago", "2 yr. ago"; a date ahead of now reads
// "in 5 min."; under one second "now".
QString abbreviatedRelativeTime(const QDateTime& date, const QDateTime& now);

// The time of day (hours and minutes) and the date in the user's locale,
// short forms.
QString shortTimeText(const QDateTime& date);
QString shortDateText(const QDateTime& date);
