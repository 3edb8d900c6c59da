// Chart reads: the bucket ladder, the choice of level per window, windows that
// span level rows and raw rows not yet rolled up, and the point budget.

#include "StoreTestSupport.h"

#include "model/JsonCoding.h"
#include "store/RetentionLevels.h"

#include <gtest/gtest.h>

using namespace storetest;

namespace {

// A light sample for tests that look only at CPU usage and need thousands of rows.
ServerStats small(const QUuid& server, qint64 ts, double cpu = 10)
{
    ServerStats s = sample(server, ts, 1, 0, 0);
    s.cpu.usagePercent = cpu;
    return s;
}

// Writes one level row directly, with no samples behind it: average and extremes are the same
// value and the count is 1. The call further down that passes a metric name resolves to a
// different overload.
void levelRow(StatsStore& store, SqliteConnection& db, const QUuid& server, qint64 level, qint64 ts, double cpu)
{
    StatsStore::upsertRetainedMetric(RetainedMetric { level, ts, "cpu", MetricAggregate { cpu, cpu, cpu, 1 }, std::nullopt },
        json::uuidText(server), false, db);
}

// Level rows (cpu only) every `level` seconds over [from, to).
void levelRows(StatsStore& store, const QUuid& server, qint64 level, qint64 from, qint64 to)
{
    // One transaction covers the whole range. The first row is aligned down to a multiple of
    // `level`, so it can lie slightly before `from`. The CPU value equals the level, which shows
    // where a charted value came from.
    store.pool().writeTransaction([&](SqliteConnection& db) {
        for (qint64 ts = retention::alignDown(from, level); ts < to; ts += level)
            levelRow(store, db, server, level, ts, double(level));
    });
}

// Waits for the query to finish and returns its points, oldest first. The default of 2000 points
// is the budget that the expected widths in most tests are worked out from.
QList<ServerStats> chart(StatsStore& store, const QUuid& server, qint64 from, qint64 to, int maxPoints = 2000)
{
    return store.aggregatedSnapshots(server, at(from), at(to), maxPoints).result();
}

} // namespace

TEST(ChartQueries, BucketLadder)
{
    struct Case {
        double range;
        qint64 width;
    };
    // A width of 0 means no bucketing. 120000 s over 2000 points is 60 s each and stays raw; one
    // second more gives 60 s buckets. 602000 s needs 301 s per point, so it moves up from 300 to
    // 600. 1e9 s would need 500000 s, but the width stops at one day. Empty and negative ranges
    // give 0.
    for (const Case& c : { Case { 120000, 0 }, Case { 120001, 60 }, Case { 600000, 300 }, Case { 602000, 600 },
             Case { 1e9, 86400 }, Case { 0, 0 }, Case { -5, 0 }, Case { 7 * 86400, 600 }, Case { 30 * 86400, 1800 } })
        EXPECT_EQ(StatsStore::bucketSize(2000, c.range), c.width) << c.range;
}

