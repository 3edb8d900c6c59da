// The daemon's own files on this machine, under dash and under busybox's sh
// with busybox's tools: their size and lint, the schema run twice, samples
// against /proc and df with a stand-in docker, a sample under a foreign
// write lock, and the retention script's policy, folding, pruning and size
// limit. The tests run as root, like the installed scripts' tests in CI.

#include "DaemonScriptsFixture.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>

#include <cmath>

using namespace daemon_test;

namespace {

// Finds the line that starts with the key and its colon and returns the first number after it:
// "MemTotal:  16384 kB" gives 16384. Without such a line it returns -1, which no stored size can
// match.
qint64 meminfoKilobytes(const QString& key)
{
    QFile file(QStringLiteral("/proc/meminfo"));
    file.open(QIODevice::ReadOnly);
    // The file is read in one go because /proc files report a size of zero, so a loop that asks
    // for the end of the file first would stop at once.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(key.toLatin1() + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The first of the two numbers in /proc/uptime, with its fraction. The caller takes one reading
// before and one after the samples to bound the stored value.
double uptimeSeconds()
{
    QFile file(QStringLiteral("/proc/uptime"));
    file.open(QIODevice::ReadOnly);
    return file.readAll().split(' ').first().toDouble();
}

// Gives the texts of a JSON array in their order. Text that is not a JSON array gives an empty
// list and an element that is no string an empty text, so either fails the caller's comparison.
QStringList jsonTexts(const QString& text)
{
    QStringList texts;
    for (const QJsonValue& value : QJsonDocument::fromJson(text.toUtf8()).array())
        texts.append(value.toString());
    return texts;
}

} // namespace

TEST(DaemonFiles, SmallPlainShellFiles)
{
    // At the limit, 65536 bytes become 87384 characters of Base64, which leaves some 43 KB of the
    // 131072-byte argument for the command around them.
    for (const QString& name : daemonFileNames) {
        const QFileInfo file(resources::path(QStringLiteral("daemon/") + name));
        ASSERT_TRUE(file.exists()) << name.toStdString();
        // One upload is one command argument (at most 128 KiB) in Base64.
        EXPECT_LE(file.size(), 64 * 1024) << name.toStdString();
        if (!name.endsWith(QLatin1String(".sh")))
            continue;
        QFile text(file.filePath());
        ASSERT_TRUE(text.open(QIODevice::ReadOnly));
        const QString script = QString::fromUtf8(text.readAll());
        // A shell reads its script while it runs. With the call and the exit together on the last
        // line, it has read the whole file before main begins and never returns to it, so the file
        // may be replaced during a run, and a copy cut short before this line starts no main.
        EXPECT_TRUE(script.endsWith(QLatin1String("\nmain \"$@\"; exit\n"))) << name.toStdString();
        // With a fixed locale, decimal points and sort order in the tools' output don't depend on
        // the machine's settings.
        EXPECT_TRUE(script.contains(QLatin1String("\nLC_ALL=C\nexport LC_ALL\n"))) << name.toStdString();
        // The dialect is given as plain sh, so constructs that bash alone knows are reported too.
        const ProgramRun lint = runProgram(QStringLiteral("shellcheck"), { QStringLiteral("-s"), QStringLiteral("sh"), file.filePath() });
        EXPECT_EQ(lint.exitCode, 0) << "shellcheck (scripts/install-deps installs it): " << lint.out.toStdString() << lint.err.toStdString();
    }
    for (const char* name : { "install.sh", "uninstall.sh" }) {
        QFile text(resources::path(QStringLiteral("daemon/") + QLatin1String(name)));
        // Empty lines and lines that begin with # are skipped; the first line left must be the
        // redirection, as any command before it could still read the caller's input.
        ASSERT_TRUE(text.open(QIODevice::ReadOnly));
        // The first command of the installers takes standard input away.
        QString firstCommand;
        for (const QString& line : QString::fromUtf8(text.readAll()).split(QLatin1Char('\n')))
            if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')) && firstCommand.isEmpty())
                firstCommand = line;
        EXPECT_EQ(firstCommand, QStringLiteral("exec </dev/null")) << name;
    }
}

// Runs the schema on a database already in use: rows and settings must survive, and only the
// daemon's version may change.
TEST_P(DaemonScripts, SchemaAgainKeepsEverything)
{
    createDatabase();
    // 2 is SQLite's incremental mode, in which free pages leave the file only on request. It has
    // to be set before the first table is made, so a schema that sets it later would show 0 here.
    EXPECT_EQ(sqlite(db(), QStringLiteral("PRAGMA auto_vacuum;")), QStringLiteral("2"));
    EXPECT_EQ(sqlite(db(), QStringLiteral("PRAGMA journal_mode;")), QStringLiteral("wal"));
    const QString meta = QStringLiteral("SELECT key || '=' || value FROM meta ORDER BY key;");
    // One line for each meta row, so a key added to the schema changes this count.
    EXPECT_EQ(sqlite(db(), meta).split(QLatin1Char('\n')).size(), 6);
    const QString generation = sqlite(db(), QStringLiteral("SELECT value FROM meta WHERE key = 'retention_generation';"));
    // 32 lowercase hex digits, that is 16 bytes. The comparison of all meta rows at the end also
    // requires that a second schema run keeps this value.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(generation).hasMatch()) << generation.toStdString();
    // The cursor sorts before the policy. -1 lies below any sample's time, so the first retention
    // pass starts with the oldest sample.
    EXPECT_EQ(sqlite(db(), QStringLiteral("SELECT value FROM meta WHERE key IN ('retention_cursor', 'retention_policy') ORDER BY key;")),
        QStringLiteral("-1\n3 30 365 0"));
    // Each of these values differs from what the schema writes into a new database, so a second
    // run that reset one of them would show.
    sqlite(db(), QStringLiteral("INSERT INTO system_metrics (ts, cpu_usage_bp) VALUES (1800000000, 4550);"
                                " UPDATE meta SET value = '1800000000' WHERE key = 'retention_cursor';"
                                " UPDATE meta SET value = '7' WHERE key = 'daemon_version';"));
    const QString before = sqlite(db(), meta);
    createDatabase();
    EXPECT_EQ(sqlite(db(), QStringLiteral("SELECT ts, cpu_usage_bp FROM system_metrics;")), QStringLiteral("1800000000|4550"));
    // The schema writes its own version over the 7. The 8 here has to follow when the schema's
    // version is raised.
    EXPECT_EQ(sqlite(db(), meta), QString(before).replace(QStringLiteral("daemon_version=7"), QStringLiteral("daemon_version=8")));
}

TEST_P(DaemonScripts, SamplesInTheDatabaseUnits)
{
    createDatabase();
    // Rounded down to ten seconds and set back 100: at 1800000057 this gives 1799999950. The last
    // sample, at t + 30, is then still in the past.
    const qint64 t = QDateTime::currentSecsSinceEpoch() / 10 * 10 - 100;
    const double uptimeBefore = uptimeSeconds();
    for (int i = 0; i < 3; ++i) {
        // The third sample finds the web image on a new tag.
        if (i == 2)
            writeProgram(m_standIn.filePath(QStringLiteral("web-tag")), "1.1\n");
        const ProgramRun sample = script(QStringLiteral("collect.sh"), { QStringLiteral("once"), QStringLiteral("--at"), QString::number(t + 10 * i) });
        ASSERT_EQ(sample.exitCode, 0) << sample.err.toStdString();
    }
    const double uptimeAfter = uptimeSeconds();
    EXPECT_FALSE(QFileInfo::exists(m_folder.file(QStringLiteral("collect.log"))));
    EXPECT_EQ(sqlite(db(), QStringLiteral("SELECT group_concat(ts - %1) FROM system_metrics;").arg(t)), QStringLiteral("0,10,20"));

    const QStringList row = sqlite(db(), QStringLiteral("SELECT cpu_usage_bp, mem_total, mem_used, mem_available, load_1, load_5,"
                                                        " load_15, disk_total, disk_used, uptime_secs, cores FROM system_metrics"
                                                        " WHERE ts = %1;").arg(t + 20))
                                .split(QLatin1Char('|'));
    // Stops here on a missing row or column, as the indexes below would reach past the end of the
    // list.
    ASSERT_EQ(row.size(), 11);
    EXPECT_GE(row[0].toLongLong(), 0);
    // 10000 hundredths of a percent are the whole machine, all cores together.
    EXPECT_LE(row[0].toLongLong(), 10000);
    EXPECT_EQ(row[1].toLongLong(), meminfoKilobytes(QStringLiteral("MemTotal")) * 1024);
    // Holds to the byte, so used memory is the total less the available memory of the same
    // reading, and not the total less the free memory.
    EXPECT_EQ(row[2].toLongLong() + row[3].toLongLong(), row[1].toLongLong());
    // Loads are stored as whole hundredths; the retention test below turns a stored 125 into 1.25.
    for (int load = 4; load <= 6; ++load)
        EXPECT_GE(row[load].toLongLong(), 0) << row[load].toStdString();
    // The lower bound is rounded down so that an uptime stored in whole seconds passes: with
    // 5000.73 read before, a stored 5000 is still right. The upper bound needs no such margin,
    // since cutting off a fraction only lowers the value.
    EXPECT_GE(row[9].toDouble(), std::floor(uptimeBefore));
    EXPECT_LE(row[9].toDouble(), uptimeAfter);
    EXPECT_EQ(row[10], runProgram(QStringLiteral("nproc"), {}).out.trimmed());

    // Each disk is one of df's, in bytes, and the row sums them.
    const ProgramRun df = runProgram(QStringLiteral("df"), { QStringLiteral("-P"), QStringLiteral("-k") }, environmentWith(m_shell.path));
    // Size in KiB by mount point, from df without its heading line.
    QHash<QString, qint64> blocks;
    for (const QString& line : df.out.split(QLatin1Char('\n')).mid(1)) {
        // In df's -P format the sixth field starts the mount point. A path with a space is split
        // into more fields, so the rest is joined again: "/mnt/my" and "disk" become "/mnt/my
        // disk". The size check also drops the empty last line.
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() >= 6)
            blocks.insert(fields.mid(5).join(QLatin1Char(' ')), fields[1].toLongLong());
    }
    // Checked in one direction only: each stored disk must be known to df, but the script may
    // leave out some that df lists.
    const QStringList disks = sqlite(db(), QStringLiteral("SELECT mount_point, total_bytes FROM disk_metrics WHERE ts = %1;").arg(t + 20))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    qint64 total = 0;
    for (const QString& disk : disks) {
        const QStringList fields = disk.split(QLatin1Char('|'));
        // An unknown mount point has to stop the test here, as the lookup below would answer 0 for
        // it.
        ASSERT_TRUE(blocks.contains(fields[0])) << fields[0].toStdString();
        EXPECT_EQ(fields[1].toLongLong(), blocks.value(fields[0]) * 1024) << fields[0].toStdString();
        total += fields[1].toLongLong();
    }
    EXPECT_EQ(row[7].toLongLong(), total);

