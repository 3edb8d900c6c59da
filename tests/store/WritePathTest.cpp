// Buffered writes: what one sample becomes, failures that stay local to one
// sample, and writes that go on while another process reads.

#include "StoreTestSupport.h"

#include "model/JsonCoding.h"
#include "store/StoreError.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtEndian>

#include <cstring>

#include <cmath>

using namespace storetest;

namespace {

// Decodes with Python's zlib, so the stored format is checked by something other than the store's
// own code. The window value -15 means raw deflate, without the zlib header and checksum. The
// result travels back as hex, because binary bytes might not survive text output. It is read as
// Latin-1, which suits payloads of plain ASCII JSON.
QString inflateWithPython(const QString& hex)
{
    QProcess python;
    python.start("python3", { "-c", "import sys,zlib; sys.stdout.write(zlib.decompress(bytes.fromhex(sys.argv[1]), -15).hex())", hex });
    python.waitForFinished(30000);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QString::fromLatin1(QByteArray::fromHex(python.readAllStandardOutput()));
}

// The same decoding for binary payloads, kept as bytes because their zero bytes and numbers are
// compared one by one.
QByteArray inflateWithPythonBytes(const QString& hex)
{
    QProcess python;
    python.start("python3", { "-c", "import sys,zlib; sys.stdout.write(zlib.decompress(bytes.fromhex(sys.argv[1]), -15).hex())", hex });
    python.waitForFinished(30000);
    EXPECT_EQ(python.exitCode(), 0);
    return QByteArray::fromHex(python.readAllStandardOutput());
}

// Midnight UTC two days after the base day, so the ages in these tests can be counted in whole
// days.
const double now = double(baseDay) + 86400 * 2;

} // namespace

// With a policy set, containers go to a payload table and the text column stays NULL. Only
// containers that are not stopped are kept: app-1 has exited, so app-0 and app-2 remain.
TEST(WritePath, ContainerPayloadIsRawDeflateOfTheKeptContainers)
{
    TempStore t(now);
    t.store->setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    ServerStats s = sample(QUuid::createUuid(), qint64(now) - 30, 1, 3);
    s.docker.containers[1].state = ContainerState::exited;
    t.store->recordSample(s);
    t.store->flush();

    // The shell separates columns with a bar, which occurs in neither hex digits nor the other two
    // values. quote() writes a NULL as the word, so it can be told from empty text.
    const QStringList row = sqliteShell(t.path,
        "SELECT hex(p.payload), quote(s.containers_json), s.docker_running FROM snapshots s "
        "JOIN snapshot_container_payloads p ON p.id = s.containers_payload_id;\n")
                                .trimmed()
                                .split('|');
    ASSERT_EQ(row.size(), 3);
    EXPECT_EQ(row[1], "NULL");
    // Still 3 although one container has exited: the column takes the sample's own total, which
    // this test left alone, and does not count the kept containers.
    EXPECT_EQ(row[2], "3");
    const QJsonArray containers = QJsonDocument::fromJson(inflateWithPython(row[0]).toUtf8()).array();
    ASSERT_EQ(containers.size(), 2);
    EXPECT_EQ(containers[0].toObject()["name"].toString(), "app-0");
    EXPECT_EQ(containers[1].toObject()["name"].toString(), "app-2");
}

// The policy decides the storage form, and the default is readable JSON in the snapshot row. A
// sample whose containers are all stopped stores NULL instead of an empty array, while its two
// counts still tell that two existed.
TEST(WritePath, WithoutPolicyContainersStayText)
{
    TempStore t(now);
    ServerStats s = sample(QUuid::createUuid(), qint64(now) - 30, 1, 2);
    t.store->recordSample(s);
    ServerStats allStopped = sample(QUuid::createUuid(), qint64(now) - 30, 1, 2);
    allStopped.docker.containers[0].state = ContainerState::dead;
    allStopped.docker.containers[1].state = ContainerState::stopped;
    allStopped.docker.totalRunning = 0;
    allStopped.docker.totalStopped = 2;
    t.store->recordSample(allStopped);
    t.store->flush();
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM snapshot_container_payloads"), 0);
    EXPECT_EQ(sqliteShell(t.path,
                  QString("SELECT json_array_length(containers_json), docker_running, docker_stopped FROM snapshots "
                          "WHERE server_id = '%1';\nSELECT quote(containers_json), docker_running, docker_stopped "
                          "FROM snapshots WHERE server_id = '%2';\n")
                      .arg(json::uuidText(s.serverId), json::uuidText(allStopped.serverId))),
        "2|2|0\nNULL|0|2\n");
}