TEST(ChartQueries, LadderTableOfWindowsAndPollIntervals)
{
    // Raw rows of the last day from four servers polled every 5, 10, 15 and
    // 60 s. A window comes back raw while its rows fit the budget of 2000
    // points, else in the finest step of the ladder whose buckets fit.
    const qint64 now = baseDay + 2 * day;
    TempStore t { double(now) };
    QMap<qint64, QUuid> servers;
    for (const qint64 poll : { 5, 10, 15, 60 }) {
        const QUuid server = QUuid::createUuid();
        servers.insert(poll, server);
        QList<ServerStats> samples;
        // Both ends are included, so a window of N seconds holds N / poll + 1 rows, which is where
        // the odd point counts below come from.
        for (qint64 ts = now - day; ts <= now; ts += poll)
            samples.append(cpuSample(server, ts, double(ts % 100)));
        t.store->recordSamples(samples);
    }
    t.store->flush();
    struct Case {
        const char* window;
        qint64 seconds, poll;
        qint64 step; // between points: the poll for raw rows, else the bucket width
        qsizetype points;
    };
    // Four hours at 5 s is 14400 / 5 + 1 = 2881 rows, over 2000, so 10 s buckets give 1441. Twelve
    // hours at 15 s is also 2881 rows and moves to 30 s. A day at 60 s is 1441 rows and fits as it
    // is.
    const Case cases[] = {
        { "1H", 3600, 5, 5, 721 },
        { "1H", 3600, 10, 10, 361 },
        { "1H", 3600, 15, 15, 241 },
        { "1H", 3600, 60, 60, 61 },
        { "4H", 14400, 5, 10, 1441 },
        { "4H", 14400, 10, 10, 1441 },
        { "4H", 14400, 15, 15, 961 },
        { "4H", 14400, 60, 60, 241 },
        { "12H", 43200, 5, 30, 1441 },
        { "12H", 43200, 10, 30, 1441 },
        { "12H", 43200, 15, 30, 1441 },
        { "12H", 43200, 60, 60, 721 },
        { "24H", day, 5, 60, 1441 },
        { "24H", day, 10, 60, 1441 },
        { "24H", day, 15, 60, 1441 },
        { "24H", day, 60, 60, 1441 },
    };
    for (const Case& c : cases) {
        const auto points = chart(*t.store, servers.value(c.poll), now - c.seconds, now);
        ASSERT_EQ(points.size(), c.points) << c.window << " at " << c.poll << " s";
        // Equal gaps throughout show that no bucket is missing or repeated, which the count alone
        // would not.
        for (qsizetype i = 1; i < points.size(); ++i) {
            ASSERT_EQ(points[i - 1].timestamp.secsTo(points[i].timestamp), c.step)
                << c.window << " at " << c.poll << " s, point " << i;
        }
    }
}

TEST(ChartQueries, BucketsWithinBudget)
{
    struct Case {
        qint64 from, to;
        int maxPoints;
        qint64 unit, width;
    };
    // The width must be a multiple of `unit`, the spacing of the rows being merged. Seven days in
    // 300 s steps touch 604800 / 300 + 1 = 2017 buckets, so the width becomes 600. In the last
    // case half the expected width, 691200 s, would give 126 buckets for a budget of 100; the full
    // width gives 63.
    const Case cases[] = {
        { 0, 119940, 2000, 1, 60 },        // 2000 buckets exactly
        { 30, 120030, 2000, 1, 120 },      // unaligned: 60 s would give 2001
        { 0, 600000, 2000, 300, 600 },
        { 0, 7 * 86400, 2000, 300, 600 },
        { 0, 1000 * 86400, 100, 1, 172800 * 8 },
    };
    for (const Case& c : cases) {
        const qint64 width = StatsStore::bucketWithinBudget(c.from, c.to, c.maxPoints, c.unit);
        EXPECT_EQ(width, c.width) << c.from << ".." << c.to;
        // Counts the buckets touched with both ends included. From 30 to 120030 at 60 s that is
        // 2000 - 0 + 1 = 2001, one too many, although the range divided by 60 is exactly 2000.
        EXPECT_LE(c.to / width - c.from / width + 1, c.maxPoints);
    }
}