    // Containers by name, once each; the one with "|" in its fields is left out.
    EXPECT_EQ(sqlite(db(), QStringLiteral("SELECT n.name, c.cpu_usage_bp, c.mem_usage, c.mem_limit, c.status FROM container_metrics c"
                                          " JOIN container_names n ON n.id = c.container_id WHERE c.ts = %1 ORDER BY n.name;").arg(t)),
        QStringLiteral("db|340|524288|1073741824|1\nit's \"quoted\"|50|1073741824|2147483648|1\nold|0|0|0|0\n"
                       "web-1|125|13107200|2087354106|1"));
    // The new tag is one deployment of the web repository.
    const QStringList deployment = sqlite(db(), QStringLiteral("SELECT ts - %1, image_repo, tags_from, tags_to, container_names"
                                                               " FROM deployments;").arg(t)).split(QLatin1Char('|'));
    // This also proves there is just one deployment: a second row would bring four more separators
    // and make nine fields.
    ASSERT_EQ(deployment.size(), 5);
    // The offset of the third sample, the first to see the new tag. The first sample has nothing
    // to compare with and records no deployment.
    EXPECT_EQ(deployment[0], QStringLiteral("20"));
    EXPECT_EQ(deployment[1], QStringLiteral("registry.example:5000/team/web"));
    // Both web containers ran this tag, yet it is listed once.
    EXPECT_EQ(jsonTexts(deployment[2]), QStringList { QStringLiteral("1.0") });
    EXPECT_EQ(jsonTexts(deployment[3]), QStringList { QStringLiteral("1.1") });
    // The names are in sorted order, though docker lists web-1 first.
    EXPECT_EQ(jsonTexts(deployment[4]), (QStringList { QStringLiteral("it's \"quoted\""), QStringLiteral("web-1") }));

