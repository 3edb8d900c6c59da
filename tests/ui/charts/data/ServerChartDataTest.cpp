#include "ui/charts/data/ServerChartData.h"

#include "ui/charts/data/Downsampling.h"

#include "data/ChartSamples.h"

#include <gtest/gtest.h>

using namespace chartsamples;

namespace {

const QString cpu = QStringLiteral("cpu");

QList<double> everyMinute(double start, int count, double step = 60)
{
    QList<double> dates;
    for (int i = 0; i < count; ++i)
        dates.append(start + step * i);
    return dates;
}

QList<ServerStats> rawAt(const QList<double>& dates)
{
    QList<ServerStats> samples;
    for (double d : dates)
        samples.append(raw(d));
    return samples;
}

} // namespace

TEST(DetectGaps, ThresholdIsTheLargestOfMedianWindowAndFiveMinutes)
{
    const struct {
        const char* name;
        QList<double> timestamps;
        double windowSpan;
        QList<DataGap> gaps;
    } cases[] = {
        { "too few", { t0, t0 + 100000 }, 3600, {} },
        { "60 s, pause 301 s", everyMinute(t0, 10) + QList<double> { t0 + 540 + 301, t0 + 540 + 361 }, 3600,
            { { t0 + 540, t0 + 841 } } },
        { "60 s, pause 300 s", everyMinute(t0, 10) + QList<double> { t0 + 540 + 300, t0 + 540 + 360 }, 3600, {} },
        { "300 s in 30 days, 103680 s", everyMinute(t0, 5, 300) + QList<double> { t0 + 1200 + 103680 }, 2592000, {} },
        { "300 s in 30 days, 103681 s", everyMinute(t0, 5, 300) + QList<double> { t0 + 1200 + 103681 }, 2592000,
            { { t0 + 1200, t0 + 1200 + 103681 } } },
        { "600 s in 4 h, 1801 s", everyMinute(t0, 5, 600) + QList<double> { t0 + 2400 + 1801 }, 14400,
            { { t0 + 2400, t0 + 4201 } } },
        { "600 s in 4 h, 1800 s", everyMinute(t0, 5, 600) + QList<double> { t0 + 2400 + 1800 }, 14400, {} },
        // Steps 10, 10, 1000, 1000: the median is the upper middle (1000).
        { "even count takes the upper middle", { t0, t0 + 10, t0 + 20, t0 + 1020, t0 + 2020 }, 3600, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServerChartData::detectGaps(c.timestamps, c.windowSpan), c.gaps) << c.name;
}

TEST(ServerChartData, NoSamplesGiveEmptySeriesWithTheFixedRunKeys)
{
    const ServerChartData data = ServerChartData::compute({}, { t0, t0 + 3600 });
    EXPECT_TRUE(data.cpu.isEmpty() && data.memUsed.isEmpty() && data.load15.isEmpty());
    EXPECT_FALSE(data.hasLoad);
    EXPECT_TRUE(data.diskSeries.isEmpty() && data.containerSeries.isEmpty() && data.dataGaps.isEmpty());
    QStringList keys = data.rawSegments.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList { "cpu", "load.1", "load.15", "load.5", "mem.total", "mem.used" }));
    for (const QList<ChartRun>& runs : data.rawSegments)
        EXPECT_TRUE(runs.isEmpty());
    EXPECT_TRUE(ServerChartData::empty().rawSegments.isEmpty());
    EXPECT_TRUE(ServerChartData::empty().filtered().isEmpty());
}

