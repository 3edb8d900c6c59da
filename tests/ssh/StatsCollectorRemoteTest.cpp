// The real collection script through a real sshd on this machine: the
// figures must match what /proc and the mount table say here.

#include "ssh/StatsCollector.h"
#include "support/RunTask.h"
#include "support/SshdFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// A stand-in `docker` on the test account's PATH with canned answers; one
// container name is not valid UTF-8.
const char dockerStandIn[] = R"(#!/bin/sh
case "$1" in
ps) printf '%s\n' 'c0ffee000001|web-1|nginx:1.25|Up 2 hours|running' \
        'c0ffee000002|db|postgres:16|Exited (0) 3 days ago|exited'
    printf 'c0ffee000003|caf\351|busybox:1|Up 1 minute|running\n' ;;
stats) printf '%s\n' 'web-1|1.50%|12.5MiB / 1.944GiB'
    printf 'caf\351|0.25%%|512KiB / 1GiB\n' ;;
volume) printf '%s\n' 'pgdata|local|/var/lib/docker/volumes/pgdata/_data' ;;
*) exit 1 ;;
esac
)";

// Returns only standard output, with the final newline trimmed. A program that fails to start
// gives an empty string, which a caller's toLongLong() turns into 0.
QString localOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Total memory in whole MB. The kB figure is divided as an integer before it becomes a double, so
// 16384500 kB gives 16000 and not 16000.49; the script has to round down the same way for the
// comparison to hold. A result of -1 means the figure could not be read and matches no real total.
double memTotalMB()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return -1;
    // Files in /proc report a size of 0, so the text is read whole and then split instead of
    // looping until atEnd(). "MemTotal:" is nine characters long, hence mid(9); what remains is
    // padding, the number and "kB".
    for (const QByteArray& line : meminfo.readAll().split('\n'))
        if (line.startsWith("MemTotal:"))
            return double(line.mid(9).trimmed().split(' ').first().toLongLong() / 1024);
    return -1;
}

// Block devices mounted here that the script's df reports (df shows each
// device once, so devices are compared, not mount points).
QSet<QString> mountedDiskDevices()
{
    static const QSet<QString> skippedTypes { "tmpfs", "devtmpfs", "overlay", "squashfs", "vfat" };
    QSet<QString> devices;
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    // An unreadable mount table gives an empty set, and the disk loop in the test then has nothing
    // to compare.
    if (!mounts.open(QIODevice::ReadOnly))
        return devices;
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        // Fields are device, mount point and file system type, separated by single spaces. A space
        // inside a mount point is written as the escape \040, so splitting is reliable, and the
        // backslash test below leaves such mounts out.
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || !fields[0].startsWith("/dev/") || skippedTypes.contains(QString::fromUtf8(fields[2]))
            || fields[1] == "/boot/efi" || fields[1].contains('\\'))
            continue;
        devices.insert(QString::fromUtf8(fields[0]));
    }
    return devices;
}