    // Failing docker and df cost their rows, not the sample.
    const ProgramRun broken = script(QStringLiteral("collect.sh"), { QStringLiteral("once"), QStringLiteral("--at"), QString::number(t + 30) }, m_broken.path());
    ASSERT_EQ(broken.exitCode, 0) << broken.err.toStdString();
    // The system row is still written, with a disk total of 0, while the other two tables get no
    // row for this time.
    EXPECT_EQ(sqlite(db(), QStringLiteral("SELECT disk_total, (SELECT count(*) FROM disk_metrics WHERE ts = %1),"
                                          " (SELECT count(*) FROM container_metrics WHERE ts = %1) FROM system_metrics WHERE ts = %1;").arg(t + 30)),
        QStringLiteral("0|0|0"));
    // The stored tags outlive a sample in which docker gave no containers.
    EXPECT_EQ(sqlite(db(), QStringLiteral("SELECT count(*) FROM deployment_tags;")), QStringLiteral("2"));
}

// A sample that meets another writer must wait for it and then be stored, without an error and
// without a log entry.
TEST_P(DaemonScripts, SampleWaitsOutAForeignWriteLock)
{
    createDatabase();
    QProcess holder;
    // The whole group feeds one sqlite3 process, so the transaction stays open during the sleep.
    // The SELECT runs after BEGIN IMMEDIATE, so its output shows that the lock has been taken.
    holder.start(QStringLiteral("sh"), { QStringLiteral("-c"),
        QStringLiteral("{ echo 'BEGIN IMMEDIATE; SELECT 1;'; sleep 3; echo 'COMMIT;'; } | sqlite3 '%1'").arg(db()) });
    ASSERT_TRUE(holder.waitForReadyRead(10000)); // it holds the write lock now
    const ProgramRun sample = script(QStringLiteral("collect.sh"), { QStringLiteral("once"), QStringLiteral("--at"), QStringLiteral("1800000000") });
    EXPECT_EQ(sample.exitCode, 0) << sample.err.toStdString();
    holder.waitForFinished();
    // The holder's own commit must succeed too, so the waiting sample may not disturb it.
    EXPECT_EQ(holder.exitCode(), 0);
    EXPECT_EQ(sqlite(db(), QStringLiteral("SELECT count(*) FROM system_metrics WHERE ts = 1800000000;")), QStringLiteral("1"));
    EXPECT_FALSE(QFileInfo::exists(m_folder.file(QStringLiteral("collect.log"))));
}