TEST(ChartQueries, LevelChoicePerWindow)
{
    // Policy 3 / 30 / 365 days. Raw rows every minute for the last 2 days,
    // 5-minute rows for 29 days, hourly rows for 300 days, daily for 400.
    const qint64 now = baseDay + 500 * day;
    TempStore t { double(now) };
    // The policy change runs asynchronously, so it is awaited before any sample is recorded under
    // it.
    t.store->setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    const QUuid server = QUuid::createUuid();
    QList<ServerStats> raw;
    for (qint64 ts = now - 2 * day; ts <= now; ts += 60)
        raw.append(small(server, ts));
    t.store->recordSamples(raw);
    t.store->flush();
    // The level rows stop where the raw rows begin. A window that starts earlier therefore has to
    // combine both sources to reach `now`.
    levelRows(*t.store, server, 300, now - 29 * day, now - 2 * day);
    levelRows(*t.store, server, 3600, now - 300 * day, now - 2 * day);
    levelRows(*t.store, server, 86400, now - 400 * day, now - 2 * day);

    struct Case {
        const char* window;
        qint64 from;
        qint64 expectedInterval; // 0: raw samples
    };
    // The expected level is the finest one whose rows reach back to the start of the window. At 30
    // days the 5-minute rows start a day too late, so the hourly rows serve; at 350 days the
    // hourly rows fall short and the daily ones serve. No level reaches 450 days, which leaves the
    // daily rows, the ones that go back furthest.
    const Case cases[] = {
        { "1H", now - 3600, 0 },
        { "24H", now - day, 0 },
        { "start before the raw rows", now - 2 * day - 3600, 300 },
        { "7D", now - 7 * day, 300 },
        { "30D", now - 30 * day, 3600 },
        { "40D", now - 40 * day, 3600 },
        { "350D", now - 350 * day, 86400 },
        { "450D", now - 450 * day, 86400 },
    };
    for (const Case& c : cases) {
        const auto points = chart(*t.store, server, c.from, now);
        ASSERT_FALSE(points.isEmpty()) << c.window;
        EXPECT_LE(points.size(), 2000) << c.window;
        if (c.expectedInterval == 0) {
            // Raw points are recognised by an interval of 0 and an empty retention map; their
            // figures sit in the ordinary fields.
            EXPECT_EQ(points.first().retentionInterval, 0) << c.window;
            EXPECT_TRUE(points.first().retention.isEmpty()) << c.window;
        } else {
            // 7 days of 5-minute rows (2016) are merged in pairs to stay in budget.
            const qint64 expected = c.window == std::string("7D") ? 600 : c.expectedInterval;
            EXPECT_EQ(points.first().retentionInterval, expected) << c.window;
        }
        // Strictly rising times also cover the seam between level rows and raw rows, where an
        // overlap would show up as a repeated timestamp.
        for (qsizetype i = 1; i < points.size(); ++i)
            ASSERT_LT(points[i - 1].timestamp, points[i].timestamp) << c.window;
    }
    // A level with no rows in the window and nothing pending: empty, not raw.
    const QUuid empty = QUuid::createUuid();
    EXPECT_TRUE(chart(*t.store, empty, now - 40 * day, now).isEmpty());
}

TEST(ChartQueries, WindowSpanningLevelRowsAndRawRows)
{
    const qint64 now = baseDay + 10 * day;
    TempStore t { double(now) };
    t.store->setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    const QUuid server = QUuid::createUuid();
    // Old samples go straight into the levels; recent ones are stored raw.
    QList<ServerStats> samples;
    // These samples are older than the three days for which raw rows are kept. At 600 s apart they
    // give 144 a day, one for each merged bucket.
    for (qint64 ts = now - 6 * day; ts < now - 4 * day; ts += 600)
        samples.append(small(server, ts, 20));
    for (qint64 ts = now - 3600; ts < now; ts += 60)
        samples.append(small(server, ts, 40));
    t.store->recordSamples(samples);
    t.store->flush();
    // Only the last hour is stored raw: 3600 / 60 = 60 rows, the end being excluded.
    ASSERT_EQ(queryInt(*t.store, "SELECT count(*) FROM snapshots"), 60);

    // Runs the same query before and after the roll-up; the answer must not depend on whether the
    // last hour has level rows yet.
    auto check = [&](const char* when) {
        const auto points = chart(*t.store, server, now - 7 * day, now);
        // 2017 five-minute buckets exceed the budget: merged in pairs.
        ASSERT_EQ(points.size(), 2 * 144 + 6) << when;
        qint64 rawCount = 0;
        for (const ServerStats& p : points) {
            EXPECT_EQ(p.retentionInterval, 600) << when;
            const MetricAggregate cpu = p.retention.value("cpu");
            if (p.timestamp.toSecsSinceEpoch() >= now - 3600) {
                EXPECT_EQ(cpu.average, 40) << when;
                // Each of the six recent buckets should hold ten samples. If a sample were read
                // from both its raw row and its level row, the sum would pass 60.
                rawCount += cpu.count;
            } else {
                EXPECT_EQ(cpu.count, 1) << when;
            }
        }
        EXPECT_EQ(rawCount, 60) << when;
    };
    check("before the roll-up");
    // The clock moves on by ten minutes so that the last five-minute bucket is over when
    // maintenance runs.
    t.clock.set(double(now + 600));
    t.store->runHistoryMaintenance(at(now + 600)).waitForFinished();
    // No dirty entries at this level means the five-minute roll-up is complete, so the second
    // check really reads the changed state.
    ASSERT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_dirty WHERE level = 300"), 0);
    check("after the roll-up: nothing counted twice");
}

