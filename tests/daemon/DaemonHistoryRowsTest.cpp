// How the daemon's raw rows become samples and deployment events, and the
// texts of the two read commands: units, missing and unusable pieces, the
// substitute disk, rows of one second folded into one sample, and the since
// condition.

#include "RecordingRunner.h"

#include "daemon/DalvernService.h"
#include "model/BoundedText.h"
#include "ssh/SSHError.h"
#include "ssh/SSHService.h"
#include "ssh/StatsCollector.h"
#include "support/RunTask.h"
#include "support/SampleBytes.h"

#include <gtest/gtest.h>

namespace {

// A test that checks serverId keeps one Server in a local and hands that same one to the parser,
// since the sample's serverId is compared with server.id.
Server web()
{
    Server s = Server::makeNew();
    s.name = QStringLiteral("web");
    return s;
}

// Eleven pieces without a line end: callers that build a whole page add the newline themselves.
// The time and cpu are texts, not numbers, so that a test can put "soon", "inf" or nothing in
// their place; the other nine pieces stay fixed, and the expected values of the tests follow from
// them.
QString systemRow(const QString& ts, const QString& cpu = QStringLiteral("4550"))
{
    // ts, cpu_bp, mem total/used/available, loads x100, disk total/used, uptime
    return ts + QLatin1Char('|') + cpu + QStringLiteral("|8589934592|4294967296|4294967296|125|50|25|107374182400|53687091200|90061");
}

// The local clock of these tests: the rows are from around it.
QDateTime now()
{
    // A fixed time, handed to the parsers as their clock: which rows count as too far ahead then
    // never depends on the date of the machine that runs the tests.
    return QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
}

} // namespace

TEST(DaemonHistoryRows, OneSystemRowBecomesOneSample)
{
    const Server server = web();
    // Both by-second lists are empty, so what the sample holds comes from the row alone, apart
    // from the core count, which is the 4 given here.
    const std::optional<ServerStats> sample = DalvernService::makeStats(systemRow(QStringLiteral("1800000000")), {}, {}, server, 4);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->serverId, server.id);
    EXPECT_EQ(sample->timestamp, QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    // The row holds hundredths of a percent: 4550 / 100 = 45.5.
    EXPECT_DOUBLE_EQ(sample->cpu.usagePercent, 45.5);
    EXPECT_EQ(sample->cpu.coreCount, 4);
    // Bytes become MB by 1048576: 8589934592 / 1048576 = 8192, and 4294967296 gives 4096.
    EXPECT_DOUBLE_EQ(sample->memory.totalMB, 8192);
    EXPECT_DOUBLE_EQ(sample->memory.usedMB, 4096);
    EXPECT_DOUBLE_EQ(sample->memory.availableMB, 4096);
    // The row has no memory percentage; it is worked out as used over total, 4096 / 8192 = 50 %.
    EXPECT_DOUBLE_EQ(sample->memory.usagePercent, 50);
    EXPECT_EQ(sample->loadAverage, (QList<double> { 1.25, 0.5, 0.25 }));
    // 90061 seconds are 86400 + 3600 + 60 + 1: a day, an hour and a minute, with the last second
    // left out of the text.
    EXPECT_EQ(sample->uptime, QStringLiteral("up 1 day, 1 hour, 1 minute"));
    EXPECT_EQ(sample->source, StatsSource::daemon);
    EXPECT_TRUE(sample->customResults.isEmpty());
    EXPECT_TRUE(sample->retention.isEmpty());
    EXPECT_EQ(sample->retentionInterval, 0);
    EXPECT_TRUE(sample->docker.containers.isEmpty());
    // No disk rows for the second: one disk from the row's own totals.
    ASSERT_EQ(sample->disk.size(), 1);
    EXPECT_EQ(sample->disk[0].filesystem, QStringLiteral("/dev/sda1"));
    EXPECT_EQ(sample->disk[0].mountPoint, QStringLiteral("/"));
    // Disks are counted in units of 1024^3 bytes: 107374182400 / 1073741824 = 100. The row has no
    // available column for the disk, so the 50 below is total less used.
    EXPECT_DOUBLE_EQ(sample->disk[0].totalGB, 100);
    EXPECT_DOUBLE_EQ(sample->disk[0].usedGB, 50);
    EXPECT_DOUBLE_EQ(sample->disk[0].availableGB, 50);
    EXPECT_DOUBLE_EQ(sample->disk[0].usagePercent, 50);
}

