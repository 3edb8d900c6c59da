// The parser against outputs recorded from different kinds of servers.

#include "ssh/StatsCollector.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>

#include <cmath>

namespace {

QString fixture(const char* name)
{
    // The directory macro is a string literal that the compiler joins with the text next to it, so
    // it has to be defined with its quotes.
    QFile file(QStringLiteral(TARNEL_TEST_FIXTURES_DIR "/collect/") + QLatin1String(name));
    // A non-fatal failure, because the fatal macros return without a value and cannot be used in a
    // function that returns one. The test is marked as failed and goes on with an empty text.
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    // As the SSH runner hands output over: decoded with replacement characters, trimmed.
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Expected values of one disk as plain literals, which keeps the table below short. The texts are
// UTF-8 and converted when compared.
struct Disk {
    const char* filesystem;
    const char* mountPoint;
    double totalGB, usedGB, availableGB, usagePercent;
};

// Filled by position in the table below, so the order of the members matters: moving one would
// silently shift figures of the same type.
struct OutputCase {
    const char* fixture;
    double cpuUsage;
    qint64 cores;
    MemoryStats memory;
    std::vector<Disk> disks;
    const char* uptime;
    QList<double> load;
    qint64 containers, running, stopped, volumes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OutputCase. Without it a failing case would be shown as raw bytes instead of its fixture's name.
void PrintTo(const OutputCase& c, std::ostream* os)
{
    *os << c.fixture;
}

class RecordedOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(RecordedOutput, ParsesIntoTheExpectedSample)
{
    const OutputCase& expected = GetParam();
    const StatsCollector::BatchedResult result = StatsCollector::parseBatchedOutput(fixture(expected.fixture));

    EXPECT_DOUBLE_EQ(result.cpu.usagePercent, expected.cpuUsage);
    EXPECT_EQ(result.cpu.coreCount, expected.cores);
    EXPECT_DOUBLE_EQ(result.memory.totalMB, expected.memory.totalMB);
    EXPECT_DOUBLE_EQ(result.memory.usedMB, expected.memory.usedMB);
    EXPECT_DOUBLE_EQ(result.memory.availableMB, expected.memory.availableMB);
    EXPECT_DOUBLE_EQ(result.memory.usagePercent, expected.memory.usagePercent);

    // Must stop the test on a mismatch, as the loop indexes the parsed list by the expected size.
    // The order counts too: entry i is compared with entry i.
    ASSERT_EQ(result.disk.size(), qsizetype(expected.disks.size()));
    for (size_t i = 0; i < expected.disks.size(); ++i) {
        const DiskStats& disk = result.disk[qsizetype(i)];
        const Disk& want = expected.disks[i];
        // Names the mount point in each failure of this round, since the comparisons alone would
        // not tell which disk is meant.
        SCOPED_TRACE(want.mountPoint);
        EXPECT_EQ(disk.filesystem, QString::fromUtf8(want.filesystem));
        EXPECT_EQ(disk.mountPoint, QString::fromUtf8(want.mountPoint));
        EXPECT_DOUBLE_EQ(disk.totalGB, want.totalGB);
        EXPECT_DOUBLE_EQ(disk.usedGB, want.usedGB);
        EXPECT_DOUBLE_EQ(disk.availableGB, want.availableGB);
        EXPECT_DOUBLE_EQ(disk.usagePercent, want.usagePercent);
    }

    EXPECT_EQ(result.uptime, QString::fromUtf8(expected.uptime));
    // Compared for exact equality, unlike the other figures. That works because the same decimal
    // text gives the same double in the parser and in the literal.
    EXPECT_EQ(result.loadAverage, expected.load);
    EXPECT_EQ(result.docker.containers.size(), expected.containers);
    EXPECT_EQ(result.docker.totalRunning, expected.running);
    // Stopped means not running: a paused container is counted here as well.
    EXPECT_EQ(result.docker.totalStopped, expected.stopped);
    EXPECT_EQ(result.docker.volumes.size(), expected.volumes);
}

// Each row ends with containers, running, stopped and volumes, so the first one expects 5
// containers, 3 of them running, and 2 volumes. It also lists /dev/sdb1 twice: disks are told
// apart by mount point, not by filesystem. "Unknown" is the uptime of an output that gives none,
// and a core count that cannot be read is 1 once there is a CPU section.
INSTANTIATE_TEST_SUITE_P(Servers, RecordedOutput, ::testing::Values(
    OutputCase { "debian-mawk.txt", 12.3, 4, { 7957, 1234, 6723, 15.5 },
        { { "/dev/sda1", "/", 38.734375, 12.5, 24.1, 32.271 },
          { "/dev/sda15", "/boot", 0.118, 0.012, 0.106, 10.169492 },
          { "/dev/sdb1", "/data", 196.735, 150.12, 36.6, 76.30559 },
          { "/dev/sdb1", "/srv", 196.735, 150.12, 36.6, 76.30559 } },
        "up 3 weeks, 2 days, 4 hours, 12 minutes", { 0.15, 0.10, 0.05 }, 5, 3, 2, 2 },
    OutputCase { "alpine-busybox.txt", 0.5, 1, { 481, 102, 379, 21.2 },
        { { "/dev/vda3", "/", 7.643, 1.204, 6.03, 15.752976 },
          { "/dev/vda1", "/boot", 0.089, 0.024, 0.06, 26.966292 } },
        "10:15:01 up 3 days,  2:04,  load average: 0.00, 0.01, 0.05", { 0.0, 0.01, 0.05 }, 0, 0, 0, 0 },
    OutputCase { "no-docker.txt", 48.0, 8, { 32011, 30411, 1600, 95.0 },
        { { "/dev/nvme0n1p2", "/", 456, 440, 16, 96.491228 } },
        "up 41 minutes", { 7.91, 6.02, 4.33 }, 0, 0, 0, 0 },
    // An old df without column selection: the portable form, plain uptime.
    OutputCase { "df-portable-form.txt", 6.2, 2, { 3832, 2101, 1731, 54.8 },
        { { "/dev/mapper/vg_root-lv_root", "/", 49.08, 21.41, 25.17, 43.622656 },
          { "/dev/sda1", "/boot", 0.476, 0.16, 0.291, 33.613445 },
          { "nas01:/export/backups", "/mnt/backups", 1800, 1224, 576, 68 } },
        "14:02:11 up 412 days,  3:17,  0 users,  load average: 0.08, 0.03, 0.01", { 0.08, 0.03, 0.01 }, 0, 0, 0, 0 },
    OutputCase { "no-disks.txt", 3.0, 2, { 1987, 512, 1475, 25.8 }, {},
        "up 1 day, 3 hours", { 0.02, 0.04, 0.01 }, 0, 0, 0, 0 },
    // No marker at all: the empty result, counted as a failed poll.
    OutputCase { "garbage.txt", 0, 0, {}, {}, "Unknown", {}, 0, 0, 0, 0 },
    OutputCase { "garbage-in-sections.txt", 0, 1, {}, { { "/dev/sda1", "/", 0, 0, 0, 0 } },
        "Unknown", { 0.05 }, 0, 0, 0, 0 },
    OutputCase { "truncated.txt", 25.0, 2, { 3900, 1950, 1950, 50.0 },
        { { "/dev/sda1", "/", 38.734375, 12.5, 24.1, 32.271 } }, "Unknown", {}, 0, 0, 0, 0 },
    // awk prints nan and inf on some servers: unreadable, never a figure.
    OutputCase { "nan-figures.txt", 0, 4, { 0, 0, 0, 0 },
        { { "/dev/sda1", "/", 0, 0, 0, 0 }, { "/dev/sdc1", "/mnt/nan", 1, 0.5, 0.5, 0 } },
        "up 5 minutes", { 0.10 }, 1, 1, 0, 0 },
    // Without the usage line the lone figure is the core count.
    OutputCase { "missing-cpu-usage.txt", 0, 4, { 7957, 1234, 6723, 15.5 }, {}, "Unknown", {}, 0, 0, 0, 0 },
    // Mount points with blanks arrive cut at the first blank: one disk each,
    // the last line's.
    OutputCase { "blank-mount-points.txt", 1.0, 2, { 1987, 512, 1475, 25.8 },
        { { "/dev/sda1", "/", 38.734375, 12.5, 24.1, 32.271 }, { "/dev/sde1", "/mnt/USB", 0, 28, 9, 0 } },
        "Unknown", {}, 0, 0, 0, 0 },
    // A share mounted over a local disk: df lists /srv/data twice, and the
    // share, mounted last, is what the path shows. It keeps its own place.
    OutputCase { "stacked-mounts.txt", 4.7, 2, { 3950, 1210, 2740, 30.6 },
        { { "/dev/vda1", "/", 24.497203827, 6.200000763, 17.029308319, 25.309014 },
          { "/dev/vdc1", "/var/log", 9.745380402, 2.100036621, 7.130069733, 21.549047 },
          { "nas01:/export/data", "/srv/data", 1800, 1224, 576, 68 } },
        "up 12 days, 1 hour, 3 minutes", { 0.31, 0.22, 0.18 }, 0, 0, 0, 0 }
));

TEST(StatsCollectorParse, DockerContainersCarryTheirStatsAndStates)
{
    const DockerStats docker = StatsCollector::parseBatchedOutput(fixture("debian-mawk.txt")).docker;
    // The containers are indexed up to 4 below, so the test has to stop here if one is missing.
    ASSERT_EQ(docker.containers.size(), 5);
    const DockerContainer& web = docker.containers[0];
    EXPECT_EQ(web.id, QStringLiteral("3f9a1c2b7d4e"));
    EXPECT_EQ(web.name, QStringLiteral("web-1"));
    // A registry port and a tag both bring colons into the image, which must not be taken for
    // separators: the fields are divided by bars.
    EXPECT_EQ(web.image, QStringLiteral("registry.example.com:5000/team/web:2.4.1"));
    EXPECT_EQ(web.status, QStringLiteral("Up 2 hours"));
    EXPECT_EQ(web.state, ContainerState::running);
    EXPECT_DOUBLE_EQ(web.cpuPercent, 1.25);
    EXPECT_DOUBLE_EQ(web.memoryUsageMB, 12.5);
    // In MiB whatever unit Docker printed: 1.5 GiB is 1536, and 512 KiB is the 0.5 of the next
    // container.
    EXPECT_DOUBLE_EQ(docker.containers[1].memoryUsageMB, 1536);
    EXPECT_DOUBLE_EQ(docker.containers[2].memoryUsageMB, 0.5);
    // Stopped containers have no stats line.
    EXPECT_EQ(docker.containers[3].state, ContainerState::exited);
    EXPECT_DOUBLE_EQ(docker.containers[3].cpuPercent, 0);
    EXPECT_DOUBLE_EQ(docker.containers[3].memoryUsageMB, 0);
    // Paused keeps a state of its own although the totals count it among the stopped ones.
    EXPECT_EQ(docker.containers[4].state, ContainerState::paused);

    ASSERT_EQ(docker.volumes.size(), 2);
    EXPECT_EQ(docker.volumes[0].mountpoint, QStringLiteral("/var/lib/docker/volumes/pgdata/_data"));
    EXPECT_EQ(docker.volumes[1].name, QStringLiteral("cache"));
    EXPECT_EQ(docker.volumes[1].driver, QStringLiteral("local"));
    // An empty mount point does not make the volume line unreadable; the entry is kept with the
    // field left empty.
    EXPECT_TRUE(docker.volumes[1].mountpoint.isEmpty());
}

TEST(StatsCollectorParse, BytesThatAreNotUtf8DoNotFailThePoll)
{
    const StatsCollector::BatchedResult result = StatsCollector::parseBatchedOutput(fixture("invalid-utf8.txt"));
    EXPECT_EQ(result.cpu.coreCount, 2);
    EXPECT_DOUBLE_EQ(result.memory.totalMB, 1987);
    // The bad byte had become U+FFFD when the fixture was decoded, so the parser sees an ordinary
    // character and keeps it.
    EXPECT_TRUE(result.uptime.contains(QChar::ReplacementCharacter));
    ASSERT_EQ(result.docker.containers.size(), 1);
    const DockerContainer& container = result.docker.containers[0];
    EXPECT_EQ(container.name, QStringLiteral("caf") + QChar(QChar::ReplacementCharacter) + QStringLiteral("-api"));
    // The figures arrive although the name was damaged: the name reads the same in the listing and
    // in the stats line once decoded, so the lookup still succeeds.
    EXPECT_DOUBLE_EQ(container.cpuPercent, 2.0);
    EXPECT_DOUBLE_EQ(container.memoryUsageMB, 10);
}

TEST(StatsCollectorParse, CpuSectionShapes)
{
    struct Case {
        const char* section;
        double usage;
        qint64 cores;
    };
    // A missing or unreadable core count gives 1, an unreadable usage 0. A lone "55.5" is a usage
    // because it is no whole number. In "inf\n2" the first line is unreadable but still holds its
    // place, so the 2 is taken as the cores and not as the usage.
    for (const Case& c : { Case { "12.3\n4", 12.3, 4 }, Case { "", 0, 1 }, Case { "\n\n", 0, 1 },
             Case { "55.5", 55.5, 1 }, Case { "12.3\nfour", 12.3, 1 }, Case { "inf\n2", 0, 2 } }) {
        SCOPED_TRACE(c.section);
        const auto result = StatsCollector::parseBatchedOutput(QStringLiteral("===CPU===\n") + QLatin1String(c.section));
        EXPECT_DOUBLE_EQ(result.cpu.usagePercent, c.usage);
        EXPECT_EQ(result.cpu.coreCount, c.cores);
    }
}

TEST(StatsCollectorParse, ASecondMarkerDiscardsWhatTheFirstCollected)
{
    const auto result = StatsCollector::parseBatchedOutput(QStringLiteral(
        "===DISK===\n/dev/sda1 / 1G 1G 0G 100%\n===DISK===\n/dev/sdb1 /data 2G 1G 1G 50%"));
    // One disk and not two: the second marker starts the section afresh instead of adding to it,
    // so /dev/sda1 is gone.
    ASSERT_EQ(result.disk.size(), 1);
    EXPECT_EQ(result.disk[0].mountPoint, QStringLiteral("/data"));
}

TEST(StatsCollectorParse, DiskLines)
{
    // Five fields, with the usage missing. A line needs six to count as a disk, so a shortened one
    // is dropped whole instead of being filled with zeros.
    EXPECT_FALSE(StatsCollector::parseDiskLine(QStringLiteral("/dev/sda1 / 1G 1G 0G")));
    EXPECT_FALSE(StatsCollector::parseDiskLine(QString()));
    // Runs of blanks count as one separator and blanks at the start are skipped. Whatever follows
    // the sixth field is ignored.
    const auto extra = StatsCollector::parseDiskLine(QStringLiteral("  /dev/sda1   /  1G 0.5G 0.5G 50% extra"));
    // The optional is dereferenced below, so an empty one has to end the test here.
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->mountPoint, QStringLiteral("/"));
    EXPECT_DOUBLE_EQ(extra->usagePercent, 50);
}

TEST(StatsCollectorParse, DockerMemoryFigures)
{
    struct Case {
        const char* text;
        double mb;
    };
    // Results are in MiB. Units with an i go by 1024, so 1.5TiB is 1.5 x 1048576 = 1572864; those
    // without go by 1000, so 1.2GB is 1.2e9 bytes, about 1144.4. A bare number is taken as MiB
    // already. Text without a readable number gives 0, and so does a figure too large to be real.
    for (const Case& c : { Case { "12.5MiB", 12.5 }, Case { " 1.5GiB\t", 1536 }, Case { "512KiB", 0.5 },
             Case { "0B", 0 }, Case { "1.5TiB", 1572864 }, Case { "1TiB", 1048576 },
             Case { "2PiB", 2147483648.0 }, Case { "524288B", 0.5 }, Case { "1.2GB", 1.2e9 / 1048576 },
             Case { "100kB", 1e5 / 1048576 }, Case { "1.5 GiB", 1536 }, Case { "1PB", 1e15 / 1048576 },
             Case { "42", 42 }, Case { "1e300PiB", 0 },
             Case { "-nanMiB", 0 }, Case { "infGiB", 0 }, Case { "GiB", 0 }, Case { "", 0 } }) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(StatsCollector::parseDockerMemory(QString::fromUtf8(c.text)), c.mb);
    }
}

TEST(StatsCollectorParse, DockerSectionStatesAndMissingParts)
{
    // The lines are passed without the section's own marker, as parseDockerSection expects them.
    // The third has a field too many, which is ignored.
    const DockerStats docker = StatsCollector::parseDockerSection({
        QStringLiteral("a|one|img|Created|created"),
        QStringLiteral("b|two|img|Removal In Progress|removing"),
        QStringLiteral("c|three|img|Up 1 second|running|extra"),
        QStringLiteral("c|three|img|Up 1 second|running"),
        QStringLiteral("---STATS---"),
        QStringLiteral("three|1%|1MiB / 2MiB"),
        QStringLiteral("three|7%|3MiB / 2MiB"),
    });
    // The container listed twice stays twice: containers are not merged by id or name, as mount
    // points are.
    ASSERT_EQ(docker.containers.size(), 4);
    EXPECT_EQ(docker.containers[0].state, ContainerState::stopped);
    // A state the parser has no value for is kept as unknown, and the container still counts among
    // the stopped ones below.
    EXPECT_EQ(docker.containers[1].state, ContainerState::unknown);
    EXPECT_EQ(docker.totalRunning, 2);
    EXPECT_EQ(docker.totalStopped, 2);
    // A later stats line for the same name wins.
    EXPECT_DOUBLE_EQ(docker.containers[2].cpuPercent, 7);
    // Both entries named "three" get the figures of the last line. The 2MiB limit after the slash
    // does not cap the usage, so 3 stays 3.
    EXPECT_DOUBLE_EQ(docker.containers[3].memoryUsageMB, 3);
    EXPECT_TRUE(docker.volumes.isEmpty());
}

} // namespace

