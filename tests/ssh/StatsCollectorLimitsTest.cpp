// What one server's answer may cost: the lists a sample keeps, their texts
// and their bytes are bounded, and the figures it carries are ones a server
// can have.

#include "model/BoundedText.h"
#include "ssh/StatsCollector.h"
#include "support/RunTask.h"
#include "support/SampleBytes.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A Docker section with `stopped` exited containers listed before `running`
// running ones (names c0, c1, ...), a stats line for each, and `volumes` volumes.
QString dockerSection(int stopped, int running, int volumes)
{
    QString containers;
    QString stats;
    for (int i = 0; i < stopped + running; ++i) {
        // The index alone decides the state: with stopped = 1200, c0 to c1199 are exited and c1200
        // is the first running one. The listing therefore puts running containers last, and a
        // parser that merely kept the first entries would lose them.
        const bool isRunning = i >= stopped;
        containers += QStringLiteral("id%1|c%1|app-%1:1|Up|%2\n").arg(i).arg(isRunning ? "running" : "exited");
        // Figures are derived from the index, so a test can tell whose line a container got: c1200
        // carries 1200 % 50 = 0 percent and 1201 MiB.
        stats += QStringLiteral("c%1|%2%|%3MiB / 1GiB\n").arg(i).arg(i % 50).arg(i + 1);
    }
    QString volumeLines;
    for (int i = 0; i < volumes; ++i)
        volumeLines += QStringLiteral("v%1|local|/var/lib/docker/volumes/v%1/_data\n").arg(i);
    // The parts follow one another in the order container list, stats, volumes. The section ends
    // without a marker of its own, so the caller has to append what closes it.
    return QStringLiteral("===DOCKER===\n") + containers + QStringLiteral("---STATS---\n") + stats
        + QStringLiteral("---VOLUMES---\n") + volumeLines;
}

QString diskSection(int mounts)
{
    // Six blank-separated fields per line: filesystem, mount point, total, used, available and
    // usage. The index is part of the mount point because lines that share one are merged into a
    // single disk, which would spoil the counts.
    QString lines = QStringLiteral("===DISK===\n");
    for (int i = 0; i < mounts; ++i)
        lines += QStringLiteral("/dev/loop%1 /mnt/m%1 1.0G 0.5G 0.5G 50.0%\n").arg(i);
    return lines;
}

QString limitsOutput(int mounts, int stopped, int running, int volumes)
{
    // The CPU part gives a usage of 5.0 on 4 cores. The logging test relies on that 4 to see that
    // a poll was really parsed, so changing it here breaks the check there.
    return QStringLiteral("===CPU===\n5.0\n4\n===MEM===\n8000 1000 7000 12.5\n") + diskSection(mounts)
        + dockerSection(stopped, running, volumes) + QStringLiteral("===END===");
}

// The entries of an output as the count limits keep them, before the bytes.
struct Listed {
    QList<DiskStats> disks;
    DockerStats docker;
};

Listed listedEntries(const QString& output)
{
    Listed listed;
    // Cuts the disk lines out by hand: everything after the first disk marker, then up to the next
    // "===", which is where the Docker marker begins. An output without that disk marker gives an
    // empty string and so no disks.
    const QString disks = output.section(QStringLiteral("===DISK===\n"), 1).section(QStringLiteral("==="), 0, 0);
    QList<DiskStats> all;
    // The text ends in a line break, so the split yields one empty last piece. parseDiskLine
    // returns nothing for it, and the test on the optional skips it.
    for (const QString& line : disks.split(QLatin1Char('\n')))
        if (const auto disk = StatsCollector::parseDiskLine(line))
            all.append(*disk);
    // Handed to keptDisks because the call takes it; its value is not used here, only the returned
    // list.
    qsizetype mountPoints = 0;
    listed.disks = sample_limits::keptDisks(all, mountPoints);
    const QString docker = output.section(QStringLiteral("===DOCKER===\n"), 1).section(QStringLiteral("===END==="), 0, 0);
    // Calling the section parser directly stops after the count limits. parseBatchedOutput goes on
    // to drop entries for their bytes, so the difference between both results is what the byte
    // limit removed.
    listed.docker = StatsCollector::parseDockerSection(docker.split(QLatin1Char('\n')));
    return listed;
}

