// The rooms of new series hold for the busiest honest server and against a
// collector: a build host's 1,000 fresh containers a day are kept whole
// whichever way they come in; a collector's raw samples start their series
// as they are stored, counted apart when their day of data has no room left
// and waiting for the next day past the store's day's share; past that share
// of its history only records of new series wait; and the counts of the
// version before still hold.

#include "SeriesStartsSupport.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace seriestest;

namespace {

// A day of the busiest honest server, a build host: 1,000 fresh job
// containers in ten samples of 100 (CPU and memory series each: 2,000 new
// series a day), two disks (four series each) and one custom command (new on
// its first day).
constexpr int jobsADay = 1000;
constexpr qint64 jobSeriesADay = 2 * jobsADay;
constexpr qint64 firstDaySeries = jobSeriesADay + 8 + 1;

QList<ServerStats> buildHostDay(const QUuid& server, qint64 dayStart, StatsSource source)
{
    QList<ServerStats> samples;
    for (int s = 0; s < 10; ++s) {
        ServerStats one = sample(server, dayStart + 3600 + s * 600, 2, jobsADay / 10, 0);
        for (int i = 0; i < jobsADay / 10; ++i)
            one.docker.containers[i].name = QStringLiteral("job-%1-%2").arg(dayStart / day).arg(s * 100 + i);
        CustomCommandResult custom;
        custom.commandId = QUuid::fromString(QStringLiteral("{6f1c4d2e-2b1a-4c3d-9e8f-0a1b2c3d4e5f}"));
        custom.label = QStringLiteral("queue");
        custom.numericValue = 3;
        one.customResults = { custom };
        one.source = source;
        samples.append(one);
    }
    return samples;
}

// The day's records of a build host's series in its collector's retained
// history: one daily record each.
QList<RetainedMetric> buildHostHistoryDay(qint64 dayStart)
{
    QList<RetainedMetric> records;
    for (const ServerStats& s : buildHostDay(QUuid(), dayStart, StatsSource::daemon)) {
        const QHash<QString, double> metrics = s.retainedMetrics();
        for (auto it = metrics.cbegin(); it != metrics.cend(); ++it) {
            if (!series::ServerSeries::isFixed(it.key()))
                records.append(RetainedMetric { day, dayStart, it.key(), MetricAggregate { 1, 1, 1, 1 }, std::nullopt });
        }
    }
    return records;
}

qint64 seriesStartedOn(StatsStore& store, const QUuid& server, qint64 dataDay)
{
    return store.pool().read([&](SqliteConnection& db) {
        return db.queryInt64("SELECT count(*) FROM history_series WHERE server_id = ? AND first_day = ?",
                     json::uuidText(server), dataDay)
            .value_or(-1);
    });
}

} // namespace

