// How many new series one server starts in a day: a server that names fresh
// containers on every poll, or a daemon that names fresh series, starts at
// most series::maxStartedPerDay of them in a UTC day of its data for each
// origin (its live polls, its collector daemon), each day the
// history keeps counting on its own; the collector's history also at most
// series::maxStartedPerClockDay in a day of the store's clock, held back past
// it, while live polls never wait for it; the fixed series of every sample
// are never refused; one line says so, with the data's day.

#include "SeriesStartsSupport.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace seriestest;

TEST(SeriesStarts, AServerStartsAtMostTheDaysLimitOfNewSeriesFromEachOrigin)
{
    TempStore t { double(baseDay + 12 * 3600) };
    const QUuid churning = QUuid::createUuid();
    const QUuid calm = QUuid::createUuid();
    const qint64 start = baseDay + 3600;
    const std::string line
        = "started " + std::to_string(series::maxStartedPerDay) + " new series in its data of 2026-03-02 (UTC) from its live polls";

    // 60 fresh names a second, 120 series: past the limit within the minute.
    testing::internal::CaptureStdout();
    QList<ServerStats> samples;
    for (int i = 0; i < 40; ++i) {
        samples.append(freshNames(churning, start + i, 60));
        samples.append(freshNames(calm, start + i, i == 0 ? 3 : 0));
    }
    ingest(*t.store, samples.mid(0, 20));
    ingest(*t.store, samples.mid(20));
    // The daemon names more of its own, in a room of their own.
    RetainedMetricsPage page;
    for (int i = 0; i < 50; ++i) {
        page.metrics.append(RetainedMetric { 300, retention::alignDown(start, 300),
            QStringLiteral("container.daemon-%1.cpu").arg(i), MetricAggregate { 1, 1, 1, 1 }, std::nullopt });
    }
    page.cursor = { "0123456789abcdef0123456789abcdef", 1, 50 };
    t.store->importRetainedMetrics(page, churning, at(qint64(t.clock.now()))).waitForFinished();
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(seriesOf(*t.store, churning), fixedSeries + series::maxStartedPerDay + 50);
    EXPECT_EQ(seriesOf(*t.store, calm), fixedSeries + 3 * 2);
    EXPECT_EQ(linesWith(printed, line), 1) << printed;
    EXPECT_NE(printed.find(json::uuidText(churning).toStdString()), std::string::npos);
    // The fixed series keep every second, the refused names none.
    EXPECT_EQ(levelRow(*t.store, 300, churning, "cpu", retention::alignDown(start + 39, 300))->count, 40);
    EXPECT_FALSE(levelRow(*t.store, 300, churning, "container.job-" + QString::number(start + 39) + "-0.cpu",
        retention::alignDown(start + 39, 300)));
    EXPECT_TRUE(levelRow(*t.store, 300, churning, "container.daemon-0.cpu", retention::alignDown(start, 300)));

    // A series started before keeps its values past the limit; a fresh one
    // is still refused, without a second line.
    ServerStats again = freshNames(churning, start + 101, 2);
    again.docker.containers[0].name = QStringLiteral("job-%1-0").arg(start);
    testing::internal::CaptureStdout();
    ingest(*t.store, { again });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(seriesOf(*t.store, churning), fixedSeries + series::maxStartedPerDay + 50);
    EXPECT_EQ(levelRow(*t.store, 300, churning, "container." + again.docker.containers[0].name + ".cpu",
                  retention::alignDown(start + 101, 300))
                  ->count,
        2);

    // The next day starts afresh.
    t.clock.set(double(baseDay + day + 3600));
    testing::internal::CaptureStdout();
    ingest(*t.store, { freshNames(churning, baseDay + day + 60, 10) });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(seriesOf(*t.store, churning), fixedSeries + series::maxStartedPerDay + 50 + 20);

    // Removing the server removes its counts too.
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM meta WHERE key LIKE 'series_started_%'"), 1);
    t.store->pool().writeTransaction([&](SqliteConnection& db) { StatsStore::purgeServerRows(churning, db); });
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM meta WHERE key LIKE 'series_started_%'"), 0);
    EXPECT_EQ(seriesOf(*t.store, churning), 0);
}