TEST(SampleLimits, ListsPastTheirLimitsKeepTheFirstEntriesAndRunningContainersFirst)
{
    // 1,200 stopped containers before 300 running ones: all running ones are
    // kept, then the first stopped ones, as far as the bytes go.
    const QString output = limitsOutput(200, 1200, 300, 1100);
    // 200 mounts, 1,500 containers and 1,100 volumes put each of the three lists past its count
    // limit, and the byte limit is passed as well.
    const auto result = StatsCollector::parseBatchedOutput(output);

    ASSERT_EQ(result.disk.size(), StatsCollector::maxDisks);
    EXPECT_EQ(result.disk.first().mountPoint, QStringLiteral("/mnt/m0"));
    // 128 mounts are kept from the front of the list, so the last index is 127.
    EXPECT_EQ(result.disk.last().mountPoint, QStringLiteral("/mnt/m127"));

    const DockerStats& docker = result.docker;
    EXPECT_EQ(docker.totalRunning, 300); // the counts cover every container listed
    EXPECT_EQ(docker.totalStopped, 1200);
    // The count limit keeps 1,000, running ones first; the bytes keep every
    // running one and the first stopped ones.
    const Listed listed = listedEntries(output);
    // 1,000 places less 300 running containers leave 700 for stopped ones, c0 to c699. Index 699
    // is therefore the last stopped container and index 700 the first running one, c1200: the
    // priority decides who stays, not the order, which remains that of the listing.
    ASSERT_EQ(listed.docker.containers.size(), StatsCollector::maxContainers);
    EXPECT_EQ(listed.docker.containers[699].name, QStringLiteral("c699"));
    EXPECT_EQ(listed.docker.containers[700].name, QStringLiteral("c1200"));
    ASSERT_EQ(listed.docker.volumes.size(), StatsCollector::maxVolumes);
    // The expected result is worked out from the lists as the count limits leave them, since the
    // byte limit is applied after those.
    const samplebytes::Kept kept
        = samplebytes::expectedKept(listed.disks, listed.docker.containers, listed.docker.volumes);
    EXPECT_EQ(samplebytes::namesOf(docker.containers), samplebytes::namesOf(kept.containers));
    // Since the 300 running containers all stay, whatever is left of the size is the number of
    // stopped ones, and also the index of the first running container.
    const qsizetype stoppedKept = docker.containers.size() - 300;
    // The two bounds make sure the byte limit cuts inside the stopped containers. At 0 or 700 the
    // checks below would no longer show where the cut falls.
    ASSERT_GT(stoppedKept, 0);
    ASSERT_LT(stoppedKept, 700);
    EXPECT_EQ(docker.containers[0].name, QStringLiteral("c0"));
    EXPECT_EQ(docker.containers[stoppedKept].name, QStringLiteral("c1200"));
    EXPECT_EQ(docker.containers.last().name, QStringLiteral("c1499"));
    // Kept containers still get their own stats lines.
    EXPECT_DOUBLE_EQ(docker.containers[stoppedKept].cpuPercent, 1200 % 50);
    // c1200 was listed with i + 1 = 1201 MiB. Any other figure would mean that stats were matched
    // by position instead of by name.
    EXPECT_DOUBLE_EQ(docker.containers[stoppedKept].memoryUsageMB, 1201);
    // Volumes are the first to go when bytes run short, so none is left while stopped containers
    // are still being dropped.
    EXPECT_TRUE(docker.volumes.isEmpty());

    // The excess holds how many entries the server listed, not how many were dropped: 200 mounts,
    // although 72 of them were cut.
    EXPECT_EQ(result.excess.disks, 200);
    EXPECT_EQ(result.excess.containers, 1500);
    EXPECT_EQ(result.excess.volumes, 1100);
    EXPECT_TRUE(result.excess.overBytes);
}

TEST(SampleLimits, ListsWithinTheirLimitsAndBytesAreKeptWhole)
{
    // As many mounts as a sample keeps, and lists whose bytes fit.
    const auto result = StatsCollector::parseBatchedOutput(limitsOutput(128, 0, 300, 100));
    // 128 is exactly the limit, so this also pins that a list of that length is not yet in excess.
    EXPECT_EQ(result.disk.size(), 128);
    EXPECT_EQ(result.docker.containers.size(), 300);
    EXPECT_EQ(result.docker.volumes.size(), 100);
    EXPECT_TRUE(result.excess.isEmpty());
    EXPECT_FALSE(result.excess.overBytes);
}

