/*
 * Builds statistics step by step: raw makes a plain poll, averaged turns one into a bucket, and
 * withDisk and withContainer take a sample by value, add one entry and return it, so calls can be
 * nested.
 */
#pragma once

// Samples for chart tests: raw polls and averaged buckets at given seconds
// since 1970, with the disks, containers and loads a case needs.

#include "model/ServerStats.h"
#include "ui/charts/data/ChartTypes.h"

#include <QDateTime>

namespace chartsamples {

inline constexpr double t0 = 1'700'000'000; // 2023-11-14 22:13:20 UTC

// Memory use follows the processor value, so changing cpu changes both: the default of 10 gives
// 1010 MB.
inline ServerStats raw(double at, double cpu = 10)
{
    ServerStats s;
    s.timestamp = QDateTime::fromMSecsSinceEpoch(qint64(at * 1000), Qt::UTC);
    s.cpu.usagePercent = cpu;
    s.memory.usedMB = 1000 + cpu;
    s.memory.totalMB = 8000;
    s.loadAverage = { 0.5, 0.4, 0.3 };
    return s;
}

inline ServerStats averaged(double at, qint64 interval, double cpu = 20, double low = 5, double high = 40)
{
    ServerStats s = raw(at, cpu);
    s.retentionInterval = interval;
    // Only the cpu metric gets an aggregate; a case that needs others has to insert them itself.
    s.retention.insert(QStringLiteral("cpu"), MetricAggregate { cpu, low, high, 10 });
    return s;
}

inline ServerStats withDisk(ServerStats s, const QString& mount, double used, double total = 100)
{
    DiskStats d;
    d.mountPoint = mount;
    d.usedGB = used;
    d.totalGB = total;
    s.disk.append(d);
    return s;
}

inline ServerStats withContainer(ServerStats s, const QString& name, ContainerState state, double cpu, double mem = 64)
{
    DockerContainer c;
    // The id is derived from the name, so the same name in two samples denotes the same container.
    c.id = name + QStringLiteral("-id");
    c.name = name;
    c.state = state;
    c.cpuPercent = cpu;
    c.memoryUsageMB = mem;
    s.docker.containers.append(c);
    return s;
}

inline QList<double> datesOf(const QList<ChartPoint>& points)
{
    QList<double> dates;
    for (const ChartPoint& p : points)
        dates.append(p.date);
    return dates;
}

} // namespace chartsamples