TEST(DaemonHistoryRows, UnusableAndMissingPieces)
{
    const Server server = web();
    // A bad time loses the whole row, a bad cpu only its own value, which becomes 0. "inf", "nan"
    // and "1e30" are numbers to a parser of doubles but no usable second, so as a time they must
    // be refused; a leading blank is refused as well. The last field is compared for kept rows
    // only.
    const struct {
        QString line;
        bool kept;
        double cpu;
    } cases[] = {
        { QStringLiteral("1800000000|1|2|3|4|5|6|7|8|9"), false, 0 }, // 10 pieces
        { systemRow(QStringLiteral("1800000000"), QString()), true, 0 },
        { systemRow(QStringLiteral("1800000000"), QStringLiteral("abc")), true, 0 },
        { systemRow(QStringLiteral("1800000000"), QStringLiteral("inf")), true, 0 },
        { systemRow(QString()), false, 0 },
        { systemRow(QStringLiteral("soon")), false, 0 },
        { systemRow(QStringLiteral("inf")), false, 0 },
        { systemRow(QStringLiteral("nan")), false, 0 },
        { systemRow(QStringLiteral("1e30")), false, 0 },
        { systemRow(QStringLiteral(" 1800000000")), false, 0 },
        { systemRow(QStringLiteral("1800000000.5")), true, 45.5 },
    };
    // Each line goes through without container or disk rows, so only its own pieces decide whether
    // it is kept. The cpu is read only when a sample came and was expected, so a wrongly refused
    // line fails at the first check without the optional being opened.
    for (const auto& c : cases) {
        const std::optional<ServerStats> sample = DalvernService::makeStats(c.line, {}, {}, server, 1);
        EXPECT_EQ(bool(sample), c.kept) << c.line.toStdString();
        if (sample && c.kept) {
            EXPECT_DOUBLE_EQ(sample->cpu.usagePercent, c.cpu) << c.line.toStdString();
        }
    }
    // Empty totals: the substitute disk still comes, with zeros; uptime needs a whole number.
    const std::optional<ServerStats> bare =
        DalvernService::makeStats(QStringLiteral("1800000000||||||||||12.5"), {}, {}, server, 1);
    // The line still has eleven pieces, nine of them empty, so it passes the check on their number
    // that the ten-piece line above fails.
    ASSERT_TRUE(bare);
    ASSERT_EQ(bare->disk.size(), 1);
    // With a total of zero the percentage must be set to 0 and not divided: 0 / 0 is NaN, which
    // equals nothing and would fail here and for the memory below.
    EXPECT_EQ(bare->disk[0].usagePercent, 0);
    EXPECT_EQ(bare->memory.usagePercent, 0);
    // "12.5" is no whole number and counts as no uptime, which gives the same text as less than a
    // minute.
    EXPECT_EQ(bare->uptime, QStringLiteral("up < 1 minute"));
    // A fraction of a second keeps its milliseconds but finds the rows of its whole second.
    const std::optional<ServerStats> fraction = DalvernService::makeStats(systemRow(QStringLiteral("1800000000.5")), {},
        { { 1800000000, { DiskStats { QStringLiteral("/dev/vdb"), QStringLiteral("/data"), 1, 0.5, 0.5, 50 } } } },
        server, 1);
    ASSERT_TRUE(fraction);
    // 1800000000.5 seconds are 1800000000500 ms, while the disk list is keyed by the whole second
    // 1800000000. Looking it up by the exact time would miss it and give the substitute disk at
    // "/".
    EXPECT_EQ(fraction->timestamp.toMSecsSinceEpoch(), 1800000000500);
    EXPECT_EQ(fraction->disk.first().mountPoint, QStringLiteral("/data"));
}