TEST(ChartQueries, FastPollingStaysWithinTheBudget)
{
    const qint64 now = baseDay + 2 * day;
    TempStore t { double(now) };
    const QUuid server = QUuid::createUuid();
    QList<ServerStats> samples;
    // A day at 5 s is 17281 rows, far beyond either budget.
    for (qint64 ts = now - day; ts <= now; ts += 5)
        samples.append(small(server, ts));
    t.store->recordSamples(samples);
    t.store->flush();
    for (const int budget : { 2000, 500 }) {
        const auto points = chart(*t.store, server, now - day, now, budget);
        EXPECT_LE(points.size(), budget);
        // The lower bound guards against buckets that are needlessly wide. With a budget of 500,
        // 300 s buckets give 289 points, while 600 s would give only 145.
        EXPECT_GE(points.size(), budget / 2);
        EXPECT_TRUE(points.first().docker.containers.isEmpty());
    }
    // A short window still comes back raw.
    EXPECT_EQ(chart(*t.store, server, now - 600, now).size(), 121);
}

TEST(ChartQueries, RawRowsReadBack)
{
    const qint64 now = baseDay + 2 * day;
    TempStore t { double(now) };
    t.store->setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    const QUuid server = QUuid::createUuid();
    ServerStats s = sample(server, now - 100, 2, 2, 2);
    CustomCommandResult custom;
    custom.id = QUuid::createUuid();
    custom.commandId = QUuid::createUuid();
    custom.label = "queue";
    custom.output = "7";
    custom.numericValue = 7;
    s.customResults = { custom };
    // A single load value, to show that the list comes back at its own length and is not padded to
    // three.
    s.loadAverage = { 1.5 };
    t.store->recordSample(s);
    t.store->flush();

    const auto latest = t.store->latestSnapshot(server).result();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->timestamp, s.timestamp);
    EXPECT_EQ(latest->disk.size(), 2);
    EXPECT_EQ(latest->docker.containers.size(), 2);
    EXPECT_EQ(latest->docker.containers[1].name, "app-1");
    EXPECT_EQ(latest->docker.volumes.size(), 2);
    EXPECT_EQ(latest->customResults.size(), 1);
    EXPECT_EQ(latest->loadAverage, QList<double> { 1.5 });
    // The stored row gets an id of its own, so a sample cannot be found again by the id it was
    // recorded with.
    EXPECT_NE(latest->id, s.id);

    // Range bounds are inclusive; a damaged payload falls back to the text column.
    EXPECT_EQ(t.store->rawSnapshots(server, at(now - 100), at(now - 100)).result().size(), 1);
    // Overwrites the container payload of each stored row with bytes that do not decode.
    t.store->pool().writeTransaction([](SqliteConnection& db) {
        db.exec("UPDATE snapshot_container_payloads SET payload = x'00ff00ff'");
    });
    const auto damaged = t.store->rawSnapshots(server, at(now - 200), at(now)).result();
    // The damaged row is still returned, with empty container and volume lists; it neither drops
    // out of the range nor makes the whole read fail.
    ASSERT_EQ(damaged.size(), 1);
    EXPECT_TRUE(damaged[0].docker.containers.isEmpty());
    EXPECT_TRUE(damaged[0].docker.volumes.isEmpty());
}

