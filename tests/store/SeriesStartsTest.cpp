// How many new series one server starts in a day: a server that names fresh
// containers on every poll, or a daemon that names fresh series, starts at
// most series::maxStartedPerDay of them a UTC day, whichever path brings them;
// the fixed series of every sample are never refused; one line says so.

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
    const std::string line = "started " + std::to_string(series::maxStartedPerDay) + " new series today";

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