TEST(WritePath, ReceiptsAndComponentsInflateIndependently)
{
    TempStore t(now);
    t.store->setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    const QUuid server = QUuid::createUuid();
    // Older than the 3 full-detail days: folded into the levels, no raw row.
    const qint64 old = baseDay - 86400 * 2 + 5;
    t.store->recordSample(sample(server, old));
    t.store->flush();
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM snapshots"), 0);
    // Samples that keep a raw row leave an entry here for a later roll-up. This one went straight
    // into the levels, so nothing is left to do.
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_dirty"), 0);
    // A bucket that long over keeps no per-second sources.
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_components"), 0);

    // The receipts hold one bit for each second of a day: 86400 / 8 = 10800 bytes. Second 5 is bit
    // 5 of byte 0, counted from the lowest, which gives 0x20, and the other 10799 bytes stay zero.
    const QByteArray bits = inflateWithPythonBytes(
        sqliteShell(t.path, "SELECT hex(bits) FROM history_receipts;\n").trimmed());
    ASSERT_EQ(bits.size(), 10800);
    EXPECT_EQ(quint8(bits[0]), 0x20);
    EXPECT_EQ(bits.count('\0'), 10799);

    // A sample of the last hour, rolled up: its 5-minute bucket keeps its
    // sources while a daemon delivery for part of it can still come.
    const qint64 recent = qint64(now) - 1800 + 7;
    t.store->recordSample(sample(server, recent));
    t.store->flush();
    t.store->runHistoryMaintenance(at(qint64(now))).waitForFinished();
    const QString cpu = sqliteShell(t.path,
        "SELECT hex(c.payload) FROM history_components c JOIN history_series s ON s.id = c.series_id "
        "WHERE s.metric = 'cpu' AND c.level = 300;\n")
                            .trimmed();
    const QByteArray payload = inflateWithPythonBytes(cpu);
    // Eight leading bytes, then 16 for each source: the second as a little-endian integer and the
    // value as a double. One sample in the bucket gives 24 bytes in all.
    ASSERT_EQ(payload.size(), 8 + 16);
    EXPECT_EQ(qFromLittleEndian<quint64>(payload.constData()), 0u);
    EXPECT_EQ(qFromLittleEndian<quint64>(payload.constData() + 8), quint64(recent));
    double value;
    // Copied out, since the bytes in the array need not be aligned for a double.
    std::memcpy(&value, payload.constData() + 16, 8);
    // The timestamp ends in 07, so the value is 12.5 + 7 = 19.5, stored without rounding.
    EXPECT_EQ(value, 12.5 + double(recent % 50));
    // This also covers the four-day-old sample: no level other than 5 minutes holds sources for
    // either of the two.
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_components WHERE level <> 300"), 0);
}

// The bad sample stands between two good ones, so the last one shows that the flush goes on after
// a failure. The failure has to undo everything the bad sample had begun, including its first disk
// row, which was valid by itself.
TEST(WritePath, OneBadSampleDoesNotCostTheOthers)
{
    TempStore t(now);
    const QUuid good1 = QUuid::createUuid(), bad = QUuid::createUuid(), good2 = QUuid::createUuid();
    ServerStats broken = sample(bad, qint64(now) - 10, 2);
    broken.disk[1].mountPoint = broken.disk[0].mountPoint; // violates the disk key
    t.store->recordSample(sample(good1, qint64(now) - 10));
    t.store->recordSample(broken);
    t.store->recordSample(sample(good2, qint64(now) - 10));
    testing::internal::CaptureStdout();
    t.store->flush();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("StatsStore flush failed: "), std::string::npos);
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM snapshots"), 2);
    EXPECT_EQ(queryInt(*t.store, QString("SELECT count(*) FROM snapshots WHERE server_id = '%1'").arg(json::uuidText(bad))), 0);
    EXPECT_EQ(queryInt(*t.store, QString("SELECT count(*) FROM disk_metrics WHERE server_id = '%1'").arg(json::uuidText(bad))), 0);
    EXPECT_EQ(queryInt(*t.store, QString("SELECT count(*) FROM history_dirty WHERE server_id = '%1'").arg(json::uuidText(bad))), 0);
    // Two disks for each of the two good samples.
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM disk_metrics"), 4);
}

TEST(WritePath, OldSamplesOfTwoServersReachTheLevels)
{
    TempStore t(now);
    t.store->setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    const qint64 old = baseDay - 86400 * 2;
    // The same server and second twice: the second changes nothing.
    t.store->recordSamples({ sample(QUuid::createUuid(), old + 10), sample(QUuid::createUuid(), old + 20) });
    t.store->flush();
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_receipts"), 2);
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_5m r JOIN history_series s ON s.id = r.series_id "
                                 "WHERE s.metric = 'cpu'"),
        2);
}

