// Importing the daemon's retained pages: merging with local samples, the
// frontier, repeated deliveries and the sync cursor.

#include "StoreTestSupport.h"

#include "model/JsonCoding.h"
#include "store/RetentionLevels.h"
#include "store/StoreError.h"

#include <gtest/gtest.h>

using namespace storetest;

namespace {

// Without a through time a record covers its whole bucket; with one it covers the bucket up to
// that second, and local samples after it still count.
RetainedMetric record(qint64 level, qint64 ts, MetricAggregate aggregate, std::optional<qint64> through = std::nullopt,
    const QString& key = "cpu")
{
    return RetainedMetric { level, ts, key, aggregate, through };
}

// remote is written only when a row is found; otherwise the caller's variable keeps its old value.
std::optional<MetricAggregate> cpuRow(StatsStore& store, qint64 level, const QUuid& server, qint64 ts, qint64* remote = nullptr)
{
    return store.pool().read([&](SqliteConnection& db) -> std::optional<MetricAggregate> {
        // SQLite cannot bind a table name, so the level's table is joined into the text, while
        // server and time are bound.
        SqliteStatement q = db.prepare("SELECT r.average, r.low, r.high, r.count, r.remote FROM " + retention::tableOf(level)
            + " r JOIN history_series s ON s.id = r.series_id WHERE s.server_id = ? AND s.metric = 'cpu' AND r.ts = ?");
        q.bindAll(json::uuidText(server), ts);
        if (!q.step())
            return std::nullopt;
        if (remote)
            *remote = q.int64(4);
        return MetricAggregate { q.real(0), q.real(1), q.real(2), q.int64(3) };
    });
}

std::optional<RetainedSyncCursor> cursorOf(StatsStore& store, const QUuid& server)
{
    return store.pool().read([&](SqliteConnection& db) { return StatsStore::loadSyncCursor(db, server); });
}

} // namespace

TEST(RetainedImport, PageSizeLimit)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    const qint64 now = qint64(t.clock.now());
    RetainedMetricsPage page;
    // The 501 buckets are distinct and go back about 42 hours from the last one that has ended.
    // That is well inside the default window, so a lower count could not come from old records
    // being dropped.
    for (int i = 0; i < 501; ++i)
        page.metrics.append(record(300, retention::alignDown(now, 300) - 300 * (i + 1), { 1, 1, 1, 1 }));
    page.cursor = { "gen", 1, 1 };
    // A page that is too long is refused whole, not cut to 500. The cursor stays unset with it, so
    // it cannot move past records that were not stored.
    EXPECT_THROW(t.store->importRetainedMetrics(page, server, at(now)).waitForFinished(), RetentionError);
    EXPECT_FALSE(cursorOf(*t.store, server));
    page.metrics.removeLast();
    t.store->importRetainedMetrics(page, server, at(now)).waitForFinished();
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_5m"), 500);
    EXPECT_EQ(cursorOf(*t.store, server), (RetainedSyncCursor { "gen", 1, 1 }));
}

TEST(RetainedImport, ImportedPagesMergeWithLiveDataWithoutDuplicates)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    const qint64 now = qint64(t.clock.now());
    const qint64 bucket = retention::alignDown(now - 3600, 300);
    // Local samples already in the bucket, at +60 (before the daemon's span
    // ends) and at +200 (after it).
    t.store->pool().writeTransaction([&](SqliteConnection& db) {
        // The samples are written inside this transaction, so their rows can be read as soon as it
        // returns, with no flush.
        t.store->ingestSample(cpuSample(server, bucket + 60, 100), db, nullptr);
        t.store->ingestSample(cpuSample(server, bucket + 200, 4), db, nullptr);
    });
    ASSERT_EQ(cpuRow(*t.store, 300, server, bucket), (MetricAggregate { 52, 4, 100, 2 }));

    RetainedMetricsPage page { { record(300, bucket, { 10, 5, 20, 2 }, bucket + 119) }, { "gen-a", 7, 42 } };
    t.store->importRetainedMetrics(page, server, at(now)).waitForFinished();
    qint64 remote = 0;
    // The sample at +60 lies inside the delivered span and gives way to it, the one at +200 stays:
    // (10 * 2 + 4) / 3 = 8, low 4, high 20, count 3. The old high of 100 disappears, which takes
    // the separate parts and not just the merged row.
    EXPECT_EQ(cpuRow(*t.store, 300, server, bucket, &remote), (MetricAggregate { 8, 4, 20, 3 }));
    EXPECT_EQ(remote, 122);

    // The same page again: the same row.
    t.store->importRetainedMetrics(page, server, at(now)).waitForFinished();
    // Adding the delivery a second time would give a count of 5; replacing the earlier one keeps
    // 3.
    EXPECT_EQ(cpuRow(*t.store, 300, server, bucket), (MetricAggregate { 8, 4, 20, 3 }));
    // The same span with a smaller count, or a shorter span: dropped.
    page.metrics = { record(300, bucket, { 50, 50, 50, 1 }, bucket + 119), record(300, bucket, { 50, 50, 50, 9 }, bucket + 59) };
    // The second record has the larger count, 9, but its span ends at +59, before the stored +119,
    // so a larger count does not make up for a shorter span.
    t.store->importRetainedMetrics(page, server, at(now)).waitForFinished();
    EXPECT_EQ(cpuRow(*t.store, 300, server, bucket), (MetricAggregate { 8, 4, 20, 3 }));

    // A live sample before the frontier is not counted again; one after it is.
    t.store->pool().writeTransaction([&](SqliteConnection& db) {
        t.store->ingestSample(cpuSample(server, bucket + 100, 1000), db, nullptr);
        t.store->ingestSample(cpuSample(server, bucket + 250, 2), db, nullptr);
    });
    // The value 2 at +250 joins the delivery and the sample at +200: (10 * 2 + 4 + 2) / 4 = 6.5.
    // Had the 1000 at +100 been counted, the high would show it.
    EXPECT_EQ(cpuRow(*t.store, 300, server, bucket), (MetricAggregate { 6.5, 2, 20, 4 }));

    // A delivery covering the whole bucket replaces every local source.
    page.metrics = { record(300, bucket, { 30, 1, 90, 30 }) };
    t.store->importRetainedMetrics(page, server, at(now)).waitForFinished();
    EXPECT_EQ(cpuRow(*t.store, 300, server, bucket, &remote), (MetricAggregate { 30, 1, 90, 30 }));
    EXPECT_EQ(remote, 1);
    // Once a single delivery covers the bucket, there is nothing left to merge, so no separate
    // parts may remain for cpu.
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_components c JOIN history_series s ON s.id = c.series_id "
                                 "WHERE s.metric = 'cpu' AND c.level = 300"),
        0);
    EXPECT_EQ(cursorOf(*t.store, server), (RetainedSyncCursor { "gen-a", 7, 42 }));

    // The chart shows one point for the bucket.
    t.store->setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    const auto points = t.store->aggregatedSnapshots(server, at(now - 7 * day), at(now), 2000).result();
    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points[0].retention.value("cpu"), (MetricAggregate { 30, 1, 90, 30 }));
}

