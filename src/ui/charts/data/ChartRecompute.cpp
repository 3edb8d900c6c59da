/*
 * Looks up one server's samples in the model and passes them on with the window converted to chart
 * seconds, timing the lookup and the computation together.
 */
#include "ui/charts/data/ChartRecompute.h"

ChartWindow chartWindowOf(const AppViewModel::TimeWindow& window)
{
    return { chartSeconds(window.start), chartSeconds(window.end) };
}

ServerChartData recomputeChartData(const AppViewModel& model, const QUuid& serverId, PerfProbe& probe,
    std::shared_ptr<const ChartSlots> kept, const QSet<QString>* containers)
{
    const double start = PerfProbe::now();
    // Static, so the reference bound below stays valid for a server without history.
    static const QList<ServerStats> none;
    const auto history = model.statsHistory().constFind(serverId);
    const QList<ServerStats>& samples = history == model.statsHistory().constEnd() ? none : history.value();
    ServerChartData data = ServerChartData::compute(samples, chartWindowOf(model.chartTimeWindow()), std::move(kept), containers);
    probe.recordDuration(QStringLiteral("ServerChartData.compute"), start);
    return data;
}
