#pragma once

// Recomputes a server's chart data from what the application model holds: its
// open history and the current chart window. The time it takes is recorded
// under "ServerChartData.compute", so slow recomputations show in the
// performance report.

#include "ui/charts/data/ServerChartData.h"

#include "app/AppViewModel.h"
#include "model/PerfProbe.h"

// The model's chart window in chart dates.
ChartWindow chartWindowOf(const AppViewModel::TimeWindow& window);

// No open history means no samples. kept: the slots of the data computed
// before, reused while the history is the same list (a moved window).
// containers: the only containers charted (every one without it).
ServerChartData recomputeChartData(const AppViewModel& model, const QUuid& serverId,
    PerfProbe& probe = PerfProbe::shared(), std::shared_ptr<const ChartSlots> kept = {},
    const QSet<QString>* containers = nullptr);