TEST(RetainedImport, RecordsOutsideTheirWindowOrInvalidAreDropped)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    const qint64 now = qint64(t.clock.now());
    const qint64 recent = retention::alignDown(now - 3600, 300);
    const qint64 old5m = retention::alignDown(now - 31 * day, 300);
    const qint64 oldDay = retention::alignDown(now - 3000 * day, day);
    // Seven of the nine records are dropped, and the page is not refused because of them: the two
    // good records and the cursor are still stored.
    RetainedMetricsPage page { {
                                   record(300, old5m, { 1, 1, 1, 1 }),          // before the 30-day default window
                                   record(86400, oldDay, { 1, 1, 1, 1 }),       // daily: no limit without a policy
                                   record(300, recent + 1, { 1, 1, 1, 1 }),     // not a multiple of the level
                                   record(60, recent, { 1, 1, 1, 1 }),          // no such level
                                   record(300, recent, { qQNaN(), 1, 1, 1 }),
                                   record(300, recent, { 1, 1, 1, 0 }),
                                   record(300, recent, { 2, 3, 1, 1 }),
                                   record(300, recent, { 1.1, 0, 1, 1 }),
                                   record(300, recent, { 1 + 1e-10, 0, 1, 1 }, std::nullopt, "mem.used"),
                               },
        { "g", -5, 9223372036854775807 } };
    t.store->importRetainedMetrics(page, server, at(now)).waitForFinished();
    // The row left is mem.used: its average exceeds the high by 1e-10, which passes as rounding,
    // while 1.1 against a high of 1 does not.
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_5m"), 1);
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_daily"), 1);
    // The cursor's numbers are not limited to a range: a negative one and the largest 64-bit value
    // come back unchanged.
    EXPECT_EQ(cursorOf(*t.store, server), (RetainedSyncCursor { "g", -5, 9223372036854775807 }));

    // A page without records still moves the cursor; a removed server stores nothing.
    t.store->importRetainedMetrics({ {}, { "g", 6, 1 } }, server, at(now)).waitForFinished();
    // The new cursor replaces the old one although its last number drops from the 64-bit maximum
    // to 1; the greater value is not kept.
    EXPECT_EQ(cursorOf(*t.store, server), (RetainedSyncCursor { "g", 6, 1 }));
    t.store->deleteServerData(server).waitForFinished();
    // The same kind of import worked for this server before the deletion. Afterwards a late page
    // must not bring its rows or its cursor back.
    t.store->importRetainedMetrics({ { record(300, recent, { 1, 1, 1, 1 }) }, { "g", 7, 1 } }, server, at(now)).waitForFinished();
    EXPECT_FALSE(cursorOf(*t.store, server));
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_5m"), 0);
}

TEST(RetainedImport, CursorText)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    struct Case {
        const char* stored;
        std::optional<RetainedSyncCursor> expected;
    };
    // Empty parts are skipped, so 'abc::5:7' still has three, while two or four parts give no
    // cursor. A plus sign is accepted and a space is not; 9223372036854775808 is one more than a
    // qint64 can hold.
    const Case cases[] = {
        { "abc::5:7", RetainedSyncCursor { "abc", 5, 7 } },
        { "abc:5", std::nullopt },
        { "abc:5:x", std::nullopt },
        { "abc:+5:-9223372036854775808", RetainedSyncCursor { "abc", 5, std::numeric_limits<qint64>::min() } },
        { "abc:9223372036854775808:1", std::nullopt },
        { "abc: 5:1", std::nullopt },
        { "a:1:2:3", std::nullopt },
    };
    for (const Case& c : cases) {
        t.store->pool().writeTransaction([&](SqliteConnection& db) {
            // The text goes straight into meta, because an import would not write malformed
            // cursors. The cases share one key, and OR REPLACE overwrites the row of the case
            // before.
            db.run("INSERT OR REPLACE INTO meta VALUES (?, ?)", "history_sync_" + json::uuidText(server), QString(c.stored));
        });
        EXPECT_EQ(cursorOf(*t.store, server), c.expected) << c.stored;
    }
}