// Entries are dropped whole from the end of the limits' order: volumes, then
// stopped containers, running ones, mounts; the bytes are the entries' JSON,
// where a control character takes six.
TEST(SampleLimits, ASampleKeepsTheEntriesThatFitItsBytesInTheLimitsOrder)
{
    const QString control(100, QChar(0x01));
    struct Case {
        const char* what;
        int mounts;
        int stopped;
        int running;
        int volumes;
        // Put before the container names of the listing and before the last part of the mount
        // points. Stats lines begin with the name instead of a bar, so the replacement leaves them
        // alone. An empty fill changes nothing.
        QString fill;
    };
    // Each row overfills the sample with a different kind of entry, so that the cut lands in that
    // kind. In the last row the control characters alone make 128 x 600 = 76,800 bytes, more than
    // the 65,536 a sample has, so even the mounts cannot all stay.
    const Case cases[] = {
        { "volumes go first", 4, 0, 20, 800, QString() },
        { "then stopped containers", 4, 700, 100, 5, QString() },
        { "then running ones", 4, 0, 900, 5, QString() },
        { "then mounts, texts of control characters", 128, 0, 10, 5, control },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString output = limitsOutput(c.mounts, c.stopped, c.running, c.volumes);
        // Longer container names and mount points, where asked.
        output.replace(QStringLiteral("|c"), QStringLiteral("|") + c.fill + QStringLiteral("c"));
        // The leading blank ties the match to the mount point field of a disk line. It has to be
        // kept in the replacement, or the filesystem and the mount point would run together into
        // one field.
        output.replace(QStringLiteral(" /mnt/m"), QStringLiteral(" /mnt/") + c.fill + QStringLiteral("m"));
        const auto result = StatsCollector::parseBatchedOutput(output);
        // Taken from the output after the replacements, so that the expected and the actual lists
        // are built from the same texts.
        const Listed listed = listedEntries(output);
        const samplebytes::Kept kept
            = samplebytes::expectedKept(listed.disks, listed.docker.containers, listed.docker.volumes);
        EXPECT_EQ(samplebytes::mountPointsOf(result.disk), samplebytes::mountPointsOf(kept.disks));
        EXPECT_EQ(samplebytes::namesOf(result.docker.containers), samplebytes::namesOf(kept.containers));
        EXPECT_EQ(result.docker.volumes.size(), kept.volumes.size());
        // The byte limit covers these three lists together, not each on its own; CPU, memory, load
        // and uptime are outside this sum.
        const qsizetype bytes = samplebytes::bytesOf(result.disk) + samplebytes::bytesOf(result.docker.containers)
            + samplebytes::bytesOf(result.docker.volumes);
        EXPECT_EQ(bytes, kept.bytes);
        EXPECT_LE(bytes, StatsCollector::maxSampleBytes);
        // The margin of 2,048 holds because the entries here are smaller than that, a few hundred
        // bytes each. A case with bigger entries could stop further below the limit and would need
        // a wider margin.
        EXPECT_GT(bytes, StatsCollector::maxSampleBytes - 2048); // nearly full: the next entry did not fit
        EXPECT_TRUE(result.excess.overBytes);
    }
    // The control characters are counted as JSON writes them.
    DiskStats disk { QStringLiteral("/dev/sda1"), control, 1, 0.5, 0.5, 50 };
    EXPECT_EQ(sample_limits::storedBytes(disk), disk.toJson().toCompactJson().size());
    // The lower bound comes from the mount point alone: 100 control characters x 6 bytes. Counting
    // units instead of JSON bytes would give far less.
    EXPECT_GE(sample_limits::storedBytes(disk), 600);
    // A disk row too long for its page counts the overflow page it takes,
    // and so does its key (the mount point) when that is too long.
    const DiskStats longRow { QString(600, u'f'), QStringLiteral("/") + QString(600, u'm'), 1, 0.5, 0.5, 50 };
    // Here the row is too long, with 1,201 characters in its two texts, but the key of 601 is not,
    // so one page of 4,096 is added.
    EXPECT_EQ(sample_limits::storedBytes(longRow), longRow.toJson().toCompactJson().size() + 4096);
    const DiskStats longKey { QStringLiteral("/dev/sda1"), QStringLiteral("/") + QString(1000, u'm'), 1, 0.5, 0.5, 50 };
    // A mount point of 1,001 characters is too long both within the row and as the key, so two
    // pages are added, 8,192 bytes.
    EXPECT_EQ(sample_limits::storedBytes(longKey), longKey.toJson().toCompactJson().size() + 2 * 4096);
}

