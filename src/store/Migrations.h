#pragma once

// The schema of the history database as five named migrations. Each runs once
// per file, in order, in a transaction of its own; the names of the applied
// ones are kept in the table "store_migrations".

#include "store/Sqlite.h"

#include <QList>
#include <QString>

#include <functional>

struct Migration {
    QString name;
    std::function<void(SqliteConnection&)> apply;
};

namespace migrations {

QList<Migration> registered();
// Applies the missing migrations; throws on the first failure (that
// migration's transaction is rolled back).
void migrate(SqliteConnection& connection);

} // namespace migrations
