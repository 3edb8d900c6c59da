#pragma once

// One page of a collector daemon's retained history, as the daemon
// integration hands it to StatsStore::importRetainedMetrics: at most 500
// records, and the position in the daemon's history that the page reaches.

#include "model/RetainedMetric.h"

#include <QList>
#include <QMap>

struct RetainedMetricsPage {
    QList<RetainedMetric> metrics;
    RetainedSyncCursor cursor;
    // For each record, the position from which the daemon serves it first,
    // so that an import can stop before it; empty when not known (an import
    // then never stops inside the page).
    QList<RetainedSyncCursor> positions;
};

// What an import of a page left out: records dropped for good (their series
// would have started past the most a server starts in a day of its data),
// and records of new series held back from the first one on, which the next
// read of the daemon's history serves again.
struct RetainedPageImport {
    qint64 dropped = 0;
    // The dropped records by the UTC day of their data.
    QMap<qint64, qint64> droppedByDay;
    qint64 heldBack = 0;
};