// `prefix` followed by `fill` up to `length` units.
QString longText(const QString& prefix, qsizetype length, QChar fill = QLatin1Char('x'))
{
    // A prefix already longer than the length comes back whole, since the fill is held at zero.
    // For example "api" with length 10 gives "api" and seven fill characters. The explicit
    // template argument is needed because the difference and the literal 0 have different types.
    return prefix + QString(std::max<qsizetype>(length - prefix.size(), 0), fill);
}

TEST(SampleTextLimits, LongTextsAreCutToTheirBoundsWithoutSplittingACharacter)
{
    using namespace text_bounds;
    // Three times the bound leaves plenty to cut. Neither the filesystem nor the mount point may
    // hold a blank, as blanks separate the fields of a disk line; status and uptime may.
    const QString filesystem = longText(QStringLiteral("nfs:/export/"), 3 * pathLength);
    const QString mount = longText(QStringLiteral("/srv/"), 3 * pathLength);
    const QString id = longText(QStringLiteral("0123456789ab"), 3 * idLength, QLatin1Char('f'));
    // A pair of UTF-16 units that would straddle the bound: cut before it.
    const QString name = longText(QStringLiteral("api"), nameLength - 1) + QStringLiteral("\U0001F600") + longText({}, 100);
    // The tag lies past the bound and is lost in the cut: an image is shortened from the end like
    // the other texts.
    const QString image = longText(QStringLiteral("registry.example.com/team/app"), 3 * imageLength) + QStringLiteral(":2");
    const QString status = longText(QStringLiteral("Up 2 hours "), 3 * nameLength);
    const QString volume = longText(QStringLiteral("data-"), 3 * nameLength);
    const QString driver = longText(QStringLiteral("plugin/"), 3 * nameLength);
    const QString volumeMount = longText(QStringLiteral("/var/lib/docker/volumes/"), 3 * pathLength);
    // A pair that ends exactly at the bound is kept.
    const QString uptime = longText(QStringLiteral("up 3 days"), nameLength - 2) + QStringLiteral("\U0001F600") + QStringLiteral("tail");
    // The long name is written twice, in the listing and in the stats line. Both must be the same
    // text for the figures to reach the container.
    const QString output = QStringLiteral("===CPU===\n5.0\n4\n===DISK===\n") + filesystem + QLatin1Char(' ') + mount
        + QStringLiteral(" 10.0G 5.0G 5.0G 50.0%\n===UPTIME===\n") + uptime + QStringLiteral("\n===DOCKER===\n") + id
        + QLatin1Char('|') + name + QLatin1Char('|') + image + QLatin1Char('|') + status + QStringLiteral("|running\n---STATS---\n")
        + name + QStringLiteral("|12.5%|100MiB / 1GiB\n---VOLUMES---\n") + volume + QLatin1Char('|') + driver
        + QLatin1Char('|') + volumeMount + QStringLiteral("\n===END===");
    const auto result = StatsCollector::parseBatchedOutput(output);
    // These stop the test when an entry is missing, before the references below index into the
    // lists.
    ASSERT_EQ(result.disk.size(), 1);
    ASSERT_EQ(result.docker.containers.size(), 1);
    ASSERT_EQ(result.docker.volumes.size(), 1);
    const DiskStats& disk = result.disk[0];
    const DockerContainer& container = result.docker.containers[0];
    const DockerVolume& volumeKept = result.docker.volumes[0];

    // Holds references, not copies, so the parsed result and the listed texts have to outlive the
    // table; both are locals of this test.
    struct Case {
        const char* what;
        const QString& kept;
        const QString& listed;
        qsizetype length;
    };
    // The container name is the one row a unit short of its bound: its emoji takes units
    // nameLength - 1 and nameLength counted from zero, and keeping the first alone would leave
    // half a character.
    const Case cases[] = {
        { "filesystem", disk.filesystem, filesystem, pathLength },
        { "mount point", disk.mountPoint, mount, pathLength },
        { "container id", container.id, id, idLength },
        { "container name", container.name, name, nameLength - 1 },
        { "image", container.image, image, imageLength },
        { "status", container.status, status, nameLength },
        { "volume", volumeKept.name, volume, nameLength },
        { "driver", volumeKept.driver, driver, nameLength },
        { "volume mount point", volumeKept.mountpoint, volumeMount, pathLength },
        { "uptime", result.uptime, uptime, nameLength },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.kept.size(), c.length);
        EXPECT_TRUE(c.kept == c.listed.first(c.length));
        // A text ending in a high surrogate has lost the second half of its character. The uptime
        // ends in a low surrogate, which is fine because its partner stands before it.
        EXPECT_FALSE(c.kept.back().isHighSurrogate());
    }
    // The pair fills the last two units up to the bound, so it stays whole and only the "tail"
    // after it goes.
    EXPECT_TRUE(result.uptime.endsWith(QStringLiteral("\U0001F600")));
    // The stats line names the container as listed: it is matched by the cut name.
    EXPECT_DOUBLE_EQ(container.cpuPercent, 12.5);
    EXPECT_DOUBLE_EQ(container.memoryUsageMB, 100);
    // The same answer gives the same texts, so entries match across polls.
    const auto again = StatsCollector::parseBatchedOutput(output);
    EXPECT_EQ(again.docker.containers[0].name, container.name);
    EXPECT_EQ(again.disk[0].mountPoint, disk.mountPoint);
}