TEST(DaemonHistoryRows, APageFoldsTheRowsOfEachSecondIntoItsSample)
{
    const Server server = web();
    // Blank lines stand between the system rows. Of the container lines, "bad" has five pieces
    // instead of six, one has no time and one has "soon" for it; these three are dropped. Of the
    // disk lines, "/data" has a total of 0 and an unreadable used value but all five pieces, so it
    // stays, while "short" has four and goes.
    const QString output = QStringLiteral(
        "===NPROC===\n8\n===SYSDATA===\n%1\n\n  \n%2\n===CONTAINERS===\n"
        "1800000000|api|1250|104857600|0|1\n1800000000|worker|0|0|0|0\n1800000000|cron| 1 |0|0| 1 \n"
        "1800000000|bad|1|2|3\n|x|1|2|3|1\nsoon|x|1|2|3|1\n1800000010|db|10|0|0|running\n1800000010|old|10|0|0|\n"
        "===DISKS===\n1800000000|/|/dev/sda1|1073741824|536870912\n1800000000|/data|/dev/sdb1|0|x\n"
        "1800000000|short|/dev/x|1\n===END===\n")
                               .arg(systemRow(QStringLiteral("1800000000")), systemRow(QStringLiteral("1800000010")));
    const HistoryPage page = DalvernService::parseHistoryPage(output, server, 2000, now());
    // The empty line and the line of blanks between the two system rows are not counted as rows.
    EXPECT_EQ(page.rows, 2);
    EXPECT_EQ(page.lastSecond, 1800000010);
    // Seconds are counted, not lines: the usable container rows fall on 1800000000 and 1800000010,
    // the usable disk rows on the first of them only.
    EXPECT_EQ(page.containerSeconds, 2);
    EXPECT_EQ(page.diskSeconds, 1);
    ASSERT_EQ(page.samples.size(), 2);

    const ServerStats& first = page.samples[0];
    EXPECT_EQ(first.cpu.coreCount, 8);
    // api, worker and cron, in the order listed; the unusable lines leave no empty entry behind.
    ASSERT_EQ(first.docker.containers.size(), 3);
    EXPECT_EQ(first.docker.containers[0].name, QStringLiteral("api"));
    // A container row carries neither an id nor an image: the name serves as the id, and the image
    // stays empty.
    EXPECT_EQ(first.docker.containers[0].id, QStringLiteral("api"));
    EXPECT_EQ(first.docker.containers[0].image, QString());
    EXPECT_EQ(first.docker.containers[0].status, QStringLiteral("Up"));
    EXPECT_EQ(first.docker.containers[0].state, ContainerState::running);
    // Hundredths of a percent, as in the system row: 1250 / 100 = 12.5. The memory is in bytes:
    // 104857600 / 1048576 = 100 MB.
    EXPECT_DOUBLE_EQ(first.docker.containers[0].cpuPercent, 12.5);
    EXPECT_DOUBLE_EQ(first.docker.containers[0].memoryUsageMB, 100);
    EXPECT_EQ(first.docker.containers[1].status, QStringLiteral("Exited"));
    EXPECT_EQ(first.docker.containers[1].state, ContainerState::exited);
    EXPECT_EQ(first.docker.containers[2].state, ContainerState::running); // "1" among blanks
    EXPECT_EQ(first.docker.totalRunning, 2);
    EXPECT_EQ(first.docker.totalStopped, 1);
    ASSERT_EQ(first.disk.size(), 2);
    EXPECT_EQ(first.disk[0].mountPoint, QStringLiteral("/"));
    // 1073741824 bytes are 1 GB and 536870912 are 0.5, so the usage is 50 %.
    EXPECT_DOUBLE_EQ(first.disk[0].totalGB, 1);
    EXPECT_DOUBLE_EQ(first.disk[0].usedGB, 0.5);
    EXPECT_DOUBLE_EQ(first.disk[0].usagePercent, 50);
    EXPECT_EQ(first.disk[1].filesystem, QStringLiteral("/dev/sdb1"));
    // A total of 0 gives 0 % and not a division by zero; the mount point is still listed.
    EXPECT_EQ(first.disk[1].usagePercent, 0);

    const ServerStats& second = page.samples[1];
    ASSERT_EQ(second.docker.containers.size(), 2);
    // Only a "1", with or without blanks around it, means up. Any other text counts as stopped, so
    // the two containers of this second are both in totalStopped.
    EXPECT_EQ(second.docker.totalRunning, 0); // "running" and "" are not up
    EXPECT_EQ(second.docker.totalStopped, 2);
    EXPECT_EQ(second.disk.first().filesystem, QStringLiteral("/dev/sda1")); // substitute

    // Without any marker: one core, nothing read.
    const HistoryPage empty = DalvernService::parseHistoryPage(QStringLiteral("garbage"), server, 2000, now());
    EXPECT_EQ(empty.rows, 0);
    EXPECT_TRUE(empty.samples.isEmpty());
    // No value at all, and not 0: zero would be a valid second, the start of 1970.
    EXPECT_FALSE(empty.lastSecond);
    // The page stops right after the containers marker, with no disk section and no end marker,
    // and its row is still read. Second 5 passes because no start was asked for.
    const HistoryPage zeroCores = DalvernService::parseHistoryPage(
        QStringLiteral("===NPROC===\n0\n===SYSDATA===\n") + systemRow(QStringLiteral("5")) + QStringLiteral("\n===CONTAINERS==="),
        server, 2000, now());
    ASSERT_EQ(zeroCores.samples.size(), 1);
    // As the live parser reads a core count: below one, one.
    EXPECT_EQ(zeroCores.samples[0].cpu.coreCount, 1);
}

