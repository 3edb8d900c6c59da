// What the collector daemon costs a server: one `collect.sh once` sample with
// 20 containers and 5 disks (stand-ins for docker and df), in CPU and wall
// milliseconds and database bytes, under dash and under busybox; then one
// retention pass over a day of 10 s samples of that size.
//
// Runs on this machine in a temporary folder; needs sqlite3 and busybox.

#include "model/Resources.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Copied from the application's resources into each test folder; a script that needs another
// daemon file beside it finds it only if it is listed here.
const QStringList daemonFiles { QStringLiteral("collect.sh"), QStringLiteral("schema.sql"), QStringLiteral("retention.sh"),
    QStringLiteral("retention.sql"), QStringLiteral("install.sh"), QStringLiteral("uninstall.sh") };

// Writes a script and marks it executable for its owner, without which a search of PATH would not
// run it. The file is closed first, so the text is complete on disk before anything starts it.
void writeProgram(const QString& path, const QByteArray& text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Makes a shell script that answers ps and stats with fixed text and fails for other subcommands.
// Containers 19 and 20 are exited and get no statistics line, so the two lists differ in length:
// 20 and 18.
QByteArray dockerStandIn()
{
    QByteArray ps;
    QByteArray stats;
    for (int i = 1; i <= 20; ++i) {
        const QByteArray name = "service-" + QByteArray::number(i);
        const bool running = i <= 18;
        // For i = 8 the line is c8|service-8|registry.example.com/team/app-1:1.2|Up 3
        // hours|running, and its statistics line below has 2.96% and 68.0MiB.
        ps += "c" + QByteArray::number(i) + "|" + name + "|registry.example.com/team/app-" + QByteArray::number(i % 7)
            + ":1." + QByteArray::number(i % 3) + "|" + (running ? "Up 3 hours" : "Exited (0) 1 day ago") + "|"
            + (running ? "running" : "exited") + "\n";
        if (running)
            stats += name + "|" + QByteArray::number(i * 0.37, 'f', 2) + "%|" + QByteArray::number(40 + i * 3.5, 'f', 1)
                + "MiB / 7.6GiB\n";
    }
    // The quoted EOF keeps the shell from expanding anything in the text. No generated line may
    // consist of EOF alone, as that would end the block early.
    return "#!/bin/sh\ncase $1 in\nps) cat <<'EOF'\n" + ps + "EOF\n;;\nstats) cat <<'EOF'\n" + stats + "EOF\n;;\n*) exit 1 ;;\nesac\n";
}

// Prints the same table whatever its arguments. Five rows name a /dev/sd device; a network export
// and a tmpfs stand beside them as rows of another kind.
QByteArray dfStandIn()
{
    return "#!/bin/sh\ncat <<'EOF'\n"
           "Filesystem     1024-blocks      Used Available Capacity Mounted on\n"
           "/dev/sda1         40581564  12683460  25807276      33% /\n"
           "/dev/sda15          123902     12062    111841      10% /boot/efi\n"
           "/dev/sdb1        206291944 157442704  38346100      81% /data\n"
           "/dev/sdc1        515928320 201832448 287865548      42% /var/lib/docker\n"
           "/dev/sdd1        103081248  51540624  46275360      53% /srv/backups\n"
           "nas01:/export    1887436800 1283457024 604000000     68% /mnt/archive\n"
           "tmpfs              8108000         0   8108000       0% /dev/shm\n"
           "EOF\n";
}

// User plus system time of the children that have ended and been waited for, with their own
// waited-for descendants. It only grows, so callers take the difference of two readings, and the
// second must come after run() has returned.
double childCpuMilliseconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0
        + usage.ru_stime.tv_usec / 1000.0;
}

