/*
 * Builds one fully filled sample whose gauge values follow from its timestamp, and prints one
 * aligned line per result, so benchmarks get input that repeats from run to run apart from the
 * random id.
 */
#pragma once

// Realistic samples for the history store benchmarks.

#include "model/ServerStats.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QUuid>

#include <cstdio>

namespace storebench {

// 8 cores, 4 disks, 20 containers, 5 volumes.
inline ServerStats realisticSample(const QUuid& server, qint64 ts)
{
    ServerStats s;
    s.id = QUuid::createUuid();
    s.serverId = server;
    s.timestamp = QDateTime::fromSecsSinceEpoch(ts, Qt::UTC);
    s.cpu = CPUStats { 5 + double(ts % 90), 8 };
    // Used and available move in opposite directions and add up to the total: ts = 1001 gives
    // 13001 and 18999 of 32000.
    s.memory = MemoryStats { 32000, 12000 + double(ts % 4000), 20000 - double(ts % 4000), 40 + double(ts % 10) };
    const char* mounts[] = { "/", "/boot", "/var/lib/docker", "/data" };
    for (int i = 0; i < 4; ++i)
        s.disk.append(DiskStats { QStringLiteral("/dev/nvme0n1p%1").arg(i + 1), QString::fromLatin1(mounts[i]), 500,
            100 + double(i * 10) + double(ts % 7) / 10, 400 - double(i * 10), 20 + double(i) });
    for (int i = 0; i < 20; ++i) {
        DockerContainer c;
        // Pads the number to 12 hex digits, so i = 0 gives 0000000186a0; a container keeps its id
        // in every sample.
        c.id = QStringLiteral("%1").arg(i * 7919 + 100000, 12, 16, QLatin1Char('0'));
        c.name = QStringLiteral("service-%1").arg(i);
        c.image = QStringLiteral("ghcr.io/example/service-%1:2026.03.%2").arg(i).arg(i % 9);
        c.status = QStringLiteral("Up 3 days");
        c.state = i == 19 ? ContainerState::exited : ContainerState::running;
        c.cpuPercent = double((ts + i) % 100) / 10;
        // The factor i + 1 gives each container its own step from one timestamp to the next,
        // within 50 to 549.
        c.memoryUsageMB = 50 + double((ts * (i + 1)) % 500);
        s.docker.containers.append(c);
    }
    // These totals are fixed and must match the loop above, where i == 19 alone is exited.
    s.docker.totalRunning = 19;
    s.docker.totalStopped = 1;
    for (int i = 0; i < 5; ++i)
        s.docker.volumes.append(DockerVolume { QStringLiteral("data-%1").arg(i), QStringLiteral("local"),
            QStringLiteral("/var/lib/docker/volumes/data-%1/_data").arg(i) });
    s.uptime = QStringLiteral("up 12 days, 3 hours");
    s.loadAverage = { 0.42, 0.51, 0.6 };
    return s;
}

inline void printFigure(const char* name, double value, const char* unit)
{
    std::printf("%-58s %14.3f %s\n", name, value, unit);
    // Flushed so that each figure shows at once even when the output goes to a pipe.
    std::fflush(stdout);
}

} // namespace storebench
