// The migration "v6_history_at_scale" of files written before the history
// levels kept their size (store/RetentionIngestion.h):
//  1. history_series gets last_day, the newest day with a level row;
//  2. per-second sources that can no longer matter are folded away: those of
//     buckets that ended more than mergeHorizon ago, and those of hourly and
//     daily buckets without a partial daemon part. Their rows already are the
//     aggregates (each was written from its sources), so no row changes;
//  3. series ids move into per-server slots (store/HistorySeries.h); every
//     level row and remaining source moves with its series.
// Rows whose series row is missing keep their ids: the new slots lie above
// every id in use, so nothing can collide with them.

#include "store/Migrations.h"

#include "store/HistorySeries.h"
#include "store/RetentionIngestion.h"
#include "store/RetentionLevels.h"

#include <QHash>

#include <algorithm>

namespace {

void foldSources(SqliteConnection& db, qint64 now)
{
    db.run(QStringLiteral("DELETE FROM history_components WHERE ts+level+?<=?"), retention::mergeHorizon, now);
    qint64 folded = db.changes();
    for (const qint64 level : { retention::hour, retention::day }) {
        db.run(QStringLiteral("DELETE FROM history_components WHERE level=? AND NOT EXISTS(SELECT 1 FROM ")
                + retention::tableOf(level)
                + QStringLiteral(" r WHERE r.ts=history_components.ts AND r.series_id=history_components.series_id "
                                 "AND r.remote>=2)"),
            level);
        folded += db.changes();
    }
    if (folded > 0)
        db.run(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('history_vacuum_pending','1')"));
}

// The newest bucket start of every series id found in the level tables, and
// the largest id there.
QHash<qint64, qint64> newestBuckets(SqliteConnection& db, qint64& largestId)
{
    QHash<qint64, qint64> newest;
    for (const QString& table : retention::historyLevelTables()) {
        SqliteStatement q = db.prepare(QStringLiteral("SELECT series_id,ts FROM ") + table);
        while (q.step()) {
            const qint64 id = q.int64(0);
            qint64& ts = newest[id];
            ts = std::max(ts, q.int64(1));
            largestId = std::max(largestId, id);
        }
    }
    largestId = std::max(largestId,
        db.queryInt64(QStringLiteral("SELECT MAX(series_id) FROM history_components")).value_or(0));
    return newest;
}

void remapTable(SqliteConnection& db, const QString& table, const QString& columns, const QString& definition)
{
    const QString selected = QString(columns).replace(QStringLiteral("series_id"),
        QStringLiteral("COALESCE(m.new,t.series_id)"));
    db.exec(QStringLiteral("CREATE TABLE history_remap_rows (") + definition + QStringLiteral(") WITHOUT ROWID;"));
    db.exec(QStringLiteral("INSERT INTO history_remap_rows SELECT ") + selected + QStringLiteral(" FROM ") + table
        + QStringLiteral(" t LEFT JOIN history_remap_series m ON m.old=t.series_id;"));
    db.exec(QStringLiteral("DELETE FROM ") + table + QStringLiteral(";"));
    db.exec(QStringLiteral("INSERT INTO ") + table + QStringLiteral("(") + columns
        + QStringLiteral(") SELECT ") + columns + QStringLiteral(" FROM history_remap_rows;"));
    db.exec(QStringLiteral("DROP TABLE history_remap_rows;"));
}

} // namespace

namespace migrations {

void historyAtScale(SqliteConnection& db, qint64 now)
{
    db.exec(QStringLiteral("ALTER TABLE history_series ADD COLUMN last_day INTEGER NOT NULL DEFAULT 0;"));
    foldSources(db, now);
    db.run(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('history_components_folded_through',?)"),
        QString::number(now));

    qint64 largestId = db.queryInt64(QStringLiteral("SELECT MAX(id) FROM history_series")).value_or(0);
    if (largestId == 0)
        return;
    const QHash<qint64, qint64> newest = newestBuckets(db, largestId);

    // Slots in the order of the servers' ids, above every id in use.
    db.exec(QStringLiteral("CREATE TABLE history_remap_series (old INTEGER PRIMARY KEY, new INTEGER NOT NULL);"));
    {
        SqliteStatement q = db.prepare(QStringLiteral("SELECT id,server_id FROM history_series ORDER BY server_id,id"));
        qint64 slot = largestId >> series::slotBits;
        qint64 next = 0;
        QString server;
        bool first = true;
        while (q.step()) {
            const QString owner = q.text(1);
            if (first || owner != server || next == series::slotSize) {
                ++slot;
                next = 0;
                server = owner;
                first = false;
            }
            db.run(QStringLiteral("INSERT INTO history_remap_series(old,new) VALUES(?,?)"), q.int64(0),
                series::rangeOfSlot(slot).low + next++);
        }
    }
    const QString levelColumns = QStringLiteral("series_id,ts,average,low,high,count,remote");
    for (const QString& table : retention::historyLevelTables()) {
        remapTable(db, table, levelColumns,
            QStringLiteral("series_id INTEGER NOT NULL, ts INTEGER NOT NULL, average REAL NOT NULL, low REAL NOT NULL, "
                           "high REAL NOT NULL, count INTEGER NOT NULL, remote INTEGER NOT NULL, "
                           "PRIMARY KEY (ts, series_id)"));
    }
    remapTable(db, QStringLiteral("history_components"), QStringLiteral("level,series_id,ts,payload"),
        QStringLiteral("level INTEGER NOT NULL, series_id INTEGER NOT NULL, ts INTEGER NOT NULL, payload BLOB NOT NULL, "
                       "PRIMARY KEY (level, series_id, ts)"));

    db.exec(QStringLiteral(
        "CREATE TABLE history_remap_names AS SELECT m.old AS old, m.new AS id, s.server_id AS server_id, s.metric AS metric "
        "FROM history_series s JOIN history_remap_series m ON m.old=s.id;"
        "DELETE FROM history_series;"
        "INSERT INTO history_series(id,server_id,metric,last_day) SELECT id,server_id,metric,0 FROM history_remap_names "
        "ORDER BY id;"));
    {
        SqliteStatement q = db.prepare(QStringLiteral("SELECT old,id FROM history_remap_names"));
        while (q.step()) {
            const auto it = newest.constFind(q.int64(0));
            if (it != newest.cend()) {
                db.run(QStringLiteral("UPDATE history_series SET last_day=? WHERE id=?"),
                    retention::alignDown(*it, retention::day), q.int64(1));
            }
        }
    }
    db.exec(QStringLiteral("DROP TABLE history_remap_names; DROP TABLE history_remap_series;"));
}

} // namespace migrations