TEST(ServerChartData, WindowKeepsRawSamplesOnItsBoundsAndBucketsReachingIntoIt)
{
    const ChartWindow window { t0, t0 + 3600 };
    const QList<ServerStats> samples {
        averaged(t0 - 600, 600),     // ends exactly at the start: out
        averaged(t0 - 599, 600, 21), // ends one second later: in
        raw(t0 - 1),                 // raw before the window: out
        raw(t0, 30),                 // on the lower bound: in
        raw(t0 + 3600, 31),          // on the upper bound: in
        raw(t0 + 3601),              // after: out
    };
    const ServerChartData data = ServerChartData::compute(samples, window);
    ASSERT_EQ(data.filtered().size(), 3);
    EXPECT_EQ(data.filtered()[0].cpu.usagePercent, 21);
    EXPECT_EQ(data.filtered()[2].cpu.usagePercent, 31);
    // Copies of the result share one gathering of the window's samples.
    const ServerChartData copy = data;
    EXPECT_EQ(&copy.filtered(), &data.filtered());
    EXPECT_EQ(data.cpu, (QList<ChartPoint> { { t0 - 599, 21 }, { t0, 30 }, { t0 + 3600, 31 } }));
    EXPECT_EQ(data.rawSegments.value(cpu), (QList<ChartRun> { { { t0, 30 }, { t0 + 3600, 31 } } }));
}

TEST(ServerChartData, AveragedOnlyWindowHasSeriesEmptyRunsAndGapsBetweenBuckets)
{
    const QList<ServerStats> samples {
        averaged(t0, 600, 20),
        averaged(t0 + 600, 600, 22),  // touches the first: no gap
        averaged(t0 + 1201, 600, 24), // one second after the second ends
    };
    const ServerChartData data = ServerChartData::compute(samples, { t0, t0 + 3600 });
    EXPECT_EQ(data.cpu.size(), 3);
    EXPECT_TRUE(data.rawSegments.value(cpu).isEmpty());
    EXPECT_TRUE(data.rawSegments.contains(QStringLiteral("load.15")));
    EXPECT_EQ(data.dataGaps, (QList<DataGap> { { t0 + 1200, t0 + 1201 } }));
}

TEST(ServerChartData, RawRunsBreakAtGapsAveragedSamplesAndMissingValues)
{
    // A pause of 301 s in samples every 60 s splits the run; 300 s does not.
    for (double pause : { 300.0, 301.0 }) {
        QList<double> dates = everyMinute(t0, 10);
        for (double d : everyMinute(dates.last() + pause, 10))
            dates.append(d);
        const ServerChartData data = ServerChartData::compute(rawAt(dates), { t0, t0 + 3600 });
        EXPECT_EQ(data.dataGaps.size(), pause > 300 ? 1 : 0) << pause;
        EXPECT_EQ(data.rawSegments.value(cpu).size(), pause > 300 ? 2 : 1) << pause;
        EXPECT_EQ(data.cpu.size(), 20);
    }

    // Two raw samples far apart: no inside-run gap, one line.
    const ServerChartData two = ServerChartData::compute(rawAt({ t0, t0 + 3000 }), { t0, t0 + 3600 });
    EXPECT_TRUE(two.dataGaps.isEmpty());
    EXPECT_EQ(two.rawSegments.value(cpu).size(), 1);

    // An averaged sample ends the run before it; the gap after its bucket
    // is recorded after the inside-run gaps and the list sorted by start.
    const QList<ServerStats> mixed { raw(t0), raw(t0 + 60), raw(t0 + 120), averaged(t0 + 180, 60),
        raw(t0 + 1000), raw(t0 + 1060) };
    const ServerChartData data = ServerChartData::compute(mixed, { t0, t0 + 3600 });
    EXPECT_EQ(data.dataGaps, (QList<DataGap> { { t0 + 240, t0 + 1000 } }));
    EXPECT_EQ(data.rawSegments.value(cpu).size(), 2);
    EXPECT_EQ(data.bandPoints(cpu).size(), 1);
}

TEST(ServerChartData, DiskWithoutItsMountEndsTheRunWithoutAGap)
{
    const QString root = QStringLiteral("/");
    const QList<ServerStats> samples { withDisk(raw(t0), root, 10), withDisk(raw(t0 + 60), root, 11),
        withDisk(withDisk(raw(t0 + 120), QStringLiteral("/data"), 1), root, 12), raw(t0 + 180),
        withDisk(withDisk(raw(t0 + 240), root, 13), root, 99) };
    const ServerChartData data = ServerChartData::compute(samples, { t0, t0 + 3600 });
    ASSERT_EQ(data.diskSeries.size(), 2);
    const DiskChartSeries disk = data.diskSeries.value(root);
    EXPECT_EQ(disk.used, (QList<ChartPoint> { { t0, 10 }, { t0 + 60, 11 }, { t0 + 120, 12 }, { t0 + 240, 13 } }));
    EXPECT_EQ(data.rawSegments.value(QStringLiteral("disk./.used")).size(), 2);
    EXPECT_EQ(data.rawSegments.value(QStringLiteral("disk./.total")).size(), 2);
    EXPECT_TRUE(data.dataGaps.isEmpty());
    EXPECT_EQ(data.diskSeries.value(QStringLiteral("/data")).used.size(), 1);
}

