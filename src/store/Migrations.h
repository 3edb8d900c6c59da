#pragma once

// The schema of the history database as named migrations. Each runs once per
// file, in order, in a transaction of its own; the names of the applied ones
// are kept in the table "store_migrations".

#include "store/Sqlite.h"

#include <QList>
#include <QString>

#include <functional>

struct Migration {
    QString name;
    std::function<void(SqliteConnection&)> apply;
};

namespace migrations {

// `now` (Unix seconds) is the time the file is opened at.
QList<Migration> registered(qint64 now);
// Applies the missing migrations; throws on the first failure (that
// migration's transaction is rolled back).
void migrate(SqliteConnection& connection, qint64 now);

// "v6_history_at_scale": series ids in per-server slots, the series' last
// days, and per-second sources kept only where they can still matter
// (store/RetentionIngestion.h). Every level row and aggregate is kept.
void historyAtScale(SqliteConnection& connection, qint64 now);

} // namespace migrations
