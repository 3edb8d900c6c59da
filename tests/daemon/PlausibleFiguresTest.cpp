// One set of rules for the figures a server can have, whoever measured them:
// the same table of figures goes through the live parser, a row of the
// daemon's raw history (in the daemon's units) and a record of its averaged
// levels, and each comes out as the live parser reads it.

#include "daemon/DalvernService.h"
#include "ssh/StatsCollector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

constexpr double mb = 1024.0 * 1024.0;
constexpr double gb = mb * 1024.0;
constexpr qint64 second = 1800000000;

// A sample's figures by name, every one of them set to an ordinary value
// unless a case names it.
struct Figures {
    QHash<QString, double> values { { "cpu", 42.5 }, { "cores", 4 }, { "mem.total", 8192 }, { "mem.used", 2048 },
        { "mem.available", 6144 }, { "load.1", 0.5 }, { "load.5", 0.4 }, { "load.15", 0.3 }, { "disk.total", 500 },
        { "disk.used", 100 }, { "container.cpu", 12.5 }, { "container.memory", 256 } };

    QString text(const char* name, double scale = 1) const { return QString::number(values.value(name) * scale, 'g', 17); }
};

// The series key of a figure among a sample's retained metrics.
QString keyOf(const QString& figure)
{
    if (figure.startsWith(QLatin1String("disk.")))
        return QStringLiteral("disk./") + figure.mid(4);
    if (figure.startsWith(QLatin1String("container.")))
        return QStringLiteral("container.api") + figure.mid(9);
    return figure;
}

double figureOf(const ServerStats& sample, const QString& figure)
{
    const QHash<QString, double> metrics = sample.retainedMetrics();
    return metrics.value(keyOf(figure), std::nan(""));
}

ServerStats live(const Figures& f)
{
    const QString output = QStringLiteral("===CPU===\n") + f.text("cpu") + u'\n' + f.text("cores")
        + QStringLiteral("\n===MEM===\n") + f.text("mem.total") + u' ' + f.text("mem.used") + u' '
        + f.text("mem.available") + QStringLiteral(" 25.0\n===DISK===\n/dev/sda1 / ") + f.text("disk.total")
        + QStringLiteral("G ") + f.text("disk.used") + QStringLiteral("G 400G 20%\n===LOAD===\n") + f.text("load.1")
        + u' ' + f.text("load.5") + u' ' + f.text("load.15")
        + QStringLiteral("\n===DOCKER===\nc1|api|api:1|Up|running\n---STATS---\napi|") + f.text("container.cpu")
        + QStringLiteral("%|") + f.text("container.memory") + QStringLiteral("MiB / 2GiB\n===END===");
    const StatsCollector::BatchedResult r = StatsCollector::parseBatchedOutput(output);
    return ServerStats { .cpu = r.cpu, .memory = r.memory, .disk = r.disk, .docker = r.docker, .loadAverage = r.loadAverage };
}

ServerStats daemonRow(const Figures& f, const QString& uptime = QStringLiteral("90061"))
{
    const QString ts = QString::number(second);
    const QString output = QStringLiteral("===NPROC===\n") + f.text("cores") + QStringLiteral("\n===SYSDATA===\n") + ts
        + u'|' + f.text("cpu", 100) + u'|' + f.text("mem.total", mb) + u'|' + f.text("mem.used", mb) + u'|'
        + f.text("mem.available", mb) + u'|' + f.text("load.1", 100) + u'|' + f.text("load.5", 100) + u'|'
        + f.text("load.15", 100) + QStringLiteral("|0|0|") + uptime + QStringLiteral("\n===CONTAINERS===\n") + ts
        + QStringLiteral("|api|")
        + f.text("container.cpu", 100) + u'|' + f.text("container.memory", mb) + QStringLiteral("|0|1\n===DISKS===\n")
        + ts + QStringLiteral("|/|/dev/sda1|") + f.text("disk.total", gb) + u'|' + f.text("disk.used", gb)
        + QStringLiteral("\n===END===\n");
    Server server = Server::makeNew();
    const HistoryPage page
        = DalvernService::parseHistoryPage(output, server, 10, QDateTime::fromSecsSinceEpoch(second, Qt::UTC));
    return page.samples.value(0);
}