TEST(ServerChartData, ContainersCountOnlyWhileRunning)
{
    const QString web = QStringLiteral("web");
    const QList<ServerStats> samples {
        withContainer(raw(t0), web, ContainerState::running, 1),
        withContainer(raw(t0 + 60), web, ContainerState::stopped, 2),
        // A stopped one of the same name first: the running one after it counts.
        withContainer(withContainer(raw(t0 + 120), web, ContainerState::exited, 3), web, ContainerState::running, 4),
        withContainer(raw(t0 + 180), QStringLiteral("never"), ContainerState::stopped, 5),
    };
    const ServerChartData data = ServerChartData::compute(samples, { t0, t0 + 3600 });
    EXPECT_EQ(data.containerSeries.keys(), QStringList { web });
    EXPECT_EQ(data.containerSeries.value(web).cpu, (QList<ChartPoint> { { t0, 1 }, { t0 + 120, 4 } }));
    EXPECT_EQ(data.rawSegments.value(QStringLiteral("container.web.cpu")).size(), 2);
    EXPECT_EQ(data.rawSegments.value(QStringLiteral("container.web.memory")).size(), 2);
}

TEST(ServerChartData, LoadNeedsThreeValuesForThePanel)
{
    ServerStats one = raw(t0);
    one.loadAverage = { 1.5 };
    ServerStats two = raw(t0 + 60);
    two.loadAverage = { 1.5, 1.2 };
    const ServerChartData data = ServerChartData::compute({ one, two }, { t0, t0 + 3600 });
    EXPECT_EQ(data.load1.size(), 2);
    EXPECT_EQ(data.load5.size(), 1);
    EXPECT_TRUE(data.load15.isEmpty());
    EXPECT_FALSE(data.hasLoad);
}

TEST(ServerChartData, LongRunsAreReducedToFiveHundredPoints)
{
    const ServerChartData data = ServerChartData::compute(rawAt(everyMinute(t0, 1200, 2)), { t0, t0 + 3600 });
    ASSERT_EQ(data.rawSegments.value(cpu).size(), 1);
    const ChartRun run = data.rawSegments.value(cpu).first();
    EXPECT_EQ(run.size(), 500);
    EXPECT_EQ(data.cpu.size(), 500);
    EXPECT_EQ(run.first().date, t0);
    EXPECT_EQ(run.last().date, t0 + 2398);
    EXPECT_EQ(data.cpu.last().date, t0 + 2398);

    // A container away for a stretch in the middle: its series and its two
    // runs are reductions of its own points, at the dates of the samples it
    // ran in.
    const QString web = QStringLiteral("web");
    QList<ServerStats> samples;
    QList<ChartPoint> own;
    for (int i = 0; i < 1500; ++i) {
        const double at = t0 + 2.0 * i;
        ServerStats s = raw(at);
        if (i < 600 || i >= 700) {
            s = withContainer(s, web, ContainerState::running, i % 17);
            own.append({ at, double(i % 17) });
        }
        samples.append(s);
    }
    const ServerChartData away = ServerChartData::compute(samples, { t0, t0 + 3600 });
    EXPECT_EQ(away.containerSeries.value(web).cpu, downsampleLTTB(own, 500));
    EXPECT_EQ(away.rawSegments.value(ServerChartData::containerKey(web, true)),
        (QList<ChartRun> { downsampleLTTB(own.mid(0, 600), 500), downsampleLTTB(own.mid(600), 500) }));
}