TEST(SampleTextLimits, MountPointsEqualOnceCutAreOneDisk)
{
    // Exactly as long as the bound, so the "/a" and "/b" appended below fall past it and both
    // mount points become this same text.
    const QString shared = longText(QStringLiteral("/srv/"), text_bounds::pathLength);
    const QString output = QStringLiteral("===DISK===\n/dev/sda1 ") + shared + QStringLiteral("/a 10.0G 1.0G 9.0G 10.0%\n")
        + QStringLiteral("/dev/sdb1 /home 10.0G 2.0G 8.0G 20.0%\n/dev/sdc1 ") + shared
        + QStringLiteral("/b 10.0G 3.0G 7.0G 30.0%\n===END===");
    const auto result = StatsCollector::parseBatchedOutput(output);
    // Three lines give two disks, because repeats are looked for among the cut mount points.
    // Comparing the full texts would leave two entries with one key.
    ASSERT_EQ(result.disk.size(), 2);
    // As for a mount point listed twice: the last line is the one kept.
    EXPECT_EQ(result.disk[0].mountPoint, QStringLiteral("/home"));
    EXPECT_EQ(result.disk[1].mountPoint, shared);
    EXPECT_EQ(result.disk[1].filesystem, QStringLiteral("/dev/sdc1"));
    EXPECT_DOUBLE_EQ(result.disk[1].usedGB, 3);
}

