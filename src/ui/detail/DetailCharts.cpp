/*
 * Turns precomputed chart data into the inputs of a chart card, and holds a card together with its
 * marker strip. detailChartInputs() starts from sharedChartInputs() and adds what differs per
 * chart kind, with series() joining each line to its band and raw segments by key. The inputs
 * carry callbacks that reach back into the model for panning and hiding.
 * DetailChartPanel::update() then hands the inputs to the chart and the same time window to the
 * strip.
 */
#include "ui/detail/DetailCharts.h"

#include "app/AppViewModel.h"
#include "ui/charts/DeployMarkerStrip.h"
#include "ui/charts/TimeSeriesChartView.h"
#include "ui/charts/data/ChartRecompute.h"
#include "ui/detail/DetailFormat.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QVBoxLayout>

#include <algorithm>

namespace {

// The points come from the caller, but the band and the raw segments are looked up by `key`, so
// both must name the same metric. A key without raw segments leaves that field at its default.
ChartSeries series(const QString& label, const QColor& color, const QList<ChartPoint>& points, const QString& key,
    const ServerChartData& data)
{
    ChartSeries s;
    s.label = label;
    s.color = color;
    s.data = points;
    s.band = data.bandPoints(key);
    if (const auto runs = data.rawSegments.constFind(key); runs != data.rawSegments.constEnd())
        s.rawSegments = *runs;
    return s;
}

} // namespace

TimeSeriesChartInputs sharedChartInputs(AppViewModel& model, const ServerChartData& data)
{
    TimeSeriesChartInputs in;
    in.timeWindow = chartWindowOf(model.chartTimeWindow());
    // The callback is stored in the inputs and may be called after the model is gone; the guard
    // turns such a call into nothing.
    QPointer<AppViewModel> guarded(&model);
    in.onPan = [guarded](double seconds) {
        if (guarded)
            guarded->panChartWindow(seconds);
    };
    in.dataGaps = data.dataGaps;
    // Sorts the copy in the inputs; the caller's data is const and keeps its order.
    std::sort(in.dataGaps.begin(), in.dataGaps.end(), [](const DataGap& a, const DataGap& b) { return a.start < b.start; });
    return in;
}

TimeSeriesChartInputs detailChartInputs(AppViewModel& model, const QUuid& serverId, DetailChartKind kind,
    const QString& mountPoint, const ServerChartData& data)
{
    const ChartPalette& palette = TarnelThemeRoot::current().chart;
    TimeSeriesChartInputs in = sharedChartInputs(model, data);
    QPointer<AppViewModel> guarded(&model);
    // Loading is tracked per server, so all charts of one server show it together.
    in.isLoading = model.loadingHistory().contains(serverId);
    switch (kind) {
    case DetailChartKind::cpu:
        in.title = QStringLiteral("CPU Usage");
        in.series = { series(QStringLiteral("CPU %"), palette.cpu, data.cpu, QStringLiteral("cpu"), data) };
        in.unit = QStringLiteral("%");
        // Only CPU has a fixed range, so 5 % looks low instead of filling the height; the other
        // kinds leave yRange unset.
        in.yRange = ValueRange { 0, 100 };
        break;
    case DetailChartKind::memory: {
        in.title = QStringLiteral("Memory Usage");
        in.series = { series(QStringLiteral("Used MB"), palette.memoryUsed, data.memUsed, QStringLiteral("mem.used"), data),
            series(QStringLiteral("Total MB"), palette.memoryTotal, data.memTotal, QStringLiteral("mem.total"), data) };
        in.unit = QStringLiteral("MB");
        // The window's samples are gathered on the first hover, not per pan.
        in.tooltipExtra = [data](double date) { return detail::memoryTooltipLines(data.filtered(), date); };
        break;
    }
    case DetailChartKind::load:
        in.title = QStringLiteral("Load Average");
        in.series = { series(QStringLiteral("1 min"), palette.load1m, data.load1, QStringLiteral("load.1"), data),
            series(QStringLiteral("5 min"), palette.load5m, data.load5, QStringLiteral("load.5"), data),
            series(QStringLiteral("15 min"), palette.load15m, data.load15, QStringLiteral("load.15"), data) };
        break;
    case DetailChartKind::disk: {
        in.title = QStringLiteral("Disk: ") + mountPoint;
        // An unknown mount point yields a default entry, and with it two series without points
        // rather than a failure.
        const DiskChartSeries disk = data.diskSeries.value(mountPoint);
        in.series = { series(QStringLiteral("Used"), palette.diskUsed, disk.used, ServerChartData::diskKey(mountPoint, true), data),
            series(QStringLiteral("Total"), palette.diskTotal, disk.total, ServerChartData::diskKey(mountPoint, false), data) };
        in.unit = QStringLiteral("GB");
        // Captures its own copy of the data, so the tooltip still works once the caller's data has
        // gone or been replaced.
        in.tooltipExtra = [data, mountPoint](double date) { return detail::diskTooltipLines(data.filtered(), mountPoint, date); };
        in.hideName = QStringLiteral("Hide the ") + mountPoint + QStringLiteral(" chart");
        // Captures the server and mount by value, so the button acts on the disk this chart was
        // built for, whatever the view shows by then.
        in.onHide = [guarded, serverId, mountPoint] {
            if (guarded)
                toggleDiskChart(*guarded, serverId, mountPoint);
        };
        break;
    }
    }
    return in;
}