// Runs a program to its end and returns its trimmed output, ready to be placed in a message. A
// given path replaces PATH entirely instead of extending it, which decides the tools a script can
// find.
QString run(const QString& program, const QStringList& arguments, const QString& path = {})
{
    QProcess process;
    if (!path.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), path);
        process.setProcessEnvironment(environment);
    }
    process.start(program, arguments);
    process.waitForFinished(600000);
    // A failure is reported on the error stream and the benchmark goes on with whatever output
    // there was.
    if (process.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The timeout lets sqlite3 wait up to 10 s for a lock held by another process instead of failing
// at once.
QString sql(const QString& db, const QString& statement)
{
    return run(QStringLiteral("sqlite3"), { QStringLiteral("-cmd"), QStringLiteral(".timeout 10000"), db, statement });
}

// A daemon folder of its own for each figure, with an empty database; the temporary directory
// removes it all when the object goes out of scope, so one figure's rows never reach the next.
struct Folder {
    QTemporaryDir base;
    QString dir() const { return base.path() + QStringLiteral("/dalvern"); }
    QString db() const { return dir() + QStringLiteral("/stats.db"); }

    // The order matters: the folder must exist before the copies, and schema.sql must be copied
    // before the last step reads it to create the tables.
    Folder()
    {
        QDir().mkpath(dir());
        for (const QString& name : daemonFiles)
            QFile::copy(resources::path(QStringLiteral("daemon/") + name), dir() + QLatin1Char('/') + name);
        QFile config(dir() + QStringLiteral("/config"));
        config.open(QIODevice::WriteOnly);
        // The interval is the 10 s step at which both figures below space their samples.
        config.write("INTERVAL=10\nMAX_DAYS=30\nMAX_SIZE_MB=100\n");
        config.close();
        // A shell is needed here for the redirections; the single quotes keep paths with spaces in
        // one piece.
        run(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("sqlite3 '%1' < '%2/schema.sql' >/dev/null").arg(db(), dir()) });
    }
};

void sampleFigures(const char* shellName, const QStringList& shell, const QString& path)
{
    constexpr int samples = 10;
    Folder folder;
    // Integer division rounds down to a full 10 s, so 1700000007 becomes 1700000000.
    const qint64 start = QDateTime::currentSecsSinceEpoch() / 10 * 10;
    std::vector<double> wall;
    std::vector<double> cpu;
    // The samples run back to back, but each is given a time 10 s after the last, so they get
    // separate timestamps without waiting.
    for (int i = 0; i < samples; ++i) {
        const double cpuBefore = childCpuMilliseconds();
        QElapsedTimer timer;
        timer.start();
        // The first entry of the shell list is the program and the rest go before the script:
        // busybox needs its sh argument there, while dash has none.
        run(shell.first(), shell.mid(1) + QStringList { folder.dir() + QStringLiteral("/collect.sh"), QStringLiteral("once"),
                                              QStringLiteral("--at"), QString::number(start + 10 * i) },
            path);
        wall.push_back(timer.nsecsElapsed() / 1e6);
        cpu.push_back(childCpuMilliseconds() - cpuBefore);
    }
    // Each list is sorted by itself, so the two medians may come from different samples. With ten
    // samples, index 5 is the sixth smallest.
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("collect.sh once under %-7s  20 containers, 5 disks: median %.0f ms CPU, %.0f ms wall"
                " (of which 500 ms is the CPU measurement's sleep); rows %s\n",
        shellName, cpu[samples / 2], wall[samples / 2],
        qPrintable(sql(folder.db(), QStringLiteral("SELECT (SELECT count(*) FROM system_metrics) || ' system, ' ||"
                                                   " (SELECT count(*) FROM disk_metrics) || ' disk, ' ||"
                                                   " (SELECT count(*) FROM container_metrics) || ' container';"))));
}