TEST_P(DaemonScripts, RetentionPolicyRevisions)
{
    createDatabase();
    // The exit code alone doesn't tell whether a policy was stored: an older revision that is
    // ignored gives 0 as well. The stored values are therefore read after the calls.
    const auto apply = [&](const QStringList& arguments) {
        return script(QStringLiteral("retention.sh"), QStringList { QStringLiteral("--apply") } + arguments).exitCode;
    };
    const QString policy = QStringLiteral("SELECT group_concat(value, ',') FROM meta WHERE key IN ('retention_policy', 'retention_revision') ORDER BY key;");
    EXPECT_EQ(apply({ "7", "31", "400", "0", "1700000000000" }), 0);
    EXPECT_EQ(sqlite(db(), policy), QStringLiteral("7 31 400 0,1700000000000"));
    EXPECT_EQ(apply({ "3", "30", "365", "0", "1699999999999" }), 0); // older: ignored
    EXPECT_EQ(apply({ "4", "30", "365", "366", "1700000000000" }), 0); // the same revision applies
    EXPECT_EQ(sqlite(db(), policy), QStringLiteral("4 30 365 366,1700000000000"));
    // The days must rise from level to level, so 30 30 365 fails, while 366, 731 and 1826 are too
    // large even in the right order. The fourth number is 0 or more than the third. Nearly all
    // rows carry revision 1, older than the stored one: exit code 2 shows that the arguments are
    // checked before the revision, which would give 0.
    const QList<QStringList> bad {
        { "0", "30", "365", "0", "1" }, { "30", "30", "365", "0", "1" }, { "3", "30", "30", "0", "1" },
        { "366", "400", "500", "0", "1" }, { "3", "731", "800", "0", "1" }, { "3", "30", "1826", "0", "1" },
        { "3", "30", "365", "365", "1" }, { "3", "30", "365", "1826", "1" }, { "3", "30", "365", "0", "x" },
        { "3", "30", "365", "0" }, { "3", "30", "365", "0", "1", "2" }, { "-3", "30", "365", "0", "1" },
        { "3", "30", "365", "0", "" }, { "3 ", "30", "365", "0", "1" }, { "3", "30", "365", "0", "1.5" },
    };
    for (const QStringList& arguments : bad)
        EXPECT_EQ(apply(arguments), 2) << arguments.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(script(QStringLiteral("retention.sh"), { QStringLiteral("--now") }).exitCode, 2);
    // None of the refused calls may have changed the policy or its revision.
    EXPECT_EQ(sqlite(db(), policy), QStringLiteral("4 30 365 366,1700000000000"));
}