ChartSeries containerCpuSeries(const QString& name, const ServerChartData& data)
{
    // As with disks, an unknown container name gives a series without points. The flag passed to
    // containerKey() must agree with the field read: true for CPU, false for memory.
    return series(QStringLiteral("CPU %"), TarnelThemeRoot::current().chart.dockerCPU, data.containerSeries.value(name).cpu,
        ServerChartData::containerKey(name, true), data);
}

ChartSeries containerMemorySeries(const QString& name, const ServerChartData& data)
{
    return series(QStringLiteral("Memory MB"), TarnelThemeRoot::current().chart.dockerMemory,
        data.containerSeries.value(name).mem, ServerChartData::containerKey(name, false), data);
}

bool showsDeploymentMarkers(const AppViewModel& model, const Server& server)
{
    // Both switches must be on; either one alone turns the markers off.
    if (!model.settings().deploymentMarkersEnabled || !server.showDeploymentMarkers)
        return false;
    const auto events = model.deploymentEvents().constFind(server.id);
    return events != model.deploymentEvents().constEnd() && !events->isEmpty();
}

void toggleDiskChart(AppViewModel& model, const QUuid& serverId, const QString& mountPoint)
{
    // Works on a copy and hands the whole set back through the setter, so the model's own hash is
    // not changed behind its back.
    QHash<QUuid, QSet<QString>> hidden = model.disabledDiskCharts();
    QSet<QString>& mounts = hidden[serverId]; // the entry stays when it empties
    // remove() tells whether the mount was there: if so it is now shown again, if not it gets
    // hidden. Two calls in a row restore the first state.
    if (!mounts.remove(mountPoint))
        mounts.insert(mountPoint);
    model.setDisabledDiskCharts(hidden);
}

DetailChartPanel::DetailChartPanel(AppViewModel& model, DeployHoverState* hover, QWidget* anchorSpace, QWidget* parent)
    : PanelWidget(parent)
    , m_model(model)
    , m_chart(new TimeSeriesChartView(model, this))
    , m_strip(new DeployMarkerStrip(hover, anchorSpace, this))
    , m_layout(new QVBoxLayout(this))
{
    m_chart->setDeployHover(hover);
    m_strip->setClock(model.clock());
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    m_layout->addWidget(m_chart);
    m_layout->addWidget(m_strip);
    // Stays hidden until update() finds markers to show, so a new panel has no empty strip.
    m_strip->hide();
}

// The name hides QWidget's own update() overloads: a plain repaint request on a DetailChartPanel
// has to be written QWidget::update().
void DetailChartPanel::update(const TimeSeriesChartInputs& inputs, const Server& server)
{
    // Chart and strip get the same window, or the dots would not line up with the plot.
    const ChartWindow window = inputs.timeWindow;
    m_chart->setInputs(inputs);
    m_strip->setChartTitle(inputs.title);
    const bool markers = showsDeploymentMarkers(m_model, server);
    m_strip->setVisible(markers);
    // The extra space at the bottom belongs to the strip; without markers the chart reaches the
    // panel's edge.
    m_layout->setContentsMargins(0, 0, 0, markers ? 4 : 0);
    if (markers)
        m_strip->setMarkers(m_model.deploymentEvents().value(server.id), window, server.mutedDeploymentRepos);
}
