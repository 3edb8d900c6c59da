#include "ui/charts/data/ChartRecompute.h"

ChartWindow chartWindowOf(const AppViewModel::TimeWindow& window)
{
    return { double(window.start.toMSecsSinceEpoch()) / 1000.0, double(window.end.toMSecsSinceEpoch()) / 1000.0 };
}

ServerChartData recomputeChartData(const AppViewModel& model, const QUuid& serverId, PerfProbe& probe)
{
    const double start = PerfProbe::now();
    static const QList<ServerStats> none;
    const auto history = model.statsHistory().constFind(serverId);
    const QList<ServerStats>& samples = history == model.statsHistory().constEnd() ? none : history.value();
    ServerChartData data = ServerChartData::compute(samples, chartWindowOf(model.chartTimeWindow()));
    probe.recordDuration(QStringLiteral("ServerChartData.compute"), start);
    return data;
}