TEST_P(DaemonScripts, RetentionFoldsPrunesAndLogsChanges)
{
    createDatabase();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // With now at 1800000000, day is 1799884800 and old 1796428800. Yesterday's samples are young
    // enough to stay at every level; the old one is past the 3 days of raw rows and the 5-minute
    // level's 30, but within the hourly level's 365.
    const qint64 day = (now / 86400 - 1) * 86400; // yesterday, 00:00 UTC
    const qint64 old = day - 40 * 86400;          // past the 5-minute level's 30 days
    // Adds a full sample: memory half used, one disk a quarter used, a running container and a
    // stopped one. The values go in by position, so they must follow the order of the schema's
    // columns. Names that exist are kept, so later samples refer to the same containers.
    const auto addSample = [&](qint64 ts, int cpuBasisPoints) {
        sqlite(db(), QStringLiteral("INSERT INTO system_metrics VALUES (%1, %2, 8589934592, 4294967296, 4294967296, 125, 100, 75,"
                                    " 2147483648, 1073741824, 3600, 4);"
                                    " INSERT INTO disk_metrics VALUES (%1, '/srv/data', '/dev/sdb1', 2147483648, 536870912);"
                                    " INSERT OR IGNORE INTO container_names (name) VALUES ('api'), ('job');"
                                    " INSERT INTO container_metrics SELECT %1, id, 250, 104857600, 0, '1' FROM container_names WHERE name = 'api';"
                                    " INSERT INTO container_metrics SELECT %1, id, 0, 0, 0, '0' FROM container_names WHERE name = 'job';")
                         .arg(ts)
                         .arg(cpuBasisPoints));
    };
    const auto pass = [&] {
        const ProgramRun run = script(QStringLiteral("retention.sh"), {});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m_folder.file(QStringLiteral("collect.log"))));
    };
    // Gives a bucket as average|low|high|count, or an empty text if there is none. The printf
    // formats pass through arg() untouched, since it replaces only a percent sign followed by a
    // digit.
    const auto level = [&](const QString& table, const QString& metric, qint64 ts) {
        return sqlite(db(), QStringLiteral("SELECT printf('%.2f|%.2f|%.2f|%d', average, low, high, sample_count) FROM %1 r"
                                           " JOIN retention_series s ON s.id = r.series_id WHERE s.metric = '%2' AND r.ts = %3;")
                                .arg(table, metric)
                                .arg(ts));
    };
    // Lists the change rows by id, each as id:bucket length:bucket start, with the start counted
    // from yesterday's midnight.
    const auto changes = [&] {
        return sqlite(db(), QStringLiteral("SELECT group_concat(change_id || ':' || level || ':' || (ts - %1), ' ')"
                                           " FROM (SELECT * FROM retained_changes ORDER BY change_id);").arg(day));
    };
    const auto cursor = [&] { return sqliteNumber(db(), QStringLiteral("SELECT value FROM meta WHERE key = 'retention_cursor';")); };

    addSample(old, 5000);
    addSample(day, 1000);
    addSample(day + 10, 3000);
    pass();
    // The cursor stands at the newest sample folded, from which the next pass goes on.
    EXPECT_EQ(cursor(), day + 10);
    // 1000 and 3000 hundredths are 10% and 30%, so the average is 20. Both samples lie within the
    // first ten seconds of the day and share a bucket at all three levels.
    EXPECT_EQ(level(QStringLiteral("retained_5m"), QStringLiteral("cpu"), day), QStringLiteral("20.00|10.00|30.00|2"));
    EXPECT_EQ(level(QStringLiteral("retained_hourly"), QStringLiteral("cpu"), day), QStringLiteral("20.00|10.00|30.00|2"));
    EXPECT_EQ(level(QStringLiteral("retained_daily"), QStringLiteral("cpu"), day), QStringLiteral("20.00|10.00|30.00|2"));
    // Units of the history's metric keys; stopped containers have no series.
    EXPECT_EQ(level(QStringLiteral("retained_5m"), QStringLiteral("mem.total"), day), QStringLiteral("8192.00|8192.00|8192.00|2"));
    EXPECT_EQ(level(QStringLiteral("retained_5m"), QStringLiteral("mem.percent"), day), QStringLiteral("50.00|50.00|50.00|2"));
    EXPECT_EQ(level(QStringLiteral("retained_5m"), QStringLiteral("load.1"), day), QStringLiteral("1.25|1.25|1.25|2"));
    // Disk sizes are in GiB: 2147483648 less 536870912 bytes leaves 1610612736, which is 1.5.
    EXPECT_EQ(level(QStringLiteral("retained_5m"), QStringLiteral("disk./srv/data.available"), day), QStringLiteral("1.50|1.50|1.50|2"));
    EXPECT_EQ(level(QStringLiteral("retained_5m"), QStringLiteral("disk./srv/data.percent"), day), QStringLiteral("25.00|25.00|25.00|2"));
    // Memory is in MiB: 104857600 / 1048576 is 100, as the 8 GiB total above became 8192.
    EXPECT_EQ(level(QStringLiteral("retained_5m"), QStringLiteral("container.api.memory"), day), QStringLiteral("100.00|100.00|100.00|2"));
    EXPECT_EQ(level(QStringLiteral("retained_5m"), QStringLiteral("docker.stopped"), day), QStringLiteral("1.00|1.00|1.00|2"));
    EXPECT_EQ(sqlite(db(), QStringLiteral("SELECT count(*) FROM retention_series WHERE metric LIKE 'container.job.%';")), QStringLiteral("0"));
    // The old samples went into the levels, then the raw rows and the
    // 5-minute bucket went; the pruned bucket lost its change row too.
    EXPECT_EQ(sqlite(db(), QStringLiteral("SELECT count(*) FROM system_metrics WHERE ts = %1;").arg(old)), QStringLiteral("0"));
    EXPECT_EQ(level(QStringLiteral("retained_5m"), QStringLiteral("cpu"), old), QString());
    EXPECT_EQ(level(QStringLiteral("retained_hourly"), QStringLiteral("cpu"), old), QStringLiteral("50.00|50.00|50.00|1"));
    EXPECT_EQ(sqlite(db(), QStringLiteral("SELECT group_concat(level) FROM retained_changes WHERE ts = %1;").arg(old)),
        QStringLiteral("3600,86400"));
    // Each fold logs the 5-minute buckets first, then the hourly, then the daily ones.
    const QString o = QString::number(old - day);
    // Id 1 was the old sample's 5-minute bucket, pruned in the same pass, so the list starts at 2.
    // Within a level the older bucket comes first; its offset is -3456000, 40 days. There is one
    // row per bucket, however many series it holds.
    EXPECT_EQ(changes(), QStringLiteral("2:300:0 3:3600:%1 4:3600:0 5:86400:%1 6:86400:0").arg(o));

    // A bucket changed again gets a new change id; a new bucket its first.
    addSample(day + 20, 2000);
    addSample(day + 300, 4000);
    pass();
    EXPECT_EQ(cursor(), day + 300);
    // 10, 30 and 20 still average 20, so the count of 3 is what shows that the late sample went
    // in.
    EXPECT_EQ(level(QStringLiteral("retained_5m"), QStringLiteral("cpu"), day), QStringLiteral("20.00|10.00|30.00|3"));
    EXPECT_EQ(level(QStringLiteral("retained_5m"), QStringLiteral("cpu"), day + 300), QStringLiteral("40.00|40.00|40.00|1"));
    // (10 + 30 + 20 + 40) / 4 is 25. The mean of the two 5-minute averages would be 30, so each
    // sample has to weigh the same.
    EXPECT_EQ(level(QStringLiteral("retained_hourly"), QStringLiteral("cpu"), day), QStringLiteral("25.00|10.00|40.00|4"));
    EXPECT_EQ(changes().section(QLatin1Char(' '), -4), QStringLiteral("7:300:0 8:300:300 9:3600:0 10:86400:0"));

    // Nothing new: nothing changes.
    pass();
    EXPECT_EQ(changes().section(QLatin1Char(' '), -1), QStringLiteral("10:86400:0"));
    // What the application's page reader requires of every level row.
    for (const char* table : { "retained_5m", "retained_hourly", "retained_daily" }) {
        // The bucket's length in seconds; a row's time is the bucket's start and so a multiple of
        // it.
        const qint64 bucket = QLatin1String(table) == QLatin1String("retained_5m") ? 300 : QLatin1String(table) == QLatin1String("retained_hourly") ? 3600 : 86400;
        EXPECT_EQ(sqlite(db(), QStringLiteral("SELECT count(*) FROM %1 WHERE ts % %2 <> 0 OR low > average OR average > high"
                                              " OR sample_count < 1 OR series_id < 1;").arg(QLatin1String(table)).arg(bucket)),
            QStringLiteral("0")) << table;
    }
}