// The daemon's averaged level of one series: a record whose average, low
// and high are all the figure.
std::optional<double> daemonLevel(const QString& figure, double value)
{
    const QString number = QString::number(value, 'g', 17);
    const QString line = QStringLiteral("1|1|300|1799999700|") + QString::fromLatin1(keyOf(figure).toUtf8().toHex())
        + u'|' + number + u'|' + number + u'|' + number + QStringLiteral("|3");
    const RetainedHistoryPage page = DalvernService::parseRetainedPage(
        QStringLiteral("G|0123456789abcdef0123456789abcdef|-1\n") + line, std::nullopt, 0, 0, 10);
    if (page.page.metrics.size() != 1)
        return std::nullopt;
    const MetricAggregate& a = page.page.metrics[0].aggregate;
    EXPECT_EQ(a.low, a.average);
    EXPECT_EQ(a.high, a.average);
    return a.average;
}

} // namespace

TEST(PlausibleFigures, TheLiveParserTheDaemonsRowsAndItsLevelsReadFiguresAlike)
{
    struct Case {
        const char* figure;
        double value;
        double read;
        // A level of container CPU knows no core count: up to 100 for the
        // most cores a server can have; a level of memory knows no total.
        std::optional<double> levelRead = std::nullopt;
    };
    const Case cases[] = {
        { "cpu", 9e9, 100 },
        { "cpu", -12.5, 0 },
        { "cpu", 99.5, 99.5 },
        { "cores", -7, 1 },
        { "cores", 0, 1 },
        { "cores", 100000, 1 },
        { "cores", 64, 64 },
        { "mem.total", 1e300, 0 },
        { "mem.used", -1024, 0 },
        { "mem.available", 6e15, 8192, 6e15 }, // at most the total
        { "mem.available", 1e16, 0 },
        { "load.1", 9e13, 0 },
        { "load.5", -1.5, 0 },
        { "load.15", 4194304, 4194304 },
        { "load.15", 2.25, 2.25 },
        { "disk.total", -40, 0 },
        { "disk.used", 1e300, 0 },
        { "disk.total", 3.5e6, 3.5e6 },
        { "container.cpu", 1e12, 400, 6553600 },
        { "container.cpu", -3, 0 },
        { "container.cpu", 350.5, 350.5 },
        { "container.memory", 1e300, 0 },
        { "container.memory", -512, 0 },
        { "container.memory", 1536, 1536 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.figure) + " " + std::to_string(c.value));
        Figures figures;
        figures.values.insert(c.figure, c.value);
        EXPECT_DOUBLE_EQ(figureOf(live(figures), c.figure), c.read) << "live";
        EXPECT_DOUBLE_EQ(figureOf(daemonRow(figures), c.figure), c.read) << "daemon row";
        const std::optional<double> level = daemonLevel(c.figure, c.value);
        ASSERT_TRUE(level);
        EXPECT_DOUBLE_EQ(*level, c.levelRead.value_or(c.read)) << "daemon level";
    }
}

