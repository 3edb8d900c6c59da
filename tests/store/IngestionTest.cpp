// Folding samples into the 5-minute, hourly and daily buckets: receipts,
// component payloads and frontier codes.

#include "StoreTestSupport.h"

#include "model/JsonCoding.h"
#include "store/Compression.h"
#include "store/RetentionLevels.h"
#include "store/StoreError.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <cmath>

using namespace storetest;

TEST(Ingestion, FoldTable)
{
    struct Case {
        const char* name;
        RetainedComponents components;
        std::optional<MetricAggregate> expected;
    };
    // In "remote plus source" the remote part weighs by its count: (10 * 2 + 4) / 3 = 8, with low
    // min(5, 4) and high max(20, 4). Three times 0.1 summed in doubles and divided by 3 gives
    // slightly more than 0.1, so the last case needs the mean held between low and high.
    const Case cases[] = {
        { "nothing", {}, std::nullopt },
        { "three sources", { std::nullopt, { { 1, 1 }, { 2, 2 }, { 3, 3 } } }, MetricAggregate { 2, 1, 3, 3 } },
        { "remote plus source", { MetricAggregate { 10, 5, 20, 2 }, { { 1, 4 } } }, MetricAggregate { 8, 4, 20, 3 } },
        { "remote alone", { MetricAggregate { 10, 5, 20, 2 }, {} }, MetricAggregate { 10, 5, 20, 2 } },
        { "mean kept in range", { std::nullopt, { { 1, 0.1 }, { 2, 0.1 }, { 3, 0.1 } } },
            MetricAggregate { 0.1, 0.1, 0.1, 3 } },
    };
    for (const Case& c : cases) {
        const auto folded = components::fold(c.components);
        ASSERT_EQ(folded.has_value(), c.expected.has_value()) << c.name;
        if (!folded)
            continue;
        EXPECT_DOUBLE_EQ(folded->average, c.expected->average) << c.name;
        EXPECT_EQ(folded->low, c.expected->low) << c.name;
        EXPECT_EQ(folded->high, c.expected->high) << c.name;
        EXPECT_EQ(folded->count, c.expected->count) << c.name;
        // EXPECT_DOUBLE_EQ accepts a difference of a few units in the last place, so a mean just
        // above high would pass it; these exact comparisons catch that.
        EXPECT_GE(folded->average, folded->low) << c.name;
        EXPECT_LE(folded->average, folded->high) << c.name;
    }
}