// The one raw sample shows whether a pass did its work: the cursor stays at -1 until it is folded.
TEST_P(DaemonScripts, RetentionPassesTakeTurns)
{
    createDatabase();
    sqlite(db(), QStringLiteral("INSERT INTO system_metrics (ts, cpu_usage_bp) VALUES (1800000000, 100);"));
    // A pass that runs holds the lock: this one leaves at once.
    QProcess running;
    // The last argument becomes $0, so this process's command line names retention.sh as that of a
    // real pass would.
    running.start(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("while :; do sleep 1; done"), QStringLiteral("retention.sh") });
    ASSERT_TRUE(running.waitForStarted());
    QDir().mkdir(m_folder.file(QStringLiteral("retention.lock")));
    // The lock is a folder with its holder's process id in a file; the id is known only once the
    // process has started.
    writeProgram(m_folder.file(QStringLiteral("retention.lock/pid")), QByteArray::number(running.processId()) + '\n');
    EXPECT_EQ(script(QStringLiteral("retention.sh"), {}).exitCode, 0);
    EXPECT_EQ(sqlite(db(), QStringLiteral("SELECT value FROM meta WHERE key = 'retention_cursor';")), QStringLiteral("-1"));
    // Once its holder is gone, the lock is taken over.
    running.kill();
    // Until it is waited for, a killed child keeps its process id and could still pass for a
    // living holder.
    running.waitForFinished();
    EXPECT_EQ(script(QStringLiteral("retention.sh"), {}).exitCode, 0);
    EXPECT_EQ(sqlite(db(), QStringLiteral("SELECT value FROM meta WHERE key = 'retention_cursor';")), QStringLiteral("1800000000"));
    // The pass that took the lock over removes it again when it ends.
    EXPECT_FALSE(QFileInfo::exists(m_folder.file(QStringLiteral("retention.lock"))));
}

