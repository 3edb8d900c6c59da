/*
 * Writes the text a server would return for one sample and brings it into the fixture model two
 * ways: as a live poll, or parsed into the ServerStats of a chart history. Both ways share one
 * formatter, so past and live samples have the same layout, disks and container names. No history
 * is kept here: each chart query builds it anew, measuring ages from the fixture clock's time at
 * that moment.
 */
#include "DetailFixture.h"

#include "ModelTestAccess.h"
#include "ssh/StatsCollector.h"

#include <QFuture>

#include <algorithm>
#include <cmath>

QString cannedOutput(const CannedSample& s)
{
    // Used and free memory come from the same percentage, so they add up to 4096: 45 percent gives
    // 1843.2 and 2252.8.
    QString out = QStringLiteral("===CPU===\n%1\n4\n===MEM===\n4096 %2 %3 %4\n===DISK===\n")
                      .arg(s.cpu)
                      .arg(4096 * s.memoryPercent / 100)
                      .arg(4096 - 4096 * s.memoryPercent / 100)
                      .arg(s.memoryPercent);
    int index = 0;
    for (const QString& mount : s.mounts) {
        // The index counts every mount, "/boot" too, so the default three get sizes 40, 0.5 and
        // 80, filled to 30, 50 and 70 percent. The clamp below keeps the used part between nothing
        // and the whole disk.
        const double total = mount == QLatin1String("/boot") ? 0.5 : 40.0 + 20 * index;
        const double used = total * std::clamp(0.3 + 0.2 * index + s.diskFillChange, 0.0, 1.0);
        out += QStringLiteral("/dev/sd%1 %2 %3G %4G %5G %6%\n")
                   .arg(QChar(QLatin1Char('a' + index)))
                   .arg(mount)
                   .arg(total, 0, 'f', 2)
                   .arg(used, 0, 'f', 2)
                   .arg(total - used, 0, 'f', 2)
                   .arg(100 * used / total, 0, 'f', 1);
        ++index;
    }
    out += QStringLiteral("===UPTIME===\n") + s.uptime + QStringLiteral("\n===LOAD===\n") + s.load
        + QStringLiteral("\n===DOCKER===\n");
    QStringList stats;
    for (int i = 0; i < s.runningContainers + s.stoppedContainers; ++i) {
        const bool running = i < s.runningContainers;
        const QString name = s.namePrefix + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        out += QStringLiteral("%1|%2|registry.example.com/team/%2:%3|%4|%5\n")
                   .arg(QStringLiteral("c%1").arg(i, 11, 10, QLatin1Char('0')), name, s.tag,
                       running ? QStringLiteral("Up 2 hours") : QStringLiteral("Exited (0) 3 days ago"),
                       running ? QStringLiteral("running") : QStringLiteral("exited"));
        // Only running containers get a usage line, held back until the list above is complete
        // because it belongs after the STATS marker.
        if (running)
            stats.append(QStringLiteral("%1|%2%|%3MiB / 2GiB")
                             .arg(name)
                             .arg(0.5 * i + s.containerCpuExtra, 0, 'f', 2)
                             .arg(64 + i));
    }
    out += QStringLiteral("---STATS---\n");
    for (const QString& line : stats)
        out += line + QLatin1Char('\n');
    out += QStringLiteral("---VOLUMES---\n");
    for (const QString& volume : s.volumes)
        out += volume + QStringLiteral("|local|/var/lib/docker/volumes/") + volume + QStringLiteral("/_data\n");
    out += QStringLiteral("===END===\n");
    return out;
}

void pollWith(FixtureModel& fixture, const Server& server, const CannedSample& sample)
{
    fixture.poll(server, cannedOutput(sample));
}

void setDaemon(FixtureModel& fixture, const Server& server, const DalvernStatus& status)
{
    AppViewModelTestAccess::setDaemonStatus(fixture.model(), server.id, status);
}

QList<ServerStats> historyLike(const CannedSample& base, const QUuid& serverId, const QDateTime& from,
    const QDateTime& to, const QDateTime& now)
{
    const QStringList baseLoad = base.load.split(QLatin1Char(' '));
    QList<ServerStats> samples;
    for (ServerStats sample : FixtureModel::weekOfHistory(serverId, now)) {
        if (sample.timestamp < from || sample.timestamp > to)
            continue;
        // Waves that meet `base` at `now`, so the live samples carry the lines on.
        const double age = double(sample.timestamp.secsTo(now));
        // The fast wave repeats every 40 minutes, the slow one daily. Ten minutes back they are
        // about 1 and 0.04, so a base CPU of 12.3 becomes 19.0.
        const double wave = std::sin(age / 3600 * 6.283 * 1.5);
        const double slowWave = std::sin(age / 86400 * 6.283);
        CannedSample s = base;
        s.cpu = std::round(std::clamp(base.cpu + 6 * wave + 15 * slowWave, 0.5, 99.0) * 10) / 10;
        s.memoryPercent = std::round(std::clamp(base.memoryPercent + 3 * wave - 8 * slowWave, 5.0, 95.0));
        QStringList load;
        for (const QString& value : baseLoad)
            load.append(QString::number(std::max(0.0, value.toDouble() * (1 + 0.3 * wave + 0.5 * slowWave)), 'f', 2));
        s.load = load.join(QLatin1Char(' '));
        // Disks were emptier in the past, by 2 percent of their size for each day back.
        s.diskFillChange = -0.02 * age / 86400;
        // Swings between 0 and 3 twice an hour and is 0 at `now`; it never lowers a container's
        // CPU.
        s.containerCpuExtra = 1.5 * (1 - std::cos(age / 3600 * 6.283 * 2));
        const StatsCollector::BatchedResult parsed = StatsCollector::parseBatchedOutput(cannedOutput(s));
        sample.cpu = parsed.cpu;
        sample.memory = parsed.memory;
        sample.disk = parsed.disk;
        sample.docker = parsed.docker;
        sample.loadAverage = parsed.loadAverage;
        sample.uptime = parsed.uptime;
        samples.append(sample);
    }
    return samples;
}

void answerHistoryLike(FixtureModel& fixture, const CannedSample& base)
{
    // The query outlives this call, so it holds a copy of `base` and a pointer to the fixture's
    // clock, which sees later advances.
    ManualClock* clock = &fixture.clock();
    fixture.setHistoryQuery([base, clock](QUuid id, QDateTime from, QDateTime to, int) {
        return QtFuture::makeReadyFuture(historyLike(base, id, from, to, clock->wallNow()));
    });
}
