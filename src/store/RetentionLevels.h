#pragma once

// The three retention levels (bucket length in seconds) and their tables, and
// the frontier code kept in a level row's `remote` column.
//
// The frontier is the first second of a bucket that local samples may cover;
// earlier seconds are counted in the aggregate imported from the collector
// daemon. Code: 0 = no remote part (frontier 0); 1 = the remote part covers
// the whole bucket (frontier = bucket + level); r = frontier bucket + r - 2.

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace retention {

constexpr qint64 fiveMinutes = 300;
constexpr qint64 hour = 3600;
constexpr qint64 day = 86400;

// 300 -> "history_5m", 3600 -> "history_hourly", 86400 -> "history_daily".
// These are the only table names ever spliced into SQL text.
const QMap<qint64, QString>& historyLevelTables();
std::optional<QString> levelTable(qint64 level);
// The level table of a known level; throws RetentionError otherwise.
QString tableOf(qint64 level);
// 300, 3600, 86400.
const QList<qint64>& levels();

qint64 encodeFrontier(qint64 frontier, qint64 bucket, qint64 level);
qint64 decodeFrontier(qint64 code, qint64 bucket, qint64 level);

// Truncating floor to a multiple of `unit` for the non-negative times used here.
inline qint64 alignDown(qint64 seconds, qint64 unit) { return seconds / unit * unit; }

} // namespace retention