class StatsCollectorRemote : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        standIn = new QTemporaryDir();
        ASSERT_TRUE(standIn->isValid());
        QFile script(standIn->filePath(QStringLiteral("docker")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(dockerStandIn);
        // Closing flushes the buffered text to disk before a remote shell can run the script.
        script.close();
        // The test account must reach and run it.
        ::chmod(QFile::encodeName(standIn->path()).constData(), 0755);
        ::chmod(QFile::encodeName(script.fileName()).constData(), 0755);

        SshdFixture::Options options;
        options.environment = { QStringLiteral("PATH=") + standIn->path() + QStringLiteral(":/usr/local/bin:/usr/bin:/bin") };
        sshd = new SshdFixture(options);
        const QString error = sshd->start();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    static void TearDownTestSuite()
    {
        // The server goes first because its sessions look up `docker` in the directory, which
        // QTemporaryDir removes from disk when deleted.
        delete sshd;
        sshd = nullptr;
        delete standIn;
        standIn = nullptr;
    }

    static StatsCollector collector() { return StatsCollector(); }

    static inline QTemporaryDir* standIn = nullptr;
    static inline SshdFixture* sshd = nullptr;
};

TEST_F(StatsCollectorRemote, FiguresMatchThisMachine)
{
    const StatsCollector::BatchedResult result = runTask(collector().collect(sshd->keyServer()));

    // Core count and total memory hold still between the two readings, so they are compared
    // exactly. CPU load and used memory change from moment to moment and only get range checks.
    EXPECT_EQ(result.cpu.coreCount, localOutput(QStringLiteral("nproc"), {}).toLongLong());
    EXPECT_GE(result.cpu.usagePercent, 0);
    EXPECT_LE(result.cpu.usagePercent, 100);
    EXPECT_DOUBLE_EQ(result.memory.totalMB, memTotalMB());
    EXPECT_GT(result.memory.usedMB, 0);
    EXPECT_GT(result.memory.usagePercent, 0);

    QSet<QString> mountPoints;
    QSet<QString> filesystems;
    for (const DiskStats& disk : result.disk) {
        EXPECT_FALSE(mountPoints.contains(disk.mountPoint)) << disk.mountPoint.toStdString();
        mountPoints.insert(disk.mountPoint);
        filesystems.insert(disk.filesystem);
        EXPECT_GE(disk.usagePercent, 0);
        EXPECT_LE(disk.usedGB, disk.totalGB);
    }
    // Checked in one direction only: each device found here must be reported, but the script may
    // report further file systems.
    for (const QString& device : mountedDiskDevices())
        EXPECT_TRUE(filesystems.contains(device)) << "missing disk " << device.toStdString();

    EXPECT_EQ(result.loadAverage.size(), 3);
    // "Unknown" is what a failed poll leaves in this field, as the unreachable server test shows.
    EXPECT_NE(result.uptime, QStringLiteral("Unknown"));
    EXPECT_FALSE(result.uptime.isEmpty());
}

TEST_F(StatsCollectorRemote, DockerFiguresFromTheCommandOnThePath)
{
    // The `stats` lines carry no container id, only a name, so their figures have to be joined to
    // the `ps` lines by name. The db container has no `stats` line at all.
    const DockerStats docker = runTask(collector().collect(sshd->keyServer())).docker;
    ASSERT_EQ(docker.containers.size(), 3);
    EXPECT_EQ(docker.totalRunning, 2);
    EXPECT_EQ(docker.totalStopped, 1);
    EXPECT_EQ(docker.containers[0].name, QStringLiteral("web-1"));
    EXPECT_EQ(docker.containers[0].image, QStringLiteral("nginx:1.25"));
    EXPECT_DOUBLE_EQ(docker.containers[0].cpuPercent, 1.5);
    // Usage is the part before the slash in "12.5MiB / 1.944GiB"; the limit after it is not used
    // here.
    EXPECT_DOUBLE_EQ(docker.containers[0].memoryUsageMB, 12.5);
    EXPECT_EQ(docker.containers[1].state, ContainerState::exited);
    // Bytes that are not UTF-8 arrive as replacement characters; the poll stands.
    const DockerContainer& odd = docker.containers[2];
    // The name holds the single byte 0xE9 in both the `ps` and the `stats` output. Both must
    // decode to the same text, or the figures below would not find their container.
    EXPECT_EQ(odd.name, QStringLiteral("caf") + QChar(QChar::ReplacementCharacter));
    EXPECT_DOUBLE_EQ(odd.cpuPercent, 0.25);
    // 512 KiB divided by 1024 is 0.5.
    EXPECT_DOUBLE_EQ(odd.memoryUsageMB, 0.5);
    ASSERT_EQ(docker.volumes.size(), 1);
    EXPECT_EQ(docker.volumes[0].mountpoint, QStringLiteral("/var/lib/docker/volumes/pgdata/_data"));
}

TEST_F(StatsCollectorRemote, CustomCommandsOverSsh)
{
    Server server = sshd->keyServer();
    CustomCommand percent;
    percent.id = QUuid::createUuid();
    percent.label = QStringLiteral("Root");
    percent.command = QStringLiteral("echo '87%'");
    percent.parseAs = OutputFormat::percentage;
    percent.thresholdValue = 80;
    percent.thresholdOperator = ThresholdOperator::greaterThan;
    // Copied from the first command, so it has the same percentage format and the same threshold
    // of 80.
    CustomCommand failing = percent;
    failing.id = QUuid::createUuid();
    failing.label = QStringLiteral("Broken");
    failing.command = QStringLiteral("echo oops >&2; exit 3");
    server.customCommands = { percent, failing };

    const QList<CustomCommandResult> results = runTask(collector().runCustomCommands(server));
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].output, QStringLiteral("87%"));
    EXPECT_EQ(results[0].numericValue, 87);
    // 87 is greater than the threshold of 80.
    EXPECT_TRUE(results[0].isAlert);
    EXPECT_TRUE(results[1].output.startsWith(QStringLiteral("Error: "))) << results[1].output.toStdString();
    EXPECT_TRUE(results[1].output.contains(QStringLiteral("oops"))) << results[1].output.toStdString();
    // A failed command raises the alert by itself: there is no number to hold against the
    // threshold.
    EXPECT_TRUE(results[1].isAlert);
    EXPECT_FALSE(results[1].numericValue);
}

TEST_F(StatsCollectorRemote, FloodingCustomCommandsBecomeErrors)
{
    Server server = sshd->keyServer();
    const auto flooding = [](const char* label, const char* text) {
        CustomCommand c;
        c.id = QUuid::createUuid();
        c.label = QString::fromLatin1(label);
        c.command = QString::fromLatin1(text);
        c.parseAs = OutputFormat::text;
        return c;
    };
    // Past the result's limit but within the runner's; past the runner's (never ends by itself).
    server.customCommands = { flooding("Log", "yes | head -c 1000000"), flooding("Endless", "cat /dev/zero") };
    // The second command ends only because the runner cuts it off. The first writes 1000000 bytes,
    // above 16 KiB (16384) and below 4 MiB (4194304), so each command meets a different limit.
    const QList<CustomCommandResult> results = runTask(collector().runCustomCommands(server));
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].output, QStringLiteral("Error: Command output too large: more than 16 KiB on standard output."));
    EXPECT_EQ(results[1].output, QStringLiteral("Error: Command output too large: more than 4 MiB on standard output."));
    // Neither command sets a threshold, so the alert comes from the error alone.
    EXPECT_TRUE(results[0].isAlert);
    EXPECT_TRUE(results[1].isAlert);
}

TEST_F(StatsCollectorRemote, AnUnreachableServerGivesTheEmptyResult)
{
    Server server = sshd->keyServer();
    server.port = 1; // nothing listens there
    // A failed connection does not throw out of collect(); the caller gets a result with its
    // default values.
    const StatsCollector::BatchedResult result = runTask(collector().collect(server));
    EXPECT_EQ(result.cpu.coreCount, 0);
    EXPECT_DOUBLE_EQ(result.memory.totalMB, 0);
    EXPECT_EQ(result.uptime, QStringLiteral("Unknown"));
}

} // namespace