// A broken or hostile daemon database may list thousands of mounts or
// containers in one second: the sample keeps what a live poll would keep.
TEST(DaemonHistoryRows, ASecondKeepsAtMostTheSampleLimits)
{
    const Server server = web();
    const QString crowded = QStringLiteral("1800000000");
    const QString busy = QStringLiteral("1800000010");
    const QString calm = QStringLiteral("1800000020");
    QString containers;
    QStringList crowdedKept;
    QStringList busyKept;
    // Crowded: 800 running and 400 stopped, mixed; the count limit keeps
    // every running one and the first 200 stopped ones, in the listed order.
    qsizetype stoppedSeen = 0;
    // Every third one is stopped, from c0 on: 1200 / 3 = 400 stopped and 800 running. The limit of
    // 1000 therefore leaves room for 200 stopped ones.
    for (int i = 0; i < 1200; ++i) {
        const bool running = i % 3 != 0;
        const QString name = QStringLiteral("c%1").arg(i);
        containers += crowded + QLatin1Char('|') + name + QStringLiteral("|100|0|0|") + (running ? u'1' : u'0') + u'\n';
        // The count goes up for stopped containers only, because || does not evaluate its right
        // side for a running one. Swapping the two sides would count running ones too and spoil
        // the expected list.
        if (running || stoppedSeen++ < 200)
            crowdedKept.append(name);
    }
    // Busy: 50 stopped listed first, then 1100 running: the count limit
    // keeps the first 1000 running.
    for (int i = 0; i < 50; ++i)
        containers += busy + QStringLiteral("|s%1|0|0|0|0\n").arg(i);
    // The first 1000 of these fill the count limit alone, so none of the 50 stopped ones listed
    // before them may stay.
    for (int i = 0; i < 1100; ++i) {
        containers += busy + QStringLiteral("|r%1|0|0|0|1\n").arg(i);
        if (i < 1000)
            busyKept.append(QStringLiteral("r%1").arg(i));
    }
    containers += calm + QStringLiteral("|api|0|0|0|1\n") + calm + QStringLiteral("|old|0|0|0|0\n");
    // Crowded: 130 mount points, "/m0" listed again last; its last row wins,
    // so the first 128 in the order of last rows are /m1 ... /m128.
    QString disks;
    for (int i = 0; i < 130; ++i)
        disks += crowded + QStringLiteral("|/m%1|/dev/x|1024|0\n").arg(i);
    // That makes 131 rows for 130 mount points. The two left out are /m129 and /m0, which now
    // stands last.
    disks += crowded + QStringLiteral("|/m0|/dev/y|1024|0\n");
    disks += calm + QStringLiteral("|/|/dev/sda1|1024|0\n") + calm + QStringLiteral("|/data|/dev/sdb1|1024|0\n");
    const QString output = QStringLiteral("===NPROC===\n2\n===SYSDATA===\n") + systemRow(crowded) + u'\n' + systemRow(busy)
        + u'\n' + systemRow(calm) + QStringLiteral("\n===CONTAINERS===\n") + containers + QStringLiteral("===DISKS===\n")
        + disks + QStringLiteral("===END===\n");

    const HistoryPage page = DalvernService::parseHistoryPage(output, server, 2000, now());
    ASSERT_EQ(page.samples.size(), 3);
    // Crowded is over both the container and the mount limit and still counts once; busy is over
    // the container limit, calm over none.
    EXPECT_EQ(page.cappedSeconds, 2);
    EXPECT_EQ(page.containerSeconds, 3);

    // The counts keep these, in the listed order; the bytes then keep the
    // mounts and the running containers first, as far as they go.
    const auto rows = [](const QStringList& names, const QSet<QString>& stopped) {
        // Builds the entries as the parser should have made them, with the name as id and the
        // status text that goes with the state, so that the bytes worked out from them match the
        // parsed ones.
        QList<DockerContainer> list;
        for (const QString& name : names) {
            DockerContainer container;
            container.id = name;
            container.name = name;
            const bool up = !stopped.contains(name);
            container.status = up ? QStringLiteral("Up") : QStringLiteral("Exited");
            container.state = up ? ContainerState::running : ContainerState::exited;
            // The c containers were listed with a cpu of 100, which is 1 %; those of the other two
            // seconds with 0.
            container.cpuPercent = name.startsWith(u'c') ? 1 : 0;
            list.append(container);
        }
        return list;
    };
    QSet<QString> crowdedStopped;
    // The same rule as in the loop that wrote the rows: c0, c3, c6 and so on are stopped.
    for (int i = 0; i < 1200; i += 3)
        crowdedStopped.insert(QStringLiteral("c%1").arg(i));
    // One entry for each sample, in the order of the seconds: crowded, busy, calm. The two numbers
    // cover all containers listed, not those kept: busy has 1100 and 50 though at most 1000 can
    // stay. Busy has no disk rows, so its mount point is the substitute's.
    const struct {
        QList<DockerContainer> containers;
        qint64 running;
        qint64 stopped;
        QStringList mountPoints;
    } expected[] = {
        { rows(crowdedKept, crowdedStopped), 800, 400, [] {
             QStringList list;
             for (int i = 1; i <= 128; ++i)
                 list.append(QStringLiteral("/m%1").arg(i));
             return list;
         }() },
        { rows(busyKept, {}), 1100, 50, { QStringLiteral("/") } },
        { rows({ QStringLiteral("api"), QStringLiteral("old") }, { QStringLiteral("old") }), 1, 1,
            { QStringLiteral("/"), QStringLiteral("/data") } },
    };
    // The index also reaches into the three expected entries, which is in range only because the
    // number of samples was asserted to be 3 above.
    for (qsizetype i = 0; i < page.samples.size(); ++i) {
        const ServerStats& sample = page.samples[i];
        // Takes the sample's own disks and volumes as given and works out which containers may
        // stay beside them. A wrong disk list would therefore shift this result too, which is why
        // the mount points are compared on their own below.
        const samplebytes::Kept kept
            = samplebytes::expectedKept(sample.disk, expected[i].containers, sample.docker.volumes);
        EXPECT_EQ(samplebytes::namesOf(sample.docker.containers), samplebytes::namesOf(kept.containers)) << i;
        // The counts cover every container listed, as a live poll's do.
        EXPECT_EQ(sample.docker.totalRunning, expected[i].running) << i;
        EXPECT_EQ(sample.docker.totalStopped, expected[i].stopped) << i;
        EXPECT_EQ(samplebytes::mountPointsOf(sample.disk), expected[i].mountPoints) << i;
        // Disks and containers share one limit, so the 128 mounts of the crowded second leave less
        // room for its containers.
        EXPECT_LE(samplebytes::bytesOf(sample.disk) + samplebytes::bytesOf(sample.docker.containers),
            sample_limits::maxSampleBytes)
            << i;
    }
    // Both crowded seconds keep their running containers only, and not all.
    EXPECT_LT(page.samples[0].docker.containers.size(), 800);
    // The last one kept is running: the bytes ran out before the stopped ones, which come after
    // every running one, had their turn.
    EXPECT_TRUE(page.samples[0].docker.containers.last().state == ContainerState::running);
    EXPECT_LT(page.samples[1].docker.containers.size(), StatsCollector::maxContainers);
    // The stopped s0 to s49 were listed before r0, so the order alone would have put one of them
    // first.
    EXPECT_EQ(page.samples[1].docker.containers.first().name, QStringLiteral("r0"));
    EXPECT_EQ(page.samples[2].docker.containers.size(), 2);
}

