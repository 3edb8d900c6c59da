#pragma once

// Shared pieces of the tests of how many new series a server starts: samples
// and retained pages naming fresh series, and what the store then holds.

#include "StoreTestSupport.h"

#include "model/JsonCoding.h"
#include "store/HistorySeries.h"
#include "store/RetentionLevels.h"

#include <string>

namespace seriestest {

using namespace storetest;


// cpu, cores, four memory figures, two container counts and three loads.
constexpr qint64 fixedSeries = 11;

// One second's sample naming `fresh` containers never seen before (two
// series each), and no disks.
inline ServerStats freshNames(const QUuid& server, qint64 ts, int fresh)
{
    ServerStats s = sample(server, ts, 0, fresh, 0);
    for (int i = 0; i < fresh; ++i)
        s.docker.containers[i].name = QStringLiteral("job-%1-%2").arg(ts).arg(i);
    return s;
}

inline qint64 seriesOf(StatsStore& store, const QUuid& server)
{
    return store.pool().read([&](SqliteConnection& db) {
        return db.queryInt64("SELECT count(*) FROM history_series WHERE server_id = ?", json::uuidText(server)).value_or(-1);
    });
}

inline int linesWith(const std::string& printed, const std::string& text)
{
    int count = 0;
    for (std::size_t at = printed.find(text); at != std::string::npos; at = printed.find(text, at + 1))
        ++count;
    return count;
}


inline const QString generation = QStringLiteral("0123456789abcdef0123456789abcdef");

// A page of `count` fresh container series of the data day `dataDay`, one
// daily record each, numbered from `first`.
inline RetainedMetricsPage freshSeriesPage(qint64 dataDay, qint64 first, qint64 count)
{
    RetainedMetricsPage page;
    for (qint64 i = first; i < first + count; ++i) {
        page.metrics.append(RetainedMetric { day, dataDay, QStringLiteral("container.d%1-%2.cpu").arg(dataDay).arg(i),
            MetricAggregate { 1, 1, 1, 1 }, std::nullopt });
    }
    page.cursor = { generation, dataDay / day, first + count };
    return page;
}

inline RetainedMetricsPage withPositions(RetainedMetricsPage page, qint64 dataDay, qint64 first)
{
    for (qint64 i = 0; i < page.metrics.size(); ++i)
        page.positions.append({ generation, dataDay / day, first + i });
    return page;
}

// Imports `count` fresh series of `dataDay` in pages, with or without the
// records' positions; what the pages left out, added up.
inline RetainedPageImport importFresh(TempStore& t, const QUuid& server, qint64 dataDay, qint64 count, qint64 first = 0,
    bool positions = false)
{
    RetainedPageImport left;
    for (qint64 at = 0; at < count; at += 500) {
        RetainedMetricsPage records = freshSeriesPage(dataDay, first + at, std::min<qint64>(500, count - at));
        if (positions)
            records = withPositions(records, dataDay, first + at);
        QFuture<RetainedPageImport> imported
            = t.store->importRetainedMetrics(records, server, storetest::at(qint64(t.clock.now())));
        const RetainedPageImport page = imported.result();
        left.dropped += page.dropped;
        for (auto it = page.droppedByDay.cbegin(); it != page.droppedByDay.cend(); ++it)
            left.droppedByDay[it.key()] += it.value();
        left.heldBack += page.heldBack;
        if (left.heldBack > 0)
            break; // as a pass stops
    }
    return left;
}

inline std::optional<RetainedSyncCursor> cursorOf(TempStore& t, const QUuid& server)
{
    return t.store->pool().read([&](SqliteConnection& db) { return StatsStore::loadSyncCursor(db, server); });
}


} // namespace seriestest
