#pragma once

// Reading one server's rows of a level table. The tables are keyed
// (ts, series_id) and a server's series ids fill slots of its own
// (store/HistorySeries.h), so the server's rows at one bucket start are one
// key range per slot. A read walks the bucket starts of its window and reads
// that range at each: its cost follows the window and the rows found, not the
// other servers' rows or the series the server once had.

#include "store/HistorySeries.h"
#include "store/Sqlite.h"

#include <QList>
#include <QString>

#include <optional>

namespace levelrows {

// A statement over the rows of `range` at the bucket starts from `first` to
// `last` (both aligned to the level), ascending by bucket start, or
// descending, with `tail` (such as a LIMIT) after it. Result columns: ts,
// series_id, average, low, high, count, remote.
SqliteStatement walk(SqliteConnection& db, qint64 level, const series::IdRange& range, qint64 first, qint64 last,
    bool descending = false, const QString& tail = QString());

// The first (or last) bucket start in [first, last] holding a row of the
// ranges, or none.
std::optional<qint64> earliest(SqliteConnection& db, qint64 level, const QList<series::IdRange>& ranges,
    qint64 first, qint64 last);
std::optional<qint64> latest(SqliteConnection& db, qint64 level, const QList<series::IdRange>& ranges,
    qint64 first, qint64 last);

} // namespace levelrows