// Every way the busiest honest server's data comes in keeps all of it: its
// first day of live polls (its disks and custom command new too), its
// collector's raw samples of the week before (a first reading), and eleven
// days of its collector's history before that, which take the passes of two
// days of the store's clock. A year of its history read at once is such days
// again and again: ten taken a day, the rest held back, none dropped.
TEST(SeriesRooms, TheBusiestHonestServerKeepsEverything)
{
    const qint64 today = baseDay + 400 * day;
    TempStore t { double(today + 12 * 3600) };
    t.store->setHistoryPolicy(RetentionPolicy { 3, 30, 365, std::nullopt }).waitForFinished();
    const QUuid server = QUuid::createUuid();
    const QString id = json::uuidText(server);
    testing::internal::CaptureStdout();

    // Today's live polls.
    ingest(*t.store, buildHostDay(server, today, StatsSource::live));
    EXPECT_EQ(seriesStartedOn(*t.store, server, today), firstDaySeries);

    // The collector's raw samples of the week before, in one page.
    QList<ServerStats> week;
    for (qint64 d = 7; d >= 1; --d)
        week += buildHostDay(server, today - d * day, StatsSource::daemon);
    const StatsStore::SavedDaemonSamples saved = t.store->saveDaemonSamples(server, week, today - day).result();
    EXPECT_EQ(saved.stored, week.size());
    EXPECT_EQ(saved.partial + saved.heldBack, 0);
    t.store->runHistoryMaintenance(at(today + 12 * 3600)).waitForFinished();
    for (qint64 d = 7; d >= 1; --d)
        EXPECT_EQ(seriesStartedOn(*t.store, server, today - d * day), jobSeriesADay) << d;
    const QString lastJob = QStringLiteral("container.job-%1-999.cpu").arg((today - day) / day);
    EXPECT_TRUE(levelRow(*t.store, 300, server, lastJob, today - day + 3600 + 9 * 600));

    // Eleven days of its history before that: what the store's day cannot
    // take waits for the next.
    auto importDays = [&](qint64 clockDay) {
        t.clock.set(double(clockDay + 3600));
        RetainedPageImport left;
        for (qint64 d = 18; d >= 8; --d) {
            const QList<RetainedMetric> records = buildHostHistoryDay(today - d * day);
            for (qsizetype at = 0; at < records.size(); at += 500) {
                RetainedMetricsPage page;
                page.metrics = records.mid(at, 500);
                page.cursor = { generation, 1, 0 };
                const RetainedPageImport one
                    = t.store->importRetainedMetrics(page, server, storetest::at(clockDay + 3600)).result();
                left.dropped += one.dropped;
                left.heldBack += one.heldBack;
            }
        }
        return left;
    };
    const RetainedPageImport first = importDays(today);
    EXPECT_EQ(first.dropped, 0);
    EXPECT_EQ(first.heldBack, 11 * jobSeriesADay - series::maxStartedPerClockDay);
    const RetainedPageImport second = importDays(today + day);
    EXPECT_EQ(second.dropped + second.heldBack, 0);
    for (qint64 d = 18; d >= 8; --d)
        EXPECT_EQ(seriesStartedOn(*t.store, server, today - d * day), jobSeriesADay) << d;

    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("in its data of"), std::string::npos);
    EXPECT_EQ(printed.find("dropped"), std::string::npos);
    if (testing::Test::HasFailure())
        std::cerr << printed;
}

// A collector's raw samples start their series as they are stored: a sample
// whose new series its day of data has no room for is stored without them
// and counted apart from those stored whole; past the store's day's share of
// the collector's samples, the rest of the page waits, the resume point
// before it, and the next day stores it.
TEST(SeriesRooms, ACollectorsSamplesPastTheirRoomAreCountedApartOrWaitForTheNextDay)
{
    const qint64 today = baseDay + 200 * day;
    TempStore t { double(today + 3600) };
    t.store->setHistoryPolicy(RetentionPolicy { 3, 30, 365, std::nullopt }).waitForFinished();
    const QUuid server = QUuid::createUuid();
    auto collectorSample = [&](qint64 ts, int fresh) {
        ServerStats s = freshNames(server, ts, fresh);
        s.source = StatsSource::daemon;
        return s;
    };
    auto cursor = [&] {
        return t.store->pool().read([&](SqliteConnection& db) { return StatsStore::daemonSampleCursor(server, db); });
    };
    testing::internal::CaptureStdout();

    // One day of data, 120 new series a sample: its room ends in the 34th.
    QList<ServerStats> crowded;
    for (int i = 0; i < 40; ++i)
        crowded.append(collectorSample(today - 10 * day + 60 + i, 60));
    const StatsStore::SavedDaemonSamples first = t.store->saveDaemonSamples(server, crowded, today - 10 * day + 99).result();
    const qint64 whole = series::maxStartedPerDay / 120;
    EXPECT_EQ(first.stored, whole);
    EXPECT_EQ(first.partial, 40 - whole);
    EXPECT_EQ(first.refusedSeries, 40 * 120 - series::maxStartedPerDay);
    EXPECT_EQ(first.heldBack, 0);
    EXPECT_EQ(seriesOf(*t.store, server), fixedSeries + series::maxStartedPerDay);

    // Day after day of data, 200 new series a sample: the store's day takes
    // what its share has left.
    QList<ServerStats> days;
    for (int i = 0; i < 100; ++i)
        days.append(collectorSample(today - (150 - i) * day + 60, 100));
    const StatsStore::SavedDaemonSamples second = t.store->saveDaemonSamples(server, days, today - 51 * day + 60).result();
    const qint64 taken = (series::maxStartedPerClockDay - series::maxStartedPerDay) / 200;
    EXPECT_EQ(second.stored, taken);
    EXPECT_EQ(second.partial, 0);
    EXPECT_EQ(second.heldBack, 100 - taken);
    EXPECT_EQ(cursor(), days[taken - 1].timestamp.toSecsSinceEpoch());
    EXPECT_EQ(seriesOf(*t.store, server), fixedSeries + series::maxStartedPerClockDay);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(linesWith(printed, "new series from its collector's raw samples today"), 1) << printed;

    // The next day, from the resume point on.
    t.clock.set(double(today + day + 3600));
    const StatsStore::SavedDaemonSamples third
        = t.store->saveDaemonSamples(server, days.mid(taken), today - 51 * day + 60).result();
    EXPECT_EQ(third.stored, 100 - taken);
    EXPECT_EQ(third.heldBack, 0);
    EXPECT_EQ(cursor(), today - 51 * day + 60);
    EXPECT_EQ(seriesOf(*t.store, server), fixedSeries + series::maxStartedPerDay + 100 * 200);
}