TEST(ServerChartData, BandPointsComeFromAggregatesOfTheKey)
{
    // An averaged sample without aggregates has no band.
    ServerStats withoutAggregates = averaged(t0 + 350, 30);
    withoutAggregates.retention.clear();
    const QList<ServerStats> samples { averaged(t0, 300, 20, 5, 40), averaged(t0 + 300, 1, 21, 6, 41),
        averaged(t0 + 301, 0, 22), withoutAggregates, raw(t0 + 400) };
    const ServerChartData data = ServerChartData::compute(samples, { t0, t0 + 3600 });
    // An interval under 2 is drawn as 1 s; the raw sample (interval 0, but
    // with aggregates) still has its band.
    EXPECT_EQ(data.bandPoints(cpu),
        (QList<RetainedChartPoint> { { t0, 300, 20, 5, 40 }, { t0 + 300, 1, 21, 6, 41 }, { t0 + 301, 1, 22, 5, 40 } }));
    EXPECT_TRUE(data.bandPoints(QStringLiteral("mem.used")).isEmpty());
    EXPECT_EQ(data.bandPoints(cpu).size(), 3); // the kept answer
}

// Computing every series at once gives what building each on its own from
// the window's samples gives, on a fleet of containers that start, stop,
// reorder and repeat; for a window over everything, one cutting runs at both
// ends, and one with a bucket reaching in from before it, apart from the
// samples that follow (raw ones before the start stay out).
TEST(ServerChartData, OnePassEqualsSeriesBuiltOneByOne)
{
    const auto withFleet = [](ServerStats s, int i) {
        for (int c = 0; c < 12; ++c) {
            const int slot = (c + (i / 50)) % 12; // the order changes now and then
            const bool running = (i + slot) % (slot + 3) != 0;
            s = withContainer(s, QStringLiteral("c%1").arg(slot),
                running ? ContainerState::running : ContainerState::exited, slot + i % 7, 100 + slot);
        }
        if (i % 5 != 0)
            s = withDisk(s, QStringLiteral("/var"), i);
        if (i % 11 == 4)
            s.loadAverage.clear();
        return s;
    };
    QList<ServerStats> samples { withFleet(averaged(t0 - 5000, 9000, 33), -1) };
    for (int i = 0; i < 20; ++i)
        samples.append(withFleet(raw(t0 - 4000 + 100.0 * i, i), i));
    for (int i = 0; i < 900; ++i) {
        const double at = t0 + 30.0 * i + (i > 200 ? 5000 : 0); // one recorded gap
        samples.append(withFleet(i % 97 == 50 ? averaged(at, 20) : raw(at, i % 13), i)); // 10 s gap after each bucket
    }

    const struct {
        ChartWindow window;
        qsizetype samples;
    } windows[] = {
        { { t0 - 6000, t0 + 86400 }, 921 },
        { { t0 + 30 * 140 + 15, t0 + 30 * 700 + 5000 }, 560 },
        { { t0, t0 + 86400 }, 901 },
    };
    for (const auto& [window, count] : windows) {
        SCOPED_TRACE(QStringLiteral("window from %1 s").arg(window.start - t0).toStdString());
        const ServerChartData data = ServerChartData::compute(samples, window);
        ASSERT_EQ(data.filtered().size(), count);
        ASSERT_FALSE(data.dataGaps.isEmpty());
        ASSERT_EQ(data.containerSeries.size(), 12);

        QHash<QString, QList<ChartRun>> runs;
        const auto expectBuiltAlone = [&](const QString& key, const ServerChartData::ValueRule& rule,
                                          const QList<ChartPoint>& series) {
            EXPECT_EQ(ServerChartData::buildSeries(key, rule, data.filtered(), data.dataGaps, runs), series)
                << key.toStdString();
            EXPECT_EQ(runs.value(key), data.rawSegments.value(key)) << key.toStdString();
        };
        for (const QString& name : data.containerSeries.keys()) {
            expectBuiltAlone(ServerChartData::containerKey(name, true),
                [&name](const ServerStats& s) -> std::optional<double> {
                    for (const DockerContainer& c : s.docker.containers)
                        if (c.name == name && c.state == ContainerState::running)
                            return c.cpuPercent;
                    return std::nullopt;
                },
                data.containerSeries.value(name).cpu);
        }
        const QString used = ServerChartData::diskKey(QStringLiteral("/var"), true);
        expectBuiltAlone(used,
            [](const ServerStats& s) -> std::optional<double> {
                for (const DiskStats& d : s.disk)
                    if (d.mountPoint == QLatin1String("/var"))
                        return d.usedGB;
                return std::nullopt;
            },
            data.diskSeries.value(QStringLiteral("/var")).used);
        EXPECT_GT(runs.value(used).size(), 50);
        expectBuiltAlone(cpu, [](const ServerStats& s) { return s.cpu.usagePercent; }, data.cpu);
        expectBuiltAlone(QStringLiteral("load.1"),
            [](const ServerStats& s) -> std::optional<double> {
                return s.loadAverage.isEmpty() ? std::nullopt : std::optional(s.loadAverage[0]);
            },
            data.load1);
    }
}

