#pragma once

// One page of a collector daemon's retained history, as the daemon
// integration hands it to StatsStore::importRetainedMetrics: at most 500
// records, and the position in the daemon's history that the page reaches.

#include "model/RetainedMetric.h"

#include <QList>

struct RetainedMetricsPage {
    QList<RetainedMetric> metrics;
    RetainedSyncCursor cursor;
};