// Checks three kinds of target. Plain figures become 0, load averages become NULL, and JSON needs
// its own treatment because it cannot express NaN or infinity.
TEST(WritePath, NonFiniteValuesAreStoredAsZeroOrNull)
{
    // No policy is set, so the containers stay as text, which the JSON functions below can read.
    TempStore t(now);
    ServerStats s = sample(QUuid::createUuid(), qint64(now) - 10, 1);
    s.cpu.usagePercent = std::nan("");
    s.memory.usedMB = std::numeric_limits<double>::infinity();
    s.disk[0].usagePercent = std::nan("");
    // Two values only: the first is not finite and the third is missing, and both end up as NULL
    // around the 0.5.
    s.loadAverage = { std::nan(""), 0.5 };
    // JSON columns: a container figure becomes 0, a custom value is left out.
    s.docker.containers[0].cpuPercent = std::nan("");
    s.docker.containers[0].memoryUsageMB = -std::numeric_limits<double>::infinity();
    s.customResults = { { QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("q"), QStringLiteral("inf"),
        std::numeric_limits<double>::infinity(), false } };
    t.store->recordSample(s);
    t.store->flush();
    // json_type gives NULL only when the key is absent; a stored JSON null would give the text
    // null and turn the 1 into a 0. The output text "inf" is an ordinary string and stays.
    EXPECT_EQ(sqliteShell(t.path, "SELECT cpu_percent, mem_used_mb, quote(load_1), load_5, quote(load_15) FROM snapshots;\n"
                              "SELECT usage_percent FROM disk_metrics;\n"
                              "SELECT json_extract(containers_json, '$[0].cpuPercent'), "
                              "json_extract(containers_json, '$[0].memoryUsageMB'), "
                              "json_type(custom_json, '$[0].numericValue') IS NULL, json_extract(custom_json, '$[0].output') "
                              "FROM snapshots;\n"),
        "0.0|0.0|NULL|0.5|NULL\n0.0\n0|0|1|inf\n");
}

// A list may be shorter than the three columns. Its values fill them from the left, and the rest
// become NULL, not 0.
TEST(WritePath, LoadAverageColumnsFollowTheListLength)
{
    TempStore t(now);
    const QUuid server = QUuid::createUuid();
    const QList<QList<double>> loads { {}, { 1.0 }, { 1.0, 2.0 }, { 1.0, 2.0, 3.0 } };
    for (int i = 0; i < loads.size(); ++i) {
        // Each sample gets its own second, because a later sample of the same second would replace
        // the earlier row.
        ServerStats s = sample(server, qint64(now) - 100 + i);
        s.loadAverage = loads[i];
        t.store->recordSample(s);
    }
    t.store->flush();
    EXPECT_EQ(sqliteShell(t.path, "SELECT quote(load_1), quote(load_5), quote(load_15) FROM snapshots ORDER BY ts;\n"),
        "NULL|NULL|NULL\n1.0|NULL|NULL\n1.0|2.0|NULL\n1.0|2.0|3.0\n");
}

// The volume list is kept once for each server, outside the snapshots. A sample replaces it only
// when it is live, newer than the stored time and different in content.
TEST(WritePath, VolumesChangeOnlyForNewerDifferentLiveLists)
{
    TempStore t(now);
    const QUuid server = QUuid::createUuid();
    const qint64 base = qint64(now) - 1000;
    struct Step {
        qint64 ts;
        int volumes;
        StatsSource source;
        qint64 expectedUpdatedTs;
        int expectedVolumes;
    };
    // The steps build on each other, so their order matters. The stored time stays at the base
    // through the middle three, each of which fails one condition, and moves only with the last,
    // which meets them all.
    const Step steps[] = {
        { base, 1, StatsSource::live, base, 1 },
        { base + 10, 1, StatsSource::live, base, 1 },          // same list: kept
        { base + 20, 2, StatsSource::daemon, base, 1 },        // daemon: never
        { base - 10, 3, StatsSource::live, base, 1 },          // older: kept
        { base + 30, 2, StatsSource::live, base + 30, 2 },     // newer, different
    };
    for (const Step& step : steps) {
        ServerStats s = sample(server, step.ts, 1, 0, step.volumes);
        s.source = step.source;
        t.store->recordSample(s);
        // Flushed at every step, so that each sample is judged against what the one before it
        // left.
        t.store->flush();
        EXPECT_EQ(queryInt(*t.store, "SELECT updated_ts FROM server_volumes"), step.expectedUpdatedTs);
        EXPECT_EQ(queryInt(*t.store, "SELECT json_array_length(volumes_json) FROM server_volumes"), step.expectedVolumes);
    }
}