TEST(Ingestion, PayloadLayouts)
{
    auto u64 = [](quint64 v) {
        QByteArray b(8, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        bool valid;
    };
    // A payload is an 8-byte count, then 24 bytes for the remote average, low and high if the
    // count is not 0, then 16 bytes per source (second and value). So 12 bytes leave 4 over, a
    // count of 1 with 24 bytes in all lacks 8, and 8 + 24 + 16 is valid. The top bit makes the
    // count negative.
    const Case cases[] = {
        { "8 zero bytes", u64(0), true },
        { "12 bytes", QByteArray(12, '\0'), false },
        { "24 bytes with remote count 1", u64(1) + u64(0) + u64(0), false },
        { "remote and one source", u64(2) + QByteArray(24, '\0') + u64(7) + QByteArray(8, '\0'), true },
        { "half a source", u64(0) + u64(7), false },
        { "negative count", u64(quint64(1) << 63) + QByteArray(24, '\0'), false },
    };
    for (const Case& c : cases) {
        if (c.valid)
            EXPECT_NO_THROW(components::decode(c.bytes)) << c.name;
        else
            EXPECT_THROW(components::decode(c.bytes), RetentionError) << c.name;
    }
    const RetainedComponents value { MetricAggregate { 10, 5, 20, 2 }, { { 100, 1.5 }, { 101, -2 } } };
    EXPECT_EQ(components::encode(value).size(), 8 + 24 + 32);
    EXPECT_EQ(components::decode(components::encode(value)), value);
    EXPECT_EQ(components::decode(u64(0)), RetainedComponents {});
}

TEST(Ingestion, BucketsOfAllThreeLevels)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    const qint64 hourStart = baseDay + 3600 * 5;
    ingest(*t.store, { cpuSample(server, hourStart + 10, 1), cpuSample(server, hourStart + 20, 2),
                         cpuSample(server, hourStart + 310, 3) });
    // Seconds +10 and +20 share the bucket from 0 to 299, while +310 falls into the next one. The
    // hour and the day average all three: (1 + 2 + 3) / 3 = 2.
    EXPECT_EQ(levelRow(*t.store, 300, server, "cpu", hourStart), (LevelRow { 1.5, 1, 2, 2, 0 }));
    EXPECT_EQ(levelRow(*t.store, 300, server, "cpu", hourStart + 300), (LevelRow { 3, 3, 3, 1, 0 }));
    EXPECT_EQ(levelRow(*t.store, 3600, server, "cpu", hourStart), (LevelRow { 2, 1, 3, 3, 0 }));
    EXPECT_EQ(levelRow(*t.store, 86400, server, "cpu", baseDay), (LevelRow { 2, 1, 3, 3, 0 }));

    // The same seconds again, in a later transaction: nothing changes.
    ingest(*t.store, { cpuSample(server, hourStart + 10, 50), cpuSample(server, hourStart + 310, 50) });
    EXPECT_EQ(levelRow(*t.store, 3600, server, "cpu", hourStart), (LevelRow { 2, 1, 3, 3, 0 }));
    // A new second adds to the stored sources.
    ingest(*t.store, { cpuSample(server, hourStart + 3599, 6) });
    // (1 + 2 + 3 + 6) / 4 = 3. Second 3599 is the last of the hour, so it lands in the 5-minute
    // bucket at 3300.
    EXPECT_EQ(levelRow(*t.store, 3600, server, "cpu", hourStart), (LevelRow { 3, 1, 6, 4, 0 }));
    EXPECT_EQ(levelRow(*t.store, 300, server, "cpu", hourStart + 3300), (LevelRow { 6, 6, 6, 1, 0 }));
}

TEST(Ingestion, ReceiptsSplitAtMidnight)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    ingest(*t.store, { cpuSample(server, baseDay - 1, 1), cpuSample(server, baseDay, 1), cpuSample(server, baseDay + 5, 1) });
    const QString id = json::uuidText(server);
    t.store->pool().read([&](SqliteConnection& db) {
        const QByteArray before = StatsStore::loadReceipt(id, baseDay - 86400, db);
        const QByteArray after = StatsStore::loadReceipt(id, baseDay, db);
        // One bit per second, lowest bit first: 86400 / 8 = 10800 bytes. The second before
        // midnight is 86399, bit 7 of byte 10799, hence 0x80; seconds 0 and 5 of the next day set
        // 0x01 and 0x20, together 0x21.
        EXPECT_EQ(before.size(), 10800);
        EXPECT_EQ(quint8(before[10799]), 0x80);
        EXPECT_EQ(before.count('\0'), 10799);
        EXPECT_EQ(quint8(after[0]), 0x21);
        EXPECT_EQ(after.count('\0'), 10799);
        // A day without samples reads as a full-length block of zeros, not as an empty array.
        EXPECT_EQ(StatsStore::loadReceipt(id, baseDay + 86400, db), QByteArray(10800, '\0'));
    });
}