TEST_P(DaemonScripts, RetentionMeetsTheSizeLimit)
{
    createDatabase(QStringLiteral("INTERVAL=10\nMAX_DAYS=30\nMAX_SIZE_MB=1\n"));
    // One day back, all samples are too young to be pruned by age, so only the size limit can
    // remove them. Each mount point is 86 characters long, which makes the 30000 disk rows large.
    // The cursor is moved to the newest sample so that all of them count as folded.
    const qint64 start = QDateTime::currentSecsSinceEpoch() - 86400;
    // About 4 MB of folded raw samples, ten disks each.
    sqlite(db(), QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999)"
                                " INSERT INTO system_metrics (ts, cpu_usage_bp) SELECT %1 + 10 * i, i FROM n;"
                                " WITH RECURSIVE d(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM d WHERE j < 9)"
                                " INSERT INTO disk_metrics SELECT s.ts, '/mnt/' || hex(zeroblob(40)) || d.j, '/dev/x', 1, 1"
                                " FROM system_metrics s, d;"
                                " UPDATE meta SET value = (SELECT max(ts) FROM system_metrics) WHERE key = 'retention_cursor';")
                     .arg(start));
    // The write-ahead log is counted too, as new rows may not have reached the main file yet. This
    // makes sure the database starts well above the limit.
    ASSERT_GT(QFileInfo(db()).size() + QFileInfo(db() + QStringLiteral("-wal")).size(), 3 * 1024 * 1024);
    const ProgramRun run = script(QStringLiteral("retention.sh"), {});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Deleting rows alone shrinks neither file: the free pages must be given back and the log cut
    // down as well.
    EXPECT_LE(QFileInfo(db()).size() + QFileInfo(db() + QStringLiteral("-wal")).size(), 1024 * 1024);
    // The oldest went first.
    EXPECT_EQ(sqliteNumber(db(), QStringLiteral("SELECT max(ts) FROM system_metrics;")), start + 29990);
    EXPECT_GT(sqliteNumber(db(), QStringLiteral("SELECT min(ts) FROM system_metrics;")), start);
}

// Runs each TEST_P once per shell, with the shell's name at the end of the test's name. The
// fixture takes any value other than "dash" for busybox, so a third shell needs its own branch in
// SetUp.
INSTANTIATE_TEST_SUITE_P(Shells, DaemonScripts, ::testing::Values("dash", "busybox"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