TEST(ChartQueries, LatestRetainedStatsPrefersTheFinestLevel)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    t.store->pool().writeTransaction([&](SqliteConnection& db) {
        // There are no raw rows, so the answer has to come from the levels. The hourly row is an
        // hour newer than the five-minute row, which shows that the finer level wins over the
        // later time.
        levelRow(*t.store, db, server, 300, baseDay + 36000, 5);
        levelRow(*t.store, db, server, 3600, baseDay + 39600, 6);
    });
    const auto latest = t.store->latestSnapshot(server).result();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->retentionInterval, 300);
    EXPECT_EQ(latest->timestamp, at(baseDay + 36000));
    // A server with no rows gives an empty optional, not a default sample.
    EXPECT_FALSE(t.store->latestSnapshot(QUuid::createUuid()).result());
}

TEST(ChartQueries, NothingIsDrawnBeforeAFreshServersFirstSample)
{
    // A server first polled today at 10:02:30, every minute since, its
    // samples rolled up into every level: the daily bucket of today starts at
    // midnight, but the server was not monitored before 10:02:30.
    const qint64 today = baseDay + 10 * day;
    const qint64 now = today + 12 * 3600;
    // 150 s past ten o'clock falls in the middle of a five-minute bucket, so the first bucket of
    // each level begins before the first sample.
    const qint64 first = today + 10 * 3600 + 150;
    TempStore t { double(now) };
    t.store->setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    const QUuid server = QUuid::createUuid();
    QList<ServerStats> samples;
    for (qint64 ts = first; ts < now; ts += 60)
        samples.append(small(server, ts, 30 + double((ts / 60) % 71)));
    t.store->recordSamples(samples);
    t.store->flush();
    t.store->runHistoryMaintenance(at(now)).waitForFinished();
    ASSERT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_dirty"), 0);
    // The stored daily row does start at midnight. The later start expected below is therefore
    // applied when the chart is read, not when the row is written.
    ASSERT_TRUE(levelRow(*t.store, 86400, server, "cpu", today)) << "today's daily bucket";

    struct Case {
        const char* window;
        qint64 from;
        qint64 to;
        bool empty; // else the first point starts at the first sample
    };
    // The three empty windows lie before the first sample, and the first two overlap today's daily
    // bucket. That bucket must not produce a point there.
    const Case cases[] = {
        { "1H before the first sample", today + 8 * 3600, today + 9 * 3600, true },
        { "1H ending a second before it", first - 3600, first - 1, true },
        { "1H on the day before", today - 4 * 3600, today - 3 * 3600, true },
        { "4H reaching it (raw)", first - 3 * 3600, first + 3600, false },
        { "7D (five-minute level)", now - 7 * day, now, false },
        { "30D (five-minute level)", now - 30 * day, now, false },
        { "400D (daily level)", now - 400 * day, now, false },
    };
    for (const Case& c : cases) {
        const QList<ServerStats> points = chart(*t.store, server, c.from, c.to);
        if (c.empty) {
            EXPECT_TRUE(points.isEmpty()) << c.window << ": " << points.size() << " points, the first at "
                                          << points.value(0).timestamp.toString(Qt::ISODate).toStdString();
            continue;
        }
        ASSERT_FALSE(points.isEmpty()) << c.window;
        const ServerStats& head = points.first();
        EXPECT_EQ(head.timestamp, at(first)) << c.window;
        if (head.retentionInterval > 0) {
            // The bucket keeps its end, and with it every sample it holds.
            const qint64 end = first + head.retentionInterval;
            EXPECT_GT(end, first) << c.window;
            EXPECT_EQ(end % 300, 0) << c.window;
            // The second point has to start exactly where the first ends. The daily window has
            // only one point, and the check then compares `end` with itself.
            EXPECT_EQ(points.size() > 1 ? points[1].timestamp.toSecsSinceEpoch() : end, end) << c.window;
            // One sample a minute from `first`, rounded up. For the 450 s bucket that is (450 +
            // 59) / 60 = 8 samples, 10:02:30 to 10:09:30. The daily bucket ends after `now`, so
            // `now` limits it: (7050 + 59) / 60 = 118, the whole set.
            EXPECT_EQ(head.retention.value("cpu").count, (std::min(end, now) - first + 59) / 60) << c.window;
        }
    }
}