TEST(SampleTextLimits, ASampleAtTheListLimitsWithLongTextsStaysWithinItsBytes)
{
    using namespace text_bounds;
    // Every text twice its bound, each entry its own (the index leads), with
    // control characters that JSON escapes.
    const auto text = [](const char* kind, int i, qsizetype bound) {
        // The index stands near the front so that texts still differ after the cut. The fill must
        // not be a blank, or a disk line would break up inside a field.
        return longText(QStringLiteral("%1%2-").arg(QLatin1String(kind)).arg(i), 2 * bound, QChar(0x1F));
    };
    QString output = QStringLiteral("===CPU===\n5.0\n4\n===MEM===\n8000 1000 7000 12.5\n===DISK===\n");
    for (int i = 0; i < StatsCollector::maxDisks; ++i)
        output += text("/dev/d", i, pathLength) + QLatin1Char(' ') + text("/m", i, pathLength)
            + QStringLiteral(" 1.0G 0.5G 0.5G 50.0%\n");
    output += QStringLiteral("===UPTIME===\n") + text("up ", 0, nameLength) + QStringLiteral("\n===DOCKER===\n");
    // Collected in the same loop but kept apart, as the stats have to follow the last container of
    // the listing.
    QString stats;
    for (int i = 0; i < StatsCollector::maxContainers; ++i) {
        output += text("", i, idLength) + QLatin1Char('|') + text("c", i, nameLength) + QLatin1Char('|')
            + text("repo", i, imageLength) + QLatin1Char('|') + text("Up ", i, nameLength) + QStringLiteral("|running\n");
        // Rebuilt with the same arguments as the name in the listing, which gives the identical
        // long text.
        stats += text("c", i, nameLength) + QStringLiteral("|1.5%|10MiB / 1GiB\n");
    }
    output += QStringLiteral("---STATS---\n") + stats + QStringLiteral("---VOLUMES---\n");
    for (int i = 0; i < StatsCollector::maxVolumes; ++i)
        output += text("v", i, nameLength) + QLatin1Char('|') + text("d", i, nameLength) + QLatin1Char('|')
            + text("/var/", i, pathLength) + QLatin1Char('\n');
    const auto result = StatsCollector::parseBatchedOutput(output + QStringLiteral("===END==="));
    // The first mounts only: each takes over 6 KiB as JSON.
    ASSERT_GT(result.disk.size(), 0);
    // At more than 6 KiB each, no more than 10 mounts fit into 64 KiB; 16 leaves some room without
    // letting a missing byte limit through.
    ASSERT_LT(result.disk.size(), 16);
    EXPECT_TRUE(result.disk.first().mountPoint.startsWith(QStringLiteral("/m0-")));
    // Mounts are the last to be dropped. Once even they do not all fit, there is nothing left for
    // containers and volumes.
    EXPECT_TRUE(result.docker.containers.isEmpty());
    EXPECT_TRUE(result.docker.volumes.isEmpty());
    // The total is taken over the listed containers, so it stays at the full number although not
    // one entry was kept.
    EXPECT_EQ(result.docker.totalRunning, StatsCollector::maxContainers);
    EXPECT_TRUE(result.excess.overBytes);
    for (const DiskStats& d : result.disk) {
        EXPECT_EQ(d.filesystem.size(), pathLength);
        EXPECT_EQ(d.mountPoint.size(), pathLength);
    }

    ServerStats sample;
    sample.disk = result.disk;
    sample.docker = result.docker;
    // The uptime is not among the entries the byte limit counts. Its escaped control characters
    // have to come out of the 4,096 bytes allowed on top.
    sample.uptime = result.uptime;
    // As JSON: the entries' 64 KiB and the rest of the sample; it was 13 MB.
    EXPECT_LT(sample.toJson().toCompactJson().size(), StatsCollector::maxSampleBytes + 4096);
}

// Runs collect for a server whose next output the test sets.
struct ChangingServer {
    // Keyed by server id, so two servers can be polled in turn with outputs of their own.
    QHash<QUuid, QString> outputs;
};

QCoro::Task<QString> answerFrom(std::shared_ptr<ChangingServer> server, Server target)
{
    // Both parameters are taken by value, so the coroutine's frame owns them and they last until
    // it finishes. A server without an output gets an empty string.
    co_return server->outputs.value(target.id);
}