// Past the store's day's share of a collector's history, only the records of
// new series wait (and are counted so); those of series it has are stored.
TEST(SeriesRooms, OnlyRecordsOfNewSeriesWaitPastTheStoresDay)
{
    const qint64 today = baseDay + 60 * day;
    TempStore t { double(today + 3600) };
    const QUuid server = QUuid::createUuid();
    testing::internal::CaptureStdout();
    for (qint64 d = 1; d <= series::maxStartedPerClockDay / series::maxStartedPerDay; ++d)
        EXPECT_EQ(importFresh(t, server, today - d * day, series::maxStartedPerDay, 0, true).heldBack, 0);
    // A page of new series and of series started above, alternating.
    const qint64 dataDay = today - 30 * day;
    RetainedMetricsPage page = withPositions(freshSeriesPage(dataDay, 0, 500), dataDay, 0);
    for (qint64 i = 1; i < 500; i += 2)
        page.metrics[i].key = QStringLiteral("container.d%1-%2.cpu").arg(today - day).arg(i);
    const RetainedPageImport left = t.store->importRetainedMetrics(page, server, at(today + 3600)).result();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(left.heldBack, 250);
    EXPECT_EQ(left.dropped, 0);
    EXPECT_EQ(cursorOf(t, server), (RetainedSyncCursor { generation, dataDay / day, 0 }));
    EXPECT_TRUE(levelRow(*t.store, day, server, QStringLiteral("container.d%1-499.cpu").arg(today - day), dataDay));
}

// A database of the version before: its series are found without the
// indexes it lacked, its day counts still hold, and its count of the store's
// day goes on for the collector's history, its samples counting from none.
TEST(SeriesRooms, TheCountsOfTheVersionBeforeStillHold)
{
    const qint64 today = baseDay + 10 * day;
    TempStore t { double(today + 3600) };
    const QUuid server = QUuid::createUuid();
    testing::internal::CaptureStdout();
    EXPECT_EQ(importFresh(t, server, today - 2 * day, series::maxStartedPerDay).dropped, 0);
    t.store.reset();
    sqliteShell(t.path,
        QStringLiteral("DROP INDEX history_series_server;\n"
                       "DROP INDEX history_series_starts;\n"
                       "DROP INDEX history_series_last_day;\n"
                       "DELETE FROM store_migrations WHERE identifier = 'v10_series_lookups';\n"
                       "INSERT OR REPLACE INTO meta(key, value) VALUES ('series_started_%1', '%2:%3;%4:2');\n")
            .arg(json::uuidText(server))
            .arg(today)
            .arg(series::maxStartedPerClockDay - 1000)
            .arg(today - 3 * day));
    t.reopen();
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'history_series_%'"), 3);
    // The full day stays full; the day that is not has its room.
    EXPECT_EQ(importFresh(t, server, today - 3 * day, 5, 0).dropped, 5);
    EXPECT_EQ(importFresh(t, server, today - 2 * day, 5, 9000).dropped, 5);
    EXPECT_EQ(importFresh(t, server, today - 4 * day, 1000, 0, true).heldBack, 0);
    EXPECT_EQ(importFresh(t, server, today - 5 * day, 1, 0, true).heldBack, 1);
    ServerStats raw = freshNames(server, today - 6 * day + 60, 10);
    raw.source = StatsSource::daemon;
    EXPECT_EQ(t.store->saveDaemonSamples(server, { raw }, 0).result().stored, 1);
    testing::internal::GetCapturedStdout();
    // Its fixed series wait for its roll-up.
    EXPECT_EQ(seriesOf(*t.store, server), series::maxStartedPerDay + 1000 + 20);
}