TEST(DaemonHistoryRows, DeploymentRows)
{
    const Server server = web();
    // The unit separator, the same byte that the deployments command makes with printf '\037'
    // (octal 37 is hex 1F). With it, a "|" inside a name or a JSON text does not split a row.
    const QChar us(0x1F);
    const auto row = [&](const QStringList& pieces) { return pieces.join(us); };
    // Five rows: a good one, one with unusable lists, one whose time has a fraction, one with four
    // pieces instead of five, and one without a time. The last three are refused. Unlike a system
    // row, a deployment must have a whole second.
    const QString output = QStringLiteral("===DEPLOYS===\n") + row({ "1800000000", "ghcr.io/acme/api", "[\"1.0\"]", "[\"1.1\"]", "[\"api-1\",\"api-2\"]" })
        + QLatin1Char('\n') + row({ "1800000060", "nginx", "not json", "[\"1.25\", 3]", "[]" }) + QLatin1Char('\n')
        + row({ "1800000070.5", "x", "[]", "[]", "[]" }) + QLatin1Char('\n') + row({ "1800000080", "x", "[]", "[]" })
        + QLatin1Char('\n') + row({ "", "x", "[]", "[]", "[]" }) + QStringLiteral("\n\n===END===");
    const DeploymentPage page = DalvernService::parseDeployments(output, server, 1000, now());
    // The refused rows count as well. The last second comes from the kept ones only: 1800000060,
    // although a refused row says 1800000080.
    EXPECT_EQ(page.rows, 5);
    EXPECT_EQ(page.lastSecond, 1800000060);
    const QList<DeploymentEvent>& events = page.events;
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].serverId, server.id);
    EXPECT_EQ(events[0].timestamp, QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    EXPECT_EQ(events[0].imageRepo, QStringLiteral("ghcr.io/acme/api"));
    EXPECT_EQ(events[0].tagsFrom, QStringList { QStringLiteral("1.0") });
    EXPECT_EQ(events[0].tagsTo, QStringList { QStringLiteral("1.1") });
    EXPECT_EQ(events[0].containerNames, (QStringList { QStringLiteral("api-1"), QStringLiteral("api-2") }));
    EXPECT_EQ(events[0].source, DeploymentEvent::Source::daemon);
    EXPECT_TRUE(events[1].tagsFrom.isEmpty());
    // One element that is no string empties the whole list: "1.25" is not kept without the 3. The
    // event itself stays, as it does for the text that is no JSON at all.
    EXPECT_TRUE(events[1].tagsTo.isEmpty());
    EXPECT_TRUE(events[1].containerNames.isEmpty());
}