TEST(SeriesStarts, ACollectorsHistoryCountsEachDayOfItsDataAndTheStoresDayBoundsThemAll)
{
    TempStore t { double(baseDay + 40 * day + 3600) };
    const qint64 today = baseDay + 40 * day;
    const QUuid collector = QUuid::createUuid();
    constexpr qint64 limit = series::maxStartedPerDay;
    testing::internal::CaptureStdout();

    // Each day of data has its own room, and says once when it is full.
    EXPECT_EQ(importFresh(t, collector, today - 30 * day, limit + 500).dropped, 500);
    EXPECT_EQ(importFresh(t, collector, today - 29 * day, 1500).dropped, 0);
    EXPECT_EQ(seriesOf(*t.store, collector), limit + 1500);
    // Data dated after today counts on today.
    EXPECT_EQ(importFresh(t, collector, today + 5 * day, 1500).dropped, 0);
    EXPECT_EQ(importFresh(t, collector, today, limit - 1000).dropped, 500);
    const qint64 started = 2 * limit + 1500;
    EXPECT_EQ(seriesOf(*t.store, collector), started);

    // Past the store's day's bound, however many days the data claim, a page
    // that knows its records' positions stops before the first new series
    // and leaves the cursor there; one that does not drops them.
    const qint64 wholeDays = (series::maxStartedPerClockDay - started) / limit;
    const qint64 lastRoom = series::maxStartedPerClockDay - started - wholeDays * limit;
    ASSERT_EQ(lastRoom % 500, 0);
    for (qint64 d = 0; d < wholeDays; ++d) {
        const RetainedPageImport left = importFresh(t, collector, today - (20 - d) * day, limit, 0, true);
        EXPECT_EQ(left.dropped + left.heldBack, 0);
    }
    const qint64 holdDay = today - 13 * day;
    const RetainedPageImport left = importFresh(t, collector, holdDay, limit, 0, true);
    EXPECT_EQ(seriesOf(*t.store, collector), series::maxStartedPerClockDay);
    EXPECT_EQ(left.dropped, 0);
    EXPECT_EQ(left.heldBack, 500); // the first page past the bound, whole
    EXPECT_EQ(cursorOf(t, collector), (RetainedSyncCursor { generation, holdDay / day, lastRoom }));
    // A page that does not know them holds back the rest of itself, the
    // stored cursor left where it was.
    const RetainedPageImport unplaced = importFresh(t, collector, today - 11 * day, 700);
    EXPECT_EQ(unplaced.dropped, 0);
    EXPECT_EQ(unplaced.heldBack, 500);
    EXPECT_EQ(cursorOf(t, collector), (RetainedSyncCursor { generation, holdDay / day, lastRoom }));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(linesWith(printed, "new series in its data of "), 2) << printed; // the two days dropped from
    EXPECT_EQ(linesWith(printed, "started " + std::to_string(series::maxStartedPerClockDay)
                  + " new series from its collector's retained history today"),
        1)
        << printed;

    // The next day has room again, for the records held back and days not
    // yet full.
    t.clock.set(double(today + day + 3600));
    const RetainedPageImport again = importFresh(t, collector, holdDay, limit - lastRoom, lastRoom, true);
    EXPECT_EQ(again.dropped + again.heldBack, 0);
    EXPECT_EQ(importFresh(t, collector, today - 11 * day, 700).dropped, 0);
    EXPECT_EQ(importFresh(t, collector, today - 30 * day, 100, 50000).dropped, 100);
    EXPECT_EQ(seriesOf(*t.store, collector), series::maxStartedPerClockDay + limit - lastRoom + 700);
}

TEST(SeriesStarts, ACollectorsBacklogLeavesLivePollsAndItsRawSamplesTheirRoom)
{
    const qint64 today = baseDay + 20 * day;
    TempStore t { double(today + 3600) };
    t.store->setHistoryPolicy(RetentionPolicy { 3, 30, 365, std::nullopt }).waitForFinished();
    const QUuid server = QUuid::createUuid();
    testing::internal::CaptureStdout();
    // Days of a day's limit of new series each: the whole of the store's day.
    const qint64 fullDays = series::maxStartedPerClockDay / series::maxStartedPerDay;
    for (qint64 d = 1; d <= fullDays; ++d) {
        const RetainedPageImport left = importFresh(t, server, today - d * day, series::maxStartedPerDay, 0, true);
        EXPECT_EQ(left.dropped + left.heldBack, 0) << d;
    }
    EXPECT_EQ(importFresh(t, server, today - (fullDays + 1) * day, 1, 0, true).heldBack, 1);

    // A container started today, polled live, and one that the collector's
    // raw samples name from before the raw window: both are rolled up.
    const ServerStats live = freshNames(server, today + 1800, 1);
    ServerStats old = freshNames(server, today - 15 * day + 600, 1);
    old.source = StatsSource::daemon;
    t.store->recordSamples({ live });
    t.store->flush();
    t.store->saveDaemonSamples(server, { old }, 0).waitForFinished();
    t.store->runHistoryMaintenance(at(today + 3600)).waitForFinished();
    const std::string printed = testing::internal::GetCapturedStdout();
    for (const ServerStats& s : { live, old }) {
        const qint64 ts = s.timestamp.toSecsSinceEpoch();
        EXPECT_TRUE(levelRow(*t.store, 300, server, "container." + s.docker.containers[0].name + ".cpu",
            retention::alignDown(ts, 300)))
            << ts;
    }
    EXPECT_EQ(printed.find("new series in its data of"), std::string::npos) << printed;
}