void retentionFigures(const QString& path)
{
    Folder folder;
    // Midnight UTC at the start of yesterday, so the whole day of samples lies in the past.
    const qint64 day = QDateTime::currentSecsSinceEpoch() / 86400 * 86400 - 86400;
    // One real sample at midnight is the template for the rest of the day. The recursion adds i =
    // 1 to 8639, which makes 8,640 samples, the last at 86,390 s. The system rows must be inserted
    // first, because the disk and container inserts take their timestamps from them. Each also
    // picks its template rows by the midnight timestamp, so the copies are not copied again.
    run(QStringLiteral("sh"), { folder.dir() + QStringLiteral("/collect.sh"), QStringLiteral("once"), QStringLiteral("--at"), QString::number(day) }, path);
    // The same sample every 10 s for a day, with small changes.
    sql(folder.db(), QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8639)"
        " INSERT INTO system_metrics SELECT %1 + 10 * i, (cpu_usage_bp + i * 7) % 10000, mem_total, mem_used, mem_available,"
        " load_1, load_5, load_15, disk_total, disk_used, uptime_secs + 10 * i, cores FROM system_metrics, n WHERE ts = %1;"
        " INSERT INTO disk_metrics SELECT s.ts, d.mount_point, d.filesystem, d.total_bytes, d.used_bytes + s.ts - %1"
        " FROM system_metrics s, disk_metrics d WHERE s.ts > %1 AND d.ts = %1;"
        " INSERT INTO container_metrics SELECT s.ts, c.container_id, (c.cpu_usage_bp + s.ts) % 400, c.mem_usage, c.mem_limit, c.status"
        " FROM system_metrics s, container_metrics c WHERE s.ts > %1 AND c.ts = %1;").arg(day));
    const QString rows = sql(folder.db(), QStringLiteral("SELECT count(*) FROM system_metrics;"));
    // Moves the pages of the write-ahead log into the main file; otherwise the size read next
    // could miss rows that are still in the log.
    sql(folder.db(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
    const qint64 before = QFileInfo(folder.db()).size();

    // Times one run of the retention script. The CPU reading covers the shell and the programs it
    // waits for.
    const auto pass = [&](const char* what) {
        const double cpuBefore = childCpuMilliseconds();
        QElapsedTimer timer;
        timer.start();
        run(QStringLiteral("sh"), { folder.dir() + QStringLiteral("/retention.sh") }, path);
        std::printf("retention.sh, %s: %.0f ms wall, %.0f ms CPU\n", what, timer.nsecsElapsed() / 1e6, childCpuMilliseconds() - cpuBefore);
    };
    // One sample here means a system row with all its disk and container rows, so the bytes per
    // sample are the whole file divided by the number of system rows.
    std::printf("retention over a day of 10 s samples (%s samples, database %.1f MB, %.0f bytes per sample):\n",
        qPrintable(rows), before / 1e6, double(before) / rows.toDouble());
    // The order of the two calls gives them their meaning: the second finds the samples already
    // handled and shows what a pass costs when no new ones have arrived.
    pass("first pass, folds the whole day");
    pass("second pass, nothing new");
    std::printf("  levels: %s; change rows %s; database %.1f MB after the pass\n",
        qPrintable(sql(folder.db(), QStringLiteral("SELECT (SELECT count(*) FROM retained_5m) || ' five-minute, ' ||"
                                                   " (SELECT count(*) FROM retained_hourly) || ' hourly, ' ||"
                                                   " (SELECT count(*) FROM retained_daily) || ' daily rows, ' ||"
                                                   " (SELECT count(*) FROM retention_series) || ' series';"))),
        qPrintable(sql(folder.db(), QStringLiteral("SELECT count(*) FROM retained_changes;"))),
        QFileInfo(folder.db()).size() / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir standIns;
    writeProgram(standIns.filePath(QStringLiteral("docker")), dockerStandIn());
    writeProgram(standIns.filePath(QStringLiteral("df")), dfStandIn());
    const QString systemPath = standIns.path() + QStringLiteral(":/usr/local/bin:/usr/bin:/bin");

    // A folder with one link per applet: busybox chooses what to do by the name it is called with,
    // so scripts can use it like separate tools.
    QTemporaryDir busybox;
    QProcess list;
    list.start(QStringLiteral("busybox"), { QStringLiteral("--list") });
    list.waitForFinished();
    for (const QByteArray& applet : list.readAllStandardOutput().split('\n'))
        if (!applet.isEmpty())
            QFile::link(QStringLiteral("/usr/bin/busybox"), busybox.filePath(QString::fromLatin1(applet)));
    // The busybox path has no system folders, so programs from outside busybox must be linked by
    // name. If a link of that name already exists, as it does when busybox lists the applet
    // itself, the call leaves it in place.
    QFile::link(QStringLiteral("/usr/bin/sqlite3"), busybox.filePath(QStringLiteral("sqlite3")));
    QFile::link(QStringLiteral("/usr/bin/nohup"), busybox.filePath(QStringLiteral("nohup")));

    // Most of a sample's CPU time is starting programs; what one start costs here.
    const double cpuBefore = childCpuMilliseconds();
    // Averaged over 20 starts, because a single one is too short to measure well.
    for (int i = 0; i < 20; ++i)
        run(QStringLiteral("/bin/true"), {});
    std::printf("this machine: %.1f ms CPU to start one program\n", (childCpuMilliseconds() - cpuBefore) / 20);
    sampleFigures("dash", { QStringLiteral("/usr/bin/dash") }, systemPath);
    sampleFigures("busybox", { QStringLiteral("/usr/bin/busybox"), QStringLiteral("sh") }, standIns.path() + QLatin1Char(':') + busybox.path());
    retentionFigures(systemPath);
    return 0;
}
