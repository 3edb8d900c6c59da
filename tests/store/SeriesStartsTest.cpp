// How many new series one server starts in a day: a server that names fresh
// containers on every poll, or a daemon that names fresh series, starts at
// most series::maxStartedPerDay of them in a UTC day of its data, whichever
// path brings them, and at most series::maxStartedPerClockDay in a day of the
// store's clock whatever days its data fall on; the fixed series of every
// sample are never refused; one line says so.

#include "StoreTestSupport.h"

#include "model/JsonCoding.h"
#include "store/HistorySeries.h"
#include "store/RetentionLevels.h"

#include <gtest/gtest.h>

using namespace storetest;

namespace {

// cpu, cores, four memory figures, two container counts and three loads.
constexpr qint64 fixedSeries = 11;

// One second's sample naming `fresh` containers never seen before (two
// series each), and no disks.
ServerStats freshNames(const QUuid& server, qint64 ts, int fresh)
{
    ServerStats s = sample(server, ts, 0, fresh, 0);
    for (int i = 0; i < fresh; ++i)
        s.docker.containers[i].name = QStringLiteral("job-%1-%2").arg(ts).arg(i);
    return s;
}

qint64 seriesOf(StatsStore& store, const QUuid& server)
{
    return store.pool().read([&](SqliteConnection& db) {
        return db.queryInt64("SELECT count(*) FROM history_series WHERE server_id = ?", json::uuidText(server)).value_or(-1);
    });
}

int linesWith(const std::string& printed, const std::string& text)
{
    int count = 0;
    for (std::size_t at = printed.find(text); at != std::string::npos; at = printed.find(text, at + 1))
        ++count;
    return count;
}

} // namespace

TEST(SeriesStarts, AServerStartsAtMostTheDaysLimitOfNewSeriesWhicheverPathBringsThem)
{
    TempStore t { double(baseDay + 12 * 3600) };
    const QUuid churning = QUuid::createUuid();
    const QUuid calm = QUuid::createUuid();
    const qint64 start = baseDay + 3600;
    const std::string line
        = "started " + std::to_string(series::maxStartedPerDay) + " new series in its data of 2026-03-02";

    // 40 fresh names a second, 80 series: past the limit within the hour.
    testing::internal::CaptureStdout();
    QList<ServerStats> samples;
    for (int i = 0; i < 40; ++i) {
        samples.append(freshNames(churning, start + i, 40));
        samples.append(freshNames(calm, start + i, i == 0 ? 3 : 0));
    }
    ingest(*t.store, samples.mid(0, 20));
    ingest(*t.store, samples.mid(20));
    // The daemon names more of its own.
    RetainedMetricsPage page;
    for (int i = 0; i < 50; ++i) {
        page.metrics.append(RetainedMetric { 300, retention::alignDown(start, 300),
            QStringLiteral("container.daemon-%1.cpu").arg(i), MetricAggregate { 1, 1, 1, 1 }, std::nullopt });
    }
    page.cursor = { "0123456789abcdef0123456789abcdef", 1, 50 };
    t.store->importRetainedMetrics(page, churning, at(qint64(t.clock.now()))).waitForFinished();
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(seriesOf(*t.store, churning), fixedSeries + series::maxStartedPerDay);
    EXPECT_EQ(seriesOf(*t.store, calm), fixedSeries + 3 * 2);
    EXPECT_EQ(linesWith(printed, line), 1) << printed;
    EXPECT_NE(printed.find(json::uuidText(churning).toStdString()), std::string::npos);
    // The fixed series keep every second, the refused names none.
    EXPECT_EQ(levelRow(*t.store, 300, churning, "cpu", retention::alignDown(start + 39, 300))->count, 40);
    EXPECT_FALSE(levelRow(*t.store, 300, churning, "container.job-" + QString::number(start + 39) + "-0.cpu",
        retention::alignDown(start + 39, 300)));
    EXPECT_FALSE(levelRow(*t.store, 300, churning, "container.daemon-0.cpu", retention::alignDown(start, 300)));

    // A series started before keeps its values past the limit; a fresh one
    // is still refused, without a second line.
    ServerStats again = freshNames(churning, start + 101, 2);
    again.docker.containers[0].name = QStringLiteral("job-%1-0").arg(start);
    testing::internal::CaptureStdout();
    ingest(*t.store, { again });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(seriesOf(*t.store, churning), fixedSeries + series::maxStartedPerDay);
    EXPECT_EQ(levelRow(*t.store, 300, churning, "container." + again.docker.containers[0].name + ".cpu",
                  retention::alignDown(start + 101, 300))
                  ->count,
        2);

    // The next day starts afresh.
    t.clock.set(double(baseDay + day + 3600));
    testing::internal::CaptureStdout();
    ingest(*t.store, { freshNames(churning, baseDay + day + 60, 10) });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(seriesOf(*t.store, churning), fixedSeries + series::maxStartedPerDay + 20);

    // Removing the server removes its count too.
    t.store->pool().writeTransaction([&](SqliteConnection& db) { StatsStore::purgeServerRows(churning, db); });
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM meta WHERE key LIKE 'series_started_%'"), 1);
}