TEST(SeriesStarts, EveryDayTheHistoryKeepsCountsOnItsOwn)
{
    TempStore t { double(baseDay + 100 * day + 3600) };
    const qint64 today = baseDay + 100 * day;
    const QUuid server = QUuid::createUuid();
    // A few fresh container names on each of the last 32 days.
    QList<ServerStats> samples;
    for (qint64 d = 1; d <= 32; ++d)
        samples.append(freshNames(server, today - d * day + 600, 2));
    ingest(*t.store, samples);
    // The collector's honest history of 300 new series a day, 30 to 59 days ago.
    for (qint64 d = 30; d < 60; ++d)
        EXPECT_EQ(importFresh(t, server, today - d * day, 300).dropped, 0) << d;
    EXPECT_EQ(seriesOf(*t.store, server), fixedSeries + 32 * 2 * 2 + 30 * 300);

    // A day past its room drops the rest, and says which day and why.
    struct Flood {
        qint64 daysAgo;
        qint64 records;
        qint64 room;
    };
    constexpr qint64 limit = series::maxStartedPerDay;
    qint64 clockDays = 0;
    for (const Flood flood :
        { Flood { 45, limit + 100, limit - 300 }, Flood { 200, limit + 500, limit }, Flood { 3000, limit + 1, limit } }) {
        // A day of the store's clock each, so that its bound on the
        // collector's history plays no part.
        t.clock.set(double(today + ++clockDays * day + 3600));
        const qint64 dataDay = today - flood.daysAgo * day;
        testing::internal::CaptureStdout();
        const RetainedPageImport left = importFresh(t, server, dataDay, flood.records, 1000);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(left.dropped, flood.records - flood.room) << flood.daysAgo;
        EXPECT_EQ(left.droppedByDay, (QMap<qint64, qint64> { { dataDay, flood.records - flood.room } }));
        const std::string line = "new series in its data of "
            + QDateTime::fromSecsSinceEpoch(dataDay, Qt::UTC).date().toString(Qt::ISODate).toStdString()
            + " (UTC) from its collector, the most a server starts in a day of its data";
        EXPECT_EQ(linesWith(printed, line), 1) << printed;
    }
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
        samples.append(freshNames(busy, today + 60 + i, 70));
    testing::internal::CaptureStdout();
    ingest(*t.store, samples);
    ingest(*t.store, { freshNames(busy, today - 3 * day + 60, 10) });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(seriesOf(*t.store, busy), fixedSeries + series::maxStartedPerDay + 20);
    EXPECT_TRUE(levelRow(*t.store, 300, busy, QStringLiteral("container.job-%1-0.cpu").arg(today - 3 * day + 60),
        retention::alignDown(today - 3 * day + 60, 300)));
}

TEST(SeriesStarts, TheCountsOfADatabaseOfAnEarlierVersionStillHold)
{
    TempStore t { double(baseDay + 10 * day + 3600) };
    const qint64 today = baseDay + 10 * day;
    const QUuid server = QUuid::createUuid();
    const QString id = json::uuidText(server);
    testing::internal::CaptureStdout();
    EXPECT_EQ(importFresh(t, server, today - 2 * day, series::maxStartedPerDay).dropped, 0);
    EXPECT_EQ(importFresh(t, server, today - 3 * day, 1000).dropped, 0);
    // As the earlier version left it: no days or origins of series, and one
    // count of every start on the store's day and of each data day.
    t.store.reset();
    sqliteShell(t.path,
        QStringLiteral("DROP INDEX history_series_server;\n"
                       "DROP INDEX history_series_starts;\n"
                       "DROP INDEX history_series_last_day;\n"
                       "ALTER TABLE history_series DROP COLUMN first_day;\n"
                       "ALTER TABLE history_series DROP COLUMN origin;\n"
                       "DELETE FROM store_migrations WHERE identifier IN ('v9_series_first_days', 'v10_series_lookups');\n"
                       "INSERT OR REPLACE INTO meta(key, value) VALUES ('series_started_%1', '%2:19000|%3:1000,%4:2001');\n")
            .arg(id)
            .arg(today)
            .arg(today - 3 * day)
            .arg(today - 2 * day));
    t.reopen();
    testing::internal::GetCapturedStdout();

    testing::internal::CaptureStdout();
    // The full day stays full for both origins, and is not reported again.
    EXPECT_EQ(importFresh(t, server, today - 2 * day, 5, 5000).dropped, 5);
    ingest(*t.store, { freshNames(server, today - 2 * day + 60, 5) });
    // The other day has its room left; the store's day, what is left of it.
    EXPECT_EQ(importFresh(t, server, today - 3 * day, 1000, 5000).dropped, 0);
    EXPECT_EQ(importFresh(t, server, today - 4 * day, 5, 0, true).heldBack, 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("in its data of"), std::string::npos);
    EXPECT_EQ(seriesOf(*t.store, server), fixedSeries + series::maxStartedPerDay + 2000);
}
