// The fast read paths give what the plain ones give: metric values read
// straight from raw rows equal the retained metrics of the samples read back,
// chart samples built from a layout equal ServerStats::fromRetainedMetrics,
// and raw buckets averaged in one pass equal the GROUP BY over the rows.

#include "StoreTestSupport.h"

#include "model/JsonCoding.h"
#include "store/RawMetricReader.h"
#include "store/RetainedSampleLayout.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace storetest;

namespace {

// The result's own id is new on each call while the command id comes from the caller, so two
// results with the same command and label fall under the same metric key.
CustomCommandResult custom(const QUuid& command, const QString& label, std::optional<double> value)
{
    CustomCommandResult result;
    result.id = QUuid::createUuid();
    result.commandId = command;
    result.label = label;
    result.output = "x";
    result.numericValue = value;
    return result;
}

// Samples that exercise every family of keys and the rules of flattening.
QList<ServerStats> varied(const QUuid& server, qint64 from)
{
    const QUuid command = QUuid::createUuid();
    QList<ServerStats> samples;
    for (int i = 0; i < 6; ++i) {
        // The disk counts run 0, 1, 2, 0, 1, 2 over the six samples. Four containers are needed
        // because the lines below change indexes 0 to 3.
        ServerStats s = sample(server, from + 10 * i, i % 3, 4, 1);
        // The lists have 0, 1, 2, 3, 0 and 1 entries, so they are cut off at the end; for i = 2
        // the list is 0.5 and 0.25.
        s.loadAverage = QList<double> { 0.5, 0.25, 0.125 }.mid(0, i % 4);
        s.docker.containers[1].state = ContainerState::exited;
        s.docker.containers[2].state = ContainerState::paused;
        // The name is copied before container 0 is renamed below. In the other order the two would
        // share a name in every sample, the dotted one included.
        s.docker.containers[3].name = s.docker.containers[0].name; // the later one counts
        s.docker.containers[3].cpuPercent = 77;
        // A dot in the name clashes with the separator of keys such as container.api.beta.cpu, so
        // splitting a key at its first dots would find the wrong name.
        s.docker.containers[0].name = i % 2 ? "api.beta" : "app-0";
        // Two numeric results share command and label: for i = 2 they are 3 and 5 under one key,
        // and both read paths have to settle on the same one. The result between them has no
        // number.
        s.customResults = { custom(command, "p.95", 1.5 * i), custom(command, "text", std::nullopt),
            custom(command, "p.95", 2.5 * i) };
        // SQLite stores a bound NaN as NULL, so what is read back differs from what was recorded.
        // NaN is also unequal to itself, so one left in either map would fail the comparison.
        if (i == 4)
            s.cpu.usagePercent = std::nan("");
        samples.append(s);
    }
    return samples;
}

} // namespace

TEST(ReadEquivalence, RawRowValuesAreTheRetainedMetricsOfTheSamples)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    // Containers as text (no policy yet), then as payloads.
    t.store->recordSamples(varied(server, baseDay));
    t.store->flush();
    t.store->setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    // The offset keeps this batch, at +100 to +150, clear of the first, at +0 to +50, so the
    // twelve timestamps are distinct.
    t.store->recordSamples(varied(server, baseDay + 100));
    t.store->flush();
    t.store->pool().writeTransaction([&](SqliteConnection& db) {
        // A damaged payload falls back to the text; a load list can miss its first entry.
        db.run("UPDATE snapshot_container_payloads SET payload = x'00ff' WHERE id = (SELECT MIN(id) FROM snapshot_container_payloads)");
        // The sample at +10 was recorded with a single load value, 0.5. After the update it has a
        // second value without a first, which the lists above, filled from the front, do not
        // produce.
        db.run("UPDATE snapshots SET load_1 = NULL, load_5 = 0.7 WHERE ts = ?", baseDay + 10);
    });
    t.store->pool().read([&](SqliteConnection& db) {
        // The expected maps come from the samples as read back, not as recorded, so the edits
        // above apply to both sides.
        QMap<qint64, QHash<QString, double>> expected;
        for (const ServerStats& s : StatsStore::fetchRawSnapshots(server, baseDay, baseDay + 200, db))
            expected.insert(s.timestamp.toSecsSinceEpoch(), s.retainedMetrics());
        QMap<qint64, QHash<QString, double>> read;
        RawMetricReader reader(db, json::uuidText(server));
        reader.read(baseDay, baseDay + 200, [&](qint64 ts, const StatsStore::MetricValues& values) {
            // Indexing creates the entry even when no values are passed, so a snapshot without
            // metrics still counts as a timestamp.
            QHash<QString, double>& row = read[ts];
            for (const StatsStore::MetricValue& value : values) {
                // The insert below would silently overwrite a key reported twice, so a duplicate
                // has to be caught before it.
                EXPECT_FALSE(row.contains(*value.key)) << value.key->toStdString();
                row.insert(*value.key, value.value);
            }
        });
        // Two empty maps would compare equal, so the size is checked first. A failed assertion
        // leaves the lambda, not the test.
        ASSERT_EQ(read.size(), 12);
        EXPECT_EQ(read, expected);
    });
}

