#pragma once

// Which sections a server's detail view shows, top to bottom, as a plain
// function of what the model holds for the server:
//
//   header; install banner (a pending install); update banner (a daemon at
//   another version); metric grid (a newest sample); time range bar; CPU and
//   memory charts; load chart (the chart data has load); one disk chart per
//   charted disk; then the Docker, Disk Usage and System panels (a newest
//   sample), or the connection error card (an error text), or "Collecting
//   stats..."; the daemon section; the bottom spacer.
//
// Charted disks are the newest sample's disks, in its order, whose chart is
// not hidden; without a sample there are none.

#include "model/ServerStats.h"

#include <QList>
#include <QSet>
#include <QString>

enum class DetailSection {
    header,
    installBanner,
    updateBanner,
    metricGrid,
    timeRangeBar,
    cpuChart,
    memoryChart,
    loadChart,
    diskChart,
    dockerPanel,
    diskUsagePanel,
    systemPanel,
    connectionError,
    collecting,
    daemonSection,
    spacer,
};

struct DetailSectionEntry {
    DetailSection section;
    QString mountPoint; // disk charts only
    bool operator==(const DetailSectionEntry&) const = default;
};

struct DetailFacts {
    bool pendingInstall = false;
    bool needsDaemonUpdate = false;
    const ServerStats* latest = nullptr; // none: no sample yet
    bool hasConnectionError = false;
    bool hasLoad = false;
    QSet<QString> hiddenDiskCharts;
};

QStringList chartedDisks(const ServerStats* latest, const QSet<QString>& hiddenDiskCharts);
QList<DetailSectionEntry> detailSections(const DetailFacts& facts);
QString detailSectionName(DetailSection section); // "metricGrid", for test messages
