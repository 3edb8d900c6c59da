#pragma once

// The texts of the status bar, the footer strip of a server's detail view:
// its items in order and the polling interval's short form.
//
// Items: UPTIME (when given), LOAD (when given), POLL, then SSH at the
// trailing edge. Labels are shown in capitals, verbatim.

#include <QList>
#include <QStringList>
#include <QString>

#include <optional>

// The interval truncated to whole seconds: under 60 "30s", else whole
// minutes "2m" (no larger unit); "—" for an interval that is not finite or
// does not fit a 64-bit integer.
QString pollingText(double seconds);

struct StatusBarItem {
    QString label; // in capitals
    QString value;

    bool operator==(const StatusBarItem&) const = default;
};

// The items before the flexible space; SSH follows it.
QList<StatusBarItem> statusBarLeadingItems(const std::optional<QString>& uptime, const std::optional<QString>& load,
    double pollingInterval);
StatusBarItem statusBarSshItem(const QString& sshTarget);

// The shorter forms of an uptime written as "up 3 weeks, 2 days, 4 hours"
// (the uptime formatter's form, and `uptime -p`'s), longest first, each
// without the smallest part of the one before: "up 3 weeks, 2 days", then
// "up 3 weeks". None for a text of another form, or of one part.
QStringList statusBarUptimeShortenings(const QString& uptime);

// The widths of the leading values (natural widths, in order; the last is
// POLL) in `room`: all natural when they fit; otherwise the first values
// (a long uptime, then the load) give up width, never below zero, and POLL
// keeps its own.
QList<double> statusBarValueWidths(const QList<double>& natural, double room);