TEST(ReadEquivalence, ChartSamplesAreTheSamplesRebuiltFromTheirMaps)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Names may contain dots or be empty, and parts may be missing: 'disk./mnt/data.used.used' is
    // the used value of a mount that itself ends in '.used', 'disk.total' has no mount, and load.5
    // is absent between its neighbours. Unknown keys are here because both builders have to treat
    // them alike.
    const QStringList keys { "cpu", "cores", "mem.total", "mem.used", "mem.available", "mem.percent", "docker.running",
        "docker.stopped", "load.1", "load.15", "disk./.total", "disk./.used", "disk./.percent", "disk./mnt/data.used.used",
        "disk./mnt/data.used.available", "disk./boot.total", "disk.total", "disk..used", "container.api.beta.cpu",
        "container.api.beta.memory", "container.web.cpu", "container.db.memory", "container..cpu",
        "custom." + id + ".p.95", "custom." + id + ".", "custom.not-a-uuid.x", "custom." + id, "other" };
    RetainedSampleLayout layout;
    // Position matters: the n-th key added belongs to the n-th entry of the values passed to
    // sample(), so both follow the order of keys.
    for (const QString& key : keys)
        layout.add(key);
    const QUuid server = QUuid::createUuid();
    // Two points: every key, and every third key.
    for (const int stride : { 1, 3 }) {
        // Entries not set below stay empty. With stride 3 ten of the 28 keys have a value, so
        // load.15 comes without load.1 and the root disk has a percentage but no total.
        std::vector<std::optional<MetricAggregate>> values(size_t(keys.size()));
        RetentionMap map;
        for (qsizetype i = 0; i < keys.size(); i += stride) {
            // The average differs from key to key, so a value that lands in the wrong field shows
            // up: for i = 3 it is 4.5 with a count of 4. The largest, 28.5, stays below the high
            // of 40.
            const MetricAggregate aggregate { 1.5 + double(i), 1, 40, qint64(i + 1) };
            values[size_t(i)] = aggregate;
            map.insert(keys[i], aggregate);
        }
        ServerStats built = layout.sample(server, baseDay, 300, values, map);
        ServerStats expected = ServerStats::fromRetainedMetrics(server, baseDay, 300, map);
        // Identities are new random ones; custom results come in no set order.
        built.id = expected.id;
        auto byLabel = [](const CustomCommandResult& x, const CustomCommandResult& y) { return x.label < y.label; };
        std::sort(built.customResults.begin(), built.customResults.end(), byLabel);
        std::sort(expected.customResults.begin(), expected.customResults.end(), byLabel);
        // The loop below indexes both lists together, so the sizes must match first. Ids are
        // copied only after the sort, when matching results stand at the same position.
        ASSERT_EQ(built.customResults.size(), expected.customResults.size()) << stride;
        for (qsizetype i = 0; i < built.customResults.size(); ++i)
            built.customResults[i].id = expected.customResults[i].id;
        EXPECT_EQ(built.toJson().toCompactJson(), expected.toJson().toCompactJson()) << stride;
        EXPECT_EQ(built.retention, expected.retention);
        EXPECT_EQ(built.retentionInterval, expected.retentionInterval);
    }
}