namespace {

const QString generation = QStringLiteral("0123456789abcdef0123456789abcdef");

// A page of `count` fresh container series of the data day `dataDay`, one
// daily record each, numbered from `first`.
RetainedMetricsPage freshSeriesPage(qint64 dataDay, qint64 first, qint64 count)
{
    RetainedMetricsPage page;
    for (qint64 i = first; i < first + count; ++i) {
        page.metrics.append(RetainedMetric { day, dataDay, QStringLiteral("container.d%1-%2.cpu").arg(dataDay).arg(i),
            MetricAggregate { 1, 1, 1, 1 }, std::nullopt });
    }
    page.cursor = { generation, dataDay / day, first + count };
    return page;
}

RetainedMetricsPage withPositions(RetainedMetricsPage page, qint64 dataDay, qint64 first)
{
    for (qint64 i = 0; i < page.metrics.size(); ++i)
        page.positions.append({ generation, dataDay / day, first + i });
    return page;
}

// Imports `count` fresh series of `dataDay` in pages, with or without the
// records' positions; what the pages left out, added up.
RetainedPageImport importFresh(TempStore& t, const QUuid& server, qint64 dataDay, qint64 count, qint64 first = 0,
    bool positions = false)
{
    RetainedPageImport left;
    for (qint64 at = 0; at < count; at += 500) {
        RetainedMetricsPage page = freshSeriesPage(dataDay, first + at, std::min<qint64>(500, count - at));
        if (positions)
            page = withPositions(page, dataDay, first + at);
        QFuture<RetainedPageImport> imported
            = t.store->importRetainedMetrics(page, server, storetest::at(qint64(t.clock.now())));
        left.dropped += imported.result().dropped;
        left.heldBack += imported.result().heldBack;
        if (left.heldBack > 0)
            break; // as a pass stops
    }
    return left;
}

std::optional<RetainedSyncCursor> cursorOf(TempStore& t, const QUuid& server)
{
    return t.store->pool().read([&](SqliteConnection& db) { return StatsStore::loadSyncCursor(db, server); });
}

} // namespace

TEST(SeriesStarts, ACollectorsHistoryCountsEachDayOfItsDataAndTheStoresDayBoundsThemAll)
{
    TempStore t { double(baseDay + 40 * day + 3600) };
    const qint64 today = baseDay + 40 * day;
    const QUuid collector = QUuid::createUuid();
    testing::internal::CaptureStdout();

    // Each day of data has its own room, and says once when it is full.
    EXPECT_EQ(importFresh(t, collector, today - 30 * day, 2500).dropped, 500);
    EXPECT_EQ(importFresh(t, collector, today - 29 * day, 1500).dropped, 0);
    EXPECT_EQ(seriesOf(*t.store, collector), 3500);
    // Data dated after today counts on today.
    EXPECT_EQ(importFresh(t, collector, today + 5 * day, 1500).dropped, 0);
    EXPECT_EQ(importFresh(t, collector, today, 1000).dropped, 500);
    EXPECT_EQ(seriesOf(*t.store, collector), 5500);

    // Past the store's day's bound, however many days the data claim, a page
    // that knows its records' positions stops before the first new series
    // and leaves the cursor there; one that does not drops them.
    for (qint64 d = 20; d >= 14; --d) {
        const RetainedPageImport left = importFresh(t, collector, today - d * day, series::maxStartedPerDay, 0, true);
        EXPECT_EQ(left.dropped + left.heldBack, 0);
    }
    const RetainedPageImport left = importFresh(t, collector, today - 13 * day, series::maxStartedPerDay, 0, true);
    EXPECT_EQ(seriesOf(*t.store, collector), series::maxStartedPerClockDay);
    EXPECT_EQ(left.dropped, 0);
    EXPECT_EQ(left.heldBack, 500); // the second page, whole
    EXPECT_EQ(cursorOf(t, collector), (RetainedSyncCursor { generation, (today - 13 * day) / day, 500 }));
    EXPECT_EQ(importFresh(t, collector, today - 11 * day, 700).dropped, 700);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(linesWith(printed, "new series in its data of "), 2) << printed; // the two days dropped from
    EXPECT_EQ(linesWith(printed, "started " + std::to_string(series::maxStartedPerClockDay) + " new series today"), 1)
        << printed;

    // The next day has room again, for the records held back and days not
    // yet full.
    t.clock.set(double(today + day + 3600));
    const RetainedPageImport again = importFresh(t, collector, today - 13 * day, 1500, 500, true);
    EXPECT_EQ(again.dropped + again.heldBack, 0);
    EXPECT_EQ(importFresh(t, collector, today - 9 * day, 100).dropped, 0);
    EXPECT_EQ(importFresh(t, collector, today - 30 * day, 100, 5000).dropped, 100);
    EXPECT_EQ(seriesOf(*t.store, collector), series::maxStartedPerClockDay + 1600);
}