namespace {

bool allFinite(const StatsCollector::BatchedResult& r)
{
    // Gathers the floating-point figures of a result in one list. Core and container counts are
    // integers and cannot be NaN or infinite, so they are left out. A new floating-point field has
    // to be added here to be covered.
    QList<double> figures { r.cpu.usagePercent, r.memory.totalMB, r.memory.usedMB, r.memory.availableMB,
        r.memory.usagePercent };
    figures += r.loadAverage;
    for (const DiskStats& d : r.disk)
        figures += { d.totalGB, d.usedGB, d.availableGB, d.usagePercent };
    for (const DockerContainer& c : r.docker.containers)
        figures += { c.cpuPercent, c.memoryUsageMB };
    // std::isfinite turns down NaN as well as both infinities. A comparison with a limit would
    // miss NaN, which compares false with everything.
    for (double figure : figures)
        if (!std::isfinite(figure))
            return false;
    return true;
}

// Outputs cut short, with stray bytes and shuffled lines: every figure that
// comes out is a real number, and no mount point appears twice.
TEST(StatsCollectorParse, MangledOutputsNeverGiveFiguresThatAreNotNumbers)
{
    const char* fixtures[] = { "debian-mawk.txt", "alpine-busybox.txt", "nan-figures.txt", "garbage-in-sections.txt",
        "stacked-mounts.txt" };
    // Pieces that hit the parser where it decides: separators, markers, units, and numbers that
    // are not finite. "\xff" is no valid UTF-8 and is inserted as U+FFFD; 1e999 is past the range
    // of a double.
    const char* noise[] = { "nan", "-nan", "inf", "|", "===", "\n", " ", "%", "G", "MiB", "---STATS---", "\xff", "1e999" };
    // A fixed seed makes each run try the same texts, so a failure can be repeated. The state is
    // carried across fixtures and rounds, so changing the noise or the order of the fixtures
    // changes the texts that follow.
    quint32 state = 12345;
    const auto next = [&state](quint32 bound) {
        // A linear congruential generator that relies on quint32 wrapping around. The low bits of
        // such a generator repeat after short periods, so the lowest eight are dropped. The result
        // lies between 0 and bound - 1, and a bound of 0 would divide by zero, which is why the
        // callers add 1 to a size.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    for (const char* name : fixtures) {
        const QString original = fixture(name);
        for (int round = 0; round < 300; ++round) {
            // Keeps at least half of the text. For 1,000 characters the length is between 500 and
            // 1,500, and left() returns the whole text for anything from 1,000 up, so about half
            // of the rounds are not cut at all.
            QString text = original.left(qsizetype(next(quint32(original.size()) + 1)) + original.size() / 2);
            // None to five insertions, each at a position of the text as it has grown so far. The
            // very end is a possible place too, hence the size plus 1.
            for (int edit = 0, edits = int(next(6)); edit < edits; ++edit)
                text.insert(qsizetype(next(quint32(text.size()) + 1)), QString::fromUtf8(noise[next(std::size(noise))]));
            const auto result = StatsCollector::parseBatchedOutput(text);
            // Stops at the first bad text and prints it, as that text is what is needed to
            // reproduce the failure.
            ASSERT_TRUE(allFinite(result)) << text.toStdString();
            QSet<QString> mounts;
            for (const DiskStats& disk : result.disk) {
                // The mount point serves as a disk's key, so it must be unique even when noise
                // makes two lines agree on it.
                ASSERT_FALSE(mounts.contains(disk.mountPoint)) << text.toStdString();
                mounts.insert(disk.mountPoint);
            }
        }
    }
}

} // namespace