// The daemon derives some figures (available disk, percentages) from others:
// they obey the same rules, and a level of each is read by its family.
TEST(PlausibleFigures, DerivedFiguresAndPercentLevels)
{
    Figures overfull;
    overfull.values.insert("disk.used", 900);
    overfull.values.insert("mem.used", 1e9);
    const ServerStats sample = daemonRow(overfull);
    ASSERT_EQ(sample.disk.size(), 1);
    EXPECT_DOUBLE_EQ(sample.disk[0].availableGB, 0);
    EXPECT_DOUBLE_EQ(sample.disk[0].usagePercent, 100);
    EXPECT_DOUBLE_EQ(sample.memory.usagePercent, 100);

    const struct {
        const char* key;
        double value;
        double read;
    } levels[] = {
        { "mem.percent", 1e300, 100 },
        { "disk./srv.percent", -5, 0 },
        { "docker.running", -3, 0 },
        { "docker.stopped", 1e300, 0 },
        { "cores", 3.6, 3.6 },
        // The user's own commands: their figures are theirs.
        { "custom.0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.p99", -1e300, -1e300 },
    };
    for (const auto& level : levels) {
        SCOPED_TRACE(level.key);
        const QString number = QString::number(level.value, 'g', 17);
        const RetainedHistoryPage page = DalvernService::parseRetainedPage(
            QStringLiteral("G|0123456789abcdef0123456789abcdef|-1\n1|1|300|1799999700|")
                + QString::fromLatin1(QByteArray(level.key).toHex()) + u'|' + number + u'|' + number + u'|' + number
                + QStringLiteral("|3"),
            std::nullopt, 0, 0, 10);
        ASSERT_EQ(page.page.metrics.size(), 1);
        EXPECT_DOUBLE_EQ(page.page.metrics[0].aggregate.average, level.read);
    }

    // Values of one level put back in order around the average: a band from
    // -5 to 1e300 of a disk size keeps its average and reads 0 below it.
    const RetainedHistoryPage band = DalvernService::parseRetainedPage(
        QStringLiteral("G|0123456789abcdef0123456789abcdef|-1\n1|1|300|1799999700|")
            + QString::fromLatin1(QByteArray("disk./.used").toHex()) + QStringLiteral("|40|-5|1e300|3"),
        std::nullopt, 0, 0, 10);
    ASSERT_EQ(band.page.metrics.size(), 1);
    EXPECT_EQ(band.page.metrics[0].aggregate, (MetricAggregate { 40, 0, 40, 3 }));
}

// Figures that only make sense beside another: used and available memory
// beside the total, an uptime beside the second it was read at, a level's
// count of samples beside its length.
TEST(PlausibleFigures, MemoryUptimesAndCountsStayWithinWhatTheyDependOn)
{
    for (const double used : { 9e15, 8192.5, 1e6 }) {
        SCOPED_TRACE(used);
        Figures figures;
        figures.values.insert("mem.used", used);
        figures.values.insert("mem.available", used);
        for (const ServerStats& sample : { live(figures), daemonRow(figures) }) {
            EXPECT_DOUBLE_EQ(sample.memory.usedMB, 8192);
            EXPECT_DOUBLE_EQ(sample.memory.availableMB, 8192);
        }
    }

    const struct {
        const char* uptime;
        const char* read;
    } uptimes[] = {
        { "90061", "up 1 day, 1 hour, 1 minute" },
        { "9223372036854775807", "" },
        { "1800000001", "" }, // longer than since 1970
        { "1800000000", "up 20833 days, 8 hours" },
        { "-60", "" },
    };
    for (const auto& uptime : uptimes) {
        SCOPED_TRACE(uptime.uptime);
        EXPECT_EQ(daemonRow(Figures {}, QLatin1String(uptime.uptime)).uptime, QLatin1String(uptime.read));
    }

    const struct {
        qint64 level;
        const char* count;
        qint64 read;
    } counts[] = {
        { 300, "4611686018427387904", 300 },
        { 3600, "9223372036854775807", 3600 },
        { 86400, "4611686018427387904", 86400 },
        { 86400, "86401", 86400 },
        { 300, "3", 3 },
    };
    for (const auto& count : counts) {
        SCOPED_TRACE(count.count);
        const QString record = QStringLiteral("1|1|%1|%2|").arg(count.level).arg(count.level * 6000000)
            + QString::fromLatin1(QByteArray("cpu").toHex()) + QStringLiteral("|5|5|5|") + QLatin1String(count.count);
        const RetainedHistoryPage page = DalvernService::parseRetainedPage(
            QStringLiteral("G|0123456789abcdef0123456789abcdef|-1\n") + record, std::nullopt, 0, 0, 10);
        ASSERT_EQ(page.page.metrics.size(), 1);
        EXPECT_EQ(page.page.metrics[0].aggregate.count, count.read);
    }
}
