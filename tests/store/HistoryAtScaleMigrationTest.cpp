// A file written before the history levels kept their size (migrations 1 to
// 5 only, series ids handed out one after another across servers, sources
// kept for every bucket) moves over in place: every level row and aggregate
// stays, series ids move into slots of their servers, sources that can no
// longer matter go.

#include "StoreTestSupport.h"

#include "model/JsonCoding.h"
#include "store/Compression.h"
#include "store/HistorySeries.h"
#include "store/Migrations.h"
#include "store/RetentionIngestion.h"
#include "store/RetentionLevels.h"

#include <gtest/gtest.h>

using namespace storetest;

namespace {

QByteArray payload(const RetainedComponents& parts)
{
    return compression::deflateRaw(components::encode(parts));
}

// level|server|metric|ts -> average low high count remote, plus rows whose
// series row is missing as level|#id|ts.
QMap<QString, QString> levelRows(SqliteConnection& db)
{
    QMap<QString, QString> rows;
    for (auto it = retention::historyLevelTables().cbegin(); it != retention::historyLevelTables().cend(); ++it) {
        SqliteStatement q = db.prepare("SELECT COALESCE(s.server_id || '|' || s.metric, '#' || r.series_id), r.ts, "
                                       "r.average, r.low, r.high, r.count, r.remote FROM "
            + it.value() + " r LEFT JOIN history_series s ON s.id = r.series_id");
        while (q.step()) {
            rows.insert(QString("%1|%2|%3").arg(it.key()).arg(q.text(0)).arg(q.int64(1)),
                QString("%1 %2 %3 %4 %5").arg(q.real(2)).arg(q.real(3)).arg(q.real(4)).arg(q.int64(5)).arg(q.int64(6)));
        }
    }
    return rows;
}

QStringList sources(SqliteConnection& db)
{
    QStringList rows;
    SqliteStatement q = db.prepare("SELECT c.level, s.server_id, s.metric, c.ts, hex(c.payload) FROM history_components c "
                                   "JOIN history_series s ON s.id = c.series_id ORDER BY 1, 2, 3, 4");
    while (q.step())
        rows << QString("%1|%2|%3|%4|%5").arg(q.int64(0)).arg(q.text(1), q.text(2)).arg(q.int64(3)).arg(q.text(4));
    return rows;
}

} // namespace

TEST(HistoryAtScaleMigration, EveryRowStaysAndSourcesGoWhereTheyNoLongerMatter)
{
    const qint64 now = baseDay + 10 * day;
    QTemporaryDir dir;
    const QString path = dir.path() + "/Tarnel/history.db";
    QDir().mkpath(dir.path() + "/Tarnel");
    const QString a = "A0000000-0000-4000-8000-00000000000A", b = "B0000000-0000-4000-8000-00000000000B";
    const qint64 open = retention::alignDown(now - 1200, 300); // ended 15 minutes ago
    const qint64 oldHour = baseDay + 5 * 3600;
    QMap<QString, QString> before;
    QStringList keptSources;
    {
        auto db = SqliteConnection::open(path);
        StatsStore::prepareDatabase(*db);
        // As an earlier version left it: the first five migrations.
        db->exec("CREATE TABLE store_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
        for (const Migration& migration : migrations::registered(now).mid(0, 5)) {
            migration.apply(*db);
            db->run("INSERT INTO store_migrations VALUES (?)", migration.name);
        }
        db->exec("BEGIN");
        // Ids one after another across the two servers.
        int id = 0;
        for (const char* metric : { "cpu", "mem.used", "disk./.used" }) {
            for (const QString& server : { a, b })
                db->run("INSERT INTO history_series(id, server_id, metric) VALUES (?, ?, ?)", ++id, server, QString(metric));
        }
        const RetainedComponents openParts { std::nullopt, { { open + 10, 1 }, { open + 20, 3 } } };
        const RetainedComponents hourParts { std::nullopt, { { oldHour + 10, 5 }, { oldHour + 20, 7 } } };
        for (int series = 1; series <= 6; ++series) {
            db->run("INSERT INTO history_5m VALUES (?, ?, 2, 1, 3, 2, 0)", series, open);
            db->run("INSERT INTO history_components VALUES (300, ?, ?, ?)", series, open, payload(openParts));
            db->run("INSERT INTO history_5m VALUES (?, ?, 6, 5, 7, 2, 0)", series, oldHour);
            db->run("INSERT INTO history_components VALUES (300, ?, ?, ?)", series, oldHour, payload(hourParts));
            db->run("INSERT INTO history_hourly VALUES (?, ?, 6, 5, 7, 2, 0)", series, oldHour);
            db->run("INSERT INTO history_components VALUES (3600, ?, ?, ?)", series, oldHour, payload(hourParts));
            db->run("INSERT INTO history_daily VALUES (?, ?, 4, 1, 7, 4, 0)", series, baseDay);
        }
        // An hour of today whose daemon part covers its first 50 minutes.
        const qint64 today = retention::alignDown(now - 1800, 3600);
        db->run("INSERT INTO history_hourly VALUES (1, ?, 7.4, 1, 9, 5, 3002)", today);
        db->run("INSERT INTO history_components VALUES (3600, 1, ?, ?)", today,
            payload(RetainedComponents { MetricAggregate { 9, 9, 9, 4 }, { { today + 3000, 1 } } }));
        // A row whose series row went missing.
        db->run("INSERT INTO history_daily VALUES (40000, ?, 1, 1, 1, 1, 0)", baseDay + day);
        db->exec("COMMIT");
        before = levelRows(*db);
        keptSources = sources(*db).filter(QString("|%1|").arg(open)) + sources(*db).filter(QString("|%1|").arg(today));
    }

    ManualClock clock { double(now) };
    StatsStore store(path, [](const QString&) { return std::optional<qint64>(qint64(1) << 40); }, clock.function());
    store.pool().read([&](SqliteConnection& db) {
        EXPECT_EQ(levelRows(db), before);
        // Sources of buckets that ended more than an hour ago, and those of
        // hourly and daily buckets without a partial daemon part, are gone.
        EXPECT_EQ(sources(db), keptSources);
        for (const QString& server : { a, b }) {
            const QList<series::IdRange> ranges = series::rangesOf(server, db);
            ASSERT_EQ(ranges.size(), 1) << server.toStdString();
            EXPECT_GT(ranges[0].low, 40000) << server.toStdString();
            EXPECT_EQ(db.queryInt64("SELECT count(*) FROM history_series WHERE server_id = ? AND id BETWEEN ? AND ?", server,
                          ranges[0].low, ranges[0].high),
                3);
            // The newest day with a row.
            EXPECT_EQ(db.queryInt64("SELECT MIN(last_day) FROM history_series WHERE server_id = ?", server),
                retention::alignDown(open, day));
        }
        EXPECT_EQ(db.queryText("SELECT value FROM meta WHERE key = 'history_vacuum_pending'"), QString("1"));
    });
    // New series of a server take the next ids of its slot.
    const qint64 cpuOfA = *store.pool().read(
        [&](SqliteConnection& db) { return db.queryInt64("SELECT id FROM history_series WHERE server_id = ? AND metric = 'cpu'", a); });
    const qint64 next = store.pool().writeTransaction(
        [&](SqliteConnection& db) { return StatsStore::seriesId(a, "load.1", db); });
    EXPECT_EQ(next >> series::slotBits, cpuOfA >> series::slotBits);
}