TEST(DaemonHistoryRows, CommandsReadOnePageInOneTransaction)
{
    DalvernService::Options options;
    RecordingRunner runner;
    options.runner = runner.runner();
    const DalvernService service(SSHService::shared(), options);
    // 900 ms into the second: the commands must round down to 1800000000. Rounding up would leave
    // out rows of a second that may have been read only in part.
    const QDateTime since = QDateTime::fromMSecsSinceEpoch(1800000000900, Qt::UTC);

    const QString page = service.historyPageCommand(since, 2000);
    // The core count is printed before the database is opened, and is 1 where nproc fails. -bail
    // ends the run at the first SQL error, so later selects do not go on after a failed one, and
    // the timeout lets sqlite3 wait up to 5 seconds for a lock.
    EXPECT_TRUE(page.startsWith(QStringLiteral("echo \"===NPROC===\"; nproc 2>/dev/null || echo 1; "
                                               "sqlite3 -bail -cmd '.timeout 5000' -separator '|' /opt/dalvern/stats.db \"BEGIN; "
                                               "SELECT '===SYSDATA==='; ")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("SELECT '===END==='; COMMIT;\"")));
    // One process for all sections: a second one would have its own transaction and could see rows
    // written in between, so containers or disks might not fit the system rows.
    EXPECT_EQ(page.count(QStringLiteral("sqlite3 ")), 1);
    // Counted with the blanks around it, so a place that loses the bound, or takes it unrounded,
    // changes the number.
    EXPECT_EQ(page.count(QStringLiteral(" >= 1800000000 ")), 5);
    EXPECT_TRUE(page.contains(QStringLiteral("FROM system_metrics WHERE 1=1 AND ts >= 1800000000 ORDER BY ts ASC LIMIT 2000;")));
    // The container rows also end at the newest second of this page's system rows. Without that
    // upper bound the limit of 2000 would not hold them back, and rows without a sample would be
    // sent.
    EXPECT_TRUE(page.contains(QStringLiteral("WHERE 1=1 AND cm.ts >= 1800000000 AND cm.ts <= (SELECT max(ts)")));
    // Without a start there is no lower bound at all; the upper one, written with <=, does not
    // match this search.
    EXPECT_FALSE(service.historyPageCommand(std::nullopt, 2000).contains(QStringLiteral(">=")));
    // Ordering by image_repo after ts gives rows of one second a fixed order, so the limit cuts at
    // the same place each time. The last section counts all deployments of the page's last second,
    // including those the limit left out, which shows whether that second was read whole.
    EXPECT_EQ(service.deploymentsCommand(since, 1000),
        QStringLiteral("sqlite3 -bail -cmd '.timeout 5000' -separator \"$(printf '\\037')\" /opt/dalvern/stats.db \"BEGIN;"
                       " SELECT '===DEPLOYS==='; SELECT ts, image_repo, tags_from, tags_to, container_names FROM deployments"
                       " WHERE 1=1 AND ts >= 1800000000 ORDER BY ts ASC, image_repo ASC LIMIT 1000; SELECT '===END===';"
                       " SELECT '===LAST_SECOND==='; SELECT ts, count(*) FROM deployments WHERE ts = (SELECT max(ts) FROM"
                       " (SELECT ts FROM deployments WHERE 1=1 AND ts >= 1800000000 ORDER BY ts ASC, image_repo ASC"
                       " LIMIT 1000)) GROUP BY ts; SELECT '===END==='; COMMIT;\""));

    // Long reads, no input, a page-sized output limit; failures reach the caller.
    runner.answer = [](const QString&) { return QString(); };
    // Standard output can be captured once at a time, so each capture is ended by
    // GetCapturedStdout before the next one starts.
    testing::internal::CaptureStdout();
    // An empty answer is a page without samples, not an error, and the summary line is still
    // printed with zeros.
    const HistoryPage none = runTask(service.fetchHistoryPage(web(), std::nullopt, 2000, now()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "Dalvern fetch: 0 system rows, 0 container timestamps, 0 disk timestamps for web\n");
    EXPECT_TRUE(none.samples.isEmpty());
    EXPECT_EQ(runner.calls.last().timeout, std::optional<double>(300));
    EXPECT_FALSE(runner.calls.last().stdinData);
    EXPECT_EQ(runner.calls.last().outputLimit, DalvernService::historyOutputLimit);
    EXPECT_TRUE(runTask(service.fetchDeploymentPage(web(), std::nullopt, 1000, now())).events.isEmpty());
    EXPECT_EQ(runner.calls.last().timeout, std::optional<double>(300));
    runner.answer = [](const QString&) -> QString {
        throw SSHError::commandFailed(1, QStringLiteral("Error: near line 1: database is locked"));
    };
    testing::internal::CaptureStdout();
    // The runner's own error comes through both fetches unchanged in type; it is not turned into
    // an empty page, which would look like a server with no history.
    EXPECT_THROW(runTask(service.fetchHistoryPage(web(), since, 2000, now())), SSHError);
    EXPECT_THROW(runTask(service.fetchDeploymentPage(web(), since, 1000, now())), SSHError);
    // The summary line belongs to a page that was read: a failed fetch prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(DaemonHistoryRows, APageLongerThanAskedIsRefused)
{
    const Server server = web();
    const auto page = [](const QStringList& seconds) {
        QString rows;
        for (const QString& second : seconds)
            rows += systemRow(second) + QLatin1Char('\n');
        return QStringLiteral("===NPROC===\n2\n===SYSDATA===\n") + rows + QStringLiteral("===CONTAINERS===\n===DISKS===\n===END===");
    };
    const QString three = page({ QStringLiteral("1799999000"), QStringLiteral("1799999010"), QStringLiteral("1799999020") });
    // As many rows as asked is still fine; only one more makes the page too long.
    EXPECT_EQ(DalvernService::parseHistoryPage(three, server, 3, now()).samples.size(), 3);
    try {
        // Caught by hand and not with EXPECT_THROW because the text is checked too. The line after
        // it is reached only when nothing was thrown.
        DalvernService::parseHistoryPage(three, server, 2, now());
        ADD_FAILURE() << "a longer page was taken";
    } catch (const DalvernError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Query failed: The daemon answered 3 rows, more than the 2 asked"));
    }

    const QChar us(0x1F);
    const QString deployments = QStringLiteral("===DEPLOYS===\n1799999000") + us + QStringLiteral("a") + us
        + QStringLiteral("[]") + us + QStringLiteral("[]") + us + QStringLiteral("[]\n1799999001") + us
        + QStringLiteral("b") + us + QStringLiteral("[]") + us + QStringLiteral("[]") + us + QStringLiteral("[]\n===END===");
    // The same limit holds for deployments: two rows pass when two were asked and are refused when
    // one was.
    EXPECT_EQ(DalvernService::parseDeployments(deployments, server, 2, now()).events.size(), 2);
    EXPECT_THROW(DalvernService::parseDeployments(deployments, server, 1, now()), DalvernError);

    // Through the service: the answer of an endless table is refused whole.
    DalvernService::Options options;
    RecordingRunner runner;
    options.runner = runner.runner();
    const DalvernService service(SSHService::shared(), options);
    QStringList many;
    // One row more than the 2000 asked. The seconds run from 1799990000 to 1799992000, all before
    // the test clock, so the number of rows is the only reason left to refuse them.
    for (int i = 0; i < 2001; ++i)
        many.append(QString::number(1799990000 + i));
    const QString oversized = page(many);
    runner.answer = [&](const QString&) { return oversized; };
    // Nothing is cut down to the first 2000 rows: the caller gets the error and no samples.
    EXPECT_THROW(runTask(service.fetchHistoryPage(web(), std::nullopt, 2000, now())), DalvernError);
}

TEST(DaemonHistoryRows, RowsFarAheadOfTheLocalClockAreRefused)
{
    const Server server = web();
    const qint64 clock = now().toSecsSinceEpoch();
    // Ten seconds ago, exactly a day ahead, a day and a second ahead, and the start of the year
    // 10000. The limit is 86400 seconds and belongs to the allowed range, so the first two are
    // kept and the last two refused.
    const QString output = QStringLiteral("===NPROC===\n2\n===SYSDATA===\n%1\n%2\n%3\n%4\n===CONTAINERS===\n===DISKS===\n===END===")
                               .arg(systemRow(QString::number(clock - 10)), systemRow(QString::number(clock + 86400)),
                                   systemRow(QString::number(clock + 86401)), systemRow(QStringLiteral("253402300800")));
    const HistoryPage page = DalvernService::parseHistoryPage(output, server, 2000, now());
    // Refused rows stay in the total, 2 kept + 2 ahead = 4, so futureRows is a part of rows and
    // does not come on top of it.
    EXPECT_EQ(page.rows, 4);
    EXPECT_EQ(page.futureRows, 2);
    ASSERT_EQ(page.samples.size(), 2);
    EXPECT_EQ(page.samples.last().timestamp.toSecsSinceEpoch(), clock + 86400);
    EXPECT_EQ(page.lastSecond, clock + 86400); // the year 10000 is never the cursor

    const QChar us(0x1F);
    const auto row = [&](qint64 second) {
        return QString::number(second) + us + QStringLiteral("api") + us + QStringLiteral("[]") + us
            + QStringLiteral("[\"2\"]") + us + QStringLiteral("[]");
    };
    // Deployments go by the same clock: the row at the clock itself is kept and gives the last
    // second, the far one is only counted.
    const DeploymentPage deployments = DalvernService::parseDeployments(
        QStringLiteral("===DEPLOYS===\n") + row(clock) + QLatin1Char('\n') + row(253402300800) + QStringLiteral("\n===END==="),
        server, 1000, now());
    EXPECT_EQ(deployments.events.size(), 1);
    EXPECT_EQ(deployments.futureRows, 1);
    EXPECT_EQ(deployments.lastSecond, clock);
}

// The page was asked from a second on: rows dated before it (back to 1970,
// whole or with a fraction) are refused and counted, never the cursor; the
// row at the second itself and after it are kept.
TEST(DaemonHistoryRows, RowsDatedBeforeTheSecondAskedFromAreRefused)
{
    const Server server = web();
    const qint64 since = now().toSecsSinceEpoch() - 600;
    // With the clock at 1800000000 the start is 1799999400, and the fourth stamp is 1799999399.5,
    // half a second too early. It needs the 'f' format with one decimal: by default
    // QString::number writes a double with six digits, which would give 1.8e+09.
    const QStringList stamps { QStringLiteral("0"), QStringLiteral("3600"), QStringLiteral("-5"),
        QString::number(double(since) - 0.5, 'f', 1), QString::number(since), QString::number(since + 10) };
    QStringList rows;
    for (const QString& stamp : stamps)
        rows.append(systemRow(stamp));
    // The arg call belongs to the last literal only and fills in the time of the "kept" container;
    // the system rows joined before it are not searched for place marks.
    const QString output = QStringLiteral("===NPROC===\n2\n===SYSDATA===\n") + rows.join(QLatin1Char('\n'))
        + QStringLiteral("\n===CONTAINERS===\n0|old|100|1048576|0|1\n%1|kept|100|1048576|0|1\n===DISKS===\n===END===")
              .arg(since);
    const HistoryPage asked
        = DalvernService::parseHistoryPage(output, server, 2000, now(), QDateTime::fromSecsSinceEpoch(since, Qt::UTC));
    EXPECT_EQ(asked.rows, 6);
    // 0, 3600, -5 and the stamp half a second before the start. The comparison must use the time
    // with its fraction, not one rounded up to the start.
    EXPECT_EQ(asked.earlyRows, 4);
    ASSERT_EQ(asked.samples.size(), 2);
    EXPECT_EQ(asked.samples[0].timestamp.toSecsSinceEpoch(), since);
    // The "old" container is dated to second 0, whose system row was refused; it must not end up
    // in another second's sample.
    EXPECT_EQ(asked.samples[0].docker.containers.size(), 1);
    EXPECT_EQ(asked.lastSecond, since + 10);
    // Asked for all time, the same rows are all in range.
    const HistoryPage all = DalvernService::parseHistoryPage(output, server, 2000, now());
    EXPECT_EQ(all.earlyRows, 0);
    // Even the row at -5, before 1970, makes a sample when no start was given.
    EXPECT_EQ(all.samples.size(), 6);
}

TEST(DaemonHistoryRows, LaterPagesAreSizedFromTheAnswers)
{
    // The next size comes from the bytes per row of the page just read and the number of rows
    // asked for it, so two fields of the page are enough here.
    const auto sized = [](qint64 rows, qsizetype bytes, int asked) {
        HistoryPage page;
        page.rows = rows;
        page.outputBytes = bytes;
        return DalvernService::nextHistoryPageRows(page, asked);
    };
    // An empty page says nothing about the size of a row, and dividing by its 0 rows is not
    // possible: the number asked stays.
    EXPECT_EQ(sized(0, 0, 2000), 2000);
    // 4 MiB are 4194304 bytes; 4194304 / 1100 = 3813.003, rounded down to 3813.
    EXPECT_EQ(sized(2000, 2000 * 1100, 2000), 3813); // 1.1 KB a second: about 4 MiB
    // At 100 bytes a row the same sum would allow 41943 rows, so the upper limit takes over.
    EXPECT_EQ(sized(2000, 2000 * 100, 2000), DalvernService::maxHistoryPageRows);
    // At 16384 bytes a row it comes to 256 rows, but the result is historyPageRows, whatever the
    // 5000 asked before.
    EXPECT_EQ(sized(2000, 2000 * 16384, 5000), DalvernService::historyPageRows); // a hundred containers
}

// The daemon's rows are the server's answer too: their texts are cut as the
// live parser cuts them, so that both name an entry alike.
TEST(DaemonHistoryRows, LongTextsAreCutAsTheLiveParserCutsThem)
{
    using namespace text_bounds;
    const Server server = web();
    // The length includes the prefix. A prefix that is already longer would make the number of x's
    // negative, so it is held at 0 and the prefix comes back as it is.
    const auto longText = [](const QString& prefix, qsizetype length) {
        return prefix + QString(std::max<qsizetype>(length - prefix.size(), 0), QLatin1Char('x'));
    };
    // A pair of UTF-16 units would straddle the bound: the name ends before it.
    const QString name = longText(QStringLiteral("api"), nameLength - 1) + QStringLiteral("\U0001F600") + longText({}, 50);
    // Exactly as long as the bound: the "/a" and "/b" added to it below lie wholly past it, and
    // both paths are cut to this same text.
    const QString mount = longText(QStringLiteral("/srv/"), pathLength);
    const QString filesystem = longText(QStringLiteral("nfs:/export/"), 3 * pathLength);
    // Two mount points that differ only past the bound, and one listed twice.
    const QString output = QStringLiteral("===NPROC===\n2\n===SYSDATA===\n") + systemRow(QStringLiteral("1800000000"))
        + QStringLiteral("\n===CONTAINERS===\n1800000000|") + name + QStringLiteral("|1250|0|0|1\n===DISKS===\n1800000000|")
        + mount + QStringLiteral("/a|") + filesystem + QStringLiteral("|100|10\n1800000000|/home|/dev/sdb1|100|20\n")
        + QStringLiteral("1800000000|/home|/dev/sdb1|100|25\n1800000000|") + mount + QStringLiteral("/b|/dev/sdc1|100|30\n===END===");
    const HistoryPage page = DalvernService::parseHistoryPage(output, server, 2000, now());
    ASSERT_EQ(page.samples.size(), 1);
    const ServerStats& sample = page.samples[0];
    ASSERT_EQ(sample.docker.containers.size(), 1);
    EXPECT_TRUE(sample.docker.containers[0].name == name.first(nameLength - 1));
    // The id is taken from the name after the cut; an id with the full text would no longer equal
    // the name.
    EXPECT_TRUE(sample.docker.containers[0].id == sample.docker.containers[0].name);
    // One disk per mount point and second, the last row winning: the history
    // keeps one row for each.
    ASSERT_EQ(sample.disk.size(), 2);
    EXPECT_EQ(sample.disk[0].mountPoint, QStringLiteral("/home"));
    EXPECT_DOUBLE_EQ(sample.disk[0].usagePercent, 25);
    EXPECT_TRUE(sample.disk[1].mountPoint == mount);
    // The "/b" row replaced the "/a" row entirely, with its filesystem and its 30 / 100, so
    // nothing of the long filesystem text is left.
    EXPECT_EQ(sample.disk[1].filesystem, QStringLiteral("/dev/sdc1"));
    EXPECT_DOUBLE_EQ(sample.disk[1].usagePercent, 30);

    const QChar us(0x1F);
    // The repository and the tag are twice as long as allowed; both are held to imageLength, while
    // the container names in the same row go by nameLength.
    const QString repo = longText(QStringLiteral("registry.example.com/team/"), 2 * imageLength);
    const QString tag = longText(QStringLiteral("1."), 2 * imageLength);
    const QString deployment = QStringLiteral("1800000000") + us + repo + us + QStringLiteral("[\"") + tag
        + QStringLiteral("\"]") + us + QStringLiteral("[\"2\"]") + us + QStringLiteral("[\"") + name + QStringLiteral("\"]");
    const DeploymentPage deployments = DalvernService::parseDeployments(
        QStringLiteral("===DEPLOYS===\n") + deployment + QStringLiteral("\n===END==="), server, 1000, now());
    ASSERT_EQ(deployments.events.size(), 1);
    const DeploymentEvent& event = deployments.events[0];
    // Cut texts are shortened, not refused: the event is still there, with the first imageLength
    // units of each.
    EXPECT_TRUE(event.imageRepo == repo.first(imageLength));
    ASSERT_EQ(event.tagsFrom.size(), 1);
    EXPECT_TRUE(event.tagsFrom[0] == tag.first(imageLength));
    EXPECT_EQ(event.tagsTo, QStringList { QStringLiteral("2") });
    ASSERT_EQ(event.containerNames.size(), 1);
    // The name ends before the pair of units here too, so a deployment's container name equals the
    // one in the samples and the two can be matched.
    EXPECT_TRUE(event.containerNames[0] == name.first(nameLength - 1));
}
