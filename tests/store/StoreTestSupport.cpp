#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace storetest {

TempStore::TempStore(double now) : clock(now)
{
    path = dir.path() + QStringLiteral("/Tarnel/history.db");
    reopen();
}

TempStore::~TempStore()
{
    store.reset();
}

void TempStore::reopen()
{
    store.reset();
    store = std::make_unique<StatsStore>(
        path, [this](const QString&) { return capacity; }, clock.function());
}

QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

ServerStats sample(const QUuid& server, qint64 ts, int disks, int containers, int volumes)
{
    ServerStats s;
    s.id = QUuid::createUuid();
    s.serverId = server;
    s.timestamp = at(ts);
    s.cpu = CPUStats { 12.5 + double(ts % 50), 8 };
    s.memory = MemoryStats { 16000, 8000 + double(ts % 1000), 8000, 50 };
    for (int i = 0; i < disks; ++i) {
        const QString mount = i == 0 ? QStringLiteral("/") : QStringLiteral("/data%1").arg(i);
        s.disk.append(DiskStats { QStringLiteral("/dev/sda%1").arg(i + 1), mount, 100, 40 + i, 60 - i, 40 + i });
    }
    for (int i = 0; i < containers; ++i) {
        DockerContainer c;
        c.id = QStringLiteral("c%1abcdef0123").arg(i);
        c.name = QStringLiteral("app-%1").arg(i);
        c.image = QStringLiteral("registry.example.com/team/app-%1:1.%2").arg(i).arg(i);
        c.status = QStringLiteral("Up 2 hours");
        c.state = ContainerState::running;
        c.cpuPercent = 1.5 * i;
        c.memoryUsageMB = 100 + i;
        s.docker.containers.append(c);
    }
    for (int i = 0; i < volumes; ++i)
        s.docker.volumes.append(DockerVolume { QStringLiteral("vol%1").arg(i), QStringLiteral("local"),
            QStringLiteral("/var/lib/docker/volumes/vol%1/_data").arg(i) });
    s.docker.totalRunning = containers;
    s.docker.totalStopped = 0;
    s.uptime = QStringLiteral("up 3 days");
    s.loadAverage = { 0.5, 0.4, 0.3 };
    return s;
}

QString sqliteShell(const QString& path, const QString& script)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), { QStringLiteral("-batch"), path });
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "sqlite3 did not start";
        return {};
    }
    process.write(script.toUtf8());
    process.closeWriteChannel();
    process.waitForFinished(60000);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0) << errors.toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

qint64 queryInt(StatsStore& store, const QString& sql)
{
    return store.pool().read([&](SqliteConnection& db) { return db.queryInt64(sql).value_or(-1); });
}

} // namespace storetest
