// The size bound of the history database (store/SizeBound.h) at several ages,
// through fast simulations on a manual clock. Samples are generated densely
// only where a level needs them: every poll in the last full-detail days
// before each measured age, every 5 minutes within the 5-minute window,
// hourly within the hourly window and daily before, so every row of every
// level exists as with steady polling. Maintenance runs every 6 hours while
// polls are dense, daily within the 5-minute window and weekly before. Only
// the receipts of sparsely sampled days are smaller than with steady polling;
// the year benchmark polls a realistic server every 10 s for the whole year.

#include "StoreTestSupport.h"

#include "model/JsonCoding.h"
#include "store/RetentionIngestion.h"
#include "store/SizeBound.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace storetest;

namespace {

struct Usage {
    qint64 fileBytes = 0;
    qint64 sources = 0;  // component rows
    qint64 series = 0;   // history_series rows
    qint64 receipts = 0; // receipt rows
};

Usage usage(StatsStore& store)
{
    store.pool().write([](SqliteConnection& db) { db.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
    return Usage { QFileInfo(store.storagePath()).size(), queryInt(store, "SELECT count(*) FROM history_components"),
        queryInt(store, "SELECT count(*) FROM history_series"), queryInt(store, "SELECT count(*) FROM history_receipts") };
}

// A sample with the fixed series, `disks` disks and the running containers
// the caller names.
ServerStats fleetSample(const QUuid& server, qint64 ts, int disks, const QStringList& containers)
{
    ServerStats s = sample(server, ts, disks, int(containers.size()), 1);
    for (qsizetype i = 0; i < containers.size(); ++i)
        s.docker.containers[i].name = containers[i];
    return s;
}

struct Simulation {
    TempStore& t;
    RetentionPolicy policy;
    qint64 poll;
    QList<QUuid> servers;
    int disks;
    std::function<QStringList(int server, qint64 ts)> containers;
    qint64 now = baseDay;

    // Time between samples when the next measured age is `left` seconds away.
    qint64 spacing(qint64 left) const
    {
        if (left <= policy.fullDays * day)
            return poll;
        if (left <= (policy.fiveMinuteDays + 1) * day)
            return 300;
        if (left <= (policy.hourlyDays + 1) * day)
            return 3600;
        return day;
    }

    void runTo(qint64 until)
    {
        while (now < until) {
            const qint64 step = spacing(until - now);
            // Maintenance every 6 hours while polls are dense, daily within the
            // 5-minute window, weekly before.
            const qint64 period = step < 300 ? 6 * 3600 : step == 300 ? day : 7 * day;
            const qint64 end = std::min(until, (now / period + 1) * period);
            QList<ServerStats> batch;
            for (; now < end; now += step) {
                for (int i = 0; i < servers.size(); ++i)
                    batch.append(fleetSample(servers[i], now, disks, containers(i, now)));
            }
            t.clock.set(double(end));
            t.store->recordSamples(batch);
            t.store->flush();
            t.store->runHistoryMaintenance(at(end)).waitForFinished();
        }
    }
};

// cpu, cores, four memory and two container counts, three loads and four
// disks of four numbers.
constexpr qint64 seriesPerServer = 8 + 3 + 16;

QStringList noContainers(int, qint64)
{
    return {};
}

QStringList steadyContainers(int, qint64)
{
    return { "web", "db" };
}

} // namespace

// The default preset with polls every 60 s (the estimate's own rate, so the
// bound is its estimate plus a quarter) and the smallest preset with polls
// every 10 s (its full-detail day counted at that rate).
TEST(SizeBound, OneServerAtEveryAgeUnderTheDefaultAndTheSmallestPreset)
{
    struct Case {
        int step;
        qint64 poll;
        QList<int> ages;
    };
    for (const Case& c : { Case { HistorySetting::defaultStep, 60, { 30, 120, 365 } }, Case { 0, 10, { 30, 365 } } }) {
        const RetentionPolicy policy = HistorySetting::presets()[c.step];
        TempStore t { double(baseDay) };
        t.store->setHistoryPolicy(policy).waitForFinished();
        Simulation simulation { t, policy, c.poll, { QUuid::createUuid() }, 4, noContainers };
        const double bound = sizebound::bytesPerServer(policy, double(c.poll));
        for (const int age : c.ages) {
            simulation.runTo(baseDay + age * day);
            const Usage used = usage(*t.store);
            EXPECT_LE(double(used.fileBytes), bound) << "step " << c.step << ", day " << age;
            // Per-second sources of the last hour's 5-minute buckets only.
            EXPECT_LE(used.sources, seriesPerServer * (retention::mergeHorizon / 300 + 2))
                << "step " << c.step << ", day " << age;
            EXPECT_EQ(used.series, seriesPerServer) << "step " << c.step << ", day " << age;
        }
    }
}

TEST(SizeBound, FleetWhoseContainersComeAndGo)
{
    // Three servers; each week two containers of a server are replaced by
    // new names: over 300 names in the year.
    const RetentionPolicy policy = HistorySetting::presets()[0]; // daily rows for 365 days
    TempStore t { double(baseDay) };
    t.store->setHistoryPolicy(policy).waitForFinished();
    auto churning = [](int server, qint64 ts) {
        const qint64 week = (ts - baseDay) / (7 * day);
        QStringList names = steadyContainers(server, ts);
        names << QString("job-%1-%2").arg(server).arg(week) << QString("job-%1-%2b").arg(server).arg(week);
        return names;
    };
    QList<QUuid> servers;
    for (int i = 0; i < 3; ++i)
        servers.append(QUuid::createUuid());
    Simulation simulation { t, policy, 300, servers, 2, churning };
    const double bound = sizebound::bytesPerServer(policy, 300) * double(servers.size());
    for (const int age : { 120, 400 }) {
        simulation.runTo(baseDay + age * day);
        const Usage used = usage(*t.store);
        EXPECT_LE(double(used.fileBytes), bound) << "day " << age;
        EXPECT_LE(used.receipts, 3 * 366) << "day " << age;
    }
    // At day 400 the daily rows reach back to day 35: the names of weeks 0 to
    // 4 left no rows and their series went with them; every later week's two
    // names remain beside the two steady containers.
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_series WHERE metric GLOB 'container.job-?-[0-4].*' "
                                 "OR metric GLOB 'container.job-?-[0-4]b.*'"),
        0);
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_series"), 3 * (8 + 3 + 8 + 4 + 53 * 2 * 2));
}
