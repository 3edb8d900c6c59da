// Per-second sources kept only while they can matter: folding them away
// changes no aggregate, later samples and daemon deliveries still merge into
// the folded rows exactly (or are refused with a logged line where they
// cannot be), and receipts still keep every second from counting twice.

#include "StoreTestSupport.h"

#include "model/JsonCoding.h"
#include "store/RetentionIngestion.h"
#include "store/RetentionLevels.h"

#include <gtest/gtest.h>

using namespace storetest;

namespace {

std::optional<LevelRow> cpuRow(StatsStore& store, qint64 level, const QUuid& server, qint64 bucket)
{
    return levelRow(store, level, server, QStringLiteral("cpu"), bucket);
}

// Every level row of the database, by (level, metric, bucket start).
QMap<QString, LevelRow> allRows(StatsStore& store)
{
    return store.pool().read([](SqliteConnection& db) {
        QMap<QString, LevelRow> rows;
        for (auto it = retention::historyLevelTables().cbegin(); it != retention::historyLevelTables().cend(); ++it) {
            SqliteStatement q = db.prepare("SELECT s.server_id || '|' || s.metric || '|' || r.ts, r.average, r.low, r.high, "
                                           "r.count, r.remote FROM " + it.value() + " r JOIN history_series s ON s.id = r.series_id");
            while (q.step())
                rows.insert(QString::number(it.key()) + "|" + q.text(0),
                    LevelRow { q.real(1), q.real(2), q.real(3), q.int64(4), q.int64(5) });
        }
        return rows;
    });
}

void import(StatsStore& store, const QUuid& server, const RetainedMetric& record, qint64 now)
{
    store.importRetainedMetrics({ { record }, { "gen", 1, 1 } }, server, at(now)).waitForFinished();
}

std::string captured(const std::function<void()>& work)
{
    testing::internal::CaptureStdout();
    work();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(Folding, AggregatesAreTheSameBeforeAndAfterTheSourcesGo)
{
    const qint64 now = baseDay + 2 * day;
    TempStore t { double(now) };
    t.store->setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    const QUuid server = QUuid::createUuid();
    // The last 40 minutes every 10 s, rolled up while their buckets are open.
    QList<ServerStats> samples;
    for (qint64 ts = now - 2400; ts < now; ts += 10)
        samples.append(sample(server, ts, 2, 3, 1));
    t.store->recordSamples(samples);
    t.store->flush();
    t.store->runHistoryMaintenance(at(now)).waitForFinished();
    ASSERT_GT(queryInt(*t.store, "SELECT count(*) FROM history_components"), 0);
    const QMap<QString, LevelRow> before = allRows(*t.store);
    const auto chartBefore = t.store->aggregatedSnapshots(server, at(now - 7 * day), at(now), 2000).result();

    // An hour and more later every source is folded away.
    t.clock.set(double(now + retention::mergeHorizon + 600));
    t.store->runHistoryMaintenance(at(now + retention::mergeHorizon + 600)).waitForFinished();
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_components"), 0);
    EXPECT_EQ(allRows(*t.store), before);
    const auto chartAfter = t.store->aggregatedSnapshots(server, at(now - 7 * day), at(now), 2000).result();
    ASSERT_EQ(chartAfter.size(), chartBefore.size());
    for (qsizetype i = 0; i < chartAfter.size(); ++i) {
        EXPECT_EQ(chartAfter[i].timestamp, chartBefore[i].timestamp);
        EXPECT_EQ(chartAfter[i].retention, chartBefore[i].retention);
    }
}

TEST(Folding, LaterSamplesMergeIntoFoldedBucketsAndRepeatedSecondsAreRejected)
{
    const qint64 now = baseDay + 2 * day;
    TempStore t { double(now) };
    const QUuid server = QUuid::createUuid();
    const qint64 bucket = baseDay + 3600 * 5; // long over: no sources are kept
    ingest(*t.store, { cpuSample(server, bucket + 10, 1), cpuSample(server, bucket + 20, 2) });
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_components"), 0);
    EXPECT_EQ(cpuRow(*t.store, 300, server, bucket), (LevelRow { 1.5, 1, 2, 2, 0 }));
    EXPECT_EQ(cpuRow(*t.store, 3600, server, bucket), (LevelRow { 1.5, 1, 2, 2, 0 }));

    // A new second adds to every level; a repeated one changes nothing.
    ingest(*t.store, { cpuSample(server, bucket + 30, 6), cpuSample(server, bucket + 10, 100) });
    EXPECT_EQ(cpuRow(*t.store, 300, server, bucket), (LevelRow { 3, 1, 6, 3, 0 }));
    EXPECT_EQ(cpuRow(*t.store, 3600, server, bucket), (LevelRow { 3, 1, 6, 3, 0 }));
    EXPECT_EQ(cpuRow(*t.store, 86400, server, baseDay), (LevelRow { 3, 1, 6, 3, 0 }));
    ingest(*t.store, { cpuSample(server, bucket + 30, 7) });
    EXPECT_EQ(cpuRow(*t.store, 86400, server, baseDay), (LevelRow { 3, 1, 6, 3, 0 }));
}

TEST(Folding, DeliveriesIntoFoldedBucketsNeitherCountTwiceNorDrop)
{
    const qint64 now = baseDay + 2 * day;
    TempStore t { double(now) };
    const QUuid server = QUuid::createUuid();
    const qint64 hour = baseDay + 3600 * 7;

    // Local samples at +100 and +200 of an hour whose sources are gone.
    ingest(*t.store, { cpuSample(server, hour + 100, 4), cpuSample(server, hour + 200, 8) });
    ASSERT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_components"), 0);

    struct Case {
        const char* name;
        std::optional<qint64> through; // the delivery's sourceThrough, relative to the hour
        MetricAggregate delivered;
        LevelRow expected;
    };
    const Case cases[] = {
        // The local samples lie after the span: kept beside it.
        { "span ends before every local second", 99, { 10, 10, 10, 5 }, { 62.0 / 7, 4, 10, 7, 102 } },
        // Both lie inside the new span: the delivery replaces them.
        { "span reaches past every local second", 299, { 20, 20, 20, 9 }, { 20, 20, 20, 9, 302 } },
        // A later, longer span of the same kind.
        { "the whole hour", std::nullopt, { 30, 30, 30, 12 }, { 30, 30, 30, 12, 1 } },
    };
    for (const Case& c : cases) {
        const std::optional<qint64> through = c.through ? std::optional<qint64>(hour + *c.through) : std::nullopt;
        import(*t.store, server, RetainedMetric { 3600, hour, "cpu", c.delivered, through }, now);
        EXPECT_EQ(cpuRow(*t.store, 3600, server, hour), c.expected) << c.name;
    }
    // A local sample of a second the delivery covers is not counted again.
    ingest(*t.store, { cpuSample(server, hour + 3000, 50) });
    EXPECT_EQ(cpuRow(*t.store, 3600, server, hour), (LevelRow { 30, 30, 30, 12, 1 }));

    // A span that ends between two local seconds cannot be told apart from
    // them any more: refused with a line, the row unchanged.
    const qint64 other = hour + 3600;
    ingest(*t.store, { cpuSample(server, other + 100, 4), cpuSample(server, other + 200, 8) });
    const std::string out = captured([&] {
        import(*t.store, server, RetainedMetric { 3600, other, "cpu", { 10, 10, 10, 5 }, other + 149 }, now);
    });
    EXPECT_NE(out.find("StatsStore import: kept the stored 3600 s bucket"), std::string::npos) << out;
    EXPECT_EQ(cpuRow(*t.store, 3600, server, other), (LevelRow { 6, 4, 8, 2, 0 }));
    // While the 5-minute bucket still keeps its sources the same split is exact.
    const qint64 open = retention::alignDown(now - 1200, 300);
    ingest(*t.store, { cpuSample(server, open + 100, 4), cpuSample(server, open + 200, 8) });
    import(*t.store, server, RetainedMetric { 300, open, "cpu", { 10, 10, 10, 5 }, open + 149 }, now);
    EXPECT_EQ(cpuRow(*t.store, 300, server, open), (LevelRow { 58.0 / 6, 8, 10, 6, 152 }));
}
