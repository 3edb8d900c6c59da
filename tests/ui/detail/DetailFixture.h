#pragma once

// The detail view's test servers over the UI fixture model: collection
// outputs with chosen disks, containers, volumes and load, polled through
// the model as the monitoring loop would.

#include "FixtureModel.h"

#include <QString>
#include <QStringList>

struct CannedSample {
    double cpu = 12.3;
    double memoryPercent = 45;
    QStringList mounts { QStringLiteral("/"), QStringLiteral("/boot"), QStringLiteral("/data") };
    int runningContainers = 30;
    int stoppedContainers = 15;
    QStringList volumes { QStringLiteral("pgdata"), QStringLiteral("cache") };
    QString load = QStringLiteral("0.52 0.48 0.40");
    QString uptime = QStringLiteral("up 3 weeks, 2 days");
    QString tag = QStringLiteral("2.4.1");
};

// The collector's output for such a sample.
QString cannedOutput(const CannedSample& sample);

// Polls the server once with that output.
void pollWith(FixtureModel& fixture, const Server& server, const CannedSample& sample);

// A daemon status for a server, so that showing its view detects nothing.
void setDaemon(FixtureModel& fixture, const Server& server, const DalvernStatus& status);