// The slot table of one computation serves the next one over the same
// samples (a moved window, more containers charted) with the very same
// result, series only for the names seen in the new window; changed samples
// get a new table.
TEST(ServerChartData, AKeptSlotTableGivesWhatAFreshOneGives)
{
    const QString web = QStringLiteral("web");
    const QString early = QStringLiteral("early");
    QList<ServerStats> samples;
    for (int i = 0; i < 20; ++i) {
        ServerStats s = withDisk(raw(t0 + 60.0 * i), QStringLiteral("/"), 10 + i);
        if (i < 5)
            s = withContainer(s, early, ContainerState::running, 1);
        // The order changes halfway, and a repeated name counts once.
        s = withContainer(s, web, ContainerState::running, i);
        if (i >= 10)
            s = withContainer(withContainer(s, QStringLiteral("db"), ContainerState::running, 2 * i), web,
                ContainerState::running, 99);
        samples.append(s);
    }
    // The first charts one container; the others are read from its table
    // when the next one asks for them.
    const QSet<QString> onlyWeb { web };
    const ServerChartData first = ServerChartData::compute(samples, { t0, t0 + 3600 }, {}, &onlyWeb);
    EXPECT_EQ(first.containerSeries.keys(), QList<QString> { web });
    const int tables = ChartSlots::builds();
    const ChartWindow moved { t0 + 600, t0 + 4200 };
    const ServerChartData kept = ServerChartData::compute(samples, moved, first.slotTable());
    EXPECT_EQ(ChartSlots::builds(), tables) << "the same samples: the table is kept";
    EXPECT_EQ(kept.slotTable(), first.slotTable());
    const ServerChartData fresh = ServerChartData::compute(samples, moved);
    EXPECT_EQ(ChartSlots::builds(), tables + 1);
    EXPECT_FALSE(kept.containerSeries.contains(early)) << "not in the moved window";
    EXPECT_EQ(kept.containerSeries.keys().size(), fresh.containerSeries.keys().size());
    for (const QString& name : fresh.containerSeries.keys()) {
        EXPECT_EQ(kept.containerSeries.value(name).cpu, fresh.containerSeries.value(name).cpu) << qPrintable(name);
        EXPECT_EQ(kept.containerSeries.value(name).mem, fresh.containerSeries.value(name).mem) << qPrintable(name);
    }
    EXPECT_EQ(kept.containerSeries.value(web).cpu.size(), 10);
    EXPECT_EQ(kept.diskSeries.value(QStringLiteral("/")).used, fresh.diskSeries.value(QStringLiteral("/")).used);
    EXPECT_EQ(kept.rawSegments, fresh.rawSegments);

    // A changed list is a new list: its table is made afresh.
    QList<ServerStats> grown = samples;
    grown.append(withContainer(raw(t0 + 1200), QStringLiteral("late"), ContainerState::running, 7));
    const ServerChartData after = ServerChartData::compute(grown, moved, first.slotTable());
    EXPECT_EQ(ChartSlots::builds(), tables + 2);
    EXPECT_TRUE(after.containerSeries.contains(QStringLiteral("late")));
}
