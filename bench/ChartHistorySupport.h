#pragma once

// A server's chart history as the application model holds it for a 30-day
// window: the store's averaged buckets (2,000 points with raw samples at the
// end), then live polls appended every 30 s. Every sample carries four disks
// and the given number of containers, a few of which stop and start.

#include "model/ServerStats.h"

#include <QDateTime>

#include <cmath>

namespace chartbench {

inline ServerStats benchSample(double at, qint64 interval, int containers, int index)
{
    ServerStats s;
    s.timestamp = QDateTime::fromMSecsSinceEpoch(qint64(at * 1000), Qt::UTC);
    s.retentionInterval = interval;
    const double wave = std::sin(index * 0.05);
    s.cpu.usagePercent = 40 + 30 * wave;
    s.memory.totalMB = 16000;
    s.memory.usedMB = 8000 + 2000 * wave;
    s.loadAverage = { 1 + wave, 0.9 + wave, 0.8 + wave };
    static const char* mounts[] = { "/", "/boot", "/var", "/data" };
    for (const char* mount : mounts) {
        DiskStats d;
        d.mountPoint = QString::fromLatin1(mount);
        d.totalGB = 500;
        d.usedGB = 100 + index * 0.01;
        s.disk.append(d);
    }
    for (int c = 0; c < containers; ++c) {
        DockerContainer container;
        container.name = QStringLiteral("service-%1").arg(c);
        container.id = container.name;
        // Every seventh container flaps: stopped for 20 of every 100 samples.
        container.state = c % 7 == 3 && (index + c) % 100 < 20 ? ContainerState::exited : ContainerState::running;
        container.cpuPercent = (c % 10) + wave;
        container.memoryUsageMB = 100 + c;
        s.docker.containers.append(container);
    }
    if (interval > 0) {
        // The bucket's aggregates under the metric keys, as the store delivers them.
        for (const auto& [key, value] : s.retainedMetrics().asKeyValueRange())
            s.retention.insert(key, MetricAggregate { value, value * 0.8, value * 1.2, 10 });
    }
    return s;
}

// now: the window's end; the window is the 30 days before it.
inline QList<ServerStats> thirtyDayHistory(double now, int containers)
{
    const double start = now - 30 * 86400.0;
    const int live = 2000;
    const int rawLoaded = 300;
    const int buckets = 2000 - rawLoaded;
    const double liveStart = now - live * 30.0;
    const double rawStart = liveStart - rawLoaded * 60.0;
    const double bucket = (rawStart - start) / buckets;
    QList<ServerStats> samples;
    samples.reserve(buckets + rawLoaded + live);
    int index = 0;
    for (int i = 0; i < buckets; ++i, ++index)
        samples.append(benchSample(start + bucket * i, qint64(bucket), containers, index));
    for (int i = 0; i < rawLoaded; ++i, ++index)
        samples.append(benchSample(rawStart + 60.0 * i, 0, containers, index));
    for (int i = 0; i < live; ++i, ++index)
        samples.append(benchSample(liveStart + 30.0 * i, 0, containers, index));
    return samples;
}

} // namespace chartbench
