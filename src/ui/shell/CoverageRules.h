#pragma once

// The alert coverage summary's decisions, as plain functions: which servers
// are watched, snoozed or have their alerts off (every server in exactly one
// group; a snoozed server counts as snoozed whatever its alerts setting), and
// the texts of the summary card and the watching section.

#include "model/Server.h"

#include <QList>
#include <QString>

class AppViewModel;

struct CoveragePartition {
    QList<Server> watching;
    QList<Server> snoozed;
    QList<Server> alertsOff;
};

// Reads the snoozes without changing them: an ended snooze counts as over.
CoveragePartition partitionServers(const AppViewModel& model);

QString coverageTitle(qsizetype watching);
// "3 of 5 servers watching", "1 of 1 server watching", or the text for none.
QString coverageSubtitle(qsizetype watching, qsizetype total);

constexpr qsizetype collapsedWatchingCount = 30;
// How many watched servers the grid shows.
qsizetype shownWatchingCount(qsizetype watching, bool expanded);
// The expand button's text, or nothing when every server fits.
QString watchingToggleText(qsizetype watching, bool expanded);
