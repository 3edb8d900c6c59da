/*
 * Maps bucket lengths to table names and packs a bucket's frontier into a small integer and back.
 * An unknown length gives nothing from the optional lookup and an exception from tableOf().
 * Decoding needs the same bucket and level as encoding.
 */
#include "store/RetentionLevels.h"

#include "store/StoreError.h"

namespace retention {

const QMap<qint64, QString>& historyLevelTables()
{
    static const QMap<qint64, QString> tables {
        { fiveMinutes, QStringLiteral("history_5m") },
        { hour, QStringLiteral("history_hourly") },
        { day, QStringLiteral("history_daily") },
    };
    return tables;
}

std::optional<QString> levelTable(qint64 level)
{
    const auto it = historyLevelTables().constFind(level);
    if (it == historyLevelTables().cend())
        return std::nullopt;
    return *it;
}

QString tableOf(qint64 level)
{
    const auto table = levelTable(level);
    if (!table)
        throw RetentionError();
    return *table;
}

const QList<qint64>& levels()
{
    static const QList<qint64> all { fiveMinutes, hour, day };
    return all;
}

qint64 encodeFrontier(qint64 frontier, qint64 bucket, qint64 level)
{
    if (frontier == 0)
        return 0;
    if (frontier >= bucket + level)
        return 1;
    // The 2 keeps partial frontiers clear of codes 0 and 1: frontier 1320 in bucket 1200 gives
    // 122, decoded as 1200 + 122 - 2.
    return frontier - bucket + 2;
}

qint64 decodeFrontier(qint64 code, qint64 bucket, qint64 level)
{
    if (code == 0)
        return 0;
    if (code == 1)
        return bucket + level;
    return bucket + code - 2;
}

} // namespace retention