TEST(SeriesStarts, ADayOlderThanTheDaysKeptCountsOnTheOldestKept)
{
    TempStore t { double(baseDay + 100 * day + 3600) };
    const qint64 today = baseDay + 100 * day;
    const QUuid collector = QUuid::createUuid();
    // One series on each of 40 days, oldest first: the newest 32 are kept.
    for (qint64 d = 0; d < 40; ++d)
        EXPECT_EQ(importFresh(t, collector, today - (80 - d) * day, 1).dropped, 0);
    const qint64 oldestKept = today - (80 - 8) * day;
    EXPECT_EQ(importFresh(t, collector, oldestKept, series::maxStartedPerDay - 2, 10).dropped, 0);
    // A day no longer kept shares the oldest kept day's room: one is left.
    testing::internal::CaptureStdout();
    EXPECT_EQ(importFresh(t, collector, today - 80 * day, 3, 20).dropped, 2);
    EXPECT_EQ(importFresh(t, collector, today - 3000 * day, 3, 30).dropped, 3);
    EXPECT_EQ(linesWith(testing::internal::GetCapturedStdout(), "new series in its data of "), 1);
    EXPECT_EQ(seriesOf(*t.store, collector), 40 + series::maxStartedPerDay - 2 + 1);
}

TEST(SeriesStarts, SamplesRolledUpLaterCountOnTheirOwnDay)
{
    // Today is full; samples of three days ago (a collector's raw history
    // read today) still start their series.
    TempStore t { double(baseDay + 5 * day + 3600) };
    const QUuid busy = QUuid::createUuid();
    const qint64 today = baseDay + 5 * day;
    QList<ServerStats> samples;
    for (int i = 0; i < 30; ++i)
        samples.append(freshNames(busy, today + 60 + i, 40));
    testing::internal::CaptureStdout();
    ingest(*t.store, samples);
    ingest(*t.store, { freshNames(busy, today - 3 * day + 60, 10) });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(seriesOf(*t.store, busy), fixedSeries + series::maxStartedPerDay + 20);
    EXPECT_TRUE(levelRow(*t.store, 300, busy, QStringLiteral("container.job-%1-0.cpu").arg(today - 3 * day + 60),
        retention::alignDown(today - 3 * day + 60, 300)));
}

TEST(SeriesStarts, ACountStoredByAnEarlierVersionStillHolds)
{
    TempStore t { double(baseDay + 3600) };
    const QUuid server = QUuid::createUuid();
    t.store->pool().write([&](SqliteConnection& db) {
        db.run(QStringLiteral("INSERT INTO meta(key,value) VALUES(?,?)"), series::startedKey(json::uuidText(server)),
            QString::number(baseDay) + QStringLiteral(":2001"));
    });
    EXPECT_EQ(importFresh(t, server, baseDay, 5).dropped, 5);
    EXPECT_EQ(importFresh(t, server, baseDay - day, 5).dropped, 0);
    EXPECT_EQ(seriesOf(*t.store, server), 5);
}