// The first sample has three disks and the second only one. Replacing rows by mount point alone
// would leave /data1 and /data2 behind, so the old disks of that second have to be removed first.
TEST(WritePath, LaterSampleOfTheSameSecondReplacesTheRowAndItsDisks)
{
    TempStore t(now);
    const QUuid server = QUuid::createUuid();
    t.store->recordSamples({ sample(server, qint64(now) - 10, 3), sample(server, qint64(now) - 10, 1) });
    t.store->flush();
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM snapshots"), 1);
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM disk_metrics"), 1);
}

// No flush is called here: the samples exist only in the buffer until the reopen destroys the old
// store, which has to write them out.
TEST(WritePath, BufferedSamplesAreWrittenWhenTheStoreCloses)
{
    TempStore t(now);
    for (int i = 0; i < 10; ++i)
        t.store->recordSample(sample(QUuid::createUuid(), qint64(now) - i));
    t.reopen();
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM snapshots"), 10);
}

TEST(WritePath, DelayedFlushWritesOneBatch)
{
    TempStore t(now);
    for (int i = 0; i < 10; ++i)
        t.store->recordSample(sample(QUuid::createUuid(), qint64(now) - i));
    // Waits for the flush that recording has scheduled by itself, instead of asking for one.
    t.store->waitForBackgroundWork();
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM snapshots"), 10);
    // One entry for each of the ten servers, to be rolled up later.
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_dirty"), 10);
}

// A reader that keeps a transaction open in another process must not hold up the flush, and must
// not see its rows either. That is how SQLite's write-ahead log behaves.
TEST(WritePath, FlushIsNotBlockedByAReaderInTheSqliteShell)
{
    TempStore t(now);
    t.store->recordSample(sample(QUuid::createUuid(), qint64(now) - 100));
    t.store->flush();

    // Run by hand because the shell has to stay alive across the flush, while the shared helper
    // runs a script to its end.
    QProcess shell;
    shell.start("sqlite3", { "-batch", t.path });
    ASSERT_TRUE(shell.waitForStarted());
    // BEGIN alone takes no snapshot in SQLite; the first SELECT does. The test therefore waits for
    // its answer before it writes anything.
    shell.write("BEGIN;\nSELECT count(*) FROM snapshots;\n");
    QByteArray seen;
    while (!seen.contains('\n') && shell.waitForReadyRead(30000))
        seen += shell.readAllStandardOutput();
    EXPECT_EQ(seen, "1\n");

    for (int i = 0; i < 20; ++i)
        t.store->recordSample(sample(QUuid::createUuid(), qint64(now) - i));
    t.store->flush();
    // One sample from before the reader and twenty written while its transaction is open.
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM snapshots"), 21);

    // The shell's transaction still sees its snapshot.
    shell.write("SELECT count(*) FROM snapshots;\nCOMMIT;\nSELECT count(*) FROM snapshots;\n.quit\n");
    shell.closeWriteChannel();
    shell.waitForFinished(30000);
    // Inside the transaction the count is still 1, and after COMMIT it is 21. The first answer was
    // already read above and does not appear again.
    EXPECT_EQ(shell.readAllStandardOutput(), "1\n21\n");
}

// Removal has to hold for samples recorded before it, which may still be in the buffer, and for
// samples that arrive after it.
TEST(WritePath, SamplesOfARemovedServerAreNotWritten)
{
    TempStore t(now);
    const QUuid removed = QUuid::createUuid(), kept = QUuid::createUuid();
    t.store->recordSample(sample(removed, qint64(now) - 20));
    t.store->deleteServerData(removed).waitForFinished();
    t.store->recordSample(sample(kept, qint64(now) - 20));
    t.store->recordSample(sample(removed, qint64(now) - 10));
    t.store->flush();
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM snapshots"), 1);
    // The builder adds one volume to each sample, so a second row here would belong to the removed
    // server.
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM server_volumes"), 1);
}