TEST(ReadEquivalence, RawBucketsAreTheGroupByOfTheRows)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    QList<ServerStats> samples;
    // None of the tested widths is a multiple of 7, so buckets hold uneven numbers of samples: one
    // or two when the width is 10.
    for (qint64 ts = baseDay; ts < baseDay + 3600; ts += 7) {
        ServerStats s = sample(server, ts, ts % 3 == 0 ? 0 : 2, 0, 0);
        s.uptime = QString("up %1").arg(ts % 5);
        s.cpu.coreCount = 4 + ts % 3;
        // The source is stored as text and 'live' sorts after 'daemon', so MAX(source) gives
        // daemon only for a bucket without a live sample.
        s.source = ts % 11 == 0 ? StatsSource::daemon : StatsSource::live;
        // The sample at +84 is alone in its ten-second bucket and has neither disks nor load
        // averages, so buckets that lack both are covered.
        if (ts % 4 == 0)
            s.loadAverage = {};
        samples.append(s);
    }
    t.store->recordSamples(samples);
    t.store->flush();
    t.store->pool().writeTransaction([](SqliteConnection& db) {
        // Odd and even timestamps get different suffixes, so a bucket can see two filesystem names
        // for one mount and has to keep the greater text, as MAX does.
        db.exec("UPDATE disk_metrics SET filesystem = filesystem || '-' || (ts % 2)");
    });
    t.store->pool().read([&](SqliteConnection& db) {
        for (const qint64 width : { 10, 60, 900 }) {
            const QList<ServerStats> buckets = StatsStore::fetchBucketedSnapshots(server, baseDay + 5, baseDay + 3000, width, db);
            // Integer division takes ts down to its bucket start. The sample at +7 belongs to the
            // ten-second bucket at +0, so a bucket's time can lie before the start of the
            // requested range.
            SqliteStatement q = db.prepare(
                "SELECT ts / ? * ? AS b, AVG(cpu_percent), MAX(cpu_cores), AVG(mem_used_mb), AVG(load_1), AVG(load_15), "
                "MAX(uptime), MAX(source), COUNT(*) FROM snapshots WHERE server_id = ? AND ts BETWEEN ? AND ? "
                "GROUP BY b ORDER BY b");
            q.bindAll(width, width, json::uuidText(server), baseDay + 5, baseDay + 3000);
            qsizetype i = 0;
            while (q.step()) {
                // This guards the index below. The check after the loop catches the opposite case,
                // buckets that the query does not have.
                ASSERT_LT(i, buckets.size()) << width;
                const ServerStats& s = buckets[i++];
                EXPECT_EQ(s.timestamp.toSecsSinceEpoch(), q.int64(0)) << width;
                EXPECT_DOUBLE_EQ(s.cpu.usagePercent, q.real(1)) << width;
                EXPECT_EQ(s.cpu.coreCount, q.int64(2)) << width;
                EXPECT_DOUBLE_EQ(s.memory.usedMB, q.real(3)) << width;
                // AVG skips NULL and is itself NULL only when the group has no value, so the list
                // has to be empty exactly when no sample in the bucket had a first load value.
                if (q.isNull(4)) {
                    EXPECT_TRUE(s.loadAverage.isEmpty()) << width;
                } else {
                    ASSERT_EQ(s.loadAverage.size(), 3) << width;
                    EXPECT_DOUBLE_EQ(s.loadAverage[0], q.real(4)) << width;
                    EXPECT_DOUBLE_EQ(s.loadAverage[2], q.real(5)) << width;
                }
                EXPECT_EQ(s.uptime, q.text(6)) << width;
                EXPECT_EQ(s.source == StatsSource::daemon ? QString("daemon") : QString("live"), q.text(7)) << width;
                EXPECT_TRUE(s.docker.containers.isEmpty());
            }
            EXPECT_EQ(i, buckets.size()) << width;

            SqliteStatement d = db.prepare(
                "SELECT ts / ? * ? AS b, mount_point, MAX(filesystem), AVG(used_gb), AVG(usage_percent) FROM disk_metrics "
                "WHERE server_id = ? AND ts BETWEEN ? AND ? GROUP BY b, mount_point ORDER BY b, mount_point");
            d.bindAll(width, width, json::uuidText(server), baseDay + 5, baseDay + 3000);
            QStringList expectedDisks, builtDisks;
            while (d.step())
                expectedDisks << QString("%1 %2 %3 %4 %5").arg(d.int64(0)).arg(d.text(1), d.text(2)).arg(d.real(3)).arg(d.real(4));
            // The rows are listed in the order of the buckets and of the disks inside them, so the
            // disks must also be sorted by mount point. Default formatting keeps six significant
            // digits, which hides tiny differences in summing.
            for (const ServerStats& s : buckets) {
                for (const DiskStats& disk : s.disk)
                    builtDisks << QString("%1 %2 %3 %4 %5")
                                      .arg(s.timestamp.toSecsSinceEpoch())
                                      .arg(disk.mountPoint, disk.filesystem)
                                      .arg(disk.usedGB)
                                      .arg(disk.usagePercent);
            }
            EXPECT_EQ(builtDisks, expectedDisks) << width;
        }
    });
}