TEST(Ingestion, FrontierCodeKeepsEarlierSecondsOut)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    const qint64 bucket = baseDay + 600;
    // A remote aggregate covering the bucket's first 120 seconds.
    t.store->pool().writeTransaction([&](SqliteConnection& db) {
        const qint64 id = StatsStore::seriesId(json::uuidText(server), "cpu", db);
        StatsStore::writeComponent(RetainedComponents { MetricAggregate { 10, 5, 20, 2 }, {} }, 300, id, bucket,
            bucket + 120, db);
    });
    EXPECT_EQ(levelRow(*t.store, 300, server, "cpu", bucket), (LevelRow { 10, 5, 20, 2, 122 }));
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_components"), 0);

    // The frontier is the first second the remote part does not cover, so 119 is already counted
    // in it and 120 is the first to add: (10 * 2 + 4) / 3 = 8. A local sample leaves the code at
    // 122.
    ingest(*t.store, { cpuSample(server, bucket + 119, 100) });
    EXPECT_EQ(levelRow(*t.store, 300, server, "cpu", bucket), (LevelRow { 10, 5, 20, 2, 122 }));
    ingest(*t.store, { cpuSample(server, bucket + 120, 4) });
    EXPECT_EQ(levelRow(*t.store, 300, server, "cpu", bucket), (LevelRow { 8, 4, 20, 3, 122 }));
    // The bucket ended long ago: the value is folded into the row, no sources are kept.
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_components"), 0);
}

TEST(Ingestion, FrontierCodes)
{
    struct Case {
        qint64 frontier, code;
    };
    const qint64 bucket = 3600 * 10;
    // Code 0 stands for no remote part and 1 for a bucket covered to its end or beyond. Anything
    // between is the offset plus 2, which keeps those two values free: bucket + 3599 gives 3601.
    for (const Case& c : { Case { 0, 0 }, Case { bucket, 2 }, Case { bucket + 120, 122 }, Case { bucket + 3599, 3601 },
             Case { bucket + 3600, 1 }, Case { bucket + 9000, 1 } }) {
        EXPECT_EQ(retention::encodeFrontier(c.frontier, bucket, 3600), c.code) << c.frontier;
        // Encoding loses how far a frontier lies past the end: bucket + 9000 becomes 1, which
        // decodes to bucket + 3600. The round trip is therefore checked only up to the end.
        if (c.frontier <= bucket + 3600) {
            EXPECT_EQ(retention::decodeFrontier(c.code, bucket, 3600), c.frontier) << c.frontier;
        }
    }
}

TEST(Ingestion, LevelsBeforeTheirWindowAreSkipped)
{
    // Policy 3 / 30 / 365 days; a sample 31 days old reaches hourly and daily only.
    TempStore t;
    t.store->setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    const QUuid server = QUuid::createUuid();
    const qint64 old = qint64(t.clock.now()) - 31 * 86400;
    ingest(*t.store, { cpuSample(server, old, 7) });
    EXPECT_FALSE(levelRow(*t.store, 300, server, "cpu", retention::alignDown(old, 300)));
    EXPECT_TRUE(levelRow(*t.store, 3600, server, "cpu", retention::alignDown(old, 3600)));
    EXPECT_TRUE(levelRow(*t.store, 86400, server, "cpu", retention::alignDown(old, 86400)));
    // The day's receipt is written although one level was skipped, so the second is still marked
    // as counted.
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_receipts"), 1);
}

TEST(Ingestion, NonFiniteMetricsAreLeftOut)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    ServerStats s = cpuSample(server, baseDay + 100, std::nan(""));
    ingest(*t.store, { s });
    // Only the bad metric is dropped, not the whole sample. SQLite stores NaN as NULL, which the
    // NOT NULL average column would refuse.
    EXPECT_FALSE(levelRow(*t.store, 300, server, "cpu", baseDay));
    EXPECT_TRUE(levelRow(*t.store, 300, server, "mem.total", baseDay));
}

TEST(Ingestion, OldSampleWithRawRowIsNotIngestedAgain)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    const qint64 old = qint64(t.clock.now()) - 5 * 86400;
    t.store->recordSample(cpuSample(server, old, 1)); // no policy yet: stored raw
    t.store->flush();
    t.store->setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    // The first second has a raw row and is left out. The next has none, is too old to get one
    // under the policy and goes straight into the buckets. Counting both would give an average of
    // 2.5 and a count of 2.
    t.store->recordSamples({ cpuSample(server, old, 2), cpuSample(server, old + 1, 3) });
    t.store->flush();
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM snapshots"), 1);
    EXPECT_EQ(levelRow(*t.store, 300, server, "cpu", retention::alignDown(old, 300)), (LevelRow { 3, 3, 3, 1, 0 }));
}