// Keeps committing and checks that the log stays bounded while the data arrives in the main file.
TEST(WritePath, TheLogIsCopiedIntoTheFileBesideTheWrites)
{
    TempStore t(now);
    t.store->pool().writeTransaction([](SqliteConnection& db) { db.exec("CREATE TABLE filler (b BLOB)"); });
    // 32 MB in 128 commits; without checkpoints the log would hold them all.
    for (int i = 0; i < 128; ++i) {
        t.store->pool().writeTransaction([](SqliteConnection& db) {
            db.run("INSERT INTO filler VALUES (randomblob(262144))");
        });
        // Gives the copying that runs in the background time to finish after each commit, so the
        // log size does not depend on thread timing.
        t.store->waitForBackgroundWork();
    }
    // A size above zero shows that a log is in use at all, without which the upper limit would
    // prove nothing.
    const qint64 log = QFileInfo(t.path + "-wal").size();
    EXPECT_GT(log, 0);
    EXPECT_LT(log, 3 * ConnectionPool::checkpointPages * 4096);
    // 128 blobs of 256 KiB fill 8192 pages of 4096 bytes, which is 32 * 256, so more than that
    // shows that all of them are stored.
    EXPECT_GT(queryInt(*t.store, "PRAGMA page_count"), 32 * 256);
}

// The shared store is never destroyed: its connections stay open to the end
// of the process, and what the log holds at quit stays beside the file
// unless the quit folds it in.
TEST(WritePath, ShuttingDownLeavesTheLogEmpty)
{
    TempStore t(now);
    for (int i = 0; i < 50; ++i)
        t.store->recordSample(sample(QUuid::createUuid(), qint64(now) - i));
    // Called with samples still in the buffer, so it has to write them before it empties the log.
    // In the other order they would end up in the log again.
    t.store->shutDown();
    // QFileInfo also gives 0 for a file that does not exist, so a removed log passes as well.
    EXPECT_EQ(QFileInfo(t.path + "-wal").size(), 0);
    // The samples are in the database file itself.
    EXPECT_EQ(sqliteShell(t.path, "SELECT count(*) FROM snapshots;").trimmed(), "50");
}

// A daemon page is written with its resume point in one transaction: a
// sample that breaks a key costs itself, a store that cannot write costs
// the whole page and leaves the resume point where it was.
TEST(WritePath, ADaemonPageIsWrittenWithItsResumePointOrNotAtAll)
{
    TempStore t(now);
    const QUuid server = QUuid::createUuid();
    auto daemonSample = [&](qint64 second, int disks = 1) {
        ServerStats s = sample(server, second, disks);
        s.source = StatsSource::daemon;
        return s;
    };
    // Reads the stored resume point from the database, so the checks see what was committed and
    // not what the call returned.
    auto cursor = [&] { return t.store->pool().read([&](SqliteConnection& db) { return StatsStore::daemonSampleCursor(server, db); }); };

    ServerStats broken = daemonSample(qint64(now) - 30, 2);
    broken.disk[1].mountPoint = broken.disk[0].mountPoint;
    testing::internal::CaptureStdout();
    // The broken sample is also the last of the page. Only one of the two is stored, yet the
    // resume point still moves to the broken one's second.
    EXPECT_EQ(t.store->saveDaemonSamples(server, { daemonSample(qint64(now) - 40), broken }, qint64(now) - 30).result().stored, 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("StatsStore flush failed: "), std::string::npos);
    EXPECT_EQ(cursor(), qint64(now) - 30);

    // query_only makes SQLite refuse writes on this connection while reads go on. It stands in for
    // a store that cannot write, as opposed to one bad sample.
    t.store->pool().write([](SqliteConnection& db) { db.exec(QStringLiteral("PRAGMA query_only = 1")); });
    QFuture<StatsStore::SavedDaemonSamples> refused
        = t.store->saveDaemonSamples(server, { daemonSample(qint64(now) - 20) }, qint64(now) - 20);
    try {
        // Waiting rethrows the error from the background. Reaching the next line means that the
        // page was accepted, which is a failure here.
        refused.waitForFinished();
        ADD_FAILURE() << "a store that cannot write answered " << refused.result().stored;
    } catch (const SqliteError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("attempt to write a readonly database"));
    }
    // A live batch fails as a whole, reported once.
    t.store->recordSamples({ sample(server, qint64(now) - 15), sample(server, qint64(now) - 14) });
    testing::internal::CaptureStdout();
    t.store->flush();
    // Compared as a whole, not searched: two samples with one common cause must give a single
    // line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "StatsStore flush failed: attempt to write a readonly database\n");
    t.store->pool().write([](SqliteConnection& db) { db.exec(QStringLiteral("PRAGMA query_only = 0")); });
    // The resume point and the count are still those of the first page. Neither the refused page
    // nor the live batch left a row behind.
    EXPECT_EQ(cursor(), qint64(now) - 30);
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM snapshots"), 1);
}
