#pragma once

// Short texts for a storage size and a server's uptime, shared by the disk
// cards, the dashboard's gauges and the daemon history import. Both follow
// printf in the C locale: a full stop as decimal point whatever the user's
// locale, no grouping.

#include <QString>

// Under one gigabyte (and above zero) in megabytes ("256.0M"), else in
// gigabytes ("1.5G", "0.0G", "-2.0G").
QString formatGigabytes(double gigabytes);

// "up 1 day, 1 hour, 1 minute"; leftover seconds are dropped, and anything
// under a minute (negative values too) reads "up < 1 minute".
QString formatUptime(qint64 seconds);