TEST(SampleLimits, TheDroppedExcessIsLoggedOncePerServerAndChange)
{
    auto servers = std::make_shared<ChangingServer>();
    // The lambda is a plain function that passes a copy of the pointer on. Were it a coroutine
    // itself, its capture would live in the lambda object and not in the frame. The first argument
    // is ignored, as the answer depends on the server alone.
    StatsCollector collector([servers](QString, Server target) { return answerFrom(servers, std::move(target)); });
    Server web = Server::makeNew();
    web.name = QStringLiteral("web");
    Server db = Server::makeNew();
    db.name = QStringLiteral("db");

    // One poll: sets what the server answers, runs collect to its end and returns what was printed
    // meanwhile. An empty string means that nothing was logged.
    const auto poll = [&](const Server& server, const QString& text) {
        servers->outputs.insert(server.id, text);
        // GoogleTest allows one capture of standard output at a time, so each start here has to be
        // matched by the fetch at the end before the next poll.
        testing::internal::CaptureStdout();
        const auto result = runTask(collector.collect(server));
        EXPECT_EQ(result.cpu.coreCount, 4);
        return testing::internal::GetCapturedStdout();
    };

    // Long enough to be parsed on a worker thread.
    const QString tooManyContainers = limitsOutput(4, 0, 1500, 5);
    // Guards the premise: should the output shrink below the threshold, the test would go on
    // passing without touching the worker thread.
    ASSERT_GT(tooManyContainers.size(), StatsCollector::parseOnWorkerCharacters);
    // How many containers fit depends on the length of their JSON, so the number is taken from the
    // parser instead of being written out.
    const qsizetype fitting = StatsCollector::parseBatchedOutput(tooManyContainers).docker.containers.size();
    ASSERT_LT(fitting, StatsCollector::maxContainers);
    EXPECT_EQ(poll(web, tooManyContainers),
        QStringLiteral("Stats of web: the server listed more than a sample keeps; kept %1 of 1500 containers (running "
                       "ones first), 0 of 5 volumes, the most that fit in 64 KiB\n")
            .arg(fitting)
            .toStdString());
    // The same excess a second time is silent, otherwise every poll of a large server would repeat
    // the line.
    EXPECT_EQ(poll(web, tooManyContainers), "");
    EXPECT_EQ(poll(web, limitsOutput(4, 0, 1600, 5)), ""); // the same lists over: no change
    // What was already reported is remembered per server: web has logged this excess, db has not.
    // The first 12 characters are just "Stats of db:".
    EXPECT_EQ(poll(db, tooManyContainers).substr(0, 12), "Stats of db:");

    const QString alsoMounts = limitsOutput(300, 0, 1500, 5);
    // Mounts come before containers when bytes are shared out, so with 128 of them kept the number
    // of containers has to be worked out anew.
    const qsizetype fittingBesideMounts = StatsCollector::parseBatchedOutput(alsoMounts).docker.containers.size();
    // A further list going over its limit counts as a change, so a server that has already been
    // reported is logged again.
    EXPECT_EQ(poll(web, alsoMounts),
        QStringLiteral("Stats of web: the server listed more than a sample keeps; kept 128 of 300 mounts, %1 of 1500 "
                       "containers (running ones first), 0 of 5 volumes, the most that fit in 64 KiB\n")
            .arg(fittingBesideMounts)
            .toStdString());
    EXPECT_EQ(poll(web, alsoMounts), "");

    // Past a count limit only: the counts alone.
    EXPECT_EQ(poll(web, limitsOutput(300, 0, 20, 5)),
        "Stats of web: the server listed more than a sample keeps; kept 128 of 300 mounts\n");

    // Returning to normal prints nothing, but it clears what was remembered, which is why the next
    // poll logs an excess that was reported before.
    EXPECT_EQ(poll(web, limitsOutput(4, 0, 20, 5)), ""); // back within the limits
    EXPECT_NE(poll(web, tooManyContainers), ""); // and over them again
}

