#pragma once

// The detail view's test servers over the UI fixture model: collection
// outputs with chosen disks, containers, volumes and load, polled through
// the model as the monitoring loop would, and a chart history of such
// samples, so every chart of the view draws whole lines.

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
    double diskFillChange = 0; // a share of each disk's size, added to its use
    double containerCpuExtra = 0; // percent, added to every running container's CPU
    QString namePrefix = QStringLiteral("svc-"); // of every container's name; ids do not follow it
};

// The collector's output for such a sample.
QString cannedOutput(const CannedSample& sample);

// Polls the server once with that output.
void pollWith(FixtureModel& fixture, const Server& server, const CannedSample& sample);

// The fixture's week of five-minute samples (its gap included) inside
// [from, to], each carrying what `base` carries, with CPU, memory, load and
// disk use that wander over the day.
QList<ServerStats> historyLike(const CannedSample& base, const QUuid& serverId, const QDateTime& from,
    const QDateTime& to, const QDateTime& now);

// The model's chart history query answers with historyLike(base).
void answerHistoryLike(FixtureModel& fixture, const CannedSample& base = {});

// A daemon status for a server, so that showing its view detects nothing.
void setDaemon(FixtureModel& fixture, const Server& server, const DalvernStatus& status);