// Outputs carrying figures no server can have, through the real parser.
TEST(ImpossibleFigures, AreClampedOrReadAsUnreadable)
{
    using Result = StatsCollector::BatchedResult;
    struct Case {
        const char* output;
        // A std::function, because the readers below are lambdas of different types and some
        // capture an index.
        std::function<double(const Result&)> figure;
        double expected;
    };
    const auto cpu = [](const Result& r) { return r.cpu.usagePercent; };
    const auto cores = [](const Result& r) { return double(r.cpu.coreCount); };
    // Returns a reader for one figure: 0 total, 1 used, 2 available, 3 usage. The disk reader uses
    // the same order.
    const auto memory = [](int i) {
        return [i](const Result& r) {
            const double figures[] = { r.memory.totalMB, r.memory.usedMB, r.memory.availableMB, r.memory.usagePercent };
            return figures[i];
        };
    };
    const auto disk = [](int i) {
        return [i](const Result& r) {
            const DiskStats& d = r.disk.at(0);
            const double figures[] = { d.totalGB, d.usedGB, d.availableGB, d.usagePercent };
            return figures[i];
        };
    };
    const auto load = [](int i) { return [i](const Result& r) { return r.loadAverage.at(i); }; };
    const auto containerCpu = [](const Result& r) { return r.docker.containers.at(0).cpuPercent; };
    const auto containerMemory = [](const Result& r) { return r.docker.containers.at(0).memoryUsageMB; };
    // Still a finite double, so a check for infinity alone would let it pass.
    const char* const huge = "===CPU===\n1.7e308\n4";
    const char* const negativeMemory = "===MEM===\n-8000 -1000 1e308 -5";
    const char* const overfullDisk = "===DISK===\n/dev/sda1 / -40.0G 1e308G 30.0G 180.5%";
    // Percentages are clamped to their range, so 1.7e308 becomes 100, while an absurd size or load
    // reads as 0. Memory used and available are held to the total: 9000 of 8000 becomes 8000.
    // Docker's CPU depends on the core count: 350.5 stays with 4 cores, whose ceiling is 400, but
    // becomes 200 with 2.
    const Case cases[] = {
        { huge, cpu, 100 },
        { huge, cores, 4 },
        { "===CPU===\n-12.5\n-4", cpu, 0 },
        { "===CPU===\n-12.5\n-4", cores, 1 },
        { "===CPU===\n50.0\n0", cores, 1 },
        { "===CPU===\n-4", cores, 1 },
        { "===CPU===\n50.0\n9223372036854775807", cores, 1 },
        { "===CPU===\n99.9\n8", cpu, 99.9 },
        { negativeMemory, memory(0), 0 },
        { negativeMemory, memory(1), 0 },
        { negativeMemory, memory(2), 0 },
        { negativeMemory, memory(3), 0 },
        { "===MEM===\n8000 9000 0 112.5", memory(3), 100 },
        { "===MEM===\n8000 9000 0 112.5", memory(1), 8000 }, // used at most the total
        { "===MEM===\n8000 100 9000 1.2", memory(2), 8000 },
        { "===MEM===\n8000 100 9000 1.2", memory(1), 100 },
        { overfullDisk, disk(0), 0 },
        { overfullDisk, disk(1), 0 },
        { overfullDisk, disk(2), 30 },
        { overfullDisk, disk(3), 100 },
        { "===DISK===\n/dev/sda1 / 40.0G 10.0G 30.0G -0.5%", disk(3), 0 },
        { "===LOAD===\n-1.5 1e308 0.25", load(0), 0 },
        { "===LOAD===\n-1.5 1e308 0.25", load(1), 0 },
        { "===LOAD===\n-1.5 1e308 0.25", load(2), 0.25 },
        // Docker's CPU figure is per processor: up to 100 for each.
        { "===CPU===\n5.0\n4\n===DOCKER===\nc|api|api:1|Up|running\n---STATS---\napi|1.7e308%|1e308GiB / 2GiB",
            containerCpu, 400 },
        { "===CPU===\n5.0\n4\n===DOCKER===\nc|api|api:1|Up|running\n---STATS---\napi|1.7e308%|1e308GiB / 2GiB",
            containerMemory, 0 },
        { "===CPU===\n5.0\n4\n===DOCKER===\nc|api|api:1|Up|running\n---STATS---\napi|350.5%|1.5GiB / 2GiB",
            containerCpu, 350.5 },
        { "===CPU===\n5.0\n4\n===DOCKER===\nc|api|api:1|Up|running\n---STATS---\napi|350.5%|1.5GiB / 2GiB",
            containerMemory, 1536 },
        { "===CPU===\n5.0\n2\n===DOCKER===\nc|api|api:1|Up|running\n---STATS---\napi|350.5%|-1.5GiB / 2GiB",
            containerCpu, 200 },
        { "===CPU===\n5.0\n2\n===DOCKER===\nc|api|api:1|Up|running\n---STATS---\napi|-3%|-1.5GiB / 2GiB",
            containerCpu, 0 },
        { "===CPU===\n5.0\n2\n===DOCKER===\nc|api|api:1|Up|running\n---STATS---\napi|-3%|-1.5GiB / 2GiB",
            containerMemory, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const Result result = StatsCollector::parseBatchedOutput(QString::fromUtf8(c.output));
        EXPECT_DOUBLE_EQ(c.figure(result), c.expected);
    }
}

TEST(ImpossibleFigures, DockerMemoryIsCheckedBeforeItsUnitIsApplied)
{
    struct Case {
        const char* text;
        double mb;
    };
    // 1e308 x 1024 would overflow to infinity, so the number is judged as written. 1e300KiB shows
    // the same from the other side: dividing by 1024 makes it smaller, yet it still reads as 0.
    // Ordinary figures are converted to MiB: 2GiB is 2048.
    for (const Case& c : { Case { "1e308GiB", 0 }, Case { "1e306MiB", 0 }, Case { "1e300KiB", 0 }, Case { "1e308", 0 },
             Case { "-12MiB", 0 }, Case { "-0.5GiB", 0 }, Case { "2GiB", 2048 }, Case { "1024KiB", 1 } }) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(StatsCollector::parseDockerMemory(QString::fromUtf8(c.text)), c.mb);
    }
}

} // namespace
